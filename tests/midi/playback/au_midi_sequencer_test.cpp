// The sequencer's state, its event list and its loading and saving.
#include "midi/playback/au_midi_sequencer.h"

#include "tests/midi/playback/sequencer_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>

namespace zov {
namespace {

using test::note;
using test::Pattern;
using test::Texts;

// Drives one sequencer through its loads, its settings and a few render cycles, and compares its
// event list, the bytes it hands out, the delegate's calls and the printed lines with exact
// values. Most tests load a small pattern through the fixture at the tick rate, where a beat is
// 480 samples, so times can be read straight from the beats. At 48 kHz a beat is 24000 samples.
// Delegate calls and printed lines pile up during a test, so they are cleared or taken before the
// step whose output is checked.
const std::vector<std::uint8_t> kAllChannels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

struct AUMIDISequencerTest : test::SequencerFixture {};

TEST_F(AUMIDISequencerTest, ANewSequencerIsStoppedAndEmptyWithEveryChannelEnabled) {
    EXPECT_FALSE(sequencer->isPlaying());
    EXPECT_TRUE(sequencer->isEmpty());
    EXPECT_EQ(sequencer->getCurrentEvent(), nullptr);
    EXPECT_TRUE(sequencer->getEventList().empty());
    EXPECT_EQ(sequencer->samplerate(), 48000.0);
    EXPECT_EQ(sequencer->channelFilter(), kAllChannels);
    EXPECT_TRUE(sequencer->isMultiChannel());
    EXPECT_FALSE(sequencer->isLooping());
    EXPECT_EQ(sequencer->getTempoFactor(), 1.0);
    EXPECT_EQ(sequencer->getRate(), 1.0);
    // The messages it makes carry cable 1.
    sequencer->mute(4);
    // Muting queued an all-notes-off (controller 0x7B) for channel 4, hence status B4. A queued
    // message is stamped with the end of the cycle: 1000 + 512 = 1512.
    const auto sent = test::records(sequencer->process(1000, 512));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cable, 1);
    EXPECT_EQ(test::text(sent[0]), "1512: B4 7B 00");
    // The filter lists the enabled channels, not the muted ones, so one mute takes it from 16 to
    // 15.
    EXPECT_EQ(sequencer->channelFilter().size(), 15u);
}

// Each setting is first moved off its default, so that a value reset() restores can be told from
// one it leaves alone. Rate and tempo factor are separate settings: the first survives, the second
// returns to 1.
TEST_F(AUMIDISequencerTest, ResetForgetsTheFileButKeepsRateStatusFilterAndSampleRate) {
    load(note(0.0, 0, 60, 1.0));
    sequencer->setRate(2.0);
    sequencer->setTempoFactor(3.0);
    sequencer->setStatusFilter({0xB0});
    sequencer->setIsLooping(true);
    sequencer->mute(3);
    sequencer->reset();
    EXPECT_TRUE(sequencer->getEventList().empty());
    EXPECT_TRUE(sequencer->isEmpty());
    EXPECT_FALSE(sequencer->isLooping());
    EXPECT_EQ(sequencer->getTempoFactor(), 1.0);
    EXPECT_EQ(sequencer->getRate(), 2.0);
    EXPECT_EQ(sequencer->statusFilter(), std::vector<std::uint8_t>{0xB0});
    // The rate the load set stays; it does not fall back to the 48000 of a new sequencer.
    EXPECT_EQ(sequencer->samplerate(), test::kTickRate);
    EXPECT_EQ(sequencer->channelFilter(), kAllChannels);
}

TEST_F(AUMIDISequencerTest, TheCurrentEventIsThereOnlyInsideTheList) {
    load(note(0.0, 0, 60, 1.0));
    const auto list = sequencer->getEventList();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(sequencer->getCurrentEvent(), list[0]);
    // The two nearest indices outside the list: one past the last event and one before the first.
    // The index is signed, so -1 stays -1 and does not turn into a huge position.
    for (const std::int64_t index : {static_cast<std::int64_t>(list.size()), std::int64_t{-1}}) {
        SCOPED_TRACE(index);
        sequencer->setCurrentEventIndex(index);
        EXPECT_EQ(sequencer->getCurrentEvent(), nullptr);
    }
}

TEST_F(AUMIDISequencerTest, TheListKeepsItsTimesWhenTheSampleRateChanges) {
    load(note(1.0, 0, 60, 1.0), 48000.0);
    const auto before = listTimes();
    EXPECT_EQ(before.back(), 48000);  // the note off at beat 2
    sequencer->setSamplerate(96000.0);
    EXPECT_EQ(listTimes(), before);
    // The event times are fixed in samples at load, but the duration is worked out with the
    // present rate: 48000 samples at 96000 a second are 0.5 s, where they were 1 s before.
    EXPECT_EQ(sequencer->getDurationInSeconds(), 0.5);
    // A rate that is no rate is refused.
    lines.take();
    // NaN needs its own case: every ordered comparison with it is false, so a check for rate <= 0
    // alone would let it through.
    for (const double rate : {0.0, -48000.0, std::nan("")}) {
        sequencer->setSamplerate(rate);
    }
    EXPECT_EQ(sequencer->samplerate(), 96000.0);
    EXPECT_EQ(lines.take(), (Texts{"AUMIDISequencer::ERROR: The sample rate 0.0 is invalid.",
                                   "AUMIDISequencer::ERROR: The sample rate -48000.0 is invalid.",
                                   "AUMIDISequencer::ERROR: The sample rate nan is invalid."}));
    // The next load uses the new rate.
    load(note(1.0, 0, 60, 1.0), 96000.0);
    // The same note off at beat 2, now at 48000 samples a beat: 2 * 48000 = 96000.
    EXPECT_EQ(listTimes().back(), 96000);
}

TEST_F(AUMIDISequencerTest, AFileIsLoadedIntoNoteOnsAndOffsAtHalfTheSampleRatePerBeat) {
    load(note(0.5, 3, 64, 1.0, 90) + test::controlChange(2.0, 3, 7, 100), 48000.0);
    Texts list;
    for (const auto& event : sequencer->getEventList()) {
        list.push_back(test::text(event->event()));
    }
    // At 24000 samples a beat the note starts at 0.5 * 24000 = 12000 and ends at beat 1.5, 36000;
    // the control change at beat 2 is 48000. The low digit of each status is channel 3.
    EXPECT_EQ(list, (Texts{"12000: 93 40 5A", "36000: 83 40 00", "48000: B3 07 64"}));
    EXPECT_FALSE(sequencer->isEmpty());
    EXPECT_EQ(delegate->calls, Texts{"loaded"});
    // The duration reaches to the last event of any kind, here the control change at beat 2, not
    // the end of the note at 1.5.
    EXPECT_EQ(sequencer->getDurationInBeats(), 2.0);
    // Its own lines: the stop, the file, the rewind.
    Texts own;
    for (const std::string& line : lines.take()) {
        // Keeps the lines that begin with the class name; the sequence prints lines of its own
        // during a load.
        if (line.rfind("AUMIDISequencer", 0) == 0) {
            // Cuts off the file's absolute path, which differs from run to run. A line without ":
            // /" gives npos and stays whole.
            own.push_back(line.substr(0, line.find(": /")));
        }
    }
    EXPECT_EQ(own, (Texts{"AUMIDISequencer::stop()", "AUMIDISequencer::seek(0.0)",
                          "AUMIDISequencer: The following MIDI file will be loaded and parsed",
                          "AUMIDISequencer::seek(0.0)"}));
}

TEST_F(AUMIDISequencerTest, AMissingFileIsForgottenAndTheListStays) {
    load(note(0.0, 0, 60, 1.0));
    const auto list = sequencer->getEventList();
    lines.take();
    const std::string missing = (folder / "missing.mid").string();
    sequencer->loadMIDIFile(platform::foundation::URL::fileURL(missing), true);
    // isEmpty() tells whether there is a current file, not whether the list has events: here it is
    // true while the old list is still in place.
    EXPECT_TRUE(sequencer->isEmpty());
    EXPECT_EQ(sequencer->getEventList(), list);
    const Texts printed = lines.take();
    EXPECT_EQ(printed.back(), "AUMIDISequencer::ERROR: The given MIDI file (" + missing + " does not exist.");
}

// The file exists, so it becomes the current file and the load is announced, although nothing
// could be read from it and the duration is 0.
TEST_F(AUMIDISequencerTest, AFileThatIsNoMidiFileStillCountsAsLoaded) {
    const auto url = platform::foundation::URL::fileURL((folder / "text.mid").string());
    test::writeFile(url.path(), "not a MIDI file");
    sequencer->loadMIDIFile(url, true);
    EXPECT_FALSE(sequencer->isEmpty());
    EXPECT_EQ(delegate->calls, Texts{"loaded"});
    EXPECT_EQ(sequencer->getDurationInSamples(), 0);
}

// A file accepted without force waits for the next loop restart, and is
// swapped in there after the restart is announced.
TEST_F(AUMIDISequencerTest, APendingFileIsLoadedAtTheNextLoopRestart) {
    load(note(0.0, 0, 60, 0.5));  // ends at sample 240
    const auto first = sequencer->getEventList();
    const auto second = write(note(0.0, 1, 62, 1.0));
    sequencer->loadMIDIFile(second, false);
    EXPECT_FALSE(sequencer->isEmpty());
    EXPECT_EQ(sequencer->getEventList(), first);
    delegate->calls.clear();

    // Not looping: the end of the data leaves it pending.
    sequencer->start(1000);
    cycle(1000);
    EXPECT_EQ(delegate->calls, Texts{"end"});
    EXPECT_EQ(sequencer->getEventList(), first);

    sequencer->setIsLooping(true);
    sequencer->start(2000);
    cycle(2000);
    // The "end" is left from the first run, as the calls were not cleared in between. The restart
    // is announced before the load it sets off.
    EXPECT_EQ(delegate->calls, (Texts{"end", "loop 1", "loaded"}));
    EXPECT_NE(sequencer->getEventList(), first);
    EXPECT_EQ(listTimes(), (std::vector<AUEventSampleTime>{0, 480}));
    // The new list plays on from where the old one ended, at 2240, inside
    // the cycle: its note ends 480 frames later, where it starts again.
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 272);
    // 2240 + 480 = 2720. The note off comes before the note on of the next pass at the same
    // sample; the other way round, the new note would be cut at once.
    EXPECT_EQ(cycle(2512), (Texts{"2720: 81 3E 00", "2720: 91 3E 64"}));
}

