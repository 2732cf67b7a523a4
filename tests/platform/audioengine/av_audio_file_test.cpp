#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/output_file.h"

#include "platform/audiounit/component_description.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/line_sink.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/audio_files.h"
#include "tests/support/child_process.h"
#include "tests/support/environment_variable.h"
#include "tests/support/fat_file_system.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/other_user.h"
#include "tests/support/plain_file_system.h"
#include "tests/support/process_usage.h"
#include "tests/support/special_files.h"
#include "tests/support/strict_share.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_locales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <limits>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace ae = platform::audioengine;
using platform::audiounit::AVAudioCommonFormat;
using platform::audiounit::AVAudioFormat;
using platform::audiounit::AVAudioPCMBuffer;
using platform::audiounit::fourCharCode;
using platform::foundation::URL;
using zov::test::readAudioFile;
using zov::test::snrDb;
using zov::test::writeAudioFile;

URL fileURL(const std::filesystem::path& path) { return URL::fileURL(path.string()); }

// The buffer of `samples`, to be written in one go.
std::shared_ptr<AVAudioPCMBuffer> bufferOf(const ae::AudioSamples& samples) {
    auto buffer = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(samples.sampleRate, samples.channels),
                                           static_cast<std::uint32_t>(samples.frames));
    for (std::uint32_t c = 0; c < samples.channels; ++c) {
        std::copy_n(samples.channel(c), samples.frames, buffer->floatChannelData()[c]);
    }
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.frames));
    return buffer;
}

TEST(AVAudioFile, WritesAndReadsEveryKindItKnows) {
    struct Case {
        const char* name;
        std::map<std::string, double> settings;
        double minimumSnrDb;
        AVAudioCommonFormat stored;
    };
    const Case cases[] = {
        {"a.wav", {{ae::AVLinearPCMBitDepthKey, 16}}, 80.0, AVAudioCommonFormat::pcmFormatInt16},
        {"b.wav", {{ae::AVLinearPCMBitDepthKey, 32}, {ae::AVLinearPCMIsFloatKey, 1}}, 1000.0,
         AVAudioCommonFormat::pcmFormatFloat32},
        {"c.aiff", {{ae::AVLinearPCMBitDepthKey, 24}}, 100.0, AVAudioCommonFormat::pcmFormatInt32},
        {"d.flac", {{ae::AVFormatIDKey, ae::kAudioFormatFLAC}}, 80.0, AVAudioCommonFormat::pcmFormatInt16},
        {"e.ogg", {}, 15.0, AVAudioCommonFormat::pcmFormatFloat32},
        {"f.m4a", {{ae::AVFormatIDKey, ae::kAudioFormatMPEG4AAC}}, 20.0, AVAudioCommonFormat::pcmFormatFloat32},
        {"g.mp3", {{ae::AVFormatIDKey, ae::kAudioFormatMPEGLayer3}}, 15.0,
         AVAudioCommonFormat::pcmFormatFloat32},
    };
    zov::test::TempDir dir;
    const auto original = zov::test::sineSamples(44100.0, 2, 22050, 441.0, 0.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudioFile(dir / c.name, original, c.settings);
        platform::Error error;
        const auto file = ae::AVAudioFile::forReading(fileURL(dir / c.name), &error);
        ASSERT_TRUE(file) << error.debugDescription();
        EXPECT_EQ(file->processingFormat(), *AVAudioFormat::standardFormat(44100.0, 2));
        EXPECT_EQ(file->fileFormat().commonFormat(), c.stored);
        // Lossy coders' delay and padding are taken off again.
        EXPECT_EQ(file->length(), original.frames);
        const auto back = file->samples(&error);
        ASSERT_TRUE(back) << error.debugDescription();
        ASSERT_EQ(back->frames, original.frames);
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            const std::size_t n = static_cast<std::size_t>(original.frames);
            EXPECT_GT(snrDb({original.channel(ch), n}, {back->channel(ch), n}), c.minimumSnrDb);
        }
    }
}

// An extension tells the kind in capital letters too, in every locale: in
// a Turkish one, whose small 'I' is not 'i', "take.AIFF" was a kind that
// could not be written.
TEST(AVAudioFile, ExtensionsInCapitalsAreKnownInEveryLocale) {
    zov::test::TempDir dir;
    zov::test::inLocales(zov::test::kTurkishLocale, [&] {
        for (const char* name : {"take.AIFF", "take.AIF", "take.Wav", "take.FLAC"}) {
            SCOPED_TRACE(name);
            const std::string path = (dir / name).string();
            platform::Error error;
            auto file = ae::AVAudioFile::forWriting(fileURL(path), ae::outputFileSettings(path), &error);
            ASSERT_TRUE(file) << error.debugDescription();
            const auto samples = zov::test::sineSamples(ae::kFileOutputSampleRate, 2, 480, 440.0, 0.25f);
            ASSERT_TRUE(file->write(*bufferOf(samples), &error)) << error.debugDescription();
            ASSERT_TRUE(file->close(&error)) << error.debugDescription();
            const auto back = ae::AVAudioFile::forReading(fileURL(path), &error);
            ASSERT_TRUE(back) << error.debugDescription();
            EXPECT_EQ(back->length(), 480);
            std::filesystem::remove(path);
        }
    });
}

TEST(AVAudioFile, OpensByContentsWhateverTheNameSays) {
    zov::test::TempDir dir;
    const auto original = zov::test::sineSamples(48000.0, 1, 4800, 1000.0, 0.25f);
    writeAudioFile(dir / "wave.wav", original);
    writeAudioFile(dir / "aac.m4a", original, {{ae::AVFormatIDKey, ae::kAudioFormatMPEG4AAC}});
    std::filesystem::rename(dir / "wave.wav", dir / "wave.m4a");
    std::filesystem::rename(dir / "aac.m4a", dir / "aac");
    for (const char* name : {"wave.m4a", "aac"}) {
        SCOPED_TRACE(name);
        const auto file = ae::AVAudioFile::forReading(fileURL(dir / name));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->processingFormat(), *AVAudioFormat::standardFormat(48000.0, 1));
    }
}

