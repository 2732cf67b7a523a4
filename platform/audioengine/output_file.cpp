#include "platform/audioengine/output_file.h"

#include "platform/ascii.h"
#include "platform/audioengine/codecs/audio_file_codec.h"
#include "platform/foundation/url.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <utility>

namespace platform::audioengine {

std::map<std::string, double> outputFileSettings(const std::string& path) {
    const std::string extension = asciiLowercased(std::filesystem::path(path).extension().string());
    std::map<std::string, double> settings = {{AVSampleRateKey, kFileOutputSampleRate}, {AVNumberOfChannelsKey, 2}};
    if (extension == ".m4a" || extension == ".mp4") {
        settings[AVFormatIDKey] = kAudioFormatMPEG4AAC;
    } else if (extension == ".mp3") {
        settings[AVFormatIDKey] = kAudioFormatMPEGLayer3;
    } else if (extension == ".flac") {
        settings[AVFormatIDKey] = kAudioFormatFLAC;
        settings[AVLinearPCMBitDepthKey] = 24;
    } else {
        // The engine's own samples, where the kind holds them; Ogg takes them
        // as they are for its encoder.
        settings[AVFormatIDKey] = kAudioFormatLinearPCM;
        settings[AVLinearPCMBitDepthKey] = 32;
        settings[AVLinearPCMIsFloatKey] = 1;
    }
    return settings;
}

OutputFile& OutputFile::shared() {
    // Never destroyed: an output thread may still write as the process ends.
    static OutputFile* const file = new OutputFile();
    return *file;
}

bool OutputFile::open(const std::string& path, bool played, Error& error) {
    std::lock_guard lock(mutex_);
    if (!file_ || report_.path != path) {
        finishLocked(true);
        report_ = {};
        // Memory that runs out for the file's name or settings is the
        // file's failure, as it is within its opening.
        try {
            report_.path = path;
            file_ = AVAudioFile::forWriting(foundation::URL::fileURL(path), outputFileSettings(path), &error);
        } catch (const std::bad_alloc&) {
            error = codecs::outOfMemoryError();
        }
        if (!file_) {
            return false;
        }
    }
    report_.opened = report_.opened || played;
    return true;
}

void OutputFile::write(const platform::audiounit::AVAudioPCMBuffer& buffer) {
    std::lock_guard lock(mutex_);
    if (!file_ || report_.error) {
        return;
    }
    Error failure;
    if (!file_->write(buffer, &failure)) {
        report_.error = failure;
        return;
    }
    report_.frames += buffer.frameLength();
}

void OutputFile::fail(Error error) {
    std::lock_guard lock(mutex_);
    if (file_ && !report_.error) {
        report_.error = std::move(error);
    }
}

OutputFileReport OutputFile::finish() {
    handOverAll();
    std::lock_guard lock(mutex_);
    finishLocked(true);
    return std::exchange(report_, {});
}

OutputFileReport OutputFile::discard() {
    handOverAll();
    std::lock_guard lock(mutex_);
    finishLocked(false);
    return std::exchange(report_, {});
}

void OutputFile::attach(Feeder* feeder) {
    std::lock_guard lock(feeders_mutex_);
    feeders_.push_back(feeder);
}

void OutputFile::detach(Feeder* feeder) {
    std::lock_guard lock(feeders_mutex_);
    std::erase(feeders_, feeder);
}

// Cycles still on their way to the disk, and cycles that never got there,
// belong to the file being finished: a file moved into place before they
// are counted could be short with no one told.
void OutputFile::handOverAll() {
    std::lock_guard lock(feeders_mutex_);
    for (Feeder* feeder : std::exchange(feeders_, {})) {
        feeder->handOver();
    }
}

void OutputFile::finishLocked(bool keep) {
    if (!file_) {
        return;
    }
    // A file without a frame would replace what stood there with nothing.
    if (!keep || !report_.opened || report_.error || report_.frames == 0) {
        file_->discard();
    } else if (Error failure; !file_->close(&failure)) {
        report_.error = failure;
        report_.keptAt = file_->keptPath();
    }
    file_.reset();
}

OutputFileReport finishOutputFile() { return OutputFile::shared().finish(); }

OutputFileReport discardOutputFile() { return OutputFile::shared().discard(); }

bool prepareOutputFile(Error& error) {
    const auto settings = AudioOutputSettings::current();
    const auto device = settings.destination == AudioOutputDestination::file ? std::nullopt : defaultSoundDevice();
    if (chooseAudioOutput(settings.destination, device) != AudioOutputChoice::file) {
        return true;
    }
    return OutputFile::shared().open(settings.filePath, false, error);
}

}  // namespace platform::audioengine
