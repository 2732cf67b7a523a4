// What the panel reports to the editor, and the editor's three small
// controls: the contrast button, the brightness slider and the freeze button.
// A button is opaque while what it toggles is engaged, half transparent at
// rest.

#include "editor/audio_unit_view_controller.h"
#include "editor/audio_unit_view_controller_scene.h"

#include "unit/parameter_addresses.h"

namespace zov {

using namespace platform::ui;

namespace {

// Option 0 carries the display contrast, which is also parameter 0.
constexpr auto kContrast = static_cast<std::int64_t>(kDisplayContrast);

}  // namespace

void AudioUnitViewController::onZovParametricViewParameter(std::int64_t address, float value) {
    setUnitParameter(address, value);
}

void AudioUnitViewController::onZovTemplateViewParameter(std::int64_t address, float value) {
    setUnitParameter(address, value);
}

void AudioUnitViewController::setUnitParameter(std::int64_t address, float value) {
    if (const auto unit = audioUnit()) {
        unit->setParameter(static_cast<std::int32_t>(address), value);
    }
}

void AudioUnitViewController::onZovParametricViewParameterReadOnly(std::int64_t /*address*/, float /*value*/) {}

void AudioUnitViewController::onZovTemplateViewOption(std::int64_t /*address*/, float /*value*/) {}

void AudioUnitViewController::onZovParametricViewOption(std::int64_t address, float value) {
    if (address == kContrast) {
        pluginFrame->setContrast(value);
        mainView->setContrast(value);
        // The slider shows the contrast in force, wherever it came from, so
        // that touching it does not jump.
        brightnessSlider->setValue(value);
    }
}

void AudioUnitViewController::onContrastButton(UIButton& sender) {
    brightnessSlider->setHidden(!brightnessSlider->isHidden());
    const bool shown = !brightnessSlider->isHidden();
    sender.setAlpha(shown ? kEngagedAlpha : kRestingAlpha);
    touchesLocked = shown;
}

void AudioUnitViewController::onBrightnessSlider(UISlider& sender) {
    touchesLocked = true;
    const float value = sender.value();
    pluginFrame->setContrast(value);
    mainView->setContrast(value);
    onZovTemplateViewParameter(kContrast, value);
}

void AudioUnitViewController::onFreezeButton(UIButton& sender) {
    isSizeable = !isSizeable;
    sender.setAlpha(isSizeable ? kRestingAlpha : kEngagedAlpha);
}

}  // namespace zov