TEST(AVAudioFile, RefusesWhatIsNoAudioFileWithAnError) {
    zov::test::TempDir dir;
    writeAudioFile(dir / "good.m4a", zov::test::sineSamples(44100.0, 2, 44100, 440.0, 0.5f),
                   {{ae::AVFormatIDKey, ae::kAudioFormatMPEG4AAC}});
    std::string aac;
    {
        std::ifstream in(dir / "good.m4a", std::ios::binary);
        aac.assign(std::istreambuf_iterator<char>(in), {});
    }
    zov::test::writeFile(dir / "text.wav", "This is not a sound.\n");
    zov::test::writeFile(dir / "cut.m4a", aac.substr(0, 200));
    zov::test::writeFile(dir / "header-only.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    zov::test::writeFile(dir / "id3-only.mp3", std::string("ID3\x04\0\0\0\0\0\0", 10));
    std::filesystem::create_directory(dir / "folder.wav");

    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"missing.wav", ENOENT},
        {"text.wav", static_cast<int>(fourCharCode("typ?"))},
        {"folder.wav", static_cast<int>(fourCharCode("typ?"))},
        {"cut.m4a", static_cast<int>(fourCharCode("dta?"))},
        {"header-only.wav", static_cast<int>(fourCharCode("dta?"))},
        {"id3-only.mp3", static_cast<int>(fourCharCode("dta?"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(ae::AVAudioFile::forReading(fileURL(dir / c.name), &error));
        EXPECT_EQ(error.code, c.code) << error.debugDescription();
        EXPECT_FALSE(error.localizedDescription.empty());
    }
    EXPECT_FALSE(ae::AVAudioFile::forReading(*URL::string("https://zovchorus.example/1.m4a")));
}

TEST(AVAudioFile, ReadsInPiecesFromItsPositionAndSeeksBack) {
    zov::test::TempDir dir;
    const auto original = zov::test::sineSamples(44100.0, 2, 10000, 300.0, 0.5f);
    writeAudioFile(dir / "f.wav", original, {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
    writeAudioFile(dir / "f.m4a", original, {{ae::AVFormatIDKey, ae::kAudioFormatMPEG4AAC}});
    for (const char* name : {"f.wav", "f.m4a"}) {
        SCOPED_TRACE(name);
        const auto file = ae::AVAudioFile::forReading(fileURL(dir / name));
        ASSERT_TRUE(file);
        const auto whole = file->samples();
        ASSERT_TRUE(whole);
        auto buffer = AVAudioPCMBuffer::create(file->processingFormat(), 4096);
        ASSERT_TRUE(file->read(*buffer, 1000));
        EXPECT_EQ(buffer->frameLength(), 1000u);
        EXPECT_EQ(file->framePosition(), 1000);
        ASSERT_TRUE(file->read(*buffer));
        EXPECT_EQ(buffer->frameLength(), 4096u);
        EXPECT_EQ(buffer->floatChannelData()[1][0], whole->channel(1)[1000]);
        EXPECT_EQ(buffer->floatChannelData()[0][4095], whole->channel(0)[5095]);

        file->setFramePosition(10);
        ASSERT_TRUE(file->read(*buffer, 5));
        EXPECT_EQ(buffer->floatChannelData()[0][0], whole->channel(0)[10]);

        file->setFramePosition(file->length());
        ASSERT_TRUE(file->read(*buffer));
        EXPECT_EQ(buffer->frameLength(), 0u) << "nothing after the end";
        EXPECT_EQ(file->samples(), whole) << "read once, kept";

        auto mono = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(44100.0, 1), 16);
        platform::Error error;
        EXPECT_FALSE(file->read(*mono, 16, &error)) << "a buffer in another format";
        EXPECT_EQ(error.code, static_cast<int>(fourCharCode("fmt?")));
    }
}

// AAC and MP3 are encoded a whole encoder frame at a time, what is left held
// for the next write: a sound written in pieces of any length (none, one
// frame, less than an encoder frame, many of them) is the same file as the
// sound written in one go.
TEST(AVAudioFile, ALossyFileIsTheSameBytesHoweverItsSoundIsWrittenInPieces) {
    zov::test::TempDir dir;
    const auto original = zov::test::sineSamples(44100.0, 2, 30000, 441.0, 0.5f);
    // The pieces' lengths in frames, taken in turn until the sound is written.
    const std::int64_t pieces[] = {0, 1, 1023, 0, 1, 1152, 5000, 7, 2048, 3, 4097, 1, 0, 10000};
    const std::pair<const char*, double> kinds[] = {{"m4a", ae::kAudioFormatMPEG4AAC},
                                                   {"mp3", ae::kAudioFormatMPEGLayer3}};
    for (const auto& [kind, formatID] : kinds) {
        SCOPED_TRACE(kind);
        const auto whole = dir / (std::string("whole.") + kind);
        const auto inPieces = dir / (std::string("pieces.") + kind);
        writeAudioFile(whole, original, {{ae::AVFormatIDKey, formatID}});
        platform::Error error;
        const auto file = ae::AVAudioFile::forWriting(
            fileURL(inPieces), {{ae::AVFormatIDKey, formatID}, {ae::AVSampleRateKey, 44100.0}, {ae::AVNumberOfChannelsKey, 2}},
            &error);
        ASSERT_TRUE(file) << error.debugDescription();
        std::size_t next = 0;
        for (std::int64_t at = 0; at < original.frames; next = (next + 1) % std::size(pieces)) {
            const std::int64_t frames = std::min(pieces[next], original.frames - at);
            auto buffer = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(44100.0, 2),
                                                   static_cast<std::uint32_t>(std::max<std::int64_t>(frames, 1)));
            for (std::uint32_t c = 0; c < 2; ++c) {
                std::copy_n(original.channel(c) + at, frames, buffer->floatChannelData()[c]);
            }
            buffer->setFrameLength(static_cast<std::uint32_t>(frames));
            ASSERT_TRUE(file->write(*buffer, &error)) << error.debugDescription();
            at += frames;
        }
        ASSERT_TRUE(file->close(&error)) << error.debugDescription();
        // Compared whole, not printed: the files are tens of kilobytes.
        const std::string pieceBytes = zov::test::readFile(inPieces);
        const std::string wholeBytes = zov::test::readFile(whole);
        EXPECT_EQ(pieceBytes.size(), wholeBytes.size());
        EXPECT_TRUE(pieceBytes == wholeBytes) << "the sound written in pieces is another file";
    }
}

TEST(AVAudioFile, WritingRefusesWhatItCannotWriteAndLeavesNoFileBehind) {
    zov::test::TempDir dir;
    struct Case {
        std::filesystem::path path;
        std::map<std::string, double> settings;
    };
    const Case cases[] = {
        {dir / "a.xyz", {}},
        {dir / "b.m4a", {{ae::AVFormatIDKey, ae::kAudioFormatLinearPCM}}},
        {dir / "c.wav", {{ae::AVFormatIDKey, ae::kAudioFormatMPEG4AAC}}},
        {dir / "d.wav", {{ae::AVSampleRateKey, 0}}},
        {dir / "e.wav", {{ae::AVNumberOfChannelsKey, 0}}},
        {dir / "missing" / "f.wav", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        platform::Error error;
        EXPECT_FALSE(ae::AVAudioFile::forWriting(fileURL(c.path), c.settings, &error));
        EXPECT_NE(error.code, 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    const auto file = ae::AVAudioFile::forWriting(fileURL(dir / "g.wav"), {{ae::AVSampleRateKey, 8000}});
    ASSERT_TRUE(file);
    EXPECT_FALSE(std::filesystem::exists(dir / "g.wav")) << "the file appears when it is whole";
    auto wrong = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(8000.0, 1), 16);
    wrong->setFrameLength(16);
    EXPECT_FALSE(file->write(*wrong)) << "one channel into a stereo file";
    EXPECT_TRUE(file->close());
    EXPECT_TRUE(std::filesystem::exists(dir / "g.wav"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(readAudioFile(dir / "g.wav").frames, 0);
}

// Everything a reader of the FIFO at `fifo` gets, read on a thread of its own.
class PipeReader {
public:
    explicit PipeReader(const std::filesystem::path& fifo)
        : fifo_(fifo), thread_([this, fifo] {
              const int fd = ::open(fifo.c_str(), O_RDONLY);
              char chunk[4096];
              for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
                  read_.append(chunk, static_cast<std::size_t>(n));
              }
              ::close(fd);
              done_ = true;
          }) {}
    // A test that failed before writing leaves the reader waiting for a
    // writer: one comes and goes.
    ~PipeReader() {
        if (thread_.joinable()) {
            while (!done_) {
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            thread_.join();
        }
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Once the writer has closed its end.
    const std::string& read() {
        thread_.join();
        return read_;
    }

private:
    std::filesystem::path fifo_;
    std::string read_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The file opened for writing into the FIFO at `fifo`, once its reader has
// opened the other end, however long a busy machine takes.
std::shared_ptr<ae::AVAudioFile> openPipe(const std::filesystem::path& fifo,
                                         const std::map<std::string, double>& settings, platform::Error& error) {
    std::shared_ptr<ae::AVAudioFile> piped;
    while (!(piped = ae::AVAudioFile::forWriting(fileURL(fifo), settings, &error)) && error.code == ENXIO) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return piped;
}

// A written file's bytes go into a device or a FIFO at its name; the node
// is never replaced by a file of its own.
TEST(AVAudioFile, WritesIntoADeviceOrAPipeWithoutReplacingIt) {
    zov::test::TempDir dir;
    const std::map<std::string, double> settings = {{ae::AVSampleRateKey, 8000}, {ae::AVNumberOfChannelsKey, 1}};
    auto buffer = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(8000.0, 1), 800);
    buffer->setFrameLength(800);

    const auto fifo = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    platform::Error error;
    EXPECT_FALSE(ae::AVAudioFile::forWriting(fileURL(fifo), settings, &error)) << "no one reads it";
    EXPECT_EQ(error.code, ENXIO);
    PipeReader reader(fifo);
    const auto piped = openPipe(fifo, settings, error);
    ASSERT_TRUE(piped) << error.debugDescription();
    EXPECT_TRUE(piped->write(*buffer));
    EXPECT_TRUE(piped->close(&error)) << error.debugDescription();
    const std::string read = reader.read();
    zov::test::TempDir elsewhere;
    const auto regular = ae::AVAudioFile::forWriting(fileURL(elsewhere / "regular.wav"), settings);
    ASSERT_TRUE(regular && regular->write(*buffer) && regular->close());
    EXPECT_EQ(read.substr(0, 4), "RIFF");
    EXPECT_EQ(read, zov::test::readFile(elsewhere / "regular.wav")) << "the whole file, once";
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    if (zov::test::makeCharacterDevice(dir / "full.wav", 1, zov::test::kFullDevice) &&
        zov::test::makeCharacterDevice(dir / "null.wav", 1, zov::test::kNullDevice)) {
        const auto full = ae::AVAudioFile::forWriting(fileURL(dir / "full.wav"), settings, &error);
        ASSERT_TRUE(full) << error.debugDescription();
        EXPECT_TRUE(full->write(*buffer));
        EXPECT_FALSE(full->close(&error));
        EXPECT_EQ(error.code, ENOSPC) << error.debugDescription();
        const auto null = ae::AVAudioFile::forWriting(fileURL(dir / "null.wav"), settings, &error);
        ASSERT_TRUE(null) << error.debugDescription();
        EXPECT_TRUE(null->write(*buffer));
        EXPECT_TRUE(null->close(&error)) << error.debugDescription();
        EXPECT_TRUE(std::filesystem::is_character_file(dir / "full.wav"));
        EXPECT_TRUE(std::filesystem::is_character_file(dir / "null.wav"));
    } else {
        std::cout << "[  NOTE    ] device nodes cannot be made here; only the FIFO was written\n";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              std::filesystem::exists(dir / "full.wav") ? 3 : 1)
        << "nothing is left beside them";

    std::filesystem::create_directory(dir / "folder.wav");
    EXPECT_FALSE(ae::AVAudioFile::forWriting(fileURL(dir / "folder.wav"), settings, &error));
    EXPECT_EQ(error.code, EISDIR);
    EXPECT_FALSE(ae::AVAudioFile::forWriting(fileURL(dir / "null"), settings, &error));
    EXPECT_EQ(error.code, static_cast<int>(fourCharCode("typ?")));
    EXPECT_NE(error.localizedDescription.find(".wav"), std::string::npos) << "says what can be written";
}

// What goes into a pipe grows in the folder for temporary files until it is
// whole. A TMPDIR that is missing or a file used to throw out of the writer
// (the application, given a pipe as --out, ended with SIGABRT); it is
// passed over for /tmp.
TEST(AVAudioFile, WritesIntoAPipeWhereverTMPDIRPoints) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "file", "");
    const std::map<std::string, double> settings = {{ae::AVSampleRateKey, 8000}, {ae::AVNumberOfChannelsKey, 1}};
    auto buffer = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(8000.0, 1), 800);
    buffer->setFrameLength(800);
    const auto fifo = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& tmpdir : {dir / "missing", dir / "file"}) {
        SCOPED_TRACE(tmpdir.filename().string());
        const zov::test::EnvironmentVariable variable("TMPDIR", tmpdir.string());
        PipeReader reader(fifo);
        platform::Error error;
        const auto piped = openPipe(fifo, settings, error);
        ASSERT_TRUE(piped) << error.debugDescription();
        EXPECT_TRUE(piped->write(*buffer));
        EXPECT_TRUE(piped->close(&error)) << error.debugDescription();
        EXPECT_EQ(reader.read().substr(0, 4), "RIFF");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Files that stand where a loop should: each opens, or is refused at once,
// and none is held for a player, quickly and with a reason; the header's
// promises are checked before anything is read.
TEST(AVAudioFile, APlayerHoldsNothingThatCannotBePlayed) {
    zov::test::TempDir dir;
    const int format = static_cast<int>(fourCharCode("fmt?"));
    const int damaged = static_cast<int>(fourCharCode("dta?"));
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"empty.wav", zov::test::waveFileBytes(44100, 2, 0), format, "holds no sound"},
        {"empty.flac", zov::test::flacHeaderBytes(44100, 2, 0), format, "holds no sound"},
        // 590 seconds, but 12 GB of samples.
        {"huge.flac", zov::test::flacHeaderBytes(655350, 8, 386656500), format, "512 MiB"},
        {"long.flac", zov::test::flacHeaderBytes(48000, 2, 48000ull * 601), format, "600 seconds"},
        {"one-hertz.wav", zov::test::waveFileBytes(1, 1, 10), format, "rate of 1 Hz"},
        {"fast.wav", zov::test::waveFileBytes(2147483647, 1, 10), format, "rate of 2147483647 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::writeFile(dir / c.name, c.bytes);
        platform::Error error;
        const auto file = ae::AVAudioFile::forReading(fileURL(dir / c.name), &error);
        if (file) {
            EXPECT_FALSE(file->samples(&error));
        }
        EXPECT_EQ(error.code, file ? c.code : damaged) << error.debugDescription();
        EXPECT_NE(error.localizedDescription.find(file ? c.says : ""), std::string::npos) << error.localizedDescription;
    }

    // Compressed files are measured when they open, so a file that could
    // only ever be refused is refused before it is read: by its size, or
    // by the packets that give no sound.
    for (const auto& [name, bytes] : {std::pair{"sparse.mp3", std::uintmax_t{1} << 30}, std::pair{"zeros.mp3", std::uintmax_t{17} << 20}}) {
        SCOPED_TRACE(name);
        zov::test::writeFile(dir / name, "ID3\x04");
        std::filesystem::resize_file(dir / name, bytes);
        platform::Error error;
        EXPECT_FALSE(ae::AVAudioFile::forReading(fileURL(dir / name), &error));
        EXPECT_NE(error.code, 0);
        EXPECT_FALSE(error.localizedDescription.empty());
    }
}

// Memory that runs out while a file opens (a compressed file's decoder
// counting its frames, a library's state) is that file's failure, with the
// reason, and gives back what the opening took: under an address-space
// limit met as the session's loop opened, std::bad_alloc left the decoder
// and ended the session by SIGABRT. Budgets from a kilobyte up, each a
// quarter more than the one before, meet every allocation of the opening;
// then the file opens whole. Its samples, decoded from a decoder of their
// own, ran out of memory as the opening did, unseen.
TEST(AVAudioFile, AnOpeningThatCannotGetItsMemoryFailsAndGivesBackWhatItTook) {
    zov::test::TempDir dir;
    const auto original = zov::test::sineSamples(44100.0, 2, 22050, 441.0, 0.5f);
    for (const char* name : {"a.wav", "b.flac", "c.m4a", "d.mp3"}) {
        SCOPED_TRACE(name);
        writeAudioFile(dir / name, original);
        const auto before = zov::test::processUsage();
        int failures = 0;
        std::shared_ptr<ae::AVAudioFile> file;
        platform::Error error;
        for (double budget = 1024; !file && budget < 1e9; budget *= 1.25) {
            {
                const zov::test::HeapBudget heap(static_cast<std::size_t>(budget));
                file = ae::AVAudioFile::forReading(fileURL(dir / name), &error);
            }
            if (!file) {
                ++failures;
                ASSERT_EQ(error.code, -108) << "within " << budget << " bytes: " << error.debugDescription();
                ASSERT_EQ(error.localizedDescription, "There is not enough memory for the audio file");
                const auto after = zov::test::processUsage();
                ASSERT_EQ(after.descriptors, before.descriptors) << "within " << budget << " bytes";
                ASSERT_EQ(after.threads, before.threads) << "within " << budget << " bytes";
            }
        }
        ASSERT_TRUE(file);
        EXPECT_GE(failures, 3);
        EXPECT_EQ(file->length(), original.frames);
        // Its samples are decoded by a decoder opened for them: the same.
        failures = 0;
        std::shared_ptr<const ae::AudioSamples> samples;
        for (double budget = 1024; !samples && budget < 1e9; budget *= 1.25) {
            {
                const zov::test::HeapBudget heap(static_cast<std::size_t>(budget));
                samples = file->samples(&error);
            }
            if (!samples) {
                ++failures;
                ASSERT_EQ(error.code, -108) << "within " << budget << " bytes: " << error.debugDescription();
                const auto after = zov::test::processUsage();
                ASSERT_EQ(after.descriptors, before.descriptors + 1) << "the file's own; within " << budget << " bytes";
                ASSERT_EQ(after.threads, before.threads) << "within " << budget << " bytes";
            }
        }
        ASSERT_TRUE(samples);
        EXPECT_GE(failures, 3);
        EXPECT_EQ(samples->frames, original.frames);
    }
}

// Opens `path` for writing, as the file output writes there, with each
// allocation of the opening failing in turn (the first, then the second,
// and so on) until it opens, and then writes and closes it. Each opening
// that runs out of memory fails with the reason and gives back what it
// took: its descriptors and threads, and whatever it made in `folder`,
// where the file grows; what stood at `path` stays as it was.
void expectOpeningsWithoutMemoryToFailAndLeaveNothing(const std::filesystem::path& path,
                                                      const std::filesystem::path& folder) {
    // Descriptors numbered as in a session that holds many: the path of one
    // under /proc/self/fd takes memory of its own from descriptor 10 on.
    std::vector<platform::foundation::FileDescriptor> others;
    for (int i = 0; i < 16; ++i) {
        others.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    const auto url = fileURL(path);
    const auto settings = ae::outputFileSettings(path.string());
    const std::string old = std::filesystem::is_regular_file(path) ? zov::test::readFile(path) : "";
    const auto names = zov::test::namesIn(folder);
    const auto before = zov::test::processUsage();
    std::shared_ptr<ae::AVAudioFile> file;
    platform::Error error;
    std::uint64_t failing = 0;
    for (bool met = true; met; ++failing) {
        {
            const zov::test::FailingAllocation allocation(failing);
            file = ae::AVAudioFile::forWriting(url, settings, &error);
            met = allocation.met();
        }
        if (met) {
            ASSERT_FALSE(file) << "allocation " << failing;
            ASSERT_EQ(error.code, -108) << "allocation " << failing << ": " << error.debugDescription();
            ASSERT_EQ(error.localizedDescription, "There is not enough memory for the audio file");
            const auto after = zov::test::processUsage();
            ASSERT_EQ(after.descriptors, before.descriptors) << "allocation " << failing;
            ASSERT_EQ(after.threads, before.threads) << "allocation " << failing;
            ASSERT_EQ(zov::test::namesIn(folder), names) << "allocation " << failing;
            if (!old.empty()) {
                ASSERT_EQ(zov::test::readFile(path), old) << "allocation " << failing;
            }
        }
    }
    ASSERT_TRUE(file) << error.debugDescription();
    EXPECT_GE(failing, 10u);
    const auto samples = zov::test::sineSamples(ae::kFileOutputSampleRate, 2, 4800, 440.0, 0.25f);
    EXPECT_TRUE(file->write(*bufferOf(samples), &error)) << error.debugDescription();
    EXPECT_TRUE(file->close(&error)) << error.debugDescription();
}

// Each kind that is written, by the encoder that writes it, over a file of
// the person's in `dir`.
void expectEveryKindOpenedWithoutMemoryToFailAndLeaveNothing(const std::filesystem::path& dir) {
    for (const char* name : {"a.wav", "b.aiff", "c.caf", "d.flac", "e.ogg", "f.m4a", "g.mp3"}) {
        SCOPED_TRACE(name);
        zov::test::writeFile(dir / name, "the last take");
        expectOpeningsWithoutMemoryToFailAndLeaveNothing(dir / name, dir);
        EXPECT_EQ(readAudioFile(dir / name).frames, 4800);
    }
}

// Runs as a process of its own, on file systems that make no file without
// a name: every new file grows under a temporary's name beside the one it
// replaces.
class NamedTemporariesWithoutMemoryRole : public testing::Test {
    void TestBody() override {
        ASSERT_TRUE(zov::test::restrictToPlainFileSystems());
        expectEveryKindOpenedWithoutMemoryToFailAndLeaveNothing(zov::test::childArguments().at(0));
    }
};
[[maybe_unused]] const bool namedTemporariesWithoutMemoryRole =
    zov::test::registerChildRole<NamedTemporariesWithoutMemoryRole>("NamedTemporariesWithoutMemory");

// Memory that runs out while a file opens for writing (its name, the access
// list it takes from the file it replaces, an encoder's state) is that
// file's failure, with the reason, as in opening one for reading: under an
// address-space limit, std::bad_alloc left the writer and ended the session
// by SIGABRT, with no line, libsndfile's encoder was never closed, and a
// listing of the folder, read for names in other letters, stayed open. The
// file that stood at the name stays, and nothing is left beside it, also
// where the file grows under a temporary's name; a file that grows in the
// temporary folder for a device leaves nothing there.
TEST(AVAudioFile, AFileOpenedForWritingWithoutTheMemoryItNeedsFailsAndLeavesNothing) {
    zov::test::TempDir dir;
    expectEveryKindOpenedWithoutMemoryToFailAndLeaveNothing(dir.path());

    zov::test::TempDir temporary;
    const zov::test::EnvironmentVariable variable("TMPDIR", temporary.str());
    std::filesystem::create_symlink("/dev/null", dir / "null.wav");
    expectOpeningsWithoutMemoryToFailAndLeaveNothing(dir / "null.wav", temporary.path());
    EXPECT_TRUE(std::filesystem::is_character_file(dir / "null.wav"));
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));

    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        std::cout << "[  NOTE    ] " << why << "; files without a name were made\n";
        return;
    }
    zov::test::TempDir plain;
    zov::test::ChildProcess child("NamedTemporariesWithoutMemory", {plain.str()});
    EXPECT_TRUE(child.finished());
}

// A write that fails leaves the file unfinished: every later write fails the
// same way, close() says so and removes it, and the file that stood at its
// name stays as it was. A file dropped on purpose is the same.
TEST(AVAudioFile, AFailedWriteKeepsTheOldFileAndLeavesNothingBeside) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "keep.wav", "the last take");
    const std::map<std::string, double> settings = {{ae::AVSampleRateKey, 48000},
                                                    {ae::AVLinearPCMBitDepthKey, 32},
                                                    {ae::AVLinearPCMIsFloatKey, 1}};
    const auto buffer = bufferOf(zov::test::sineSamples(48000.0, 2, 4800, 440.0, 0.5f));
    const auto names = [&] {
        std::vector<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) all.push_back(entry.path().filename());
        return all;
    };

    const auto file = ae::AVAudioFile::forWriting(fileURL(dir / "keep.wav"), settings);
    ASSERT_TRUE(file);
    platform::Error error;
    {
        zov::test::FileSizeLimit limit(16 * 1024);
        EXPECT_FALSE(file->write(*buffer, &error));
        EXPECT_EQ(error.code, EFBIG) << error.debugDescription();
    }
    buffer->setFrameLength(1);
    EXPECT_FALSE(file->write(*buffer, &error)) << "nothing after a hole";
    EXPECT_FALSE(file->close(&error));
    EXPECT_EQ(error.code, EFBIG) << error.debugDescription();
    EXPECT_EQ(zov::test::readFile(dir / "keep.wav"), "the last take");
    EXPECT_EQ(names(), std::vector<std::string>{"keep.wav"});

    const auto dropped = ae::AVAudioFile::forWriting(fileURL(dir / "keep.wav"), settings);
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->write(*buffer));
    dropped->discard();
    EXPECT_EQ(zov::test::readFile(dir / "keep.wav"), "the last take");
    EXPECT_EQ(names(), std::vector<std::string>{"keep.wav"});
}

