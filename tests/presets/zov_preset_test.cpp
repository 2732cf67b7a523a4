/*
 * Checks presets in memory: how a parameter tree becomes groups, how a preset becomes a dictionary
 * and back, and who hears about the parameters on the way. Trees come from small builders, and the
 * usual one mimics an audio unit with 35 parameters whose values live in a map beside the tree.
 * Reading a state reports each parameter to the delegate in a static slot, which the tests fill
 * with recorders and leave empty again. The description check is a separate step that does not
 * hold back any reports, so the order of checking and applying matters and is tested too.
 */
#include "platform/audiounit/au_parameter_tree.h"
#include "platform/dispatch/run_loop.h"
#include "presets/zov_preset.h"
#include "tests/presets/preset_test_support.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using namespace platform::audiounit;
using platform::plist::Data;
using platform::plist::Dictionary;
using platform::plist::Value;
using zov::ZovPreset;
using zov::test::dictionaryFromXml;
using zov::test::RecordingDelegate;
using zov::test::RecordingScope;
using zov::test::Report;

// The last two fields are the flags and their mask. The flags are 2 rather than 0 so that a
// comparison that wrongly included them would have something to differ on.
constexpr AudioComponentDescription kChorus{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2,
                                            0};

std::shared_ptr<AUParameter> parameter(AUParameterAddress address) {
    return AUParameterTree::createParameter("id" + std::to_string(address), "name", address, 0.0f, 1.0f,
                                            kAudioUnitParameterUnit_Generic, std::nullopt,
                                            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable,
                                            std::nullopt, std::nullopt);
}

// Both ends are included: 3 to 18 gives 16 parameters.
std::shared_ptr<AUParameterGroup> group(const std::string& identifier, AUParameterAddress first,
                                        AUParameterAddress last) {
    AUParameterGroup::Children children;
    for (AUParameterAddress address = first; address <= last; ++address) {
        children.push_back(parameter(address));
    }
    return AUParameterTree::createGroup(identifier, identifier + " name", children);
}

// The audio unit's shape: three groups, values kept outside the tree.
struct UnitTree {
    // Both callbacks keep a pointer to this object, so the tree must not be used after the
    // UnitTree is gone, and a copied UnitTree would still read and write the first one's map. The
    // provider looks up with operator[], which adds a missing address with the value 0, so
    // untouched parameters read as 0.
    UnitTree() {
        tree->setImplementorValueProvider([this](const AUParameter& p) { return kernel[p.address()]; });
        tree->setImplementorValueObserver([this](const AUParameter& p, AUValue v) { kernel[p.address()] = v; });
    }
    std::shared_ptr<AUParameterTree> tree = AUParameterTree::createTree(
        {group("kGlobal", 0, 2), group("kParameters", 3, 18), group("kControllers", 10003, 10018)});
    std::map<AUParameterAddress, AUValue> kernel;
};

// Gives the state that a unit with this description would save. A different description over the
// same tree yields a foreign state whose parameters are otherwise identical, so the tests vary one
// thing at a time.
Dictionary stateOf(const AudioComponentDescription& description, const UnitTree& unit) {
    ZovPreset preset;
    preset.setDescription(description, 1, "Zov Chorus Preset");
    preset.makeFromTree(unit.tree.get());
    return preset.getDictionary();
}

class ZovPresetTest : public testing::Test {
protected:
    void SetUp() override { platform::dispatch::RunLoop::main().reset(); }
    zov::test::PrintedLines printed_;
};

TEST_F(ZovPresetTest, NewPresetHasTheRecordsDefaults) {
    ZovPreset preset;
    Dictionary expected;
    expected.set("version", Value::integer(1));
    expected.set("type", Value::unsignedInteger(0));
    // The dictionary of a new preset already names a manufacturer, while componentDescription is
    // still all zeros. The two are separate, which matters for the check on a fresh preset further
    // down.
    expected.set("manufacturer", Value::unsignedInteger(fourCharCode("KVRM")));
    expected.set("subtype", Value::unsignedInteger(0));
    expected.set("number", Value::integer(0));
    expected.set("name", "Preset");
    expected.set("data", Data{});
    expected.set("count", Value::integer(0));
    expected.set("link", "");
    EXPECT_EQ(preset.getDictionary(), expected);
    EXPECT_EQ(preset.componentDescription, AudioComponentDescription{});
}

