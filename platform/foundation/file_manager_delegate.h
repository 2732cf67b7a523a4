#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

#include <string>

namespace platform::foundation {

class FileManager;

// Questions a file manager asks its delegate before it removes, copies, links
// or moves an item, and after such an operation failed. A "should" question
// answered false skips the item and the operation still succeeds; a
// "proceed after error" question answered true swallows the error. The
// answers given here are the ones a manager without delegate assumes.
// Asked on the thread that called the file manager.
class FileManagerDelegate {
public:
    using Path = std::string;

    virtual ~FileManagerDelegate() = default;

    virtual bool shouldRemoveItemAt(FileManager&, const URL&) { return true; }
    virtual bool shouldRemoveItemAtPath(FileManager&, const Path&) { return true; }
    virtual bool shouldProceedAfterErrorRemovingItemAt(FileManager&, const Error&, const URL&) {
        return false;
    }
    virtual bool shouldProceedAfterErrorRemovingItemAtPath(FileManager&, const Error&, const Path&) {
        return false;
    }

    virtual bool shouldCopyItemAt(FileManager&, const URL&, const URL&) { return true; }
    virtual bool shouldCopyItemAtPath(FileManager&, const Path&, const Path&) { return true; }
    virtual bool shouldProceedAfterErrorCopyingItemAt(FileManager&, const Error&, const URL&,
                                                      const URL&) {
        return false;
    }
    virtual bool shouldProceedAfterErrorCopyingItemAtPath(FileManager&, const Error&, const Path&,
                                                          const Path&) {
        return false;
    }

    virtual bool shouldLinkItemAt(FileManager&, const URL&, const URL&) { return true; }
    virtual bool shouldLinkItemAtPath(FileManager&, const Path&, const Path&) { return true; }
    virtual bool shouldProceedAfterErrorLinkingItemAt(FileManager&, const Error&, const URL&,
                                                      const URL&) {
        return false;
    }
    virtual bool shouldProceedAfterErrorLinkingItemAtPath(FileManager&, const Error&, const Path&,
                                                          const Path&) {
        return false;
    }

    virtual bool shouldMoveItemAt(FileManager&, const URL&, const URL&) { return true; }
    virtual bool shouldMoveItemAtPath(FileManager&, const Path&, const Path&) { return true; }
    virtual bool shouldProceedAfterErrorMovingItemAt(FileManager&, const Error&, const URL&,
                                                     const URL&) {
        return false;
    }
    virtual bool shouldProceedAfterErrorMovingItemAtPath(FileManager&, const Error&, const Path&,
                                                         const Path&) {
        return false;
    }
};

}  // namespace platform::foundation
