#pragma once

#include "platform/ui/image.h"
#include "platform/ui/view.h"

#include <memory>

namespace platform::ui {

// A view that shows an image, placed by its content mode (stretched by
// default). Setting the image redraws the view.
class UIImageView : public UIView {
public:
    using UIView::UIView;
    explicit UIImageView(std::shared_ptr<UIImage> image);

    std::shared_ptr<UIImage> image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image);

    void draw(const CGRect& rect) override;

private:
    std::shared_ptr<UIImage> image_;
};

}  // namespace platform::ui
