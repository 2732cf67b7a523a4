#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zov::test {

// A platform record as the music sequence hands it out: a heap block of
// exactly header + payload bytes, so that AddressSanitizer reports any read
// past the record.
class RecordBlock {
public:
    // A meta record: type, three zero bytes, the 32-bit length (in the
    // machine's byte order, as the records hold it), the payload.
    static RecordBlock meta(std::uint8_t type, std::uint32_t length, const std::vector<std::uint8_t>& payload) {
        RecordBlock block(8, length, payload);
        block.bytes_[0] = type;
        return block;
    }

    // A raw-data or user-data record: the 32-bit length, the payload.
    static RecordBlock lengthPrefixed(std::uint32_t length, const std::vector<std::uint8_t>& payload) {
        return RecordBlock(4, length, payload);
    }

    template <typename Record>
    const Record& as() const {
        return *reinterpret_cast<const Record*>(bytes_.get());
    }

    const std::uint8_t* bytes() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    RecordBlock(std::size_t header, std::uint32_t length, const std::vector<std::uint8_t>& payload)
        : size_(header + payload.size()), bytes_(new std::uint8_t[size_]()) {
        std::memcpy(bytes_.get() + header - 4, &length, 4);
        std::copy(payload.begin(), payload.end(), bytes_.get() + header);
    }

    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// n bytes counting up from `first`, wrapping at 256.
inline std::vector<std::uint8_t> countingBytes(std::size_t n, std::uint8_t first = 1) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

}  // namespace zov::test
