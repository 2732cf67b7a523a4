#pragma once

#include "editor/zov_parametric_view_base.h"
#include "editor/zov_parametric_view_delegate.h"
#include "editor/zov_parametric_view_owner.h"
#include "platform/audiounit/au_parameter_tree.h"
#include "platform/line_sink.h"
#include "platform/ui/drawing_recorder.h"
#include "platform/ui/graphics_context.h"
#include "platform/ui/graphics_renderer.h"
#include "unit/riv_eriruz_erazudare_dsp_kernel_adapter.h"
#include "unit/riv_eriruz_erazudare_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zov::test {

namespace pa = platform::audiounit;
namespace ui = platform::ui;

// A view controller as the panel sees it: the parameters of a tree, sorted
// on every request as the editor's controller sorts them.
class TestPanelOwner : public ZovParametricViewOwner {
public:
    explicit TestPanelOwner(std::shared_ptr<pa::AUParameterTree> tree = nullptr) : tree_(std::move(tree)) {
        if (tree_) {
            parameters = tree_->allParameters();
        }
    }

    const std::vector<std::shared_ptr<pa::AUParameter>>& getParameters() override {
        if (onGetParameters) {
            onGetParameters();
        }
        std::sort(parameters.begin(), parameters.end(),
                  [](const auto& a, const auto& b) { return a->address() < b->address(); });
        return parameters;
    }
    std::shared_ptr<pa::AUParameterTree> getParameterTree() override { return tree_; }

    std::vector<std::shared_ptr<pa::AUParameter>> parameters;
    // Runs before every request for the list (a test can change it there).
    std::function<void()> onGetParameters;

private:
    std::shared_ptr<pa::AUParameterTree> tree_;
};

// Records what a panel tells its delegate, one line per call.
// Values are written to four places, so float rounding does not show.
class RecordingDelegate : public ZovParametricViewDelegate {
public:
    void onZovParametricViewParameter(std::int64_t address, float value) override {
        record("parameter", address, value);
    }
    void onZovParametricViewParameterReadOnly(std::int64_t address, float value) override {
        record("read-only", address, value);
    }
    void onZovParametricViewOption(std::int64_t address, float value) override { record("option", address, value); }
    std::vector<std::string> calls;

private:
    void record(const char* what, std::int64_t address, float value) {
        char text[96];
        std::snprintf(text, sizeof text, "%s %lld %.4f", what, static_cast<long long>(address),
                      static_cast<double>(value));
        calls.emplace_back(text);
    }
};

// The product's tree: 35 parameters, 0 to 18 and 10003 to 10018, bound to
// a kernel of its own (whose start-up lines are swallowed).
class ProductTree {
public:
    ProductTree() {
        const platform::LineCapture quiet;
        parameters_.emplace(std::make_shared<Riv_Eriruz_ErazudareDSPKernelAdapter>());
    }
    std::shared_ptr<pa::AUParameterTree> tree() const { return parameters_->parameterTree(); }

private:
    std::optional<Riv_Eriruz_Erazudare_Parameters> parameters_;
};

struct ParameterSpec {
    pa::AUParameterAddress address;
    std::string name;
    float value = 0.0f;
    pa::AudioUnitParameterUnit unit = pa::kAudioUnitParameterUnit_Generic;
    float min = 0.0f;
    float max = 1.0f;
    std::optional<std::string> unitName = std::nullopt;
    std::optional<std::vector<std::string>> valueStrings = std::nullopt;
    pa::AudioUnitParameterOptions flags = pa::kAudioUnitParameterFlag_IsReadable | pa::kAudioUnitParameterFlag_IsWritable;
};

// A tree of one group holding the given parameters, each at its value.
inline std::shared_ptr<pa::AUParameterTree> makeTree(const std::vector<ParameterSpec>& specs) {
    pa::AUParameterGroup::Children children;
    for (const ParameterSpec& spec : specs) {
        auto parameter = pa::AUParameterTree::createParameter("k" + spec.name, spec.name, spec.address, spec.min,
                                                              spec.max, spec.unit, spec.unitName, spec.flags,
                                                              spec.valueStrings, std::nullopt);
        parameter->setValue(spec.value);
        children.push_back(std::move(parameter));
    }
    return pa::AUParameterTree::createTree({pa::AUParameterTree::createGroup("kGroup", "Group", std::move(children))});
}

// Runs `drawing` in a fresh drawing context of `size` and returns what it drew.
inline std::vector<ui::DrawingRecord> record(ui::CGSize size, const std::function<void(ui::CGContext&)>& drawing) {
    ui::DrawingRecorder recorder;
    ui::UIGraphicsImageRenderer(size).image([&](ui::CGContext& context) {
        context.setRecorder(&recorder);
        drawing(context);
        context.setRecorder(nullptr);
    });
    return recorder.records;
}

// Paths are measured in cairo's fixed point, 1/256 of a unit.
inline constexpr double kPathTolerance = 1.0 / 128;

inline void expectRect(const ui::CGRect& actual, const ui::CGRect& expected, double tolerance = kPathTolerance) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

// The records of one kind, in drawing order.
inline std::vector<ui::DrawingRecord> only(const std::vector<ui::DrawingRecord>& records,
                                           ui::DrawingRecord::Kind kind) {
    std::vector<ui::DrawingRecord> out;
    std::copy_if(records.begin(), records.end(), std::back_inserter(out),
                 [kind](const ui::DrawingRecord& r) { return r.kind == kind; });
    return out;
}

// The first text record with exactly this text, or null.
inline const ui::DrawingRecord* findText(const std::vector<ui::DrawingRecord>& records, const std::string& text) {
    const auto it = std::find_if(records.begin(), records.end(), [&](const ui::DrawingRecord& r) {
        return r.kind == ui::DrawingRecord::Kind::text && r.text == text;
    });
    return it == records.end() ? nullptr : &*it;
}

}  // namespace zov::test

namespace zov::test {

// A panel state connected to a view controller over `tree`, its arrays
// filled, every value of the tree normalised into its row.
struct ConnectedBase {
    explicit ConnectedBase(std::shared_ptr<pa::AUParameterTree> tree)
        : owner(std::make_shared<TestPanelOwner>(std::move(tree))) {
        base.viewController = owner;
        base.initializeArrays();
        const auto& parameters = owner->getParameters();
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const auto& p = *parameters[i];
            base.values[i] = (p.value() - p.minValue()) / (p.maxValue() - p.minValue());
        }
    }
    std::shared_ptr<TestPanelOwner> owner;
    ZovParametricViewBase base;
};

// Records a drawing of the whole panel into a frame of `size` (the canvas
// size by default).
inline std::vector<ui::DrawingRecord> recordPanel(ZovParametricViewBase& base, ui::CGSize size = {512, 512}) {
    return record(size, [&](ui::CGContext&) { base.draw({0, 0, size.width, size.height}); });
}

}  // namespace zov::test
