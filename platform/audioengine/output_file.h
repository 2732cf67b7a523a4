#pragma once

#include "platform/audioengine/audio_output.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace platform::audioengine {

// The file that the file output plays into: a WAV file (32-bit float, 48 kHz,
// stereo) written where it stands, its header brought up to date with every
// write, so it can be read while it grows and stays whole if the process ends
// without closing it. One per process. The first engine start after
// AudioOutputSettings::setCurrent() makes it anew; every later start appends
// to it, so it keeps all that the engines played, in order, until
// finishOutputFile() (or the next setCurrent()) closes it. The first write
// that fails is kept as the file's error, and nothing is written after it.
class OutputFile {
public:
    static OutputFile& shared();

    // Host threads, when an output starts: opens the file at `path`, or goes
    // on with the open one when it is that file. False, with `error` set,
    // when it cannot be written (a FIFO, say, cannot hold a growing WAV).
    bool open(const std::string& path, Error& error);
    // The output's thread: appends `frames` interleaved stereo frames, or
    // nothing once the file is closed or a write has failed.
    void write(const float* interleaved, std::int64_t frames);
    // Closes the file and says what it holds.
    OutputFileReport finish();

private:
    OutputFile() = default;
    void closeLocked();

    std::mutex mutex_;
    SNDFILE* file_ = nullptr;
    OutputFileReport report_;
};

}  // namespace platform::audioengine
