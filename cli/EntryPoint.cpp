#include "cli/EntryPoint.h"

#include <optional>

#include "cli/InputCloseWatch.h"
#include "cli/ProcessState.h"
#include "cli/StopSignalWatch.h"
#include "devices/CanonicalText.h"
#include "devices/Microphones.h"
#include "output/Output.h"
#include "platform/RunLoop.h"
#include "platform/process/ProcessExit.h"
#include "platform/process/StopWatch.h"
#include "session/ListenerSlot.h"
#include "session/Startup.h"

std::vector<std::string> parameters;

namespace {

constexpr int usageError = 64;

// `list` answers within 2 s, whatever the audio server or libpulse's own files do; this leaves
// the exit its share of that (bench/README.md).
constexpr double listBound = 1.9;

}  // namespace

int entryPoint(int argc, char** argv) {
    listener.reset();
    parameters.clear();
    for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i]);

    if (parameters.empty()) return usageError;

    if (canonicallyEqual(parameters[0], "list")) {
        endWhenSignalled();
        // Past the bound, what is known is the reply if it is made, or else that the server
        // could not be asked.
        platform::watchStop(listBound, [] { platform::exitProcessAtOnce(Output::listLine({})); });
        Output::reply(Microphones::list());
        return 0;
    }

    if (canonicallyEqual(parameters[0], "listen") && parameters.size() >= 2) {
        // The watches come first so that a stop during the permission requests is seen; their
        // stop waits on the main queue, so whatever `listen` settles synchronously comes first.
        stopWhenSignalled();
        stopWhenInputCloses();
        std::optional<std::string> microphoneID;
        if (parameters.size() >= 3) microphoneID = parameters[2];
        listen(microphoneID, parameters[1]);
        platform::runMainRunLoop();
    }

    return usageError;
}
