/*
 * Turns JSON text into a Scenario, or throws std::invalid_argument that says where the trouble is.
 * parseScenario walks the root object and hands its parts to small readers, along with a path such
 * as events[2].at that grows on the way down. A reader checks the JSON type and the range before
 * it returns a plain value or record. Optional fields that are absent keep the defaults the
 * records are built with. Nothing is shared between calls; within an object the keys are checked
 * first, so that later code can rely on them.
 */
#include "platform/scripted/Scenario.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace scripted {

namespace {

using nlohmann::json;

// Far beyond any test, yet small enough that every time stays exact in 64-bit nanoseconds.
constexpr double longestSeconds = 1.0e9;

// The shortest period of a repeating event: far below any audio buffer, and far enough above zero
// that a repeat can never come back at the same virtual time and stall the clock.
constexpr double shortestPeriod = 0.001;

// Messages take the form "events[2].at: missing". Being noreturn, it can also end a reader that
// has no value left to return.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::invalid_argument(where + ": " + what);
}

// An empty path stands for the root, so its members read "os" and not ".os".
std::string member(const std::string& where, std::string_view key) {
    return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::string element(const std::string& where, std::size_t index) {
    return where + "[" + std::to_string(index) + "]";
}

// Unknown keys are rejected so that a misspelt field fails loudly instead of quietly meaning its
// default.
void expectObject(const json& value, const std::string& where,
                  std::initializer_list<std::string_view> known) {
    // The root has an empty path, which would leave the message without a place, so it is called
    // "scenario" here.
    if (!value.is_object()) fail(where.empty() ? "scenario" : where, "expected an object");
    for (const auto& [key, ignored] : value.items()) {
        bool isKnown = false;
        for (const auto name : known) isKnown = isKnown || key == name;
        if (!isKnown) fail(member(where, key), "unknown field");
    }
}

bool readBool(const json& value, const std::string& where) {
    if (!value.is_boolean()) fail(where, "expected true or false");
    return value.get<bool>();
}

std::string readString(const json& value, const std::string& where) {
    if (!value.is_string()) fail(where, "expected a string");
    return value.get<std::string>();
}

// The JSON library stores a number as a float, an unsigned or a signed integer, depending on how
// it was written, and each form needs its own range check before it becomes 64-bit signed.
std::int64_t readInteger(const json& value, const std::string& where) {
    if (value.is_number_float()) {
        // 3.0 and 3e0 are the integer 3, as JSON Schema reads them.
        const double number = value.get<double>();
        if (std::trunc(number) != number) fail(where, "expected an integer");
        // The upper bound is exclusive: 2^63 is exact as a double but one more than the largest
        // 64-bit integer, while -2^63 is itself valid. Casting a value outside these bounds would
        // be undefined. Integer literals too large for 64 bits also arrive here, because the
        // parser turns them into doubles.
        if (number < -0x1p63 || number >= 0x1p63) fail(where, "integer out of range");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_unsigned()) {
        // Literals without a minus sign are stored as unsigned. 9223372036854775808 fits there but
        // would turn negative in the cast below.
        if (value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(where, "integer out of range");
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer()) fail(where, "expected an integer");
    return value.get<std::int64_t>();
}

// Narrows only after the check, so 3000000000 is an error and not a wrapped negative number.
int readInt(const json& value, const std::string& where) {
    const auto wide = readInteger(value, where);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        fail(where, "integer out of range");
    }
    return static_cast<int>(wide);
}

// The limit applies to the magnitude, so negative numbers pass, as a clock step needs. Exactly
// 1.0e9 is still accepted; it makes 1.0e18 nanoseconds, well within 64 bits.
double readNumber(const json& value, const std::string& where) {
    if (!value.is_number()) fail(where, "expected a number");
    const double number = value.get<double>();
    if (std::fabs(number) > longestSeconds) fail(where, "number out of range");
    return number;
}

double readSeconds(const json& value, const std::string& where) {
    const double seconds = readNumber(value, where);
    if (seconds < 0) fail(where, "expected a time of 0 or more seconds");
    return seconds;
}

// JSON has no literals for NaN or the infinities, so these come as strings. Numbers are not held
// to longestSeconds here: 1e39, too large for a float, becomes infinity instead of an error.
float readPower(const json& value, const std::string& where) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "nan") return std::numeric_limits<float>::quiet_NaN();
        if (text == "inf") return std::numeric_limits<float>::infinity();
        if (text == "-inf") return -std::numeric_limits<float>::infinity();
    } else if (value.is_number()) {
        // Narrowed by hand: a double beyond the float range has no defined conversion.
        const double power = value.get<double>();
        if (power > std::numeric_limits<float>::max()) {
            return std::numeric_limits<float>::infinity();
        }
        if (power < -std::numeric_limits<float>::max()) {
            return -std::numeric_limits<float>::infinity();
        }
        return static_cast<float>(power);
    }
    // Reached by any other string as well as by values that are neither string nor number.
    fail(where, R"(expected a number or "nan", "inf", "-inf")");
}

