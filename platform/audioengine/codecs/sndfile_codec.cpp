#include "platform/audioengine/codecs/audio_file_codec.h"

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/write_destination.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace platform::audioengine::codecs {

using platform::audiounit::AVAudioCommonFormat;

namespace {

AVAudioCommonFormat sampleTypeOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16: return AVAudioCommonFormat::pcmFormatInt16;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32: return AVAudioCommonFormat::pcmFormatInt32;
        case SF_FORMAT_DOUBLE: return AVAudioCommonFormat::pcmFormatFloat64;
        default: return AVAudioCommonFormat::pcmFormatFloat32;
    }
}

// What failed in writing: the system's reason where there is one (a full
// disk, a missing folder), else the library's.
Error sndfileWritingError(int systemError, const char* libraryText) {
    return systemError != 0 ? Error::posix(systemError) : invalidFileError(libraryText);
}

class SndfileDecoder final : public Decoder {
public:
    explicit SndfileDecoder(SNDFILE* file, const SF_INFO& sf) : file_(file) {
        info_.sampleRate = sf.samplerate;
        info_.channels = static_cast<std::uint32_t>(sf.channels);
        info_.length = sf.frames;
        info_.sampleType = sampleTypeOf(sf.format);
    }
    ~SndfileDecoder() override { sf_close(file_); }

    std::int64_t read(float* interleaved, std::int64_t frames, Error& error) override {
        const sf_count_t got = sf_readf_float(file_, interleaved, frames);
        if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) {
            error = invalidFileError(sf_strerror(file_));
            return -1;
        }
        return got;
    }

    bool seek(std::int64_t frame, Error& error) override {
        if (sf_seek(file_, frame, SEEK_SET) < 0) {
            error = invalidFileError(sf_strerror(file_));
            return false;
        }
        return true;
    }

private:
    SNDFILE* file_;
};

// The file an encoder writes, through the library's virtual I/O: the
// library does not report a write that fails while it closes a file (the
// last frames of a FLAC or Ogg file, a header rewritten), so every write's
// result is seen here, and the first failure kept.
class CheckedFile {
public:
    explicit CheckedFile(foundation::FileDescriptor file) : file_(std::move(file)) {}

    static SF_VIRTUAL_IO& io() {
        static SF_VIRTUAL_IO callbacks = {&CheckedFile::length, &CheckedFile::seek, &CheckedFile::read,
                                          &CheckedFile::write, &CheckedFile::tell};
        return callbacks;
    }
    // The system's reason for the first write, seek or read that failed; 0 when none did.
    int failure() const { return failure_; }
    // Closes the file, so that a failing close is seen too.
    bool close() {
        if (!file_.close()) {
            note(errno);
        }
        return failure_ == 0;
    }

private:
    static CheckedFile& of(void* self) { return *static_cast<CheckedFile*>(self); }

    void note(int error) {
        if (failure_ == 0) {
            failure_ = error != 0 ? error : EIO;
        }
    }

    static sf_count_t length(void* self) {
        struct stat status {};
        if (::fstat(of(self).file_.get(), &status) != 0) {
            of(self).note(errno);
            return -1;
        }
        return status.st_size;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        const off_t at = ::lseek(of(self).file_.get(), offset, whence);
        if (at < 0) {
            of(self).note(errno);
        }
        return at;
    }
    static sf_count_t read(void* data, sf_count_t count, void* self) {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(of(self).file_.get(), static_cast<char*>(data) + done,
                                       static_cast<std::size_t>(count - done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                of(self).note(errno);
            }
            if (got <= 0) {
                break;
            }
            done += got;
        }
        return done;
    }
    static sf_count_t write(const void* data, sf_count_t count, void* self) {
        const auto bytes = std::span(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(count));
        if (!foundation::writeAll(of(self).file_.get(), bytes)) {
            of(self).note(errno);
            return 0;
        }
        return count;
    }
    static sf_count_t tell(void* self) {
        const off_t at = ::lseek(of(self).file_.get(), 0, SEEK_CUR);
        if (at < 0) {
            of(self).note(errno);
        }
        return at;
    }

    foundation::FileDescriptor file_;
    int failure_ = 0;
};

class SndfileEncoder final : public Encoder {
public:
    // `maximumBytes`: the most sample bytes the container's header can count.
    SndfileEncoder(std::unique_ptr<CheckedFile> checked, SNDFILE* file, std::int64_t bytesPerFrame,
                   std::int64_t maximumBytes)
        : checked_(std::move(checked)), file_(file), bytes_per_frame_(bytesPerFrame), maximum_bytes_(maximumBytes) {}
    ~SndfileEncoder() override {
        if (file_ != nullptr) {
            sf_close(file_);
        }
    }

