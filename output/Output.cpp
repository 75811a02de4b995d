/*
 * Builds JSON lines from events and microphone lists in memory, then hands each finished line to a
 * platform output call. The call chosen decides what happens to a line while the reader stalls:
 * levels may be replaced, unsettled texts may give way to newer ones, and the other events are
 * kept. The small functions at the end wrap their arguments in an event and pass it to a `write`
 * overload, except `ended`, which closes the output with its own line.
 */
#include "output/Output.h"

#include "output/Json.h"
#include "platform/process/OutputLines.h"

namespace Output {

namespace {

void appendKey(std::string& line, std::string_view key) {
    json::appendString(line, key);
    line += ':';
}

// The line feed goes into the same buffer so that the whole line leaves in one write.
void writeLine(std::string& line) {
    line += '\n';
    platform::writeStandardOutput(line);
}

// A level that cannot leave yet is stale once the next one comes.
void writeReplaceableLine(std::string& line) {
    line += '\n';
    platform::writeReplaceableStandardOutput(line);
}

// Keys come out in the map's sorted order, not the order they were written in: a listening event
// gives "microphone" before "type". An empty map gives {}. The line feed is left to the caller.
std::string encoded(const EventMap& event) {
    std::string line = "{";
    bool first = true;
    for (const auto& [key, value] : event) {
        if (!first) line += ',';
        first = false;
        appendKey(line, key);
        json::appendString(line, value);
    }
    line += '}';
    return line;
}

}  // namespace

void write(const EventMap& event) {
    auto line = encoded(event);
    writeLine(line);
}

void write(const LevelEvent& event) {
    std::string line = "{";
    appendKey(line, "type");
    json::appendString(line, event.type);
    line += ',';
    appendKey(line, "level");
    // Nothing has been handed over yet, so returning here drops the whole event rather than
    // leaving half a line on the output.
    if (!json::appendNumber(line, event.level)) return;
    line += '}';
    writeReplaceableLine(line);
}

void write(const TextEvent& event) {
    std::string line = "{";
    appendKey(line, "type");
    json::appendString(line, event.type);
    line += ',';
    appendKey(line, "text");
    json::appendString(line, event.text);
    line += ',';
    appendKey(line, "isSettled");
    json::appendBoolean(line, event.isSettled);
    line += '}';
    line += '\n';
    // A growing text still waiting for the reader is stale once the next one of its utterance
    // comes: each carries the whole utterance so far.
    if (event.isSettled) {
        platform::writeStandardOutput(line);
    } else {
        platform::writeGrowingStandardOutput(line);
    }
}

void write(const std::vector<Microphone>& microphones) {
    platform::writeStandardOutput(listLine(microphones));
}

// The comma goes before each element but the first, so no trailing one needs removing; an empty
// list gives [] and the line feed.
std::string listLine(const std::vector<Microphone>& microphones) {
    std::string line = "[";
    bool first = true;
    for (const auto& microphone : microphones) {
        if (!first) line += ',';
        first = false;
        line += '{';
        appendKey(line, "id");
        json::appendString(line, microphone.id);
        line += ',';
        appendKey(line, "name");
        json::appendString(line, microphone.name);
        line += ',';
        appendKey(line, "isDefault");
        json::appendBoolean(line, microphone.isDefault);
        line += '}';
    }
    line += "]\n";
    return line;
}

void reply(const std::vector<Microphone>& microphones) {
    platform::writeLastStandardOutput(listLine(microphones));
}

void event(std::string_view type) {
    write(EventMap{{"type", std::string(type)}});
}

// Only builds the bytes and hands nothing over, so `ended` and a caller that exits at once share
// the same line.
std::string endedLine() {
    return encoded(EventMap{{"type", "ended"}}) + '\n';
}

void ended() {
    platform::writeLastStandardOutput(endedLine());
}

void listening(std::string_view to) {
    write(EventMap{{"type", "listening"}, {"microphone", std::string(to)}});
}

void problem(Problem problem) {
    write(EventMap{{"type", "problem"}, {"problem", std::string(wireString(problem))}});
}

// Only the number is set here; the type written comes from the event's own default.
void level(double level) {
    write(LevelEvent{.level = level});
}

void text(std::string_view text, bool isSettled) {
    write(TextEvent{.text = std::string(text), .isSettled = isSettled});
}

}  // namespace Output
