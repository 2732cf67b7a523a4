#include "platform/musicsequence/music_sequence_file.h"

#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/musicsequence/sequence_model.h"
#include "platform/musicsequence/smf_import.h"
#include "platform/musicsequence/smf_reader.h"
#include "platform/musicsequence/smf_writer.h"

#include <cerrno>
#include <new>
#include <string>

namespace platform::musicsequence {

using faults::Call;
using platform::printLine;

namespace {

OSStatus statusForFileError(const foundation::Error& error) {
    switch (error.code) {
    case ENOENT:
    case ENOTDIR:
        return kAudio_FileNotFoundError;
    case EACCES:
    case EPERM:
    case EROFS:
        return kAudio_FilePermissionError;
    case EFBIG:
        return kAudioFileInvalidFileError;
    default:
        return ioErr;
    }
}

MusicTimeStamp beats(std::uint64_t tick, std::int16_t division) {
    return static_cast<double>(tick) / division;
}

void fill(OpaqueMusicTrack& track, smf::ImportedTrack&& imported, std::int16_t division) {
    for (auto& event : imported.events) {
        track.events.insert({{beats(event.tick, division), detail::nextSerial()}, std::move(event.record)});
    }
    imported.events = {};  // what it held is in the track now: its room goes at once
    track.length = beats(imported.endTick, division);
}

// Puts the file's content in the place of the sequence's: its tracks are
// disposed, its tempo track keeps its handle and takes the file's tempo map.
// Everything the sequence takes is made before it is touched, so a load
// that runs out of memory on the way leaves it as it was. With the interface
// lock held.
void install(const MusicSequence& sequence, smf::ImportedSequence&& imported) {
    const std::int16_t division = imported.timeResolution;
    OpaqueMusicTrack tempoTrack;
    tempoTrack.owner = sequence;
    tempoTrack.isTempoTrack = true;
    fill(tempoTrack, std::move(imported.tempoTrack), division);
    std::vector<MusicTrack> tracks;
    tracks.reserve(imported.tracks.size());
    for (auto& importedTrack : imported.tracks) {
        auto track = std::make_shared<OpaqueMusicTrack>();
        track->owner = sequence;
        fill(*track, std::move(importedTrack), division);
        tracks.push_back(std::move(track));
    }

    for (const MusicTrack& track : sequence->tracks) {
        track->disposed = true;
        track->events.clear();
    }
    sequence->tracks.swap(tracks);
    sequence->timeResolution = division;
    *sequence->tempoTrack = std::move(tempoTrack);
}

// Memory that cannot be had for a load or a file's bytes fails it as a
// damaged file does: with a status, the sequence untouched.
template <typename Load>
OSStatus withMemory(Load load) {
    try {
        return load();
    } catch (const std::bad_alloc&) {
        return kAudio_MemFullError;
    }
}

bool isMIDIType(MusicSequenceFileTypeID type, bool anyAllowed) {
    return type == kMusicSequenceFile_MIDIType || (anyAllowed && type == kMusicSequenceFile_AnyType);
}

// Reads and spreads the file without the lock; takes it only to install.
// Its callers turn memory that cannot be had into a status (withMemory()).
OSStatus load(const MusicSequence& sequence, std::span<const std::uint8_t> data,
              MusicSequenceLoadFlags flags) {
    smf::ImportedSequence imported;
    {
        const smf::ReadResult read = smf::read(data);
        if (!read.file) {
            return kAudioFileInvalidFileError;
        }
        imported = smf::import(*read.file, data, flags);
    }  // the file's events as read go before the tracks are filled
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::checkSequence(sequence); status != noErr) {
        return status;
    }
    install(sequence, std::move(imported));
    return noErr;
}

OSStatus enter(Call call, const MusicSequence& sequence) {
    const auto lock = detail::lockInterface();
    return detail::enterSequenceCall(call, sequence);
}

std::string hexByte(std::uint8_t value) {
    const char digits[] = "0123456789ABCDEF";
    return {'0', 'x', digits[value >> 4], digits[value & 0x0F]};
}

// One line for each kind of event a written file left out.
void report(const smf::LeftOut& leftOut) {
    const auto events = [](std::size_t count) {
        return std::to_string(count) + (count == 1 ? " event" : " events");
    };
    for (const auto& [type, count] : leftOut.unfitMetaEvents) {
        printLine("MusicSequence: WARNING: " + events(count) + " of meta type " + hexByte(type) +
                  " not saved: their data do not fit the type.");
    }
    if (leftOut.endOfTrackEvents > 0) {
        printLine("MusicSequence: WARNING: " + events(leftOut.endOfTrackEvents) +
                  " of end of track not saved: a track of a MIDI file ends once, after its last event.");
    }
}

// The file's bytes, made with the lock held; what they leave out is
// reported once the lock is let go. Bytes that cannot get their memory fail
// as a load that cannot does, and leave `outData` as it was.
OSStatus fileData(const MusicSequence& sequence, MusicSequenceFileTypeID fileType,
                  std::int16_t resolution, std::vector<std::uint8_t>* outData) {
    if (!isMIDIType(fileType, false) || resolution < 0 || outData == nullptr) {
        return kAudio_ParamError;
    }
    smf::LeftOut leftOut;
    const OSStatus status = withMemory([&] {
        const auto lock = detail::lockInterface();
        OSStatus checked = detail::checkSequence(sequence);
        if (checked == noErr) {
            const auto division =
                static_cast<std::uint16_t>(resolution == 0 ? sequence->timeResolution : resolution);
            checked = smf::write(*sequence, division, outData, &leftOut);
        }
        return checked;
    });
    if (status == noErr) {
        report(leftOut);
    }
    return status;
}

}  // namespace