TEST_F(AUMIDISequencerTest, APendingLoadWhoseFileWasTakenAwayKeepsTheList) {
    load(note(0.0, 0, 60, 0.5));
    const auto list = sequencer->getEventList();
    sequencer->loadMIDIFile(write(note(0.0, 1, 62, 1.0)), false);
    // Takes the file away while its load is still pending, so the next restart finds nothing to
    // load.
    sequencer->setCurrentFile(std::nullopt);
    sequencer->setIsLooping(true);
    sequencer->start(1000);
    lines.take();
    cycle(1000);
    EXPECT_EQ(sequencer->getEventList(), list);
    const Texts printed = lines.take();
    // The list lasts 240 samples, so this cycle holds two restarts, at 1240 and 1480. One error
    // line means the first of them already cleared the pending load.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "AUMIDISequencer::ERROR: There is no MIDI file to load."), 1);
    // Nothing is pending any more: the later restarts (every 240 frames)
    // load nothing.
    delegate->calls.clear();
    cycle(1512);
    EXPECT_EQ(delegate->calls, (Texts{"loop 3", "loop 4"}));
}

TEST_F(AUMIDISequencerTest, AnAdoptedMusicSequenceFillsTheListWithoutAFile) {
    auto source = MIDISequence::make<MIDISequence16>();
    source->createNoteEvent(1.0, 2, 60, 100, 0, 1.0f);
    sequencer->loadSequence(source->getMusicSequence());
    // A music sequence brings no file with it, so isEmpty() stays true although the list is
    // filled.
    EXPECT_TRUE(sequencer->isEmpty());
    EXPECT_EQ(delegate->calls, Texts{"loaded"});
    EXPECT_EQ(listTimes(), (std::vector<AUEventSampleTime>{24000, 48000}));
}

