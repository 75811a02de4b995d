#pragma once

#include <cstdint>

// The error codes a Linux recognition task ends with. None of them means that recognition is
// switched off, so none is 201.
namespace platform::linuxworld::recognitionError {

// The audio ended before the decoder heard a word.
inline constexpr std::int64_t noSpeech = 1;
// The model could not be loaded: damaged, unreadable or refused by the decoder; or it went away
// under the engine.
inline constexpr std::int64_t modelUnusable = 2;
// More audio waited for the decoder than the backlog holds; it was dropped.
inline constexpr std::int64_t audioBacklog = 3;
// The request was not made by makeAudioBufferRecognitionRequest.
inline constexpr std::int64_t foreignRequest = 4;

}  // namespace platform::linuxworld::recognitionError
