/*
 * Numbers nodes from one process-wide atomic counter and prints a node's row state as one line.
 */
#include "common/files/file_base.h"

#include "common/files/dump_text.h"
#include "platform/line_sink.h"

#include <atomic>

namespace zov {

namespace {

std::atomic<std::int64_t>& count() {
    static std::atomic<std::int64_t> constructed{0};
    return constructed;
}

}  // namespace

// fetch_add gives the count before the addition, hence the + 1; nodes made at the same moment
// still get different numbers.
FileBase::FileBase() { _id = count().fetch_add(1) + 1; }

std::string FileBase::getIDFormatted() const { return std::to_string(_id); }

void FileBase::dumpout() const {
    platform::printLine(dump::tabs(_indent) + "<item id=" + std::to_string(_id) + " _remote='" +
                        dump::text(_remote) + "' _expanded='" + dump::text(_expanded) +
                        "' _selected='" + dump::text(_selected) + "' _indent='" +
                        std::to_string(_indent) + "' />");
}

}  // namespace zov
