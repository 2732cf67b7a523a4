#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zov::test {

// Locales that hosts set (setlocale(LC_ALL, "") for the user's LANG) and
// that the product must not notice in what it reads and writes: the
// machine's own where it has them, else the ones the build made with
// localedef into a folder of its own (Debian package locales, see
// scripts/install-deps).
struct HostLocale {
    const char* name;  // as setlocale() takes it: "de_DE.UTF-8"
    // Whether the process's locale has what the tests want of this one:
    // a decimal comma, a Turkish dotless i.
    bool (*shows)();
    const char* what;  // that, in words, for a test that finds none
};

// A German locale: its decimal sign is a comma.
extern const HostLocale kDecimalCommaLocale;

// A Turkish locale: toupper('i') is not 'I' there, nor tolower('I') 'i'.
extern const HostLocale kTurkishLocale;

// The locale's name where the machine or the build has it; nothing where
// neither does.
std::optional<std::string> available(const HostLocale& locale);

// Puts the whole process into the locale; false where there is none.
bool useLocale(const HostLocale& locale);

// Runs `body` twice in the locale: once with the whole process in it
// (useLocale()), and once on a thread of its own that alone uses it
// (uselocale). The process's locale is then what it was. A test without
// such a locale fails, saying so. For tests that run no other thread
// meanwhile.
void inLocales(const HostLocale& locale, const std::function<void()>& body);

// Runs `body` with the whole process in the locale, then puts back the
// process's locale; for tests whose body must run on the main thread. A
// test without such a locale fails, saying so.
void inProcessLocale(const HostLocale& locale, const std::function<void()>& body);

}  // namespace zov::test