// The samples a player holds are read when it first asks for them, from
// whatever has the file's name then. A file put there meanwhile (a loop
// exported again over the one that was opened) is read where it has the
// rate and channels of the one opened, and refused with a reason where it
// has not, instead of being read into room made for the other.
TEST(AVAudioFile, AFileReplacedAfterItOpenedIsReadOnlyWhereItFits) {
    zov::test::TempDir dir;
    struct Case {
        const char* name;
        double rate;
        std::uint32_t channels;
        bool read;
    };
    const Case cases[] = {
        {"the same kind", 48000.0, 2, true},
        {"more channels", 48000.0, 6, false},
        {"fewer channels", 48000.0, 1, false},
        {"another rate", 8000.0, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudioFile(dir / "loop.wav", zov::test::sineSamples(48000.0, 2, 4800, 440.0, 0.5f));
        const auto file = ae::AVAudioFile::forReading(URL::fileURL((dir / "loop.wav").string()));
        ASSERT_TRUE(file);
        writeAudioFile(dir / "new.wav", zov::test::sineSamples(c.rate, c.channels, 96000, 220.0, 0.25f));
        std::filesystem::rename(dir / "new.wav", dir / "loop.wav");
        platform::Error error;
        const auto samples = file->samples(&error);
        EXPECT_EQ(static_cast<bool>(samples), c.read);
        if (samples) {
            EXPECT_EQ(samples->frames, 96000) << "what has the name now";
        } else {
            EXPECT_EQ(error.code, static_cast<int>(fourCharCode("fmt?")));
            EXPECT_EQ(error.localizedDescription,
                      "The audio file cannot be played: it was replaced by one of another rate or channel count since it "
                      "was opened");
        }
    }
}

// A sample that is no number would spread through every resampler and mixer
// after it: reading gives 0 in its place, whichever way the file is read,
// and says so once.
TEST(AVAudioFile, SamplesThatAreNoNumbersAreReadAsZeroAndSaidOnce) {
    zov::test::TempDir dir;
    auto original = zov::test::sineSamples(44100.0, 2, 1000, 441.0, 0.5f);
    original.channel(0)[10] = std::numeric_limits<float>::quiet_NaN();
    original.channel(0)[20] = std::numeric_limits<float>::infinity();
    original.channel(1)[30] = -std::numeric_limits<float>::infinity();
    writeAudioFile(dir / "broken.wav", original, {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
    platform::LineCapture capture;
    const auto file = ae::AVAudioFile::forReading(fileURL(dir / "broken.wav"));
    ASSERT_TRUE(file);
    const auto whole = file->samples();
    ASSERT_TRUE(whole);
    auto buffer = AVAudioPCMBuffer::create(file->processingFormat(), 1000);
    ASSERT_TRUE(file->read(*buffer));
    for (const auto& [channel, frame] : {std::pair{0u, 10}, {0u, 20}, {1u, 30}}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(whole->channel(channel)[frame], 0.0f);
        EXPECT_EQ(buffer->floatChannelData()[channel][frame], 0.0f);
    }
    EXPECT_EQ(whole->channel(0)[11], original.channel(0)[11]) << "the rest as it is";
    EXPECT_EQ(buffer->floatChannelData()[1][29], original.channel(1)[29]);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"AVAudioFile: WARNING: The audio file '" +
                                                        (dir / "broken.wav").string() +
                                                        "' holds samples that are no finite numbers (NaN or "
                                                        "infinity); each is read as 0."});
}

// A WAV file may grow past the 4 GiB that a RIFF header counts (a session of
// some three hours): it is written as a plain WAV file with room kept in its
// header, which the library turns into an RF64 header should it grow so.
TEST(AVAudioFile, AWaveFileKeepsRoomInItsHeaderToGrowPastFourGibibytes) {
    zov::test::TempDir dir;
    const auto original = zov::test::sineSamples(48000.0, 2, 4800, 440.0, 0.5f);
    writeAudioFile(dir / "room.wav", original, {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
    const std::string head = zov::test::readFile(dir / "room.wav").substr(0, 16);
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    EXPECT_EQ(head.substr(8, 8), "WAVEJUNK") << "the room an RF64 header takes";
    const auto back = readAudioFile(dir / "room.wav");
    ASSERT_EQ(back.frames, original.frames);
    EXPECT_EQ(back.samples, original.samples);
}

// A disk that takes all but the last byte of a file: whichever write fails,
// the encoder's last flush as it closes the file included (FLAC and Ogg hold
// frames back until then), the file is not finished and the old one stays.
// Every byte fitting, it is.
TEST(AVAudioFile, EveryKindFailsUnlessItsLastByteIsWritten) {
    zov::test::TempDir dir;
    const auto buffer = bufferOf(zov::test::sineSamples(48000.0, 2, 24000, 441.0, 0.5f));
    const std::map<std::string, double> pcm = {{ae::AVLinearPCMBitDepthKey, 24}};
    const std::vector<std::pair<std::string, std::map<std::string, double>>> kinds = {
        {"wav", pcm}, {"aiff", pcm}, {"caf", pcm}, {"flac", {{ae::AVFormatIDKey, ae::kAudioFormatFLAC}}}, {"ogg", {}},
        {"m4a", {}}, {"mp3", {}},
    };
    // Writes the buffer over `name`, with files limited to `limit` bytes.
    const auto writeOver = [&](const std::string& name, const std::map<std::string, double>& settings,
                               std::uint64_t limit, platform::Error& error) {
        auto complete = settings;
        complete[ae::AVSampleRateKey] = 48000;
        zov::test::FileSizeLimit limited(limit);
        const auto file = ae::AVAudioFile::forWriting(fileURL(dir / name), complete, &error);
        return file && file->write(*buffer, &error) && file->close(&error);
    };
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const auto& [extension, settings] = kinds[k];
        SCOPED_TRACE(extension);
        const std::string name = "whole." + extension;
        platform::Error error;
        ASSERT_TRUE(writeOver(name, settings, RLIM_INFINITY, error)) << error.debugDescription();
        const auto size = std::filesystem::file_size(dir / name);

        zov::test::writeFile(dir / name, "the last take");
        EXPECT_FALSE(writeOver(name, settings, size - 1, error));
        EXPECT_EQ(error.code, EFBIG) << error.debugDescription();
        EXPECT_EQ(zov::test::readFile(dir / name), "the last take");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), static_cast<long>(k + 1))
            << "nothing left beside it";

        EXPECT_TRUE(writeOver(name, settings, size, error)) << error.debugDescription();
        EXPECT_EQ(readAudioFile(dir / name).frames, 24000);
    }
}

