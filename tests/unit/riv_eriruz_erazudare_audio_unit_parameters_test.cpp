/*
 * Checks that a parameter value ends up the same whichever way it is set: by setParameter, on the
 * tree or through the C calls. Each test sets values and compares what the unit then holds, what
 * the tree's observers heard and, in many of them, the lines printed on the way. Those lines show
 * how often a value reached the kernel. Heard values and printed lines both pile up, so a test
 * clears them before the step it measures. Several expected values are the unit's defaults and
 * hold only while nothing has set that parameter.
 */
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include "audio_unit_fixture.h"
#include "tests/host/test_host.h"
#include "unit/parameter_addresses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform::audiounit;
using Lines = std::vector<std::string>;

using zov::test::N;

// Builds the line printed when the kernel receives a value. The value is passed as text because
// the line shows six decimals, as in 0.500000.
std::string kernelLine(const char* address, const char* value) {
    return std::string("unit received parameter : address:") + address + ", value:" + value;
}

class AudioUnitParametersTest : public zov::test::AudioUnitFixture {
protected:
    void SetUp() override {
        // The observer belongs to the tree of this unit. A test that resets `unit_` gets a new
        // tree that `heard` no longer follows, and has to add an observer of its own.
        unit().parameterTree()->tokenByAddingParameterObserver(
            [this](AUParameterAddress address, AUValue value) { heard.emplace_back(address, value); });
        // Making the unit prints lines too; dropping them here lets the tests compare whole lists.
        printed_.take();
    }
    std::vector<std::pair<AUParameterAddress, AUValue>> heard;
};

TEST_F(AudioUnitParametersTest, AnUnchangedValueReachesOnlyTheKernel) {
    // 0.5 is the default at address 17, so nothing changes and no observer is called, yet the
    // kernel is still sent the value.
    unit().setParameter(17, 0.5f);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(printed_.take(), (Lines{kernelLine("17", "0.500000")}));
}

TEST_F(AudioUnitParametersTest, ANewValueIsHeardOnceAndReachesTheKernelTwice) {
    unit().setParameter(17, 0.7f);
    EXPECT_EQ(heard, (std::vector<std::pair<AUParameterAddress, AUValue>>{{17, 0.7f}}));
    // One line more than for an unchanged value: the change itself brings the second delivery.
    EXPECT_EQ(printed_.take(), (Lines{kernelLine("17", "0.700000"), kernelLine("17", "0.700000")}));
    EXPECT_EQ(unit().getParameter(17), 0.7f);
    EXPECT_EQ(unit().parameterTree()->parameterWithAddress(17)->value(), 0.7f);
}

// Whether a value comes through setParameter (the editor, MIDI, presets) or
// straight through the tree (a host), the unit holds it to the parameter's
// range and refuses NaN, and the tree's observers (a host recording
// automation among them) hear only what the unit then holds.
TEST_F(AudioUnitParametersTest, ObserversHearOnlyValuesTheUnitHolds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        std::int32_t address;
        float value;
        float held;
    };
    // `held` depends on the cases before it, so the order counts. NaN comes first at address 4 to
    // find the default 0.6, and second at address 1 to find the 0 that -1 was held to. An
    // assignment is held to 0 to 255 but keeps its fraction, as 16.7 shows.
    const Case cases[] = {
        {4, nan, 0.6f},        {4, infinity, 1.0f}, {4, -3.0f, 0.0f},      {4, 0.3f, 0.3f},
        {1, -1.0f, 0.0f},      {1, nan, 0.0f},      {10004, -5.0f, 0.0f},  {10004, 1000.0f, 255.0f},
        {10004, 16.7f, 16.7f},
    };
    const std::pair<const char*, std::function<void(const Case&)>> roads[] = {
        {"setParameter", [&](const Case& c) { unit().setParameter(c.address, c.value); }},
        {"tree", [&](const Case& c) {
             unit().parameterTree()->parameterWithAddress(static_cast<AUParameterAddress>(c.address))->setValue(c.value);
         }},
    };
    for (const auto& [road, set] : roads) {
        // Each road needs a new unit: the first one leaves 0.3 at address 4, where the NaN case
        // expects the default 0.6.
        unit_.reset();
        std::vector<std::pair<AUParameterAddress, AUValue>> told;
        unit().parameterTree()->tokenByAddingParameterObserver(
            [&told](AUParameterAddress address, AUValue value) { told.emplace_back(address, value); });
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << road << ": " << c.address << " = " << c.value);
            const auto parameter = unit().parameterTree()->parameterWithAddress(static_cast<AUParameterAddress>(c.address));
            // Has to be read before the set. For NaN at address 4 the value is 0.6 already, so
            // this is false: setParameter must then tell nobody, while the tree still tells once.
            const bool changes = parameter->value() != c.held;
            told.clear();
            set(c);
            EXPECT_EQ(unit().getParameter(c.address), c.held);
            EXPECT_EQ(parameter->value(), c.held);
            for (const auto& [address, value] : told) {
                EXPECT_EQ(address, static_cast<AUParameterAddress>(c.address));
                EXPECT_EQ(value, c.held);
            }
            // setParameter tells only of changes; a set on the tree is
            // always told, as what the unit holds after it.
            EXPECT_EQ(told.size(), changes || road == std::string("tree") ? 1u : 0u);
        }
    }
}

