// Debian's openttd-openmsx music, loaded and imported into the node tree;
// what the tree holds is compared with what an independent reader (mido)
// finds in the same files, and the tree is written back and saved, twice.
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;

using test::Bytes;
using test::hex;

// The tree in mido_listing.py's words, without the track a line came from
// and without note-offs (a file's unmatched note-offs are dropped when it is
// read, and its notes left open are closed; notesOfTree() holds the ends).
std::vector<std::string> listingOfTree(const SequenceNode& tree, int division) {
    std::vector<std::string> lines;
    const auto at = [&](double beats) { return std::to_string(std::llround(beats * division)); };
    std::vector<std::shared_ptr<TrackNode>> tracks{tree.tempoTrack()};
    tracks.insert(tracks.end(), tree.tracks().begin(), tree.tracks().end());
    for (const auto& track : tracks) {
        for (const auto& node : track->events()) {
            const std::string tick = at(node->position());
            const auto byte = [](int value) { return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value)}; };
            if (const auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
                lines.push_back("on " + tick + " " + std::to_string(note->channel()) + " " +
                                std::to_string(note->number()) + " " + std::to_string(note->velocity()));
            } else if (const auto tempo = std::dynamic_pointer_cast<TempoEvent>(node)) {
                lines.push_back("tempo " + tick + " " + std::to_string(std::lround(60'000'000.0 / tempo->value())));
            } else if (const auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
                lines.push_back("meta " + tick + " " + hex(byte(meta->type())) + " " + hex(meta->data()));
            } else if (const auto controller = std::dynamic_pointer_cast<MidiControllerEvent>(node)) {
                lines.push_back("message " + tick + " " +
                                hex({controller->getStausByte(), controller->number(), controller->value()}));
            } else if (const auto program = std::dynamic_pointer_cast<MidiProgramChangeEvent>(node)) {
                lines.push_back("message " + tick + " " + hex({program->getStausByte(), program->value()}));
            } else if (const auto pressure = std::dynamic_pointer_cast<MidiChannelPressureEvent>(node)) {
                lines.push_back("message " + tick + " " + hex({pressure->getStausByte(), pressure->value()}));
            } else if (const auto bend = std::dynamic_pointer_cast<MidiPitchBendEvent>(node)) {
                lines.push_back("message " + tick + " " +
                                hex({bend->getStausByte(), bend->bend()->msb, bend->bend()->lsb}));
            } else if (const auto poly = std::dynamic_pointer_cast<MidiPolyPressureEvent>(node)) {
                lines.push_back("message " + tick + " " + hex({poly->getStausByte(), poly->number(), poly->value()}));
            } else {
                ADD_FAILURE() << "a node the files do not call for, at " << tick;
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every note of the tree with its end: "<on tick> <channel> <key> <velocity>
// <off tick> <release velocity>".
std::vector<std::string> notesOfTree(const SequenceNode& tree, int division) {
    std::vector<std::string> notes;
    const auto at = [&](double beats) { return std::to_string(std::llround(beats * division)); };
    for (const auto& track : tree.tracks()) {
        for (const auto& note : track->getNotes()) {
            notes.push_back(at(note->position()) + " " + std::to_string(note->channel()) + " " +
                            std::to_string(note->number()) + " " + std::to_string(note->velocity()) + " " +
                            at(note->position() + static_cast<double>(note->duration())) + " " +
                            std::to_string(note->releaseVelocity()));
        }
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

// The notes of a listing as a sequence reads the file with a track for each
// channel: the tracks of the file are one stream, in time order (of one
// time, in the order of the tracks), and each note-off ends the earliest
// sounding note of its channel and key; a note-off without a note-on is no
// note. Worded as notesOfTree() words them; a note never ended gets no end:
// only its beginning, in `open`.
struct ListedNotes {
    std::vector<std::string> ended;
    std::vector<std::string> open;
};

ListedNotes notesOfListing(const std::vector<std::string>& listed) {
    struct Line {
        long tick = 0;
        std::string kind, channel, key, velocity;
    };
    std::vector<Line> stream;
    for (const std::string& line : listed) {
        std::istringstream fields(line);
        std::string track;
        Line one;
        fields >> track >> one.kind >> one.tick >> one.channel >> one.key >> one.velocity;
        stream.push_back(one);
    }
    std::stable_sort(stream.begin(), stream.end(), [](const Line& a, const Line& b) { return a.tick < b.tick; });
    ListedNotes notes;
    std::map<std::string, std::deque<std::string>> sounding;
    for (const Line& line : stream) {
        auto& queue = sounding[line.channel + " " + line.key];
        const std::string tick = std::to_string(line.tick);
        if (line.kind == "on") {
            queue.push_back(tick + " " + line.channel + " " + line.key + " " + line.velocity);
        } else if (line.kind == "off" && !queue.empty()) {
            notes.ended.push_back(queue.front() + " " + tick + " " + line.velocity);
            queue.pop_front();
        }
    }
    for (const auto& [where, queue] : sounding) {
        notes.open.insert(notes.open.end(), queue.begin(), queue.end());
    }
    return notes;
}

// The tree's notes hold the listing's ended notes exactly, and one more note
// for each never ended (which a read ends with its track).
void expectSameNotes(std::vector<std::string> ofTree, const ListedNotes& listed) {
    for (const std::string& note : listed.ended) {
        const auto found = std::find(ofTree.begin(), ofTree.end(), note);
        EXPECT_NE(found, ofTree.end()) << "the note " << note;
        if (found != ofTree.end()) {
            ofTree.erase(found);
        }
    }
    for (const std::string& begun : listed.open) {
        const auto found = std::find_if(ofTree.begin(), ofTree.end(),
                                        [&](const std::string& note) { return note.starts_with(begun + " "); });
        EXPECT_NE(found, ofTree.end()) << "the note never ended " << begun;
        if (found != ofTree.end()) {
            ofTree.erase(found);
        }
    }
    EXPECT_TRUE(ofTree.empty()) << ofTree.size() << " notes more than the listing's, the first " << ofTree.front();
}

std::vector<std::string> withoutTrackAndNoteOffs(const std::vector<std::string>& listed) {
    std::vector<std::string> lines;
    for (const std::string& line : listed) {
        const std::string rest = line.substr(line.find(' ') + 1);
        if (!rest.starts_with("off ")) {
            lines.push_back(rest);
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The node tree written back into the sequence, saved as bytes.
Bytes treeWrittenBack(MIDISequence& sequence) {
    sequence.sequenceNodeToMusicSequence();
    Bytes bytes;
    EXPECT_EQ(MusicSequenceFileCreateData(sequence.getMusicSequence(), kMusicSequenceFile_MIDIType, 0, 0, &bytes), noErr);
    return bytes;
}

// The platform's own load and save of the file, with a track for each channel.
Bytes loadedAndSaved(const std::string& path) {
    MusicSequence sequence;
    EXPECT_EQ(NewMusicSequence(&sequence), noErr);
    EXPECT_EQ(MusicSequenceFileLoad(sequence, platform::foundation::URL::fileURL(path), kMusicSequenceFile_MIDIType,
                                    kMusicSequenceLoadSMF_ChannelsToTracks),
              noErr);
    Bytes bytes;
    EXPECT_EQ(MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &bytes), noErr);
    return bytes;
}

TEST(RealFilesImport, TheTreeHoldsWhatAnIndependentReaderFindsAndWritesBackAsItWasRead) {
    std::vector<std::string> files;
    for (const auto& path : test::realMidiFiles()) {
        files.push_back(path.string());
    }
    if (files.empty()) {
        GTEST_SKIP() << "No MIDI files in " << test::kRealMidiFolder
                     << ": install Debian's openttd-openmsx (scripts/install-deps lists it).";
    }
    if (!test::midoIsInstalled()) {
        GTEST_SKIP() << "Debian's python3-mido is not installed (scripts/install-deps lists it).";
    }
    const auto listings = test::midoListing(files);
    test::PrintedLines lines;
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        // As a sixteen-channel sequence does it: sixteen tracks, then the file.
        const auto sequence = MIDISequence::make();
        sequence->create(16);
        sequence->loadFromFile(platform::foundation::URL::fileURL(path));
        const auto recorder = std::make_shared<test::RecordingDelegate>();
        sequence->setDelegate(recorder);
        sequence->musicSequenceToSequenceNode();

        MusicTrack tempoTrack;
        ASSERT_EQ(MusicSequenceGetTempoTrack(sequence->getMusicSequence(), &tempoTrack), noErr);
        const int division = sequence->getTrackTimeResolution(tempoTrack);
        const auto& tree = *sequence->getSequenceNode();
        EXPECT_EQ(listingOfTree(tree, division), withoutTrackAndNoteOffs(listings.at(path)));
        // Each note ends where the reader's note-off stands, with its velocity.
        expectSameNotes(notesOfTree(tree, division), notesOfListing(listings.at(path)));

        // Every node was reported once, in the order it was filed.
        std::size_t nodes = tree.tempoTrack()->events().size();
        for (const auto& track : tree.tracks()) {
            nodes += track->events().size();
        }
        EXPECT_EQ(recorder->found.size(), nodes);

        // A track per channel: each imported track's assignment is the channel
        // its notes are on, and a note sits on its channel's track node.
        const std::int64_t count = sequence->getNumberOfTracks();
        double latest = 0.0;
        for (std::int64_t i = 0; i < count; ++i) {
            for (const auto& event : test::eventsOf(sequence->getTrack(i))) {
                latest = std::max(latest, event.time);
                if (event.type == kMusicEventType_MIDINoteMessage && i < 16) {
                    EXPECT_EQ(sequence->getChannelAssignment(static_cast<std::uint8_t>(i)),
                              event.as<platform::midi::MIDINoteMessage>().channel);
                }
            }
        }
        for (const auto& event : test::eventsOf(tempoTrack)) {
            latest = std::max(latest, event.time);
        }
        EXPECT_EQ(sequence->getLength(), latest);
        EXPECT_EQ(sequence->channelAssignments().size(), static_cast<std::size_t>(std::min<std::int64_t>(count, 16)));
        for (std::size_t channel = 0; channel < tree.tracks().size(); ++channel) {
            for (const auto& note : tree.tracks()[channel]->getNotes()) {
                EXPECT_EQ(note->channel(), channel);
            }
        }
        const auto printed = lines.take();
        const auto warnings = std::count_if(printed.begin(), printed.end(), [](const std::string& line) {
            return line.starts_with("MIDISequence::Warnung: Die Anzahl der Spuren (");
        });
        EXPECT_EQ(warnings, std::max<std::int64_t>(count - 16, 0));

        // The tree written back whole saves as the platform saves what it
        // loaded, and loaded, read and written back again, to the same bytes.
        sequence->setDelegate(nullptr);
        const Bytes first = treeWrittenBack(*sequence);
        EXPECT_EQ(first, loadedAndSaved(path));
        test::TempDir folder;
        const std::string again = (folder / "again.mid").string();
        std::ofstream(again, std::ios::binary)
            .write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
        const auto second = MIDISequence::make();
        second->create(16);
        second->loadFromFile(platform::foundation::URL::fileURL(again));
        second->musicSequenceToSequenceNode();
        EXPECT_EQ(treeWrittenBack(*second), first);
        lines.take();
    }
}

}  // namespace
}  // namespace zov
