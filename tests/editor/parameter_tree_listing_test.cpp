/*
 * Checks the text listing of a parameter tree line by line. LineCapture collects what is printed
 * while it is alive; extractParameters() walks the groups and prints a block for each parameter it
 * finds, and printParameter() and verboseFlags() are also called directly for single parameters
 * and flag sets. The nesting level sets the number of leading tabs.
 */
#include "editor/parameter_tree_listing.h"

#include "platform/audiounit/au_parameter_tree.h"
#include "platform/line_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using Lines = std::vector<std::string>;

// These are bits 30 and 31, which together give the 3221225472 that the expected block shows as
// its raw value.
constexpr AudioUnitParameterOptions kReadWrite = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;

// Makes a readable and writable parameter with the range 0 to 1, no unit name and no value
// strings. Creating it takes no value, so the value is set afterwards.
std::shared_ptr<AUParameter> parameter(AUParameterAddress address, const char* name, float value,
                                       AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic) {
    auto p = AUParameterTree::createParameter(std::string("k") + name, name, address, 0, 1, unit, std::nullopt,
                                              kReadWrite, std::nullopt, std::nullopt);
    p->setValue(value);
    return p;
}

// Parameter 3 of the chorus at its default, listed at level 1.
const Lines kDelayBlock{
    "",
    "\tAudioUnitViewController::printParameter() : Folllowing AU parameter was found... ",
    "\t- address:  3",
    "\t- displayName:  Delay",
    "\t- value:  0.5",
    "\t- options:  AudioUnitParameterOptions(rawValue: 3221225472)",
    "\t- The flag value includes the following flags... ",
    "\t - flag_IsReadable",
    "\t - flag_IsWritable",
    "\t- maxValue:  1.0",
    "\t- minValue:  0.0",
    "\t- unit: (type 0)  generic",
    "\t- unitName:  ",
    "\t- valueStrings:  []",
};

// The loose parameter hangs directly on the tree, outside the group, and the listing passes over
// it.
TEST(ParameterTreeListingTest, ListsEachParameterOfEachGroupOnceAtOneTab) {
    platform::LineCapture capture;
    auto loose = parameter(99, "Loose", 1.0f);
    auto tree = AUParameterTree::createTree(
        {AUParameterTree::createGroup("kParameters", "Parameters",
                                      {parameter(3, "Delay", 0.5f), parameter(4, "Depth", 0.6f)}),
         loose});
    zov::extractParameters("parameterTree", tree, 0);
    const Lines lines = capture.lines();
    // Two parameters with 14 lines each make 28. Both have the same two flags, so their blocks are
    // equally long.
    ASSERT_EQ(lines.size(), 2 * kDelayBlock.size()) << "nothing for the group or the loose parameter";
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 14), kDelayBlock);
    // The second block starts at index 14. Its address is the third line, at 14 + 2, and its value
    // the fifth, at 14 + 4.
    EXPECT_EQ(lines[16], "\t- address:  4");
    EXPECT_EQ(lines[18], "\t- value:  0.6");
}

// Parameter 7 sits two groups deep. The listing of the outer group takes in the parameters of the
// group inside it, and that inner group is then listed for itself with one more tab.
TEST(ParameterTreeListingTest, NestedGroupsListTheirParametersAgainOneLevelDeeper) {
    platform::LineCapture capture;
    auto tree = AUParameterTree::createTree({AUParameterTree::createGroup(
        "kOuter", "Outer", {AUParameterTree::createGroup("kInner", "Inner", {parameter(7, "Stages", 0.5f)})})});
    zov::extractParameters("parameterTree", tree, 0);
    Lines addresses;
    for (const auto& line : capture.lines()) {
        // Only the address lines are kept: they are enough to show how often a parameter is listed
        // and at which depth.
        if (line.find("- address:") != std::string::npos) {
            addresses.push_back(line);
        }
    }
    EXPECT_EQ(addresses, (Lines{"\t- address:  7", "\t\t- address:  7"}));
}

TEST(ParameterTreeListingTest, AnAbsentGroupSaysSoAndAnEmptyOneSaysNothing) {
    platform::LineCapture capture;
    zov::extractParameters("parameterTree", nullptr, 0);
    zov::extractParameters("parameterTree", AUParameterTree::create(), 0);
    // Both calls print into the same capture, so the single line shows at once that the null group
    // is reported and that the empty tree stays silent.
    EXPECT_EQ(capture.lines(),
              (Lines{"AudioUnitViewController::extractParameters() : The parameter group has no children."}));
}