// A host that drives the unit through the C calls reaches every parameter
// of the tree, with what the tree's own calls do: the same value held to
// the same range, the same observers told, the same sound. Only a value
// that is no number is refused, with a status, changing nothing.
TEST_F(AudioUnitParametersTest, TheCCallsReachEveryParameterAsTheTreeDoes) {
    const float infinity = std::numeric_limits<float>::infinity();
    // A second unit takes the same values through its tree and serves as the yardstick. It has its
    // own list of heard values, so the two can be compared after every step.
    const auto byTree = zov::Riv_Eriruz_Erazudare_AudioUnit::create(zov::test::kUnitDescription);
    std::vector<std::pair<AUParameterAddress, AUValue>> toldByTree;
    byTree->parameterTree()->tokenByAddingParameterObserver(
        [&toldByTree](AUParameterAddress address, AUValue value) { toldByTree.emplace_back(address, value); });
    const auto parameters = unit().parameterTree()->allParameters();
    // Three parameters without an assignment, sixteen with one, and the sixteen assignments
    // themselves.
    ASSERT_EQ(parameters.size(), 35u);
    for (const auto& parameter : parameters) {
        const AUParameterAddress address = parameter->address();
        SCOPED_TRACE(address);
        const auto id = static_cast<AudioUnitParameterID>(address);
        AUValue read = -1.0f;
        ASSERT_EQ(AudioUnitGetParameter(unit().audioUnit(), id, kAudioUnitScope_Global, 0, &read), noErr);
        EXPECT_EQ(read, parameter->value());
        const float min = parameter->minValue();
        const float max = parameter->maxValue();
        // Values outside the range must come back as its nearest end. After -infinity, -1e30 lands
        // on the minimum a second time and must still be told once. The last value lies inside the
        // range, so the NaN check after the loop finds something other than an end: 178.5 for a
        // range of 0 to 255.
        for (const float value : {max, min, min + (max - min) * 0.3f, max + 1.0f, min - 1.0f, infinity, -infinity,
                                  -1e30f, min + (max - min) * 0.7f}) {
            SCOPED_TRACE(value);
            heard.clear();
            toldByTree.clear();
            ASSERT_EQ(AudioUnitSetParameter(unit().audioUnit(), id, kAudioUnitScope_Global, 0, value, 0), noErr);
            byTree->parameterTree()->parameterWithAddress(address)->setValue(value);
            EXPECT_EQ(heard, toldByTree);
            EXPECT_EQ(heard.size(), 1u);
            ASSERT_EQ(AudioUnitGetParameter(unit().audioUnit(), id, kAudioUnitScope_Global, 0, &read), noErr);
            EXPECT_EQ(read, byTree->parameterTree()->parameterWithAddress(address)->value());
            EXPECT_GE(read, min);
            EXPECT_LE(read, max);
            EXPECT_EQ(unit().getParameter(static_cast<std::int32_t>(address)), read);
        }
        heard.clear();
        // `read` still holds the result of the last value in the loop, which the refused NaN must
        // leave in place.
        EXPECT_EQ(AudioUnitSetParameter(unit().audioUnit(), id, kAudioUnitScope_Global, 0,
                                        std::numeric_limits<float>::quiet_NaN(), 0),
                  kAudioUnitErr_InvalidParameterValue);
        EXPECT_TRUE(heard.empty());
        EXPECT_EQ(unit().getParameter(static_cast<std::int32_t>(address)), read);
    }

    // Both units now hold the same values and, the effect on, sound the same.
    ASSERT_EQ(AudioUnitSetParameter(unit().audioUnit(), zov::kBypass, kAudioUnitScope_Global, 0, 0.0f, 0), noErr);
    byTree->parameterTree()->parameterWithAddress(zov::kBypass)->setValue(0.0f);
    zov::test::TestHost viaC(unit_);
    zov::test::TestHost viaTree(byTree);
    for (zov::test::TestHost* h : {&viaC, &viaTree}) {
        // Both units are fed the same noise, so any difference in the output comes from the values
        // they hold.
        h->setInput(zov::test::noise());
        ASSERT_EQ(h->render(512), noErr);
    }
    for (const std::uint32_t c : {0u, 1u}) {
        EXPECT_EQ(viaC.outputCopy(c), viaTree.outputCopy(c));
    }
}

