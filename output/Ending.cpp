/*
 * An atomic flag, never cleared, picks the one caller that writes the ending; endAtOnce skips it,
 * so an ending already claimed cannot hold it up.
 */
#include "output/Ending.h"

#include <atomic>

#include "output/Output.h"
#include "platform/process/Park.h"
#include "platform/process/ProcessExit.h"

namespace {

std::atomic_flag endingClaimed = ATOMIC_FLAG_INIT;

bool tryClaimEnding() {
    return !endingClaimed.test_and_set(std::memory_order_acq_rel);
}

void claimEnding() {
    if (!tryClaimEnding()) platform::parkForever();
}

[[noreturn]] void writeEndedAndExit() {
    Output::ended();
    platform::exitProcess(0);
}

}  // namespace

void end() {
    claimEnding();
    writeEndedAndExit();
}

void endAnyway() {
    if (tryClaimEnding()) writeEndedAndExit();
}

void endAtOnce() {
    platform::exitProcessAtOnce(Output::endedLine());
}

void refuse(Problem problem) {
    // Claimed before the problem is written, so a caller that loses adds no line.
    claimEnding();
    Output::problem(problem);
    writeEndedAndExit();
}
