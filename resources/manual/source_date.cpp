#include "resources/manual/source_date.h"

#include <charconv>

namespace zov::resources {

namespace {

constexpr long long kLastDate = 253402300799;  // 9999-12-31T23:59:59Z

}  // namespace

std::chrono::sys_seconds sourceDate(const char* given, std::string& complaint) {
    complaint.clear();
    // Set but empty is unset, as build systems take it: a make variable
    // exported without a value sets it so.
    if (given == nullptr || *given == '\0') return kFixedDate;
    const std::string text = given;
    long long seconds = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || failure != std::errc() || end != text.data() + text.size() || seconds > kLastDate) {
        complaint = "SOURCE_DATE_EPOCH \"" + text + "\" is no count of seconds from 0 to " +
                    std::to_string(kLastDate) + "; the date 2026-12-12T00:00:00Z is taken instead";
        return kFixedDate;
    }
    return std::chrono::sys_seconds{std::chrono::seconds{seconds}};
}

}  // namespace zov::resources
