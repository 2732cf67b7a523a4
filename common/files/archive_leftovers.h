#pragma once

#include "platform/error.h"

#include <string>

namespace zov {

// What archivers and file browsers of other systems leave in folders: a
// ".DS_Store" file (a folder's view settings), and a "__MACOSX" folder
// that holds nothing but "._" files (an archived file's extra data) and
// folders of them, as an unpacked archive leaves it (one whose folders go
// far deeper than an archive's is none).
//
// A name alone says nothing of what stands there: another user may give a
// person's folder of presets that name in a folder they share. So only
// what has the shape of a leftover is one, and of leftovers only what is
// the person's own (this process's user's: the folder and everything in
// it) is removed. Everything is reached from the listed folder through
// descriptors that never follow a link, so no removal reaches beyond it,
// even if a folder on the way is replaced by a link meanwhile.

enum class Leftover {
    none,     // not a leftover: a person's entry like any other
    removed,  // the person's leftover, now gone (or gone already)
    kept,     // a leftover of another user's, left as it is
    failed,   // a leftover that could not be removed or looked at
};

// Looks at the entry `relativePath` of the folder `folder` (absolute) when
// its name is ".DS_Store" or "__MACOSX", and removes it when it is the
// person's leftover. `error` says why when the answer is `failed`.
// Blocking I/O, any thread.
Leftover tidyLeftover(const std::string& folder, const std::string& relativePath, platform::Error& error);

}  // namespace zov
