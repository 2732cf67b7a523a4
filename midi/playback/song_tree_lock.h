#pragma once

#include <mutex>

namespace zov {

// Song trees draw their event identifiers from counters shared by the whole
// process and written without synchronisation, and every new tree sets them
// back: trees may only be built or read by one thread at a time. The
// sequencer and the recorders, which take control from any thread, do all
// their building, reading and saving of trees under this one lock. It may be
// taken with the sequencer's state lock held, never the other way round, and
// is never held on the render thread.
std::unique_lock<std::mutex> lockSongTrees();

}  // namespace zov
