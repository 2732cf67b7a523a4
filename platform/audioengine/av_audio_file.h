#pragma once

#include "platform/audioengine/audio_samples.h"
#include "platform/audiounit/av_audio_format.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "platform/error.h"
#include "platform/foundation/url.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::audioengine {

namespace codecs {
class Decoder;
class Encoder;
}  // namespace codecs

using AVAudioFramePosition = std::int64_t;
using AVAudioFrameCount = std::uint32_t;

// Keys and values of the settings a file is written with.
inline constexpr const char* AVFormatIDKey = "AVFormatIDKey";
inline constexpr const char* AVSampleRateKey = "AVSampleRateKey";
inline constexpr const char* AVNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline constexpr const char* AVEncoderBitRateKey = "AVEncoderBitRateKey";
inline constexpr const char* AVLinearPCMBitDepthKey = "AVLinearPCMBitDepthKey";
inline constexpr const char* AVLinearPCMIsFloatKey = "AVLinearPCMIsFloatKey";
inline constexpr std::uint32_t kAudioFormatLinearPCM = 0x6C70636D;   // 'lpcm'
inline constexpr std::uint32_t kAudioFormatMPEG4AAC = 0x61616320;    // 'aac '
inline constexpr std::uint32_t kAudioFormatMPEGLayer3 = 0x2E6D7033;  // '.mp3'
inline constexpr std::uint32_t kAudioFormatFLAC = 0x666C6163;        // 'flac'

// An audio file, open for reading or for writing.
//
// Reading opens a file by its contents, whatever its name says: WAV, AIFF,
// FLAC, Ogg Vorbis and CAF through libsndfile; AAC in MP4 (.m4a), AAC in
// ADTS frames and MP3 through FFmpeg. Frames are read in the processing
// format: 32-bit float, one buffer per channel, at the file's own rate.
//
// Writing takes the kind of file from the URL's extension (wav, aif, aiff,
// caf, flac, ogg: libsndfile; m4a, mp4: AAC; mp3) and its rate, channels and
// sample type or bit rate from the settings. The file is written beside its
// name as a new file of the writer's own (foundation::PendingFile: without
// a name where the file system allows, else under a random hidden one),
// through the descriptor that made it, never through a name; it has the
// permission bits and access list (and, where the process may set them,
// the owner and group) of the file it replaces before its first byte (see
// foundation::createFileFor()). close() (or the destructor) moves it into
// place when every write succeeded, the encoders' last ones as the file is
// finished included, once it is on the disk (and its folder's new entry
// after it, see foundation::PendingFile::putInPlace()); a file that fails
// is removed, and so
// is one that a termination signal ends (see
// foundation::removeTemporaryFilesOnTermination()). A finished file whose
// name was taken meanwhile by what it may not replace is kept beside it
// under a free name (see keptPath()). Only a regular file, or nothing, is
// replaced so: a device or a FIFO at the URL gets the finished file's bytes
// written into it, and a folder or the like is refused, and so are links,
// pipes and devices that others may have put in a folder open to them, and
// a file that the process may not write, read-only to it, at the start and
// again as the finished file takes its name (see
// foundation::WriteDestination). A WAV file becomes RF64 when it grows past
// the 4 GiB a WAV header can count; an AIFF file refuses to (EFBIG).
//
// Reading gives 0 for each sample that is no finite number, and says so
// once in a line.
//
// One thread at a time, never the render thread; samples() may be called
// from any thread.
class AVAudioFile {
public:
    // Absent, with `error` set, when the file is missing, not a regular file,
    // of a kind that cannot be read, or damaged.
    static std::shared_ptr<AVAudioFile> forReading(const foundation::URL& url, Error* error = nullptr);
    // Absent, with `error` set, for an extension or settings that cannot be
    // written, a folder that cannot be written into, a destination that is
    // refused, a FIFO that no one reads, or too little memory to open it;
    // nothing it made is left then.
    static std::shared_ptr<AVAudioFile> forWriting(const foundation::URL& url,
                                                   const std::map<std::string, double>& settings,
                                                   Error* error = nullptr);
    ~AVAudioFile();
    AVAudioFile(const AVAudioFile&) = delete;
    AVAudioFile& operator=(const AVAudioFile&) = delete;

