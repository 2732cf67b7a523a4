/*
 * Tests the panel's state record apart from any view: its defaults, the shared palette, the
 * per-parameter arrays, the lookup of an assigned MIDI controller and the number formats. The
 * arrays and the lookup both go through the view controller, to which the record holds only a weak
 * reference, so each test that needs one keeps the owner alive itself. Where no controller number
 * can be given, the lookup answers 255. A missing view controller is logged, but a missing
 * parameter tree is not.
 */
#include "editor/zov_parametric_view_base.h"

#include "tests/editor/panel_fixture.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zov;
using namespace zov::test;
using platform::ui::UIColor;

// The arrays and paths start empty; they get their size only from initializeArrays, once a
// controller is there to supply the parameter list. The record also starts at a scaling of 1, so
// factors read before the first global scaling change nothing.
TEST(ZovParametricViewBaseTest, AFreshRecordHoldsThePanelDefaults) {
    const ZovParametricViewBase base;
    EXPECT_TRUE(base.viewController.expired());
    EXPECT_EQ(base.colorSignal, UIColor(1.0, 0.3, 0.3, 1.0));
    EXPECT_EQ(base.colorContrast, UIColor(0.772, 0.772, 0.772, 1.0));
    EXPECT_EQ(base.colorHotspots, UIColor(0.652, 0.8, 0.32, 0.204));
    EXPECT_EQ(base.valueLabelName, "ZOV EFFECT");
    EXPECT_EQ(base.colorEmphasize, ZovParametricViewBase::blue());

    EXPECT_EQ(VIEWHEIGHT, 512.0);
    EXPECT_EQ(base.mainViewHeight, 512.0);
    EXPECT_EQ(base.scrollviewHeight, 400.0);
    EXPECT_EQ(base.scrollbarInternalHeight, 346.0);
    EXPECT_EQ(base.frameHeight, 426.5);
    EXPECT_EQ(base.scrollviewContentHeight, 800.0);
    EXPECT_EQ(base.topOffset, 71.0);
    EXPECT_EQ(base.itemHeight, 90.0);

    EXPECT_TRUE(base.useMIDI);
    EXPECT_FALSE(base.isExpertButtonVisible);
    EXPECT_FALSE(base.isScrollbarActive);
    EXPECT_EQ(base.valueOffset, 0.0);
    EXPECT_TRUE(base.values.empty());
    EXPECT_TRUE(base.isParameterActive.empty());
    EXPECT_TRUE(base.isMIDIActive.empty());
    EXPECT_TRUE(base.dynamicHotspotSliderPaths.empty());
    EXPECT_TRUE(base.dynamicHotspotMIDIPaths.empty());
    for (const auto* path : {&base.hotspotSeriesPath, &base.hotspotNamePath, &base.hotspotExpertPath,
                             &base.hotspotScrollbarPath, &base.hotspotScrollviewPath}) {
        EXPECT_TRUE(path->isEmpty());
    }
    EXPECT_EQ(base.scaling, (platform::ui::CGSize{1.0, 1.0}));
}

