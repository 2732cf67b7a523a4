// Reading a pattern song: the music sequence walked track by track, the
// tags of each track choosing the pattern that receives what follows them.
#include "midi/model/event_nodes.h"
#include "midi/model/record_wrappers.h"
#include "midi/patterns/midi_pattern_sequence.h"
#include "midi/sequence/iterated_event.h"
#include "midi/sequence/sequence_log.h"
#include "platform/line_sink.h"
#include "platform/midi/extended_tempo_event.h"
#include "platform/midi/meta_event.h"
#include "platform/musicsequence/music_event_iterator.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zov {

using platform::printLine;
using namespace platform::musicsequence;

// The base call has to come first, since musicTrackToPatterns() builds the sections from whatever
// the music sequence holds at that moment.
void MIDIPatternSequence::loadFromFile(const URL& url) {
    MIDISequence::loadFromFile(url);
    musicTrackToPatterns();
}

// Starts from the one fresh section that clearAllSections() leaves and lets the read fill it.
// Afterwards the event count tells whether the file reached the first pattern: if it began with
// one event and now has three, 3 > 1 and the fresh name goes, leaving the file's two. If the count
// has not grown, the name stays.
void MIDIPatternSequence::musicTrackToPatterns() {
    clearAllSections();
    const auto fresh = sections_.front()->patterns().front();
    // A copy taken before the read: it marks which nodes are not the file's, and the loop below
    // can remove them without walking the list it is shrinking.
    const PatternNode::Events name = fresh->events();
    // Raised only after clearAllSections(), so the fresh first section still gets its name while
    // sections added by the read start empty.
    reading_ = true;
    musicSequenceToSequenceNode();
    reading_ = false;
    // A file that gives the first pattern anything brings that pattern's
    // own name along; the fresh name would only double it.
    if (fresh->getEventCount() > static_cast<std::int64_t>(name.size())) {
        for (const auto& node : name) {
            fresh->removeEvent(node);
        }
    }
}

// Resets the state of the read, walks the tempo track, then the music tracks in index order. The
// chosen section and channel are reset here but not between tracks, so a track without tags goes
// on filling the pattern chosen last. Sections already present are not emptied here;
// musicTrackToPatterns() does that beforehand.
void MIDIPatternSequence::musicSequenceToSequenceNode() {
    if (!musicSequence()) {
        printLine("Fehler: Die Sequenz ist undefiniert.");
        return;
    }
    currentPattern_ = nullptr;
    currentChannelIndex_ = 0;
    currentPatternIndex_ = 0;
    sectionRefused_ = false;
    // The kept ends belong to the previous read; left in place, they could only be raised by this
    // one, never lowered.
    keptEnds_.clear();
    setSequenceLength(0.0);
    // A read replaces what the node tree held, as it replaces the sections.
    if (const auto tree = sequenceNode()) {
        tree->clear();
    }
    printLine("\nDiagnose:");
    printLine("--------------------------------- Pattern Sequence ------------------------------------START");

    // The tracks are counted first: the count bounds the sections a read
    // makes, the tempo track's tags included. A file of the song has a track
    // for every section, so a section number past its tracks is a hostile
    // file's, which would otherwise cost a section for every number below.
    std::uint32_t count = 0;
    const OSStatus countStatus = MusicSequenceGetTrackCount(musicSequence(), &count);
    if (countStatus != noErr) {
        printLine(sequence_log::numbered(206, " Fehler: ", countStatus,
                                         "Die Anzahl der Spuren konnte nicht ermittelt werden."));
        checkStatus(countStatus);
    }
    // With 3 tracks the limit is min(3, 10000) + 1 = 4, so sections 0 to 3 may be made; with no
    // tracks, section 0 is still allowed. It must be set before the tempo track is walked, because
    // selectBy() checks against it there too.
    readableSections_ = std::min<std::size_t>(std::min<std::size_t>(count, maxTracks()) + 1, kMaxSections);

    MusicTrack tempoTrack;
    const OSStatus tempoStatus = MusicSequenceGetTempoTrack(musicSequence(), &tempoTrack);
    if (tempoStatus == noErr) {
        getTrackLength(tempoTrack);
        getTrackTimeResolution(tempoTrack);
        // Index -1 marks the tempo track for the whole walk: it turns on unclaimTempo(), keeps
        // tags out of the patterns and makes readTrackNode() refuse user events.
        iterateEvents(tempoTrack, -1);
    } else {
        printLine(
            sequence_log::numbered(188, " Fehler: ", tempoStatus, "Die Tempo Spur konnte nicht ermittelt werden."));
        checkStatus(tempoStatus);
    }

    for (std::uint32_t index = 0; index < count; ++index) {
        if (index >= maxTracks()) {
            printLine("Warnung: Die Anzahl der Spuren in der Sequenz ist größer als das Maximum: " +
                      std::to_string(maxTracks()) + ".");
            break;
        }
        MusicTrack track;
        const OSStatus status = MusicSequenceGetIndTrack(musicSequence(), index, &track);
        if (status != noErr) {
            printLine(
                sequence_log::numbered(225, " Fehler: ", status, "Für den Index konnte keine Spur ermittelt werden."));
            checkStatus(status);
            break;
        }
        readTrackProperties(track);
        // Also drops what the tempo track's walk recorded, so the length of the tempo track never
        // counts as the end of a pattern.
        filledByTrack_.clear();
        iterateEvents(track, index);
        keepTrackEnd(track);
    }
    // The list holds its patterns strongly; emptying it keeps the last track's patterns from being
    // held beyond the read.
    filledByTrack_.clear();

    readableSections_ = kMaxSections;
    printLine("\nDiagnose:");
    printLine("--------------------------------- Pattern Sequence -------------------------------------STOP\n");
}

