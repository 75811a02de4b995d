#include "platform/linux/dictate-models/StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace dictatemodels {

namespace {
volatile std::sig_atomic_t arrived = 0;
void onSignal(int number) {
    arrived = number;
}
}  // namespace

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait on a lock returns to look at the flag
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

int stopSignal() {
    return arrived;
}

}  // namespace dictatemodels
