#pragma once

#include <cstdint>
#include <string>

// Small pieces of the text dumps of file nodes and trees.
namespace zov::dump {

// `count` tab characters; none for zero or less.
inline std::string tabs(std::int64_t count) {
    return count > 0 ? std::string(static_cast<std::size_t>(count), '\t') : std::string();
}

inline std::string text(bool value) { return value ? "true" : "false"; }

}  // namespace zov::dump
