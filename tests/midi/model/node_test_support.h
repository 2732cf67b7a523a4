#pragma once

#include "tests/support/printed_lines.h"

#include <string>
#include <vector>

namespace zov::test {

using Lines = std::vector<std::string>;

// The identity text of a node of class `name`, as a regular expression.
inline std::string identityPattern(const std::string& name) {
    return "<Riv_Eriruz_Erazudare\\." + name + ": 0x[0-9a-f]+>";
}

// The seven lines of a fresh event node's base dump.
inline Lines freshBaseLines(int statusMask = 0, int channel = 0) {
    const int statusByte = (statusMask + channel) & 0xFF;
    return {"\t\tpattern: nil.",
            "\t\ttrack: nil.",
            "\t\tuid: -1.",
            "\t\tstatus mask: " + std::to_string(statusMask) + ".",
            "\t\tstatus byte: " + std::to_string(statusByte) + ".",
            "\t\tposition: 0.0.",
            "\t\tchannel: " + std::to_string(channel) + "."};
}

// `head` followed by `tail`.
inline Lines concat(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace zov::test
