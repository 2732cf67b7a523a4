/*
 * Recognises an audio file's container from its leading bytes, sorts extensions by the library
 * that writes them, and builds the errors that audio files report. sniff() tries the text
 * signatures first and the looser bit patterns last, and answers unknown when none fits.
 */
#include "platform/audioengine/codecs/audio_file_codec.h"

#include "platform/audiounit/component_description.h"

#include <cstring>

namespace platform::audioengine::codecs {

using platform::audiounit::fourCharCode;

namespace {

bool startsWith(std::span<const unsigned char> head, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    // The size test comes first, so memcmp stays inside the data: "WAVE" at offset 8 needs 12
    // bytes, and a shorter head simply does not match.
    return head.size() >= at + n && std::memcmp(head.data() + at, text, n) == 0;
}

Error audioFileError(std::uint32_t code, std::string text) {
    return {"NSOSStatusErrorDomain", static_cast<int>(code), std::move(text)};
}

}  // namespace

Container sniff(std::span<const unsigned char> head) {
    if ((startsWith(head, 0, "RIFF") || startsWith(head, 0, "RIFX") || startsWith(head, 0, "RF64")) &&
        startsWith(head, 8, "WAVE")) {
        return Container::sndfile;
    }
    if (startsWith(head, 0, "FORM") && (startsWith(head, 8, "AIFF") || startsWith(head, 8, "AIFC"))) {
        return Container::sndfile;
    }
    if (startsWith(head, 0, "fLaC") || startsWith(head, 0, "OggS") || startsWith(head, 0, "caff")) {
        return Container::sndfile;
    }
    // An MP4 file opens with a four-byte box size, so the box type stands at offset 4.
    if (startsWith(head, 4, "ftyp")) {
        return Container::mp4;
    }
    // An ID3 tag stands ahead of the audio frames, so the file counts as MPEG audio without a look
    // at what follows the tag.
    if (startsWith(head, 0, "ID3")) {
        return Container::mpegAudio;
    }
    if (head.size() >= 2 && head[0] == 0xFF) {
        // The mask keeps four sync bits and the two layer bits. FF F1 leaves F0 and is ADTS; FF FB
        // leaves F2 and goes on to the next test, where its layer bits give 02.
        if ((head[1] & 0xF6) == 0xF0) {
            return Container::adts;  // frame sync, MPEG-4/2, layer 0: AAC in ADTS frames
        }
        if ((head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0) {
            return Container::mpegAudio;  // frame sync with a layer: MPEG audio
        }
    }
    return Container::unknown;
}

bool isSndfileExtension(const std::string& extension) {
    return extension == "wav" || extension == "aif" || extension == "aiff" || extension == "flac" ||
           extension == "ogg" || extension == "caf";
}

bool isFFmpegExtension(const std::string& extension) {
    return extension == "m4a" || extension == "mp4" || extension == "mp3";
}

Error unsupportedFileTypeError() {
    return audioFileError(fourCharCode("typ?"), "The file is not in an audio format that can be read");
}

Error unwritableFileTypeError() {
    return audioFileError(fourCharCode("typ?"),
                          "Audio files are written as .wav, .aif, .aiff, .caf, .flac, .ogg, .m4a, .mp4 or .mp3 only");
}

Error unsupportedDataFormatError() {
    return audioFileError(fourCharCode("fmt?"), "The audio data format is not supported");
}

Error invalidFileError(const std::string& why) {
    // The libraries' own texts may end in a full stop; ours never do.
    std::string text = why;
    // Strips from the end until neither character is left: "bad header. " loses its space, then
    // its full stop. The empty test guards back() when the text held nothing else.
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    return audioFileError(fourCharCode("dta?"), "The audio file is damaged: " + text);
}

Error unplayableError(const std::string& why) {
    return audioFileError(fourCharCode("fmt?"), "The audio file cannot be played: " + why);
}

Error tooLongError(double seconds, std::int64_t bytes) {
    // Both figures are cut to whole units: 3600.9 seconds and 1610612736 bytes read as 3600
    // seconds and 1536 MiB.
    return unplayableError("it lasts longer than " + std::to_string(static_cast<long long>(seconds)) +
                           " seconds or its samples take more than " + std::to_string(bytes >> 20) + " MiB");
}

Error outOfMemoryError() { return {"NSOSStatusErrorDomain", -108, "There is not enough memory for the audio file"}; }

}  // namespace platform::audioengine::codecs
