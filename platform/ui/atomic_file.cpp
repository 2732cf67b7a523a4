/*
 * Writes bytes to a path by handing foundation::writeAtomically a file URL, and turns a failure
 * into one message that names the path and the reason.
 */
#include "platform/ui/atomic_file.h"

#include "platform/foundation/data_file.h"

namespace platform::ui {

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string* error) {
    foundation::Error failure;
    if (foundation::writeAtomically(foundation::URL::fileURL(path), bytes, &failure)) {
        return true;
    }
    if (error) *error = "cannot write '" + path + "': " + failure.localizedDescription;
    return false;
}

}  // namespace platform::ui
