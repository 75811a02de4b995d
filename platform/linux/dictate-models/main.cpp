// dictate-models: gets, lists, chooses and removes the models `dictate listen` may use.
#include <curl/curl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/dictate-models/Commands.h"
#include "platform/linux/dictate-models/Failure.h"

namespace {

constexpr const char* usage =
    "usage: dictate-models list [--json]\n"
    "       dictate-models get [--json] <id>\n"
    "       dictate-models use <id | pocketsphinx-en-us | folder>\n"
    "       dictate-models remove <id>\n";

// Options may stand anywhere: `get --json x` and `--json get x` give the same words. Help wins as
// soon as it is met, before the command is looked at.
int run(const std::vector<std::string>& arguments) {
    using namespace dictatemodels;
    std::vector<std::string> words;
    bool json = false;
    for (const auto& argument : arguments) {
        if (argument == "--json") {
            json = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else {
            words.push_back(argument);
        }
    }
    // With no words the command is empty, matches nothing below and ends in the usage text on
    // stderr.
    const std::string command = words.empty() ? "" : words.front();
    if (command == "list" && words.size() == 1) return listModels(json);
    if (command == "get" && words.size() == 2) return getModel(words[1], json);
    // `--json` with `use` or `remove` is a usage error, not silently ignored.
    if (command == "use" && words.size() == 2 && !json) return useModel(words[1]);
    if (command == "remove" && words.size() == 2 && !json) return removeModel(words[1]);
    std::fputs(usage, stderr);
    return usageStatus;
}

}  // namespace

namespace dictatemodels {

void say(const std::string& line) {
    std::fprintf(stderr, "dictate-models: %s\n", line.c_str());
}

}  // namespace dictatemodels

int main(int argc, char** argv) {
    // Must come before any other use of curl and is paired with the cleanup below, which also runs
    // after a caught exception since neither handler returns.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 0;
    try {
        status = run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const dictatemodels::Failure& failure) {
        dictatemodels::say(failure.what());
        status = failure.status;
    } catch (const std::exception& failure) {
        dictatemodels::say(std::string("failed: ") + failure.what());
        status = dictatemodels::failedStatus;
    }
    curl_global_cleanup();
    return status;
}