TEST_F(AudioUnitParametersTest, TheCCallsRefuseWhatNamesNoParameter) {
    struct Case {
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus status;
    };
    // 19 and 10019 lie one past the last address of their blocks, and 0xFFFFFFFF is -1 as a signed
    // address. The last three use the valid address 17, so only the scope or the element can be
    // the reason for the refusal.
    const Case cases[] = {
        {19, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {10000, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {10019, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {0xFFFFFFFFu, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {17, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope},
        {17, kAudioUnitScope_Output, 0, kAudioUnitErr_InvalidScope},
        {17, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.scope << " " << c.element);
        EXPECT_EQ(AudioUnitSetParameter(unit().audioUnit(), c.id, c.scope, c.element, 0.9f, 0), c.status);
        // No parameter read here may give -1, so finding it afterwards shows that a refused call
        // leaves the caller's variable alone.
        AUValue read = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit().audioUnit(), c.id, c.scope, c.element, &read), c.status);
        EXPECT_EQ(read, -1.0f);
    }
    EXPECT_TRUE(heard.empty());
    // Still the default, although 0.9 was sent to this address three times with a wrong scope or
    // element.
    EXPECT_EQ(unit().getParameter(17), 0.5f);
    EXPECT_EQ(AudioUnitGetParameter(unit().audioUnit(), 17, kAudioUnitScope_Global, 0, nullptr), kAudio_ParamError);
}

TEST_F(AudioUnitParametersTest, AnAssignmentTouchesNothingElse) {
    // 10005 is the assignment of parameter 5. Neither that parameter nor the assignment next in
    // use, 10003, may move with it.
    unit().setParameter(10005, 40.0f);
    EXPECT_EQ(unit().getParameter(10005), 40.0f);
    EXPECT_EQ(unit().getParameter(5), 0.1f);
    EXPECT_EQ(unit().getParameter(10003), 16.0f);
}

TEST_F(AudioUnitParametersTest, AddressesOutsideTheTreeAreReported) {
    struct Case {
        std::int32_t address;
        const char* text;
    };
    // 10001 is refused although parameter 1 exists, because that parameter has no assignment.
    // -9997 is 3 - 10000, so an address wrapped by 10000 would wrongly find parameter 3.
    const Case cases[] = {{5000, "5000"}, {10001, "10001"}, {19, "19"}, {-1, "-1"}, {-9997, "-9997"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        unit().setParameter(c.address, 1.0f);
        // An unknown address reads as 0, which a caller can't tell from a real 0 except by the
        // printed line.
        EXPECT_EQ(unit().getParameter(c.address), 0.0f);
        EXPECT_EQ(printed_.take(),
                  (Lines{N + "::setParameter() : ERROR: The parameter with address " + c.text + " could not be found.",
                         N + "::getParameter() : ERROR: The parameter  with address " + c.text +
                             " could not be found."}));
    }
    EXPECT_TRUE(heard.empty());
}

TEST_F(AudioUnitParametersTest, TheTreeIsFixedAndTheOverviewHoldsInputGain) {
    const auto tree = unit().parameterTree();
    EXPECT_EQ(tree, unit().parameters()->parameterTree());
    // Setting a tree only prints a line. The unit keeps its own, so observers and parameters taken
    // from it earlier stay in use.
    unit().setParameterTree(AUParameterTree::create());
    EXPECT_EQ(unit().parameterTree(), tree);
    EXPECT_EQ(unit().parametersForOverview(0), (std::vector<std::int64_t>{17}));
    EXPECT_EQ(unit().parametersForOverview(8), (std::vector<std::int64_t>{17}));
    EXPECT_EQ(printed_.take(), (Lines{N + "::parameterTree (set) !!!", N + "::parametersForOverview()",
                                      N + "::parametersForOverview()"}));
}

TEST_F(AudioUnitParametersTest, UpdateSendsEveryValueToTheKernelAgainUnchanged) {
    unit().setParameter(9, 0.25f);
    printed_.take();
    heard.clear();
    unit().updateParameters();
    const Lines lines = printed_.take();
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0], kernelLine("0", "0.150000"));
    EXPECT_EQ(lines[9], kernelLine("9", "0.250000"));
    EXPECT_EQ(lines[34], kernelLine("10018", "31.000000"));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(unit().getParameter(9), 0.25f);
}

// The listing is the unit's own diagnostic; a subclass reaches it.
class ListingUnit : public zov::Riv_Eriruz_Erazudare_AudioUnit {
public:
    // Calls the base constructor directly with the parts it needs, where the other tests go
    // through create().
    ListingUnit() : Riv_Eriruz_Erazudare_AudioUnit(zov::test::kUnitDescription, makeParts(zov::test::kUnitDescription)) {}
    using Riv_Eriruz_Erazudare_AudioUnit::dumpParameters;
};

TEST_F(AudioUnitParametersTest, ListsTheTreeByDisplayName) {
    ListingUnit listing;
    printed_.take();
    listing.dumpParameters("ignored", listing.parameterTree(), 0);
    const Lines lines = printed_.take();
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines[0], "Zov Chorus Global");
    EXPECT_EQ(lines[1], " Display Contrast");
    EXPECT_EQ(lines[3], " Output Limiter");
    EXPECT_EQ(lines[4], "Zov Chorus Parameters");
    EXPECT_EQ(lines[5], " Delay");
    EXPECT_EQ(lines[21], "Zov Chorus Controllers");
    EXPECT_EQ(lines[37], " Gain Out MIDI CCO");
    // Without a tree the listing prints nothing, not even a heading.
    listing.dumpParameters("none", nullptr, 0);
    EXPECT_TRUE(printed_.take().empty());
}

}  // namespace