TEST(ZovParametricViewBaseTest, ThePaletteIsMadeOnceAndShared) {
    struct Case {
        // A pointer to a function returning a reference, so that the addresses of two results can
        // be compared as well as their colours.
        const UIColor& (*colour)();
        UIColor expected;
    };
    const Case cases[] = {
        {&ZovParametricViewBase::green, {0.489, 0.791, 0.152, 1.0}},
        {&ZovParametricViewBase::blue, {0.108, 0.592, 0.778, 1.0}},
        {&ZovParametricViewBase::orange, {0.846, 0.385, 0.134, 1.0}},
        {&ZovParametricViewBase::pink, {0.777, 0.206, 0.553, 1.0}},
        {&ZovParametricViewBase::yellow, {0.831, 0.663, 0.217, 1.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.colour(), c.expected);
        EXPECT_EQ(&c.colour(), &c.colour()) << "one object for every record";
    }
}

TEST(ZovParametricViewBaseTest, ArraysAreFilledOnceWithOneEntryPerParameter) {
    const ProductTree product;
    // Must outlive the calls below: the record's own reference does not keep the owner alive.
    auto owner = std::make_shared<TestPanelOwner>(product.tree());
    ZovParametricViewBase base;
    base.viewController = owner;

    base.initializeArrays();
    // Stops here on a wrong size; the remaining arrays have to match this one entry for entry.
    ASSERT_EQ(base.dynamicHotspotSliderPaths.size(), 35u);
    EXPECT_EQ(base.dynamicHotspotMIDIPaths.size(), 35u);
    EXPECT_EQ(base.values, std::vector<double>(35, 0.0));
    EXPECT_EQ(base.isParameterActive, std::vector<bool>(35, false));
    EXPECT_EQ(base.isMIDIActive, std::vector<bool>(35, false));
    for (const auto& path : base.dynamicHotspotSliderPaths) {
        EXPECT_TRUE(path.isEmpty());
    }

    // A list that has grown since changes nothing: only the slider paths decide.
    owner->parameters.push_back(owner->parameters.front());
    base.initializeArrays();
    EXPECT_EQ(base.values.size(), 35u);
}

TEST(ZovParametricViewBaseTest, AnEmptyListAppendsNothingAndTheNextCallFills) {
    auto owner = std::make_shared<TestPanelOwner>();
    ZovParametricViewBase base;
    base.viewController = owner;
    // With no parameters the slider paths stay empty, and it is this emptiness that lets the later
    // call fill the arrays.
    base.initializeArrays();
    EXPECT_TRUE(base.values.empty());

    owner->parameters = makeTree({{.address = 3, .name = "Delay"}})->allParameters();
    base.initializeArrays();
    EXPECT_EQ(base.values.size(), 1u);
}

TEST(ZovParametricViewBaseTest, WithoutAControllerTheLookupsLogAndGiveNothing) {
    // Set up before the calls so that it catches their output; take() hands the lines over in the
    // order they were printed.
    PrintedLines printed;
    ZovParametricViewBase base;
    base.initializeArrays();
    EXPECT_EQ(base.findControllerFor(3), 255);
    EXPECT_TRUE(base.values.empty());
    EXPECT_EQ(printed.take(), (std::vector<std::string>{"initializeArrays() : ERROR: View controller is nil.",
                                                        "findController() : ERROR: View controller is nil."}));
}

TEST(ZovParametricViewBaseTest, TheAssignedControllerIsTheAssignmentTakenTowardZero) {
    // The assignment of a parameter sits 10000 above it, so the controller for address 3 is read
    // from address 10003.
    const auto tree = makeTree({{.address = 0, .name = "Display Contrast"},
                                {.address = 3, .name = "Delay"},
                                {.address = 10003,
                                 .name = "Delay MIDI CCO",
                                 .unit = platform::audiounit::kAudioUnitParameterUnit_MIDIController,
                                 .max = 255}});
    auto owner = std::make_shared<TestPanelOwner>(tree);
    ZovParametricViewBase base;
    base.viewController = owner;
    const auto assignment = tree->parameterWithAddress(10003);

    struct Case {
        float value;
        std::uint8_t expected;
    };
    // The fraction is cut off, not rounded: 15.99 gives 15 and -0.5 gives 0. What is left must lie
    // in 0 to 255, so -1 and 256 give none, as do NaN and infinity. A result of 255 can thus mean
    // either controller 255 or no controller, as the cases 255 and 256 show.
    const Case cases[] = {
        {16.0f, 16},
        {15.99f, 15},
        {255.0f, 255},
        {255.9f, 255},
        {-0.5f, 0},
        // Outside what a controller number can be: none.
        {-1.0f, 255},
        {256.0f, 255},
        {1e9f, 255},
        {std::numeric_limits<float>::quiet_NaN(), 255},
        {std::numeric_limits<float>::infinity(), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        assignment->setValue(c.value);
        EXPECT_EQ(base.findControllerFor(3), c.expected);
    }
    EXPECT_EQ(base.findControllerFor(0), 255) << "the global parameters have no assignment";
    // An assignment has no assignment of its own.
    EXPECT_EQ(base.findControllerFor(10003), 255);
    // Adding 10000 to this address would wrap round to 9994, a small number that could pass for an
    // ordinary address.
    EXPECT_EQ(base.findControllerFor(std::numeric_limits<std::uint64_t>::max() - 5), 255)
        << "an address whose sum would wrap names nothing";
}

// Here the owner exists but has no tree. The lookup gives the same 255 as without an owner, yet
// prints nothing.
TEST(ZovParametricViewBaseTest, WithoutATreeNoControllerIsAssignedAndNothingIsLogged) {
    PrintedLines printed;
    auto owner = std::make_shared<TestPanelOwner>();
    ZovParametricViewBase base;
    base.viewController = owner;
    EXPECT_EQ(base.findControllerFor(3), 255);
    EXPECT_TRUE(printed.take().empty());
}

TEST(ZovParametricViewBaseTest, NumbersAreFormattedForTheRowTexts) {
    // Zeros are put in front according to the value, two below 10 and one below 100, and not to
    // fill a width. So -3, being below 10, becomes 00-3 with four characters, and 1000 is neither
    // padded nor cut.
    const std::pair<std::int64_t, const char*> digits[] = {
        {0, "000"},   {7, "007"},   {9, "009"},   {10, "010"},   {16, "016"},
        {99, "099"},  {100, "100"}, {255, "255"}, {1000, "1000"}, {-3, "00-3"},
    };
    for (const auto& [value, text] : digits) {
        EXPECT_EQ(ZovParametricViewBase::formatDigits(value), text);
    }
    EXPECT_EQ(ZovParametricViewBase::formatFloat3(0.5), "0.500");
    EXPECT_EQ(ZovParametricViewBase::formatFloat3(1), "1.000");
    // The fourth decimal is dropped from the text, and whole numbers still show three decimals.
    EXPECT_EQ(ZovParametricViewBase::formatFloat3(0.1234), "0.123");
}

}  // namespace
