#pragma once

#include "editor/resizing_behavior.h"
#include "editor/zov_parametric_view_owner.h"
#include "platform/ui/bezier_path.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/graphics_context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zov {

// The height of the panel canvas; its width is 512.
inline constexpr double VIEWHEIGHT = 512.0;
// The width of the parameter list on that canvas.
inline constexpr double kListWidth = 400.0;
// The controller number that stands for none assigned.
inline constexpr std::uint8_t kNoController = 255;

// The state and drawing core of the parametric panel: colours, caption,
// scroll position, one entry per parameter (normalised value, touch flags,
// touch areas) and the canvas-to-view scale of the last drawing. It draws
// the whole panel on a fixed canvas 512 units wide and VIEWHEIGHT high,
// fitted into the panel's view: the outline, the title and caption, the
// scrolled list with one slider or switch row per parameter below address
// 10000, and the scrollbar; and on every drawing it leaves behind the touch
// areas the panel's touch editing tests. Canvas units throughout, origin at
// the top left, y growing downwards.
//
// Entry i of the five per-entry arrays belongs to the i-th parameter of the
// view controller's getParameters(): every parameter of the unit's tree in
// ascending address order, 35 for this effect (0 to 18, 10003 to 10018).
//
// Owned by the panel control, which reads and writes the fields directly.
// Main thread only.
class ZovParametricViewBase {
public:
    using ResizingBehavior = zov::ResizingBehavior;

    // The palette; each colour is made once and shared by every panel.
    static const platform::ui::UIColor& green();
    static const platform::ui::UIColor& blue();    // the initial emphasis colour
    static const platform::ui::UIColor& orange();  // the emphasis colour the editor gives the panel
    static const platform::ui::UIColor& pink();
    static const platform::ui::UIColor& yellow();

    ZovParametricViewBase() = default;
    ZovParametricViewBase(const ZovParametricViewBase&) = delete;
    ZovParametricViewBase& operator=(const ZovParametricViewBase&) = delete;

    // --- Set-up and lookups --------------------------------------------------

    // Fills the per-entry arrays once, while a controller is set and the
    // slider-path array is still empty: per parameter of getParameters(), an
    // empty slider and MIDI path, value 0 and both flags off. Without a
    // controller it logs "initializeArrays() : ERROR: View controller is nil.".
    void initializeArrays();

    // The MIDI controller number assigned to the parameter at `address`:
    // the value of parameter 10000 + address in the controller's tree, taken
    // toward zero. 255 (none) when there is no tree or no such parameter, and
    // when the value is not a number from -1 to 256 (both exclusive) or the
    // address sum overflows. Without a controller it logs "findController() :
    // ERROR: View controller is nil." and gives 255.
    std::uint8_t findControllerFor(std::uint64_t address);

    // A controller number in three digits: "000", "007", "016", "255";
    // 100 and more as they are ("1000"), negative ones after two zeros ("00-3").
    static std::string formatDigits(std::int64_t value);
    // Three decimals: 0.5 gives "0.500".
    static std::string formatFloat3(double value);

    // --- Drawing (into the current context) ----------------------------------
    //
    // Every routine fits its own canvas into `frame` with the fit rule,
    // whatever `resizing` says, and leaves the context's state as it found it.

    // The whole panel on its 512 by VIEWHEIGHT canvas. Also recomputes
    // scrollviewContentHeight, stores the scale in `scaling`, and rebuilds
    // the per-entry and fixed touch areas. Without a controller it logs
    // "WrappedViewBase::ERROR: View controller is nil." and draws all the
    // same, with the previous list height and no rows.
    void draw(platform::ui::CGRect frame = {0, 0, 512, 512}, ResizingBehavior resizing = ResizingBehavior::fit);
    // What a drawing into `frame` leaves behind without drawing anything:
    // the scale and canvas origin, the list height and every touch area,
    // for the current list and scroll position. Gives where the canvas lands.
    platform::ui::CGRect layoutTouchAreas(platform::ui::CGRect frame);
    // The visible window of the list (canvas 400 by scrollviewHeight).
    void drawScrollviewSymbol(platform::ui::CGRect frame = {0, 0, 400, 400},
                              ResizingBehavior resizing = ResizingBehavior::fit);
    // The scrollbar (canvas 32 by scrollviewHeight): two arrows and the thumb,
    // in colorEmphasize when active, else colorContrast.
    void drawScrollbarSymbol(platform::ui::CGRect frame = {0, 0, 32, 400},
                             ResizingBehavior resizing = ResizingBehavior::fit, bool isActive = false);
    // Every row of the list (canvas 400 by scrollviewContentHeight), one per
    // parameter below address 10000, 90 units each.
    void drawParametersCanvasSymbol(platform::ui::CGRect frame = {0, 0, 400, 800},
                                    ResizingBehavior resizing = ResizingBehavior::fit);

