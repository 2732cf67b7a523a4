#pragma once

#include <string>
#include <string_view>

namespace platform {

// Capital and small letters of the ASCII syntax that files, settings and
// addresses use (extensions, schemes, keys, tags), whatever locale the
// process or the thread has set: the C library's toupper() and tolower()
// follow it, and in a Turkish locale 'i' is not the small 'I' there. Bytes
// outside A-Z and a-z, UTF-8 ones included, are left as they are. Any
// thread; allocates only where it returns a string.

// Digits and letters of ASCII alone: the C library's isalnum() and isdigit()
// take more bytes in some locales (an e with an accent in Latin-1).
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool isAsciiAlphanumeric(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char asciiLowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char asciiUppercase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string asciiLowercased(std::string text) {
    for (char& c : text) {
        c = asciiLowercase(c);
    }
    return text;
}

inline std::string asciiUppercased(std::string text) {
    for (char& c : text) {
        c = asciiUppercase(c);
    }
    return text;
}

// Whether `a` and `b` are the same but for the case of ASCII letters.
constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLowercase(a[i]) != asciiLowercase(b[i])) {
            return false;
        }
    }
    return true;
}

// Whether `text` ends with `suffix` but for the case of ASCII letters.
constexpr bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equalIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace platform