    bool write(const float* interleaved, std::int64_t frames, Error& error) override {
        // Past what its header can count, the file would say it holds less
        // than it does: refused as a file system refuses a file too large.
        if (frames > (maximum_bytes_ - bytes_) / bytes_per_frame_) {
            error = Error::posix(EFBIG);
            return false;
        }
        const sf_count_t written = sf_writef_float(file_, interleaved, frames);
        bytes_ += std::max<sf_count_t>(written, 0) * bytes_per_frame_;
        // An encoder that holds frames back may have failed on earlier ones.
        if (written != frames || checked_->failure() != 0) {
            error = sndfileWritingError(checked_->failure(), sf_strerror(file_));
            return false;
        }
        return true;
    }

    bool finish(Error& error) override {
        const int status = sf_close(file_);
        file_ = nullptr;
        const bool closed = checked_->close();
        if (status != 0 || !closed) {
            error = sndfileWritingError(checked_->failure(), sf_error_number(status));
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<CheckedFile> checked_;  // outlives file_, which writes through it
    SNDFILE* file_;
    std::int64_t bytes_per_frame_;
    std::int64_t maximum_bytes_;
    std::int64_t bytes_ = 0;
};

int pcmSubtype(const EncoderSettings& settings) {
    if (settings.isFloat) {
        return settings.bitDepth == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    }
    switch (settings.bitDepth) {
        case 8: return SF_FORMAT_PCM_S8;
        case 24: return SF_FORMAT_PCM_24;
        case 32: return SF_FORMAT_PCM_32;
        default: return SF_FORMAT_PCM_16;
    }
}

int formatFor(const EncoderSettings& settings) {
    const std::string& e = settings.extension;
    // RF64 holds more than the 4 GiB a RIFF header counts; the library
    // writes a plain WAV file instead as long as it fits (see below).
    if (e == "wav") return SF_FORMAT_RF64 | pcmSubtype(settings);
    if (e == "aif" || e == "aiff") return SF_FORMAT_AIFF | pcmSubtype(settings);
    if (e == "caf") return SF_FORMAT_CAF | pcmSubtype(settings);
    if (e == "flac") return SF_FORMAT_FLAC | (settings.bitDepth == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    if (e == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return 0;
}

std::int64_t bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 4;
    }
}

// The sample bytes a file of `format` can hold. An AIFF header counts the
// file's bytes in 32 bits (the margin leaves room for the header's chunks);
// the other kinds count far beyond what a session writes.
std::int64_t maximumSampleBytes(int format) {
    constexpr std::int64_t kHeaderRoom = 1 << 16;
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? std::int64_t{UINT32_MAX} - kHeaderRoom : INT64_MAX;
}

}  // namespace

std::unique_ptr<Decoder> openSndfileDecoder(const std::string& path, Error& error) {
    SF_INFO sf{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sf);
    if (file == nullptr) {
        error = invalidFileError(sf_strerror(nullptr));
        return nullptr;
    }
    if (sf.channels <= 0 || sf.samplerate <= 0 || sf.frames < 0) {
        sf_close(file);
        error = unsupportedDataFormatError();
        return nullptr;
    }
    // Closed should the decoder not be made (no memory for it).
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> opened(file, &sf_close);
    auto decoder = std::make_unique<SndfileDecoder>(file, sf);
    opened.release();
    return decoder;
}

std::unique_ptr<Encoder> openSndfileEncoder(foundation::FileDescriptor file, const EncoderSettings& settings,
                                            Error& error) {
    SF_INFO sf{};
    sf.samplerate = static_cast<int>(settings.sampleRate);
    sf.channels = static_cast<int>(settings.channels);
    sf.format = formatFor(settings);
    if (sf.format == 0 || !sf_format_check(&sf)) {
        error = unsupportedDataFormatError();
        return nullptr;
    }
    if (!file.isOpen()) {
        error = Error::posix(EBADF);
        return nullptr;
    }
    auto checked = std::make_unique<CheckedFile>(std::move(file));
    SNDFILE* encoded = sf_open_virtual(&CheckedFile::io(), SFM_WRITE, &sf, checked.get());
    if (encoded == nullptr) {
        error = sndfileWritingError(checked->failure(), sf_strerror(nullptr));
        return nullptr;
    }
    // Integer files clip what is beyond full scale instead of wrapping it.
    sf_command(encoded, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if ((sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
        sf_command(encoded, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    // Closed, before the file it writes through, should the encoder not be
    // made (no memory for it).
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> opened(encoded, &sf_close);
    auto encoder = std::make_unique<SndfileEncoder>(
        std::move(checked), encoded, bytesPerSample(sf.format) * sf.channels, maximumSampleBytes(sf.format));
    opened.release();
    return encoder;
}

}  // namespace platform::audioengine::codecs
