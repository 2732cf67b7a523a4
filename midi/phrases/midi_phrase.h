#pragma once

#include "midi/phrases/midi_sequence16.h"
#include "midi/phrases/phrase_event.h"
#include "midi/sequence/sequence_found_delegate.h"
#include "platform/foundation/url.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace zov {

// A phrase: a short accompaniment pattern of at most 16 beats, read from a
// standard MIDI file (a pattern file) into a flat list of phrase events
// sorted by position. Every note becomes a note on and a note off with one
// id, on the phrase's channel; every control change one event on its own
// channel. Program changes, pitch bends and the rest of a file are not
// taken.
//
// The phrase reads a file by loading it into a sixteen-channel sequence of
// its own and being that sequence's delegate while the sequence walks the
// file's events. Lines are printed at once on the calling thread. One
// thread at a time.
class MIDIPhrase : public SequenceFoundDelegate {
public:
    // The longest phrase in beats: later events are not taken.
    static constexpr std::int64_t MAXBEATLENGTH = 16;

    MIDIPhrase() = default;
    ~MIDIPhrase() override = default;
    MIDIPhrase(const MIDIPhrase&) = delete;
    MIDIPhrase& operator=(const MIDIPhrase&) = delete;

    // ---- Set up by the owner ----

    // The MIDI channel (0 to 15) every note takes when the phrase is read;
    // set it before loadPhrase(). A channel outside 0 to 255 reaches the
    // events as 255, which no consumer takes for a channel.
    std::int64_t channel() const { return channel_; }
    void setChannel(std::int64_t channel) { channel_ = channel; }

    // Kept for chord phrases: the note of the phrase's lowest C, and the
    // quantising of chord positions to `quantizePrecision` steps per beat.
    std::uint8_t baseC() const { return baseC_; }
    void setBaseC(std::uint8_t baseC) { baseC_ = baseC; }
    bool quantizeEvents() const { return quantizeEvents_; }
    void setQuantizeEvents(bool quantize) { quantizeEvents_ = quantize; }
    double quantizePrecision() const { return quantizePrecision_; }
    void setQuantizePrecision(double precision) { quantizePrecision_ = precision; }

    // ---- Reading and writing pattern files ----

    // Reads the pattern file at `url` into events(), currentLength(),
    // currentID(), currentURL() and sequence(). Without a file there it
    // prints so and changes nothing; a file that is not a MIDI file leaves
    // a phrase without events.
    virtual void loadPhrase(const platform::foundation::URL& url);
    // Writes the sequence of the last load, as it was loaded, as a standard
    // MIDI file; nothing before the first load.
    virtual void savePhrase(const platform::foundation::URL& url);

    // ---- What the last load found ----

    // The sequence that holds the last loaded file; a new one each load.
    const std::shared_ptr<MIDISequence16>& sequence() const { return sequence_; }
    void setSequence(std::shared_ptr<MIDISequence16> sequence) { sequence_ = std::move(sequence); }
    // Sorted by position after a load; at equal positions in the order the
    // file's tracks were walked.
    const PhraseEvents& events() const { return events_; }
    void setEvents(PhraseEvents events) { events_ = std::move(events); }
    // The file of the last load that found its file.
    const std::optional<platform::foundation::URL>& currentURL() const { return currentURL_; }
    void setCurrentURL(std::optional<platform::foundation::URL> url) { currentURL_ = std::move(url); }
    // The latest event start rounded up to whole beats, at most
    // MAXBEATLENGTH.
    std::int64_t currentLength() const { return currentLength_; }
    void setCurrentLength(std::int64_t length) { currentLength_ = length; }
    // The id the next event gets: after a load, the notes plus control
    // changes taken.
    std::int64_t currentID() const { return currentID_; }
    void setCurrentID(std::int64_t id) { currentID_ = id; }

    // ---- The sequence's walk: one callback per event of the file ----

    // A note at most MAXBEATLENGTH beats in: a note on and a note off (at
    // its end, at most MAXBEATLENGTH) on the phrase's channel. A note whose
    // key already starts at the same position is a duplicate and not taken.
    void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) override;
    // A control change at most MAXBEATLENGTH beats in, on its own channel.
    void foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& event) override;
    // Prints the marker's position; takes nothing.
    void foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>& event) override;
    // Nothing else of a file is taken: the delegate's other callbacks do nothing.

protected:
    // The channel an event takes: channel(), or 255 when that does not fit.
    std::uint8_t eventChannel() const;

private:
    std::shared_ptr<MIDISequence16> sequence_;
    PhraseEvents events_;
    std::optional<platform::foundation::URL> currentURL_;
    std::int64_t currentLength_ = 0;
    std::int64_t currentID_ = 0;
    std::int64_t channel_ = 0;
    std::uint8_t baseC_ = 60;
    bool quantizeEvents_ = true;
    double quantizePrecision_ = 8.0;
    // Position and key of every note on taken since the load began: the
    // duplicate test.
    std::set<std::pair<double, std::uint8_t>> noteStarts_;
};

}  // namespace zov
