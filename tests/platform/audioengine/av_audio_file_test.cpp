#include "platform/audioengine/av_audio_file.h"

#include "platform/audiounit/component_description.h"
#include "tests/support/audio_files.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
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
    std::string read;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char chunk[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
            read.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    std::shared_ptr<ae::AVAudioFile> piped;
    for (int attempt = 0; attempt < 500 && !piped; ++attempt) {
        piped = ae::AVAudioFile::forWriting(fileURL(fifo), settings, &error);
        if (!piped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ASSERT_TRUE(piped) << error.debugDescription();
    EXPECT_TRUE(piped->write(*buffer));
    EXPECT_TRUE(piped->close(&error)) << error.debugDescription();
    reader.join();
    EXPECT_EQ(read.substr(0, 4), "RIFF");
    EXPECT_EQ(read.size(), 44u + 1600u) << "the whole file, once";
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

}  // namespace
