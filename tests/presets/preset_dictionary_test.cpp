/*
 * Pins down how a ZovPreset turns into a property-list dictionary and is rebuilt from one.
 * getDictionary writes the patch fields and numbers the groups and their params, while
 * makeFromState reads such a dictionary back, replaces the groups held before and reports accepted
 * params as it goes. Most reading tests feed hand-written XML through dictionaryFromXml, so they
 * can use key orders, kinds and ranges the writer would not produce. Where reports matter, a
 * RecordingScope is created before the read and its list is compared afterwards. Two orders matter
 * throughout: reports follow the dictionary's entry order, whereas the stored params end up sorted
 * by address.
 */
#include "presets/zov_preset.h"
#include "tests/presets/preset_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using platform::plist::Data;
using platform::plist::Dictionary;
using platform::plist::Kind;
using platform::plist::Value;
using zov::PresetGroup;
using zov::PresetParam;
using zov::ZovPreset;
using zov::test::dictionaryFromXml;
using zov::test::RecordingScope;
using zov::test::Report;

// Keeps the dictionary's iteration order, so comparing the result with a list checks the order of
// the keys as well as their presence.
std::vector<std::string> keysOf(const Dictionary& dict) {
    std::vector<std::string> keys;
    for (const auto& entry : dict) {
        keys.push_back(entry.key);
    }
    return keys;
}

// Returns addresses in stored order without sorting them, which lets callers see whether the
// preset itself has sorted its params.
std::vector<std::uint64_t> addressesOf(const PresetGroup& group) {
    std::vector<std::uint64_t> out;
    for (const auto& param : group.params) {
        out.push_back(param.address);
    }
    return out;
}

// Derives identifier and value from the address, so address 1 becomes "p1" with value 0.1f. The
// group lives behind a unique_ptr, so the returned reference survives adding further groups, but
// not a makeFromState call, which replaces the groups. Params keep the order given here, which
// lets a test start from an unsorted list.
PresetGroup& addGroup(ZovPreset& preset, std::string identifier, std::vector<std::uint64_t> addresses) {
    auto& group = *preset.patch.groups.emplace_back(std::make_unique<PresetGroup>(std::move(identifier)));
    for (const auto address : addresses) {
        group.params.emplace_back(address, "p" + std::to_string(address), static_cast<float>(address) / 10.0f);
    }
    return group;
}

TEST(PresetDictionaryTest, WriterGivesEveryKeyWithItsKind) {
    ZovPreset preset;
    // A negative version shows that this field is written as a signed integer, unlike type and
    // manufacturer, which are expected as unsigned ones.
    preset.patch.version = -2;
    preset.patch.number = 9;
    preset.patch.data = Data{1, 2, 3};
    preset.patch.link = "somewhere";
    addGroup(preset, "kGlobal", {0, 1});
    addGroup(preset, "kParameters", {3});

    const Dictionary dict = preset.getDictionary();
    // The order is part of the expectation: count comes before the groups it counts, and link
    // follows the last group. Type, subtype, manufacturer and name were never set above, yet they
    // are written with their defaults.
    EXPECT_EQ(keysOf(dict), (std::vector<std::string>{"version", "type", "manufacturer", "subtype", "number",
                                                      "name", "data", "count", "group 0", "group 1", "link"}));
    EXPECT_EQ(*dict.find("version"), Value::integer(-2));
    EXPECT_EQ(*dict.find("type"), Value::unsignedInteger(0));
    EXPECT_EQ(*dict.find("manufacturer"), Value::unsignedInteger(0x4B56524D));
    EXPECT_EQ(*dict.find("number"), Value::integer(9));
    EXPECT_EQ(*dict.find("name"), Value("Preset"));
    EXPECT_EQ(*dict.find("data"), Value(Data{1, 2, 3}));
    EXPECT_EQ(*dict.find("count"), Value::integer(2));
    EXPECT_EQ(*dict.find("link"), Value("somewhere"));

    const Dictionary& group = *dict.find("group 0")->asDictionary();
    EXPECT_EQ(keysOf(group), (std::vector<std::string>{"identifier", "count", "param 0", "param 1"}));
    EXPECT_EQ(*group.find("identifier"), Value("kGlobal"));
    EXPECT_EQ(*group.find("count"), Value::integer(2));
    const Dictionary& param = *group.find("param 1")->asDictionary();
    EXPECT_EQ(keysOf(param), (std::vector<std::string>{"address", "identifier", "value"}));
    EXPECT_EQ(*param.find("address"), Value::unsignedInteger(1));
    EXPECT_EQ(*param.find("identifier"), Value("p1"));
    // 1 / 10.0f is the float nearest to 0.1, and widening it gives roughly 0.100000001. Expecting
    // the double literal 0.1 here would fail, because that is a different number.
    EXPECT_EQ(*param.find("value"), Value::real(static_cast<double>(0.1f)))
        << "the real holds the float exactly";
}

