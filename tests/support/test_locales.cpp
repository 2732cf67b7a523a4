#include "tests/support/test_locales.h"

#include "tests/support/environment_variable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <locale.h>
#include <map>
#include <thread>

namespace zov::test {

namespace {

// setlocale() for `category`, reading the locale the build made from its
// folder when `own`. LOCPATH names that folder only meanwhile: the
// programs tests start must not inherit it, for the C library keeps a
// little of every newlocale() that reads it (a library or two call that as
// they load), which their leak check would report.
const char* setLocale(int category, const char* name, bool own) {
    std::optional<EnvironmentVariable> path;
    if (own) {
        path.emplace("LOCPATH", ZOV_TEST_LOCALES_DIR);
    }
    return std::setlocale(category, name);
}

// Puts back the process's locale `before`: the machine's own, or one the
// build made (ZOV_TEST_DECIMAL_COMMA runs whole programs in one).
void restore(const std::string& before) {
    if (std::setlocale(LC_ALL, before.c_str()) == nullptr) {
        setLocale(LC_ALL, before.c_str(), true);
    }
}

bool showsIn(const HostLocale& locale, bool own) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool shows = setLocale(LC_ALL, locale.name, own) != nullptr && locale.shows();
    restore(before);
    return shows;
}

// Whether the locale is the build's own; nothing where there is none.
std::optional<bool> fromOwnFolder(const HostLocale& locale) {
    static std::map<std::string, std::optional<bool>> found;
    const auto known = found.find(locale.name);
    if (known != found.end()) {
        return known->second;
    }
    std::optional<bool> own;
    if (showsIn(locale, false)) {
        own = false;
    } else if (showsIn(locale, true)) {
        own = true;
    }
    found.emplace(locale.name, own);
    return own;
}

}  // namespace

const HostLocale kDecimalCommaLocale{
    "de_DE.UTF-8", [] { return std::string(std::localeconv()->decimal_point) == ","; },
    "no locale with a decimal comma"};

// The answers are read back at run time: g++ takes what toupper() and
// tolower() return for what they return in the C locale (never a lowercase
// letter from toupper(), never a capital from tolower()).
const HostLocale kTurkishLocale{"tr_TR.UTF-8",
                                [] {
                                    const volatile int upper = std::toupper('i');
                                    const volatile int lower = std::tolower('I');
                                    return upper != 'I' && lower != 'i';
                                },
                                "no Turkish locale"};

std::optional<std::string> available(const HostLocale& locale) {
    return fromOwnFolder(locale) ? std::optional<std::string>(locale.name) : std::nullopt;
}

bool useLocale(const HostLocale& locale) {
    const auto own = fromOwnFolder(locale);
    return own && setLocale(LC_ALL, locale.name, *own) != nullptr;
}

void inLocales(const HostLocale& locale, const std::function<void()>& body) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(useLocale(locale)) << locale.what
                                   << ": the build makes one with localedef (Debian package locales, see "
                                      "scripts/install-deps)";
    // The thread's locale object: a copy of the process's, for newlocale()
    // would read LOCPATH (see above).
    const locale_t copy = ::duplocale(LC_GLOBAL_LOCALE);
    {
        SCOPED_TRACE(std::string("the process in ") + locale.name);
        body();
    }
    restore(before);
    ASSERT_NE(copy, nullptr);
    std::thread thread([&] {
        SCOPED_TRACE(std::string("one thread in ") + locale.name);
        ::uselocale(copy);
        body();
        ::uselocale(LC_GLOBAL_LOCALE);
    });
    thread.join();
    ::freelocale(copy);
}

void inProcessLocale(const HostLocale& locale, const std::function<void()>& body) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(useLocale(locale)) << locale.what
                                   << ": the build makes one with localedef (Debian package locales, see "
                                      "scripts/install-deps)";
    {
        SCOPED_TRACE(std::string("the process in ") + locale.name);
        body();
    }
    restore(before);
}

}  // namespace zov::test
