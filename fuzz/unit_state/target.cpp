// A full state applied to the audio unit, then a few render cycles. The
// unit never crashes, leaks or reads out of bounds; the state it reports
// afterwards applies to itself without a change; and whatever the settings,
// however far out of range or not finite, it renders finite sound.
//
// Input: a byte whose bit 0 picks the form of the rest.
// - 0: the rest is the state's property-list text (see the preset reader's
//   corpus for its shape).
// - 1: the rest builds a state. A flags byte: bits 0-2 give type, subtype
//   and manufacturer another value than the unit's, bit 3 the version, bit 4
//   adds a root entry of its own; then each value so replaced. Then a group
//   count (0-3), and for each group a param count (0-47) and per param a
//   selector byte (bit 0: any address, else one of kAddresses; bit 1: any
//   value, else one of kValues; bit 2: no value; bit 3: no address) with
//   what it picks. Last, two bytes: the frames of each cycle (1 to the frame
//   limit) and the number of cycles (1-3).
// "Any" value: a kind byte (integer, unsigned, double, float bits, text,
// Boolean) and its bytes.
#include "fuzz/fuzz_input.h"
#include "fuzz/unit_world.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"
#include "tests/host/test_host.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

using platform::plist::Dictionary;
using platform::plist::PropertyListSerialization;
using platform::plist::Value;
using zov::fuzz::Input;
using zov::fuzz::UnitWorld;

constexpr std::uint64_t kAddresses[] = {0,     1,     2,     3,     4,     5,     6,     7,     8,
                                        9,     10,    11,    12,    13,    14,    15,    16,    17,
                                        18,    19,    9999,  10000, 10003, 10010, 10018, 10019, 1u << 31,
                                        (1ull << 32) + 3};
constexpr float kValues[] = {0.0f,   1.0f,    0.5f,  -1.0f,  1e30f, -1e30f, 3.4e38f, -3.4e38f, 1e-45f,
                             -0.0f,  127.0f, 255.0f, 256.0f, 1e20f, -1e20f, 2.0f,   0.999f};

Value anyValue(Input& in) {
    switch (in.byte() % 6) {
    case 0:
        return Value::integer(static_cast<std::int64_t>(in.bytes(8)));
    case 1:
        return Value::unsignedInteger(in.bytes(8));
    case 2:
        return Value::real(std::bit_cast<double>(in.bytes(8)));
    case 3:
        return Value::real(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(in.bytes(4)))));
    case 4: {
        const auto bytes = in.take(in.byte() % 16);
        return Value(std::string(bytes.begin(), bytes.end()));
    }
    default:
        return Value::boolean((in.byte() & 1) != 0);
    }
}

Dictionary buildState(Input& in) {
    Dictionary root;
    const std::uint8_t flags = in.byte();
    const char* description[] = {"type", "subtype", "manufacturer"};
    const std::uint32_t unitCodes[] = {platform::audiounit::fourCharCode("aumf"),
                                       platform::audiounit::fourCharCode("pvrq"),
                                       platform::audiounit::fourCharCode("KVRM")};
    for (int i = 0; i < 3; ++i) {
        root.set(description[i], (flags >> i & 1) != 0 ? anyValue(in) : Value::unsignedInteger(unitCodes[i]));
    }
    root.set("version", (flags & 8) != 0 ? anyValue(in) : Value::integer(1));
    if ((flags & 16) != 0) {
        const auto key = in.take(in.byte() % 12);
        root.set(std::string(key.begin(), key.end()), anyValue(in));
    }
    const int groups = in.byte() % 4;
    for (int g = 0; g < groups; ++g) {
        Dictionary group;
        group.set("identifier", "kParameters");
        const int params = in.byte() % 48;
        for (int p = 0; p < params; ++p) {
            const std::uint8_t selector = in.byte();
            Dictionary param;
            if ((selector & 8) == 0) {
                param.set("address", (selector & 1) != 0
                                         ? anyValue(in)
                                         : Value::unsignedInteger(kAddresses[in.byte() % std::size(kAddresses)]));
            }
            param.set("identifier", "k");
            if ((selector & 4) == 0) {
                param.set("value", (selector & 2) != 0
                                       ? anyValue(in)
                                       : Value::real(static_cast<double>(kValues[in.byte() % std::size(kValues)])));
            }
            group.set("param " + std::to_string(p), std::move(param));
        }
        root.set("group " + std::to_string(g), std::move(group));
    }
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UnitWorld& world = UnitWorld::shared();
    platform::LineCapture quiet;
    world.restore();
    auto& unit = world.unit();

    Input in(data, size);
    std::optional<Dictionary> state;
    platform::audiounit::AUAudioFrameCount frames = 64;
    int cycles = 1;
    if ((in.byte() & 1) == 0) {
        const auto text = in.rest();
        const auto root = PropertyListSerialization::propertyList(text);
        if (root && root->asDictionary() != nullptr) {
            state = *root->asDictionary();
        }
    } else {
        state = buildState(in);
        frames = 1 + in.byte() % UnitWorld::kFrameLimit;
        cycles = 1 + in.byte() % 3;
    }
    unit.setFullState(state);

    // The state the unit reports is the one it holds: applied, it changes nothing.
    const auto held = unit.fullState();
    REQUIRE(held.has_value());
    unit.setFullState(held);
    REQUIRE(unit.fullState() == held);

    zov::test::TestHost& host = world.host();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        REQUIRE(host.render(frames) == platform::audiounit::noErr);
        for (const std::uint32_t c : {0u, 1u}) {
            for (const float sample : host.output(c)) {
                REQUIRE(std::isfinite(sample));
            }
        }
    }
    return 0;
}
