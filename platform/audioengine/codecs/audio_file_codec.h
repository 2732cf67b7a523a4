#pragma once

#include "platform/audiounit/av_audio_format.h"
#include "platform/error.h"
#include "platform/foundation/file_descriptor.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The libraries behind AVAudioFile: libsndfile for WAV, AIFF, FLAC and Ogg,
// FFmpeg for AAC in MP4 and for MP3. Private to the audio engine.
namespace platform::audioengine::codecs {

// What a decoder found in a file.
struct StreamInfo {
    double sampleRate = 0.0;
    std::uint32_t channels = 0;
    std::int64_t length = 0;  // frames
    // How the file stores its samples; float for compressed data.
    platform::audiounit::AVAudioCommonFormat sampleType = platform::audiounit::AVAudioCommonFormat::pcmFormatFloat32;
};

// Reads one file as interleaved float frames in its own rate and channels.
class Decoder {
public:
    virtual ~Decoder() = default;
    const StreamInfo& info() const { return info_; }
    // Up to `frames` frames from the read position; the number read, 0 at
    // the end, -1 with `error` set when the data cannot be decoded.
    virtual std::int64_t read(float* interleaved, std::int64_t frames, Error& error) = 0;
    virtual bool seek(std::int64_t frame, Error& error) = 0;

protected:
    StreamInfo info_;
};

// Writes interleaved float frames into a new file.
class Encoder {
public:
    virtual ~Encoder() = default;
    virtual bool write(const float* interleaved, std::int64_t frames, Error& error) = 0;
    // Writes what is still held back and the file's trailer.
    virtual bool finish(Error& error) = 0;
};

// What the file's first bytes say it is.
enum class Container { sndfile, mp4, mpegAudio, adts, unknown };
Container sniff(std::span<const unsigned char> head);

std::unique_ptr<Decoder> openSndfileDecoder(const std::string& path, Error& error);
std::unique_ptr<Decoder> openFFmpegDecoder(const std::string& path, Container container, Error& error);

// A new file: its kind comes from `extension` of the final name. It is
// written through the descriptor it is given (a new, empty file open for
// reading and writing, which the encoder owns and closes as it finishes,
// so that a failing close is seen), never through a name: the file may
// stand under a temporary name that another user could point elsewhere.
struct EncoderSettings {
    std::string extension;  // lower case, without the point
    double sampleRate = 0.0;
    std::uint32_t channels = 0;
    int bitDepth = 16;     // PCM kinds
    bool isFloat = false;  // PCM kinds
    int bitRate = 0;       // compressed kinds; 0 for the encoder's default
};
// True when `extension` is written by libsndfile (wav, aif, aiff, flac, ogg, caf).
bool isSndfileExtension(const std::string& extension);
// True when `extension` is written by FFmpeg (m4a, mp4, aac in MP4; mp3).
bool isFFmpegExtension(const std::string& extension);
std::unique_ptr<Encoder> openSndfileEncoder(foundation::FileDescriptor file, const EncoderSettings& settings,
                                            Error& error);
std::unique_ptr<Encoder> openFFmpegEncoder(foundation::FileDescriptor file, const EncoderSettings& settings,
                                           Error& error);

// The errors of audio files, with the platform's codes; their texts end
// without a full stop, since callers put them inside sentences of their own.
Error unsupportedFileTypeError();        // 'typ?'
Error unwritableFileTypeError();         // 'typ?', for a name whose extension no writer takes
Error unsupportedDataFormatError();      // 'fmt?'
Error invalidFileError(const std::string& why);  // 'dta?'
// A file that can be read but not played: "The audio file cannot be played: " + why.
Error unplayableError(const std::string& why);   // 'fmt?'
// Beyond what a player holds: `seconds` long or `bytes` of samples.
Error tooLongError(double seconds, std::int64_t bytes);  // 'fmt?'
Error outOfMemoryError();                        // -108

}  // namespace platform::audioengine::codecs
