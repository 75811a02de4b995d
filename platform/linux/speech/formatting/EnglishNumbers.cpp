#include "platform/linux/speech/formatting/EnglishNumbers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace platform::linuxworld {

namespace {

enum class Rank { unit, teen, tens, scale };

// A number word as the engine spells it: "seven", "twentieth", "thousand".
struct Term {
    std::string_view word;
    std::uint64_t value;
    Rank rank;
    bool ordinal;
};

constexpr std::array terms{
    Term{"zero", 0, Rank::unit, false},
    Term{"one", 1, Rank::unit, false},
    Term{"two", 2, Rank::unit, false},
    Term{"three", 3, Rank::unit, false},
    Term{"four", 4, Rank::unit, false},
    Term{"five", 5, Rank::unit, false},
    Term{"six", 6, Rank::unit, false},
    Term{"seven", 7, Rank::unit, false},
    Term{"eight", 8, Rank::unit, false},
    Term{"nine", 9, Rank::unit, false},
    Term{"ten", 10, Rank::teen, false},
    Term{"eleven", 11, Rank::teen, false},
    Term{"twelve", 12, Rank::teen, false},
    Term{"thirteen", 13, Rank::teen, false},
    Term{"fourteen", 14, Rank::teen, false},
    Term{"fifteen", 15, Rank::teen, false},
    Term{"sixteen", 16, Rank::teen, false},
    Term{"seventeen", 17, Rank::teen, false},
    Term{"eighteen", 18, Rank::teen, false},
    Term{"nineteen", 19, Rank::teen, false},
    Term{"twenty", 20, Rank::tens, false},
    Term{"thirty", 30, Rank::tens, false},
    Term{"forty", 40, Rank::tens, false},
    Term{"fifty", 50, Rank::tens, false},
    Term{"sixty", 60, Rank::tens, false},
    Term{"seventy", 70, Rank::tens, false},
    Term{"eighty", 80, Rank::tens, false},
    Term{"ninety", 90, Rank::tens, false},
    Term{"hundred", 100, Rank::scale, false},
    Term{"thousand", 1'000, Rank::scale, false},
    Term{"million", 1'000'000, Rank::scale, false},
    Term{"billion", 1'000'000'000, Rank::scale, false},
    Term{"first", 1, Rank::unit, true},
    Term{"second", 2, Rank::unit, true},
    Term{"third", 3, Rank::unit, true},
    Term{"fourth", 4, Rank::unit, true},
    Term{"fifth", 5, Rank::unit, true},
    Term{"sixth", 6, Rank::unit, true},
    Term{"seventh", 7, Rank::unit, true},
    Term{"eighth", 8, Rank::unit, true},
    Term{"ninth", 9, Rank::unit, true},
    Term{"tenth", 10, Rank::teen, true},
    Term{"eleventh", 11, Rank::teen, true},
    Term{"twelfth", 12, Rank::teen, true},
    Term{"thirteenth", 13, Rank::teen, true},
    Term{"fourteenth", 14, Rank::teen, true},
    Term{"fifteenth", 15, Rank::teen, true},
    Term{"sixteenth", 16, Rank::teen, true},
    Term{"seventeenth", 17, Rank::teen, true},
    Term{"eighteenth", 18, Rank::teen, true},
    Term{"nineteenth", 19, Rank::teen, true},
    Term{"twentieth", 20, Rank::tens, true},
    Term{"thirtieth", 30, Rank::tens, true},
    Term{"fortieth", 40, Rank::tens, true},
    Term{"fiftieth", 50, Rank::tens, true},
    Term{"sixtieth", 60, Rank::tens, true},
    Term{"seventieth", 70, Rank::tens, true},
    Term{"eightieth", 80, Rank::tens, true},
    Term{"ninetieth", 90, Rank::tens, true},
    Term{"hundredth", 100, Rank::scale, true},
    Term{"thousandth", 1'000, Rank::scale, true},
    Term{"millionth", 1'000'000, Rank::scale, true},
    Term{"billionth", 1'000'000'000, Rank::scale, true},
};

// Measures after which even a small number is written with digits: "5 meters", "3 bytes".
// Spans of time (minutes, days, years) are counted in prose and stay as the rule says.
constexpr auto units = std::to_array<std::string_view>(
    {"meter",      "meters",      "metre",       "metres",       "kilometer",   "kilometers",
     "kilometre",  "kilometres",  "centimeter",  "centimeters",  "centimetre",  "centimetres",
     "millimeter", "millimeters", "millimetre",  "millimetres",  "inch",        "inches",
     "foot",       "feet",        "yard",        "yards",        "mile",        "miles",
     "gram",       "grams",       "kilogram",    "kilograms",    "kilo",        "kilos",
     "pound",      "pounds",      "ounce",       "ounces",       "liter",       "liters",
     "litre",      "litres",      "milliliter",  "milliliters",  "degree",      "degrees",
     "bit",        "bits",        "byte",        "bytes",        "kilobyte",    "kilobytes",
     "megabyte",   "megabytes",   "gigabyte",    "gigabytes",    "terabyte",    "terabytes",
     "pixel",      "pixels",      "hertz",       "kilohertz",    "megahertz",   "gigahertz",
     "volt",       "volts",       "watt",        "watts",        "kilowatt",    "kilowatts",
     "amp",        "amps",        "millisecond", "milliseconds", "microsecond", "microseconds",
     "nanosecond", "nanoseconds"});

// Words that name what follows by its number, which a writer writes with digits: "line 5".
constexpr auto labels = std::to_array<std::string_view>(
    {"apartment", "channel", "chapter", "column", "exit",  "figure",  "gate",  "issue",
     "item",      "level",   "line",    "page",   "port",  "room",    "route", "row",
     "section",   "step",    "suite",   "track",  "verse", "version", "volume"});

bool isDollars(std::string_view word) {
    return word == "dollars" || word == "dollar";
}

// Words between the two ends of a range: "two to three meters".
constexpr auto rangeWords = std::to_array<std::string_view>({"to", "or", "and", "by"});

// The plural of a ten that ends a decade said in pairs: "nineteen nineties".
std::optional<std::uint64_t> decadeOf(std::string_view word) {
    constexpr auto decades = std::to_array<std::string_view>(
        {"hundreds", "tens", "twenties", "thirties", "forties", "fifties", "sixties", "seventies",
         "eighties", "nineties"});
    const auto found = std::find(decades.begin(), decades.end(), word);
    if (found == decades.end()) return std::nullopt;
    return static_cast<std::uint64_t>(found - decades.begin()) * 10;
}

// Words before a number that say it is a time of day: "at three thirty", "it is two fifteen".
bool cuesTimeOfDay(const std::vector<std::string_view>& words, std::size_t at) {
    if (at == 0) return false;
    const auto before = words[at - 1];
    if (before == "at" || before == "by" || before == "until" || before == "till" ||
        before == "it's") {
        return true;
    }
    return before == "is" && at > 1 && words[at - 2] == "it";
}

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

class Reader {
  public:
    // Each word is looked up once: the readings below ask about the same words many times.
    explicit Reader(const std::vector<std::string_view>& words) : words_(words) {
        terms_.reserve(words.size());
        for (const auto word : words) {
            const auto found = std::find_if(terms.begin(), terms.end(),
                                            [word](const Term& t) { return t.word == word; });
            terms_.push_back(found == terms.end() ? nullptr : &*found);
        }
    }

    std::string_view word(std::size_t at) const {
        look(at);
        return at < words_.size() ? words_[at] : std::string_view();
    }

    const Term* term(std::size_t at) const {
        look(at);
        return at < terms_.size() ? terms_[at] : nullptr;
    }

    // One past the furthest word asked about since the last call: a reading that asked about a
    // word past the end may read otherwise once more words come.
    std::size_t takeReach() const { return std::exchange(reach_, 0); }

    bool isCardinal(std::size_t at, Rank rank) const {
        const auto* t = term(at);
        return t && !t->ordinal && t->rank == rank;
    }

    // A single digit in a digit string: zero to nine, or "oh"/"o" for zero.
    std::optional<char> digit(std::size_t at) const {
        if (isCardinal(at, Rank::unit)) return static_cast<char>('0' + term(at)->value);
        const auto w = word(at);
        if (w == "oh" || w == "o") return '0';
        return std::nullopt;
    }

    struct Number {
        std::uint64_t value = 0;
        std::size_t end = 0;
        bool ordinal = false;
    };

    // Below a hundred: "seven", "fifteen", "twenty", "twenty five", "twenty first".
    std::optional<Number> small(std::size_t at) const {
        const auto* t = term(at);
        if (!t || t->rank == Rank::scale) return std::nullopt;
        if (t->rank == Rank::tens && !t->ordinal) {
            const auto* unit = term(at + 1);
            if (unit && unit->rank == Rank::unit && unit->value > 0) {
                return Number{t->value + unit->value, at + 2, unit->ordinal};
            }
        }
        return Number{t->value, at + 1, t->ordinal};
    }

    // Below ten thousand, before a scale: "seven", "a hundred", "three hundred and five",
    // "nineteen hundred". "a" counts as one only before a scale word.
    std::optional<Number> group(std::size_t at) const {
        Number lead;
        if (word(at) == "a" && isCardinal(at + 1, Rank::scale)) {
            lead = {1, at + 1, false};
        } else if (auto s = small(at); s && s->value > 0) {
            lead = *s;
        } else {
            return std::nullopt;
        }
        if (lead.ordinal) return lead;
        const auto* hundred = term(lead.end);
        if (!hundred || hundred->value != 100) return lead;
        Number whole{lead.value * 100, lead.end + 1, hundred->ordinal};
        if (whole.ordinal) return whole;
        auto rest = whole.end;
        if (word(rest) == "and" && small(rest + 1)) ++rest;
        // Not the start of the next hundreds: "two hundred and three hundred" is two numbers.
        const auto s = small(rest);
        const auto* after = s ? term(s->end) : nullptr;
        if (s && s->value > 0 && !(after && after->value == 100)) {
            whole = {whole.value + s->value, s->end, s->ordinal};
        }
        return whole;
    }

    // "zero", or groups with falling scales: "two million three hundred thousand and five".
    std::optional<Number> cardinal(std::size_t at) const {
        if (isCardinal(at, Rank::unit) && term(at)->value == 0) return Number{0, at + 1, false};
        Number total{0, at, false};
        std::uint64_t lastScale = UINT64_MAX;
        bool first = true;
        while (true) {
            auto from = total.end;
            if (!first && word(from) == "and") ++from;
            const auto g = group(from);
            if (!g || (!first && g->value >= lastScale)) break;
            const auto* scale = g->ordinal ? nullptr : term(g->end);
            const bool scaled =
                !g->ordinal && scale && scale->rank == Rank::scale && scale->value > 100;
            if (scaled && scale->value >= lastScale) break;    // "one thousand two thousand"
            if (!first && from != total.end && scaled) break;  // "and" comes before the last group
            first = false;
            if (!scaled) {
                total = {total.value + g->value, g->end, g->ordinal};
                break;
            }
            total = {total.value + g->value * scale->value, g->end + 1, scale->ordinal};
            lastScale = scale->value;
            if (total.ordinal) break;
        }
        if (first) return std::nullopt;
        return total;
    }

    // A year said in pairs, where the pair cannot be one number: a century from thirteen to
    // twenty, then ten to ninety nine or "oh" and a digit. Eleven and twelve are left out:
    // "eleven thirty" and "twelve fifteen" are times of day. A decade ends with its plural:
    // "nineteen nineties" is 1990 (written 1990s), "nineteen hundreds" 1900.
    std::optional<Number> year(std::size_t at) const {
        const auto century = small(at);
        if (!century || century->ordinal || century->end != at + 1 || century->value < 13 ||
            century->value > 20) {
            return std::nullopt;
        }
        if (const auto decade = decadeOf(word(at + 1))) {
            return Number{century->value * 100 + *decade, at + 2, false};
        }
        std::optional<Number> rest;
        if ((word(at + 1) == "oh" || word(at + 1) == "o") && isCardinal(at + 2, Rank::unit) &&
            term(at + 2)->value > 0) {
            rest = Number{term(at + 2)->value, at + 3, false};
        } else if (auto s = small(at + 1); s && !s->ordinal && s->value >= 10) {
            rest = s;
        }
        if (!rest) return std::nullopt;
        // What would make the words another reading: a scale, a decimal, a unit, more digits.
        const auto next = rest->end;
        if (term(next) || word(next) == "point" || word(next) == "percent" ||
            isOneOf(word(next), units) || isDollars(word(next))) {
            return std::nullopt;
        }
        return Number{century->value * 100 + rest->value, next, false};
    }

    // Numbers said together as one expression: "twenty four seven" (24/7), "fifty fifty"
    // (50-50).
    std::optional<std::string> idiom(std::size_t at, std::size_t& end) const {
        if (word(at) == "twenty" && word(at + 1) == "four" && word(at + 2) == "seven" &&
            !term(at + 3)) {
            end = at + 3;
            return "24/7";
        }
        if (word(at) == "fifty" && word(at + 1) == "fifty" && !term(at + 2)) {
            end = at + 2;
            return "50-50";
        }
        return std::nullopt;
    }

    // A time of day on a twelve-hour clock, as "H:MM": an hour, then minutes from ten to fifty
    // nine ("three thirty", "eleven forty five") or "oh" and a digit ("seven oh five").
    std::optional<std::string> clockTime(std::size_t at, std::size_t& end) const {
        const auto hour = this->hour(at);
        if (!hour) return std::nullopt;
        std::uint64_t minutes = 0;
        auto next = at + 1;
        if ((word(next) == "oh" || word(next) == "o") && isCardinal(next + 1, Rank::unit) &&
            term(next + 1)->value > 0) {
            minutes = term(next + 1)->value;
            next += 2;
        } else if (const auto m = small(next);
                   m && !m->ordinal && m->value >= 10 && m->value < 60) {
            minutes = m->value;
            next = m->end;
        } else {
            return std::nullopt;
        }
        // What would make the words another reading: a scale, more digits, a decimal, a unit,
        // an age ("two fifteen year olds").
        if (term(next) || word(next) == "point" || word(next) == "percent" ||
            word(next) == "year" || word(next) == "years" || isOneOf(word(next), units) ||
            isDollars(word(next))) {
            return std::nullopt;
        }
        end = next;
        return std::to_string(*hour) + (minutes < 10 ? ":0" : ":") + std::to_string(minutes);
    }

    // A time of day: a clock time after a cue (`cued`), or a clock time or an hour before a word
    // that says it is one ("three o'clock", "ten thirty p.m."), which is written with it.
    std::optional<std::string> timeOfDay(std::size_t at, bool cued, std::size_t& end) const {
        std::size_t next = 0;
        auto time = clockTime(at, next);
        if (!time) {
            const auto said = hour(at);
            if (!said) return std::nullopt;
            time = std::to_string(*said);  // an hour alone only before its word: "at one" stays
            next = at + 1;
            cued = false;
        }
        std::size_t after = 0;
        if (const auto suffix = timeWord(next, after)) {
            end = after;
            return *time + ' ' + std::string(*suffix);
        }
        if (!cued) return std::nullopt;
        end = next;
        return time;
    }

    // A word after a time that says it is one, as written; engines spell some as two words.
    std::optional<std::string_view> timeWord(std::size_t at, std::size_t& end) const {
        const auto said = word(at);
        end = at + 1;
        if (said == "o'clock" || said == "a.m." || said == "p.m.") return said;
        if (said != "o" && said != "a" && said != "p") return std::nullopt;
        const auto next = word(at + 1);
        end = at + 2;
        if (said == "o" && next == "clock") return "o'clock";
        if (said == "a" && next == "m") return "a.m.";
        if (said == "p" && next == "m") return "p.m.";
        return std::nullopt;
    }

    // An hour on a twelve-hour clock, said as one word: "three", "eleven".
    std::optional<std::uint64_t> hour(std::size_t at) const {
        const auto said = small(at);
        if (!said || said->ordinal || said->end != at + 1 || said->value < 1 || said->value > 12) {
            return std::nullopt;
        }
        return said->value;
    }

    // Three or more single digits: "one two three", "four oh four". "Oh" counts only between
    // digits, and the last digit before a scale word belongs to that scale ("one two three
    // hundred"). Two digits are two numbers: "two one dollar bills".
    std::optional<std::string> digitString(std::size_t at, std::size_t& end) const {
        if (!isCardinal(at, Rank::unit)) return std::nullopt;
        std::size_t last = at;  // the last digit that is not "oh"
        for (auto next = at + 1; digit(next); ++next) {
            if (isCardinal(next, Rank::unit)) last = next;
        }
        if (last > at && isCardinal(last + 1, Rank::scale)) --last;
        if (last < at + 2) return std::nullopt;
        std::string digits;
        for (auto i = at; i <= last; ++i) digits += *digit(i);
        end = last + 1;
        return digits;
    }

  private:
    void look(std::size_t at) const { reach_ = std::max(reach_, at + 1); }

    const std::vector<std::string_view>& words_;
    std::vector<const Term*> terms_;
    mutable std::size_t reach_ = 0;
};

std::string withSeparators(std::uint64_t value) {
    auto digits = std::to_string(value);
    if (value < 10'000) return digits;
    for (auto at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string ordinalSuffix(std::uint64_t value) {
    const auto lastTwo = value % 100;
    if (lastTwo >= 11 && lastTwo <= 13) return "th";
    switch (value % 10) {
        case 1:
            return "st";
        case 2:
            return "nd";
        case 3:
            return "rd";
        default:
            return "th";
    }
}

// One stretch of the output: a word as it was, or a number phrase written out.
struct Stretch {
    std::string text;
    std::size_t begin = 0;  // the words it came from
    std::size_t end = 0;
    bool number = false;
    bool keptAsWords = false;  // a small number that the rule left as words
    bool asSaid = false;       // words because a number stands right next to it
    bool ordinal = false;
    bool measured = false;  // digits because of a unit or percent after it
    bool plain = false;     // below a hundred, with no sign, point or percent: "one", "fifty"
    std::size_t reach = 0;  // one past the last word its writing depends on
};

// A word the engine wrote with digits: "10", "3:30", "1990s".
bool isEngineDigits(const Stretch& stretch) {
    return !stretch.number && !stretch.text.empty() && stretch.text[0] >= '0' &&
           stretch.text[0] <= '9';
}

// Two numbers said one after the other ("one fifty", "two fifteen year olds", "ten five", "3
// thirty") read as one to a reader once written with digits, or as a guess at what was meant:
// they stay words.
void keepNeighboursAsSaid(std::vector<Stretch>& stretches, std::size_t unknown) {
    const auto asSaid = [](Stretch& stretch) {
        if (!stretch.number) return;
        stretch.keptAsWords = true;
        stretch.asSaid = true;
    };
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        auto& first = stretches[i];
        const bool digits = isEngineDigits(first);
        if (!digits && (!first.plain || first.ordinal)) continue;
        // The engine's digits stay as they are whatever follows; a number said waits for it.
        if (i + 1 == stretches.size()) {
            if (!digits) first.reach = unknown;
            continue;
        }
        auto& second = stretches[i + 1];
        if (!digits) first.reach = std::max(first.reach, second.reach);
        if (!second.plain && !(isEngineDigits(second) && !digits)) continue;
        asSaid(first);
        asSaid(second);
    }
}

// A range is written alike at both ends: "2 to 3 meters".
void writeRangesAlike(std::vector<Stretch>& stretches, std::size_t unknown) {
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        auto& low = stretches[i];
        if (!low.keptAsWords || low.ordinal || low.asSaid) continue;
        if (i + 1 == stretches.size()) {
            low.reach = unknown;
            continue;
        }
        const auto& between = stretches[i + 1];
        low.reach = std::max(low.reach, between.reach);
        if (between.number || !isOneOf(std::string_view(between.text), rangeWords)) continue;
        if (i + 2 == stretches.size()) {
            low.reach = unknown;
            continue;
        }
        const auto& high = stretches[i + 2];
        low.reach = std::max(low.reach, high.reach);
        if (high.number && high.measured) low.keptAsWords = false;
    }
}

}  // namespace

WrittenNumbers writeEnglishNumbers(const std::vector<std::string_view>& words) {
    const Reader reader(words);
    std::vector<Stretch> stretches;
    for (std::size_t at = 0; at < words.size();) {
        reader.takeReach();
        const bool afterNumber = !stretches.empty() && stretches.back().number;
        auto from = at;
        bool negative = false;
        if (!afterNumber && (words[at] == "minus" || words[at] == "negative")) {
            negative = true;
            ++from;
        }
        Stretch stretch{.text = {}, .begin = at, .end = at, .number = true};
        bool small = false;
        bool ordinal = false;
        std::size_t end = 0;
        std::optional<std::string> written;
        bool whole = false;  // nothing after it belongs to it: a time, a decade, "24/7"
        if (!negative && ((written = reader.idiom(from, end)) ||
                          (written = reader.timeOfDay(from, cuesTimeOfDay(words, from), end)))) {
            stretch.text = *written;
            stretch.end = end;
            whole = true;
        } else if (auto y = negative ? std::nullopt : reader.year(from)) {
            stretch.text = std::to_string(y->value);
            if (decadeOf(words[y->end - 1])) {
                stretch.text += 's';
                whole = true;
            }
            stretch.end = y->end;
        } else if ((written = reader.digitString(from, end))) {
            stretch.text = *written;
            stretch.end = end;
        }
        if (stretch.end == stretch.begin) {
            if (auto c = reader.cardinal(from)) {
                ordinal = c->ordinal;
                small = c->value < 10;
                stretch.plain = c->value < 100 && !negative;
                stretch.text = withSeparators(c->value) + (ordinal ? ordinalSuffix(c->value) : "");
                stretch.end = c->end;
            }
        }
        if (stretch.end == stretch.begin) {
            stretches.push_back({std::string(words[at]), at, at + 1});
            stretches.back().reach = std::max(reader.takeReach(), at + 1);
            ++at;
            continue;
        }
        if (!ordinal && !whole) {
            // "three point one four": single digits after the point.
            bool decimal = false;
            if (reader.word(stretch.end) == "point" && reader.digit(stretch.end + 1)) {
                stretch.text += '.';
                auto next = stretch.end + 1;
                for (; reader.digit(next); ++next) stretch.text += *reader.digit(next);
                stretch.end = next;
                small = false;
                decimal = true;
                stretch.plain = false;
            }
            if (reader.word(stretch.end) == "percent") {
                stretch.text += '%';
                stretch.end += 1;
                stretch.measured = true;
                stretch.plain = false;
            } else if (reader.word(stretch.end) == "per" &&
                       reader.word(stretch.end + 1) == "cent") {
                stretch.text += '%';
                stretch.end += 2;
                stretch.measured = true;
                stretch.plain = false;
            } else if (isOneOf(reader.word(stretch.end), units)) {
                stretch.measured = true;
            } else if (!small && !decimal && isDollars(reader.word(stretch.end))) {
                // "twenty dollars" is $20 and "ten dollars and five cents" $10.05, as style
                // guides write sums; below ten, words ("five dollars").
                stretch.text.insert(0, "$");
                stretch.end += 1;
                const auto cents = reader.word(stretch.end) == "and" ? reader.small(stretch.end + 1)
                                                                     : std::nullopt;
                if (cents && !cents->ordinal && cents->value > 0 &&
                    (reader.word(cents->end) == "cents" || reader.word(cents->end) == "cent")) {
                    stretch.text += (cents->value < 10 ? ".0" : ".") + std::to_string(cents->value);
                    stretch.end = cents->end + 1;
                }
            }
        }
        if (negative) stretch.text.insert(0, "-");
        // "new line" is a spoken line break, not a label.
        const bool labelled =
            at > 0 && isOneOf(words[at - 1], labels) && !(at > 1 && words[at - 2] == "new");
        if (small && !negative && !stretch.measured && !(labelled && !ordinal)) {
            stretch.keptAsWords = true;  // zero to nine and first to ninth, as said
        }
        stretch.ordinal = ordinal;
        stretch.reach = std::max(reader.takeReach(), stretch.end);
        at = stretch.end;
        stretches.push_back(std::move(stretch));
    }

    const auto unknown = words.size() + 1;
    keepNeighboursAsSaid(stretches, unknown);
    writeRangesAlike(stretches, unknown);

    WrittenNumbers written;
    written.words.reserve(words.size());
    bool steady = true;
    for (auto& stretch : stretches) {
        steady = steady && stretch.reach <= words.size();
        if (stretch.keptAsWords) {
            for (auto i = stretch.begin; i < stretch.end; ++i) written.words.emplace_back(words[i]);
        } else {
            written.words.push_back(std::move(stretch.text));
        }
        if (steady) written.steady = written.words.size();
    }
    return written;
}

}  // namespace platform::linuxworld