TEST_F(ZovPresetTest, SetDescriptionCarriesCodesVersionAndName) {
    ZovPreset preset;
    preset.setDescription(kChorus, 3, "Zov Chorus Preset");
    const Dictionary dict = preset.getDictionary();
    EXPECT_EQ(*dict.find("type"), Value::unsignedInteger(1635085670));
    EXPECT_EQ(*dict.find("subtype"), Value::unsignedInteger(1886810737));
    EXPECT_EQ(*dict.find("manufacturer"), Value::unsignedInteger(1263948365));
    // The version argument ends up here, and "number" keeps its default of 0.
    EXPECT_EQ(*dict.find("version"), Value::integer(3));
    EXPECT_EQ(*dict.find("name"), Value("Zov Chorus Preset"));
    EXPECT_EQ(*dict.find("number"), Value::integer(0));
    EXPECT_EQ(preset.componentDescription, kChorus);
}

// The flags, the mask and the version argument must not decide the result: version 42 matches a
// preset described with version 1.
TEST_F(ZovPresetTest, CheckComparesTypeSubtypeAndManufacturerOnly) {
    struct Case {
        const char* name;
        AudioComponentDescription description;
        std::int64_t version;
        bool matches;
    };
    const Case cases[] = {
        {"same", kChorus, 1, true},
        {"other flags and mask", {kChorus.componentType, kChorus.componentSubType, kChorus.componentManufacturer, 7, 9}, 1,
         true},
        {"other version", kChorus, 42, true},
        {"other type", {fourCharCode("aufx"), kChorus.componentSubType, kChorus.componentManufacturer, 2, 0}, 1, false},
        {"other subtype", {kChorus.componentType, fourCharCode("lmtr"), kChorus.componentManufacturer, 2, 0}, 1, false},
        {"other manufacturer", {kChorus.componentType, kChorus.componentSubType, fourCharCode("appl"), 2, 0}, 1, false},
    };
    ZovPreset preset;
    preset.setDescription(kChorus, 1, "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preset.checkDescription(c.description, c.version), c.matches);
    }
    // A fresh preset is compared by its zeroed componentDescription, not by the 'KVRM' its
    // dictionary would show. Three zero codes therefore match, and a manufacturer of 1 does not.
    ZovPreset fresh;
    EXPECT_FALSE(fresh.checkDescription(kChorus));
    EXPECT_FALSE(fresh.checkDescription({0, 0, 1, 0, 0}));
    EXPECT_TRUE(fresh.checkDescription({0, 0, 0, 5, 5}));
}

TEST_F(ZovPresetTest, TreeGivesItsGroupsWithTheCurrentValues) {
    UnitTree unit;
    // One value goes in through the tree and one straight into the map. Finding both in the preset
    // shows that it takes the current values from the provider.
    unit.tree->parameterWithAddress(4)->setValue(0.3f);
    unit.kernel[10005] = 40.0f;
    ZovPreset preset;
    preset.makeFromTree(unit.tree.get());

    ASSERT_EQ(preset.patch.groups.size(), 3u);
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"kGlobal", 3}, {"kParameters", 16}, {"kControllers", 16}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(preset.patch.groups[i]->identifier, expected[i].first);
        EXPECT_EQ(preset.patch.groups[i]->params.size(), expected[i].second);
        EXPECT_EQ(preset.patch.groups[i]->id, 0);
        for (const auto& param : preset.patch.groups[i]->params) {
            EXPECT_EQ(param.group, nullptr);
        }
    }
    // Positions follow the addresses within a group: kParameters starts at 3, so address 4 is at
    // index 1, and kControllers starts at 10003, so 10005 is at index 2.
    const auto& p4 = preset.patch.groups[1]->params[1];
    EXPECT_EQ(p4.address, 4u);
    EXPECT_EQ(p4.identifier, "id4");
    EXPECT_EQ(p4.value, 0.3f);
    EXPECT_EQ(preset.patch.groups[2]->params[2].value, 40.0f);

    // A caller that wants a preset of the current tree alone has to start from a new ZovPreset,
    // since the second call adds three more groups behind the first three.
    preset.makeFromTree(unit.tree.get());
    EXPECT_EQ(preset.patch.groups.size(), 6u) << "groups are appended, never replaced";
    EXPECT_EQ(preset.patch.groups[3]->identifier, "kGlobal");
    EXPECT_TRUE(printed_.take().empty());
}

