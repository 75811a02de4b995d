// `dictate-scripted list`, the command line's usage errors, and the scripted world's own errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/scenario/ScenarioRunner.h"

namespace {

using nlohmann::json;

// Builds one entry of the scenario's `devices` array. The type must be one the scripted world
// knows: `speaker`, for example, makes it exit with 2, as the UnknownDeviceType case below shows.
json device(const std::string& uniqueID, const std::string& localizedName,
            const std::string& type = "microphone") {
    // Braces holding only pairs that begin with a string become a JSON object in nlohmann::json,
    // not an array of arrays.
    return {{"uniqueID", uniqueID}, {"localizedName", localizedName}, {"type", type}};
}

// One scenario and the exact reply it must produce. The name becomes part of the test's name, so
// it must be unique and made of letters, digits and underscores.
struct ListCase {
    std::string name;
    json scenario;
    std::string line;  // the exact bytes of the reply, without its line feed
    // The device types the `discover` trace entry must name, in order. The default suits every
    // case that does not select an older system; only the operating system 13 case replaces it.
    std::string discovered = "microphone external";
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// case would be shown as the raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class List : public testing::TestWithParam<ListCase> {};

// Compares the whole trace, so an extra question to the world, a second discovery or a changed
// order fails here even when the reply is right.
TEST_P(List, PrintsTheDiscoveredMicrophonesWithTheDefaultMarked) {
    const auto& c = GetParam();
    // `dump` escapes control characters, so a name with a NUL reaches the scenario whole. It
    // throws on invalid UTF-8, so the names in the cases must be valid UTF-8.
    const auto run = runScenario(c.scenario.dump(), {"list"});

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stdoutText, c.line + "\n");
    EXPECT_EQ(run.stderrText, "");
    // One question for the default, then one discovery; no run loop, so nothing after the write.
    EXPECT_EQ(run.trace,
              (std::vector<std::string>{"0.000 defaultDevice", "0.000 discover " + c.discovered,
                                        "0.000 write " + c.line, "0.000 exit 0"}));
}

// The default used by most cases stands in the middle, and neither the identifiers nor the names
// are sorted. A reply that sorted the devices or moved the default to the front would therefore
// differ.
const json threeDevices =
    json::array({device("usb-1", "USB Mic", "external"), device("builtin", "Built-in Microphone"),
                 device("aaa", "Another Mic", "external")});

// One device of each type, so the reply shows which types were asked for. System 13 must pick the
// two `old-` entries and system 14 the two `new-` ones; `speaker` belongs to neither pair, and as
// the default it leaves both listed devices with `isDefault` false.
const json allTypes = json::array({
    device("new-builtin", "New Built-in", "microphone"),
    device("old-builtin", "Old Built-in", "builtInMicrophone"),
    device("new-external", "New External", "external"),
    device("old-external", "Old External", "externalUnknown"),
    device("speaker", "Speaker Monitor", "other"),
});

// A device is marked by comparing its identifier with the default's, not by its position: with the
// default `twin`, the first and third devices are both marked and the one between them is not. A
// default that matches no listed device leaves every mark false and adds no entry.
INSTANTIATE_TEST_SUITE_P(
    Scenario, List,
    testing::Values(
        ListCase{"DefaultWorld", json::object(),
                 R"([{"id":"builtin","name":"Built-in Microphone","isDefault":true}])"},
        ListCase{"NoDevices", {{"devices", json::array()}}, "[]"},
        // Discovery order, neither sorted nor default first.
        ListCase{"SeveralWithTheDefaultAmongThem",
                 {{"devices", threeDevices}, {"defaultDevice", "builtin"}},
                 R"([{"id":"usb-1","name":"USB Mic","isDefault":false},)"
                 R"({"id":"builtin","name":"Built-in Microphone","isDefault":true},)"
                 R"({"id":"aaa","name":"Another Mic","isDefault":false}])"},
        ListCase{"NoDefault",
                 {{"devices", threeDevices}, {"defaultDevice", nullptr}},
                 R"([{"id":"usb-1","name":"USB Mic","isDefault":false},)"
                 R"({"id":"builtin","name":"Built-in Microphone","isDefault":false},)"
                 R"({"id":"aaa","name":"Another Mic","isDefault":false}])"},
        // The default is a device discovery never returns: it is not added to the list.
        ListCase{"DefaultThatDiscoveryDoesNotReturn",
                 {{"devices",
                   json::array({device("mic", "Mic"), device("monitor", "Monitor", "other")})},
                  {"defaultDevice", "monitor"}},
                 R"([{"id":"mic","name":"Mic","isDefault":false}])"},
        ListCase{"DefaultNamingNoDevice",
                 {{"devices", json::array({device("mic", "Mic")})}, {"defaultDevice", "gone"}},
                 R"([{"id":"mic","name":"Mic","isDefault":false}])"},
        ListCase{"DuplicateUniqueIDsAreBothDefault",
                 {{"devices", json::array({device("twin", "First"), device("other", "Middle"),
                                           device("twin", "Second", "external")})},
                  {"defaultDevice", "twin"}},
                 R"([{"id":"twin","name":"First","isDefault":true},)"
                 R"({"id":"other","name":"Middle","isDefault":false},)"
                 R"({"id":"twin","name":"Second","isDefault":true}])"},
        ListCase{"OperatingSystem13UsesTheOlderTypes",
                 {{"os", {13, 6, 9}}, {"devices", allTypes}, {"defaultDevice", "old-external"}},
                 R"([{"id":"old-builtin","name":"Old Built-in","isDefault":false},)"
                 R"({"id":"old-external","name":"Old External","isDefault":true}])",
                 "builtInMicrophone externalUnknown"},
        ListCase{"OperatingSystem14UsesTheNewerTypes",
                 {{"os", {14, 0, 0}}, {"devices", allTypes}, {"defaultDevice", "speaker"}},
                 R"([{"id":"new-builtin","name":"New Built-in","isDefault":false},)"
                 R"({"id":"new-external","name":"New External","isDefault":false}])"},
        ListCase{"OtherDevicesAreNeverListed",
                 {{"devices", json::array({device("a", "A", "other"), device("b", "B", "other")})},
                  {"defaultDevice", "a"}},
                 "[]"},
        // Quotation mark, reverse solidus and solidus escaped; controls as short or \u escapes;
        // everything else as its own UTF-8 bytes.
        ListCase{"NamesNeedingEscapes",
                 {{"devices",
                   json::array({device("q\"b\\s/", "say \"hi\" \\ a/b"),
                                device("ctl", std::string("tab\tnl\nnul") + '\0' + "\x01\x1f\x7f"),
                                device("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa4",
                                       "Micr\xc3\xb3"
                                       "fono \xe6\x97\xa5\xe6\x9c\xac")})},
                  {"defaultDevice", "ctl"}},
                 R"([{"id":"q\"b\\s\/","name":"say \"hi\" \\ a\/b","isDefault":false},)"
                 R"({"id":"ctl","name":"tab\tnl\nnul\u0000\u0001\u001f\u007f","isDefault":true},)"
                 "{\"id\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa4\",\"name\":\"Micr\xc3\xb3"
                 "fono \xe6\x97\xa5\xe6\x9c\xac\",\"isDefault\":false}]"},
        ListCase{"EmptyIdentifierAndName",
                 {{"devices", json::array({device("", "")})}, {"defaultDevice", ""}},
                 R"([{"id":"","name":"","isDefault":true}])"}),
    [](const auto& info) { return info.param.name; });

