#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include "audio_unit_fixture.h"
#include "platform/plist/integer.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"
#include "preset_test_helpers.h"
#include "tests/support/apple_double_files.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/expect_os_status.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_openings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace platform::audiounit;
using platform::foundation::URL;
using platform::plist::Dictionary;
using platform::plist::PropertyListFormat;
using platform::plist::PropertyListSerialization;
using platform::plist::Value;
using zov::test::kUnitDescription;
using zov::test::makeState;
using zov::test::valueBits;
using zov::test::withoutKernelLines;
using zov::test::writePresetFile;
using Lines = std::vector<std::string>;

using zov::test::N;
const std::string kMismatch = N + "::fullState : ERROR: The component description of the patch does not match.";

AudioComponentDescription withType(const char (&type)[5], const char (&subtype)[5], const char (&manufacturer)[5]) {
    return {fourCharCode(type), fourCharCode(subtype), fourCharCode(manufacturer), 0, 0};
}

std::uint64_t integerEntry(const Dictionary& state, const char* key) {
    const Value* value = state.find(key);
    return value && value->asInteger() ? value->asInteger()->unsignedValue().value_or(0) : 0;
}

class AudioUnitStateTest : public zov::test::AudioUnitFixture {
protected:
    void SetUp() override {
        unit();
        printed_.take();
    }

    std::filesystem::path factory_ = documents_ / "Presets/Factory";
    std::filesystem::path user_ = documents_ / "Presets/User";
};

// --- full state ---------------------------------------------------------------------

TEST_F(AudioUnitStateTest, TheFullStateDescribesTheUnitAndItsCurrentValues) {
    const auto first = unit().fullState();
    const auto second = unit().fullState();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(*first->find("name")->asString(), "Zov Chorus Preset");
    EXPECT_EQ(integerEntry(*first, "version"), 1u);
    EXPECT_EQ(integerEntry(*first, "type"), fourCharCode("aumf"));
    EXPECT_EQ(integerEntry(*first, "subtype"), fourCharCode("pvrq"));
    EXPECT_EQ(integerEntry(*first, "manufacturer"), fourCharCode("KVRM"));
    EXPECT_EQ(integerEntry(*first, "count"), 3u);

    // A read reflects the values of the moment, never a state written earlier.
    unit().setParameter(5, 0.75f);
    EXPECT_NE(*unit().fullState(), *first);
}

TEST_F(AudioUnitStateTest, EveryParameterRoundTripsBitExactlyThroughXml) {
    const auto tree = unit().parameterTree();
    float seed = 0.0f;
    for (const auto& parameter : tree->allParameters()) {
        // Values with full mantissas, away from the defaults; a subnormal and
        // the largest float below 255, the top of its range, among them, and
        // a zero with a sign, which a host may hand the tree and no file keeps.
        seed += 1.0f;
        float value = parameter->address() >= 10000 ? 255.0f - seed / 7.0f : std::nextafter(seed / 37.0f, 1.0f);
        if (parameter->address() == 0) value = 1e-40f;
        if (parameter->address() == 10018) value = std::nextafter(255.0f, 0.0f);
        if (parameter->address() == 1) {
            parameter->setValue(-0.0f);
            continue;
        }
        unit().setParameter(static_cast<std::int32_t>(parameter->address()), value);
    }
    const auto expected = valueBits(*tree);

    const auto xml = PropertyListSerialization::data(Value(*unit().fullState()), PropertyListFormat::xml);
    ASSERT_TRUE(xml);
    const auto read = PropertyListSerialization::propertyList(*xml);
    ASSERT_TRUE(read && read->asDictionary());

    const auto other = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
    other->setFullState(*read->asDictionary());
    EXPECT_EQ(valueBits(*other->parameterTree()), expected);
    EXPECT_EQ(other->getParameter(7), unit().getParameter(7)) << "the kernel took the values too";
    EXPECT_EQ(*other->fullState(), *unit().fullState());
}

// A host in a locale whose decimal sign is a comma, for its whole process
// or for the thread it calls the unit on, used to restore a state it had
// stored holding 0.4 as 0, and a user preset's 0.75 as 0; the values' texts
// came out with the comma. They mean the same in every locale.
TEST_F(AudioUnitStateTest, StatesPresetsAndValueTextsMeanTheSameInEveryLocale) {
    const auto stored = PropertyListSerialization::data(Value(makeState(kUnitDescription, {{6, 0.4f}})),
                                                       PropertyListFormat::xml);
    ASSERT_TRUE(stored);
    writePresetFile(user_ / "Mine.aupreset", makeState(kUnitDescription, {{3, 0.75f}}));
    zov::test::inDecimalCommaLocales([&] {
        unit().setParameter(6, 0.0f);
        unit().setParameter(3, 0.0f);
        const auto state = PropertyListSerialization::propertyList(*stored);
        ASSERT_TRUE(state && state->asDictionary());
        unit().setFullState(*state->asDictionary());
        EXPECT_EQ(unit().getParameter(6), 0.4f);
        unit().setCurrentPreset(AUAudioUnitPreset{-1, "Mine"});
        EXPECT_EQ(unit().getParameter(3), 0.75f);
        EXPECT_EQ(unit().parameterTree()->parameterWithAddress(3)->stringFromValue(), "0.750");
    });
}