TEST(ParameterTreeListingTest, NamesEveryFlagWhoseBitsAreAllSet) {
    struct Case {
        const char* what;
        AudioUnitParameterOptions flags;
        Lines names;
    };
    // The display flags are numbers in a shared three-bit field, not single bits, so one of them
    // can contain others. Cubed is 3 = 1 + 2 and brings square root and squared along; exponential
    // is 5 = 1 + 4 and brings square root and cube root. The mask is named only when all three
    // bits and the logarithmic bit are set. The meter flag has no tab although the level is 1,
    // unlike the other names.
    const Case cases[] = {
        {"none", 0, {}},
        {"meter, unindented", kAudioUnitParameterFlag_MeterReadOnly, {" - flag_MeterReadOnly"}},
        {"cubed shares the square-root and squared bits",
         kAudioUnitParameterFlag_DisplayCubed,
         {"\t - flag_DisplaySquareRoot", "\t - flag_DisplaySquared", "\t - flag_DisplayCubed"}},
        {"exponential",
         kAudioUnitParameterFlag_DisplayExponential,
         {"\t - flag_DisplaySquareRoot", "\t - flag_DisplayCubeRoot", "\t - flag_DisplayExponential"}},
        {"the whole display mask",
         (7u << 16) | kAudioUnitParameterFlag_DisplayLogarithmic,
         {"\t - flag_DisplayMask", "\t - flag_DisplaySquareRoot", "\t - flag_DisplaySquared",
          "\t - flag_DisplayCubed", "\t - flag_DisplayCubeRoot", "\t - flag_DisplayExponential",
          "\t - flag_DisplayLogarithmic"}},
        {"the rest, in order",
         kAudioUnitParameterFlag_CFNameRelease | kAudioUnitParameterFlag_OmitFromPresets |
             kAudioUnitParameterFlag_PlotHistory | kAudioUnitParameterFlag_HasClump |
             kAudioUnitParameterFlag_ValuesHaveStrings | kAudioUnitParameterFlag_IsHighResolution |
             kAudioUnitParameterFlag_NonRealTime | kAudioUnitParameterFlag_CanRamp |
             kAudioUnitParameterFlag_ExpertMode | kAudioUnitParameterFlag_HasCFNameString |
             kAudioUnitParameterFlag_IsGlobalMeta | kAudioUnitParameterFlag_IsElementMeta,
         {"\t - flag_CFNameRelease", "\t - flag_OmitFromPresets", "\t - flag_PlotHistory", "\t - flag_HasClump",
          "\t - flag_ValuesHaveStrings", "\t - flag_IsHighResolution", "\t - flag_NonRealTime", "\t - flag_CanRamp",
          "\t - flag_ExpertMode", "\t - flag_HasCFNameString", "\t - flag_IsGlobalMeta",
          "\t - flag_IsElementMeta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case keeps the lines of earlier cases out of the comparison.
        platform::LineCapture capture;
        zov::verboseFlags(c.flags, 1);
        // The heading is printed even when no flag is set, so the first case expects this line
        // alone.
        Lines expected{"\t- The flag value includes the following flags... "};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(capture.lines(), expected);
    }
}

TEST(ParameterTreeListingTest, NamesUnitsAndShowsUnitNamesAndValueStrings) {
    EXPECT_EQ(zov::verboseParameterKind(0), "generic");
    EXPECT_EQ(zov::verboseParameterKind(2), "boolean");
    EXPECT_EQ(zov::verboseParameterKind(12), "midiController");
    EXPECT_EQ(zov::verboseParameterKind(22), "BPM");
    // 26 is the last unit number with a name here; the next one gets the fallback text instead of
    // failing.
    EXPECT_EQ(zov::verboseParameterKind(26), "customUnit");
    EXPECT_EQ(zov::verboseParameterKind(27), "unknown parameter kind");

    platform::LineCapture capture;
    // The flags are 0, so no flag names follow their heading and the block has 12 lines instead of
    // the 14 of a readable and writable parameter.
    auto p = AUParameterTree::createParameter("kMode", "Mode", 10003, 0, 255, kAudioUnitParameterUnit_Boolean,
                                              std::string("steps"), 0, std::vector<std::string>{"a", "b c"},
                                              std::nullopt);
    p->setValue(16.0f);
    zov::printParameter(*p, 0);
    const Lines lines = capture.lines();
    ASSERT_EQ(lines.size(), 12u);
    // Level 0 prints no tabs, and a whole number keeps one decimal: 16 is written as 16.0.
    EXPECT_EQ(lines[4], "- value:  16.0");
    EXPECT_EQ(lines[5], "- options:  AudioUnitParameterOptions(rawValue: 0)");
    EXPECT_EQ(lines[7], "- maxValue:  255.0");
    EXPECT_EQ(lines[9], "- unit: (type 2)  boolean");
    EXPECT_EQ(lines[10], "- unitName:  steps");
    // The strings are quoted one by one, so a space within one, as in "b c", cannot be taken for a
    // separator.
    EXPECT_EQ(lines[11], "- valueStrings:  [\"a\", \"b c\"]");
}

}  // namespace
