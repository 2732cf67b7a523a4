#pragma once

#include "dsp/effects/param_props_entry.h"

#include <gtest/gtest.h>

namespace zov::test {

// A parameter record as a table row, for comparing against the library's
// tables field by field.
struct ParamRecord {
    const char* short_name;
    const char* name;
    float default_value;
    float min;
    float max;
    float step;
    unsigned int flags;
};

inline void expectRecord(const effects::param_props_entry* p, const ParamRecord& r) {
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->short_name, r.short_name);
    EXPECT_STREQ(p->name, r.name);
    EXPECT_EQ(p->default_value, r.default_value);
    EXPECT_EQ(p->min, r.min);
    EXPECT_EQ(p->max, r.max);
    EXPECT_EQ(p->step, r.step);
    EXPECT_EQ(p->flags, r.flags);
}

}  // namespace zov::test