TEST_F(AudioUnitStateTest, WritingBackTheUnitsOwnStateChangesNothing) {
    unit().setParameter(4, 0.3f);
    const auto before = valueBits(*unit().parameterTree());
    std::size_t heard = 0;
    unit().parameterTree()->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) { ++heard; });
    unit().setFullState(unit().fullState());
    EXPECT_EQ(valueBits(*unit().parameterTree()), before);
    EXPECT_EQ(heard, 0u);
    EXPECT_EQ(withoutKernelLines(printed_.take()), Lines{});
}

TEST_F(AudioUnitStateTest, AForeignOrAbsentStateIsRefusedWithoutChangingAValue) {
    const std::vector<std::pair<std::uint64_t, float>> values{{3, 0.9f}, {17, 0.1f}, {10003, 99.0f}};
    struct Case {
        const char* name;
        std::optional<Dictionary> state;
    };
    const Case cases[] = {
        {"other type", makeState(withType("aufx", "pvrq", "KVRM"), values)},
        {"other subtype", makeState(withType("aumf", "chrs", "KVRM"), values)},
        {"other manufacturer", makeState(withType("aumf", "pvrq", "appl"), values)},
        {"no description", Dictionary()},
        {"absent", std::nullopt},
    };
    const auto before = valueBits(*unit().parameterTree());
    const auto stateBefore = unit().fullState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit().setFullState(c.state);
        EXPECT_EQ(printed_.take(), Lines{kMismatch});
        EXPECT_EQ(valueBits(*unit().parameterTree()), before);
        EXPECT_EQ(unit().fullState(), stateBefore);
    }
}

TEST_F(AudioUnitStateTest, AMatchingStateAppliesWhatItNamesAndDropsUnknownAddresses) {
    // 4294967299 would narrow onto address 3; it must name nothing.
    unit().setFullState(makeState(kUnitDescription, {{3, 0.9f}, {5000, 0.2f}, {4294967299u, 0.4f}, {10004, 40.0f}}));
    EXPECT_EQ(unit().getParameter(3), 0.9f);
    EXPECT_EQ(unit().getParameter(10004), 40.0f);
    EXPECT_EQ(unit().getParameter(4), 0.6f) << "a parameter the state does not name keeps its value";
    EXPECT_EQ(withoutKernelLines(printed_.take()),
              (Lines{N + "::setParameter() : ERROR: The parameter with address 5000 could not be found.",
                     N + "::setParameter() : ERROR: The parameter with address 4294967299 could not be found."}));
    EXPECT_EQ(zov::ZovPreset::delegate(), nullptr) << "the slot is empty after an applying read";
}

// A preset is outside data: every road by which one is applied holds its
// values to their parameters' ranges, and drops what is not a number.
TEST_F(AudioUnitStateTest, PresetValuesAreHeldToTheirParametersRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const auto state = makeState(kUnitDescription, {{3, 3.4e38f}, {4, -5.0f}, {10004, 1000.0f}, {10005, -0.5f},
                                                    {5, nan}, {6, infinity}, {7, 0.25f}});
    const std::pair<std::int32_t, float> expected[] = {{3, 1.0f},    {4, 0.0f},  {10004, 255.0f}, {10005, 0.0f},
                                                       {5, 0.1f},    {6, 0.5f},  {7, 0.25f}};
    writePresetFile(factory_ / "Wild.aupreset", state);
    writePresetFile(user_ / "Wild.aupreset", state);
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"full state", [&] { unit().setFullState(state); }},
        {"preset file", [&] { EXPECT_TRUE(unit().loadPresetFile(URL::fileURL((user_ / "Wild.aupreset").string()))); }},
        {"factory preset", [&] { unit().setCurrentPreset(AUAudioUnitPreset{1, "Wild"}); }},
        {"user preset", [&] { unit().setCurrentPreset(AUAudioUnitPreset{-1, "Wild"}); }},
    };
    for (const auto& [road, apply] : roads) {
        SCOPED_TRACE(road);
        unit_.reset();
        unit().factoryPresets();  // numbers a factory preset
        apply();
        for (const auto& [address, value] : expected) {
            SCOPED_TRACE(address);
            EXPECT_EQ(unit().getParameter(address), value);
            EXPECT_EQ(unit().parameterTree()->parameterWithAddress(static_cast<AUParameterAddress>(address))->value(),
                      value);
        }
    }
}

