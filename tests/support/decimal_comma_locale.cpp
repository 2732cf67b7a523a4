/*
 * Hands each call to the general locale helpers, fixing the locale they act on to the
 * decimal-comma one.
 */
#include "tests/support/decimal_comma_locale.h"

#include "tests/support/test_locales.h"

namespace zov::test {

std::optional<std::string> decimalCommaLocale() { return available(kDecimalCommaLocale); }

bool useDecimalCommaLocale() { return useLocale(kDecimalCommaLocale); }

void inDecimalCommaLocales(const std::function<void()>& body) { inLocales(kDecimalCommaLocale, body); }

}  // namespace zov::test
