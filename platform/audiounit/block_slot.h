#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform::audiounit {

// Where a unit keeps a block that a host may set on any thread while other
// threads read it (a render block being made copies the host's MIDI output
// block, say): every read gets a whole block that was set, never one half
// replaced.
//
// The lock guards only the exchange of a shared pointer. The block is copied
// and the replaced one let go of outside it, as copying or destroying a
// block runs the host's code, which may take locks of the host's.
//
// Not for the render thread: a render block reads the blocks when it is
// made and works from its own copies.
template <typename Block>
class BlockSlot {
public:
    Block get() const {
        std::shared_ptr<const Block> held;
        {
            const std::lock_guard lock(mutex_);
            held = block_;
        }
        return held ? *held : Block{};
    }

    void set(Block block) {
        std::shared_ptr<const Block> held = block ? std::make_shared<const Block>(std::move(block)) : nullptr;
        {
            const std::lock_guard lock(mutex_);
            block_.swap(held);
        }
        // `held`, the block replaced, goes here.
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Block> block_;
};

}  // namespace platform::audiounit
