#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/item_copy.h"

#include <filesystem>
#include <vector>

namespace platform::foundation {

// Copies the folder `from` to `to`, where nothing may stand yet; or, where a
// folder stands there (or a link the kernel follows to one), puts into it
// every entry of `from` that it lacks, below the folders the two share too.
// What `to` holds is kept as it is, and so is anything that appears there
// meanwhile; a folder that appears where a copied one goes (another call
// putting the same copies) gets what it lacks. The copies are made as
// copyItemTree() makes them, in a staging folder (a writer's temporary)
// beside `to`, or in the folder that stands there, and all put on the disk
// together (see TreeCopy); only then
// do they take their places. A new folder takes its place whole, in one
// step, so that it appears complete or not at all; into a folder that
// stands there, the copies take their places file by file, a folder made
// in place and filled. A copy cut short then leaves whole files in place,
// and a later call puts there what they lack. Where a folder renamed loses
// what it holds (Debian 12's fusefat 0.1a, through which a FAT stick is
// mounted, loses it; asked once for each mount), the copies are written
// at their places, as cp writes them, with no rename and no removal: that
// fusefat damages a folder where it removes a name whose entries cross
// from one of the folder's clusters into the next. A record of the files
// written there, in the folder above `to`, has the next start in that
// folder remove one that a writer killed outright, or a power cut, left cut
// short (see write_records.h), for a later call to write whole.
//
// Given `refused`, an entry whose name the file system refuses is left out
// and noted there (see TreeCopy), and the copy goes on; without, it fails
// the copy. Given `only` (paths below `from`), a folder that stands at `to`
// gets those entries alone, each with all it holds, where it lacks them
// and holds the folders they go in. The names given are on the disk when
// it is done. False, with `error` set, at the first failure: nothing has
// taken its place where the copies could not all be made, and what took
// its place stays otherwise. Any thread; blocking I/O.
bool copyIntoFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::vector<RefusedName>* refused, Error* error = nullptr,
                    const std::vector<std::filesystem::path>* only = nullptr);

}  // namespace platform::foundation
