#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The world a scenario describes, as plain records. Every default is the machine a scenario
// without that field gets: one default built-in microphone, an on-device en-US recognizer, both
// permissions granted at once, stdin that never closes.
namespace scripted {

// `other` is a device that discovery never matches; it can still be the default.
enum class DeviceKind { microphone, external, builtInMicrophone, externalUnknown, other };

struct DeviceSpec {
    std::string uniqueID;
    std::string localizedName;
    DeviceKind type = DeviceKind::microphone;
};

struct ResultSpec {
    std::string text;
    bool isFinal = false;
    bool metadata = false;
};

struct ErrorSpec {
    std::int64_t code = 0;
};

// What a recognition task's handler is called with. Neither a result nor an error is a call with
// nothing.
struct HandlerCall {
    std::optional<std::int64_t> task;  // none: the task created last
    std::optional<ResultSpec> result;
    std::optional<ErrorSpec> error;
};

struct BufferEvent {
    std::vector<float> channels;  // average power per channel, in dB
};

struct DisconnectEvent {
    std::string uniqueID;
};

struct RuntimeErrorEvent {};

struct ClockStepEvent {
    double seconds = 0;
};

// One of the stop signals, by its name: "SIGINT", "SIGTERM" or "SIGHUP".
struct SignalEvent {
    std::string name;
};

using Action = std::variant<BufferEvent, HandlerCall, DisconnectEvent, RuntimeErrorEvent,
                            ClockStepEvent, SignalEvent>;

struct Event {
    double at = 0;
    Action action;
    // A repeating event happens again every `every` seconds after `at`, `count` times in all, or
    // until the world gives up when there is no count. No `every`: it happens once.
    std::optional<double> every;
    std::optional<std::int64_t> count;
};

struct PermissionAnswer {
    int value = 0;
    double after = 0;
};

struct CaptureAnswers {
    bool deviceInput = true;
    bool canAddInput = true;
    bool canAddOutput = true;
    bool runs = true;
};

// The handler call a task makes by itself, some time after its request's `endAudio`.
struct EndAudioReply {
    double after = 0;
    std::optional<ResultSpec> result;
    std::optional<ErrorSpec> error;
};

struct Scenario {
    std::array<int, 3> os{14, 0, 0};
    std::vector<DeviceSpec> devices{{"builtin", "Built-in Microphone", DeviceKind::microphone}};
    std::optional<std::string> defaultDevice = "builtin";
    std::map<std::string, bool> recognizers{{"en-US", true}};  // locale to on-device support
    PermissionAnswer speechAuthorization{3, 0};
    PermissionAnswer microphoneAccess{1, 0};
    CaptureAnswers capture;
    std::optional<double> stdinClosesAt;
    std::optional<EndAudioReply> endAudio;
    std::vector<Event> events;
    double until = 600;
    // On the wall clock: every time is waited for, and the real end of the process's standard
    // input stops the session too, as it does the real tool's.
    bool realTime = false;
};

// Reads a scenario from JSON text. A malformed one throws std::invalid_argument whose message,
// one line, says what is wrong and where.
Scenario parseScenario(std::string_view json);

// The device type's name in the scenario format, as the trace shows it.
std::string_view deviceKindName(DeviceKind kind);

}  // namespace scripted
