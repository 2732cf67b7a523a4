/*
 * Returns one process-wide mutex already locked; a thread holding it must not call again.
 */
#include "midi/playback/song_tree_lock.h"

namespace zov {

std::unique_lock<std::mutex> lockSongTrees() {
    static std::mutex trees;
    return std::unique_lock(trees);
}

}  // namespace zov