TEST(ListParameters, FurtherParametersAreIgnored) {
    const auto scenario = json{{"devices", threeDevices}}.dump();
    const auto plain = runScenario(scenario, {"list"});
    // The extra words include a locale, the identifier of a real device, an option and an empty
    // word; none of them may filter or change the list.
    const auto extra = runScenario(scenario, {"list", "en-US", "usb-1", "--all", ""});

    EXPECT_EQ(extra.status, 0);
    EXPECT_EQ(extra.stdoutText, plain.stdoutText);
    EXPECT_EQ(extra.stderrText, "");
    // Equal traces show that the extra words cause no further call, not merely that the reply
    // comes out the same.
    EXPECT_EQ(extra.trace, plain.trace);
}

// The parameter is the complete argument list after the program's name; an empty vector means no
// arguments at all.
class UsageError : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UsageError, ExitsWith64WritingNothingAndStartingNothing) {
    // The empty object is a valid scenario, so the status can come only from the command line and
    // not from an error of the scripted world.
    const auto run = runScenario("{}", GetParam());

    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.stdoutText, "");
    // A usage error is told by its status alone, unlike a scenario error, which also writes a line
    // here.
    EXPECT_EQ(run.stderrText, "");
    // Nothing of the world was asked for: no discovery, no watch, no run loop.
    EXPECT_EQ(run.trace, std::vector<std::string>{"0.000 exit 64"});
}

