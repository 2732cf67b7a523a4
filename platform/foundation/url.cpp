/*
 * Splits URL text into scheme, host, decoded path and an undecoded rest, and joins them again. The
 * path is held decoded, so the methods that read or change its components work on plain
 * characters, and absoluteString() encodes it on the way out. The methods that change a path do so
 * on a copy, which keeps the scheme, host, query and fragment.
 */
#include "platform/foundation/url.h"

#include "platform/ascii.h"

namespace platform::foundation {

namespace {

// Stops at one character, so "/" and "//" both give "/"; an empty path stays empty.
std::string normalisedPath(std::string_view path) {
    std::string result(path);
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        // Unsigned, since a negative char would make `c >> 4` index outside `hex`.
        const auto c = static_cast<unsigned char>(ch);
        // "?", "#" and "%" are not let through, so one in a path cannot be read back as a query, a
        // fragment or an escape.
        if (platform::isAsciiAlphanumeric(ch) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' ||
            c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
            c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands: "100%" stays "100%".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool isSinglePathComponent(std::string_view name) {
    // The length is given because the NUL would otherwise end the literal and not be searched for.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

URL URL::fileURL(std::string_view path) {
    URL url;
    url.scheme_ = "file";
    url.path_ = normalisedPath(path);
    return url;
}

std::optional<URL> URL::string(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!(platform::isAsciiAlphanumeric(text[i]) || c == '+' || c == '-' || c == '.')) {
            return std::nullopt;
        }
    }
    URL url;
    for (std::size_t i = 0; i < colon; ++i) {
        url.scheme_.push_back(asciiLowercase(text[i]));
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find_first_of("/?#");
        url.host_ = std::string(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    // Cut off before decoding, so that "%3F" becomes a "?" within the path and does not start a
    // query.
    const auto query = rest.find_first_of("?#");
    if (query != std::string_view::npos) {
        url.rest_ = std::string(rest.substr(query));
        rest = rest.substr(0, query);
    }
    url.path_ = percentDecode(rest);
    if (url.isFileURL()) {
        url.path_ = normalisedPath(url.path_);
    }
    return url;
}

std::string URL::absoluteString() const {
    std::string text = scheme_ + ":";
    if (!host_.empty() || isFileURL()) {
        text += "//" + host_;
    }
    return text + percentEncodePath(path_) + rest_;
}

std::string URL::lastPathComponent() const {
    if (path_ == "/") {
        return "/";
    }
    const auto slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string URL::pathExtension() const {
    const std::string last = lastPathComponent();
    const auto dot = last.rfind('.');
    // A leading dot belongs to the name: ".profile" has no extension, "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component) const {
    URL url = *this;
    if (url.path_.empty() || url.path_.back() != '/') {
        url.path_.push_back('/');
    }
    url.path_.append(component);
    url.path_ = normalisedPath(url.path_);
    return url;
}

URL URL::appendingPathExtension(std::string_view extension) const {
    URL url = *this;
    url.path_ += ".";
    url.path_.append(extension);
    return url;
}

URL URL::deletingLastPathComponent() const {
    URL url = *this;
    // "/tmp/a" gives "/tmp", "/a" gives "/", and a path without a slash becomes empty.
    const auto slash = path_.rfind('/');
    if (slash == std::string::npos) {
        url.path_.clear();
    } else if (slash == 0) {
        url.path_ = "/";
    } else {
        url.path_ = path_.substr(0, slash);
    }
    return url;
}

URL URL::deletingPathExtension() const {
    const std::string extension = pathExtension();
    // Empty for "a." too, which therefore keeps its dot.
    if (extension.empty()) {
        return *this;
    }
    URL url = *this;
    // The extension ends the path, so "/tmp/a.txt" is cut from 10 characters to 6.
    url.path_.resize(path_.size() - extension.size() - 1);
    return url;
}

}  // namespace platform::foundation
