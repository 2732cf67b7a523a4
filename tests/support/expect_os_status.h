#pragma once

#include "platform/audiounit/os_status_error.h"

#include <gtest/gtest.h>

namespace zov::test {

// Expects `action` to throw an OSStatusError with `code` in the OS-status
// error domain.
template <typename Action>
void expectOSStatus(platform::audiounit::OSStatus code, Action&& action) {
    try {
        action();
        ADD_FAILURE() << "no error thrown, expected OSStatus " << code;
    } catch (const platform::audiounit::OSStatusError& error) {
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
    }
}

}  // namespace zov::test