// Compares against deviceKindName, so that reading and printing share one set of names. A new kind
// has to be added to this list as well as to that switch, or its name will be rejected.
DeviceKind readDeviceKind(const json& value, const std::string& where) {
    const auto name = readString(value, where);
    for (const auto kind :
         {DeviceKind::microphone, DeviceKind::external, DeviceKind::builtInMicrophone,
          DeviceKind::externalUnknown, DeviceKind::other}) {
        if (name == deviceKindName(kind)) return kind;
    }
    fail(where, "unknown device type \"" + name + "\"");
}

DeviceSpec readDevice(const json& value, const std::string& where) {
    expectObject(value, where, {"uniqueID", "localizedName", "type"});
    DeviceSpec device;
    // These checks must come before the reads: on a const JSON object, operator[] with an absent
    // key is undefined behaviour, not a null.
    if (!value.contains("uniqueID")) fail(member(where, "uniqueID"), "missing");
    if (!value.contains("localizedName")) fail(member(where, "localizedName"), "missing");
    if (!value.contains("type")) fail(member(where, "type"), "missing");
    device.uniqueID = readString(value["uniqueID"], member(where, "uniqueID"));
    device.localizedName = readString(value["localizedName"], member(where, "localizedName"));
    device.type = readDeviceKind(value["type"], member(where, "type"));
    return device;
}

ResultSpec readResult(const json& value, const std::string& where) {
    expectObject(value, where, {"text", "isFinal", "metadata"});
    if (!value.contains("text")) fail(member(where, "text"), "missing");
    ResultSpec result;
    result.text = readString(value["text"], member(where, "text"));
    if (value.contains("isFinal"))
        result.isFinal = readBool(value["isFinal"], member(where, "isFinal"));
    if (value.contains("metadata")) {
        result.metadata = readBool(value["metadata"], member(where, "metadata"));
    }
    return result;
}

ErrorSpec readError(const json& value, const std::string& where) {
    expectObject(value, where, {"code"});
    if (!value.contains("code")) fail(member(where, "code"), "missing");
    return {readInteger(value["code"], member(where, "code"))};
}

// "current" becomes an empty optional, which HandlerCall takes as the task created last. Values
// that are not numbers are given 0, so they fail the same test as task numbers below 1.
std::optional<std::int64_t> readTask(const json& value, const std::string& where) {
    if (value.is_string() && value.get_ref<const std::string&>() == "current") return std::nullopt;
    const auto number = value.is_number() ? readInteger(value, where) : 0;
    if (number < 1) fail(where, R"(expected a task number from 1 or "current")");
    return number;
}

// Takes the whole event object, because the action's key sits beside "at" and "every". The key
// that is present selects the alternative of the variant.
Action readAction(const json& value, const std::string& where) {
    const bool isHandlerCall =
        value.contains("result") || value.contains("error") || value.contains("nothing");
    // Without this check a task given beside, say, a buffer would be silently ignored, since only
    // the handler branch below reads it.
    if (value.contains("task") && !isHandlerCall) {
        fail(member(where, "task"), "only a result, an error or nothing goes to a task");
    }

    std::size_t actions = 0;
    for (const auto key :
         {"buffer", "nothing", "disconnect", "runtimeError", "clockStep", "signal"}) {
        actions += value.contains(key) ? 1 : 0;
    }
    // A result and an error together are one call of the handler.
    if (value.contains("result") || value.contains("error")) ++actions;
    // A result with an error counts 1 and passes; a result with "nothing" counts 2, and an event
    // with only a time counts 0, and both fail. The branches below rely on this: their order does
    // not matter, and the last return can take clockStep as present.
    if (actions != 1) fail(where, "expected exactly one action");

    if (isHandlerCall) {
        HandlerCall call;
        // An absent task leaves the optional empty, which is the same as "current".
        if (value.contains("task")) call.task = readTask(value["task"], member(where, "task"));
        // False would describe no call at all, so it is rejected. With true the call simply keeps
        // both its result and its error empty.
        if (value.contains("nothing") && !readBool(value["nothing"], member(where, "nothing"))) {
            fail(member(where, "nothing"), "only true is an action");
        }
        if (value.contains("result"))
            call.result = readResult(value["result"], member(where, "result"));
        if (value.contains("error")) call.error = readError(value["error"], member(where, "error"));
        return call;
    }
    if (value.contains("buffer")) {
        const auto at = member(where, "buffer");
        expectObject(value["buffer"], at, {"channels"});
        const auto channelsAt = member(at, "channels");
        // A buffer without channels is the same as one with an empty list. The conditional yields
        // a temporary, whose life the const reference extends to the end of this block.
        const auto& channels =
            value["buffer"].contains("channels") ? value["buffer"]["channels"] : json::array();
        if (!channels.is_array()) fail(channelsAt, "expected an array");
        BufferEvent buffer;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            buffer.channels.push_back(readPower(channels[i], element(channelsAt, i)));
        }
        return buffer;
    }
    if (value.contains("disconnect")) {
        return DisconnectEvent{readString(value["disconnect"], member(where, "disconnect"))};
    }
    if (value.contains("runtimeError")) {
        if (!readBool(value["runtimeError"], member(where, "runtimeError"))) {
            fail(member(where, "runtimeError"), "only true is an action");
        }
        return RuntimeErrorEvent{};
    }
    if (value.contains("signal")) {
        auto name = readString(value["signal"], member(where, "signal"));
        // Checked here so that a SignalEvent from a scenario holds one of these three names and
        // nothing else.
        if (name != "SIGINT" && name != "SIGTERM" && name != "SIGHUP") {
            fail(member(where, "signal"), R"(expected "SIGINT", "SIGTERM" or "SIGHUP")");
        }
        return SignalEvent{std::move(name)};
    }
    // Read with readNumber and not readSeconds because a step may go backwards: -3600 is valid.
    return ClockStepEvent{readNumber(value["clockStep"], member(where, "clockStep"))};
}