OSStatus MusicSequenceFileLoad(const MusicSequence& sequence, const foundation::URL& fileURL,
                               MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags) {
    if (const OSStatus status = enter(Call::MusicSequenceFileLoad, sequence); status != noErr) {
        return status;
    }
    if (!fileURL.isFileURL() || !isMIDIType(fileTypeHint, true)) {
        return kAudio_ParamError;
    }
    return withMemory([&] {
        foundation::Error error;
        const auto data = foundation::contentsOfFile(fileURL, kMusicSequenceFileMaximumBytes, &error);
        if (!data) {
            return statusForFileError(error);
        }
        return load(sequence, *data, flags);
    });
}

OSStatus MusicSequenceFileLoadData(const MusicSequence& sequence, std::span<const std::uint8_t> data,
                                   MusicSequenceFileTypeID fileTypeHint,
                                   MusicSequenceLoadFlags flags) {
    if (const OSStatus status = enter(Call::MusicSequenceFileLoadData, sequence); status != noErr) {
        return status;
    }
    if (!isMIDIType(fileTypeHint, true)) {
        return kAudio_ParamError;
    }
    return withMemory([&] { return load(sequence, data, flags); });
}

OSStatus MusicSequenceFileCreate(const MusicSequence& sequence, const foundation::URL& fileURL,
                                 MusicSequenceFileTypeID fileType, MusicSequenceFileFlags flags,
                                 std::int16_t resolution) {
    if (const OSStatus status = enter(Call::MusicSequenceFileCreate, sequence); status != noErr) {
        return status;
    }
    if (!fileURL.isFileURL()) {
        return kAudio_ParamError;
    }
    std::vector<std::uint8_t> data;
    if (const OSStatus status = fileData(sequence, fileType, resolution, &data); status != noErr) {
        return status;
    }
    if ((flags & kMusicSequenceFileFlags_EraseFile) == 0 &&
        foundation::FileManager::defaultManager().fileExists(fileURL.path())) {
        return dupFNErr;
    }
    foundation::Error error;
    if (!foundation::writeAtomically(fileURL, data, &error)) {
        return statusForFileError(error);
    }
    return noErr;
}

OSStatus MusicSequenceFileCreateData(const MusicSequence& sequence, MusicSequenceFileTypeID fileType,
                                     MusicSequenceFileFlags /*flags*/, std::int16_t resolution,
                                     std::vector<std::uint8_t>* outData) {
    if (const OSStatus status = enter(Call::MusicSequenceFileCreateData, sequence); status != noErr) {
        return status;
    }
    return fileData(sequence, fileType, resolution, outData);
}

}  // namespace platform::musicsequence
