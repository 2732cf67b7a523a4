#pragma once

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

// How the document picker looks, so that an application dresses it as its
// own screens: a bar with the title, the buttons and the folder shown, over
// the rows of that folder's entries. The defaults are the platform's plain
// look.
struct UIDocumentPickerAppearance {
    UIColor barColor = UIColor::white(0.97, 1);
    UIColor titleColor = UIColor::black();
    UIFont titleFont{"HelveticaNeue-Bold", 17};
    // The buttons' faces and titles.
    UIColor buttonColor = UIColor::clear();
    UIColor buttonTitleColor = UIColor::systemBlue();
    UIFont buttonFont{"HelveticaNeue", 17};
    // The folder shown, on the bar.
    UIColor placeColor = UIColor::darkGray();
    UIFont placeFont{"HelveticaNeue", 14};

    double rowHeight = 56;  // points; the icon is as high as the row less 12
    UIColor nameColor = UIColor::black();
    UIFont nameFont{"HelveticaNeue", 17};
    UIFont folderNameFont{"HelveticaNeue-Medium", 17};
    // Sizes, and the names of what cannot be chosen here.
    UIColor detailColor = UIColor::gray();
    UIFont detailFont{"HelveticaNeue", 13};

    // The icon of an entry, by its name and whether it is a folder; none
    // (or no function) leaves the row without one.
    std::function<std::shared_ptr<UIImage>(const std::string& name, bool isFolder)> icon;
};

}  // namespace platform::ui
