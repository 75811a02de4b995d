/*
 * Stores the chosen model in the config folder, then reports it and, where the encoder's cost is
 * known, times the machine to warn of a slow one. The warning comes after the write and does not
 * undo it.
 */
#include "platform/linux/dictate-models/Choice.h"

#include "platform/linux/dictate-models/Calibration.h"
#include "platform/linux/dictate-models/Commands.h"
#include "platform/linux/dictate-models/Failure.h"
#include "platform/linux/dictate-models/KnownModels.h"

namespace dictatemodels {

namespace models = platform::linuxworld::models;

void choose(const models::ChosenModel& model, const std::string& shownAs) {
    const auto folder = models::configFolderFromEnvironment();
    if (folder.empty()) throw Failure("no config folder: set XDG_CONFIG_HOME or HOME");
    if (!models::writeChosenModel(folder, model)) {
        throw Failure("cannot write the choice into " + folder.string() +
                      "; the choice is unchanged");
    }
    say("dictate listen now uses " + shownAs);
    const KnownModel* known = knownModel(model.id);
    // A model that is not in the known list costs 0 here, which skips the timing altogether.
    const double cost = known != nullptr ? known->encoderGigaflops : 0;
    if (cost > 0) {
        if (const auto warning = liveWarning(model.id, cost, measuredRate())) say(*warning);
    }
}

}  // namespace dictatemodels