// The list of known keys covers the actions too, as readAction reads from this same object and
// does not check for unknown fields itself.
Event readEvent(const json& value, const std::string& where) {
    expectObject(value, where,
                 {"at", "every", "count", "task", "buffer", "result", "error", "nothing",
                  "disconnect", "runtimeError", "clockStep", "signal"});
    if (!value.contains("at")) fail(member(where, "at"), "missing");
    Event event;
    event.at = readSeconds(value["at"], member(where, "at"));
    event.action = readAction(value, where);
    if (value.contains("every")) {
        const auto at = member(where, "every");
        event.every = readSeconds(value["every"], at);
        // 0.001 itself is accepted; 0 or 0.0005 is not.
        if (*event.every < shortestPeriod) fail(at, "expected a period of at least 0.001 seconds");
    }
    if (value.contains("count")) {
        const auto at = member(where, "count");
        // The count is read after the period because it has no meaning without one. An event at 1
        // with a period of 0.5 and a count of 3 happens at 1, 1.5 and 2 seconds.
        if (!event.every) fail(at, "only a repeating event has a count");
        event.count = readInteger(value["count"], at);
        if (*event.count < 1) fail(at, "expected a count of 1 or more");
    }
    return event;
}

// The answer comes in holding the defaults and only the fields present are replaced: {"after": 2}
// for speechAuthorization keeps the status 3 and delays it by two seconds.
PermissionAnswer readPermission(const json& value, const std::string& where,
                                std::string_view answerKey, PermissionAnswer answer) {
    expectObject(value, where, {answerKey, "after"});
    const std::string key(answerKey);
    if (value.contains(key)) {
        // The key also picks the type: "granted" takes a boolean, stored as 1 or 0, and "status"
        // takes an integer, which is not checked against a list of known values.
        answer.value = answerKey == "granted" ? readBool(value[key], member(where, key))
                                              : readInt(value[key], member(where, key));
    }
    if (value.contains("after")) answer.after = readSeconds(value["after"], member(where, "after"));
    return answer;
}

CaptureAnswers readCapture(const json& value, const std::string& where) {
    expectObject(value, where, {"deviceInput", "canAddInput", "canAddOutput", "runs"});
    CaptureAnswers capture;
    // Writes the field only when its key is present, so a capture object that names one answer
    // leaves the others true.
    const auto read = [&](const char* key, bool& field) {
        if (value.contains(key)) field = readBool(value[key], member(where, key));
    };
    read("deviceInput", capture.deviceInput);
    read("canAddInput", capture.canAddInput);
    read("canAddOutput", capture.canAddOutput);
    read("runs", capture.runs);
    return capture;
}

EndAudioReply readEndAudio(const json& value, const std::string& where) {
    expectObject(value, where, {"after", "result", "error"});
    EndAudioReply reply;
    if (value.contains("after")) reply.after = readSeconds(value["after"], member(where, "after"));
    if (value.contains("result"))
        reply.result = readResult(value["result"], member(where, "result"));
    if (value.contains("error")) reply.error = readError(value["error"], member(where, "error"));
    // A reply may carry both, but one that has only a delay would call the handler with nothing,
    // so it is refused. The null in the message is for endAudio as a whole, which parseScenario
    // handles before calling this.
    if (!reply.result && !reply.error) fail(where, "expected a result, an error or null");
    return reply;
}

}  // namespace