// Two units applying states on two threads at once: the delegate slot is
// shared by the process, yet neither ever receives the other's values, also
// not through the other's comparing read.
TEST_F(AudioUnitStateTest, UnitsApplyingStatesOnTwoThreadsKeepTheirOwnValues) {
    const auto first = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
    const auto second = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
    std::vector<std::pair<std::uint64_t, float>> low, high;
    for (std::uint64_t address = 3; address <= 15; ++address) {
        low.emplace_back(address, 0.25f);
        high.emplace_back(address, 0.75f);
    }
    std::atomic<int> strays{0};
    first->parameterTree()->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue v) {
        if (v == 0.75f) ++strays;
    });
    second->parameterTree()->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue v) {
        if (v == 0.25f) ++strays;
    });
    const Dictionary lowState = makeState(kUnitDescription, low);
    const Dictionary highState = makeState(kUnitDescription, high);
    auto apply = [](zov::Riv_Eriruz_Erazudare_AudioUnit& unit, const Dictionary& state) {
        for (int i = 0; i < 40; ++i) unit.setFullState(state);
    };
    std::thread a(apply, std::ref(*first), std::cref(lowState));
    std::thread b(apply, std::ref(*second), std::cref(highState));
    a.join();
    b.join();
    EXPECT_EQ(strays.load(), 0);
    for (std::int32_t address = 3; address <= 15; ++address) {
        EXPECT_EQ(first->getParameter(address), 0.25f);
        EXPECT_EQ(second->getParameter(address), 0.75f);
    }
}

// --- factory presets ------------------------------------------------------------------

// A unit whose own writing fails after `left` values, as one whose memory
// runs out half-way through a state would.
class FailingUnit : public zov::Riv_Eriruz_Erazudare_AudioUnit {
public:
    FailingUnit() : Riv_Eriruz_Erazudare_AudioUnit(kUnitDescription, makeParts(kUnitDescription)) {}
    void setParameter(std::int32_t address, AUValue value) override {
        if (left-- == 0) {
            throw std::length_error("the unit's own failure");
        }
        Riv_Eriruz_Erazudare_AudioUnit::setParameter(address, value);
    }
    int left = std::numeric_limits<int>::max();
};