// A file written over another takes its permissions, and, where the process
// may give it away (as the superuser), its owner and group: from the start,
// so the sound is not open to others even while it grows. A new file gets
// the usual ones.
TEST(AVAudioFile, AReplacedFileKeepsItsPermissionsAndOwner) {
    zov::test::TempDir dir;
    const auto buffer = bufferOf(zov::test::sineSamples(48000.0, 2, 480, 441.0, 0.5f));
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        mode_t mode;  // 0: no file stands there
        bool givenAway;
    };
    const mode_t mask = ::umask(022);
    ::umask(mask);
    for (const Case c : {Case{"private.wav", 0600, false}, Case{"group.flac", 0640, root}, Case{"new.m4a", 0, false}}) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        if (c.mode != 0) {
            zov::test::writeFile(path, "the last take");
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            if (c.givenAway) {
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            }
        }
        struct stat old {};
        ::stat(path.c_str(), &old);
        const auto file = ae::AVAudioFile::forWriting(fileURL(path), {{ae::AVSampleRateKey, 48000}});
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(*buffer));
        const mode_t expected = c.mode != 0 ? c.mode : (0666 & ~mask);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            struct stat growing {};
            if (entry.path().filename().string().starts_with(".") && ::stat(entry.path().c_str(), &growing) == 0) {
                EXPECT_EQ(growing.st_mode & 07777, expected) << "while it grows";
            }
        }
        ASSERT_TRUE(file->close());
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, expected);
        if (c.mode != 0) {
            EXPECT_EQ(now.st_uid, old.st_uid);
            EXPECT_EQ(now.st_gid, old.st_gid);
        }
    }
    if (!root) {
        std::cout << "[  NOTE    ] not the superuser here: a file's owner cannot be given away\n";
    }
}