TEST_F(AUMIDISequencerTest, InSingleChannelModeEveryLoadMovesTheChannelMessagesBeforeItIsAnnounced) {
    // Reads the statuses inside the callback itself: a channel change made after the announcement
    // would show up here as the file's old channels.
    struct ChannelDelegate : AUMIDISequencerDelegate {
        std::shared_ptr<AUMIDISequencer> sequencer;
        std::vector<std::uint8_t> statuses;
        void onEndOfData() override {}
        void onLoopRestart(std::int64_t) override {}
        void onSequenceLoaded() override {
            for (const auto& event : sequencer->getEventList()) {
                statuses.push_back(event->event().data[0]);
            }
        }
    };
    auto watcher = std::make_shared<ChannelDelegate>();
    watcher->sequencer = sequencer;
    sequencer->setDelegate(watcher);
    // Mode and channel are set before the load, which is what has to apply them.
    sequencer->setIsMultiChannel(false);
    sequencer->setCurrentChannel(5);
    load(note(0.0, 0, 60, 1.0) + test::controlChange(0.5, 9, 7, 1));
    // In order of time: note on at 0, control change at beat 0.5, note off at beat 1. Channels 0
    // and 9 have both become 5.
    EXPECT_EQ(watcher->statuses, (std::vector<std::uint8_t>{0x95, 0xB5, 0x85}));
    // The watcher owns a share of the sequencer it is set on; giving it up here rules out that the
    // two keep each other alive.
    watcher->sequencer.reset();
}

