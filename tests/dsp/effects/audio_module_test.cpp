/*
 * Drives effects::audio_module through a probe effect whose render adds 1, so each output shows
 * whether it was rendered, zeroed or left alone. Bound ties a probe to its own buffers, and
 * process_slice then checks the inputs, renders in pieces, zeroes outputs missing from the
 * returned mask and checks what was generated. Warnings are read by capturing stderr, and because
 * they are given once per module, tests that expect one start with a new probe.
 */
#include "dsp/effects/audio_module.h"
#include "dsp/effects/plugin_catalogue.h"
#include "dsp/effects/plugin_metadata.h"
#include "tests/support/decimal_comma_locale.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A stereo effect whose process adds 1 to every sample and records its calls.
class probe_metadata : public effects::plugin_metadata<probe_metadata> {
public:
    // Two inputs and two outputs put the first parameter at port 4, which get_param_port_offset
    // has to return.
    enum : int { in_count = 2, out_count = 2, param_count = 1 };
    static const char* impl_get_name() { return "probe"; }
    static const char* impl_get_id() { return "probe"; }
    static const char* impl_get_label() { return "Probe"; }
    static inline const effects::param_props_entry param_props[1] = {
        {0, 0, 1, 0, 0, nullptr, "p", "P"}};
    static inline const char* const port_names[4] = {"In L", "In R", "Out L", "Out R"};
    static inline const effects::plugin_info_record& plugin_info =
        effects::plugin_catalogue[effects::catalogue_flanger];
};

class probe_module : public effects::audio_module<probe_metadata> {
public:
    std::vector<std::pair<unsigned int, unsigned int>> calls;
    // Bit c stands for output c; with all bits set, the frame leaves every output as rendered.
    unsigned int written = ~0u;  // the mask process reports
    float poison = 0.f;          // when not 0, written into output 1 at the slice start

    // The offset counts from the start of the buffers and n is a length, whereas process_slice
    // takes a start and an end.
    unsigned int render(unsigned int offset, unsigned int n, unsigned int, unsigned int) override {
        calls.emplace_back(offset, n);
        for (int c = 0; c < 2; ++c) {
            for (unsigned int i = offset; i < offset + n; ++i) {
                outs[c][i] = ins[c][i] + 1.f;
            }
        }
        if (poison != 0.f) {
            // Written at the start of every piece, so a call over 600 samples gets it at 0, 256
            // and 512.
            outs[1][offset] = poison;
        }
        return written;
    }
};

// Deriving from the interface is all it takes for get_line_graph_iface to return the module; the
// plain probe returns null.
class graph_module : public probe_module, public effects::line_graph_iface {};

// A probe bound to its own buffers of n samples each.
struct Bound {
    // Outputs start at 9, a value the probe does not produce from these inputs, so untouched
    // samples stand out. The module keeps pointers into the vectors, so a copied Bound would still
    // point at the buffers of the first.
    explicit Bound(std::size_t n) : in{std::vector<float>(n, 0.5f), std::vector<float>(n, 0.25f)},
                                    out{std::vector<float>(n, 9.f), std::vector<float>(n, 9.f)} {
        for (int c = 0; c < 2; ++c) {
            module.ins[c] = in[c].data();
            module.outs[c] = out[c].data();
        }
    }
    probe_module module;
    std::array<std::vector<float>, 2> in;
    std::array<std::vector<float>, 2> out;
};

TEST(AudioModule, SlicesProcessingIntoPiecesOf256) {
    Bound b(600);
    EXPECT_EQ(b.module.process_slice(0, 600), ~0u);
    // 600 = 256 + 256 + 88: the last piece is whatever remains.
    const std::vector<std::pair<unsigned int, unsigned int>> expected = {{0, 256}, {256, 256}, {512, 88}};
    EXPECT_EQ(b.module.calls, expected);
    EXPECT_EQ(b.out[0][599], 1.5f);
    b.module.calls.clear();
    // From 10 to 20 is one piece of 10 samples. The empty range after it does not reach render, so
    // the count stays at 1.
    b.module.process_slice(10, 20);
    EXPECT_EQ(b.module.calls, (std::vector<std::pair<unsigned int, unsigned int>>{{10, 10}}));
    b.module.process_slice(20, 20);
    EXPECT_EQ(b.module.calls.size(), 1u);
}

TEST(AudioModule, QuestionableInputSilencesTheCallAndWarnsOnce) {
    Bound b(300);
    b.in[1][123] = std::numeric_limits<float>::quiet_NaN();
    CaptureStderr();
    // One bad sample at 123 silences all 300, including the second piece from 256 on, and render
    // is not called even for the first. So the inputs are checked over the whole range before
    // rendering starts.
    EXPECT_EQ(b.module.process_slice(0, 300), 0u);
    EXPECT_EQ(GetCapturedStderr(), "Warning: Plugin probe got questionable value nan on its input 1\n");
    EXPECT_TRUE(b.module.calls.empty());
    for (const auto& channel : b.out) {
        for (const float v : channel) {
            ASSERT_EQ(v, 0.f);
        }
    }
    // Clean input processes again, and a new bad value does not warn again.
    b.in[1][123] = 0.f;
    CaptureStderr();
    b.module.process_slice(0, 300);
    b.in[0][5] = std::numeric_limits<float>::infinity();
    b.module.process_slice(0, 300);
    EXPECT_EQ(GetCapturedStderr(), "");
    // The two calls are the pieces of the clean run, 256 and 44 samples; the infinite input added
    // none. It also stayed quiet on another input, so the single warning is shared by the inputs.
    EXPECT_EQ(b.module.calls.size(), 2u);
}

