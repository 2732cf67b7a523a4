#include "platform/audioengine/codecs/audio_file_codec.h"

#include "platform/audioengine/av_audio_file.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/write_destination.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::audioengine::codecs {

namespace {

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// What failed in writing a file: the system's reason where the library
// passes one on (a full disk, a file too large), else the library's.
Error ffmpegWritingError(int code) {
    return code < 0 && code > -4096 ? Error::posix(AVUNERROR(code)) : invalidFileError(averror(code));
}

// The library reports through our errors; its own console messages stay off.
void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// FFmpeg's seek, and its question for the size, on the file open at `fd`.
std::int64_t seekDescriptor(int fd, std::int64_t offset, int whence) {
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// Frames counted by decoding when the container does not say how many it holds.
constexpr std::int64_t kFramesPerRead = 4096;
// Finding a stream's format reads a few megabytes at most (FFmpeg's probe
// size is 5 MB), and a stream has sound every few kilobytes.
constexpr std::int64_t kMostBytesWithoutSound = std::int64_t{16} << 20;
constexpr int kReadBufferBytes = 64 * 1024;

class FFmpegDecoder final : public Decoder {
public:
    ~FFmpegDecoder() override { close(); }

    bool open(const std::string& path, Container container, Error& error) {
        path_ = path;
        container_ = container;
        file_ = foundation::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file_.isOpen()) {
            error = Error::posix(errno);
            return false;
        }
        // FFmpeg reads through our own reader, which counts the bytes read
        // since the last sound: a demuxer looking for a stream, or for the
        // next frame, reads on to the end of the file, also through a
        // gigabyte of zeros behind a tag.
        auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
        io_ = buffer != nullptr ? avio_alloc_context(buffer, kReadBufferBytes, 0, this, &FFmpegDecoder::readFile,
                                                     nullptr, &FFmpegDecoder::seekFile)
                                : nullptr;
        format_ = io_ != nullptr ? avformat_alloc_context() : nullptr;
        if (format_ == nullptr) {
            av_free(buffer);
            error = outOfMemoryError();
            return false;
        }
        format_->pb = io_;
        // The demuxer is the one the content asked for; nothing else probes the file.
        const char* demuxer = container == Container::mp4 ? "mov" : container == Container::adts ? "aac" : "mp3";
        if (const int rc = avformat_open_input(&format_, path.c_str(), av_find_input_format(demuxer), nullptr);
            rc < 0) {
            error = invalidFileError(averror(rc));
            return false;
        }
        const int found = avformat_find_stream_info(format_, nullptr);
        if (bytesWithoutSound_ > kMostBytesWithoutSound) {
            error = invalidFileError("no audio stream in its first " + std::to_string(kMostBytesWithoutSound >> 20) +
                                     " MiB");
            return false;
        }
        if (found < 0) {
            error = invalidFileError(averror(found));
            return false;
        }
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || codec == nullptr) {
            error = unsupportedDataFormatError();
            return false;
        }
        AVStream* stream = format_->streams[stream_];
        codec_ = avcodec_alloc_context3(codec);
        if (codec_ == nullptr || avcodec_parameters_to_context(codec_, stream->codecpar) < 0 ||
            avcodec_open2(codec_, codec, nullptr) < 0) {
            error = unsupportedDataFormatError();
            return false;
        }
        const int channels = codec_->ch_layout.nb_channels;
        if (channels <= 0 || channels > 8 || codec_->sample_rate <= 0) {
            error = unsupportedDataFormatError();
            return false;
        }
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (packet_ == nullptr || frame_ == nullptr) {
            error = invalidFileError("out of memory");
            return false;
        }
        info_.sampleRate = codec_->sample_rate;
        info_.channels = static_cast<std::uint32_t>(channels);
        return true;
    }

