#pragma once

#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/av_audio_file.h"

#include <memory>
#include <mutex>
#include <string>

namespace platform::audioengine {

// The file that the file output plays into, at kFileOutputSampleRate in
// stereo, of the kind its name asks for (see outputFileSettings()). One per
// process. It is written under a temporary name beside its path, and moved
// into place only when it is finished with every write whole, so what stood
// there stays until then, and stays when a write fails. The first engine
// start after AudioOutputSettings::setCurrent() opens it anew (unless the
// host opened it before, to know that it can be written); every later start
// appends to it, so it keeps all that the engines played, in order, until
// finishOutputFile() (or the next setCurrent()) finishes it. The first write
// that fails is kept as the file's error, and nothing is written after it.
class OutputFile {
public:
    static OutputFile& shared();

    // Host threads: opens the file at `path`, or goes on with the open one
    // when it is that file. False, with `error` set (as AVAudioFile says
    // it), when it cannot be written. `played` says that an engine starts
    // to play into it.
    bool open(const std::string& path, bool played, Error& error);
    // The output's thread: appends the buffer's frames (stereo at the
    // file's rate), or nothing once the file is finished or a write has
    // failed.
    void write(const platform::audiounit::AVAudioPCMBuffer& buffer);
    // The file cannot hold what was played (the output lost some of it):
    // it becomes the file's error, unless a write failed first.
    void fail(Error error);
    // Finishes the file and says what it holds. A file that no engine played
    // into, or one with an error, is dropped, and what stood at its path
    // stays.
    OutputFileReport finish();

private:
    OutputFile() = default;
    void finishLocked();

    std::mutex mutex_;
    std::shared_ptr<AVAudioFile> file_;
    OutputFileReport report_;
};

}  // namespace platform::audioengine
