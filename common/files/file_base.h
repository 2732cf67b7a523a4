#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zov {

// What every row of a listed folder carries besides its file: a process-wide
// identity number and its state in a browser (open, selected, depth).
//
// Nodes are made, filled and read on one thread at a time (the main thread in
// this system); only the identity counter is safe to share.
class FileBase : public std::enable_shared_from_this<FileBase> {
public:
    // Takes the next identity number: the first node made in the process
    // gets 1, files and folders alike, and numbers are never reused.
    FileBase();
    virtual ~FileBase() = default;
    FileBase(const FileBase&) = delete;
    FileBase& operator=(const FileBase&) = delete;

    std::int64_t getID() const { return _id; }
    // The identity number as decimal text.
    std::string getIDFormatted() const;

    // Prints the node's row state as one line (see the dump formats in
    // file.h).
    virtual void dumpout() const;

    bool _remote = false;    // kept and printed, nothing else
    bool _expanded = false;  // a folder's children are rows (FileTree)
    bool _selected = false;  // kept and printed, nothing else
    // Nesting depth below the listed folder: 0 for the folder itself and its
    // direct entries. A browser indents each level by 20 points.
    std::int64_t _indent = 0;

private:
    std::int64_t _id = -1;
};

}  // namespace zov
