#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "devices/Microphone.h"
#include "output/Events.h"
#include "output/Problem.h"

// Everything the tool reports goes out here, one event line at a time: compact JSON and one line
// feed, handed to standard output in a single write. An event that cannot be encoded is dropped
// without a trace.
namespace Output {

using EventMap = std::map<std::string, std::string>;

void write(const EventMap& event);
void write(const LevelEvent& event);
void write(const TextEvent& event);
void write(const std::vector<Microphone>& microphones);
// The line of that array, line feed included.
std::string listLine(const std::vector<Microphone>& microphones);
// The array as the reply of `list`, the process's last line: whatever is handed over later is
// dropped.
void reply(const std::vector<Microphone>& microphones);

// The map event whose only key is "type".
void event(std::string_view type);
// `ended`, the last line: whatever is handed over later is dropped.
void ended();
// The bytes of that line, for an end that cannot wait to hand it over in order.
std::string endedLine();
void listening(std::string_view to);
void problem(Problem problem);
void level(double level);
void text(std::string_view text, bool isSettled);

}  // namespace Output
