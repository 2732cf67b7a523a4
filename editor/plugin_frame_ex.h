#pragma once

#include "editor/plugin_frame_base_ex.h"
#include "platform/ui/control.h"

namespace zov {

// The contrast frame that sits with the parametric panel in the plug-in
// view: a rounded rectangle filled in the grey of the display contrast,
// while the panel draws its lines in the opposite grey. Made with contrast
// 0.15 and the platform's light grey. Main thread only.
class PluginFrameEx : public platform::ui::UIControl {
public:
    explicit PluginFrameEx(const platform::ui::CGRect& frame = {});

    // Stores the contrast, hands it to the drawing state and redraws.
    void setContrast(float value);
    // Hands the colour to the drawing state (which keeps it) and redraws.
    void setColor(const platform::ui::UIColor& value);

    void draw(const platform::ui::CGRect& rect) override;

    float contrast() const { return contrast_; }
    PluginFrameBaseEx& baseClass() { return baseClass_; }

private:
    float contrast_ = 0.15f;
    platform::ui::UIColor mainColor_ = platform::ui::UIColor::lightGray();
    PluginFrameBaseEx baseClass_;
};

}  // namespace zov
