#include "tests/support/decimal_comma_locale.h"

#include "tests/support/environment_variable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <locale.h>
#include <thread>

namespace zov::test {

namespace {

constexpr const char* kName = "de_DE.UTF-8";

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

bool hasDecimalComma(bool own) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const bool comma =
        setLocale(LC_NUMERIC, kName, own) != nullptr && std::string(std::localeconv()->decimal_point) == ",";
    setLocale(LC_NUMERIC, before.c_str(), own);
    return comma;
}

// Whether the locale is the build's own; nothing where there is none.
std::optional<bool> fromOwnFolder() {
    static const std::optional<bool> own = []() -> std::optional<bool> {
        if (hasDecimalComma(false)) {
            return false;
        }
        if (hasDecimalComma(true)) {
            return true;
        }
        return std::nullopt;
    }();
    return own;
}

}  // namespace

std::optional<std::string> decimalCommaLocale() {
    return fromOwnFolder() ? std::optional<std::string>(kName) : std::nullopt;
}

bool useDecimalCommaLocale() {
    const auto own = fromOwnFolder();
    return own && setLocale(LC_ALL, kName, *own) != nullptr;
}

void inDecimalCommaLocales(const std::function<void()>& body) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(useDecimalCommaLocale()) << "no locale with a decimal comma: the build makes one with localedef "
                                            "(Debian package locales, see scripts/install-deps)";
    // The thread's locale object: a copy of the process's, for newlocale()
    // would read LOCPATH (see above).
    const locale_t locale = ::duplocale(LC_GLOBAL_LOCALE);
    {
        SCOPED_TRACE(std::string("the process in ") + kName);
        body();
    }
    // Back to what it was, which may be that locale too (ZOV_TEST_DECIMAL_COMMA).
    setLocale(LC_ALL, before.c_str(), fromOwnFolder().value_or(false));
    ASSERT_NE(locale, nullptr);
    std::thread thread([&] {
        SCOPED_TRACE(std::string("one thread in ") + kName);
        ::uselocale(locale);
        body();
        ::uselocale(LC_GLOBAL_LOCALE);
    });
    thread.join();
    ::freelocale(locale);
}

}  // namespace zov::test