TEST_F(ZovPresetTest, NestedGroupsComeDepthFirstAndDirectParametersAreLeftOut) {
    // Parameter 2 belongs to a group inside another one and is counted in the outer group's three.
    // Parameter 99 hangs directly from the root, and no group is made for it.
    auto inner = AUParameterTree::createGroup("inner", "Inner", {parameter(2)});
    auto tree = AUParameterTree::createTree(
        {parameter(99), AUParameterTree::createGroup("outer", "Outer", {parameter(1), inner, parameter(3)}),
         AUParameterTree::createGroup("empty", "Empty", {})});
    ZovPreset preset;
    preset.makeFromTree(tree.get());
    ASSERT_EQ(preset.patch.groups.size(), 3u);
    EXPECT_EQ(preset.patch.groups[0]->identifier, "outer");
    EXPECT_EQ(preset.patch.groups[0]->params.size(), 3u) << "the subgroup's parameter among its own";
    EXPECT_EQ(preset.patch.groups[1]->identifier, "inner");
    // A group without parameters is still kept, so the number of groups matches the tree.
    EXPECT_EQ(preset.patch.groups[2]->identifier, "empty");
    EXPECT_TRUE(preset.patch.groups[2]->params.empty());
}

TEST_F(ZovPresetTest, NoTreeIsLoggedAndChangesNothing) {
    ZovPreset preset;
    preset.makeFromTree(nullptr);
    // A tree without children is the second way to have nothing to read. The expected output holds
    // a single line for both calls together.
    preset.makeFromTree(AUParameterTree::create().get());
    EXPECT_TRUE(preset.patch.groups.empty());
    EXPECT_EQ(printed_.take(),
              std::vector<std::string>{"ZovPreset::makeFrom() : The parameter group has no children."});
}

TEST_F(ZovPresetTest, AForeignStateStillReportsEveryParameterAndFailsTheCheck) {
    UnitTree unit;
    const Dictionary foreign =
        stateOf({fourCharCode("aufx"), fourCharCode("lmtr"), fourCharCode("appl"), 0, 0}, unit);
    RecordingScope recording;
    ZovPreset preset;
    preset.makeFromState(foreign);
    // All 3 + 16 + 16 parameters arrive although the state belongs to another component: reading
    // does not look at the codes, and a caller has to check them itself.
    EXPECT_EQ(recording.reports().size(), 35u);
    EXPECT_FALSE(preset.checkDescription(kChorus));
}