// Observers are host code and may throw. Once a state is written, each of
// them still hears of every value the unit applied, whatever one of them
// throws; the writer gets the first exception, and the unit is free for the
// next operation. When the write itself fails half-way, the writer gets that
// failure and the observers hear of exactly what was applied before it.
TEST_F(AudioUnitStateTest, AnObserverThatThrowsNeitherEndsTheProcessNorSilencesTheOthers) {
    std::vector<std::pair<std::uint64_t, float>> values;
    for (std::uint64_t address = 3; address <= 15; ++address) {
        values.emplace_back(address, 0.25f);
    }
    const Dictionary state = makeState(kUnitDescription, values);
    struct Case {
        const char* what;
        int applied;        // values the unit writes before its own failure
        const char* caught; // what the writer gets
    };
    const Case cases[] = {
        {"the write succeeds", std::numeric_limits<int>::max(), "the host's observer"},
        {"the write fails after 4 values", 4, "the unit's own failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failing = std::make_shared<FailingUnit>();
        std::vector<AUParameterAddress> heard;
        failing->parameterTree()->tokenByAddingParameterObserver(
            [&heard](AUParameterAddress address, AUValue) { heard.push_back(address); });
        const auto throwing = failing->parameterTree()->tokenByAddingParameterObserver(
            [](AUParameterAddress, AUValue) { throw std::runtime_error("the host's observer"); });
        failing->left = c.applied;
        try {
            failing->setFullState(state);
            ADD_FAILURE() << "the writer heard of no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.caught);
        }
        const auto written = std::min<std::size_t>(values.size(), static_cast<std::size_t>(c.applied));
        std::vector<AUParameterAddress> expected;
        for (std::size_t i = 0; i < written; ++i) {
            expected.push_back(values[i].first);
            EXPECT_EQ(failing->getParameter(static_cast<std::int32_t>(values[i].first)), 0.25f);
        }
        EXPECT_EQ(heard, expected);
        failing->left = std::numeric_limits<int>::max();
        failing->parameterTree()->removeParameterObserver(throwing);
        std::thread([&] { failing->setFullState(makeState(kUnitDescription, {{3, 0.5f}})); }).join();
        EXPECT_EQ(failing->getParameter(3), 0.5f) << "the lock was let go of";
    }
}

TEST_F(AudioUnitStateTest, FactoryPresetsAreThePresetFilesOfTheFactoryFolderInListingOrder) {
    std::filesystem::remove_all(factory_);
    zov::test::writeFile(factory_ / "b.aupreset", "");
    zov::test::writeFile(factory_ / "a.AUPRESET", "");
    zov::test::writeFile(factory_ / "c.txt", "");
    zov::test::writeFile(factory_ / "d.AuPreset", "");
    zov::test::writeFile(factory_ / "e.aupresets", "");
    zov::test::writeFile(factory_ / "f.aupre", "");
    const auto presets = unit().factoryPresets();
    ASSERT_TRUE(presets);
    EXPECT_EQ(*presets, (std::vector<AUAudioUnitPreset>{{0, "a"}, {1, "b"}, {2, "d"}}));

    std::filesystem::remove_all(factory_);
    EXPECT_EQ(unit().factoryPresets(), std::vector<AUAudioUnitPreset>{});
    EXPECT_FALSE(std::filesystem::exists(factory_)) << "a missing folder lists empty and is not made";
}

// A Mac copying the presets folder to a FAT stick leaves beside each preset
// the file of its extra data ("._Deep.aupreset"), which hosts listed
// as a preset in each set, that failed to load, and numbered among the
// factory presets. It is listed in neither set, and stays as it is.
TEST_F(AudioUnitStateTest, WhatAMacKeepsBesidePresetsIsListedInNeitherSet) {
    const std::string mac = zov::test::appleDoubleBytes();
    writePresetFile(factory_ / "Deep.aupreset", makeState(kUnitDescription, {{4, 0.9f}}));
    zov::test::writeFile(factory_ / "._Deep.aupreset", mac);
    writePresetFile(user_ / "Mine.aupreset", makeState(kUnitDescription, {{4, 0.3f}}));
    zov::test::writeFile(user_ / "._Mine.aupreset", mac);
    EXPECT_EQ(unit().factoryPresets(), (std::vector<AUAudioUnitPreset>{{0, "Deep"}, {1, "Warm Chorus"}}));
    EXPECT_EQ(unit().userPresets(), (std::vector<AUAudioUnitPreset>{{-1, "Mine"}}));
    unit().setCurrentPreset(AUAudioUnitPreset{0, ""});
    EXPECT_EQ(unit().currentPreset(), (AUAudioUnitPreset{0, "Deep"})) << "selected by its number alone";
    EXPECT_EQ(unit().getParameter(4), 0.9f);
    EXPECT_EQ(zov::test::readFile(factory_ / "._Deep.aupreset"), mac);
    EXPECT_EQ(zov::test::readFile(user_ / "._Mine.aupreset"), mac);
}

// A first start on a full disk installs no factory presets. The host lists
// them all the same; the next start, with room again, installs them.
TEST_F(AudioUnitStateTest, FactoryPresetsMissedOnAFullDiskAreInstalledByTheNextUnit) {
    unit_.reset();
    std::filesystem::remove_all(documents_);
    zov::test::writeFile(bundle_ / "Presets/Large.aupreset", std::string(64 * 1024, ' ') + "<plist/>");
    {
        zov::test::FileSizeLimit fullDisk(4096);
        unit();
    }
    EXPECT_EQ(unit().factoryPresets(), std::vector<AUAudioUnitPreset>{});
    unit_.reset();
    EXPECT_EQ(unit().factoryPresets(), (std::vector<AUAudioUnitPreset>{{0, "Large"}, {1, "Warm Chorus"}}));
}

TEST_F(AudioUnitStateTest, AFactoryFolderThatCannotBeMadeKeepsTheLastList) {
    const auto installed = unit().factoryPresets();
    ASSERT_EQ(installed, (std::vector<AUAudioUnitPreset>{{0, "Warm Chorus"}}));
    std::filesystem::remove_all(factory_);
    zov::test::writeFile(factory_, "a file in the folder's place");
    printed_.take();
    EXPECT_EQ(unit().factoryPresets(), installed);
    const Lines lines = printed_.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("ensureDirectoryExists() : ERROR: "));
    EXPECT_EQ(lines[1], "Marnoplex_AudioUnit::factoryPresets : ERROR: Could not create required preset folders.");
}

TEST_F(AudioUnitStateTest, SelectingAFactoryPresetAppliesItsFileByName) {
    // Factory files are applied without comparing their description.
    writePresetFile(factory_ / "Deep.aupreset", makeState(withType("aufx", "xxxx", "appl"), {{3, 0.9f}, {8, 0.8f}}));
    ASSERT_EQ(unit().factoryPresets(), (std::vector<AUAudioUnitPreset>{{0, "Deep"}, {1, "Warm Chorus"}}));
    // The number only has to be valid: the name finds the file.
    unit().setCurrentPreset(AUAudioUnitPreset{1, "Deep"});
    EXPECT_EQ(unit().getParameter(3), 0.9f);
    EXPECT_EQ(unit().getParameter(8), 0.8f);
    EXPECT_EQ(unit().getParameter(4), 0.6f);
    EXPECT_EQ(unit().currentPreset(), (AUAudioUnitPreset{1, "Deep"}));
    EXPECT_EQ(zov::ZovPreset::delegate(), nullptr);
}