TEST(AudioModule, MagnitudeLimitIsTwoToThe32) {
    struct Case {
        float value;
        bool accepted;
    };
    const Case cases[] = {
        {4294967296.f, true},
        {-4294967296.f, true},
        {4294967808.f, false},  // the next float above 2^32
        {-std::numeric_limits<float>::infinity(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new module for each case, as an earlier warning would suppress the next.
        Bound b(16);
        b.in[0][3] = c.value;
        CaptureStderr();
        // The limit itself is accepted. Adding 1 in render does not push the output over it,
        // because floats are 512 apart just above 2^32 and the sum rounds back.
        EXPECT_EQ(b.module.process_slice(0, 16) != 0u, c.accepted);
        const std::string printed = GetCapturedStderr();
        EXPECT_EQ(printed.empty(), c.accepted);
    }
}

// The value in a warning has a decimal point whatever locale the host set,
// for the process or for the rendering thread: a German one printed
// "4294967808,000000".
TEST(AudioModule, WarningsPrintNumbersAlikeInEveryLocale) {
    zov::test::inDecimalCommaLocales([] {
        // Built inside the lambda so that every locale gets a module that has not warned yet.
        Bound b(16);
        b.in[0][3] = 4294967808.f;
        CaptureStderr();
        b.module.process_slice(0, 16);
        EXPECT_EQ(GetCapturedStderr(),
                  "Warning: Plugin probe got questionable value 4294967808.000000 on its input 0\n");
    });
}

TEST(AudioModule, OutputsTheModuleDidNotWriteAreZeroed) {
    Bound b(300);
    b.module.written = 1u;  // only output 0
    EXPECT_EQ(b.module.process_slice(0, 300), 1u);
    EXPECT_EQ(b.out[0][299], 1.5f);
    // The probe did write 1.25 here; the mask alone decides what is kept.
    for (const float v : b.out[1]) {
        ASSERT_EQ(v, 0.f);
    }
}

TEST(AudioModule, QuestionableOutputIsSilencedForTheCall) {
    Bound b(600);
    b.module.poison = std::numeric_limits<float>::infinity();
    CaptureStderr();
    b.module.process_slice(0, 600);
    EXPECT_EQ(GetCapturedStderr(),
              "Warning: Plugin probe generated questionable value inf on its output 1 - this is "
              "most likely a bug in the plugin!\n");
    // All 600 samples are cleared, not just the three bad ones or the pieces after them.
    for (const float v : b.out[1]) {
        ASSERT_EQ(v, 0.f);
    }
    EXPECT_EQ(b.out[0][599], 1.5f);  // the clean output stays
    CaptureStderr();
    b.module.process_slice(0, 600);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(AudioModule, UnboundBuffersAreSkipped) {
    probe_module m;
    std::vector<float> left(64, 1.f);
    m.ins[0] = left.data();
    m.outs[0] = left.data();
    m.written = 0u;
    // With no bit set, every bound output is cleared over the range.
    m.zero_by_mask(0u, 0, 64);  // output 1 unbound: nothing happens to it
    EXPECT_EQ(left[0], 0.f);
}

TEST(AudioModule, DefaultAnswers) {
    graph_module graph;
    probe_module m;
    EXPECT_EQ(m.configure("key", "value"), nullptr);
    // The serial passed in comes back unchanged when there is nothing to send.
    EXPECT_EQ(m.send_status_updates(nullptr, 17), 17);
    EXPECT_EQ(m.get_line_graph_iface(), nullptr);
    EXPECT_EQ(m.get_phase_graph_iface(), nullptr);
    // With two bases the interface sits at its own address within the object, so the cast is
    // needed to compare like with like.
    EXPECT_EQ(graph.get_line_graph_iface(), static_cast<const effects::line_graph_iface*>(&graph));
    EXPECT_EQ(static_cast<const void*>(m.get_metadata_iface()), static_cast<const void*>(&m));
    EXPECT_EQ(m.get_metadata_iface()->get_name(), std::string("probe"));
    EXPECT_EQ(m.get_param_port_offset(), 4);
    // Index 1 equals param_count and is the first one out of range.
    EXPECT_EQ(m.get_param_props(1), nullptr);
    EXPECT_EQ(m.get_param_props(-1), nullptr);
    EXPECT_EQ(m.get_commands(), nullptr);
    EXPECT_EQ(m.get_table_metadata_iface("x"), nullptr);

    float** ins = nullptr;
    float** outs = nullptr;
    float** params = nullptr;
    m.get_port_arrays(ins, outs, params);
    // The arrays are the module's own, handed out without a copy, so they are valid only while it
    // lives.
    EXPECT_EQ(ins, m.ins.data());
    EXPECT_EQ(params, m.params.data());
    effects::progress_report_iface* none = nullptr;
    m.set_progress_report_iface(none);
    EXPECT_EQ(m.progress_report, nullptr);

    CaptureStderr();
    EXPECT_EQ(m.message_run(nullptr, nullptr), 0u);
    // Unlike the sample warnings, this message is repeated on every call.
    EXPECT_EQ(m.message_run(nullptr, nullptr), 0u);
    EXPECT_EQ(GetCapturedStderr(),
              "ERROR: message run not implemented\nERROR: message run not implemented\n");
}

}  // namespace