TEST(PresetDictionaryTest, PatchWithoutGroupsWritesCountZeroAndReadsBackWithoutGroups) {
    ZovPreset preset;
    const Dictionary dict = preset.getDictionary();
    EXPECT_EQ(*dict.find("count"), Value::integer(0));
    for (const auto& key : keysOf(dict)) {
        EXPECT_EQ(key.find("group"), std::string::npos) << key;
    }
    ZovPreset back;
    // The target starts with a group so that an empty list afterwards can only come from the read
    // having removed it.
    addGroup(back, "old", {1});
    back.makeFromState(dict);
    EXPECT_TRUE(back.patch.groups.empty());
}

// getDictionary changes the preset it is called on: params are ordered by address first and
// numbered afterwards, so {7, 3, 5} is written as param 0 = 3, param 1 = 5, param 2 = 7. An index
// into params taken before the call may therefore name another param after it.
TEST(PresetDictionaryTest, WritingSortsEachGroupsParamsInPlace) {
    ZovPreset preset;
    PresetGroup& group = addGroup(preset, "g", {7, 3, 5});
    const Dictionary dict = preset.getDictionary();
    const Dictionary& written = *dict.find("group 0")->asDictionary();
    for (const auto& [key, address] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"param 0", 3}, {"param 1", 5}, {"param 2", 7}}) {
        EXPECT_EQ(*written.find(key)->asDictionary()->find("address"), Value::unsignedInteger(address)) << key;
    }
    EXPECT_EQ(addressesOf(group), (std::vector<std::uint64_t>{3, 5, 7}));
}

// Matching is a case-sensitive substring search that depends on the level: "group" in the root,
// "param" inside a group. The root yields "group 0", "xgroupy", "groupfoo" and "subgroup param",
// while its "param 3" is ignored. Inside "group 0", the key "group param" counts as a param, but
// "group 1" and "Param 2" do not.
TEST(PresetDictionaryTest, ReadingTakesEveryKeyThatContainsTheWord) {
    RecordingScope recording;
    ZovPreset preset;
    preset.makeFromState(dictionaryFromXml(R"(<dict>
        <key>count</key><integer>5</integer>
        <key>group 0</key><dict>
            <key>identifier</key><string>first 1</string>
            <key>count</key><integer>9</integer>
            <key>param 5</key><dict><key>address</key><integer>7</integer></dict>
            <key>xparamy</key><dict><key>address</key><integer>5</integer></dict>
            <key>param 0</key><dict><key>address</key><integer>3</integer></dict>
            <key>group param</key><dict><key>address</key><integer>4</integer></dict>
            <key>group 1</key><dict><key>address</key><integer>99</integer></dict>
            <key>Param 2</key><dict><key>address</key><integer>98</integer></dict>
        </dict>
        <key>xgroupy</key><dict><key>identifier</key><string>second 2</string></dict>
        <key>groupfoo</key><dict/>
        <key>param 3</key><dict><key>address</key><integer>97</integer></dict>
        <key>Group 9</key><dict/>
        <key>subgroup param</key><dict/>
    </dict>)"));

    ASSERT_EQ(preset.patch.groups.size(), 4u) << "\"Group 9\" does not contain \"group\"; count plays no part";
    EXPECT_EQ(preset.patch.groups[0]->identifier, "first 1");
    EXPECT_EQ(addressesOf(*preset.patch.groups[0]), (std::vector<std::uint64_t>{3, 4, 5, 7}))
        << "entry names and counts play no part; the list ends sorted";
    // The number comes from the identifier "second 2", not from the key "xgroupy" or from the
    // position in the list.
    EXPECT_EQ(preset.patch.groups[1]->id, 2);
    EXPECT_TRUE(preset.patch.groups[3]->params.empty());
    std::vector<std::uint64_t> reported;
    for (const auto& report : recording.reports()) {
        reported.push_back(report.address);
    }
    // Each param is reported while the entries are walked, before the sort, hence 7, 5, 3, 4 here
    // against the stored 3, 4, 5, 7.
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{7, 5, 3, 4})) << "reported in entry order, not by address";
}

