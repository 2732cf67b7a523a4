// Bytes as a settings file on disk, read by a settings store, changed once
// and written back. What the reader reads nests no deeper than its limit,
// however the markup hides its nesting. The store holds exactly what the
// file holds when the file can be read, and nothing when it cannot; after the change the file
// on disk reads back as exactly what the store holds; and a file the store
// could not read is kept whole: in its place when nothing was written, else
// moved aside to "<file>.unreadable".
//
// Input: a byte choosing the change (bits 0-1: set a new key, set the
// file's first key, remove the file's first key; bits 2-4: the kind of the
// value: text, integer, real, data, date near the format's range, text
// nested in arrays, Boolean, any date), the value's length byte, its
// bytes, and the file's bytes after.
#include "fuzz/fuzz_input.h"
#include "fuzz/nesting.h"
#include "platform/foundation/user_defaults.h"
#include "platform/line_sink.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"
#include "tests/host/sandbox.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::foundation::UserDefaults;
using platform::plist::Array;
using platform::plist::Data;
using platform::plist::Dictionary;
using platform::plist::PropertyListSerialization;
using platform::plist::Value;
using zov::fuzz::Input;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Value makeValue(int kind, const Data& bytes) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
        bits = bits << 8 | bytes[i];
    }
    switch (kind) {
    case 0:
        return Value(std::string(bytes.begin(), bytes.end()));
    case 1:
        return Value::integer(static_cast<std::int64_t>(bits));
    case 2:
        return Value::real(std::bit_cast<double>(bits));
    case 3:
        return Value(bytes);
    case 4:
        // Some 17,000 years either way of 2001: past the format's years 0001
        // to 9999 at both ends, within what a date holds.
        return Value(platform::referenceDate +
                     std::chrono::seconds(256 * static_cast<std::int64_t>(static_cast<std::int32_t>(bits))));
    case 5: {
        Value nested(std::string(bytes.begin(), bytes.end()));
        for (std::size_t level = 0; level < bits % 20; ++level) {
            nested = Value(Array{nested});
        }
        return nested;
    }
    case 6:
        return Value::boolean((bits & 1) != 0);
    default: {
        // Anywhere the clock reaches, in whole seconds as the format keeps
        // dates (rounded toward zero: rounding down would leave the clock).
        constexpr platform::Date::rep kTicksPerSecond = platform::Date::period::den / platform::Date::period::num;
        const auto ticks = static_cast<platform::Date::rep>(bits);
        return Value(platform::Date(platform::Date::duration(ticks - ticks % kTicksPerSecond)));
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zov::test::Sandbox sandbox;
    platform::LineCapture quiet;
    Input in(data, size);
    const std::uint8_t change = in.byte();
    const Data valueBytes = in.take(in.byte());
    const Data fileBytes = in.rest();

    const fs::path preferences = sandbox.root / "home/Library/Preferences";
    const fs::path file = preferences / "fuzz.plist";
    fs::remove_all(preferences);
    fs::create_directories(preferences);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(fileBytes.data()),
                                                static_cast<std::streamsize>(fileBytes.size()));
    const auto parsed = PropertyListSerialization::propertyList(fileBytes);
    REQUIRE(!parsed || zov::fuzz::nestingDepth(*parsed) <= PropertyListSerialization::maximumDepth);
    const Dictionary* onDisk = parsed ? parsed->asDictionary() : nullptr;

    UserDefaults::resetStandardUserDefaults();
    const auto store = UserDefaults::suite("fuzz");
    REQUIRE(store != nullptr);
    const Dictionary before = store->dictionaryRepresentation();
    REQUIRE(onDisk != nullptr ? before == *onDisk : before.empty());

    const std::string firstKey = before.empty() ? std::string("first") : before.begin()->key;
    switch (change & 3) {
    case 0:
        store->setObject(makeValue(change >> 2 & 7, valueBytes), "new key");
        break;
    case 1:
        store->setObject(makeValue(change >> 2 & 7, valueBytes), firstKey);
        break;
    default:
        store->removeObject(firstKey);
    }
    const Dictionary after = store->dictionaryRepresentation();

    const std::string original(fileBytes.begin(), fileBytes.end());
    const bool movedAside = fs::exists(file.string() + ".unreadable");
    if (onDisk == nullptr && !movedAside) {
        REQUIRE(readAll(file) == original);  // nothing was written over it
        return 0;
    }
    if (movedAside) {
        REQUIRE(onDisk == nullptr && readAll(file.string() + ".unreadable") == original);
    }
    const std::string text = readAll(file);
    const auto reread = PropertyListSerialization::propertyList(Data(text.begin(), text.end()));
    REQUIRE(reread && reread->asDictionary() != nullptr && *reread->asDictionary() == after);
    return 0;
}
