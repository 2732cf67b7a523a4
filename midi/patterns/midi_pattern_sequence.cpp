// The song of a pattern sequence: its sections and their patterns, and the
// writing of the patterns into music tracks of their own.
#include "midi/patterns/midi_pattern_sequence.h"

#include "common/text_extensions.h"
#include "midi/model/event_nodes.h"
#include "midi/patterns/tempo_track_claims.h"
#include "midi/sequence/track_edits.h"
#include "platform/line_sink.h"
#include "platform/musicsequence/music_sequence_file.h"

#include <algorithm>
#include <any>
#include <string>
#include <utility>

namespace zov {

using platform::printLine;
using namespace platform::musicsequence;

namespace {

const char* const kNoSuchSection = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";
const char* const kNoSuchChannel = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.";
const char* const kSectionCountExhausted = "Fehler: Die Anzahl der Sektionen kann nicht über 65535 wachsen.";

// The music track a pattern was written into, or null.
MIDISequence::MusicTrack linkedTrack(const PatternNode& pattern) {
    const auto* track = std::any_cast<MIDISequence::MusicTrack>(&pattern.link());
    return track != nullptr ? *track : nullptr;
}

bool isTag(const EventNode& node) {
    return dynamic_cast<const MetaChannelPrefixEvent*>(&node) != nullptr ||
           dynamic_cast<const MetaSequenceNumberEvent*>(&node) != nullptr;
}

// Takes the channel-prefix and sequence-number events out of a pattern: the
// pair a write put in, and those a read filed there.
void removeTags(PatternNode& pattern) {
    PatternNode::Events events = pattern.events();
    std::erase_if(events, [](const std::shared_ptr<EventNode>& node) { return isTag(*node); });
    pattern.setEvents(std::move(events));
}

}  // namespace

// ---- Section ----

void MIDIPatternSequence::Section::create() {
    for (int channel = 0; channel < 16; ++channel) {
        patterns_.push_back(std::make_shared<PatternNode>());
    }
    patterns_.front()->addEvent(std::make_shared<MetaTrackNameEvent>(0.0, "New Pattern"));
}

void MIDIPatternSequence::Section::clear() {
    for (const auto& pattern : patterns_) {
        pattern->clearEvents();
    }
}

// ---- The song ----

void MIDIPatternSequence::initialise() {
    MIDISequence::initialise();
    setMaxTracks(10000);
    setLoadFlag(kMusicSequenceLoadSMF_PreserveTracks);
    // The song's music tracks are its patterns' own: the first track goes.
    // The handles are taken first, as each deletion moves the later tracks.
    std::vector<MusicTrack> tracks;
    const std::int64_t count = getNumberOfTracks();
    for (std::int64_t index = 0; index < count; ++index) {
        tracks.push_back(getTrack(index));
    }
    for (const MusicTrack& track : tracks) {
        if (track) {
            deleteTrack(track);
        }
    }
    createSection();
    updateSequence();
}

void MIDIPatternSequence::createSection() {
    if (sections_.size() >= kMaxSections) {
        printLine(kSectionCountExhausted);
        return;
    }
    sections_.push_back(std::make_shared<Section>());
    if (reading_) {
        sections_.back()->clear();  // what a read puts in comes from the file alone
    }
    if (pattern_delegate_) {
        pattern_delegate_->sectionCreated(static_cast<std::uint16_t>(sections_.size()));
    }
}

void MIDIPatternSequence::deleteSection(std::uint16_t at) {
    if (at >= sections_.size()) {
        printLine("Fehler: Die Anzahl der Sektionen ist kleiner als der Index.");
        return;
    }
    clearSection(at);
    sections_.erase(sections_.begin() + at);
    if (pattern_delegate_) {
        pattern_delegate_->sectionDeleted(at);
    }
}

void MIDIPatternSequence::clearSection(std::uint16_t at) {
    if (at >= sections_.size()) {
        printLine("Fehler: Die Anzahl der Sektionen ist kleiner als der Index.");
        return;
    }
    const auto& section = sections_[at];
    for (const auto& pattern : section->patterns()) {
        unlink(*pattern);
        forgetEnd(*pattern);
    }
    section->clear();
}

void MIDIPatternSequence::clearAllSections() {
    // From the last, so each report names the section's index as it stood.
    while (!sections_.empty()) {
        deleteSection(static_cast<std::uint16_t>(sections_.size() - 1));
    }
    createSection();
}

void MIDIPatternSequence::moveSection(std::uint16_t /*from*/, std::uint16_t /*to*/) {}
void MIDIPatternSequence::muteSection(std::uint16_t /*at*/) {}
void MIDIPatternSequence::soloSection(std::uint16_t /*at*/) {}

std::shared_ptr<PatternNode> MIDIPatternSequence::getPattern(std::uint16_t sectionIndex, std::uint8_t channelIndex) {
    if (sectionIndex >= sections_.size()) {
        printLine("Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.");
        if (sectionIndex >= kMaxSections) {
            printLine(kSectionCountExhausted);
            return nullptr;
        }
        while (sections_.size() <= sectionIndex) {
            createSection();
        }
    }
    const auto& patterns = sections_[sectionIndex]->patterns();
    if (channelIndex >= Section::channelCount || channelIndex >= patterns.size()) {
        printLine(kNoSuchChannel);
        return nullptr;
    }
    return patterns[channelIndex];
}

std::shared_ptr<PatternNode> MIDIPatternSequence::slot(std::uint16_t sectionIndex, std::uint8_t channelIndex) {
    if (sectionIndex >= sections_.size()) {
        printLine(kNoSuchSection);
        return nullptr;
    }
    const auto& patterns = sections_[sectionIndex]->patterns();
    if (channelIndex >= Section::channelCount || channelIndex >= patterns.size()) {
        printLine(kNoSuchChannel);
        return nullptr;
    }
    return patterns[channelIndex];
}

bool MIDIPatternSequence::unlink(PatternNode& pattern) {
    if (!pattern.link().has_value()) {
        return false;
    }
    // A track of a music sequence that a load has replaced went with it:
    // there is nothing to dispose of, and nothing failed.
    std::uint32_t index = 0;
    if (const MusicTrack track = linkedTrack(pattern);
        track && musicSequence() && MusicSequenceGetTrackIndex(musicSequence(), track, &index) == noErr) {
        deleteTrack(track);
    }
    pattern.setLink({});
    return true;
}

void MIDIPatternSequence::setPattern(const std::shared_ptr<PatternNode>& patternNode, std::uint16_t sectionIndex,
                                     std::uint8_t channelIndex) {
    const auto replaced = slot(sectionIndex, channelIndex);
    if (!replaced) {
        return;
    }
    if (!patternNode) {
        printLine("Warnung: Das Pattern ist undefiniert.");
        return;
    }
    if (unlink(*replaced)) {
        replaced->clearEvents();
        forgetEnd(*replaced);
    }
    Section& section = *sections_[sectionIndex];
    Section::Patterns patterns = section.patterns();
    patterns[channelIndex] = patternNode;
    section.setPatterns(std::move(patterns));
}

void MIDIPatternSequence::clearPattern(std::uint16_t sectionIndex, std::uint8_t channelIndex) {
    if (const auto pattern = slot(sectionIndex, channelIndex); pattern && unlink(*pattern)) {
        pattern->clearEvents();
        forgetEnd(*pattern);
    }
}

void MIDIPatternSequence::copyPattern(const std::shared_ptr<PatternNode>& /*patternNode*/,
                                      std::uint16_t /*sectionIndex*/, std::uint8_t /*channelIndex*/) {}
void MIDIPatternSequence::movePattern(std::uint16_t /*sectionIndexFrom*/, std::uint8_t /*channelIndexFrom*/,
                                      std::uint16_t /*sectionIndexTo*/, std::uint8_t /*channelIndexTo*/) {}
void MIDIPatternSequence::soloPattern(std::uint16_t /*sectionIndexFrom*/, std::uint8_t /*channelIndexFrom*/,
                                      std::uint16_t /*sectionIndexTo*/, std::uint8_t /*channelIndexTo*/) {}
void MIDIPatternSequence::mutePattern(std::uint16_t /*sectionIndexFrom*/, std::uint8_t /*channelIndexFrom*/,
                                      std::uint16_t /*sectionIndexTo*/, std::uint8_t /*channelIndexTo*/) {}
void MIDIPatternSequence::muteTrack(std::uint8_t /*at*/) {}
void MIDIPatternSequence::soloTrack(std::uint8_t /*at*/) {}

// ---- Writing ----

void MIDIPatternSequence::patternsToMusicSequence() {
    updateSequence();
}

void MIDIPatternSequence::updateSequence() {
    // Tracks that no pattern owns (a loaded file's, for one) would be saved
    // again as empty tracks, one more set with every save and load.
    std::vector<MusicTrack> owned;
    for (const auto& section : sections_) {
        for (const auto& pattern : section->patterns()) {
            if (const MusicTrack track = linkedTrack(*pattern)) {
                owned.push_back(track);
            }
        }
    }
    std::vector<MusicTrack> unowned;
    const std::int64_t count = getNumberOfTracks();
    for (std::int64_t index = 0; index < count; ++index) {
        const MusicTrack track = getTrack(index);
        if (track && std::find(owned.begin(), owned.end(), track) == owned.end()) {
            unowned.push_back(track);
        }
    }
    for (const MusicTrack& track : unowned) {
        deleteTrack(track);
    }
    clear();
    // The tempo track's meta events are the claims of the last write, or a
    // read's, which filed them into the patterns: the patterns write them
    // anew. Its tempo events are the song's tempo map and stay.
    if (const MusicTrack tempoTrack = getTempoTrack()) {
        track_edits::removeMetaEvents(tempoTrack);
    }
    const bool outer = std::exchange(writingWhole_, true);
    const std::size_t sections = sections_.size();
    for (std::size_t index = 0; index < sections; ++index) {
        updateSection(static_cast<std::uint16_t>(index));
    }
    writingWhole_ = outer;
}

void MIDIPatternSequence::updateSection(std::uint16_t sectionIndex) {
    if (sectionIndex >= sections_.size()) {
        printLine("Fehler: Mit der Anzahl der Sektionen stimmt etwas nicht.");
        return;
    }
    removeClaims([&](const tempo_track_claims::Owner& owner) { return owner.section == sectionIndex; });
    const Section::Patterns patterns = sections_[sectionIndex]->patterns();
    bool written = false;
    for (std::size_t channel = 0; channel < patterns.size(); ++channel) {
        const auto& pattern = patterns[channel];
        // Tags alone are no content: a pattern that holds nothing else has no
        // track of its own, and is neither tagged nor written.
        removeTags(*pattern);
        if (pattern->isEmpty()) {
            unlink(*pattern);
            forgetEnd(*pattern);
            continue;
        }
        writePattern(pattern, static_cast<std::uint8_t>(channel), sectionIndex);
        written = true;
    }
    // A section that holds nothing still leaves its first pattern's tags in
    // a track: a file of the song then names every section it has, and a
    // read may take a file's section numbers no further than its tracks.
    if (!written && !patterns.empty()) {
        writePattern(patterns.front(), 0, sectionIndex);
    }
}

void MIDIPatternSequence::updateTrack(std::uint8_t channelIndex) {
    if (channelIndex >= Section::channelCount) {
        printLine("Fehler: Mit dem Pattern Index (Kanal) stimmt etwas nicht.");
        return;
    }
    removeClaims([&](const tempo_track_claims::Owner& owner) { return owner.channel == channelIndex; });
    const std::size_t sections = sections_.size();
    for (std::size_t index = 0; index < sections; ++index) {
        if (const auto pattern = getPattern(static_cast<std::uint16_t>(index), channelIndex)) {
            writePattern(pattern, channelIndex, static_cast<std::uint16_t>(index));
        }
    }
}

void MIDIPatternSequence::updatePattern(std::uint16_t /*id*/) {}

void MIDIPatternSequence::writePattern(const std::shared_ptr<PatternNode>& pattern, std::uint8_t channel,
                                       std::uint16_t section) {
    // One pair of tags, standing first: a reader meets them before anything
    // else of the pattern, the name at beat 0 included.
    removeTags(*pattern);
    if (pattern->isEmpty()) {
        forgetEnd(*pattern);  // what it was read with is gone, and its end with it
    }
    pattern->addEvent(std::make_shared<MetaChannelPrefixEvent>(0.0, channel));
    pattern->addEvent(std::make_shared<MetaSequenceNumberEvent>(0.0, section));
    PatternNode::Events events = pattern->events();
    std::rotate(events.begin(), events.end() - 2, events.end());
    pattern->setEvents(std::move(events));

    pattern->setChannel(channel);
    pattern->setOffset(4.0 * section);
    unlink(*pattern);
    const MusicTrack track = createTrack();
    if (track) {
        pattern->setLink(track);
    }
    const auto outer = std::exchange(writingOwner_, tempo_track_claims::Owner{section, channel});
    patternNodeToMusicTrack(pattern, track);
    writingOwner_ = outer;
    // The end a read gave the pattern; events past it lengthen the track.
    if (const double end = keptEnd(*pattern); track && end > 0.0) {
        setTrackLength(track, end);
    }
}

void MIDIPatternSequence::removeClaims(const std::function<bool(const tempo_track_claims::Owner&)>& whose) {
    // A whole write has emptied the tempo track of claims already; walking
    // it again for every section would cost its length each time.
    if (writingWhole_) {
        return;
    }
    if (const MusicTrack tempoTrack = getTempoTrack()) {
        tempo_track_claims::removeClaims(tempoTrack, whose);
    }
}

void MIDIPatternSequence::sequenceNodeToMusicSequence() {}

void MIDIPatternSequence::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                                                  const MusicTrack& musicTrack) {
    if (!musicSequence()) {
        printLine("Fehler: Die Ziel Sequenz ist undefiniert.");
        return;
    }
    if (!patternNode) {
        printLine("Fehler: Das Quell Pattern ist undefiniert.");
        return;
    }
    if (!musicTrack) {
        printLine("Fehler: Die Ziel Spur ist undefiniert.");
        return;
    }
    // The writers put each event into the track of its channel; while this
    // pattern is written, that is the pattern's own track for every channel.
    const MusicTrack outer = std::exchange(writingTrack_, musicTrack);
    for (const auto& event : patternNode->eventChildren()) {
        if (writingOwner_ && tempo_track_claims::isClaimedKind(*event)) {
            writeClaimed(event, *writingOwner_);
        } else {
            eventsToMusicTrack(event, musicTrack, 0.0);
        }
    }
    writingTrack_ = outer;
}

