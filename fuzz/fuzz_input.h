#pragma once

// What the fuzz targets share: an input read as a stream of choices, and the
// check that turns a broken promise into a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Stops the run at once when `condition` does not hold.
#define REQUIRE(condition)    \
    do {                      \
        if (!(condition)) {   \
            __builtin_trap(); \
        }                     \
    } while (false)

namespace zov::fuzz {

// Reads an input front to back; past its end every read gives zeros.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    // `count` bytes as one number, the first byte highest.
    std::uint64_t bytes(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | byte();
        }
        return value;
    }
    // The next `count` bytes, fewer at the end.
    std::vector<std::uint8_t> take(std::size_t count) {
        const std::size_t available = std::min(count, size_ - std::min(position_, size_));
        std::vector<std::uint8_t> result(data_ + position_, data_ + position_ + available);
        position_ += available;
        return result;
    }
    std::vector<std::uint8_t> rest() { return take(size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace zov::fuzz
