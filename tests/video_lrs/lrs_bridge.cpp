// The librashader bridge against the stand-in library the tests build: the
// binding's checks and status texts, then chains, frames and parameters
// drawn under Xvfb. Each test that needs a library or a GL context runs a
// copy of this program from the stand-in variant's folder under xvfb-run,
// with itself as the filter.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"
#include "tests/support/xvfb_child.h"
#include "tests/video_gl/gl_test_context.h"
#include "video/librashader/lrs_api.h"
#include "video/librashader/lrs_bridge.h"
#include "video/librashader/lrs_chain_internal.h"
#include "tests/support/executable_dir.h"
#include "video/librashader/lrs_state.h"
#include "video/lrs_probe.h"

namespace {

using kestrun_test::Rgba;

// In the parent: runs this test in the variant's folder under Xvfb and
// judges it (skipped where xvfb-run is missing). In the child: opens a GL
// context and lets the body run.
bool in_variant(const char* variant, const std::vector<std::string>& env = {}) {
    // The child is the same test started again, so both processes enter here. The failure check
    // covers the whole test so far, so a context that did not open gives false and the body
    // returns before it makes a GL call.
    if (kestrun_test::in_xvfb_child()) {
        EXPECT_TRUE(kestrun_test::open_gl_context()) << SDL_GetError();
        return !::testing::Test::HasFailure();
    }
    // The parent names the copy of this program in the variant's folder, because the bridge looks
    // for its library beside the executable: the folder decides which library, if any, the body
    // meets. The entries of env reach only that child. The parent then returns false, so the body
    // runs in the child alone.
    kestrun_test::run_current_test_under_xvfb(env, kestrun_test::executable_dir() + "lrs_variants/" + variant +
                                                       "/video_lrs_bridge");
    return false;
}

// The stand-in's own exports, through a second dlopen of the same path.
template <class Fn>
Fn fake(const char* name) {
    // RTLD_NOLOAD hands back a handle only when the library is already in the process, so a
    // gb_lrs_init or gb_lrs_load has to come first. The handle is kept once per Fn type: a call
    // made too early would leave null stored for that type until the process ends. Asking for the
    // same path also means the counters and switches reached here are those of the very copy the
    // bridge calls.
    static void* library = ::dlopen((kestrun_test::executable_dir() + "librashader.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* symbol = library ? ::dlsym(library, name) : nullptr;
    EXPECT_NE(symbol, nullptr) << name;
    // The cast is unchecked. The function type written at the call has to match the export's real
    // signature, or arguments and results are garbled without a compile error.
    return reinterpret_cast<Fn>(symbol);
}
int fake_calls(const char* name) { return fake<int (*)(const char*)>("fake_lrs_calls")(name); }

std::string state_dir(void) {
    const char* dir = std::getenv("KESTRUN_STATE_DIR");
    return dir ? dir : "/tmp";
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The pass source declares ALPHA, BETA, GAMMA, DELTA in that order; the
// stand-in lists them the other way round.
std::string fixture(const char* name, const std::string& extra_lines = "") {
    const std::string dir = state_dir();
    write_file(dir + "/pass.slang",
               "#version 450\n"
               "#pragma parameter ALPHA \"Alpha\" 0.5 0.0 1.0 0.1\n"
               "#pragma parameter BETA \"Beta\" 0.25 0.0 1.0 0.05\n"
               "#pragma parameter GAMMA \"Gamma\" 2.0 1.0 4.0 0.5\n"
               "#pragma parameter DELTA \"Delta\" 1.0 1.0 1.0 0.0\n"
               "void main() {}\n");
    const std::string path = dir + "/" + name;
    write_file(path, "shaders = 1\nshader0 = pass.slang\n" + extra_lines);
    return path;
}

struct Captured {
    std::string text;
    size_t count(const std::string& what) const {
        size_t n = 0;
        // The search resumes one character after the last hit, so overlapping matches would count
        // too. With whole log lines as needles that makes no difference.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

template <class Body>
Captured capture(Body body) {
    // An ASSERT inside the body leaves only the lambda, so the captured text is still collected
    // and the stream restored below. Captures of stderr must not be nested, as googletest holds
    // one at a time.
    testing::internal::CaptureStderr();
    body();
    return {testing::internal::GetCapturedStderr()};
}

constexpr int kW = 4, kH = 2;
// Two rows of four pixels, row 0 first. Every alpha is 255, which lets a plain copy be compared
// whole and lets inverted() write 255 without looking at the source.
const std::vector<Rgba> kPicture = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255}, {10, 20, 30, 255},
                                    {200, 100, 50, 255}, {0, 0, 0, 255},     {255, 255, 255, 255}, {1, 2, 3, 255}};

std::vector<Rgba> read_texture(unsigned texture, int w, int h) {
    // A texture cannot be read back directly in OpenGL ES, so it is attached to a framebuffer made
    // for this one read. The default framebuffer is bound afterwards, whatever was bound before.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<Rgba> out(static_cast<size_t>(w) * h);
    // With an alignment of 1 the rows follow each other without padding, which the tightly sized
    // vector relies on for any width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return out;
}

std::vector<Rgba> inverted(std::vector<Rgba> pixels) {
    // Only the colours are turned round: {10, 20, 30, 255} becomes {245, 235, 225, 255}. Alpha
    // stays opaque.
    for (Rgba& p : pixels) p = {static_cast<uint8_t>(255 - p.r), static_cast<uint8_t>(255 - p.g),
                                static_cast<uint8_t>(255 - p.b), 255};
    return pixels;
}

// Raw bytes of the structs the bridge last passed to the library, kept as bytes so that the tests
// check the layout at the binary boundary and not through the same header the bridge was compiled
// with. The offsets used here and in the tests are byte positions; images holds two records of 16
// bytes, input first and output second.
struct FrameRecord {
    uint8_t preset_options[16], chain_options[16], frame_options[88], images[32];
    size_t frame_count;
    bool clear_history() const { return frame_options[8] != 0; }
    uint32_t ms() const {
        uint32_t v;
        // Copied out byte by byte, as the byte array promises no alignment for a wider type.
        std::memcpy(&v, frame_options + 36, 4);
        return v;
    }
    float f32(int at) const {
        float v;
        std::memcpy(&v, frame_options + at, 4);
        return v;
    }
};
FrameRecord last_records(void) {
    FrameRecord r{};
    fake<void (*)(uint8_t*, uint8_t*, uint8_t*, uint8_t*, size_t*)>("fake_lrs_last_records")(
        r.preset_options, r.chain_options, r.frame_options, r.images, &r.frame_count);
    return r;
}

// ---------------------------------------------------------------- binding

TEST(LrsBinding, gl_version_rule) {
    struct Case {
        const char* version;
        bool ok;
    };
    // A text starting with OpenGL ES needs major version 3, and the word after ES may vary, as in
    // ES-CM 3.0. Any other text is judged as desktop GL and needs 3.3: 3.2.0 fails and 4.6.0
    // passes. A bare 3 is refused because its minor version is not known to reach 3, while a bare
    // 4 is above the limit whatever follows. Text without a number, empty text and null are
    // refused.
    const Case cases[] = {
        {"OpenGL ES 3.0", true},
        {"OpenGL ES 3.2 Mesa 22.3.6", true},
        {"OpenGL ES 3.1 (ANGLE 2.1.0 git hash: abc)", true},
        {"OpenGL ES-CM 3.0", true},
        {"OpenGL ES 2.0 Mesa 22.3.6", false},
        {"OpenGL ES GLSL", false},
        {"3.2.0 NVIDIA 535", false},
        {"3.3 Mesa", true},
        {"4.6.0 NVIDIA 535", true},
        {"3", false},
        {"4", true},
        {"Mesa without numbers", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(gb_lrs_gl_version_ok(c.version), c.ok) << (c.version ? c.version : "(null)");
    EXPECT_EQ(gb_lrs_gl_refusal("OpenGL ES 2.0 Mesa 22.3.6"),
              "librashader needs OpenGL ES 3.0 or OpenGL 3.3; this context is OpenGL ES 2.0 Mesa 22.3.6");
    EXPECT_EQ(gb_lrs_gl_refusal(nullptr), "librashader needs OpenGL ES 3.0 or OpenGL 3.3; this context is unknown");
}

TEST(LrsBinding, status_before_any_call_and_the_error_text) {
    // This holds only while nothing in the process has tried to bind the library, since even a
    // refused gb_lrs_init replaces the status text. A test that calls it must therefore not run
    // earlier in the same process.
    EXPECT_STREQ(gb_lrs_status(), "librashader has not been loaded yet");
    EXPECT_FALSE(gb_lrs_available());
    EXPECT_STREQ(gb_lrs_error(), "");
    gb_lrs_set_error("preset: broken");
    EXPECT_STREQ(gb_lrs_error(), "preset: broken");
    // Null clears the text, and the getter then gives an empty string, never null, so callers can
    // print the result unchecked.
    gb_lrs_set_error(nullptr);
    EXPECT_STREQ(gb_lrs_error(), "");
}

// A fresh record is what the bridge starts from: every entry point a
// substitute that does nothing, so no call through the table before the
// library is bound jumps to null; the disk cache and the optimizer on and
// no compiler hook.
TEST(LrsBinding, a_fresh_state_starts_on_substitutes_and_the_default_switches) {
    const LrsBridgeState fresh;
    using Entry = void (*)(void);
    // The copy below treats the table as an array of function pointers. This catches a member of
    // another size; a data member as wide as a pointer would slip through, so only entry points
    // belong in the table.
    static_assert(sizeof(lrs::Table) % sizeof(Entry) == 0, "the table holds only entry points");
    Entry entries[sizeof(lrs::Table) / sizeof(Entry)];
    std::memcpy(entries, &fresh.binding.lr, sizeof(entries));
    for (size_t i = 0; i < sizeof(entries) / sizeof(Entry); ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
    EXPECT_EQ(fresh.binding.lr.instance_abi_version(), 0u);
    // The handle starts as a non-null address on purpose. The check two lines down then proves
    // that the substitute wrote null into it, and did not merely leave the variable as it was.
    libra_preset_ctx_t context = reinterpret_cast<libra_preset_ctx_t>(&entries[0]);
    EXPECT_EQ(fresh.binding.lr.preset_ctx_create(&context), nullptr);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(fresh.binding.error, "");
    EXPECT_EQ(fresh.binding.bind_sampler, nullptr);
    EXPECT_EQ(fresh.binding.sampler_units, 0);
    EXPECT_FALSE(fresh.chain.compile_unoptimized.load());
    EXPECT_TRUE(fresh.chain.disk_cache);
    EXPECT_EQ(fresh.chain.texture_allocations, 0u);
    EXPECT_TRUE(fresh.probe.slang_probe_cache.empty());
    EXPECT_FALSE(fresh.probe.slang_probe_cache_loaded);
    EXPECT_FALSE(fresh.probe.compiler_hooked);
    EXPECT_EQ(fresh.probe.d3d_compile, nullptr);
}

TEST(LrsBinding, without_a_gl_context_the_version_is_unknown) {
    // There is no in_variant here, so the test runs in the plain process where no GL context was
    // opened. The expected text names the GL version and not the library: the context is judged
    // before a missing library is reported.
    EXPECT_FALSE(gb_lrs_init());
    EXPECT_STREQ(gb_lrs_status(), "librashader needs OpenGL ES 3.0 or OpenGL 3.3; this context is unknown");
}

struct Refusal {
    const char* test;
    const char* variant;
    const char* env;
    const char* status;
};

void expect_refusal(const char* status) {
    // The refusal is checked from every side: the call's result, the status text, the availability
    // flag and an empty log. The second gb_lrs_init at the end makes sure that a refusal is
    // remembered as a refusal, and that having tried once does not count as being bound.
    const Captured log = capture([] { EXPECT_FALSE(gb_lrs_init()); });
    EXPECT_STREQ(gb_lrs_status(), status);
    EXPECT_FALSE(gb_lrs_available());
    EXPECT_EQ(log.text, "");  // refusals are not logged here
    EXPECT_FALSE(gb_lrs_init());
}

TEST(LrsBinding, status_without_a_library) {
    if (!in_variant("none")) return;
    expect_refusal("librashader is not installed (no librashader library beside the executable)");
}

TEST(LrsBinding, status_without_the_abi_export) {
    if (!in_variant("no_abi")) return;
    // A library that lacks the ABI export gets the same text as no library at all, since without
    // that number nothing else about the file can be trusted to fit.
    expect_refusal("librashader is not installed (no librashader library beside the executable)");
}

TEST(LrsBinding, status_with_another_abi) {
    if (!in_variant("full", {"FAKE_LRS_ABI=1"})) return;
    expect_refusal("librashader was found but its ABI is 1, this build expects 2");
    // expect_refusal has called gb_lrs_init twice, yet the library was asked for its ABI once: the
    // verdict is kept and not worked out again. That fake_calls works here also shows that the
    // refused library stays loaded in the process.
    EXPECT_EQ(fake_calls("libra_instance_abi_version"), 1);
}

TEST(LrsBinding, status_without_the_opengl_runtime) {
    if (!in_variant("no_gl")) return;
    expect_refusal("librashader was built without its OpenGL runtime (feature runtime-opengl)");
}

TEST(LrsBinding, bound_library_reports_its_api_and_a_second_init_returns_at_once) {
    if (!in_variant("full")) return;
    const Captured log = capture([] { EXPECT_TRUE(gb_lrs_init()); });
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // rfind with position 0 looks only at the start of the text, so this is a prefix test.
    EXPECT_EQ(version.rfind("OpenGL ES 3.", 0), 0u) << version;
    EXPECT_EQ(std::string(gb_lrs_status()), "librashader API 7 on " + version);
    EXPECT_EQ(log.text, "[SHADER] librashader API 7 on " + version + "\n");
    EXPECT_TRUE(gb_lrs_available());
    // The counters are read before the second gb_lrs_init and compared after it. Equal numbers
    // mean that a bound library is answered for at once, without a new look at its versions.
    const int abi_calls = fake_calls("libra_instance_abi_version");
    const int api_calls = fake_calls("libra_instance_api_version");
    EXPECT_EQ(abi_calls, 1);
    EXPECT_TRUE(gb_lrs_init());
    EXPECT_EQ(fake_calls("libra_instance_abi_version"), abi_calls);
    EXPECT_EQ(fake_calls("libra_instance_api_version"), api_calls);
}

// ---------------------------------------------------------------- chains

TEST(LrsChain, an_empty_path_turns_presets_off_even_without_a_library) {
    // Empty and null paths both mean no preset, and that succeeds without a library. With no
    // chain, rendering returns texture 0, which callers take as nothing drawn, and index 0 is
    // already out of range for the parameters.
    EXPECT_TRUE(gb_lrs_load("", false));
    EXPECT_TRUE(gb_lrs_load(nullptr, false));
    EXPECT_FALSE(gb_lrs_active());
    EXPECT_STREQ(gb_lrs_current(), "");
    EXPECT_EQ(gb_lrs_render(1, 160, 144, 320, 288), 0u);
    EXPECT_EQ(gb_lrs_param_count(), 0);
    EXPECT_FALSE(gb_lrs_set_param(0, 1.0f));
    // Without a usable library a load copies the status into the error text.
    const Captured log = capture([] { EXPECT_FALSE(gb_lrs_load("/x/y.slangp", false)); });
    EXPECT_STREQ(gb_lrs_error(), gb_lrs_status());
    EXPECT_EQ(log.text, std::string("[SHADER] /x/y.slangp: ") + gb_lrs_status() + "\n");
}

TEST(LrsChain, parameters_in_declaration_order_with_the_chains_values) {
    if (!in_variant("full")) return;
    EXPECT_FALSE(gb_lrs_set_param(0, 0.5f));  // before any load
    // The preset overrides BETA, declared with 0.25, so the test can tell a value reported by the
    // chain from one parsed out of the pass source.
    const std::string path = fixture("params.slangp", "BETA = 0.75\n");
    const Captured log = capture([&] { ASSERT_TRUE(gb_lrs_load(path.c_str(), false)); });
    // The log line goes on with a load time that differs from run to run, so only the part in
    // front of it is matched.
    EXPECT_EQ(log.count("[SHADER] loaded " + path + " (4 parameters) in "), 1u) << log.text;
    EXPECT_TRUE(gb_lrs_active());
    EXPECT_FALSE(gb_lrs_unoptimized());
    EXPECT_STREQ(gb_lrs_current(), path.c_str());
    struct Want {
        const char* name;
        const char* description;
        float minimum, maximum, step, value;
    };
    const Want want[] = {{"ALPHA", "Alpha", 0.0f, 1.0f, 0.1f, 0.5f},
                         {"BETA", "Beta", 0.0f, 1.0f, 0.05f, 0.75f},
                         {"GAMMA", "Gamma", 1.0f, 4.0f, 0.5f, 2.0f},
                         {"DELTA", "Delta", 1.0f, 1.0f, 0.0f, 1.0f}};
    ASSERT_EQ(gb_lrs_param_count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].name);
        const GBLrsParam* p = gb_lrs_param(i);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, want[i].name);
        EXPECT_STREQ(p->description, want[i].description);
        EXPECT_FLOAT_EQ(p->minimum, want[i].minimum);
        EXPECT_FLOAT_EQ(p->maximum, want[i].maximum);
        EXPECT_FLOAT_EQ(p->step, want[i].step);
        EXPECT_FLOAT_EQ(p->initial, want[i].value);  // what the chain reports, preset values included
        EXPECT_FLOAT_EQ(p->value, want[i].value);
        // The position in the list and the index found by name have to agree, because callers look
        // a parameter up once and pass the index to gb_lrs_set_param. Names are compared with
        // case, as the lower-case lookup below shows.
        EXPECT_EQ(gb_lrs_find_param(want[i].name), i);
    }
    EXPECT_EQ(gb_lrs_param(4), nullptr);
    EXPECT_EQ(gb_lrs_param(-1), nullptr);
    EXPECT_EQ(gb_lrs_find_param("alpha"), -1);
    EXPECT_EQ(gb_lrs_find_param(nullptr), -1);

    // A preset whose passes declare nothing loads with none.
    write_file(state_dir() + "/empty.slang", "#version 450\nvoid main() {}\n");
    write_file(state_dir() + "/plain.slangp", "shaders = 1\nshader0 = empty.slang\n");
    const std::string plain = state_dir() + "/plain.slangp";
    const Captured plain_log = capture([&] { ASSERT_TRUE(gb_lrs_load(plain.c_str(), false)); });
    EXPECT_EQ(plain_log.count("[SHADER] loaded " + plain + " (0 parameters) in "), 1u) << plain_log.text;
    EXPECT_EQ(gb_lrs_param_count(), 0);
    ::unlink((state_dir() + "/empty.slang").c_str());
}

TEST(LrsChain, set_param_clamps_reaches_the_layer_chains_and_refuses_bad_indices) {
    if (!in_variant("full")) return;
    const std::string path = fixture("params.slangp");
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    const GLuint input = kestrun_test::make_texture(kW, kH, kPicture);
    ASSERT_NE(gb_lrs_render_hud(0, input, kW, kH, kW, kH), 0u);
    ASSERT_EQ(fake<int (*)(void)>("fake_lrs_live_chains")(), 2);
    auto chain_value = fake<float (*)(int, const char*)>("fake_lrs_chain_value");

    struct Case {
        const char* name;
        float asked, stored;
    };
    // ALPHA runs from 0 to 1, so 7 is stored as 1. GAMMA runs from 1 to 4, so -1 is stored as 1.
    // DELTA has minimum and maximum both at 1, which is read as having no range, so 5 goes through
    // unchanged. The stored value must also be the one that reaches both chains.
    const Case cases[] = {{"ALPHA", 0.3f, 0.3f}, {"ALPHA", 7.0f, 1.0f}, {"GAMMA", -1.0f, 1.0f},
                          {"DELTA", 5.0f, 5.0f}};  // maximum equal to minimum: unclamped
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.asked));
        const int index = gb_lrs_find_param(c.name);
        ASSERT_TRUE(gb_lrs_set_param(index, c.asked));
        EXPECT_FLOAT_EQ(gb_lrs_param(index)->value, c.stored);
        EXPECT_FLOAT_EQ(chain_value(0, c.name), c.stored);  // main chain
        EXPECT_FLOAT_EQ(chain_value(1, c.name), c.stored);  // "hud 0"
    }
    EXPECT_FALSE(gb_lrs_set_param(-1, 0.5f));
    EXPECT_FALSE(gb_lrs_set_param(gb_lrs_param_count(), 0.5f));
    // A layer chain built after a change starts from the current values.
    ASSERT_NE(gb_lrs_render_layer(input, kW, kH, kW, kH), 0u);
    // ALPHA was last set to 7 and stored as 1, while the pass declares 0.5. A new chain that began
    // from the declared defaults would show 0.5 here.
    EXPECT_FLOAT_EQ(chain_value(2, "ALPHA"), 1.0f);
    glDeleteTextures(1, &input);
}

TEST(LrsChain, output_copies_or_inverts_and_reallocates_only_for_a_new_size) {
    auto& chains = lrs_state().chain;
    if (!in_variant("full")) return;
    const GLuint input = kestrun_test::make_texture(kW, kH, kPicture);
    ASSERT_TRUE(gb_lrs_load(fixture("params.slangp").c_str(), false));
    // A zero texture or a size that is zero or negative gives 0 instead of a frame. The allocation
    // counter is read after these calls, so the counts below start from the first real frame.
    EXPECT_EQ(gb_lrs_render(0, kW, kH, kW, kH), 0u);
    EXPECT_EQ(gb_lrs_render(input, 0, kH, kW, kH), 0u);
    EXPECT_EQ(gb_lrs_render(input, kW, kH, kW, -1), 0u);

    const uint64_t before = chains.texture_allocations;
    const unsigned out = gb_lrs_render(input, kW, kH, kW, kH);
    ASSERT_NE(out, 0u);
    EXPECT_EQ(read_texture(out, kW, kH), kPicture);
    // The output texture keeps its name from frame to frame. Two frames at 4 by 2 cost one
    // allocation, and the change to 8 by 4 costs a second one while the name still stays the same,
    // so a holder of the name need not fetch a new one after a resize.
    EXPECT_EQ(gb_lrs_render(input, kW, kH, kW, kH), out);
    EXPECT_EQ(chains.texture_allocations, before + 1);
    EXPECT_EQ(gb_lrs_render(input, kW, kH, kW * 2, kH * 2), out);
    EXPECT_EQ(chains.texture_allocations, before + 2);

    ASSERT_TRUE(gb_lrs_load(fixture("invert.slangp", "fake_invert = 1\n").c_str(), false));
    const unsigned inverted_out = gb_lrs_render(input, kW, kH, kW, kH);
    ASSERT_NE(inverted_out, 0u);
    EXPECT_EQ(read_texture(inverted_out, kW, kH), inverted(kPicture));
    EXPECT_STREQ(fake<const char* (*)(void)>("fake_lrs_bad_record")(), "");
    glDeleteTextures(1, &input);
}

TEST(LrsChain, a_failed_load_keeps_the_chain_in_use_and_reports_why) {
    if (!in_variant("full")) return;
    const GLuint input = kestrun_test::make_texture(kW, kH, kPicture);
    const std::string good = fixture("params.slangp", "BETA = 0.75\n");
    // The good preset is loaded unoptimized and the failing ones below ask for the optimizer. The
    // flag is switched during such an attempt and has to be put back, and this difference is what
    // makes a forgotten restore visible.
    ASSERT_TRUE(gb_lrs_load(good.c_str(), true));
    // A value that is neither the default of 0.5 nor in the preset. It would be lost if a failed
    // load rebuilt the old chain or read its parameters again.
    ASSERT_TRUE(gb_lrs_set_param(gb_lrs_find_param("ALPHA"), 0.2f));
    const unsigned out = gb_lrs_render(input, kW, kH, kW, kH);
    ASSERT_NE(out, 0u);
    const std::string missing = state_dir() + "/missing.slangp";
    struct Case {
        std::string path, error;
    };
    // The four presets cover the ways a load can end badly: the preset cannot be read, the library
    // returns an error with a message, it returns one with only a number, and it reports no error
    // but hands over no chain. The word in front of the colon names the stage. All the files are
    // written here, before the loop, so no case disturbs another.
    const Case cases[] = {
        {missing, "preset: could not read " + missing},
        {fixture("compile_error.slangp", "fake_compile_error = 1\n"), "compile: fake compile failure"},
        {fixture("compile_errno.slangp", "fake_compile_errno = 1\n"), "compile: librashader error -7"},
        {fixture("no_chain.slangp", "fake_no_chain = 1\n"), "compile: librashader returned no chain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Captured log = capture([&] { EXPECT_FALSE(gb_lrs_load(c.path.c_str(), false)); });
        EXPECT_EQ(std::string(gb_lrs_error()), c.error);
        EXPECT_EQ(log.count("[SHADER] " + c.path + ": " + c.error + "\n"), 1u) << log.text;
        EXPECT_TRUE(gb_lrs_active());
        EXPECT_TRUE(gb_lrs_unoptimized());
        EXPECT_TRUE(lrs_state().chain.compile_unoptimized.load());  // back to the chain in use
        EXPECT_STREQ(gb_lrs_current(), good.c_str());
        ASSERT_EQ(gb_lrs_param_count(), 4);
        EXPECT_FLOAT_EQ(gb_lrs_param(gb_lrs_find_param("ALPHA"))->value, 0.2f);
        EXPECT_FLOAT_EQ(gb_lrs_param(gb_lrs_find_param("BETA"))->value, 0.75f);
        // The old chain still draws, into the same output texture and with the right pixels, so a
        // failed load leaves nothing half replaced.
        EXPECT_EQ(gb_lrs_render(input, kW, kH, kW, kH), out);
        EXPECT_EQ(read_texture(out, kW, kH), kPicture);
    }
    // A good load clears the error; the empty path turns everything off.
    ASSERT_TRUE(gb_lrs_load(good.c_str(), false));
    EXPECT_STREQ(gb_lrs_error(), "");
    // A successful load takes over its own flag, here false, in place of the true that the failed
    // attempts kept restoring.
    EXPECT_FALSE(lrs_state().chain.compile_unoptimized.load());
    ASSERT_TRUE(gb_lrs_load("", false));
    EXPECT_FALSE(gb_lrs_active());
    EXPECT_EQ(gb_lrs_param_count(), 0);
    EXPECT_EQ(gb_lrs_render(input, kW, kH, kW, kH), 0u);
    glDeleteTextures(1, &input);
}

TEST(LrsChain, the_unoptimized_flag_and_the_disk_cache_reach_the_chain) {
    if (!in_variant("full")) return;
    const std::string path = fixture("params.slangp");
    const Captured log = capture([&] { ASSERT_TRUE(gb_lrs_load(path.c_str(), true)); });
    EXPECT_EQ(log.count("[SHADER] " + path + ": compiling without the HLSL optimizer\n"), 1u) << log.text;
    EXPECT_TRUE(gb_lrs_unoptimized());
    EXPECT_TRUE(lrs_state().chain.compile_unoptimized.load());
    FrameRecord r = last_records();
    // The byte has the opposite sense to the bridge's switch: it is 0 while disk_cache is true and
    // 1 once it is false.
    EXPECT_EQ(r.chain_options[12], 0);
    // The switch is read when a chain is made, so the change takes effect with the next load and
    // not for the chain already in use.
    lrs_state().chain.disk_cache = false;
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    r = last_records();
    EXPECT_EQ(r.chain_options[12], 1);
    EXPECT_FALSE(gb_lrs_unoptimized());
    EXPECT_EQ(r.preset_options[8], 1);
    EXPECT_EQ(r.preset_options[9], 1);
    EXPECT_STREQ(fake<const char* (*)(void)>("fake_lrs_bad_record")(), "");
}

TEST(LrsChain, frames_too_slow_for_a_window_are_judged_after_the_first) {
    if (!in_variant("full")) return;
    const GLuint input = kestrun_test::make_texture(kW, kH, kPicture);
    const std::string path = fixture("params.slangp");
    struct Step {
        int ms;
        bool slow_after;
    };
    // The first frame after a load builds the driver's programs: only ten
    // seconds would count. Later, two frames over a second in a row.
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    auto set_frame_ms = fake<void (*)(int)>("fake_lrs_set_frame_ms");  // once the bridge has opened it
    // The 3100 ms frame comes first after the load and is let off, and it does not count towards
    // the pair either: the 1100 ms frame after it is still the first slow one. The 0 ms frame then
    // breaks the run, so it takes both of the last two frames to give a slow verdict.
    for (const Step& step : {Step{3100, false}, Step{1100, false}, Step{0, false}, Step{1100, false}, Step{1100, true}}) {
        set_frame_ms(step.ms);
        ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
        EXPECT_EQ(gb_lrs_slow_frame_ms() > 0, step.slow_after) << step.ms;
    }
    EXPECT_GE(gb_lrs_slow_frame_ms(), 1100.0);
    // A load starts afresh; one frame over three seconds is enough.
    set_frame_ms(0);
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    EXPECT_EQ(gb_lrs_slow_frame_ms(), 0.0);
    // A quick frame uses up the allowance for the first one after a load, so the 3100 ms frame
    // that follows is judged by the normal limits and trips them alone.
    ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
    set_frame_ms(3100);
    ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
    EXPECT_GE(gb_lrs_slow_frame_ms(), 3100.0);
    set_frame_ms(0);
    ASSERT_TRUE(gb_lrs_load("", false));
    EXPECT_EQ(gb_lrs_slow_frame_ms(), 0.0);
    glDeleteTextures(1, &input);
}

// A frame that takes long only because the machine is busy elsewhere (the
// process waits, spending no processor time) is not the preset's cost: a
// cheap preset stays on however loaded the machine; the same lengths spent
// drawing are slow.
TEST(LrsChain, frames_long_only_in_wall_time_are_not_slow) {
    if (!in_variant("full")) return;
    const GLuint input = kestrun_test::make_texture(kW, kH, kPicture);
    ASSERT_TRUE(gb_lrs_load(fixture("params.slangp").c_str(), false));
    auto wait_ms = fake<void (*)(int)>("fake_lrs_set_frame_wait_ms");
    auto spend_ms = fake<void (*)(int)>("fake_lrs_set_frame_ms");
    ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);  // the first, which is judged apart
    // Judged by the clock, the first two lengths would trip the rule of two frames over a second
    // and the third the limit of three seconds. Because the time is only waited out, the verdict
    // has to stay at 0 after all of them.
    for (const int ms : {1100, 1100, 3100}) {
        wait_ms(ms);
        ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
        EXPECT_EQ(gb_lrs_slow_frame_ms(), 0.0) << ms << " ms waited";
    }
    wait_ms(0);
    // Now the same 1100 ms is spent as processor time, and two such frames in a row are enough.
    // This shows that the zeros above came from how time is measured and not from a check that
    // never fires.
    for (int i = 0; i < 2; ++i) {
        spend_ms(1100);
        ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
    }
    EXPECT_GE(gb_lrs_slow_frame_ms(), 1100.0);
    spend_ms(0);
    ASSERT_TRUE(gb_lrs_load("", false));
    glDeleteTextures(1, &input);
}

TEST(LrsChain, frame_records_timing_history_and_the_once_per_load_frame_error) {
    if (!in_variant("full")) return;
    const GLuint input = kestrun_test::make_texture(kW, kH, kPicture);
    const std::string path = fixture("params.slangp");
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
    FrameRecord r = last_records();
    EXPECT_EQ(r.ms(), 0u);  // first frame
    EXPECT_EQ(r.frame_count, 0u);
    EXPECT_FALSE(r.clear_history());
    EXPECT_FLOAT_EQ(r.f32(32), 59.7275f);
    EXPECT_FLOAT_EQ(r.f32(44), 200.0f);
    libra_image_gl_t in_image, out_image;
    // The input image lies in the first 16 bytes and the output image in the next 16. Different
    // sizes, 4 by 2 and 8 by 6, make a mix-up of the two show.
    std::memcpy(&in_image, r.images, 16);
    std::memcpy(&out_image, r.images + 16, 16);
    EXPECT_EQ(in_image.handle, input);
    EXPECT_EQ(in_image.format, 0x8058u);
    EXPECT_EQ(in_image.width, 4u);
    EXPECT_EQ(in_image.height, 2u);
    EXPECT_EQ(out_image.width, 8u);
    EXPECT_EQ(out_image.height, 6u);
    SDL_Delay(30);
    ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
    r = last_records();
    // The bound sits a little under the 30 ms delay to allow for rounding and timer steps. There
    // is no upper bound, as a busy machine may take far longer.
    EXPECT_GE(r.ms(), 25u);
    EXPECT_EQ(r.frame_count, 1u);

    // The clear-history flag stays until a frame succeeds; a failed frame
    // does not advance the count and reports once per load.
    gb_lrs_clear_history();
    fake<void (*)(int)>("fake_lrs_fail_frames")(2);
    // Frames 0 and 1 have been drawn, so both failing attempts carry the count 2, and so does the
    // first good frame after them. The exact comparison of the log below allows one line for the
    // two failures.
    const Captured log = capture([&] {
        EXPECT_EQ(gb_lrs_render(input, kW, kH, 8, 6), 0u);
        EXPECT_TRUE(last_records().clear_history());
        EXPECT_EQ(gb_lrs_render(input, kW, kH, 8, 6), 0u);
        EXPECT_TRUE(last_records().clear_history());
        EXPECT_EQ(last_records().frame_count, 2u);
    });
    EXPECT_EQ(log.text, "[SHADER] frame: fake frame failure\n");
    EXPECT_STREQ(gb_lrs_error(), "frame: fake frame failure");
    ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
    // The request to clear history is still pending on the first frame that succeeds and is
    // dropped only after it. Had a failed frame used it up, old pictures would remain in the
    // chain's history.
    EXPECT_TRUE(last_records().clear_history());
    EXPECT_EQ(last_records().frame_count, 2u);
    ASSERT_NE(gb_lrs_render(input, kW, kH, 8, 6), 0u);
    EXPECT_FALSE(last_records().clear_history());
    EXPECT_EQ(last_records().frame_count, 3u);

    // A new load logs its first frame failure again.
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    fake<void (*)(int)>("fake_lrs_fail_frames")(1);
    const Captured again = capture([&] { EXPECT_EQ(gb_lrs_render(input, kW, kH, 8, 6), 0u); });
    EXPECT_EQ(again.text, "[SHADER] frame: fake frame failure\n");
    EXPECT_STREQ(fake<const char* (*)(void)>("fake_lrs_bad_record")(), "");
    glDeleteTextures(1, &input);
}

TEST(LrsChain, a_gl_error_is_logged_once_per_load_and_the_frame_still_counts) {
    if (!in_variant("full")) return;
    const GLuint input = kestrun_test::make_texture(kW, kH, kPicture);
    const std::string path = fixture("gl_error.slangp", "fake_gl_error = 1\n");
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    const Captured log = capture([&] {
        EXPECT_NE(gb_lrs_render(input, kW, kH, kW, kH), 0u);
        EXPECT_NE(gb_lrs_render(input, kW, kH, kW, kH), 0u);
    });
    // Both frames raise the error but only the first is logged, and both still return a texture: a
    // GL error is reported without throwing the frame away.
    EXPECT_EQ(log.text, "[SHADER] GL error 0x0500 during frame 0 of " + path + "\n");
    // The bridge has to take the error off GL's queue itself. One left there would be blamed on
    // whatever GL code next calls glGetError.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    const Captured again = capture([&] { EXPECT_NE(gb_lrs_render(input, kW, kH, kW, kH), 0u); });
    EXPECT_EQ(again.text, "[SHADER] GL error 0x0500 during frame 0 of " + path + "\n");
    glDeleteTextures(1, &input);
}

TEST(LrsChain, layer_and_hud_chains_are_built_on_first_use_and_stay_failed_until_a_load) {
    if (!in_variant("full")) return;
    const GLuint input = kestrun_test::make_texture(kW, kH, kPicture);
    EXPECT_EQ(gb_lrs_render_hud(0, input, kW, kH, kW, kH), 0u);  // no main chain
    const std::string path = fixture("invert.slangp", "fake_invert = 1\n");
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    // Slot 4 is refused even though a main chain exists, so the slot number is checked before a
    // chain is built for it.
    EXPECT_EQ(gb_lrs_render_hud(4, input, kW, kH, kW, kH), 0u);
    unsigned hud = 0;
    const Captured log = capture([&] { hud = gb_lrs_render_hud(0, input, kW, kH, kW, kH); });
    ASSERT_NE(hud, 0u);
    EXPECT_EQ(log.count("[SHADER] hud 0 chain for " + path + " in "), 1u) << log.text;
    EXPECT_EQ(read_texture(hud, kW, kH), inverted(kPicture));
    // The HUD chain keeps its own timing, so its first frame reports 0 ms elapsed like the first
    // frame of any chain.
    EXPECT_EQ(last_records().ms(), 0u);
    EXPECT_EQ(gb_lrs_render_hud(0, input, kW, kH, kW, kH), hud);
    EXPECT_EQ(log.count("chain for"), 1u);

    // History clears reach the layers too; a chain built later starts clean.
    gb_lrs_clear_history();
    // The clear was asked for while the chain of slot 0 existed, so its next frame carries the
    // flag. Slot 1 is built only after the request and has no history to drop, so its first frame
    // goes without.
    ASSERT_NE(gb_lrs_render_hud(0, input, kW, kH, kW, kH), 0u);
    EXPECT_TRUE(last_records().clear_history());
    ASSERT_NE(gb_lrs_render_hud(1, input, kW, kH, kW, kH), 0u);
    EXPECT_FALSE(last_records().clear_history());

    // One creation is set to fail, so a second attempt would succeed. That the second render still
    // returns 0, with the creation count up by just one, shows that a failed layer is not tried
    // again on each frame, which would cost a compile and a log line every time.
    fake<void (*)(int)>("fake_lrs_fail_creates")(1);
    const int creates = fake_calls("libra_gl_filter_chain_create");
    const Captured failed = capture([&] {
        EXPECT_EQ(gb_lrs_render_layer(input, kW, kH, kW, kH), 0u);
        EXPECT_EQ(gb_lrs_render_layer(input, kW, kH, kW, kH), 0u);
    });
    EXPECT_EQ(failed.text, "[SHADER] layer: compile: fake compile failure\n");
    EXPECT_EQ(fake_calls("libra_gl_filter_chain_create"), creates + 1);
    EXPECT_STREQ(gb_lrs_error(), "");  // layer chains leave the error text alone

    // A new load forgets the failure, and the layer chain is built on the next use.
    ASSERT_TRUE(gb_lrs_load(path.c_str(), false));
    EXPECT_NE(gb_lrs_render_layer(input, kW, kH, kW, kH), 0u);

    // Shutting down frees the main, HUD and layer chains, which the live count of 0 confirms, but
    // keeps the library bound, so a later load needs no new search.
    gb_lrs_shutdown();
    EXPECT_FALSE(gb_lrs_active());
    EXPECT_EQ(gb_lrs_param_count(), 0);
    EXPECT_STREQ(gb_lrs_current(), "");
    EXPECT_EQ(gb_lrs_render(input, kW, kH, kW, kH), 0u);
    EXPECT_EQ(fake<int (*)(void)>("fake_lrs_live_chains")(), 0);
    EXPECT_TRUE(gb_lrs_available());  // the binding stays
    glDeleteTextures(1, &input);
}

// ---------------------------------------------------------------- window

std::vector<uint32_t> g_window_pixels;
// The hook that fills these takes no arguments and returns nothing, so read_window leaves the
// picture and its size here for the test to look at.
int g_window_width = 0, g_window_height = 0;

// Called between drawing and the buffer swap, because the back buffer's contents are no longer
// defined once it has been swapped.
void read_window(void) {
    SDL_GL_GetDrawableSize(gb_frontend().window.window, &g_window_width, &g_window_height);
    std::vector<Rgba> rgba(static_cast<size_t>(g_window_width) * g_window_height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, g_window_width, g_window_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    g_window_pixels.assign(rgba.size(), 0);
    for (int y = 0; y < g_window_height; ++y)
        for (int x = 0; x < g_window_width; ++x) {
            // GL counts rows from the bottom and the test picture from the top, so the rows are
            // turned over: at a height of 288, row 0 here comes from GL's row 287.
            const Rgba& p = rgba[static_cast<size_t>(g_window_height - 1 - y) * g_window_width + x];
            // Packed as opaque ARGB, the form the test picture uses, so pixels can be compared as
            // whole numbers. The window's own alpha is ignored.
            g_window_pixels[static_cast<size_t>(y) * g_window_width + x] =
                0xFF000000u | (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
        }
}

TEST(LrsChain, the_window_shows_the_chains_output_and_plain_after_turning_it_off) {
    if (!in_variant("full")) return;
    ::unlink((state_dir() + "/runtime_prefs.ini").c_str());
    // At a scale of 2 the 160 by 144 picture fills a drawable of 320 by 288, which present checks
    // and the pixel comparison depends on.
    ASSERT_TRUE(gb_platform_init(2));
    ASSERT_TRUE(gb_lrs_available());
    // Left half dark red, right half a light blue-green: inverted they swap
    // to light cyan and dark red-orange.
    std::vector<uint32_t> picture(160 * 144);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x) picture[static_cast<size_t>(y) * 160 + x] = x < 80 ? 0xFF800000u : 0xFF20C0A0u;
    auto present = [&] {
        g_window_pixels.clear();
        // The hook is set for this one frame and taken out again before the size checks, since a
        // failed ASSERT would leave the lambda at once and the hook would otherwise stay in place.
        gb_frontend().present.present_before_swap = read_window;
        gb_platform_register_context(nullptr);
        gb_platform_render_frame(picture.data());
        gb_frontend().present.present_before_swap = nullptr;
        ASSERT_EQ(g_window_width, 320);
        ASSERT_EQ(g_window_height, 288);
    };
    auto wrong = [&](bool inverted) {
        int count = 0;
        for (int y = 0; y < 288; ++y)
            for (int x = 0; x < 320; ++x) {
                // Halving both coordinates maps a block of two by two window pixels to one picture
                // pixel. For the inverted picture only the colour bits are flipped, so 0xFF800000
                // becomes 0xFF7FFFFF and 0xFF20C0A0 becomes 0xFFDF3F5F. The result is the number
                // of pixels that differ, which says more in a failure than a plain yes or no.
                uint32_t want = picture[static_cast<size_t>(y / 2) * 160 + x / 2];
                if (inverted) want = 0xFF000000u | (~want & 0xFFFFFFu);
                count += g_window_pixels[static_cast<size_t>(y) * 320 + x] != want;
            }
        return count;
    };
    ASSERT_TRUE(gb_lrs_load(fixture("invert.slangp", "fake_invert = 1\n").c_str(), false));
    present();
    EXPECT_EQ(wrong(true), 0);
    ASSERT_TRUE(gb_lrs_load("", false));
    present();
    EXPECT_EQ(wrong(false), 0);
    gb_platform_shutdown();
    // Closing the platform while it owns the GL context has to leave no chain marked as active.
    EXPECT_FALSE(gb_lrs_active());
}

// ---------------------------------------------------------------- probe, end to end

int probe_to_verdict(const std::string& path) {
    EXPECT_EQ(gb_lrs_probe_start(path.c_str()), GB_PROBE_RUNNING);
    // 3000 polls with 10 ms between them allow at least 30 seconds. If there is still no verdict
    // the probe is cancelled, so that no child outlives the test, and -1 is returned.
    for (int i = 0; i < 3000; ++i) {
        const int r = gb_lrs_probe_poll();
        if (r != GB_PROBE_RUNNING) return r;
        SDL_Delay(10);
    }
    gb_lrs_probe_cancel();
    return -1;
}

TEST(PresetProbe, this_program_as_its_own_probe_child_on_the_stand_in) {
    if (!in_variant("full")) return;
    struct Case {
        const char* name;
        const char* keys;
        int result;
        const char* error;  // "" when the error text stays empty
    };
    const Case cases[] = {
        {"good.slangp", "", GB_PROBE_OK, ""},
        {"nothing.slangp", "fake_draw_nothing = 1\n", GB_PROBE_FAILED,
         " cannot be drawn on this renderer (GL rejected one of its passes in a test run), so it was not loaded"},
        {"crash.slangp", "fake_crash = 1\n", GB_PROBE_FAILED, " crashed a test run (0xC0000005), so it was not loaded"},
        {"deep.slangp", "fake_recurse = 1\n", GB_PROBE_FAILED,
         " crashed a test run (0xC00000FD, a stack overflow in the shader compiler), so it was not loaded"},
        // A preset that does not load fails, with the library's words.
        {"broken.slangp", "fake_compile_error = 1\n", GB_PROBE_FAILED, " failed its test run ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error text outlives a case, and the passing preset expects it to be empty, so it is
        // cleared before every probe.
        gb_lrs_set_error("");
        const std::string path = fixture(c.name, c.keys);
        const Captured log = capture([&] { EXPECT_EQ(probe_to_verdict(path), c.result); });
        EXPECT_EQ(log.count("[SHADER] probe of " + path + ": exit 0x"), 1u) << log.text;
        // The reason the window shows is in the log as well.
        if (c.result == GB_PROBE_FAILED) {
            // The message already names the preset, so the log line is the error text with only
            // the tag in front.
            EXPECT_EQ(log.count(std::string("[SHADER] ") + gb_lrs_error() + "\n"), 1u) << log.text;
        }
        // An expected text whose first opening bracket is its last character is only the beginning
        // of the message, since the library's own words follow. That holds for the broken preset
        // alone, with " failed its test run (". The crash texts have more after the bracket and
        // are compared in full.
        if (c.result == GB_PROBE_FAILED && std::string(c.error).find("(") == std::string(c.error).size() - 1)
            EXPECT_EQ(std::string(gb_lrs_error()).rfind(path + c.error, 0), 0u) << gb_lrs_error();
        else
            EXPECT_EQ(std::string(gb_lrs_error()), c.error[0] ? path + c.error : std::string()) << log.text;
        ::unlink(path.c_str());
    }
}

struct ProgramRun {
    // Stays at -1 when the program could not be started or was ended by a signal, so neither case
    // can pass for an exit code of 0.
    int code = -1;
    std::string log;
};

// Starts `program` with an argument vector, this environment plus `extra`,
// and its output in a file.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    const std::string log_path = state_dir() + "/program.log";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, so that vector must not change or go away
    // before the program has been started. The same goes for env and envp below.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // Variables that start with KESTRUN_SHADER are left out of the inherited set, so a probe or
    // preset request meant for this process does not leak into the program and only extra decides.
    // The rest is passed on, including the state folder and the display if they are set.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("KESTRUN_SHADER", 0) != 0) env.push_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The order counts: standard output is opened on the file first and standard error is then
    // made a copy of it. The other way round, errors would go to this process's own output and be
    // missing from the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ProgramRun run;
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after the wait has returned, so the log holds all that the program wrote.
    std::ifstream in(log_path);
    std::stringstream ss;
    ss << in.rdbuf();
    run.log = ss.str();
    ::unlink(log_path.c_str());
    return run;
}

void copy_file(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closed by hand so that the contents are on disk before the copy is used. Linux also refuses
    // to execute a file that is still open for writing. The mode is set by chmod afterwards, so
    // the umask does not take bits away from it.
    out.close();
    ::chmod(to.c_str(), mode);
}

TEST(PresetProbe, the_program_copied_beside_the_stand_in_probes_and_loads_a_preset) {
    if (!in_variant("full")) return;
    const std::string folder = state_dir() + "/app";
    // The folder has to be new. One left over from an earlier run fails the assertion here, before
    // old files can influence the result.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string program = folder + "/kestrun";
    copy_file(std::string(KESTRUN_BINARY_DIR) + "/kestrun", program, 0755);
    copy_file(kestrun_test::executable_dir() + "librashader.so", folder + "/librashader.so", 0644);
    const std::string path = fixture("good.slangp");
    const std::vector<std::string> probe_env = {"KESTRUN_SHADER_PROBE=" + path, "KESTRUN_NO_LAUNCHER=1",
                                                "KESTRUN_HIDDEN_WINDOW=1", "SDL_AUDIODRIVER=dummy"};
    // As a probe child, with no rom.cfg: the verdict is its exit code.
    ProgramRun run = run_program(program, {}, probe_env);
    EXPECT_EQ(run.code, 0) << run.log;
    EXPECT_NE(run.log.find("[SHADER] probe ok: " + path + "\n"), std::string::npos) << run.log;

    // On the demo cartridge with KESTRUN_SHADER_PRESET: probed, recorded, loaded.
    std::ofstream(state_dir() + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    const std::vector<std::string> play_env = {"KESTRUN_SHADER_PRESET=" + path, "KESTRUN_NO_LAUNCHER=1",
                                               "KESTRUN_HIDDEN_WINDOW=1", "SDL_AUDIODRIVER=dummy"};
    // The game plays at its own pace while the probe child starts a window
    // and a chain of its own; ten seconds leave room for a loaded machine.
    run = run_program(program, {"--limit-frames", "600"}, play_env);
    EXPECT_EQ(run.code, 0) << run.log;
    // The first probe line is compared with the last load line, so the order checked at the end
    // means that no load came before the probe's verdict.
    const size_t probed = run.log.find("[SHADER] probe of " + path + ": exit 0x00000000");
    // The test run prints nothing of its own: one start-up, one load.
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = run.log.find(needle); at != std::string::npos; at = run.log.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("[SDL] Initializing SDL"), 1u) << run.log;
    EXPECT_EQ(count("[SHADER] loaded " + path), 1u) << run.log;
    const size_t loaded = run.log.rfind("[SHADER] loaded " + path + " (4 parameters)");
    EXPECT_NE(probed, std::string::npos) << run.log;
    EXPECT_NE(loaded, std::string::npos) << run.log;
    EXPECT_LT(probed, loaded);
    std::ifstream cache(state_dir() + "/librashader_probe.txt");
    std::string word, key;
    long long stamp = 0;
    // A record is the verdict, a stamp and then the path up to the end of the line. The whitespace
    // before the path is skipped and the rest read as a line, so a path with spaces stays whole.
    cache >> word >> stamp >> std::ws;
    std::getline(cache, key);
    EXPECT_EQ(word, "ok");
    EXPECT_EQ(key, path);
    EXPECT_NE(stamp, 0);
    // The second run loads it without a probe.
    run = run_program(program, {"--limit-frames", "60"}, play_env);
    EXPECT_EQ(run.code, 0) << run.log;
    EXPECT_EQ(run.log.find("[SHADER] probe of"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[SHADER] loaded " + path), std::string::npos) << run.log;

    // Without the library beside it a probe child answers 3.
    ::unlink((folder + "/librashader.so").c_str());
    // The probe child tells a missing library apart from a preset that fails by its own exit code,
    // so that an absent library is not held against the preset.
    run = run_program(program, {}, probe_env);
    EXPECT_EQ(run.code, 3) << run.log;
    // The folder must be empty before rmdir can remove it, so the program and the log it wrote
    // beside itself go first. The library is already gone.
    for (const char* f : {"/kestrun", "/kestrun.log"}) ::unlink((folder + f).c_str());
    ::rmdir(folder.c_str());
}

}  // namespace