    // What a row shows.
    struct SwitchRow {
        std::string valueLabelParameter = "01 Parameter Name";
        std::string valueLabelMIDI = "MIDI : CC 000";
        bool isActive = false;       // being edited: outline in colorSignal
        bool isMidiVisible = false;  // MIDI label and arrows shown (with useMIDI)
        bool isMidiActive = false;   // assignment being edited: label in colorSignal
        bool value = false;          // the switch state
        bool disabled = false;       // not writable: outline in colorContrast unless active
    };
    struct SliderRow {
        std::string valueLabelMin = {};
        std::string valueLabelMax = {};
        std::string valueLabelValue = {};
        std::string valueLabelParameter = {};
        std::string valueLabelMIDI = {};
        bool isActive = false;
        bool isMidiVisible = false;
        bool isMidiActive = false;
        double value = 0.0;  // normalised, 0 to 1; drawn unclamped
        bool disabled = false;
    };
    // A switch row (canvas 400 by itemHeight).
    void drawParameterSwitchSymbol(platform::ui::CGRect frame, ResizingBehavior resizing, const SwitchRow& row);
    // A slider (canvas 339 by 30) with its knob at valueSlider x 321 + 2.
    void drawSliderSymbol(platform::ui::CGRect frame = {0, 0, 339, 30},
                          ResizingBehavior resizing = ResizingBehavior::fit, double valueSlider = 0.5);
    // A slider row (canvas 400 by itemHeight).
    void drawParameterSliderSymbol(platform::ui::CGRect frame, ResizingBehavior resizing, const SliderRow& row);
    // A two-state switch (canvas 66 by 30).
    void drawSwitchSymbol(platform::ui::CGRect frame = {0, 0, 66, 30},
                          ResizingBehavior resizing = ResizingBehavior::fit, bool isSwitchOn = false);

    // Builds the fixed touch areas on the panel canvas; draws nothing.
    void drawSymbolHotspots(platform::ui::CGRect frame = {0, 0, 512, 512},
                            ResizingBehavior resizing = ResizingBehavior::fit);

    // --- Scaling ----------------------------------------------------------------

    // `rect` resized by `scale` and centred in `target` (applyResizing()).
    platform::ui::CGRect applyScaling(const platform::ui::CGRect& rect, const platform::ui::CGRect& target,
                                      ResizingBehavior scale = ResizingBehavior::fit) const;
    // The same, storing the factors in `scaling` unless rect comes back unchanged.
    platform::ui::CGRect applyScalingGlobal(const platform::ui::CGRect& rect, const platform::ui::CGRect& target,
                                            ResizingBehavior scale = ResizingBehavior::fit);
    // The horizontal factor of `scaling`.
    float getScalingFactor() const { return static_cast<float>(scaling.width); }

    // --- State ------------------------------------------------------------------

    // The editor's controller: the source of the parameter list and tree.
    std::weak_ptr<ZovParametricViewOwner> viewController;
    // A row or MIDI label being touched.
    platform::ui::UIColor colorSignal{1.0, 0.3, 0.3, 1.0};
    // Lines and texts that follow the display contrast (grey 1 - contrast):
    // outline, title, inactive scrollbar, secondary texts, disabled rows.
    platform::ui::UIColor colorContrast{0.772, 0.772, 0.772, 1.0};
    // Read by no drawing of the panel.
    platform::ui::UIColor colorHotspots{0.652, 0.8, 0.32, 0.204};
    // The caption at the right of the title.
    std::string valueLabelName = "ZOV EFFECT";
    // Rows, markers, caption, active scrollbar.
    platform::ui::UIColor colorEmphasize = blue();

    static constexpr double mainViewHeight = VIEWHEIGHT;  // canvas height
    static constexpr double scrollviewHeight = 400.0;     // visible height of the list
    double scrollbarInternalHeight = 346.0;               // thumb length of a list that fits
    double frameHeight = 426.5;                           // height of the outline around the list
    double scrollviewContentHeight = 800.0;               // height of the whole list, set on each drawing
    static constexpr double topOffset = 71.0;             // canvas y of the top of the list
    static constexpr double itemHeight = 90.0;            // height of one row

    bool useMIDI = true;                // MIDI labels drawn on the rows
    bool isExpertButtonVisible = false;  // the "EXPERT EDIT" button
    bool isScrollbarActive = false;      // the scrollbar is being dragged
    double valueOffset = 0.0;            // scroll position: 0 top, 1 bottom

    std::vector<double> values;  // normalised 0 to 1, per entry
    std::vector<bool> isParameterActive;
    std::vector<bool> isMIDIActive;
    std::vector<platform::ui::UIBezierPath> dynamicHotspotSliderPaths;
    std::vector<platform::ui::UIBezierPath> dynamicHotspotMIDIPaths;

    // Fixed touch areas. Nothing gives the series ("logo") and name
    // ("unit") areas a shape.
    platform::ui::UIBezierPath hotspotSeriesPath;
    platform::ui::UIBezierPath hotspotNamePath;
    platform::ui::UIBezierPath hotspotExpertPath;
    platform::ui::UIBezierPath hotspotScrollbarPath;
    platform::ui::UIBezierPath hotspotScrollviewPath;

    // Canvas-to-view factors (width horizontal, height vertical) of the
    // last drawing.
    platform::ui::CGSize scaling{1.0, 1.0};
    // Where the last drawing put the canvas's top left in the view; a touch
    // is taken into canvas units from there.
    platform::ui::CGPoint canvasOrigin;

private:
    // The list scrolled by valueOffset: 0, or negative while the list is
    // taller than its window.
    double listOffset() const { return (scrollviewHeight - scrollviewContentHeight) * valueOffset; }
    void drawRowOutline(platform::ui::CGContext& context, bool isActive, bool disabled) const;
    void drawMIDILabel(platform::ui::CGContext& context, const std::string& text, bool isMidiActive) const;
    void updateDynamicHotspots(const std::vector<std::shared_ptr<platform::audiounit::AUParameter>>& parameters);
};

}  // namespace zov
