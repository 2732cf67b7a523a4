#include "platform/audioengine/av_audio_file.h"

#include "platform/ascii.h"
#include "platform/audioengine/codecs/audio_file_codec.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/replacement_file.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <new>
#include <span>
#include <utility>
#include <unistd.h>
#include <vector>

namespace platform::audioengine {

namespace fs = std::filesystem;
using platform::audiounit::AVAudioCommonFormat;
using platform::audiounit::AVAudioFormat;
using platform::audiounit::AVAudioPCMBuffer;

namespace {

void setError(Error* out, Error error) {
    if (out != nullptr) {
        *out = std::move(error);
    }
}

std::unique_ptr<codecs::Decoder> openDecoder(const std::string& path, Error& error) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = Error::posix(ENOENT);
        return nullptr;
    }
    if (!fs::is_regular_file(status)) {
        error = codecs::unsupportedFileTypeError();
        return nullptr;
    }
    unsigned char head[12] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = Error::posix(EACCES);
        return nullptr;
    }
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto container = codecs::sniff({head, static_cast<std::size_t>(in.gcount())});
    switch (container) {
        case codecs::Container::sndfile: return codecs::openSndfileDecoder(path, error);
        case codecs::Container::mp4:
        case codecs::Container::mpegAudio:
        case codecs::Container::adts: return codecs::openFFmpegDecoder(path, container, error);
        case codecs::Container::unknown: break;
    }
    error = codecs::unsupportedFileTypeError();
    return nullptr;
}

double setting(const std::map<std::string, double>& settings, const char* key, double fallback) {
    const auto found = settings.find(key);
    return found != settings.end() && std::isfinite(found->second) ? found->second : fallback;
}

// The finished file open at `from` copied into a device or FIFO, which is
// then closed, so a failing close is seen too.
bool copyInto(foundation::FileDescriptor& node, int from, Error& error) {
    if (::lseek(from, 0, SEEK_SET) != 0 || !foundation::copyAll(from, node.get()) || !node.close()) {
        error = Error::posix(errno);
        return false;
    }
    return true;
}

// A sample that is no finite number becomes 0: one NaN that reached a
// resampler or a mixer would spread into every sample around it.
bool isFiniteOrZeroed(float& sample) {
    if (std::isfinite(sample)) {
        return true;
    }
    sample = 0.0f;
    return false;
}

Error tooLongToPlay() {
    return codecs::tooLongError(AVAudioFile::kMaximumSampleSeconds, AVAudioFile::kMaximumSampleBytes);
}

}  // namespace

AVAudioFile::AVAudioFile(foundation::URL url, AVAudioFormat fileFormat, AVAudioFormat processingFormat)
    : url_(std::move(url)), file_format_(fileFormat), processing_format_(processingFormat) {}

AVAudioFile::~AVAudioFile() {
    if (encoder_) {
        close();
    }
}

std::shared_ptr<AVAudioFile> AVAudioFile::forReading(const foundation::URL& url, Error* error) {
    // Memory that runs out anywhere in opening (a decoder's state, a
    // compressed file's frames counted) is this file's failure, as in
    // reading its samples; what the opening took goes with its owners.
    try {
        Error failure;
        auto decoder = url.isFileURL() ? openDecoder(url.path(), failure) : nullptr;
        if (!url.isFileURL()) {
            failure = codecs::unsupportedFileTypeError();
        }
        if (!decoder) {
            setError(error, failure);
            return nullptr;
        }
        const auto& info = decoder->info();
        const auto processing = AVAudioFormat::standardFormat(info.sampleRate, info.channels);
        if (!processing || info.length < 0) {
            setError(error, codecs::unsupportedDataFormatError());
            return nullptr;
        }
        const auto stored = AVAudioFormat::make(info.sampleType, info.sampleRate, info.channels, info.channels > 1);
        std::shared_ptr<AVAudioFile> file(new AVAudioFile(url, stored.value_or(*processing), *processing));
        file->length_ = info.length;
        file->decoder_ = std::move(decoder);
        return file;
    } catch (const std::bad_alloc&) {
        setError(error, codecs::outOfMemoryError());
        return nullptr;
    }
}