// A name as long as a file system takes (255 bytes) is written: the file
// that grows beside it has a short name of its own.
TEST(AVAudioFile, ANameOfTheLongestLengthIsTaken) {
    zov::test::TempDir dir;
    const auto buffer = bufferOf(zov::test::sineSamples(48000.0, 2, 480, 441.0, 0.5f));
    for (const std::string extension : {".wav", ".aiff", ".m4a"}) {
        SCOPED_TRACE(extension);
        const auto path = dir / (std::string(255 - extension.size(), 'n') + extension);
        platform::Error error;
        const auto file = ae::AVAudioFile::forWriting(fileURL(path), {{ae::AVSampleRateKey, 48000}}, &error);
        ASSERT_TRUE(file) << error.debugDescription();
        ASSERT_TRUE(file->write(*buffer, &error)) << error.debugDescription();
        ASSERT_TRUE(file->close(&error)) << error.debugDescription();
        EXPECT_EQ(readAudioFile(path).frames, 480);
    }
}

// A file whose path is as long as a path may be is written, though the
// file that grows beside it has a longer name: it is reached through its
// folder.
TEST(AVAudioFile, APathAsLongAsAPathMayBeIsWritten) {
    zov::test::TempDir dir;
    const auto buffer = bufferOf(zov::test::sineSamples(48000.0, 2, 480, 441.0, 0.5f));
    std::filesystem::path folder = dir.path();
    constexpr std::size_t kLongest = PATH_MAX - 1;
    const std::string name = "a.wav";
    while (folder.string().size() + 1 + name.size() < kLongest) {
        const std::size_t room = kLongest - name.size() - 1 - folder.string().size() - 1;
        folder /= std::string(std::min<std::size_t>(room, 200), 'd');
    }
    ASSERT_EQ((folder / name).string().size(), kLongest);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take == 0 ? "a new file" : "a file replaced");
        platform::Error error;
        const auto file = ae::AVAudioFile::forWriting(fileURL(folder / name), {{ae::AVSampleRateKey, 48000}}, &error);
        ASSERT_TRUE(file) << error.debugDescription();
        ASSERT_TRUE(file->write(*buffer, &error)) << error.debugDescription();
        ASSERT_TRUE(file->close(&error)) << error.debugDescription();
        // Read by its bytes: the audio file library takes no paths so long.
        const std::string bytes = zov::test::readFile(folder / name);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_GE(bytes.size(), 480u * 2 * 2);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    }
}

