// Loading and importing MIDI files with less memory than they need: the
// sequence fails as it does for a file it cannot read, with its status and
// lines, and holds 16 empty tracks; nothing is thrown.
#include "midi/sequence/midi_sequence.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/sanitizers.h"
#include "tests/midi/sequence/sequence_test_support.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace zov {
namespace {

using namespace platform::musicsequence;
using platform::foundation::URL;
using test::concat;
using test::Lines;
using test::statusReport;

const Lines kLoadFailed = concat({"MIDISequence::Fehler: -108. \nDie MIDI Datei konnte nicht geladen werden."},
                                 statusReport(-108, "Etwas ist fehlgeschlagen."));
const Lines kImportFailed = concat({"MIDISequence::Fehler: -108. \nDie Sequenz konnte nicht eingelesen werden."},
                                   statusReport(-108, "Etwas ist fehlgeschlagen."));

URL writeFile(const std::filesystem::path& path, const test::Bytes& bytes) {
    test::writeFile(path, std::string(bytes.begin(), bytes.end()));
    return URL::fileURL(path.string());
}

// A sequence as a file that cannot be loaded leaves it, after the import.
void expectSixteenEmptyTracks(MIDISequence& sequence) {
    EXPECT_EQ(sequence.getNumberOfTracks(), 16);
    for (std::int64_t i = 0; i < 16; ++i) {
        EXPECT_TRUE(sequence.isEmpty(sequence.getTrack(i)));
    }
    const auto tree = sequence.getSequenceNode();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->numberOfTracks(), 16);
    for (const auto& track : tree->tracks()) {
        EXPECT_TRUE(track->events().empty());
    }
    EXPECT_TRUE(tree->getTempoTrack()->events().empty());
    EXPECT_EQ(sequence.channelAssignments().size(), 16u);
}

using MIDISequenceMemory = test::SequenceFixture;

// With budgets from a hundred kilobytes up to what the step needs, each a
// quarter more than the one before, memory runs out in the load, or in the
// import of a file loaded whole, at one place after another: each time with
// the step's status report, the sequence as a failed load leaves it and
// every iterator disposed of. Then the file is read whole.
TEST_F(MIDISequenceMemory, ALoadThatCannotGetItsMemoryFailsAsAFileThatCannotBeRead) {
    test::TempDir folder;
    const URL url = writeFile(folder / "notes.mid", test::noteRunFile(3000));
    sequence->setDelegate(nullptr);
    const int iterators = faults::liveIteratorCount();
    for (const bool budgetedLoad : {true, false}) {
        SCOPED_TRACE(budgetedLoad ? "the load" : "the import");
        const Lines& failed = budgetedLoad ? kLoadFailed : kImportFailed;
        int failures = 0;
        Lines said{"not yet"};
        for (double budget = 100'000; !said.empty() && budget < 1e9; budget *= 1.25) {
            SCOPED_TRACE(budget);
            if (!budgetedLoad) {
                // What the last import read goes first: the room it gave
                // back would hold the new one.
                sequence->loadFromFile(URL::fileURL((folder / "missing.mid").string()));
                sequence->musicSequenceToSequenceNode();
                sequence->loadFromFile(url);
                lines.take();
            }
            {
                const test::HeapBudget heap(static_cast<std::size_t>(budget));
                if (budgetedLoad) {
                    sequence->loadFromFile(url);
                }
                sequence->musicSequenceToSequenceNode();
            }
            said = lines.take();
            if (!said.empty()) {
                ASSERT_EQ(said, test::printed(failed));
                ++failures;
                expectSixteenEmptyTracks(*sequence);
                EXPECT_EQ(faults::liveIteratorCount(), iterators);
            }
        }
        ASSERT_TRUE(said.empty()) << "read at last";
        EXPECT_GE(failures, 5);
        EXPECT_EQ(sequence->getSequenceNode()->getTrack(0)->events().size(), 3000u);
    }
}

// ---- Under a limit on the process's address space ----

// The file of 2,097,150 events (6.3 MB) that the reader takes at most, and
// the memory it is given: where the process stands, and this much more. The
// load needs about 220 MB at its peak, the node tree of the whole file more.
constexpr std::uint32_t kLargestNotes = 1'048'575;
constexpr rlim_t kHeadroom = rlim_t{64} << 20;

// The address space the process takes now.
rlim_t addressSpace() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Keeps the process's address space to where it stands, and kHeadroom more,
// for as long as it lives.
class AddressSpaceLimit {
public:
    AddressSpaceLimit() {
        ::getrlimit(RLIMIT_AS, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = addressSpace() + kHeadroom;
        ok_ = ::setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

// The child: the platform's load of the file, then the sequence's load and
// import, under the limit; then the import of the file loaded without it.
class LoadUnderALimitRole : public test::SequenceFixture {
    void TestBody() override {
        const URL url = URL::fileURL(test::childArguments().at(0));
        sequence->setDelegate(nullptr);
        {
            const AddressSpaceLimit limit;
            ASSERT_TRUE(limit.ok());
            MusicSequence platformSequence;
            ASSERT_EQ(NewMusicSequence(&platformSequence), noErr);
            EXPECT_EQ(MusicSequenceFileLoad(platformSequence, url, kMusicSequenceFile_MIDIType, 1),
                      kAudio_MemFullError);
            sequence->loadFromFile(url);
            sequence->musicSequenceToSequenceNode();
            EXPECT_EQ(lines.take(), test::printed(kLoadFailed));
            expectSixteenEmptyTracks(*sequence);
        }
        MusicSequence loaded;
        ASSERT_EQ(NewMusicSequence(&loaded), noErr);
        ASSERT_EQ(MusicSequenceFileLoad(loaded, url, kMusicSequenceFile_MIDIType, 1), noErr);
        sequence->setMusicSequence(loaded);
        lines.take();
        {
            const AddressSpaceLimit limit;
            ASSERT_TRUE(limit.ok());
            sequence->musicSequenceToSequenceNode();
            EXPECT_EQ(lines.take(), test::printed(kImportFailed));
            expectSixteenEmptyTracks(*sequence);
        }
    }
};
[[maybe_unused]] const bool loadUnderALimitRole = test::registerChildRole<LoadUnderALimitRole>("LoadUnderALimit");

TEST(MIDISequenceAddressSpaceLimit, TheLargestFileFailsWithItsLinesWhereMemoryRunsOut) {
#if ZOV_ADDRESS_SANITIZER || ZOV_THREAD_SANITIZER
    GTEST_SKIP() << "A sanitizer maps terabytes of shadow memory at start and keeps freed blocks in "
                    "quarantine: a limit on the address space says nothing of what the program needs. "
                    "MIDISequenceMemory runs the same loads out of memory everywhere.";
#endif
    test::TempDir folder;
    const test::Bytes file = test::noteRunFile(kLargestNotes);
    ASSERT_EQ(kLargestNotes * 2, 2'097'150u);
    ASSERT_LE(file.size(), kMusicSequenceFileMaximumBytes);
    const URL url = writeFile(folder / "largest.mid", file);
    test::ChildProcess child("LoadUnderALimit", {url.path()});
    child.go();
    EXPECT_TRUE(child.finished());
}

}  // namespace
}  // namespace zov
