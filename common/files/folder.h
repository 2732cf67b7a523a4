#pragma once

#include "common/files/file.h"

#include <memory>
#include <vector>

namespace zov {

// A folder node: a File that owns the nodes of its entries, in the order the
// listing met them.
class Folder : public File {
public:
    Folder() = default;

    // Itself, then, while open, the rows of each child in order.
    void makeExpandedList(std::vector<std::shared_ptr<File>>& list) override;
    void setExpanded(bool value) override;
    void findFileWithUID(const std::string& uid, std::shared_ptr<File>& found) override;

    // The file dump, the children line again, then the dump of every child,
    // open or not.
    void dumpout() const override;
    // "<folder path='…'" at indent 0, "<folder subpath='…'" deeper, the
    // children one tab further in, then "</folder>".
    void xml(std::string& result, std::int64_t indent = 0) const override;

    std::vector<std::shared_ptr<File>> children;

protected:
    const char* className() const override { return "Folder"; }
    void dumpOwnFields(const std::string& tabs, const std::string& id) const override;
};

}  // namespace zov
