/*
 * Pins down how component descriptions are encoded, printed and matched. Four-character codes are
 * packed into integers, those integers appear in decimal in the printed text, and `matches`
 * compares a search key with a component field by field.
 */
#include "platform/audiounit/component_description.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::audiounit;

TEST(ComponentDescription, FourCharCodeKeepsTheFirstCharacterInTheHighByte) {
    // The letters' ASCII values are 0x61, 0x75, 0x66 and 0x78, read from the highest byte down.
    // The static_assert also requires the packing to work at compile time.
    static_assert(fourCharCode("aufx") == 0x61756678u);
    EXPECT_EQ(fourCharCode("aumf"), 1635085670u);
    EXPECT_EQ(fourCharCode("pvrq"), 1886810737u);
    EXPECT_EQ(fourCharCode("KVRM"), 1263948365u);
}

TEST(ComponentDescription, DescriptionNamesEveryFieldInDecimal) {
    const AudioComponentDescription desc{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};
    EXPECT_EQ(description(desc),
              "AudioComponentDescription(componentType: 1635085670, componentSubType: 1886810737, "
              "componentManufacturer: 1263948365, componentFlags: 2, componentFlagsMask: 0)");
}

// The key comes first and the component second, and the order matters: only the key's zeros are
// wildcards and only its mask selects flag bits. The component's flags are 2 and its mask is 0, so
// the last case, with key flags 0 and mask 2, fails only if the key's mask is the one applied.
TEST(ComponentDescription, SearchKeysMatchByGivenFieldsAndMaskedFlags) {
    const AudioComponentDescription component{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};
    struct Case {
        const char* what;
        AudioComponentDescription key;
        bool matches;
    };
    const Case cases[] = {
        {"exact", {fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0}, true},
        {"zero fields are wildcards", {fourCharCode("aumf"), 0, 0, 0, 0}, true},
        {"everything zero", {}, true},
        {"other type", {fourCharCode("aufx"), fourCharCode("pvrq"), fourCharCode("KVRM"), 0, 0}, false},
        {"other manufacturer", {fourCharCode("aumf"), 0, fourCharCode("appl"), 0, 0}, false},
        {"flags ignored without a mask", {fourCharCode("aumf"), 0, 0, 8, 0}, true},
        {"flags agree under the mask", {fourCharCode("aumf"), 0, 0, 2, 2}, true},
        {"flags differ under the mask", {fourCharCode("aumf"), 0, 0, 0, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(matches(c.key, component), c.matches);
    }
}

}  // namespace