    // Counts the frames by decoding them all, since MP3 files tell no exact
    // length; no further than a player could hold, so that a small file of
    // tiny frames cannot keep the caller decoding for minutes. An MP4
    // file's edit list says how much of the last packet is the coder's
    // padding, which the decoder does not cut off by itself.
    bool measure(Error& error) {
        info_.length = INT64_MAX;
        const std::int64_t limit = AVAudioFile::maximumSampleFrames(info_.sampleRate, info_.channels);
        std::vector<float> scratch(static_cast<std::size_t>(kFramesPerRead) * info_.channels);
        std::int64_t total = 0;
        for (;;) {
            const std::int64_t got = read(scratch.data(), kFramesPerRead, error);
            if (got < 0) {
                return false;
            }
            if (got == 0) {
                break;
            }
            total += got;
            if (total > limit) {
                error = tooLongError(AVAudioFile::kMaximumSampleSeconds, AVAudioFile::kMaximumSampleBytes);
                return false;
            }
        }
        info_.length = total;
        const AVStream* stream = format_->streams[stream_];
        if (container_ == Container::mp4 && stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
            info_.length = std::min(total, av_rescale_q(stream->duration, stream->time_base, AVRational{1, codec_->sample_rate}));
        }
        return seek(0, error);
    }

    std::int64_t read(float* interleaved, std::int64_t frames, Error& error) override {
        frames = std::min(frames, info_.length - position_);
        std::int64_t done = 0;
        while (done < frames) {
            if (pendingFrames() == 0 && !decodeMore(error)) {
                if (failed_) {
                    return -1;
                }
                break;  // the end
            }
            const std::int64_t take = std::min(frames - done, pendingFrames());
            const std::size_t samples = static_cast<std::size_t>(take) * info_.channels;
            std::memcpy(interleaved + static_cast<std::size_t>(done) * info_.channels, pending_.data() + pendingAt_,
                        samples * sizeof(float));
            pendingAt_ += samples;
            done += take;
        }
        position_ += done;
        return done;
    }

    bool seek(std::int64_t frame, Error& error) override {
        if (frame < position_) {
            // Decoders keep state from earlier packets; starting over is exact.
            close();
            if (!open(path_, container_, error)) {
                return false;
            }
            position_ = 0;
        }
        std::vector<float> scratch(static_cast<std::size_t>(kFramesPerRead) * info_.channels);
        while (position_ < frame) {
            const std::int64_t got = read(scratch.data(), std::min(kFramesPerRead, frame - position_), error);
            if (got <= 0) {
                return got == 0;
            }
        }
        return true;
    }

private:
    // Past the bytes a stream may go without sound, the file ends.
    static int readFile(void* self, std::uint8_t* buffer, int size) {
        auto* decoder = static_cast<FFmpegDecoder*>(self);
        if (decoder->bytesWithoutSound_ > kMostBytesWithoutSound) {
            return AVERROR_EOF;
        }
        ssize_t got;
        do {
            got = ::read(decoder->file_.get(), buffer, static_cast<std::size_t>(size));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return AVERROR(errno);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        decoder->bytesWithoutSound_ += got;
        return static_cast<int>(got);
    }

    static std::int64_t seekFile(void* self, std::int64_t offset, int whence) {
        return seekDescriptor(static_cast<FFmpegDecoder*>(self)->file_.get(), offset, whence);
    }

    std::int64_t pendingFrames() const {
        return static_cast<std::int64_t>((pending_.size() - pendingAt_) / info_.channels);
    }

    // Decodes the next frame of audio into pending_; false at the end or on failure.
    bool decodeMore(Error& error) {
        for (;;) {
            const int rc = avcodec_receive_frame(codec_, frame_);
            if (rc == 0) {
                bytesWithoutSound_ = 0;
                const bool ok = convert(error);
                av_frame_unref(frame_);
                if (!ok) {
                    failed_ = true;
                    return false;
                }
                if (pendingFrames() > 0) {
                    return true;
                }
                continue;
            }
            if (rc == AVERROR_EOF) {
                return false;
            }
            if (rc != AVERROR(EAGAIN)) {
                error = invalidFileError(averror(rc));
                failed_ = true;
                return false;
            }
            if (!sendPacket(error)) {
                return false;
            }
        }
    }

    bool sendPacket(Error& error) {
        if (flushed_) {
            return false;
        }
        for (;;) {
            const int rc = av_read_frame(format_, packet_);
            if (rc < 0) {
                flushed_ = true;
                avcodec_send_packet(codec_, nullptr);  // drain what the decoder holds
                return true;
            }
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            const int sent = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                // A damaged packet: skip it, as players do, unless nothing decodes at all.
                if (++badPackets_ > 64) {
                    error = invalidFileError(averror(sent));
                    failed_ = true;
                    return false;
                }
                continue;
            }
            return true;
        }
    }

