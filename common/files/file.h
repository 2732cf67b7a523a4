#pragma once

#include "common/files/file_base.h"
#include "platform/foundation/date.h"
#include "platform/foundation/file_attributes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zov {

// One item below a listed folder: where it is, what the file manager said of
// it when the listing met it, and text getters for the browser and the dumps.
//
// The file enumerator makes and fills nodes; the file tree links them
// (`parent` and Folder::children) and flattens them into rows.
class File : public FileBase {
public:
    File() = default;

    // Path relative to `rootpath`, components joined by "/"; empty for the
    // root. Setting it also sets `_indent` to its component count minus 1
    // (0 for an empty path); the initial empty value sets nothing.
    const std::string& subpath() const { return subpath_; }
    void setSubpath(std::string subpath);

    // rootpath + "/" + subpath (so a root shows a trailing "/").
    std::string getFilePath() const;
    // Last component of the subpath, or of the rootpath for the root.
    std::string getFileName() const;
    // Text after the last "." of the subpath's last component; empty when
    // there is none.
    std::string getFileExtension() const;
    // The subpath without its last component; empty for a single one.
    std::string getParentPath() const;

    // Attribute getters. A node whose attributes could not be read (empty
    // dictionary or the key missing) gives -1, "(invalid attribute)" or the
    // current time instead.
    std::int64_t getSystemFileNumber() const;
    std::string getSystemFileNumberFormatted() const;
    platform::foundation::Date getModificationDate() const;
    std::string getModifiedDateFormatted() const;   // "Jan 5, 2024 at 3:04:05 PM"
    platform::foundation::Date getCreationDate() const;
    std::string getCreationDateFormatted() const;
    std::int64_t getFileSize() const;               // bytes
    std::string getFileSizeFormatted() const;       // "12 KB"

    // Appends this node, and for an open folder its rows, to `list`.
    virtual void makeExpandedList(std::vector<std::shared_ptr<File>>& list);
    // A file's flag becomes false whatever `value` is; a folder takes
    // `value` and hands it down its whole sub-tree.
    virtual void setExpanded(bool value);
    // Depth-first search by the decimal text of the file number; sets
    // `found` and prints one line at the first match.
    virtual void findFileWithUID(const std::string& uid, std::shared_ptr<File>& found);

    // Dumps. dumpout() prints 3 + 11 lines for a file; xml() appends a
    // "<file …/>" element on a new line, indented by `indent` tabs; list()
    // appends one "<file …/>" or "<folder …/>" entry indented by the
    // node's depth.
    void dumpout() const override;
    virtual void xml(std::string& result, std::int64_t indent = 0) const;
    void list(std::string& result) const;

    // Short text form of a node in the dumps: "File#7", "Folder#3".
    std::string reference() const;

    std::int64_t uid = -1;      // file-system file number, set by the enumerator
    std::weak_ptr<File> parent; // the folder holding this node; empty for the root
    std::string rootpath;       // absolute path of the listed folder
    bool exists = false;
    bool isDirectory = false;
    bool isWritable = false;
    bool isReadeble = false;
    bool isExecutable = false;
    bool isDeleteble = false;
    platform::foundation::FileAttributes attributes;

protected:
    virtual const char* className() const { return "File"; }
    // The lines of dumpout() for the fields of the node's own class.
    virtual void dumpOwnFields(const std::string& tabs, const std::string& id) const;

private:
    void setSubpathDepth();

    std::string subpath_;
};

}  // namespace zov
