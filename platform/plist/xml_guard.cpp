#include "platform/plist/xml_guard.h"

#include "platform/plist/date_text.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace platform::plist {

namespace {

constexpr std::string_view kWhitespace = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

bool isDecimalInteger(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;  // beyond the unsigned 64-bit range
    }
    return !negative || magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

bool isReal(std::string_view text) {
    text = trimmed(text);
    std::string_view unsigned_text = text;
    if (!unsigned_text.empty() && (unsigned_text.front() == '-' || unsigned_text.front() == '+')) {
        unsigned_text.remove_prefix(1);
    }
    for (const std::string_view special : {"nan", "inf", "infinity"}) {
        if (equalsIgnoringCase(unsigned_text, special)) {
            return true;
        }
    }
    // Digits or a point first: no second sign, no hexadecimal, no blanks.
    if (unsigned_text.empty() ||
        (unsigned_text.front() != '.' && (unsigned_text.front() < '0' || unsigned_text.front() > '9'))) {
        return false;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(unsigned_text.data(),
                                              unsigned_text.data() + unsigned_text.size(), value,
                                              std::chars_format::general);
    // A magnitude beyond the double range still is a number; it reads as an
    // infinity, which is the reader's to refuse or keep.
    return end == unsigned_text.data() + unsigned_text.size() &&
           (error == std::errc() || error == std::errc::result_out_of_range);
}

class Scanner {
public:
    Scanner(std::string_view text, int maximumDepth) : text_(text), maximumDepth_(maximumDepth) {}

    XmlPropertyListScan run() {
        XmlPropertyListScan scan;
        scan.problem = firstProblem();
        scan.dates = std::move(dates_);
        return scan;
    }

private:
    std::optional<std::string> firstProblem() {
        if (text_.find('\0') != std::string_view::npos) {
            return "The property list holds a NUL byte.";
        }
        while ((pos_ = text_.find('<', pos_)) != std::string_view::npos) {
            if (auto problem = step()) {
                return problem;
            }
        }
        return std::nullopt;
    }

    bool startsWith(std::string_view prefix) const {
        return text_.substr(pos_, prefix.size()) == prefix;
    }

    // Moves past `terminator`, searched from `from`; false when it is missing.
    bool skipPast(std::string_view terminator, std::size_t from) {
        const auto end = text_.find(terminator, from);
        if (end == std::string_view::npos) {
            return false;
        }
        pos_ = end + terminator.size();
        return true;
    }

    std::optional<std::string> step() {
        if (startsWith("<!--")) {
            return skipPast("-->", pos_ + 4) ? std::nullopt
                                              : std::optional<std::string>("Unterminated comment.");
        }
        if (startsWith("<![CDATA[")) {
            return skipPast("]]>", pos_ + 9) ? std::nullopt
                                              : std::optional<std::string>("Unterminated CDATA section.");
        }
        if (startsWith("<?")) {
            return skipPast("?>", pos_ + 2)
                       ? std::nullopt
                       : std::optional<std::string>("Unterminated processing instruction.");
        }
        if (startsWith("<!")) {
            const auto end = text_.find('>', pos_);
            if (end == std::string_view::npos) {
                return "Unterminated declaration.";
            }
            if (text_.substr(pos_, end - pos_).find('[') != std::string_view::npos) {
                return "Document type declarations with an internal subset are not accepted.";
            }
            pos_ = end + 1;
            return std::nullopt;
        }
        return tag();
    }

    std::optional<std::string> tag() {
        const auto end = text_.find('>', pos_);
        if (end == std::string_view::npos) {
            return "Unterminated tag.";
        }
        std::string_view inner = text_.substr(pos_ + 1, end - pos_ - 1);
        if (inner.find('<') != std::string_view::npos) {
            return "Malformed tag.";
        }
        pos_ = end + 1;
        const bool closing = !inner.empty() && inner.front() == '/';
        const bool selfClosing = !inner.empty() && inner.back() == '/';
        if (closing) {
            inner.remove_prefix(1);
        }
        const std::string_view name = inner.substr(0, inner.find_first_of(" \t\r\n/"));

        if (name == "dict" || name == "array") {
            if (closing) {
                if (open_.empty() || open_.back() != name) {
                    return "Unexpected </" + std::string(name) + ">.";
                }
                open_.pop_back();
                return std::nullopt;
            }
            // An empty container ("<dict/>") is a level too, as it is to the
            // writer, which refuses to write it one level deeper.
            if (static_cast<int>(open_.size()) + 1 > maximumDepth_) {
                return "The property list is nested deeper than " + std::to_string(maximumDepth_) +
                       " levels.";
            }
            if (!selfClosing) {
                open_.push_back(name);
            }
            return std::nullopt;
        }
        if (!closing && (name == "integer" || name == "real" || name == "date")) {
            return value(name, selfClosing);
        }
        return std::nullopt;
    }

    // The plain text of an integer, real or date element, checked.
    std::optional<std::string> value(std::string_view name, bool selfClosing) {
        const std::string problem = "Malformed <" + std::string(name) + "> element.";
        if (selfClosing) {
            return problem;
        }
        const auto close = text_.find('<', pos_);
        const std::string closeTag = "</" + std::string(name) + ">";
        if (close == std::string_view::npos || text_.substr(close, closeTag.size()) != closeTag) {
            return problem;
        }
        const std::string_view content = text_.substr(pos_, close - pos_);
        if (name == "date") {
            const auto date = dateFromText(content);
            if (!date) {
                return problem;
            }
            dates_.push_back({pos_, content.size(), *date});
        } else if (!(name == "integer" ? isDecimalInteger(content) : isReal(content))) {
            return problem;
        }
        pos_ = close + closeTag.size();
        return std::nullopt;
    }

    std::string_view text_;
    int maximumDepth_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::vector<DateElement> dates_;
};

}  // namespace

XmlPropertyListScan scanXmlPropertyList(std::string_view text, int maximumDepth) {
    return Scanner(text, maximumDepth).run();
}

}  // namespace platform::plist
