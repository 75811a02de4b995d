#pragma once

#include <string>

#include "platform/linux/speech/models/ChosenModel.h"

// Making a model the one `dictate listen` uses, as `get` and `use` both do.
namespace dictatemodels {

// Writes the choice (Failure when it cannot be written, the old one kept) and says what was
// chosen, and whether this machine can run it live.
void choose(const platform::linuxworld::models::ChosenModel& model, const std::string& shownAs);

}  // namespace dictatemodels
