#pragma once

#include <string>
#include <vector>

namespace zov {

// 197 capital cities, in a fixed order that reaches stored preset names (the
// factory-preset maker names its presets after them, first to last), so
// neither order nor spelling may change. Built once, read-only afterwards.
const std::vector<std::string>& capitals();

}  // namespace zov