std::shared_ptr<AVAudioFile> AVAudioFile::forWriting(const foundation::URL& url,
                                                     const std::map<std::string, double>& settings, Error* error) {
    // Memory that runs out anywhere in opening (the new file's name and
    // access list, an encoder's state) is this file's failure, as in
    // opening one for reading; what the opening took goes with its owners,
    // the new file removed, its encoder closed.
    try {
        const std::string extension = asciiLowercased(url.pathExtension());
        const bool sndfile = codecs::isSndfileExtension(extension);
        const bool ffmpeg = codecs::isFFmpegExtension(extension);
        if (!url.isFileURL() || (!sndfile && !ffmpeg)) {
            setError(error, codecs::unwritableFileTypeError());
            return nullptr;
        }
        const auto expectedID = extension == "mp3"    ? kAudioFormatMPEGLayer3
                                : ffmpeg              ? kAudioFormatMPEG4AAC
                                : extension == "flac" ? kAudioFormatFLAC
                                                      : kAudioFormatLinearPCM;
        const auto formatID = static_cast<std::uint32_t>(setting(settings, AVFormatIDKey, expectedID));
        const double rate = setting(settings, AVSampleRateKey, 44100.0);
        const double channels = setting(settings, AVNumberOfChannelsKey, 2.0);
        const auto processing =
            AVAudioFormat::standardFormat(rate, static_cast<std::uint32_t>(std::clamp(channels, 0.0, 64.0)));
        const bool linearFallsBack = formatID == kAudioFormatLinearPCM && (extension == "flac" || extension == "ogg");
        if (!processing || rate != std::trunc(rate) || (formatID != expectedID && !linearFallsBack)) {
            setError(error, codecs::unsupportedDataFormatError());
            return nullptr;
        }
        codecs::EncoderSettings encoding;
        encoding.extension = extension;
        encoding.sampleRate = rate;
        encoding.channels = processing->channelCount();
        encoding.bitDepth = static_cast<int>(setting(settings, AVLinearPCMBitDepthKey, 16.0));
        encoding.isFloat = setting(settings, AVLinearPCMIsFloatKey, 0.0) != 0.0;
        encoding.bitRate = static_cast<int>(std::clamp(setting(settings, AVEncoderBitRateKey, 0.0), 0.0, 1e6));

        Error failure;
        const auto destination = foundation::WriteDestination::of(url.path(), &failure);
        if (!destination) {
            setError(error, failure);
            return nullptr;
        }
        // A device or a FIFO is written into as it is, once the file is whole;
        // it grows in the temporary folder until then, since the encoders seek.
        // What it gets is nobody else's business while it grows.
        foundation::FileDescriptor inPlace;
        if (destination->inPlace) {
            inPlace = foundation::openInPlace(*destination, &failure);
            if (!inPlace.isOpen()) {
                setError(error, failure);
                return nullptr;
            }
        }
        // The file that grows until close(): one that is only staged is the
        // writer's alone; one that replaces a file takes what that file passes
        // on before its first byte, so the sound never opens to anyone what the
        // old file kept from them.
        const std::string folder = destination->inPlace
                                       ? foundation::FileManager::defaultManager().temporaryDirectory().path()
                                       : foundation::folderOf(destination->path);
        auto pending = destination->inPlace ? foundation::PendingFile::create(folder, 0600, &failure)
                                            : foundation::createFileFor(destination->path, true, &failure);
        if (!pending) {
            setError(error, failure);
            return nullptr;
        }
        foundation::beforeFirstWrite(*pending);
        foundation::FileDescriptor written(::fcntl(pending->fd(), F_DUPFD_CLOEXEC, 0));
        std::unique_ptr<codecs::Encoder> encoder;
        if (!written.isOpen()) {
            failure = Error::posix(errno);
        } else {
            encoder = sndfile ? codecs::openSndfileEncoder(std::move(written), encoding, failure)
                              : codecs::openFFmpegEncoder(std::move(written), encoding, failure);
        }
        if (!encoder) {
            setError(error, failure);
            return nullptr;
        }
        const auto stored = encoding.isFloat ? processing
                            : ffmpeg         ? processing
                                             : AVAudioFormat::make(encoding.bitDepth > 16 ? AVAudioCommonFormat::pcmFormatInt32
                                                                                          : AVAudioCommonFormat::pcmFormatInt16,
                                                                   rate, encoding.channels, encoding.channels > 1);
        std::shared_ptr<AVAudioFile> file(new AVAudioFile(url, stored.value_or(*processing), *processing));
        file->destination_path_ = destination->path;
        // Nothing after the encoder may fail: a file that goes with one
        // closes it and takes its name.
        file->encoder_ = std::move(encoder);
        file->pending_ = std::move(pending);
        file->in_place_ = std::move(inPlace);
        return file;
    } catch (const std::bad_alloc&) {
        setError(error, codecs::outOfMemoryError());
        return nullptr;
    }
}