// A host lists the factory presets on the instance it scanned and selects
// one on a track's new instance, or restores a project's selection on an
// instance that never listed them: the preset applies all the same, found
// by its name, or by its number alone when it comes without one.
TEST_F(AudioUnitStateTest, AFactoryPresetSelectedOnAnInstanceThatNeverListedThemApplies) {
    writePresetFile(factory_ / "Deep.aupreset", makeState(kUnitDescription, {{4, 0.9f}}));
    ASSERT_EQ(unit().factoryPresets(), (std::vector<AUAudioUnitPreset>{{0, "Deep"}, {1, "Warm Chorus"}}));
    struct Case {
        AUAudioUnitPreset selected;
        AUAudioUnitPreset current;
    };
    const Case cases[] = {
        {{0, "Deep"}, {0, "Deep"}},
        {{7, "Deep"}, {7, "Deep"}},  // the name finds the file, whatever the number
        {{0, ""}, {0, "Deep"}},      // the number alone: the folder's listing names it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.name + " " + std::to_string(c.selected.number));
        const auto fresh = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
        ASSERT_EQ(fresh->getParameter(4), 0.6f);
        fresh->setCurrentPreset(c.selected);
        EXPECT_EQ(fresh->getParameter(4), 0.9f);
        EXPECT_EQ(fresh->currentPreset(), c.current);
    }
}

TEST_F(AudioUnitStateTest, InvalidFactorySelectionsChangeNothing) {
    const std::string invalid = N + "::currentPreset : ERROR: The preset number ";
    unit().setCurrentPreset(AUAudioUnitPreset{1, ""});
    EXPECT_EQ(printed_.take(), Lines{invalid + "1 is invalid."}) << "one preset is installed";

    unit().setCurrentPreset(AUAudioUnitPreset{0, "Gone"});
    EXPECT_EQ(printed_.take(), Lines{N + "::currentPreset : ERROR: The preset file 'Gone.aupreset' does not exist."});
    EXPECT_EQ(unit().currentPreset(), std::nullopt);
}

