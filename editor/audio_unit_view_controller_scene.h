#pragma once

namespace zov {

class AudioUnitViewController;

// The editor's scene, as an interface designer would lay it out, built in
// code:
//
//   root view (black, the gesture recognisers' view)
//   └ plug-in view (`pluginView`; the controller fits it as a square)
//       ├ contrast frame (`pluginFrame`) and parametric panel (`mainView`),
//       │ both filling the plug-in view
//       ├ "PRESETS" button (`presetsButton`) in the middle of the title bar:
//       │ performs the segue "showPresets" to the preset browser
//       ├ "CONTRAST" and "FREEZE" buttons (`contrastButton`, `freezeButton`,
//       │ hidden, alpha 0.5) and the brightness slider (`brightnessSlider`,
//       │ hidden, 0 to 1 at 0.15) in the strip below the list
//       └ information banner (`infoView`, hidden) with its text
//         (`infoMessage`) across the middle of the list
//
// Everything in the plug-in view is placed on its 512-unit square canvas
// and follows the plug-in view's size. The five gesture recognisers sit on
// the root view and leave the touches to the views under the finger, so
// the panel keeps its own drags; the single tap waits for the double tap to
// fail. Every action reaches the controller through the controller's named
// action and holds it weakly.
//
// Fills the controller's outlets, registers "showPresets" and sets the
// controller's view.
void buildEditorScene(AudioUnitViewController& controller);

// A toggle button's alpha while what it toggles is engaged, and at rest.
inline constexpr double kEngagedAlpha = 1.0;
inline constexpr double kRestingAlpha = 0.5;

}  // namespace zov