void AVAudioFile::setFramePosition(AVAudioFramePosition position) {
    if (!decoder_) {
        return;
    }
    position = std::clamp<AVAudioFramePosition>(position, 0, length_);
    Error ignored;
    if (decoder_->seek(position, ignored)) {
        position_ = position;
    }
}

bool AVAudioFile::read(AVAudioPCMBuffer& buffer, Error* error) { return read(buffer, buffer.frameCapacity(), error); }

bool AVAudioFile::read(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames, Error* error) {
    const std::uint32_t channels = processing_format_.channelCount();
    if (!decoder_ || buffer.format().channelCount() != channels ||
        buffer.format().sampleRate() != processing_format_.sampleRate()) {
        setError(error, codecs::unsupportedDataFormatError());
        return false;
    }
    frames = std::min(frames, buffer.frameCapacity());
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * channels);
    Error failure;
    const std::int64_t got = decoder_->read(interleaved.data(), frames, failure);
    if (got < 0) {
        buffer.setFrameLength(0);
        setError(error, failure);
        return false;
    }
    float* const* out = buffer.floatChannelData();
    bool finite = true;
    for (std::int64_t n = 0; n < got; ++n) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            float& sample = interleaved[static_cast<std::size_t>(n) * channels + c];
            finite = isFiniteOrZeroed(sample) && finite;
            out[c][n] = sample;
        }
    }
    if (!finite) {
        reportNonFiniteSamples();
    }
    buffer.setFrameLength(static_cast<AVAudioFrameCount>(got));
    position_ += got;
    return true;
}

bool AVAudioFile::write(const AVAudioPCMBuffer& buffer, Error* error) {
    const std::uint32_t channels = processing_format_.channelCount();
    if (write_error_) {
        setError(error, *write_error_);
        return false;
    }
    if (!encoder_ || buffer.format().channelCount() != channels ||
        buffer.format().sampleRate() != processing_format_.sampleRate()) {
        setError(error, codecs::unsupportedDataFormatError());
        return false;
    }
    const AVAudioFrameCount frames = buffer.frameLength();
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * channels);
    const auto* list = buffer.audioBufferList();
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto* in = static_cast<const float*>(list->mBuffers[c].mData);
        for (AVAudioFrameCount n = 0; n < frames; ++n) {
            interleaved[static_cast<std::size_t>(n) * channels + c] = in[n];
        }
    }
    Error failure;
    if (!encoder_->write(interleaved.data(), frames, failure)) {
        // What follows would leave a hole: the file is not finished.
        write_error_ = failure;
        setError(error, failure);
        return false;
    }
    length_ += frames;
    position_ = length_;
    return true;
}

bool AVAudioFile::close(Error* error) {
    if (!encoder_) {
        return decoder_ != nullptr;
    }
    Error failure;
    bool ok = !write_error_ && encoder_->finish(failure);
    if (write_error_) {
        failure = *write_error_;
    }
    encoder_.reset();
    const bool intoNode = in_place_.isOpen();
    if (ok && intoNode) {
        ok = copyInto(in_place_, pending_->fd(), failure);
    } else if (ok) {
        ok = putInPlace(failure);
    }
    in_place_.close();
    if (!ok) {
        setError(error, failure);
    }
    pending_.reset();
    if (!intoNode) {
        // What writers killed in the middle of a write left in the folder.
        foundation::removeAbandonedTemporaries(foundation::folderOf(destination_path_));
    }
    return ok;
}

// The finished file takes its name, or, where that name was taken meanwhile
// by what it may not replace (another user's file in a folder shared as
// /tmp is, a folder), a free one beside it: a session's sound is not thrown
// away because someone else made its name.
bool AVAudioFile::putInPlace(Error& failure) {
    if (pending_->putInPlace(destination_path_, true, &failure)) {
        return true;
    }
    // Said as a write to that name would be refused now, where it would.
    if (Error refusal; !foundation::WriteDestination::of(destination_path_, &refusal)) {
        failure = refusal;
    }
    if (const auto name = pending_->putBeside(destination_path_)) {
        kept_path_ = foundation::besideOf(destination_path_, *name);
    }
    return false;
}

void AVAudioFile::discard() {
    if (!encoder_) {
        return;
    }
    encoder_.reset();
    in_place_.close();
    pending_.reset();
}