// On a FAT stick, which holds no Unix permissions, an old session file was
// never replaced (its permissions could not be passed on); and a file of
// another name that the stick takes the name for ("Take.wav" for "take.wav")
// was replaced. The first is, the second is refused before anything is
// written.
TEST(AVAudioFile, OnFatTheOldFileIsReplacedButNotOneOfAnotherCase) {
    zov::test::TempDir dir;
    zov::test::FatFileSystem fat(dir / "stick");
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    const auto buffer = bufferOf(zov::test::sineSamples(48000.0, 2, 480, 441.0, 0.5f));
    zov::test::writeFile(fat.path() / "Take.wav", "the person's");
    zov::test::writeFile(fat.path() / "session.wav", "the last session");
    platform::Error error;
    EXPECT_FALSE(ae::AVAudioFile::forWriting(fileURL(fat.path() / "take.wav"), {{ae::AVSampleRateKey, 48000}}, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_NE(error.localizedDescription.find("'Take.wav'"), std::string::npos) << error.localizedDescription;
    EXPECT_EQ(zov::test::readFile(fat.path() / "Take.wav"), "the person's");

    const auto file =
        ae::AVAudioFile::forWriting(fileURL(fat.path() / "session.wav"), {{ae::AVSampleRateKey, 48000}}, &error);
    ASSERT_TRUE(file) << error.debugDescription();
    ASSERT_TRUE(file->write(*buffer, &error)) << error.debugDescription();
    ASSERT_TRUE(file->close(&error)) << error.debugDescription();
    EXPECT_EQ(readAudioFile(fat.path() / "session.wav").frames, 480);
    EXPECT_EQ(zov::test::namesIn(fat.path()), (std::vector<std::string>{"Take.wav", "session.wav"}));
}

// A writer's new file, as the writer's seam shows it before its first byte:
// its temporary's name (empty while it has none) and its permission bits.
struct Made {
    std::string name;
    mode_t mode = 0;
};

// Writes `frames` of a sine into a new audio file at `path` and closes it;
// what close() said.
bool writeSound(const std::filesystem::path& path, std::int64_t frames, platform::Error* error = nullptr) {
    const auto file = ae::AVAudioFile::forWriting(fileURL(path), {{ae::AVSampleRateKey, 48000}}, error);
    return file && file->write(*bufferOf(zov::test::sineSamples(48000.0, 2, frames, 441.0, 0.5f)), error) &&
           file->close(error);
}

// Runs as a process of its own, on file systems as plain as FAT's (no file
// without a name, no hard links), so that every new file is a temporary
// with a name another user could swap. Between the making of each file and
// its first byte, the seam does what such a user did: the temporary is
// moved aside and a link to the person's private notes put at its name.
class SwappedTemporaryRole : public testing::Test {
    void TestBody() override {
        const std::filesystem::path dir = zov::test::childArguments().at(0);
        const auto notes = dir / "notes.txt";
        zov::test::writeFile(notes, "my notes");
        ASSERT_EQ(::chmod(notes.c_str(), 0600), 0);
        zov::test::writeFile(dir / "take.wav", "the last take");
        ASSERT_EQ(::chmod((dir / "take.wav").c_str(), 0640), 0);
        ::umask(022);
        ASSERT_TRUE(zov::test::restrictToPlainFileSystems());

        std::vector<Made> made;
        platform::foundation::PendingFileTesting::setBeforeFirstWrite(
            [&](int folder, const std::string& name, int file) {
                struct stat status {};
                EXPECT_EQ(::fstat(file, &status), 0) << std::strerror(errno);
                made.push_back({name, status.st_mode & 07777});
                const std::string aside = ".aside-" + std::to_string(made.size());
                if (!name.empty() && ::renameat(folder, name.c_str(), folder, aside.c_str()) == 0) {
                    EXPECT_EQ(::symlinkat(notes.c_str(), folder, name.c_str()), 0) << std::strerror(errno);
                }
            });
        struct Case {
            const char* name;
            mode_t mode;  // what the file gets
        };
        const Case cases[] = {{"take.wav", 0640}, {"take.m4a", 0644}, {"take.mp3", 0644}, {"preset.aupreset", 0644}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto path = dir / c.name;
            const bool sound = path.extension() != ".aupreset";
            if (sound) {
                EXPECT_FALSE(writeSound(path, 4800)) << "its place was taken from it, and nothing links it anew";
            } else {
                const std::vector<std::uint8_t> preset{'<', 'p', 'l', 'i', 's', 't', '/', '>'};
                EXPECT_FALSE(platform::foundation::writeAtomically(fileURL(path), preset));
            }
            ASSERT_EQ(made.size(), static_cast<std::size_t>(&c - cases + 1));
            EXPECT_TRUE(std::regex_match(made.back().name, std::regex(R"(\.writing-[A-Za-z0-9]{6})")))
                << made.back().name;
            EXPECT_EQ(made.back().mode, c.mode) << "its final bits before its first byte";
            EXPECT_EQ(zov::test::readFile(notes), "my notes");
            const auto aside = dir / (".aside-" + std::to_string(made.size()));
            if (sound) {
                EXPECT_GE(readAudioFile(aside).frames, 4800) << "the whole sound went where the file was made";
            } else {
                EXPECT_EQ(zov::test::readFile(aside), "<plist/>");
            }
        }
        platform::foundation::PendingFileTesting::setBeforeFirstWrite({});
        struct stat status {};
        ASSERT_EQ(::stat(notes.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(zov::test::readFile(dir / "take.wav"), "the last take");
        for (std::size_t i = 1; i < made.size(); ++i) {
            EXPECT_NE(made[i].name, made[i - 1].name) << "no name follows from the one before";
        }
    }
};
[[maybe_unused]] const bool swappedTemporaryRole =
    zov::test::registerChildRole<SwappedTemporaryRole>("SwappedTemporary");

}  // namespace

// A session on a Windows share reached through libsmbclient, whose server
// refuses to rename or remove an open file, and removes the file at a
// rename's new name before it refuses: an old take was deleted, the new one
// left under a hidden name, and no take could be written to a new name.
// Each is written now. A take another program plays cannot be replaced
// there: it stays, the failure says why, and the new take is kept beside
// it. A take that fails (the share full, or its server gone away for a
// while) leaves nothing on the share.
TEST(AVAudioFile, OnAShareThatRenamesNoOpenFileATakeIsWrittenOrLeavesNothing) {
    zov::test::TempDir dir;
    zov::test::StrictShare share(dir / "share");
    if (!share.mounted()) {
        GTEST_SKIP() << share.whyNot();
    }
    const auto server = share.onServer();
    zov::test::writeFile(server / "keep.wav", "the last take");
    platform::Error error;
    EXPECT_TRUE(writeSound(share.path() / "keep.wav", 480, &error)) << error.localizedDescription;
    EXPECT_EQ(readAudioFile(server / "keep.wav").frames, 480);
    EXPECT_TRUE(writeSound(share.path() / "new.wav", 240, &error)) << error.localizedDescription;
    EXPECT_EQ(readAudioFile(server / "new.wav").frames, 240);

    {
        const platform::foundation::FileDescriptor player(::open((share.path() / "keep.wav").c_str(), O_RDONLY));
        const auto file =
            ae::AVAudioFile::forWriting(fileURL(share.path() / "keep.wav"), {{ae::AVSampleRateKey, 48000}}, &error);
        ASSERT_TRUE(file) << error.localizedDescription;
        ASSERT_TRUE(file->write(*bufferOf(zov::test::sineSamples(48000.0, 2, 960, 441.0, 0.5f)), &error));
        EXPECT_FALSE(file->close(&error));
        EXPECT_EQ(error.code, EBUSY);
        EXPECT_EQ(error.localizedDescription, "It is in use, and its file system replaces no file in use");
        EXPECT_EQ(file->keptPath(), (share.path() / "keep (1).wav").string());
    }
    EXPECT_EQ(readAudioFile(server / "keep.wav").frames, 480);
    EXPECT_EQ(readAudioFile(server / "keep (1).wav").frames, 960);

    struct Failure {
        const char* what;
        std::function<void(bool)> set;
        int code;
    };
    const Failure failures[] = {
        {"full", [&](bool on) { share.full(on); }, ENOSPC},
        {"gone away", [&](bool on) { share.answers(!on); }, EIO},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        const auto file =
            ae::AVAudioFile::forWriting(fileURL(share.path() / "keep.wav"), {{ae::AVSampleRateKey, 48000}}, &error);
        ASSERT_TRUE(file) << error.localizedDescription;
        failure.set(true);
        // Written until the share refuses: the encoder holds a little back.
        const auto buffer = bufferOf(zov::test::sineSamples(48000.0, 2, 48000, 441.0, 0.5f));
        bool written = true;
        for (int second = 0; second < 10 && written; ++second) {
            written = file->write(*buffer, &error);
        }
        failure.set(false);
        EXPECT_FALSE(written);
        EXPECT_EQ(error.code, failure.code) << error.localizedDescription;
        EXPECT_FALSE(file->close(&error));
    }
    EXPECT_EQ(zov::test::namesIn(server), (std::vector<std::string>{"keep (1).wav", "keep.wav", "new.wav"}));
    EXPECT_EQ(readAudioFile(server / "keep.wav").frames, 480);
}

// Another user who may write the folder used to swap a writer's temporary
// for a link between its making and its writing: both encoders opened it
// again by name, and the person's private notes came to hold the session's
// sound (or, the temporary deleted, a new file took the place of the
// person's 0600 as 0644). Every writer writes through the descriptor that
// made its file, which has its final bits before its first byte and a name
// no one can guess: the notes stay as they were, and the whole sound is in
// the file the writer made. Where the file system makes files without a
// name, as here, there is no temporary's name at all to swap until the file
// is whole.
TEST(AVAudioFile, EveryWriterWritesThroughTheFileItMadeNeverItsName) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    zov::test::TempDir dir;
    zov::test::ChildProcess child("SwappedTemporary", {dir.str()});
    EXPECT_TRUE(child.finished());

    zov::test::TempDir here;
    std::vector<Made> made;
    platform::foundation::PendingFileTesting::setBeforeFirstWrite([&](int, const std::string& name, int file) {
        struct stat status {};
        ::fstat(file, &status);
        made.push_back({name, status.st_mode & 07777});
    });
    const mode_t mask = ::umask(077);
    const bool written = writeSound(here / "private.wav", 480);
    ::umask(mask);
    platform::foundation::PendingFileTesting::setBeforeFirstWrite({});
    ASSERT_TRUE(written);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].name.empty() || std::regex_match(made[0].name, std::regex(R"(\.writing-[A-Za-z0-9]{6})")))
        << made[0].name;
    EXPECT_EQ(made[0].mode, 0600u);
    EXPECT_EQ(readAudioFile(here / "private.wav").frames, 480);
}