    bool convert(Error& error) {
        if (frame_->ch_layout.nb_channels != static_cast<int>(info_.channels) ||
            frame_->sample_rate != static_cast<int>(info_.sampleRate)) {
            error = invalidFileError("the stream changes its format");
            return false;
        }
        if (resampler_ == nullptr || frame_->format != resamplerInput_) {
            swr_free(&resampler_);
            if (swr_alloc_set_opts2(&resampler_, &frame_->ch_layout, AV_SAMPLE_FMT_FLT, frame_->sample_rate,
                                    &frame_->ch_layout, static_cast<AVSampleFormat>(frame_->format),
                                    frame_->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler_) < 0) {
                error = unsupportedDataFormatError();
                return false;
            }
            resamplerInput_ = frame_->format;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_));
        pendingAt_ = 0;
        const std::size_t at = pending_.size();
        pending_.resize(at + static_cast<std::size_t>(frame_->nb_samples) * info_.channels);
        auto* out = reinterpret_cast<std::uint8_t*>(pending_.data() + at);
        const int got = swr_convert(resampler_, &out, frame_->nb_samples,
                                    const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
        if (got < 0) {
            error = invalidFileError(averror(got));
            return false;
        }
        pending_.resize(at + static_cast<std::size_t>(got) * info_.channels);
        return true;
    }

    void close() {
        swr_free(&resampler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
        // A reader of our own stays ours to free, with its buffer.
        if (io_ != nullptr) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        file_.close();
        bytesWithoutSound_ = 0;
        pending_.clear();
        pendingAt_ = 0;
        flushed_ = false;
        failed_ = false;
        badPackets_ = 0;
        resamplerInput_ = -1;
    }

    std::string path_;
    Container container_ = Container::unknown;
    foundation::FileDescriptor file_;
    AVIOContext* io_ = nullptr;
    std::int64_t bytesWithoutSound_ = 0;  // read since the last decoded frame
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    int resamplerInput_ = -1;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    std::vector<float> pending_;  // decoded interleaved samples not yet read
    std::size_t pendingAt_ = 0;
    std::int64_t position_ = 0;
    bool flushed_ = false;
    bool failed_ = false;
    int badPackets_ = 0;
};

// The writer's side of FFmpeg's I/O changed its buffer to const in 61.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const std::uint8_t*;
#else
using WrittenBytes = std::uint8_t*;
#endif

class FFmpegEncoder final : public Encoder {
public:
    ~FFmpegEncoder() override {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        if (format_ != nullptr) {
            freeWriter();
            avformat_free_context(format_);
        }
    }