    const foundation::URL& url() const { return url_; }
    // How the file stores its samples (float for compressed files).
    const platform::audiounit::AVAudioFormat& fileFormat() const { return file_format_; }
    // The standard format at the file's rate and channel count.
    const platform::audiounit::AVAudioFormat& processingFormat() const { return processing_format_; }
    // Frames in the file; for a written file, the frames written so far.
    AVAudioFramePosition length() const { return length_; }
    AVAudioFramePosition framePosition() const { return position_; }
    // Reading: where the next read starts (clamped to 0 ... length).
    void setFramePosition(AVAudioFramePosition position);

    // Reads up to `frames` frames (at most the buffer's capacity) from the
    // frame position into `buffer`, which must be in the processing format;
    // its frame length says how many came (0 at the end). False, with
    // `error` set, for a buffer of another format or data that cannot be
    // decoded.
    bool read(platform::audiounit::AVAudioPCMBuffer& buffer, AVAudioFrameCount frames, Error* error = nullptr);
    bool read(platform::audiounit::AVAudioPCMBuffer& buffer, Error* error = nullptr);

    // Writes the buffer's frames; its format must have the file's rate and
    // channel count. After a write that failed, every later one fails the
    // same way.
    bool write(const platform::audiounit::AVAudioPCMBuffer& buffer, Error* error = nullptr);
    // Writing: finishes the file and moves it into place; later writes fail.
    // False, with the file removed and what stood at the URL kept, when a
    // write or the finish failed. False too, what stood at the URL kept,
    // when the finished file could not be put at its name (another user's
    // file stands there now, or a folder, or the file there was made
    // read-only meanwhile): then it is kept beside it, where
    // keptPath() says, unless no name could be given to it there either.
    bool close(Error* error = nullptr);
    // Writing, after a close() that could not put the finished file at its
    // name: the path where it was kept instead, in the folder of the file it
    // was to replace; empty when it was not kept.
    const std::string& keptPath() const { return kept_path_; }
    // Writing: drops what was written; what stood at the URL stays.
    void discard();

    // The whole file in memory in the processing format, decoded on the first
    // call and kept: what a player schedules, pass after pass. Independent of
    // the frame position. Absent, with `error` set, when the file cannot be
    // decoded or cannot be played: it holds no sound, its rate lies outside
    // kMinimumSampleRate ... kMaximumSampleRate, or its samples would last
    // longer than kMaximumSampleSeconds or take more than
    // kMaximumSampleBytes (checked against what the header says before
    // anything is read, and against what comes while it is read).
    std::shared_ptr<const AudioSamples> samples(Error* error = nullptr) const;
    static constexpr double kMaximumSampleSeconds = 600.0;
    static constexpr std::int64_t kMaximumSampleBytes = std::int64_t{512} << 20;
    // The engine's converters bring these to any output rate from 8 to 192 kHz.
    static constexpr double kMinimumSampleRate = 1000.0;
    static constexpr double kMaximumSampleRate = 768000.0;
    // The most frames samples() holds at `sampleRate` with `channels`.
    static std::int64_t maximumSampleFrames(double sampleRate, std::uint32_t channels);

private:
    void reportNonFiniteSamples() const;
    bool putInPlace(Error& failure);
    AVAudioFile(foundation::URL url, platform::audiounit::AVAudioFormat fileFormat,
                platform::audiounit::AVAudioFormat processingFormat);

    foundation::URL url_;
    platform::audiounit::AVAudioFormat file_format_;
    platform::audiounit::AVAudioFormat processing_format_;
    AVAudioFramePosition length_ = 0;
    AVAudioFramePosition position_ = 0;
    std::unique_ptr<codecs::Decoder> decoder_;
    std::unique_ptr<codecs::Encoder> encoder_;
    std::optional<foundation::PendingFile> pending_;  // writing: the file as it grows until close()
    std::string destination_path_;  // writing: what close() replaces
    std::string kept_path_;         // writing: where close() kept a file it could not put in place
    foundation::FileDescriptor in_place_;  // writing into a device or FIFO: what close() copies into
    std::optional<Error> write_error_;     // writing: the first write that failed
    mutable std::atomic<bool> non_finite_reported_{false};

    mutable std::mutex samples_mutex_;
    mutable std::shared_ptr<const AudioSamples> samples_;
};

}  // namespace platform::audioengine