void AVAudioFile::reportNonFiniteSamples() const {
    if (!non_finite_reported_.exchange(true)) {
        printLine("AVAudioFile: WARNING: The audio file '" + url_.path() +
                  "' holds samples that are no finite numbers (NaN or infinity); each is read as 0.");
    }
}

std::int64_t AVAudioFile::maximumSampleFrames(double sampleRate, std::uint32_t channels) {
    const auto bySeconds = static_cast<std::int64_t>(kMaximumSampleSeconds * sampleRate);
    const std::int64_t byBytes = kMaximumSampleBytes / (std::int64_t{channels} * static_cast<std::int64_t>(sizeof(float)));
    return std::min(bySeconds, byBytes);
}

std::shared_ptr<const AudioSamples> AVAudioFile::samples(Error* error) const {
    std::lock_guard lock(samples_mutex_);
    if (samples_) {
        return samples_;
    }
    // Memory that runs out anywhere (a decoder opened for the samples, the
    // samples themselves) is the file's failure, as in opening the file.
    try {
        if (!decoder_) {
            setError(error, codecs::unsupportedDataFormatError());
            return nullptr;
        }
        const double rate = processing_format_.sampleRate();
        const std::uint32_t channels = processing_format_.channelCount();
        // What cannot be played is refused before anything is read: a rate
        // that no converter brings to an output's, a file of no sound, and one
        // whose header promises more than a player may hold.
        if (rate < kMinimumSampleRate || rate > kMaximumSampleRate) {
            setError(error, codecs::unplayableError(
                                "its rate of " + std::to_string(static_cast<long long>(rate)) + " Hz is outside the " +
                                std::to_string(static_cast<long long>(kMinimumSampleRate)) + " to " +
                                std::to_string(static_cast<long long>(kMaximumSampleRate)) + " Hz that can be played"));
            return nullptr;
        }
        // A length the header does not know (INT64_MAX) is found by reading.
        const std::int64_t limit = maximumSampleFrames(rate, channels);
        if (length_ > limit && length_ != INT64_MAX) {
            setError(error, tooLongToPlay());
            return nullptr;
        }
        if (length_ == 0) {
            setError(error, codecs::unplayableError("it holds no sound"));
            return nullptr;
        }
        // A decoder of its own, so the file's read position stays where it is.
        Error failure;
        auto decoder = openDecoder(url_.path(), failure);
        if (!decoder) {
            setError(error, failure);
            return nullptr;
        }
        // It opens the file that has the name now: one put there since, of
        // other channels, would be read into room made for these.
        if (decoder->info().channels != channels || decoder->info().sampleRate != rate) {
            setError(error, codecs::unplayableError(
                                "it was replaced by one of another rate or channel count since it was opened"));
            return nullptr;
        }
        auto decoded = std::make_shared<AudioSamples>();
        std::vector<float> interleaved;
        constexpr std::int64_t kChunk = 8192;
        std::int64_t frames = 0;
        // A header may promise less than the data holds; the limit holds all the same.
        for (;;) {
            interleaved.resize(static_cast<std::size_t>(frames + kChunk) * channels);
            const std::int64_t got =
                decoder->read(interleaved.data() + static_cast<std::size_t>(frames) * channels, kChunk, failure);
            if (got < 0) {
                setError(error, failure);
                return nullptr;
            }
            frames += got;
            if (got == 0 || frames > limit) {
                break;
            }
        }
        if (frames > limit) {
            setError(error, tooLongToPlay());
            return nullptr;
        }
        if (frames == 0) {
            setError(error, codecs::unplayableError("it holds no sound"));
            return nullptr;
        }
        decoded->sampleRate = rate;
        decoded->channels = channels;
        decoded->frames = frames;
        decoded->samples.resize(static_cast<std::size_t>(frames) * channels);
        bool finite = true;
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* plane = decoded->channel(c);
            for (std::int64_t n = 0; n < frames; ++n) {
                float& sample = interleaved[static_cast<std::size_t>(n) * channels + c];
                finite = isFiniteOrZeroed(sample) && finite;
                plane[n] = sample;
            }
        }
        if (!finite) {
            reportNonFiniteSamples();
        }
        samples_ = std::move(decoded);
    } catch (const std::bad_alloc&) {
        setError(error, codecs::outOfMemoryError());
        return nullptr;
    }
    return samples_;
}

}  // namespace platform::audioengine