// The command must match exactly: letter case, surrounding spaces and shortened forms all count,
// and only the first word is taken as the command, so `help list` is refused. `listen` by itself
// is refused because it lacks the locale.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageError,
    testing::Values(std::vector<std::string>{}, std::vector<std::string>{"LIST"},
                    std::vector<std::string>{" list"}, std::vector<std::string>{"list "},
                    std::vector<std::string>{""}, std::vector<std::string>{"listen"},
                    std::vector<std::string>{"Listen", "en-US"}, std::vector<std::string>{"lis"},
                    std::vector<std::string>{"help", "list"}));

struct WorldError {
    std::string name;
    std::optional<std::string> scenario;  // none: DICTATE_SCENARIO names no file that exists
};

void PrintTo(const WorldError& c, std::ostream* out) {
    *out << c.name;
}

class ScriptedWorldError : public testing::TestWithParam<WorldError> {};

TEST_P(ScriptedWorldError, ExitsWith2AndOneLineOnStderr) {
    const auto& c = GetParam();
    // An absent scenario here means a path where no file exists. That differs from passing
    // `std::nullopt` to `runScriptedAt`, which the last test uses for an unset variable.
    const auto run = c.scenario ? runScenario(*c.scenario, {"list"})
                                : runScriptedAt("/nonexistent/dictate/scenario.json", {"list"});

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.stdoutText, "");
    // This has to be an assertion that stops the test. With empty text, `find` returns `npos` and
    // `size() - 1` wraps round to the same value, so the next check would pass.
    ASSERT_TRUE(run.stderrText.starts_with("dictate-scripted: ")) << run.stderrText;
    // The first line feed must also be the last character, which means exactly one line. For
    // `dictate-scripted: no` and its line feed, the size is 21 and the position 20.
    EXPECT_EQ(run.stderrText.find('\n'), run.stderrText.size() - 1) << run.stderrText;
}

// `list` uses no events, yet a bad event still fails the run, so the whole scenario must be
// checked first. Unknown fields are errors too: `stdinClosesAT` differs from the real field in one
// letter's case. Power strings are just as strict, with `-inf` accepted and `-Inf` refused.
INSTANTIATE_TEST_SUITE_P(
    Scenario, ScriptedWorldError,
    testing::Values(WorldError{"MissingFile", std::nullopt}, WorldError{"Empty", ""},
                    WorldError{"NotJson", "{\"devices\": ["}, WorldError{"NotAnObject", "[]"},
                    WorldError{"NumberBeyondADouble", R"({"until": 1e999})"},
                    WorldError{"WrongFieldType", R"({"devices": 3})"},
                    WorldError{"MisspeltField", R"({"stdinClosesAT": 1})"},
                    WorldError{"UnknownDeviceType",
                               R"({"devices": [{"uniqueID": "a", "localizedName": "A",
                                                "type": "speaker"}]})"},
                    WorldError{"EventWithTwoActions",
                               R"({"events": [{"at": 1, "runtimeError": true,
                                               "disconnect": "builtin"}]})"},
                    WorldError{"EventWithoutTime", R"({"events": [{"runtimeError": true}]})"},
                    WorldError{"NegativeTime", R"({"stdinClosesAt": -1})"},
                    WorldError{"UnknownPowerString",
                               R"({"events": [{"at": 0, "buffer": {"channels": ["-Inf"]}}]})"}),
    [](const auto& info) { return info.param.name; });

// A plain TEST may share the fixture's name because the parameterized suite is registered as
// `Scenario/ScriptedWorldError`. Without that prefix, GoogleTest would see two fixture classes in
// one suite and fail.
TEST(ScriptedWorldError, UnsetScenarioVariable) {
    const auto run = runScriptedAt(std::nullopt, {"list"});

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_TRUE(run.stderrText.starts_with("dictate-scripted: ")) << run.stderrText;
    // Empty text would pass this comparison by wraparound, but the prefix check above has then
    // already failed the test.
    EXPECT_EQ(run.stderrText.find('\n'), run.stderrText.size() - 1) << run.stderrText;
}

}  // namespace
