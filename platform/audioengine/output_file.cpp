#include "platform/audioengine/output_file.h"

#include "platform/foundation/write_destination.h"

#include <sndfile.h>

#include <cerrno>
#include <utility>

namespace platform::audioengine {

namespace {

Error cannotBeWritten(const std::string& path, const std::string& why) {
    return {"NSOSStatusErrorDomain", -1, "The output file '" + path + "' cannot be written: " + why};
}

// Why writing failed: the system's reason where there is one (a full disk),
// else libsndfile's, without the full stop its texts end in.
Error writingError(int systemError, const char* libraryText) {
    if (systemError != 0) {
        return Error::posix(systemError);
    }
    std::string text = libraryText;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    return {"NSOSStatusErrorDomain", -1, text};
}

}  // namespace

OutputFile& OutputFile::shared() {
    // Never destroyed: an output thread may still write as the process ends.
    static OutputFile* const file = new OutputFile();
    return *file;
}

bool OutputFile::open(const std::string& path, Error& error) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr && report_.path == path) {
        return true;
    }
    closeLocked();
    report_ = {};
    report_.path = path;
    SF_INFO info{};
    info.samplerate = static_cast<int>(kFileOutputSampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    Error failure;
    const auto destination = foundation::WriteDestination::of(path, &failure);
    if (!destination) {
        error = cannotBeWritten(path, failure.localizedDescription);
        return false;
    }
    errno = 0;
    if (destination->inPlace) {
        // A FIFO that no one reads is refused at once instead of waiting.
        foundation::FileDescriptor node = foundation::openInPlace(*destination, &failure);
        if (!node.isOpen()) {
            error = cannotBeWritten(path, failure.localizedDescription);
            return false;
        }
        file_ = sf_open_fd(node.get(), SFM_WRITE, &info, SF_TRUE);
        if (file_ != nullptr) {
            (void)node.release();
        }
    } else {
        file_ = sf_open(destination->path.c_str(), SFM_WRITE, &info);
    }
    if (file_ == nullptr) {
        error = cannotBeWritten(path, writingError(errno, sf_strerror(nullptr)).localizedDescription);
        return false;
    }
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    report_.opened = true;
    return true;
}

void OutputFile::write(const float* interleaved, std::int64_t frames) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr || report_.error) {
        return;
    }
    errno = 0;
    const sf_count_t written = sf_writef_float(file_, interleaved, frames);
    if (written > 0) {
        report_.frames += written;
    }
    if (written != frames) {
        report_.error = writingError(errno, sf_strerror(file_));
    }
}

OutputFileReport OutputFile::finish() {
    std::lock_guard lock(mutex_);
    closeLocked();
    return std::exchange(report_, {});
}

void OutputFile::closeLocked() {
    if (file_ == nullptr) {
        return;
    }
    errno = 0;
    const int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0 && !report_.error) {
        report_.error = writingError(errno, sf_error_number(status));
    }
}

OutputFileReport finishOutputFile() { return OutputFile::shared().finish(); }

}  // namespace platform::audioengine
