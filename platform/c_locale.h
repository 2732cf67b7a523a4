#pragma once

#include <locale.h>

#include <string>

namespace platform {

// Numbers in files, settings and the texts the product prints read and
// write the same whatever locale the host has set for the process
// (setlocale) or for the calling thread (uselocale): a decimal comma there
// must not turn "0.75" into 0 or write "0,75". They go through the "C"
// locale, by these.

// The "C" locale as an object, for the *_l functions (strtod_l). It lives as
// long as the process. Any thread.
locale_t cLocale();

// Makes the calling thread use the "C" locale while it lives, then gives it
// back the locale it had: for code of other libraries that reads or prints
// numbers by the thread's locale (libplist's atof, printf's %f). Allocates
// nothing and takes no lock.
class CLocaleScope {
public:
    CLocaleScope() : previous_(::uselocale(cLocale())) {}
    ~CLocaleScope() { ::uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// `value` with `places` digits after the point, as printf's "%.*f" prints it
// in the "C" locale: fixedPoint(0.75, 3) is "0.750", fixedPoint(2.5, 0) "2".
// `places` from 0 to 20.
std::string fixedPoint(double value, int places);

// `value` in the fewest digits that read back as it, without an exponent
// for the numbers people write: shortestDecimal(3.0) is "3", (0.75) "0.75".
std::string shortestDecimal(double value);

}  // namespace platform