void MIDIPatternSequence::writeClaimed(const std::shared_ptr<EventNode>& event, tempo_track_claims::Owner owner) {
    const MusicTrack tempoTrack = getTempoTrack();
    if (!tempoTrack) {
        return;  // the line that says why is printed
    }
    std::optional<std::array<std::uint8_t, 3>> tempo;
    const auto tempoNode = std::dynamic_pointer_cast<TempoEvent>(event);
    if (tempoNode) {
        tempo = tempo_track_claims::setTempoBytes(tempoNode->value());
        if (!tempo) {
            printLine("Fehler: Das Tempo " + describe(tempoNode->value()) + " bei " +
                      describe(tempoNode->position()) + " ist kein Tempo; es wird nicht geschrieben.");
            return;
        }
    }
    OSStatus status = tempo_track_claims::addClaim(tempoTrack, event->position(), owner);
    if (status == noErr && tempoNode) {
        // A file holds one kind of tempo change: the set-tempo event.
        status = tempo_track_claims::addSetTempo(tempoTrack, event->position(), *tempo);
    }
    if (status != noErr) {
        printLine("Fehler: " + std::to_string(status) + ". Das Event bei " + describe(event->position()) +
                  " konnte nicht in die Tempo Spur geschrieben werden.");
        return;
    }
    if (!tempoNode) {
        const MusicTrack outer = std::exchange(writingTrack_, tempoTrack);
        eventsToMusicTrack(event, tempoTrack, 0.0);
        writingTrack_ = outer;
    }
}

