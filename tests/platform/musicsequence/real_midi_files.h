#pragma once

// MIDI files no one here wrote (Debian's openttd-openmsx music), and what an
// independent reader of MIDI files (Debian's python3-mido, through
// mido_listing.py) finds in any file.

#include "tests/support/run_program.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zov::test {

inline const char* const kRealMidiFolder = "/usr/share/games/openttd/baseset/openmsx";

// The files, sorted; none when the package is not installed.
inline std::vector<std::filesystem::path> realMidiFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kRealMidiFolder, error)) {
        if (entry.path().extension() == ".mid") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The interpreter Debian's mido belongs to.
inline const char* const kDebianPython = "/usr/bin/python3";

inline bool midoIsInstalled() {
    const std::string command = std::string(kDebianPython) + " -c 'import mido' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The listing of every file, by the path given: one line per event, as
// mido_listing.py describes them. Fails the test when the reader fails.
inline std::map<std::string, std::vector<std::string>> midoListing(const std::vector<std::string>& paths) {
    std::map<std::string, std::vector<std::string>> listed;
    const char* source = std::getenv("ZOV_SOURCE_DIR");
    EXPECT_NE(source, nullptr);
    if (source == nullptr) {
        return listed;
    }
    std::string command = std::string(kDebianPython) + " " +
                          shellQuoted(std::string(source) + "/tests/platform/musicsequence/mido_listing.py");
    for (const std::string& path : paths) {
        command += " " + shellQuoted(path);
    }
    command += " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) {
        return listed;
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    EXPECT_EQ(::pclose(pipe), 0) << output.substr(0, 2000);

    std::vector<std::string>* current = nullptr;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("== ", 0) == 0) {
            current = &listed[line.substr(3)];
        } else if (current != nullptr) {
            current->push_back(line);
        }
    }
    return listed;
}

// The division of a MIDI file, its ticks per quarter note, from the header
// (0 when the file is shorter than one).
inline int ticksPerBeat(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[14] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return (header[12] << 8) | header[13];
}

// One note-on of a listing, where the reader found it.
struct ListedNoteOn {
    long tick = 0;
    int channel = 0;
    int key = 0;
};

// The note-ons among the lines of midoListing(), in their order.
inline std::vector<ListedNoteOn> noteOns(const std::vector<std::string>& listing) {
    std::vector<ListedNoteOn> notes;
    for (const std::string& line : listing) {
        std::istringstream fields(line);
        std::string track, kind;
        ListedNoteOn note;
        fields >> track >> kind >> note.tick >> note.channel >> note.key;
        if (kind == "on") {
            notes.push_back(note);
        }
    }
    return notes;
}

// What Debian's mido hears in a file, timed in seconds through the file's
// tempo map: every note-on (of a velocity above 0) and program change, in
// the order of time. Empty when the reader cannot be run or read the file.
struct MidoChannelEvent {
    double seconds = 0.0;
    bool isProgramChange = false;
    int channel = 0;
    int number = 0;  // the key of a note-on, the program of a program change
};

inline std::vector<MidoChannelEvent> midoTimedChannelEvents(const std::string& path) {
    const std::string command = std::string(kDebianPython) +
                                " -c 'import sys, mido\n"
                                "t = 0.0\n"
                                "for m in mido.MidiFile(sys.argv[1]):\n"
                                "    t += m.time\n"
                                "    if m.type == \"note_on\" and m.velocity > 0: print(repr(t), 0, m.channel, m.note)\n"
                                "    elif m.type == \"program_change\": print(repr(t), 1, m.channel, m.program)\n' " +
                                shellQuoted(path) + " 2> /dev/null";
    std::vector<MidoChannelEvent> events;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return events;
    }
    MidoChannelEvent event;
    int programChange = 0;
    while (std::fscanf(pipe, "%lf %d %d %d", &event.seconds, &programChange, &event.channel, &event.number) == 4) {
        event.isProgramChange = programChange != 0;
        events.push_back(event);
    }
    ::pclose(pipe);
    return events;
}

}  // namespace zov::test
