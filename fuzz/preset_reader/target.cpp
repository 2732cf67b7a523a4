// Bytes as the content of an ".aupreset" file or a full state. The reader
// refuses them or reads them into a preset; it never crashes, leaks or reads
// out of bounds, and what it reads nests no deeper than its limit, however
// the markup hides its nesting. When it reads them, every param it kept was reported once,
// every group is sorted by address, and writing the preset out and reading
// it back gives the same dictionary.
#include "fuzz/nesting.h"
#include "platform/plist/property_list_serialization.h"
#include "presets/zov_preset.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using platform::plist::PropertyListFormat;
using platform::plist::PropertyListSerialization;

class CountingDelegate : public zov::ZovPresetDelegate {
public:
    void onFoundParameter(std::int64_t, const std::string&, std::uint64_t, float value) override {
        if (value != value) {
            std::abort();  // non-finite values never reach a delegate
        }
        ++count;
    }
    std::size_t count = 0;
};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto root = PropertyListSerialization::propertyList({data, size});
    check(!root || zov::fuzz::nestingDepth(*root) <= PropertyListSerialization::maximumDepth);
    if (!root || root->asDictionary() == nullptr) {
        return 0;
    }
    auto counter = std::make_shared<CountingDelegate>();
    zov::ZovPreset::ScopedDelegate scope(counter);

    zov::ZovPreset preset;
    preset.makeFromState(*root->asDictionary());
    std::size_t kept = 0;
    for (const auto& group : preset.patch.groups) {
        kept += group->params.size();
        for (std::size_t i = 1; i < group->params.size(); ++i) {
            check(group->params[i - 1].address <= group->params[i].address);
        }
    }
    check(counter->count == kept);

    const auto written = preset.getDictionary();
    const auto bytes = PropertyListSerialization::data(written, PropertyListFormat::xml);
    check(bytes.has_value());
    const auto reread = PropertyListSerialization::propertyList(*bytes);
    check(reread && reread->asDictionary() != nullptr);
    zov::ZovPreset again;
    again.makeFromState(*reread->asDictionary());
    check(again.getDictionary() == written);
    return 0;
}
