#pragma once

#include <cstdint>
#include <string>

namespace zov {

// The receiver of the parameters that a preset read meets: the audio unit,
// which applies them.
class ZovPresetDelegate {
public:
    virtual ~ZovPresetDelegate() = default;

    // Called once for every parameter a read keeps, synchronously on the
    // reading thread, before the read returns. `group` is the number taken
    // from the group's identifier (0 when there is none yet), `address` the
    // preset's unsigned 64-bit address as it stands in the file: an address
    // beyond the receiver's own address range names no parameter and must
    // not be narrowed onto one. `value` is always finite.
    virtual void onFoundParameter(std::int64_t group, const std::string& identifier,
                                  std::uint64_t address, float value) = 0;
};

}  // namespace zov