// Walks one track from its first event to its last, handing each readable event to readEvent(). An
// event that cannot be read costs a line and is passed over, while a failed step ends the walk.
// Once the iterator exists, every way out of the loop leads to its disposal at the end.
void MIDIPatternSequence::iterateEvents(const MusicTrack& track, std::int64_t index) {
    if (!track) {
        printLine("Fehler: Die Spur ist undefiniert.");
        return;
    }
    MusicEventIterator iterator;
    const OSStatus made = NewMusicEventIterator(track, &iterator);
    if (made != noErr) {
        printLine(sequence_log::numbered(266, " Fehler: ", made, "Es konnte kein Iterator erzeugt werden."));
        return;
    }
    std::uint8_t hasEvent = 0;
    const OSStatus asked = MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
    if (asked != noErr) {
        printLine(sequence_log::numbered(275, " Fehler: ", asked,
                                         "Es konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
        hasEvent = 0;
    }
    // Each walk starts with a new watch, so tags at the end of one track cannot claim a tempo
    // event in the next.
    claimWatch_ = {};
    while (hasEvent != 0) {
        IteratedEvent event;
        OSStatus read = readIteratedEvent(iterator, event);
        if (read == noErr && index < 0) {
            // Called for every event of the tempo track, not just tempo events, because the watch
            // has to see the tags that come before them. It must run before readEvent(), which
            // would otherwise send a claimed tempo to the tempo track node.
            read = unclaimTempo(iterator, event);
        }
        if (read != noErr) {
            printLine(sequence_log::numbered(296, " Fehler: ", read,
                                             "Zum Event konnten keine Informationen abgerufen werden."));
        } else {
            ensureSongLength(event.time);
            readEvent(event.time, event.type, event.record, index);
        }
        const OSStatus hasNext = MusicEventIteratorHasNextEvent(iterator, &hasEvent);
        if (hasNext != noErr) {
            printLine(
                sequence_log::numbered(1150, " Warnung: ", hasNext, "Das Folge Event konnte nicht ermittelt werden."));
            checkStatus(hasNext);
        }
        const OSStatus moved = MusicEventIteratorNextEvent(iterator);
        if (moved != noErr) {
            printLine(sequence_log::numbered(1157, " Warnung: ", moved,
                                             "Das Folge Event konnte nicht abgerufen werden (Ende der Spur?)."));
            checkStatus(moved);
            break;  // an iterator that cannot step would hand over the same event for ever
        }
    }
    DisposeMusicEventIterator(iterator);
}

// Decodes the record and picks the node's holder by its kind: a track node, the tempo track node
// or the pattern chosen by the tags. For example, tags for channel 3 and section 2 in the tempo
// track only move the choice, and a time signature after them lands in that pattern; in a music
// track the tags are stored as well.
void MIDIPatternSequence::readEvent(MusicTimeStamp time, MusicEventType type, std::span<const std::uint8_t> record,
                                    std::int64_t index) {
    const DecodedEvent decoded = decodeEvent(time, type, record);
    switch (decoded.missing) {
        case DecodedEvent::Missing::record:
            printLine("Fehler: Es wurde ein NULL Pointer als Event übergeben!");
            return;
        case DecodedEvent::Missing::sysExRecord:
            printLine("MIDISequence::Error: Sysex event pointer is nil.");
            return;
        case DecodedEvent::Missing::nothing:
            break;
    }
    if (!decoded.node) {
        return;  // an event that makes no node only grew the song
    }
    std::shared_ptr<PatternNode> holder;
    switch (decoded.kind) {
        case DecodedEvent::Kind::user:
            holder = readTrackNode(index);
            break;
        case DecodedEvent::Kind::tempo:
            holder = sequenceNode() ? sequenceNode()->getTempoTrack() : nullptr;
            break;
        default: {
            // The tags choose the pattern they themselves land in; those of
            // the tempo track are the song's claims, not a pattern's events.
            const TagRead tag = selectBy(*decoded.node);
            if (tag == TagRead::refused || (tag == TagRead::taken && index < 0)) {
                return;
            }
            holder = readPattern();
            // A tag lands in the pattern it selects with the other tag's
            // choice of the moment, and a write takes it out again: only
            // what else a track puts into a pattern makes it the track's.
            if (holder && tag == TagRead::none && (filledByTrack_.empty() || filledByTrack_.back() != holder)) {
                filledByTrack_.push_back(holder);
            }
        }
    }
    if (!holder) {
        return;  // the line that says why is printed
    }
    // The node is added before the delegate hears of it, so the delegate is told about an event
    // its holder has already been given.
    holder->addEvent(decoded.node);
    if (delegate()) {
        decoded.report(*delegate());
    }
    if (decoded.kind == DecodedEvent::Kind::unknownMeta) {
        printLine("Warnung: Unbekanntes Meta Event erhalten.");
    }
}

std::shared_ptr<TrackNode> MIDIPatternSequence::readTrackNode(std::int64_t index) {
    const auto tree = sequenceNode();
    // The upper bound guards the cast below: index 65536 would wrap to 0 and put the event into
    // the first track's node.
    if (index < 0 || index > std::numeric_limits<std::uint16_t>::max() || !tree || tree->tracks().empty()) {
        printLine("Fehler: Für das Event der Spur " + std::to_string(index) +
                  " gibt es keine Spur im Song; es wird übersprungen.");
        return nullptr;
    }
    return tree->getTrack(static_cast<std::uint16_t>(index));
}

// Each tag changes only its own half of the choice, so the two may come in either order and the
// other half keeps its earlier value. The channel is taken as read; a value above 15 is turned
// away later by getPattern(), which gives null.
MIDIPatternSequence::TagRead MIDIPatternSequence::selectBy(const EventNode& node) {
    if (const auto* prefix = dynamic_cast<const MetaChannelPrefixEvent*>(&node)) {
        currentChannelIndex_ = prefix->getPrefix();
        return TagRead::taken;
    }
    const auto* number = dynamic_cast<const MetaSequenceNumberEvent*>(&node);
    if (number == nullptr) {
        return TagRead::none;
    }
    const std::uint16_t section = number->getSequenceNumber();
    // A number past the limit is still accepted when the song already has that section, as
    // choosing it makes nothing new. With a limit of 4 and one section, 3 is taken and 4 refused.
    if (section >= readableSections_ && section >= sections_.size()) {
        printLine("Fehler: Die Sektion " + std::to_string(section) + " liegt hinter den " +
                  std::to_string(readableSections_ - 1) + " Spuren der Sequenz; was ihr folgt, wird übergangen.");
        // Stays set across channel tags and into later tracks until a section number is accepted;
        // a channel tag alone does not lift it.
        sectionRefused_ = true;
        return TagRead::refused;
    }
    currentPatternIndex_ = section;
    sectionRefused_ = false;
    return TagRead::taken;
}

// Leaves the event untouched and returns noErr unless it is a tempo event claimed by tags. A
// claimed one is replaced in the track itself, so the music sequence changes during the read.
OSStatus MIDIPatternSequence::unclaimTempo(const MusicEventIterator& iterator, IteratedEvent& event) {
    const auto owner = claimWatch_.claims(event.time, event.type, event.record);
    if (!owner || event.type != kMusicEventType_ExtendedTempo) {
        return noErr;
    }
    platform::midi::ExtendedTempoEvent tempo{};
    // Copies at most the bytes the record has; with a shorter record the remaining fields keep
    // their zeros.
    std::memcpy(&tempo, event.record.data(), std::min(sizeof tempo, event.record.size()));
    // A set-tempo event in a MIDI file holds microseconds per quarter note, so 120 bpm corresponds
    // to 60000000 / 120 = 500000. When no bytes come back, the event stays an ordinary tempo
    // event.
    const auto bytes = tempo_track_claims::setTempoBytes(tempo.bpm);
    if (!bytes) {
        return noErr;
    }
    MyMIDIMetaEvent record(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    record.ext.metaEventType = META_SETTEMPO;
    // The size is counted up to the data member plus the payload length, since the record's length
    // varies with what it carries.
    const OSStatus changed = MusicEventIteratorSetEventInfo(
        iterator, kMusicEventType_Meta, record.MIDIMetaEventPtr(),
        offsetof(platform::midi::MIDIMetaEvent, data) + record.ext.dataLength);
    // After the replacement `event` still describes the old tempo record, so it is read again
    // before the caller decodes it.
    return changed != noErr ? changed : readIteratedEvent(iterator, event);
}

// Gives the track's length to every pattern the walk filled. A pattern fed by several tracks keeps
// the longest: ends of 16 and then 12 beats leave 16.
void MIDIPatternSequence::keepTrackEnd(const MusicTrack& track) {
    if (filledByTrack_.empty()) {
        return;
    }
    const double end = getTrackLength(track);
    for (const auto& pattern : filledByTrack_) {
        KeptEnd& kept = keptEnds_[pattern.get()];
        // True for an entry just created and for one left by a destroyed pattern whose address is
        // in use again; both start over from 0.
        if (kept.pattern.lock() != pattern) {
            kept = {pattern, 0.0};
        }
        kept.beats = std::max(kept.beats, end);
    }
}

// Returns 0.0 when no end is kept, which as a lower bound demands nothing. The weak pointer is
// checked because the map's key is a bare address that a newer pattern may have taken over.
double MIDIPatternSequence::keptEnd(const PatternNode& pattern) const {
    const auto found = keptEnds_.find(&pattern);
    if (found == keptEnds_.end() || found->second.pattern.lock().get() != &pattern) {
        return 0.0;
    }
    return found->second.beats;
}

void MIDIPatternSequence::forgetEnd(const PatternNode& pattern) {
    keptEnds_.erase(&pattern);
}

// Looks the pattern up afresh for each node, since a tag may just have moved the choice.
// getPattern() may append sections up to the chosen one; a refused section never reaches it and
// yields null.
std::shared_ptr<PatternNode> MIDIPatternSequence::readPattern() {
    currentPattern_ = sectionRefused_ ? nullptr : getPattern(currentPatternIndex_, currentChannelIndex_);
    return currentPattern_;
}

}  // namespace zov