// A factory preset whose file in the person's folder is damaged applies
// nothing, so the sound is still the last preset's, and so is the current
// preset. The record says what it could not read and the unit which preset
// it could not restore.
TEST_F(AudioUnitStateTest, AFactoryPresetWhoseFileCannotBeReadLeavesTheCurrentOne) {
    const Dictionary deep = makeState(kUnitDescription, {{3, 0.9f}, {8, 0.8f}});
    writePresetFile(factory_ / "Deep.aupreset", deep);
    writePresetFile(factory_ / "Cut.aupreset", deep);
    const std::string whole = zov::test::readFile(factory_ / "Cut.aupreset");
    zov::test::writeFile(factory_ / "Cut.aupreset", whole.substr(0, whole.size() / 2));
    std::filesystem::create_directories(factory_ / "Hollow.aupreset");
    writePresetFile(factory_ / "Locked.aupreset", deep);
    std::filesystem::permissions(factory_ / "Locked.aupreset", std::filesystem::perms::none);
    ASSERT_EQ(unit().factoryPresets()->size(), 5u);
    const AUAudioUnitPreset selected{1, "Deep"};
    unit().setCurrentPreset(selected);
    ASSERT_EQ(unit().currentPreset(), selected);
    unit().setParameter(4, 0.25f);
    const auto before = valueBits(*unit().parameterTree());
    printed_.take();

    struct Case {
        std::string name;
        std::string recordLine;  // its start
    };
    const std::string record = "ZovPreset::loadFromFile() : ERROR: ";
    std::vector<Case> cases = {
        {"Warm Chorus", record + "Could not read the file '" + (factory_ / "Warm Chorus.aupreset").string() + "': "},
        {"Cut", record + "Could not read the file '" + (factory_ / "Cut.aupreset").string() + "': "},
        {"Hollow", record + "The file is not readable."},
    };
    if (::geteuid() != 0) {  // root reads it all the same
        cases.push_back({"Locked", record + "The file is not readable."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit().setCurrentPreset(AUAudioUnitPreset{0, c.name});
        const Lines lines = printed_.take();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with(c.recordLine)) << lines[0];
        EXPECT_EQ(lines[1], N + "::currentPreset : ERROR: Unable to restore set for preset " + c.name);
        EXPECT_EQ(valueBits(*unit().parameterTree()), before);
        EXPECT_EQ(unit().currentPreset(), selected);
        EXPECT_EQ(zov::ZovPreset::delegate(), nullptr);
    }
}

// --- user presets -----------------------------------------------------------------------

TEST_F(AudioUnitStateTest, SelectingAUserPresetAppliesItsStateAndSelectingNothingClearsIt) {
    writePresetFile(user_ / "Mine.aupreset", makeState(kUnitDescription, {{6, 0.125f}}));
    unit().setCurrentPreset(AUAudioUnitPreset{-7, "Mine"});
    EXPECT_EQ(unit().getParameter(6), 0.125f);
    EXPECT_EQ(unit().currentPreset(), (AUAudioUnitPreset{-7, "Mine"}));

    unit().setCurrentPreset(std::nullopt);
    EXPECT_EQ(unit().currentPreset(), std::nullopt);
    EXPECT_EQ(unit().getParameter(6), 0.125f);
}

TEST_F(AudioUnitStateTest, AMissingUserPresetLogsBothLinesAndKeepsTheCurrentOne) {
    writePresetFile(user_ / "Mine.aupreset", makeState(kUnitDescription, {}));
    unit().setCurrentPreset(AUAudioUnitPreset{-1, "Mine"});
    printed_.take();
    unit().setCurrentPreset(AUAudioUnitPreset{-2, "Gone"});
    EXPECT_EQ(printed_.take(),
              (Lines{N + "::presetState() : ERROR: The preset file 'Gone.aupreset' does not exist.",
                     N + "::currentPreset : ERROR: Unable to restore set for preset Gone"}));
    EXPECT_EQ(unit().currentPreset(), (AUAudioUnitPreset{-1, "Mine"}));
}

// A user preset that applies nothing (its file damaged, or another unit's
// state) is not selected: the current preset stays the one that sounds.
TEST_F(AudioUnitStateTest, AUserPresetThatAppliesNothingLeavesTheCurrentOne) {
    writePresetFile(user_ / "Mine.aupreset", makeState(kUnitDescription, {{6, 0.125f}}));
    unit().setCurrentPreset(AUAudioUnitPreset{-1, "Mine"});
    const auto selected = unit().currentPreset();
    ASSERT_EQ(selected, (AUAudioUnitPreset{-1, "Mine"}));
    printed_.take();

    zov::test::writeFile(user_ / "Broken.aupreset", "not a property list");
    writePresetFile(user_ / "Foreign.aupreset", makeState(withType("aufx", "pvrq", "KVRM"), {{6, 0.5f}}));
    struct Case {
        std::string name;
        std::string firstLine;
    };
    const std::vector<Case> cases = {
        {"Broken", "ZovPreset::loadFromFile() : ERROR: Could not read the file '"},
        {"Foreign", kMismatch},
    };
    const auto before = valueBits(*unit().parameterTree());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit().setCurrentPreset(AUAudioUnitPreset{-2, c.name});
        const Lines lines = printed_.take();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(lines.front().starts_with(c.firstLine)) << lines.front();
        EXPECT_EQ(lines.back(), N + "::currentPreset : ERROR: Unable to restore set for preset " + c.name);
        EXPECT_EQ(valueBits(*unit().parameterTree()), before);
        EXPECT_EQ(unit().currentPreset(), selected);
    }
}

TEST_F(AudioUnitStateTest, PresetStateReadsAUserPresetWithoutApplyingIt) {
    const Dictionary state = makeState(kUnitDescription, {{3, 0.9f}});
    writePresetFile(user_ / "Mine.aupreset", state);
    const auto other = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
    const auto before = valueBits(*unit().parameterTree());
    EXPECT_EQ(unit().presetState(AUAudioUnitPreset{-1, "Mine"}), state);
    EXPECT_EQ(valueBits(*unit().parameterTree()), before);
    EXPECT_EQ(valueBits(*other->parameterTree()), before);

    printed_.take();
    zov::test::expectOSStatus(-66742, [&] { unit().presetState(AUAudioUnitPreset{-1, "Gone"}); });
    EXPECT_EQ(printed_.take(), Lines{N + "::presetState() : ERROR: The preset file 'Gone.aupreset' does not exist."});
}

TEST_F(AudioUnitStateTest, SupportsUserPresetsSaysSoOnEveryRead) {
    EXPECT_TRUE(unit().supportsUserPresets());
    EXPECT_TRUE(unit().supportsUserPresets());
    EXPECT_EQ(printed_.take(), Lines(2, N + "::supportsUserPresets: true"));
}

