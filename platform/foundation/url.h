#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// A location: a file URL (a plain file-system path) or any other absolute
// URL kept as its text (scheme, host and path are split out for reading).
class URL {
public:
    URL() = default;

    // A file URL for `path`; a trailing "/" marks a folder and is dropped
    // from path() except for the root.
    static URL fileURL(std::string_view path);
    // Parses an absolute URL ("https://host/path", "file:///tmp/x"); nullopt
    // for text without a scheme.
    static std::optional<URL> string(std::string_view text);

    bool isFileURL() const { return scheme_ == "file"; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }

    // The decoded path ("/tmp/a b" for "file:///tmp/a%20b").
    const std::string& path() const { return path_; }
    // The URL as text, with the path percent-encoded.
    std::string absoluteString() const;

    std::string lastPathComponent() const;
    std::string pathExtension() const;
    URL appendingPathComponent(std::string_view component) const;
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingLastPathComponent() const;
    URL deletingPathExtension() const;

    bool operator==(const URL& other) const = default;

private:
    std::string scheme_;
    std::string host_;
    std::string path_;
    std::string rest_;  // query and fragment, kept verbatim
};

std::string percentEncodePath(std::string_view path);
std::string percentDecode(std::string_view text);

// True when `name` can stand as one entry of a folder: not empty, no "/",
// no NUL, not "." or "..". Any name that comes from outside and becomes part
// of a path passes this first.
bool isSinglePathComponent(std::string_view name);

}  // namespace platform::foundation
