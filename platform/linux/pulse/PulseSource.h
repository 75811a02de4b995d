#pragma once

#include "platform/Capture.h"
#include "platform/linux/pulse/PulseClient.h"

namespace platform::linuxworld {

// A capture device: one source of the audio server. Its name is the identifier (stable across
// processes, unlike the index), its description the name shown to the user.
class PulseSource final : public CaptureDevice {
  public:
    explicit PulseSource(SourceFacts facts) : facts_(std::move(facts)) {}
    std::string uniqueID() const override { return facts_.name; }
    std::string localizedName() const override { return facts_.description; }
    const SourceFacts& facts() const { return facts_; }

  private:
    SourceFacts facts_;
};

}  // namespace platform::linuxworld
