#pragma once

#include "platform/ui/image.h"
#include "tests/app/screen_checks.h"
#include "tests/app/windowed_application.h"

#include <optional>
#include <string>

namespace zov::test {

// Pixels of the window that do not show what the application's own picture
// holds at their point: all of them where the window is the picture at its
// size; where it is scaled or has bars, points every 8 of the picture
// around which it is of one colour (see differingPoints()). -1 where the
// window cannot be read.
int differingPixels(const std::string& display, unsigned long window, const platform::ui::UIImage& own,
                    const PictureInWindow& picture);

// Where the main screen shows in a window of `width` by `height` pixels
// given another size than it asked for: as large as it fits, its
// proportions kept, centred.
PictureInWindow pictureInWindowOf(int width, int height);

// What the window shows, told by two points of its bar: the main screen's
// bar, the preset browser's (whose Save button is at its right), the
// document picker's (where the bar holds nothing there) or the help
// screen's (light).
enum class Showing { mainScreen, presetBrowser, documentPicker, helpScreen };
std::optional<Showing> showing(const WindowedApplication& session, const PictureInWindow& picture);

// Waits until the window shows `screen`: a screen presented or dismissed is
// drawn once the application's main queue has served it.
void waitForShowing(const WindowedApplication& session, const PictureInWindow& picture, Showing screen);

// Clicks every control of the application, each at its point of the main
// screen scaled as the window is, and sees each do what it does, and the
// window show what follows: the unit button shows the editor, whose Delay
// slider then takes a drag; play and stop; the editor's PRESETS opens the
// preset browser, whose Close closes it and whose Import opens the
// document picker, whose Cancel closes it; help and information, each left
// by the help screen's Done.
void clickEveryControl(WindowedApplication& session, const PictureInWindow& picture);

}  // namespace zov::test