std::string_view deviceKindName(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::microphone:
            return "microphone";
        case DeviceKind::external:
            return "external";
        case DeviceKind::builtInMicrophone:
            return "builtInMicrophone";
        case DeviceKind::externalUnknown:
            return "externalUnknown";
        case DeviceKind::other:
            return "other";
    }
    // Only reached by a value that is none of the enumerators. As the switch has no default, a
    // compiler can warn when a new kind is left out.
    return "other";
}

Scenario parseScenario(std::string_view text) {
    // The JSON reader takes a NUL byte for the end of its input and would accept whatever
    // follows; no JSON text holds one.
    if (text.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("not JSON: a NUL byte");
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& error) {
        // Not only syntax: a number beyond a double is an out_of_range error of the parser.
        throw std::invalid_argument(std::string("not JSON: ") + error.what());
    }
    expectObject(
        root, "",
        {"os", "devices", "defaultDevice", "recognizers", "speechAuthorization", "microphoneAccess",
         "capture", "stdinClosesAt", "endAudio", "events", "until", "realTime"});

    // Starts as the default machine; each field found below replaces its part, so the text "{}"
    // gives exactly the defaults.
    Scenario scenario;
    if (root.contains("os")) {
        const auto& os = root["os"];
        // The size is tested before the loop indexes three elements, and it also keeps a longer
        // version from being cut short unnoticed.
        if (!os.is_array() || os.size() != 3) fail("os", "expected [major, minor, patch]");
        for (std::size_t i = 0; i < 3; ++i) scenario.os[i] = readInt(os[i], element("os", i));
    }
    if (root.contains("devices")) {
        const auto& devices = root["devices"];
        if (!devices.is_array()) fail("devices", "expected an array");
        // The list replaces the built-in microphone instead of adding to it, so an empty array
        // means no devices. The default device is read on its own and is not looked up in this
        // list.
        scenario.devices.clear();
        for (std::size_t i = 0; i < devices.size(); ++i) {
            scenario.devices.push_back(readDevice(devices[i], element("devices", i)));
        }
    }
    if (root.contains("defaultDevice")) {
        const auto& id = root["defaultDevice"];
        // Null and absent differ here: null means no default device, while absence keeps
        // "builtin". The explicit optional gives both arms of the conditional a common type.
        scenario.defaultDevice =
            id.is_null() ? std::nullopt : std::optional(readString(id, "defaultDevice"));
    }
    if (root.contains("recognizers")) {
        const auto& recognizers = root["recognizers"];
        if (!recognizers.is_object()) fail("recognizers", "expected an object");
        // As with devices, the given locales replace en-US. A locale with an empty object, such as
        // "de-DE": {}, supports on-device recognition.
        scenario.recognizers.clear();
        for (const auto& [locale, recognizer] : recognizers.items()) {
            const auto where = "recognizers[\"" + locale + "\"]";
            expectObject(recognizer, where, {"onDevice"});
            scenario.recognizers[locale] =
                recognizer.contains("onDevice")
                    ? readBool(recognizer["onDevice"], member(where, "onDevice"))
                    : true;
        }
    }
    if (root.contains("speechAuthorization")) {
        scenario.speechAuthorization =
            readPermission(root["speechAuthorization"], "speechAuthorization", "status",
                           scenario.speechAuthorization);
    }
    if (root.contains("microphoneAccess")) {
        scenario.microphoneAccess = readPermission(root["microphoneAccess"], "microphoneAccess",
                                                   "granted", scenario.microphoneAccess);
    }
    if (root.contains("capture")) scenario.capture = readCapture(root["capture"], "capture");
    // For this field and endAudio null means the same as absence, because their default is already
    // empty.
    if (root.contains("stdinClosesAt") && !root["stdinClosesAt"].is_null()) {
        scenario.stdinClosesAt = readSeconds(root["stdinClosesAt"], "stdinClosesAt");
    }
    if (root.contains("endAudio") && !root["endAudio"].is_null()) {
        scenario.endAudio = readEndAudio(root["endAudio"], "endAudio");
    }
    if (root.contains("events")) {
        const auto& events = root["events"];
        if (!events.is_array()) fail("events", "expected an array");
        for (std::size_t i = 0; i < events.size(); ++i) {
            // Events keep the order of the file and are not sorted by time.
            scenario.events.push_back(readEvent(events[i], element("events", i)));
        }
    }
    if (root.contains("until")) scenario.until = readSeconds(root["until"], "until");
    if (root.contains("realTime")) scenario.realTime = readBool(root["realTime"], "realTime");
    return scenario;
}

}  // namespace scripted
