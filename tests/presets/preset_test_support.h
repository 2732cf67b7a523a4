#pragma once

#include "platform/plist/dictionary.h"
#include "presets/zov_preset.h"
#include "presets/zov_preset_delegate.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zov::test {

struct Report {
    std::int64_t group = 0;
    std::string identifier;
    std::uint64_t address = 0;
    float value = 0.0f;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& report);

// Keeps every parameter a read reports.
class RecordingDelegate : public ZovPresetDelegate {
public:
    void onFoundParameter(std::int64_t group, const std::string& identifier, std::uint64_t address,
                          float value) override {
        reports.push_back({group, identifier, address, value});
    }
    std::vector<Report> reports;
};

// A recording delegate in the preset delegate slot for the life of the object.
struct RecordingScope {
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    ZovPreset::ScopedDelegate scope{delegate};
    const std::vector<Report>& reports() const { return delegate->reports; }
};

// The dictionary that an XML property-list file holding `body` (the inside
// of <plist>) gives; fails the test when it is no dictionary.
platform::plist::Dictionary dictionaryFromXml(const std::string& body);

// A whole XML property-list document around `body`.
std::string xmlDocument(const std::string& body);

}  // namespace zov::test
