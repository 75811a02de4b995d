#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::linuxworld {

// The engine's English words with their spoken numbers written as a writer writes them, before
// capitals and marks are added. Every other word comes back as it was.
//
// - Cardinals ("one hundred and five" -> 105, "a thousand" -> 1000, "twenty five thousand" ->
//   25,000: a comma between thousands from 10,000 on), ordinals ("twenty first" -> 21st),
//   decimals ("three point five" -> 3.5), percent ("twenty five percent" -> 25%), a sign
//   ("minus five" -> -5), digit strings of single digits with "oh" for zero ("four oh four" ->
//   404), and years said in pairs where nothing else reads so ("nineteen ninety nine" -> 1999).
// - Zero to nine, and the ordinals first to ninth, stay words, as style guides write them in
//   prose, unless a unit follows ("five meters" -> 5 meters), a label comes before ("line
//   five" -> line 5) or they end a range whose other end is written with digits ("two to three
//   meters" -> 2 to 3 meters). "One of them", "at one", "for two" stay words.
//
// The work is linear in the number of words: a number phrase is at most a few dozen words,
// and a digit string one word a digit.
std::vector<std::string> writeEnglishNumbers(const std::vector<std::string_view>& words);

}  // namespace platform::linuxworld