// A report carries the group number known at that moment. "param 0" comes before the identifier
// and is reported with group 0; then "kParameters 5" sets the number, and "param 1" is reported
// with group 5. Reordering the entries in this XML would change the expected reports.
TEST(PresetDictionaryTest, ReportedGroupNumberNeedsTheIdentifierFirst) {
    RecordingScope recording;
    ZovPreset preset;
    preset.makeFromState(dictionaryFromXml(R"(<dict><key>group 0</key><dict>
        <key>param 0</key><dict><key>address</key><integer>1</integer><key>identifier</key><string>a</string>
            <key>value</key><real>0.5</real></dict>
        <key>identifier</key><string>kParameters 5</string>
        <key>param 1</key><dict><key>address</key><integer>2</integer></dict>
    </dict></dict>)"));
    EXPECT_EQ(recording.reports(), (std::vector<Report>{{0, "a", 1, 0.5f}, {5, "parameter", 2, 0.0f}}))
        << "a param without \"value\" or \"identifier\" is reported with the defaults";
    // A param points back to its group, so the group has to stay at the same address for as long
    // as its params are used.
    EXPECT_EQ(preset.patch.groups[0]->params[0].group, preset.patch.groups[0].get());
}

// The piece after the last blank, or the whole text if there is none, must be entirely a decimal
// integer with at most one sign. Anything else gives 0: "a b c" ends in a letter, "word " ends in
// an empty piece, and "w 12a" has a trailing letter. Non-ASCII digits do not count. INT64_MAX is
// accepted, but one more gives 0 instead of being clamped.
TEST(PresetDictionaryTest, GroupNumberIsTheLastBlankSeparatedPiece) {
    struct Case {
        const char* identifier;
        std::int64_t id;
    };
    const Case cases[] = {
        {"kGlobal", 0},        {"word 12", 12},      {"word -3", -3},
        {"a b c", 0},          {"7", 7},             {"word ", 0},
        {"", 0},               {"word +12", 12},     {"+", 0},
        {"-", 0},              {"   ", 0},           {"a  7", 7},
        {"w 1.5", 0},          {"w 0x10", 0},        {"w +-1", 0},
        {"w \u0661\u0662", 0}, {"w 12a", 0},         {"w 9223372036854775807", INT64_MAX},
        {"w 9223372036854775808", 0}, {"w -9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.identifier + "\"");
        PresetGroup group(c.identifier);
        // Starting from 42 proves that a failed parse resets the number to 0 and does not leave
        // the earlier one standing.
        group.id = 42;
        group.findGroupNumber();
        EXPECT_EQ(group.id, c.id);
    }
}

TEST(PresetDictionaryTest, ComponentCodesReachTheParentDescriptionOnlyWhenPresent) {
    ZovPreset preset;
    preset.makeFromState(dictionaryFromXml("<dict><key>name</key><string>x</string></dict>"));
    EXPECT_EQ(preset.componentDescription, platform::audiounit::AudioComponentDescription{});

    // The integers are four ASCII characters packed with the first in the highest byte: 1635085670
    // is 0x61756D66, which spells "aumf". The same preset is read into again, so the codes must
    // replace the untouched description checked above.
    preset.makeFromState(dictionaryFromXml(R"(<dict>
        <key>type</key><integer>1635085670</integer>
        <key>subtype</key><integer>1886810737</integer>
        <key>manufacturer</key><integer>1263948365</integer></dict>)"));
    EXPECT_EQ(preset.componentDescription.componentType, platform::audiounit::fourCharCode("aumf"));
    EXPECT_EQ(preset.componentDescription.componentSubType, platform::audiounit::fourCharCode("pvrq"));
    EXPECT_EQ(preset.componentDescription.componentManufacturer, platform::audiounit::fourCharCode("KVRM"));
    EXPECT_EQ(preset.patch.subtype, platform::audiounit::fourCharCode("pvrq"));
}

// Reading does not merge by index: if it did, "b" and "c" would survive behind the replaced first
// group.
TEST(PresetDictionaryTest, ReadingOneGroupIntoThreeLeavesOne) {
    ZovPreset preset;
    addGroup(preset, "a", {1});
    addGroup(preset, "b", {2});
    addGroup(preset, "c", {3});
    preset.makeFromState(dictionaryFromXml(
        "<dict><key>group 0</key><dict><key>identifier</key><string>only</string></dict></dict>"));
    ASSERT_EQ(preset.patch.groups.size(), 1u);
    EXPECT_EQ(preset.patch.groups[0]->identifier, "only");
}

// Root entries of the wrong kind or range are skipped; the field keeps its value.
TEST(PresetDictionaryTest, MalformedRootEntriesAreSkipped) {
    struct Case {
        const char* name;
        std::string entries;
        std::uint32_t type;
        std::int64_t version;
        std::string presetName;
        std::size_t groups;
    };
    // Type has to fit 32 unsigned bits. Both -1 and 2^64-1 would become 4294967295 if merely cut
    // down, so the expected 0 shows that they are refused, while a genuine 4294967295 is taken.
    // Version needs an integer in signed 64-bit range, so even the whole real 2 is skipped. A
    // group entry that is not a dictionary adds no empty group in its place.
    const Case cases[] = {
        {"type as text", "<key>type</key><string>aumf</string>", 0, 1, "Preset", 0},
        {"type negative", "<key>type</key><integer>-1</integer>", 0, 1, "Preset", 0},
        {"type 2^32", "<key>type</key><integer>4294967296</integer>", 0, 1, "Preset", 0},
        {"type 2^64-1", "<key>type</key><integer>18446744073709551615</integer>", 0, 1, "Preset", 0},
        {"type real", "<key>type</key><real>1.5</real>", 0, 1, "Preset", 0},
        {"type largest", "<key>type</key><integer>4294967295</integer>", 4294967295u, 1, "Preset", 0},
        {"version real", "<key>version</key><real>2</real>", 0, 1, "Preset", 0},
        {"version text", "<key>version</key><string>2</string>", 0, 1, "Preset", 0},
        {"version above 2^63", "<key>version</key><integer>9223372036854775808</integer>", 0, 1, "Preset", 0},
        {"version negative", "<key>version</key><integer>-7</integer>", 0, -7, "Preset", 0},
        {"name as number", "<key>name</key><integer>3</integer>", 0, 1, "Preset", 0},
        {"group not a dictionary", "<key>group 0</key><string>g</string><key>group 1</key><array/>", 0, 1,
         "Preset", 0},
        {"group beside a bad one", "<key>group 0</key><integer>1</integer><key>group 1</key><dict/>", 0, 1,
         "Preset", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new preset for each case makes the expected values the defaults: type 0, version 1,
        // name "Preset", no groups.
        ZovPreset preset;
        preset.makeFromState(dictionaryFromXml("<dict>" + c.entries + "</dict>"));
        EXPECT_EQ(preset.patch.type, c.type);
        EXPECT_EQ(preset.componentDescription.componentType, c.type);
        EXPECT_EQ(preset.patch.version, c.version);
        EXPECT_EQ(preset.patch.name, c.presetName);
        EXPECT_EQ(preset.patch.groups.size(), c.groups);
    }
    ZovPreset preset;
    // A non-default value is needed here to tell "left alone" from "reset to empty" when data
    // arrives as a string.
    preset.patch.data = Data{9};
    preset.makeFromState(dictionaryFromXml(
        "<dict><key>data</key><string>AAE=</string><key>link</key><data>AAE=</data></dict>"));
    EXPECT_EQ(preset.patch.data, Data{9});
    EXPECT_EQ(preset.patch.link, "");
}

// A param whose known entries have the wrong kind or range is neither reported
// nor kept: reporting it with a default address would set another parameter.
TEST(PresetDictionaryTest, MalformedParamsAreDroppedWhole) {
    struct Case {
        const char* name;
        std::string entries;
        // Holds the report expected for "param 0", or nullopt when the whole param must vanish,
        // including its well-formed entries.
        std::optional<Report> kept;
    };
    // A real address is cut to an integer, 3.75 to 3, but the sign is judged before that: -0.5 is
    // refused although cutting it would give 0. 1e30 is refused because it exceeds 64 bits. A
    // value must be finite and within float range, so 1e39 fails and the largest float passes; 0.1
    // is merely rounded to 0.1f. Entries that are absent take their defaults, which is why the
    // value cases expect address 0.
    const Case cases[] = {
        {"address real loses its fraction", "<key>address</key><real>3.75</real>", Report{0, "parameter", 3, 0}},
        {"address 2^64-1 stays as it is", "<key>address</key><integer>18446744073709551615</integer>",
         Report{0, "parameter", UINT64_MAX, 0}},
        {"address negative", "<key>address</key><integer>-1</integer>", std::nullopt},
        {"address negative real", "<key>address</key><real>-0.5</real>", std::nullopt},
        {"address nan", "<key>address</key><real>nan</real>", std::nullopt},
        {"address 1e30", "<key>address</key><real>1e30</real>", std::nullopt},
        {"address as text", "<key>address</key><string>3</string>", std::nullopt},
        {"address as boolean", "<key>address</key><true/>", std::nullopt},
        {"value nan", "<key>value</key><real>nan</real>", std::nullopt},
        {"value infinity", "<key>value</key><real>-infinity</real>", std::nullopt},
        {"value beyond float", "<key>value</key><real>1e39</real>", std::nullopt},
        {"value as text", "<key>value</key><string>0.5</string>", std::nullopt},
        {"value integer 2^63", "<key>value</key><integer>9223372036854775808</integer>",
         Report{0, "parameter", 0, 9223372036854775808.0f}},
        {"value largest float", "<key>value</key><real>3.4028234663852886e+38</real>",
         Report{0, "parameter", 0, std::numeric_limits<float>::max()}},
        {"value rounded to a float", "<key>value</key><real>0.1</real>", Report{0, "parameter", 0, 0.1f}},
        {"identifier as number", "<key>identifier</key><integer>1</integer>", std::nullopt},
        {"param not a dictionary", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingScope recording;
        ZovPreset preset;
        // Empty entries stand for a param that is itself a string, not for an empty dictionary,
        // which would be accepted with defaults.
        const std::string param = c.entries.empty() ? "<string>p</string>" : "<dict>" + c.entries + "</dict>";
        preset.makeFromState(dictionaryFromXml("<dict><key>group 0</key><dict><key>param 0</key>" + param +
                                               "<key>param 1</key><dict><key>address</key><integer>8</integer>"
                                               "</dict></dict></dict>"));
        std::vector<Report> expected;
        if (c.kept) {
            expected.push_back(*c.kept);
        }
        // "param 1" follows in the XML, so its report comes last, whether or not "param 0" was
        // kept.
        expected.push_back({0, "parameter", 8, 0.0f});
        EXPECT_EQ(recording.reports(), expected) << "the well-formed param beside it still counts";
        ASSERT_EQ(preset.patch.groups.size(), 1u);
        // Reports and stored params must agree in number: a refused param may not linger in the
        // group unreported.
        EXPECT_EQ(preset.patch.groups[0]->params.size(), expected.size());
    }
}

}  // namespace