TEST_F(ZovPresetTest, UnknownAddressesAreReportedAndKept) {
    RecordingScope recording;
    ZovPreset preset;
    // Neither parameter has an identifier, so both are reported as "parameter", and the second has
    // no value and is reported as 0. Its address is 2^32, which cut to 32 bits would become 0, a
    // real address in the unit's tree.
    preset.makeFromState(dictionaryFromXml(R"(<dict><key>group 0</key><dict>
        <key>param 0</key><dict><key>address</key><integer>5000</integer><key>value</key><real>1</real></dict>
        <key>param 1</key><dict><key>address</key><integer>4294967296</integer></dict>
    </dict></dict>)"));
    EXPECT_EQ(recording.reports(),
              (std::vector<Report>{{0, "parameter", 5000, 1.0f}, {0, "parameter", 4294967296u, 0.0f}}))
        << "addresses reach the delegate whole, never narrowed onto a smaller one";
    // Writing the preset out again keeps the unknown address, so loading and saving does not lose
    // parameters this unit does not know.
    const Dictionary root = preset.getDictionary();
    const Dictionary& written = *root.find("group 0")->asDictionary();
    EXPECT_EQ(*written.find("param 0")->asDictionary()->find("address"), Value::unsignedInteger(5000));
}

TEST_F(ZovPresetTest, WithoutADelegateAReadReportsToNobody) {
    UnitTree unit;
    // Also guards against a test that ran earlier in the same process and left its delegate in the
    // slot.
    ASSERT_EQ(ZovPreset::delegate(), nullptr) << "the slot is empty outside applying reads";
    ZovPreset preset;
    preset.makeFromState(stateOf(kChorus, unit));
    EXPECT_EQ(preset.patch.groups.size(), 3u);
    // An empty optional is accepted and ignored. The groups from the read before stay, rather than
    // being cleared.
    preset.makeFromState(std::optional<Dictionary>());
    EXPECT_EQ(preset.patch.groups.size(), 3u) << "no state, no change";
}

// The audio unit's order for a full state from outside: read it with the slot
// empty, compare, and only on a match read it again with itself in the slot.
TEST_F(ZovPresetTest, CheckingBeforeApplyingKeepsForeignValuesOut) {
    UnitTree unit;
    const Dictionary foreign =
        stateOf({fourCharCode("aufx"), fourCharCode("lmtr"), fourCharCode("appl"), 0, 0}, unit);
    const Dictionary own = stateOf(kChorus, unit);
    auto receiver = std::make_shared<RecordingDelegate>();
    for (const Dictionary* state : {&foreign, &own}) {
        ZovPreset inspected;
        inspected.makeFromState(*state);
        if (inspected.checkDescription(kChorus)) {
            ZovPreset::ScopedDelegate applying(receiver);
            // The preset is a temporary because its contents do not matter here; the values reach
            // the receiver through the slot while it is being read.
            ZovPreset().makeFromState(*state);
        }
    }
    // Had both states been applied, there would be 70 reports.
    EXPECT_EQ(receiver->reports.size(), 35u) << "only the matching state arrives";
    EXPECT_EQ(ZovPreset::delegate(), nullptr);
}

TEST_F(ZovPresetTest, ScopedDelegatesNestAndRestore) {
    auto outer = std::make_shared<RecordingDelegate>();
    auto inner = std::make_shared<RecordingDelegate>();
    {
        // The inner braces end the second scope first, which must put the outer delegate back
        // rather than empty the slot. The report for "b" tells the two apart.
        ZovPreset::ScopedDelegate first(outer);
        {
            ZovPreset::ScopedDelegate second(inner);
            ZovPreset::foundParameter(1, "a", 1, 1.0f);
        }
        ZovPreset::foundParameter(2, "b", 2, 2.0f);
    }
    // Both scopes are over, so this report goes to nobody and must appear in neither record.
    ZovPreset::foundParameter(3, "c", 3, 3.0f);
    EXPECT_EQ(inner->reports, (std::vector<Report>{{1, "a", 1, 1.0f}}));
    EXPECT_EQ(outer->reports, (std::vector<Report>{{2, "b", 2, 2.0f}}));
    EXPECT_EQ(ZovPreset::delegate(), nullptr);

    ZovPreset::setDelegate(outer);
    EXPECT_EQ(ZovPreset::delegate(), outer);
    // setDelegate has no scope to undo it. Without this line the recorder would stay in the slot
    // for later tests, and the one that asserts an empty slot could fail.
    ZovPreset::setDelegate(nullptr);
}

// Two audio units applying states on two threads: each receives its own values only.
TEST_F(ZovPresetTest, ApplyingReadsOnTwoThreadsKeepTheirValuesApart) {
    // Fills the groups directly instead of going through a tree. All 20 parameters of a state
    // share one value, so any single report shows which state it came from.
    auto stateWithValue = [](float value) {
        ZovPreset preset;
        auto& group = *preset.patch.groups.emplace_back(std::make_unique<zov::PresetGroup>("g"));
        for (int i = 0; i < 20; ++i) {
            group.params.emplace_back(i, "p", value);
        }
        return preset.getDictionary();
    };
    const Dictionary first = stateWithValue(1.0f);
    const Dictionary second = stateWithValue(2.0f);
    auto apply = [](const Dictionary& state, const std::shared_ptr<RecordingDelegate>& unit) {
        // The slot is filled and restored on each round, so the two threads also overlap while
        // changing it and not just while reading. A slot shared between them would mix the values
        // or lose reports.
        for (int round = 0; round < 200; ++round) {
            ZovPreset::ScopedDelegate applying(unit);
            ZovPreset().makeFromState(state);
        }
    };
    auto unitA = std::make_shared<RecordingDelegate>();
    auto unitB = std::make_shared<RecordingDelegate>();
    // std::cref avoids copying the dictionaries into the threads. They outlive both threads
    // because of the joins below.
    std::thread a(apply, std::cref(first), unitA);
    std::thread b(apply, std::cref(second), unitB);
    a.join();
    b.join();
    // 200 rounds of 20 parameters make 4000. The records are read only after both joins, so they
    // need no lock.
    ASSERT_EQ(unitA->reports.size(), 4000u);
    ASSERT_EQ(unitB->reports.size(), 4000u);
    // ASSERT ends the test at the first wrong value, where EXPECT could print thousands of
    // failures.
    for (const auto& report : unitA->reports) {
        ASSERT_EQ(report.value, 1.0f);
    }
    for (const auto& report : unitB->reports) {
        ASSERT_EQ(report.value, 2.0f);
    }
}

}  // namespace
