#include "platform/plist/xml_guard.h"

#include "platform/plist/date_text.h"

#include <algorithm>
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

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters of XML names, as far as ASCII goes; every byte of a
// character beyond it is taken as one, as XML takes most of them.
bool startsName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool continuesName(char c) { return startsName(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Whether every '&' of `run` starts a reference that ends within it
// ("&amp;", "&#60;"), as XML has it: a comment between its parts is no
// reference.
bool referencesAreWhole(std::string_view run) {
    for (auto at = run.find('&'); at != std::string_view::npos; at = run.find('&', at + 1)) {
        const auto end = run.find(';', at);
        if (end == std::string_view::npos || end == at + 1) {
            return false;
        }
        for (const char c : run.substr(at + 1, end - at - 1)) {
            if (!continuesName(c) && c != '#') {
                return false;
            }
        }
    }
    return true;
}

// The reason for a close tag that closes nothing open. Its name is the
// file's, as long as the file makes it, and any bytes: it is said only where
// it can be an element's name, short and of ASCII letters.
std::string unexpectedCloseTag(std::string_view element) {
    constexpr std::size_t kLongestShown = 32;
    const bool shown = element.size() <= kLongestShown && std::all_of(element.begin(), element.end(), [](char c) {
                           return static_cast<unsigned char>(c) < 0x80;
                       });
    return shown ? "Unexpected </" + std::string(element) + ">." : std::string("Unexpected close tag.");
}

class Scanner {
public:
    Scanner(std::string_view text, int maximumDepth) : text_(text), maximumDepth_(maximumDepth) {}

    XmlPropertyListScan run() {
        XmlPropertyListScan scan;
        scan.problem = firstProblem();
        if (!scan.problem) {
            scan.document = std::move(document_);
            scan.dates = std::move(dates_);
        }
        return scan;
    }

private:
    std::optional<std::string> firstProblem() {
        if (text_.find('\0') != std::string_view::npos) {
            return "The property list holds a NUL byte.";
        }
        document_.reserve(text_.size());
        while (pos_ < text_.size()) {
            if (auto problem = text_[pos_] == '<' ? markup() : characters()) {
                return problem;
            }
        }
        if (!rootClosed_) {
            return std::string(kNotWellFormed);  // no element, or one cut short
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

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) {
            ++pos_;
        }
    }

    // The name at the position, moved past; empty where none starts.
    std::string_view name() {
        const std::size_t first = pos_;
        if (pos_ < text_.size() && startsName(text_[pos_])) {
            while (++pos_ < text_.size() && continuesName(text_[pos_])) {
            }
        }
        return text_.substr(first, pos_ - first);
    }

    // Moves past the quoted literal at the position (an attribute value, an
    // identifier of the document type); false when none is there whole.
    bool skipQuoted() {
        if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
            return false;
        }
        return skipPast(text_.substr(pos_, 1), pos_ + 1);
    }

    // Text up to the next markup: the content of an element, as it stands;
    // outside the root element only blanks.
    std::optional<std::string> characters() {
        const auto end = std::min(text_.find('<', pos_), text_.size());
        const std::string_view run = text_.substr(pos_, end - pos_);
        pos_ = end;
        if (open_.empty() ? !trimmed(run).empty() : !referencesAreWhole(run)) {
            return std::string(kNotWellFormed);
        }
        document_.append(run);
        return std::nullopt;
    }

    std::optional<std::string> markup() {
        if (startsWith("<!--")) {
            return skipPast("-->", pos_ + 4) ? std::nullopt
                                              : std::optional<std::string>("Unterminated comment.");
        }
        if (startsWith("<![CDATA[")) {
            return cdata();
        }
        if (startsWith("<?")) {
            return skipPast("?>", pos_ + 2)
                       ? std::nullopt
                       : std::optional<std::string>("Unterminated processing instruction.");
        }
        if (startsWith("<!")) {
            return declaration();
        }
        if (startsWith("</")) {
            return endTag();
        }
        return startTag();
    }

    // A CDATA section is text that is not read as markup: the parser gets it
    // escaped.
    std::optional<std::string> cdata() {
        if (open_.empty()) {
            return "Malformed markup.";
        }
        const std::size_t first = pos_ + 9;
        if (!skipPast("]]>", first)) {
            return "Unterminated CDATA section.";
        }
        for (const char c : text_.substr(first, pos_ - 3 - first)) {
            switch (c) {
                case '<': document_.append("&lt;"); break;
                case '>': document_.append("&gt;"); break;
                case '&': document_.append("&amp;"); break;
                default: document_.push_back(c); break;
            }
        }
        return std::nullopt;
    }

    // The document type declaration, before the root element; its quoted
    // identifiers may hold a '>'.
    std::optional<std::string> declaration() {
        if (!startsWith("<!DOCTYPE") || rootSeen_) {
            return "Malformed declaration.";
        }
        pos_ += 9;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '>') {
                ++pos_;
                return std::nullopt;
            }
            if (c == '[') {
                return "Document type declarations with an internal subset are not accepted.";
            }
            if (c == '"' || c == '\'') {
                if (!skipQuoted()) {
                    break;
                }
            } else {
                ++pos_;
            }
        }
        return "Unterminated declaration.";
    }

    std::optional<std::string> endTag() {
        pos_ += 2;
        const std::string_view element = name();
        skipBlanks();
        if (element.empty() || pos_ >= text_.size() || text_[pos_] != '>') {
            return pos_ >= text_.size() ? "Unterminated tag." : "Malformed tag.";
        }
        ++pos_;
        if (open_.empty() || open_.back() != element) {
            return unexpectedCloseTag(element);
        }
        open_.pop_back();
        if (element == "dict" || element == "array") {
            --depth_;
        }
        rootClosed_ = open_.empty();
        document_.append("</").append(element).append(">");
        return std::nullopt;
    }

    std::optional<std::string> startTag() {
        ++pos_;
        const std::string_view element = name();
        if (element.empty()) {
            return pos_ >= text_.size() ? "Unterminated tag." : "Malformed tag.";
        }
        bool selfClosing = false;
        for (;;) {
            const std::size_t before = pos_;
            skipBlanks();
            if (pos_ >= text_.size()) {
                return "Unterminated tag.";
            }
            if (text_[pos_] == '>') {
                ++pos_;
                break;
            }
            if (startsWith("/>")) {
                pos_ += 2;
                selfClosing = true;
                break;
            }
            // An attribute, after a blank: its name, '=', and its value in
            // quotes, which may hold a '>' but, as XML has it, no '<'.
            if (pos_ == before || name().empty()) {
                return "Malformed tag.";
            }
            skipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != '=') {
                return "Malformed tag.";
            }
            ++pos_;
            skipBlanks();
            const std::size_t value = pos_ + 1;
            if (!skipQuoted()) {
                return pos_ >= text_.size() ? "Unterminated tag." : "Malformed tag.";
            }
            if (text_.substr(value, pos_ - 1 - value).find('<') != std::string_view::npos) {
                return "Malformed tag.";
            }
        }
        if (rootClosed_) {
            return std::string(kNotWellFormed);  // a second root element
        }
        rootSeen_ = true;
        if (element == "dict" || element == "array") {
            // An empty container ("<dict/>") is a level too, as it is to the
            // writer, which refuses to write it one level deeper.
            if (depth_ + 1 > maximumDepth_) {
                return "The property list is nested deeper than " + std::to_string(maximumDepth_) + " levels.";
            }
            depth_ += selfClosing ? 0 : 1;
        }
        document_.append("<").append(element).append(selfClosing ? "/>" : ">");
        if (selfClosing) {
            rootClosed_ = open_.empty();
        } else {
            open_.push_back(element);
        }
        if (element == "integer" || element == "real" || element == "date") {
            return value(element, selfClosing);
        }
        return std::nullopt;
    }

    // The plain text of an integer, real or date element, checked; its
    // close tag follows at once.
    std::optional<std::string> value(std::string_view element, bool selfClosing) {
        const std::string problem = "Malformed <" + std::string(element) + "> element.";
        if (selfClosing) {
            return problem;
        }
        const auto close = text_.find('<', pos_);
        const std::string closeTag = "</" + std::string(element) + ">";
        if (close == std::string_view::npos || text_.substr(close, closeTag.size()) != closeTag) {
            return problem;
        }
        const std::string_view content = text_.substr(pos_, close - pos_);
        if (element == "date") {
            const auto date = dateFromText(content);
            if (!date) {
                return problem;
            }
            dates_.push_back({document_.size(), content.size(), *date});
        } else if (!(element == "integer" ? isDecimalInteger(content) : isReal(content))) {
            return problem;
        }
        document_.append(content);
        pos_ = close;
        return std::nullopt;
    }

    std::string_view text_;
    int maximumDepth_;
    std::size_t pos_ = 0;
    std::string document_;
    std::vector<std::string_view> open_;  // every element open, the root first
    int depth_ = 0;                       // the dict and array elements among them
    bool rootSeen_ = false;
    bool rootClosed_ = false;
    std::vector<DateElement> dates_;
};

}  // namespace

XmlPropertyListScan scanXmlPropertyList(std::string_view text, int maximumDepth) {
    return Scanner(text, maximumDepth).run();
}

}  // namespace platform::plist
