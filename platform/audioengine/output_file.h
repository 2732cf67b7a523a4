#pragma once

#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/av_audio_file.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
// The outputs that feed it from threads of their own are asked to hand over
// all they rendered, and to say what they lost, before it is finished.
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
    // into, that holds no frame, or that has an error, is dropped, and what
    // stood at its path stays.
    OutputFileReport finish();
    // Drops the file whatever it holds, and says what it held; what stood
    // at its path stays.
    OutputFileReport discard();

    // What feeds the file from a thread of its own while an engine runs.
    class Feeder {
    public:
        // Called by finish() and discard(), on the host's thread, before
        // the file is finished: writes (or fails) all that was rendered so
        // far, and writes nothing afterwards. May wait for a slow disk.
        virtual void handOver() = 0;

    protected:
        ~Feeder() = default;
    };
    // The output's start and stop. A feeder that stops waits for a
    // handOver() in progress to end.
    void attach(Feeder* feeder);
    void detach(Feeder* feeder);

private:
    OutputFile() = default;
    void handOverAll();
    void finishLocked(bool keep);

    // Held while feeders are handed over, so none goes meanwhile; never
    // taken by a feeder's writes.
    std::mutex feeders_mutex_;
    std::vector<Feeder*> feeders_;
    std::mutex mutex_;
    std::shared_ptr<AVAudioFile> file_;
    OutputFileReport report_;
};

// For tests of a disk that keeps the file output's writer waiting: how many
// cycles the output holds meanwhile (0: the usual, about 11 s), what its
// writer runs before each cycle it writes (it may wait there), and what the
// output runs when the file is finished while it plays, before it waits
// for its writer. All are taken by the outputs that start afterwards.
struct FileOutputTesting {
    static void setBufferedCycles(std::size_t cycles);
    static void setBeforeWrite(std::function<void()> gate);
    static void setOnHandOver(std::function<void()> asked);
};

}  // namespace platform::audioengine
