#include "output/Ending.h"

#include <atomic>

#include "output/Output.h"
#include "platform/Process.h"

namespace {

std::atomic_flag endingClaimed = ATOMIC_FLAG_INIT;

void claimEnding() {
    if (endingClaimed.test_and_set(std::memory_order_acq_rel)) platform::parkForever();
}

[[noreturn]] void writeEndedAndExit() {
    Output::event("ended");
    platform::exitProcess(0);
}

}  // namespace

void end() {
    claimEnding();
    writeEndedAndExit();
}

void refuse(Problem problem) {
    claimEnding();
    Output::problem(problem);
    writeEndedAndExit();
}
