#pragma once

#include <memory>

#include "output/Problem.h"
#include "platform/Capture.h"
#include "platform/Speech.h"

class Recognition;

// Runs a dictation session once both permissions are granted: owns the capture session, feeds
// every captured buffer to the Recognition, reports the input level, watches the microphone and
// the capture session for problems, and stops in order when told to. `isStopping` makes every
// end of the session happen once.
//
// Owned through a shared_ptr: the capture output, the problem observers and the Recognition's
// failure callback refer to it weakly.
class Listener : public platform::SampleBufferDelegate,
                 public std::enable_shared_from_this<Listener> {
  public:
    // How long the last words may take after a stop before the session ends anyway.
    static constexpr double gracePeriod = 1.5;

    Listener() = delete;
    Listener(platform::CaptureDeviceRef device, platform::SpeechRecognizerRef recognizer);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Builds the capture pipeline, begins recognition, starts capture and writes `listening`;
    // any failure on the way ends the session with `failed`.
    void start();

    // Stops capture and lets recognition deliver its last words; the session ends when the
    // current request ends or 1.5 s from now, whichever comes first. Later calls do nothing.
    void stop();

    void captureOutput(const platform::AudioDataOutput& output,
                       const platform::SampleBufferRef& didOutput,
                       const platform::CaptureConnection& from) override;

  private:
    void watchForProblems();
    void shutDown(Problem problem);
    Recognition& recognitionInUse();

    const platform::CaptureSessionRef capture;
    const platform::CaptureDeviceRef device;
    std::shared_ptr<Recognition> recognition;
    const platform::SpeechRecognizerRef recognizer;
    double lastLevelAt;
    bool isStopping = false;
};
