#pragma once

#include "platform/audiounit/audio_buffer_list.h"
#include "platform/audiounit/av_audio_format.h"
#include "platform/audiounit/render_blocks.h"
#include "platform/error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::audioengine {

// Where a running engine's sound goes. Chosen once per engine start from
// the process's AudioOutputSettings:
//   automatic  the sound card when one is there, else the file
//   soundCard  the sound card; starting fails without one
//   file       a file (48 kHz, stereo, of the kind its name asks for: see
//              outputFileSettings()), written by a thread that renders in
//              real time, as a sound card would pull
enum class AudioOutputDestination { automatic, soundCard, file };

struct AudioOutputSettings {
    AudioOutputDestination destination = AudioOutputDestination::automatic;
    std::string filePath = "session.wav";

    // The process's settings; hosts set them before they start an engine.
    // Setting them starts a new file: the first engine start afterwards
    // makes it anew, and every later one appends to it, so the file keeps
    // all that was played, in order, until finishOutputFile(). Until then
    // it is written beside its path, which keeps what it held.
    static AudioOutputSettings current();
    static void setCurrent(AudioOutputSettings settings);
};

// What the file output left in its file, the one file that engines play
// into while the process's settings stay (see AudioOutputSettings).
struct OutputFileReport {
    std::string path;
    bool opened = false;         // an engine played into it
    std::int64_t frames = 0;     // frames written; none made no file
    std::optional<Error> error;  // the first write that failed, or the finish; the file was not moved into place
    std::string keptAt;          // with an error: where the whole file was kept instead (see AVAudioFile::keptPath())
};

// Finishes the file that engines played into since the settings were last
// set, moves it into place when every write succeeded, and says what it
// holds. All that a playing engine rendered until now is in it, or the
// file fails (cycles that the disk did not take in time are counted
// first); the engine goes on without it. A file that no engine played
// into, or that holds no frame, is not made: what stood at its path stays.
OutputFileReport finishOutputFile();
// Drops that file instead, whatever it holds, and says what it held: what
// stood at its path stays, and nothing is left beside it.
OutputFileReport discardOutputFile();

// Opens the file of the current settings now, when a started engine would
// play into it (the settings ask for the file, or for the sound card where
// there is none), so that a file that cannot be written is known before any
// engine starts. False, with `error` set, when it cannot be written.
bool prepareOutputFile(Error& error);

// The settings (see AVAudioFile::forWriting()) of the file that the file
// output writes at `path`, of the kind its extension names: 32-bit float
// samples for WAV, AIFF and CAF, 24-bit FLAC, Ogg Vorbis, AAC (m4a, mp4) or
// MP3; kFileOutputSampleRate, stereo. Offline hosts write theirs so too.
std::map<std::string, double> outputFileSettings(const std::string& path);

// A sound device as PortAudio reports it.
struct SoundDevice {
    std::string name;
    int maximumOutputChannels = 0;
    double defaultSampleRate = 0.0;
};

enum class AudioOutputChoice { soundCard, file, none };

// Which output `destination` asks for, given the default device (absent
// when there is none). A device without output channels counts as none.
AudioOutputChoice chooseAudioOutput(AudioOutputDestination destination, const std::optional<SoundDevice>& defaultDevice);

// The default output device, asked of PortAudio once per process.
std::optional<SoundDevice> defaultSoundDevice();

// One output: it calls `render` once per cycle from its own thread (the
// device's callback, or the file writer's thread) until stopped. Neither
// start nor stop waits on a device without a bound: a sound card that does
// not start in time fails the start, and one that does not stop in time is
// left to end on a thread of its own, with a line that says it stalled.
class AudioOutput {
public:
    // Render thread: fills `output` (format(), framesPerCycle() frames).
    using Render = platform::audiounit::AUAudioUnitStatus (*)(void* context, platform::audiounit::AUAudioFrameCount frames,
                                                              platform::audiounit::AudioBufferList* output) noexcept;
    // A thread of the output's: the output ended by itself while it ran (the
    // sound card failed or went away, or took no sound for
    // SoundCardBounds::silentSeconds), and says why; no cycle runs afterwards.
    using Ended = std::function<void(const Error& error)>;

    virtual ~AudioOutput() = default;
    virtual const platform::audiounit::AVAudioFormat& format() const = 0;
    virtual platform::audiounit::AUAudioFrameCount framesPerCycle() const = 0;
    // Before start(): who hears that the output ended by itself.
    void setEndedHandler(Ended ended) { ended_ = std::move(ended); }
    // False, with `error` set, when the device or file cannot be opened.
    virtual bool start(Render render, void* context, Error& error) = 0;
    // Waits for the cycle in progress; no cycle runs afterwards.
    virtual void stop() = 0;

protected:
    const Ended& endedHandler() const { return ended_; }

private:
    Ended ended_;
};

inline constexpr platform::audiounit::AUAudioFrameCount kOutputFramesPerCycle = 512;
inline constexpr double kFileOutputSampleRate = 48000.0;

std::unique_ptr<AudioOutput> makeSoundCardOutput(const SoundDevice& device);
std::unique_ptr<AudioOutput> makeFileOutput(std::string path);

}  // namespace platform::audioengine
