#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::linuxworld {

// The engine's English words with their spoken numbers written as a writer writes them, before
// capitals and marks are added. Every other word comes back as it was; so do words the engine
// already wrote with digits ("10", "3:30", "$5").
//
// - Cardinals ("one hundred and five" -> 105, "a thousand" -> 1000, "twenty five thousand" ->
//   25,000: a comma between thousands from 10,000 on), ordinals ("twenty first" -> 21st),
//   decimals ("three point five" -> 3.5), percent ("twenty five percent" -> 25%), a sign
//   ("minus five" -> -5), digit strings of three or more single digits with "oh" for zero
//   ("four oh four" -> 404), years and decades said in pairs where nothing else reads so
//   ("nineteen ninety nine" -> 1999, "the nineteen nineties" -> the 1990s), "24/7" and "50-50",
//   sums from 10 on ("twenty dollars and five cents" -> $20.05).
// - Times of day where a word says so: after "at", "by", "until", "till", "it's" or "it is",
//   or before "o'clock", "a.m." or "p.m." ("at three thirty" -> at 3:30, "seven oh five p.m."
//   -> 7:05 p.m., "three o'clock" -> 3 o'clock); a bare hour after a cue stays ("at one").
// - Zero to nine, and the ordinals first to ninth, stay words, as style guides write them in
//   prose, unless a unit follows ("five meters" -> 5 meters), a label comes before ("line
//   five" -> line 5) or they end a range whose other end is written with digits ("two to three
//   meters" -> 2 to 3 meters). "One of them", "at one", "for two" stay words.
// - Two numbers said one after the other that no rule above reads together stay words, so that
//   they are neither joined nor guessed at: "two one dollar bills", "one fifty", "one two punch".
//
// The work is linear in the number of words: a number phrase is at most a few dozen words,
// and a digit string one word a digit.
struct WrittenNumbers {
    std::vector<std::string> words;
    // How many of `words`, from the first, stay written so whatever words follow the spoken
    // ones: a growing text shows no more, so that its digits never change.
    std::size_t steady = 0;
};
WrittenNumbers writeEnglishNumbers(const std::vector<std::string_view>& words);

}  // namespace platform::linuxworld
