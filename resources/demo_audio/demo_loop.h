#pragma once

#include "platform/audioengine/audio_samples.h"

namespace zov::demo {

// The demo loops the container application plays through the effect:
// loop n (1 to 80) is two bars at 120 beats per minute, 4 s of stereo audio
// at 44.1 kHz: a plucked arpeggio over a held chord and a bass note, in a key
// and chord that depend on n, dry and clean so that the chorus is heard.
// The same n always gives the same samples.
inline constexpr int kDemoLoopCount = 80;
inline constexpr double kDemoLoopSampleRate = 44100.0;
inline constexpr double kDemoLoopSeconds = 4.0;

platform::audioengine::AudioSamples makeDemoLoop(int n);

}  // namespace zov::demo