MIDISequence::MusicTrack MIDIPatternSequence::getTrack(std::int64_t trackIndex) {
    return writingTrack_ ? writingTrack_ : MIDISequence::getTrack(trackIndex);
}

std::size_t MIDIPatternSequence::tracksToWrite() const {
    std::size_t tracks = 0;
    for (const auto& section : sections_) {
        std::size_t holding = 0;
        for (const auto& pattern : section->patterns()) {
            const auto& events = pattern->events();
            holding += std::any_of(events.begin(), events.end(),
                                   [](const std::shared_ptr<EventNode>& node) { return !isTag(*node); })
                           ? 1
                           : 0;
        }
        tracks += std::max<std::size_t>(holding, 1);
    }
    return tracks;
}

void MIDIPatternSequence::saveToFile(const URL& url) {
    // A read takes back no more tracks than maxTracks(): a song that needs
    // more would not come back whole from its file, so it is not written.
    if (const std::size_t tracks = tracksToWrite(); tracks > maxTracks()) {
        printLine("Fehler: Der Song braucht " + std::to_string(tracks) + " Spuren, gelesen werden höchstens " +
                  std::to_string(maxTracks()) + "; die MIDI Datei wird nicht gespeichert.");
        return;
    }
    patternsToMusicSequence();
    MIDISequence::saveToFile(url);
}

}  // namespace zov