// Two people end sessions into one name in a folder shared as /tmp is: the
// name was free when this one's file was opened, and another person's file
// stood there (and at the first numbered name) by the time its sound was
// whole. The sound used to be deleted ("Operation not permitted"); it is
// kept beside the name under the next free numbered one, and close() says
// why the name itself was refused. The other person's files stay theirs.
TEST(AVAudioFile, ASoundWhoseNameWasTakenMeanwhileIsKeptBesideIt) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << "only the superuser can give files to another user and write as someone else";
    }
    const uid_t other = zov::test::anotherUser();
    zov::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto shared = dir / "tmp";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    int opened[2] = {-1, -1};
    int taken[2] = {-1, -1};
    ASSERT_EQ(::pipe2(opened, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(taken, O_CLOEXEC), 0);
    // The other person, once the session's file is open.
    std::thread otherPerson([&] {
        char signal = 0;
        if (::read(opened[0], &signal, 1) == 1) {
            for (const char* name : {"session.wav", "session (1).wav"}) {
                zov::test::writeFile(shared / name, "theirs");
                EXPECT_EQ(::chown((shared / name).c_str(), other, other), 0) << std::strerror(errno);
            }
        }
        EXPECT_EQ(::write(taken[1], "x", 1), 1) << std::strerror(errno);
    });
    const int result = zov::test::runAsUser(zov::test::kNobody, [&] {
        const auto file = ae::AVAudioFile::forWriting(fileURL(shared / "session.wav"), {{ae::AVSampleRateKey, 48000}});
        if (!file || !file->write(*bufferOf(zov::test::sineSamples(48000.0, 2, 4800, 441.0, 0.5f)))) {
            return 1;
        }
        char signal = 0;
        if (::write(opened[1], "x", 1) != 1 || ::read(taken[0], &signal, 1) != 1) {
            return 2;
        }
        platform::Error error;
        if (file->close(&error) || error.code != EPERM) {
            return 3;
        }
        return file->keptPath() == (shared / "session (2).wav").string() ? 0 : 4;
    });
    ::close(opened[1]);
    otherPerson.join();
    for (const int fd : {opened[0], taken[0], taken[1]}) {
        ::close(fd);
    }
    ASSERT_NE(result, zov::test::kCouldNotBecomeUser) << "the user cannot be changed";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(zov::test::readFile(shared / "session.wav"), "theirs");
    EXPECT_EQ(zov::test::readFile(shared / "session (1).wav"), "theirs");
    EXPECT_EQ(readAudioFile(shared / "session (2).wav").frames, 4800);
    struct stat kept {};
    ASSERT_EQ(::stat((shared / "session (2).wav").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_uid, zov::test::kNobody);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 3) << "nothing else beside them";
}


