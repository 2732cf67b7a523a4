#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zov::test {

// A locale whose decimal sign is a comma (German, UTF-8), as a desktop
// host sets one: the machine's own where it has one, else the one the
// build made with localedef into a folder of its own. Nothing where
// neither is there.
std::optional<std::string> decimalCommaLocale();

// Puts the whole process into that locale, as a host that calls
// setlocale(LC_ALL, "") for a user with LANG=de_DE.UTF-8; false where there
// is none.
bool useDecimalCommaLocale();

// Runs `body` with numbers in a decimal-comma locale twice: once with the
// whole process in it (useDecimalCommaLocale()), and once on a thread of
// its own that alone uses it (uselocale). The process's locale is then
// what it was. A test without such a locale fails, saying so. For tests
// that run no other thread meanwhile.
void inDecimalCommaLocales(const std::function<void()>& body);

}  // namespace zov::test