    bool open(foundation::FileDescriptor file, const EncoderSettings& settings, Error& error) {
        file_ = std::move(file);
        const bool mp3 = settings.extension == "mp3";
        const char* muxer = mp3 ? "mp3" : "ipod";
        if (avformat_alloc_output_context2(&format_, nullptr, muxer, nullptr) < 0 || format_ == nullptr) {
            error = unsupportedDataFormatError();
            return false;
        }
        const AVCodec* codec = mp3 ? avcodec_find_encoder(AV_CODEC_ID_MP3) : avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr || (codec_ = avcodec_alloc_context3(codec)) == nullptr) {
            error = unsupportedDataFormatError();
            return false;
        }
        codec_->sample_fmt = chooseSampleFormat(codec);
        codec_->sample_rate = static_cast<int>(settings.sampleRate);
        av_channel_layout_default(&codec_->ch_layout, static_cast<int>(settings.channels));
        codec_->bit_rate = settings.bitRate > 0 ? settings.bitRate : 96000 * static_cast<int>(settings.channels);
        codec_->time_base = AVRational{1, codec_->sample_rate};
        if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (const int rc = avcodec_open2(codec_, codec, nullptr); rc < 0) {
            error = unsupportedDataFormatError();
            return false;
        }
        stream_ = avformat_new_stream(format_, nullptr);
        if (stream_ == nullptr || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
            error = unsupportedDataFormatError();
            return false;
        }
        stream_->time_base = codec_->time_base;
        // The muxer writes through a writer of our own into the file it was
        // given; it seeks back to finish its header, as into a file by name.
        auto* buffer = static_cast<unsigned char*>(av_malloc(kWriteBufferBytes));
        format_->pb = buffer != nullptr ? avio_alloc_context(buffer, kWriteBufferBytes, 1, this, nullptr,
                                                             &FFmpegEncoder::writeFile, &FFmpegEncoder::seekFile)
                                        : nullptr;
        if (format_->pb == nullptr) {
            av_free(buffer);
            error = outOfMemoryError();
            return false;
        }
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (const int rc = avformat_write_header(format_, nullptr); rc < 0) {
            error = ffmpegWritingError(rc);
            return false;
        }
        frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : 1024;
        channels_ = settings.channels;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        return packet_ != nullptr && frame_ != nullptr;
    }

    bool write(const float* interleaved, std::int64_t frames, Error& error) override {
        held_.insert(held_.end(), interleaved, interleaved + static_cast<std::size_t>(frames) * channels_);
        bool written = true;
        while (written && heldFrames() >= frameSize_) {
            written = encode(frameSize_, error);
        }
        // What was encoded leaves in one move for the whole write, so that a
        // long write takes time in proportion to its length.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(encoded_));
        encoded_ = 0;
        return written;
    }

    bool finish(Error& error) override {
        if (heldFrames() > 0) {
            const bool smallLast = (codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
            if (!smallLast) {
                held_.resize(static_cast<std::size_t>(frameSize_) * channels_, 0.0f);
            }
            if (!encode(heldFrames(), error)) {
                return false;
            }
        }
        if (!send(nullptr, error)) {
            return false;
        }
        if (const int rc = av_write_trailer(format_); rc < 0) {
            error = ffmpegWritingError(rc);
            return false;
        }
        avio_flush(format_->pb);
        const int failed = format_->pb->error;
        freeWriter();
        if (failed < 0) {
            error = ffmpegWritingError(failed);
            return false;
        }
        if (!file_.close()) {
            error = Error::posix(errno);
            return false;
        }
        return true;
    }

private:
    static constexpr int kWriteBufferBytes = 64 * 1024;

    void freeWriter() {
        if (format_->pb != nullptr) {
            av_freep(&format_->pb->buffer);
            avio_context_free(&format_->pb);
        }
    }

    static int writeFile(void* self, WrittenBytes buffer, int size) {
        const auto bytes = std::span(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(size));
        return foundation::writeAll(static_cast<FFmpegEncoder*>(self)->file_.get(), bytes) ? size : AVERROR(errno);
    }

    static std::int64_t seekFile(void* self, std::int64_t offset, int whence) {
        return seekDescriptor(static_cast<FFmpegEncoder*>(self)->file_.get(), offset, whence);
    }

    // The sample formats the encoder takes, ended by AV_SAMPLE_FMT_NONE;
    // null where it takes any. FFmpeg 7.1 (libavcodec 61.13) gives them
    // through a call of their own and deprecates the codec's list, the one
    // way of earlier releases.
    static const AVSampleFormat* supportedSampleFormats(const AVCodec* codec) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
        const void* formats = nullptr;
        if (avcodec_get_supported_config(nullptr, codec, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &formats, nullptr) < 0) {
            return nullptr;  // asked of an encoder, never refused; its own choice is then tried
        }
        return static_cast<const AVSampleFormat*>(formats);
#else
        return codec->sample_fmts;
#endif
    }