// A host saves, lists, selects and deletes user presets through the base
// unit, whose store is the editor's "Presets/User/".
TEST_F(AudioUnitStateTest, HostsSaveListSelectAndDeleteUserPresets) {
    unit().setParameter(9, 0.4f);
    unit().saveUserPreset(AUAudioUnitPreset{-1, "Bright"});
    unit().setParameter(9, 0.7f);
    unit().saveUserPreset(AUAudioUnitPreset{-1, "Airy"});
    EXPECT_TRUE(std::filesystem::is_regular_file(user_ / "Bright.aupreset"));
    EXPECT_EQ(unit().userPresets(), (std::vector<AUAudioUnitPreset>{{-1, "Airy"}, {-2, "Bright"}}));

    unit().setCurrentPreset(AUAudioUnitPreset{-2, "Bright"});
    EXPECT_EQ(unit().getParameter(9), 0.4f);

    unit().deleteUserPreset(AUAudioUnitPreset{-2, "Bright"});
    EXPECT_FALSE(std::filesystem::exists(user_ / "Bright.aupreset"));
    EXPECT_EQ(unit().userPresets(), (std::vector<AUAudioUnitPreset>{{-1, "Airy"}}));
    zov::test::expectOSStatus(-66742, [&] { unit().deleteUserPreset(AUAudioUnitPreset{-2, "Bright"}); });
    zov::test::expectOSStatus(-50, [&] { unit().saveUserPreset(AUAudioUnitPreset{3, "Factory?"}); });
}

// A preset file whose extension is written in capitals is listed like any
// other, and then read, selected, saved over and deleted under its own name.
TEST_F(AudioUnitStateTest, PresetFilesWithCapitalExtensionsWorkLikeAnyOther) {
    writePresetFile(factory_ / "Loud.AUPRESET", makeState(kUnitDescription, {{3, 0.9f}}));
    writePresetFile(user_ / "Quiet.AuPreset", makeState(kUnitDescription, {{3, 0.1f}}));
    ASSERT_EQ(unit().factoryPresets(), (std::vector<AUAudioUnitPreset>{{0, "Loud"}, {1, "Warm Chorus"}}));
    unit().setCurrentPreset(AUAudioUnitPreset{0, "Loud"});
    EXPECT_EQ(unit().getParameter(3), 0.9f);

    ASSERT_EQ(unit().userPresets(), (std::vector<AUAudioUnitPreset>{{-1, "Quiet"}}));
    unit().setCurrentPreset(AUAudioUnitPreset{-1, "Quiet"});
    EXPECT_EQ(unit().getParameter(3), 0.1f);
    EXPECT_EQ(unit().currentPreset(), (AUAudioUnitPreset{-1, "Quiet"}));

    unit().setParameter(3, 0.5f);
    unit().saveUserPreset(AUAudioUnitPreset{-1, "Quiet"});
    EXPECT_TRUE(unit().savePreset("Quiet"));
    EXPECT_EQ(zov::test::snapshot(user_).size(), 1u) << "saved over, not beside";
    unit().setParameter(3, 0.2f);
    unit().setCurrentPreset(AUAudioUnitPreset{-1, "Quiet"});
    EXPECT_EQ(unit().getParameter(3), 0.5f);

    unit().deleteUserPreset(AUAudioUnitPreset{-1, "Quiet"});
    EXPECT_TRUE(zov::test::snapshot(user_).empty());
    EXPECT_EQ(unit().userPresets(), std::vector<AUAudioUnitPreset>{});
}

// A folder whose name reads like a preset's is no preset and is not listed;
// the preset file listed under the same name is the one a host selects,
// reads, saves over and deletes, and the folder with what it holds stays.
TEST_F(AudioUnitStateTest, AFolderNamedLikeAListedPresetLeavesThePresetToItsFile) {
    struct Case {
        std::string folder;
        std::string file;
    };
    const Case cases[] = {
        {"Pads.AUPRESET", "Pads.Aupreset"},  // the folder sorts first
        {"Pads.aupreset", "Pads.AUPRESET"},  // the folder has the plain spelling
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::filesystem::remove_all(user_);
        writePresetFile(user_ / c.folder / "Inner.aupreset", makeState(kUnitDescription, {{3, 0.9f}}));
        writePresetFile(user_ / c.file, makeState(kUnitDescription, {{3, 0.3f}}));
        const AUAudioUnitPreset pads{-1, "Pads"};
        ASSERT_EQ(unit().userPresets(), std::vector<AUAudioUnitPreset>{pads});

        unit().setParameter(3, 0.0f);
        unit().setCurrentPreset(pads);
        EXPECT_EQ(unit().getParameter(3), 0.3f);
        EXPECT_EQ(unit().currentPreset(), pads);
        EXPECT_EQ(unit().presetState(pads), makeState(kUnitDescription, {{3, 0.3f}}));

        unit().setParameter(3, 0.6f);
        unit().saveUserPreset(pads);
        unit().setParameter(3, 0.0f);
        unit().setCurrentPreset(pads);
        EXPECT_EQ(unit().getParameter(3), 0.6f) << "saved over the listed file";

        unit().deleteUserPreset(pads);
        EXPECT_FALSE(std::filesystem::exists(user_ / c.file));
        EXPECT_TRUE(std::filesystem::is_regular_file(user_ / c.folder / "Inner.aupreset"));
        EXPECT_EQ(unit().userPresets(), std::vector<AUAudioUnitPreset>{});
        EXPECT_EQ(withoutKernelLines(printed_.take()), Lines(2, N + "::supportsUserPresets: true"))
            << "asked by the save and the deletion, and nothing else";
    }
}