TEST_F(AUMIDISequencerTest, SavingWritesTheLoadedSequenceAndTheSecondFormNothing) {
    load(note(0.0, 0, 60, 1.0));
    const auto saved = folder / "saved.mid";
    const auto ignored = folder / "ignored.mid";
    sequencer->saveMIDIFile2(platform::foundation::URL::fileURL(ignored.string()));
    EXPECT_FALSE(std::filesystem::exists(ignored));
    sequencer->saveMIDIFile(platform::foundation::URL::fileURL(saved.string()));
    // A second sequencer reads the file back, so what it lists can only come from the disk. It
    // needs the same tick rate: at its default 48000 the note off would land on 24000, not 480.
    auto again = AUMIDIMonitor::create<AUMIDISequencer>();
    again->setSamplerate(test::kTickRate);
    again->loadMIDIFile(platform::foundation::URL::fileURL(saved.string()), true);
    Texts reloaded;
    for (const auto& event : again->getEventList()) {
        reloaded.push_back(test::text(event->event()));
    }
    EXPECT_EQ(reloaded, (Texts{"0: 90 3C 64", "480: 80 3C 00"}));
}

TEST_F(AUMIDISequencerTest, TheDumpListsEveryEventInDecimal) {
    sequencer->dumpout();
    EXPECT_EQ(lines.take(), Texts{"AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: "});
    load(note(0.0, 0, 60, 1.0));
    lines.take();
    sequencer->dumpout();
    // Time in samples, then the bytes: 144 is 0x90, a note on for channel 0, and 128 is 0x80, its
    // note off.
    EXPECT_EQ(lines.take(), (Texts{"AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: ",
                                   " - 0 : (144, 60, 100)", " - 480 : (128, 60, 0)"}));
}

TEST_F(AUMIDISequencerTest, ProgramsAndTempoComeFromTheLoadedData) {
    Pattern pattern = note(0.0, 2, 60, 1.0);
    // A program change has a single data byte, the program, so the message is two bytes long.
    pattern.push_back({0.5, {0xC2, 17}});
    load(pattern, 48000.0);
    EXPECT_EQ(sequencer->getPatchForChannel(2), 17);
    // Channels run from 0 to 15; 16 lies just past them and gives program 0.
    EXPECT_EQ(sequencer->getPatchForChannel(16), 0);
    sequencer->loadArranger();  // changes nothing
    EXPECT_EQ(sequencer->getPatchForChannel(2), 17);
    for (const auto& tempo : sequencer->getTempoEvents()) {
        // 0xFD lies outside the channel statuses 0x80 to 0xEF, so a tempo event cannot be taken
        // for a note or a control change.
        EXPECT_EQ(tempo->event().data[0], 0xFD);
    }
}

}  // namespace
}  // namespace zov
