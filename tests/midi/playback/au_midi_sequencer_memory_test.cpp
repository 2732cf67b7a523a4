// Loading into the sequencers with less memory than a load needs: the load
// fails as one of a file that cannot be read does, with its lines, and
// leaves an empty sequence that plays nothing; nothing is thrown.
#include "midi/playback/au_midi_sequencer.h"
#include "midi/playback/midi_sequencer.h"

#include "platform/audioengine/av_audio_engine.h"
#include "platform/audiounit/av_audio_format.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "tests/midi/playback/sequencer_test_support.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace zov {
namespace {

namespace ms = platform::musicsequence;
using platform::foundation::URL;
using Lines = std::vector<std::string>;

// A sequence's lines for a load, or a read into its node tree, that failed
// for want of memory.
Lines memoryFailure(const std::string& sentence) {
    return {"MIDISequence::Fehler: -108. ", sentence, "Fehler: -108",
            "The operation couldn\u2019t be completed. (OSStatus error -108.)", "Etwas ist fehlgeschlagen."};
}
const Lines kFileNotLoaded = memoryFailure("Die MIDI Datei konnte nicht geladen werden.");
const Lines kSequenceNotRead = memoryFailure("Die Sequenz konnte nicht eingelesen werden.");

bool contains(const Lines& lines, const Lines& block) {
    return std::search(lines.begin(), lines.end(), block.begin(), block.end()) != lines.end();
}

struct AUMIDISequencerMemory : test::SequencerFixture {
    // 3,000 notes, 6,000 events.
    URL notes = [this] {
        const test::Bytes bytes = test::noteRunFile(3000);
        const auto path = folder / "notes.mid";
        test::writeFile(path, std::string(bytes.begin(), bytes.end()));
        return URL::fileURL(path.string());
    }();
};

// With budgets from a hundred kilobytes up to what the load needs, each a
// quarter more than the one before, memory runs out in the read, the import
// and the list the file's 6,000 events make, for a file loaded now and for a
// music sequence adopted: each time the sequence's lines for status -108,
// the load announced, 16 empty tracks and an empty list, nothing playing.
// Then the load is whole.
TEST_F(AUMIDISequencerMemory, ALoadThatCannotGetItsMemoryLoadsAsAFileThatCannotBeRead) {
    struct Case {
        const char* name;
        std::function<void()> load;
        std::vector<Lines> failures;  // the lines of one step or another
    };
    ms::MusicSequence adopted;  // the file, loaded before each budget
    const Case cases[] = {
        {"a file loaded now", [&] { sequencer->loadMIDIFile(notes, true); }, {kFileNotLoaded, kSequenceNotRead}},
        {"a music sequence adopted", [&] { sequencer->loadSequence(adopted); }, {kSequenceNotRead}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        for (double budget = 100'000;; budget *= 1.25) {
            SCOPED_TRACE(budget);
            ASSERT_LT(budget, 1e9);
            sequencer->loadSequence(ms::MusicSequence{});  // the list before goes first
            ASSERT_EQ(ms::NewMusicSequence(&adopted), ms::noErr);
            ASSERT_EQ(ms::MusicSequenceFileLoad(adopted, notes, ms::kMusicSequenceFile_MIDIType, 1), ms::noErr);
            lines.take();
            delegate->calls.clear();
            {
                const test::HeapBudget heap(static_cast<std::size_t>(budget));
                c.load();
            }
            const Lines said = lines.take();
            EXPECT_EQ(delegate->calls, test::Texts{"loaded"});
            if (sequencer->getEventList().size() == 6000) {
                break;
            }
            ++failures;
            ASSERT_TRUE(std::any_of(c.failures.begin(), c.failures.end(),
                                    [&](const Lines& failure) { return contains(said, failure); }));
            const auto sequence = sequencer->sequence();
            ASSERT_EQ(sequence->getNumberOfTracks(), 16);
            for (std::int64_t i = 0; i < 16; ++i) {
                EXPECT_TRUE(sequence->isEmpty(sequence->getTrack(i)));
            }
            EXPECT_TRUE(sequencer->getEventList().empty());
            EXPECT_FALSE(sequencer->isPlaying());
        }
        EXPECT_GE(failures, 5);
    }
}

// The engine's file player reads a file into a sequence, then loads the
// bytes of that sequence: under each budget it says -108 where memory ran
// out, or it has read and loaded the file whole.
TEST_F(AUMIDISequencerMemory, TheEnginePlayersParsedLoadSaysWhereMemoryRanOut) {
    namespace ae = platform::audioengine;
    const auto engine = std::make_shared<ae::AVAudioEngine>();
    ASSERT_TRUE(engine->enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline,
                                                  *platform::audiounit::AVAudioFormat::standardFormat(48000.0, 2),
                                                  512));
    ASSERT_TRUE(engine->startAndReturnError());
    MIDISequencer player;
    player.connect(engine);
    int failures = 0;
    for (double budget = 100'000;; budget *= 1.25) {
        SCOPED_TRACE(budget);
        ASSERT_LT(budget, 1e9);
        {
            const test::HeapBudget heap(static_cast<std::size_t>(budget));
            player.loadMIDIFileAndParse(notes);
        }
        const Lines said = lines.take();
        if (std::none_of(said.begin(), said.end(),
                         [](const std::string& line) { return line.find("-108") != std::string::npos; })) {
            EXPECT_EQ(player.sequences()->getSequenceNode()->getTrack(0)->events().size(), 3000u);
            EXPECT_EQ(said.back(), "MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data.");
            break;
        }
        ++failures;
    }
    EXPECT_GE(failures, 5);
}

}  // namespace
}  // namespace zov