    static AVSampleFormat chooseSampleFormat(const AVCodec* codec) {
        const AVSampleFormat* formats = supportedSampleFormats(codec);
        if (formats == nullptr) {
            return AV_SAMPLE_FMT_FLTP;
        }
        for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == AV_SAMPLE_FMT_FLTP) {
                return *f;
            }
        }
        return formats[0];
    }

    int heldFrames() const { return static_cast<int>((held_.size() - encoded_) / channels_); }

    bool encode(int frames, Error& error) {
        av_frame_unref(frame_);
        frame_->nb_samples = frames;
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        if (av_frame_get_buffer(frame_, 0) < 0) {
            error = invalidFileError("out of memory");
            return false;
        }
        fill(frames);
        frame_->pts = written_;
        written_ += frames;
        encoded_ += static_cast<std::size_t>(frames) * channels_;
        return send(frame_, error);
    }

    // Moves `frames` held frames into frame_ in the encoder's sample format.
    void fill(int frames) {
        const bool planar = av_sample_fmt_is_planar(codec_->sample_fmt) != 0;
        const AVSampleFormat packed = av_get_packed_sample_fmt(codec_->sample_fmt);
        for (int n = 0; n < frames; ++n) {
            for (std::uint32_t c = 0; c < channels_; ++c) {
                const float v = std::clamp(held_[encoded_ + static_cast<std::size_t>(n) * channels_ + c], -1.0f, 1.0f);
                const std::size_t index = planar ? static_cast<std::size_t>(n) : static_cast<std::size_t>(n) * channels_ + c;
                std::uint8_t* plane = frame_->extended_data[planar ? c : 0];
                switch (packed) {
                    case AV_SAMPLE_FMT_S16: reinterpret_cast<std::int16_t*>(plane)[index] = static_cast<std::int16_t>(v * 32767.0f); break;
                    case AV_SAMPLE_FMT_S32: reinterpret_cast<std::int32_t*>(plane)[index] = static_cast<std::int32_t>(static_cast<double>(v) * 2147483647.0); break;
                    default: reinterpret_cast<float*>(plane)[index] = v; break;
                }
            }
        }
    }

    bool send(AVFrame* frame, Error& error) {
        if (const int rc = avcodec_send_frame(codec_, frame); rc < 0) {
            error = invalidFileError(averror(rc));
            return false;
        }
        for (;;) {
            const int rc = avcodec_receive_packet(codec_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                return true;
            }
            if (rc < 0) {
                error = invalidFileError(averror(rc));
                return false;
            }
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            const int wrote = av_interleaved_write_frame(format_, packet_);
            av_packet_unref(packet_);
            if (wrote < 0) {
                error = ffmpegWritingError(wrote);
                return false;
            }
        }
    }

    foundation::FileDescriptor file_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int frameSize_ = 1024;
    std::uint32_t channels_ = 0;
    std::int64_t written_ = 0;
    std::vector<float> held_;  // interleaved frames waiting for a whole encoder frame
    std::size_t encoded_ = 0;  // samples at the start of held_ already encoded
};

}  // namespace

std::unique_ptr<Decoder> openFFmpegDecoder(const std::string& path, Container container, Error& error) {
    quietLibrary();
    // Compressed samples take less room than the floats they decode to: a
    // file larger than a player may hold is refused before it is read.
    std::error_code ec;
    if (const auto bytes = std::filesystem::file_size(path, ec);
        !ec && bytes > static_cast<std::uintmax_t>(AVAudioFile::kMaximumSampleBytes)) {
        error = tooLongError(AVAudioFile::kMaximumSampleSeconds, AVAudioFile::kMaximumSampleBytes);
        return nullptr;
    }
    auto decoder = std::make_unique<FFmpegDecoder>();
    if (!decoder->open(path, container, error) || !decoder->measure(error)) {
        return nullptr;
    }
    return decoder;
}

std::unique_ptr<Encoder> openFFmpegEncoder(foundation::FileDescriptor file, const EncoderSettings& settings,
                                           Error& error) {
    quietLibrary();
    auto encoder = std::make_unique<FFmpegEncoder>();
    if (!encoder->open(std::move(file), settings, error)) {
        return nullptr;
    }
    return encoder;
}

}  // namespace platform::audioengine::codecs
