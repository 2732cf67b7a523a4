#pragma once

#include "platform/audioengine/audio_output.h"

#include <cstdint>
#include <memory>

namespace platform::audioengine {

// The work of one device callback, apart from PortAudio so that it can run
// without a device: renders `frames` frames into the device's channel
// buffers, in cycles of at most kOutputFramesPerCycle frames; silence where
// rendering fails. Real-time safe.
void renderSoundCardCycle(AudioOutput::Render render, void* context, float* const* channels,
                          std::uint32_t channelCount, unsigned long frames) noexcept;

// One stream of a sound device: PortAudio's, or a stand-in in tests. Its
// calls may block for as long as the device holds them (a device that takes
// no sound holds its stream); the sound card output makes them on a thread
// of the stream's own and waits for none of them without a bound.
class SoundCardStream {
public:
    // The device's thread, once for every buffer it takes: fills `channels`
    // (a buffer of `frames` samples for each channel). `underflow`: the
    // device ran out of sound before this buffer. False: the device plays
    // this buffer, then the stream ends. Never allocates, locks or waits.
    using Fill = bool (*)(void* user, float* const* channels, std::uint32_t channelCount, unsigned long frames,
                          bool underflow) noexcept;
    // The device's thread: the stream has ended, by itself (its Fill said
    // so, or the device failed or went away) or aborted.
    using Ended = void (*)(void* user) noexcept;

    // Closes the stream.
    virtual ~SoundCardStream() = default;
    // Opens the device in `format` and starts the stream; false, with
    // `error` set, when it cannot.
    virtual bool start(const platform::audiounit::AVAudioFormat& format, Fill fill, Ended ended, void* user,
                       Error& error) = 0;
    // Ends a started stream at once, dropping what the device holds (a
    // stream that has ended is only let go of).
    virtual void abort() = 0;
};

// How long a sound card output waits for its device. A device that takes
// longer has stalled.
struct SoundCardBounds {
    // To start, the streams stopped before it having ended first.
    double startSeconds = 5.0;
    // Once stopped, for the stream to end before it is aborted.
    double stopSeconds = 2.0;
    // How long a playing device may take no sound before it counts as gone:
    // a sound server killed or stuck under it may leave the library that
    // reaches it spinning, or waiting, without a word. A while that this
    // process was held up (stopped by a signal or a debugger) is no
    // device's and does not count.
    double silentSeconds = 3.0;

    // The process's: these, or what its environment sets instead, read once:
    // ZOV_SOUND_CARD_START_SECONDS, ZOV_SOUND_CARD_STOP_SECONDS and
    // ZOV_SOUND_CARD_SILENT_SECONDS, each a number of seconds from 0.05 to
    // 86400 (others are said and left out). Tests of devices that stall
    // set them short, so as not to wait as long as a person's device may
    // take.
    static SoundCardBounds current();
};

// How often, at most, a device that runs out of sound is told of.
inline constexpr double kSoundCardUnderrunReportSeconds = 1.0;
// How often a playing device is looked at, at most: a quarter of the
// silent bound where that is shorter.
inline constexpr double kSoundCardLookSeconds = 0.25;

// A sound card output that plays into `stream`, a stream of `device`.
std::unique_ptr<AudioOutput> makeSoundCardOutput(const SoundDevice& device, std::unique_ptr<SoundCardStream> stream,
                                                 SoundCardBounds bounds = SoundCardBounds::current());

}  // namespace platform::audioengine