// A host lists the user presets, then selects each one and reads its
// state: every preset is found by the entry its listing found, whatever the
// letters of its extension, and the folder is not listed again for it. A
// host that kept the presets from an earlier listing, which the folder has
// since outgrown, has them found by one new listing.
TEST_F(AudioUnitStateTest, SelectingListedPresetsListsTheirFolderNoMore) {
    struct Case {
        std::string name;
        std::string extension;
        float delay;
    };
    const Case cases[] = {
        {"Airy", ".aupreset", 0.2f},
        {"Bright", ".AUPRESET", 0.4f},
        {"Cold", ".AuPreset", 0.6f},
        {"Deep", ".aupreseT", 0.8f},
    };
    for (const Case& c : cases) {
        writePresetFile(user_ / (c.name + c.extension), makeState(kUnitDescription, {{3, c.delay}}));
    }
    zov::test::FolderOpenings openings(user_);
    if (!openings.watching()) {
        GTEST_SKIP() << "the kernel tells no file events here";
    }
    const auto selectEach = [&](const std::vector<AUAudioUnitPreset>& presets) {
        for (std::size_t i = 0; i < presets.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            unit().setParameter(3, 0.0f);
            unit().setCurrentPreset(presets[i]);
            EXPECT_EQ(unit().getParameter(3), cases[i].delay);
            EXPECT_EQ(unit().currentPreset(), presets[i]);
            EXPECT_EQ(unit().presetState(presets[i]), makeState(kUnitDescription, {{3, cases[i].delay}}));
        }
    };

    const auto presets = unit().userPresets();
    ASSERT_EQ(presets, (std::vector<AUAudioUnitPreset>{{-1, "Airy"}, {-2, "Bright"}, {-3, "Cold"}, {-4, "Deep"}}));
    EXPECT_EQ(openings.take(), 1);
    selectEach(presets);
    EXPECT_EQ(openings.take(), 0);

    for (const Case& c : cases) {
        std::filesystem::rename(user_ / (c.name + c.extension), user_ / (c.name + ".Aupreset"));
    }
    selectEach(presets);
    EXPECT_EQ(openings.take(), 1);
    EXPECT_EQ(withoutKernelLines(printed_.take()), Lines{});
}

// Names from a host become file names: anything but one path component
// names no preset and touches nothing on disk.
TEST_F(AudioUnitStateTest, HostileUserAndFactoryNamesTouchNothing) {
    const std::vector<std::pair<std::uint64_t, float>> values{{3, 0.9f}};
    writePresetFile(documents_ / "Presets/x.aupreset", makeState(kUnitDescription, values));
    writePresetFile(documents_ / "x.aupreset", makeState(kUnitDescription, values));
    writePresetFile(user_ / "a/b.aupreset", makeState(kUnitDescription, values));
    writePresetFile(factory_ / "a/b.aupreset", makeState(kUnitDescription, values));
    writePresetFile(documents_ / "Presets/.aupreset", makeState(kUnitDescription, values));
    writePresetFile(user_ / ".aupreset", makeState(kUnitDescription, values));
    writePresetFile(factory_ / ".aupreset", makeState(kUnitDescription, values));
    std::filesystem::create_directories(user_);
    unit().factoryPresets();
    printed_.take();
    const auto disk = zov::test::snapshot(dir_.path());
    const auto before = valueBits(*unit().parameterTree());

    for (const std::string& name :
         std::vector<std::string>{"../x", "../../x", "a/b", "", ".", "..", std::string("x\0y", 3)}) {
        SCOPED_TRACE(name);
        zov::test::expectOSStatus(-66742, [&] { unit().presetState(AUAudioUnitPreset{-1, name}); });
        zov::test::expectOSStatus(-66742, [&] { unit().saveUserPreset(AUAudioUnitPreset{-1, name}); });
        zov::test::expectOSStatus(-66742, [&] { unit().deleteUserPreset(AUAudioUnitPreset{-1, name}); });
        unit().setCurrentPreset(AUAudioUnitPreset{-1, name});
        // A factory preset without a name is the one of its number, and
        // there is no 1000th.
        unit().setCurrentPreset(AUAudioUnitPreset{1000, name});
        const Lines lines = printed_.take();
        const std::string refused = name.empty()
                                        ? N + "::currentPreset : ERROR: The preset number 1000 is invalid."
                                        : N + "::currentPreset : ERROR: The preset file '" + name +
                                              ".aupreset' does not exist.";
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), refused) != lines.end());
        EXPECT_EQ(unit().currentPreset(), std::nullopt);
    }
    EXPECT_EQ(zov::test::snapshot(dir_.path()), disk);
    EXPECT_EQ(valueBits(*unit().parameterTree()), before);
}

}  // namespace
