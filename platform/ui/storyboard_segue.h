#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class UIViewController;

// A transition from one screen to another, made in code: the source
// registers how to build the destination under an identifier, and
// performSegue builds it, lets the source prepare it and presents it.
class UIStoryboardSegue {
public:
    UIStoryboardSegue(std::string identifier, UIViewController& source,
                      std::shared_ptr<UIViewController> destination)
        : identifier_(std::move(identifier)), source_(source), destination_(std::move(destination)) {}
    virtual ~UIStoryboardSegue() = default;

    // Empty for a segue without an identifier.
    const std::string& identifier() const { return identifier_; }
    UIViewController& source() const { return source_; }
    const std::shared_ptr<UIViewController>& destination() const { return destination_; }

    // Presents the destination modally from the source, animated.
    virtual void perform();

private:
    std::string identifier_;
    UIViewController& source_;
    std::shared_ptr<UIViewController> destination_;
};

}  // namespace platform::ui
