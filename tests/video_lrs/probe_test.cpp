// The preset library on temporary folders, the probe's pure rules, its
// process handling with this program as a small child, its cache file, the
// selection's transitions against fake bridge and probe calls, and the
// probe end to end under Xvfb with the stand-in library.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_paths.h"
#include "frontend/prefs.h"
#include "tests/support/xvfb_rerun.h"
#include "tests/video_gl/gl_test_context.h"
#include "video/librashader/lrs_bridge.h"
#include "video/librashader/lrs_dl.h"
#include "video/lrs_probe.h"
#include "video/probe_process.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_select.h"
#include "video/slang/slang_panel_state.h"
#include "video/librashader/lrs_state.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A state folder and an asset folder of their own for each test.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-slang-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "state");
        fs::create_directories(root / "assets");
        ::setenv("KESTRUN_STATE_DIR", (root / "state").c_str(), 1);
        ::setenv("KESTRUN_ASSET_DIR", (root / "assets").c_str(), 1);
        ::unsetenv("KESTRUN_SHADER_DIR");
        gb_host_paths_reset();
        gb_slang_prefs().g_slang_dir_pref.clear();
        gb_slang_prefs().g_slang_builder_origin.clear();
        lrs_state().probe.g_slang_probe_cache.clear();
        lrs_state().probe.g_slang_probe_cache_loaded = false;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
        ::unsetenv("KESTRUN_ASSET_DIR");
        gb_host_paths_reset();
    }
    std::string state(const std::string& rest = "") const { return (root / "state").string() + "/" + rest; }
    std::string assets(const std::string& rest = "") const { return (root / "assets").string() + "/" + rest; }
    fs::path root;
};

// ---------------------------------------------------------------- library

using SlangLibrary = Folders;

TEST(SlangLibraryText, extension_and_order_rules) {
    struct Ext {
        const char* name;
        bool preset;
    };
    for (const Ext& e : {Ext{"a.slangp", true}, Ext{"Readme.SLANGP", true}, Ext{".slangp", false},
                         Ext{"a.slang", false}, Ext{"slangp", false}})
        EXPECT_EQ(has_extension_ci(e.name, ".slangp"), e.preset) << e.name;
    std::vector<std::string> names = {"c.slangp", "B.slangp", "ABC", "a.slangp", "ab"};
    std::sort(names.begin(), names.end(), less_ci);
    EXPECT_EQ(names, (std::vector<std::string>{"a.slangp", "ab", "ABC", "B.slangp", "c.slangp"}));
    EXPECT_EQ(path_utf8(fs::path("a\\b/c")), "a/b/c");
}

TEST_F(SlangLibrary, the_shader_folder_is_chosen_afresh_each_call) {
    EXPECT_EQ(slang_shader_dir(), assets("shaders"));  // neither exists: the asset folder's all the same
    fs::create_directories(state("shaders"));
    EXPECT_EQ(slang_shader_dir(), state("shaders"));
    fs::create_directories(assets("shaders"));
    EXPECT_EQ(slang_shader_dir(), assets("shaders"));
    ::setenv("KESTRUN_SHADER_DIR", "/from/env", 1);
    EXPECT_EQ(slang_shader_dir(), "/from/env");
    gb_slang_prefs().g_slang_dir_pref = "/from/pref";
    EXPECT_EQ(slang_shader_dir(), "/from/pref");
    ::unsetenv("KESTRUN_SHADER_DIR");
}

TEST_F(SlangLibrary, ids_map_to_paths_and_labels) {
    fs::create_directories(assets("shaders"));
    struct Case {
        std::string id, path, label;
    };
    const Case cases[] = {
        {"", "", "Off"},
        {"crt/Zfast.slangp", assets("shaders/crt/Zfast.slangp"), "crt/Zfast.slangp"},
        {"saved:My CRT.slangp", state("shader_presets/My CRT.slangp"), "Saved: My CRT"},
        {"saved:.slangp", state("shader_presets/.slangp"), "Saved: .slangp"},
        {"saved:Loud.SLANGP", state("shader_presets/Loud.SLANGP"), "Saved: Loud.SLANGP"},
        {"/abs/x\\y.slangp", "/abs/x\\y.slangp", "/abs/x\\y.slangp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(slang_preset_path(c.id), c.path);
        EXPECT_EQ(slang_pref_label(c.id), c.label);
    }
    EXPECT_EQ(slang_saved_dir(), state("shader_presets"));
    struct Origin {
        std::string origin, label;
    };
    for (const Origin& o : {Origin{"", "Built in the menu (not saved)"},
                            Origin{g_slang_builder_pref, "Built in the menu (not saved)"},
                            Origin{"saved:My CRT.slangp", "Saved: My CRT, edited (not saved)"},
                            Origin{"crt/Zfast.slangp", "crt/Zfast.slangp, edited (not saved)"}}) {
        gb_slang_prefs().g_slang_builder_origin = o.origin;
        EXPECT_EQ(slang_pref_label(g_slang_builder_pref), o.label) << o.origin;
    }
    EXPECT_EQ(slang_file_stamp(state("none")), 0);
    write_file(state("f"), "x");
    EXPECT_NE(slang_file_stamp(state("f")), 0);
}

TEST_F(SlangLibrary, the_scan_lists_presets_shaders_and_saved_presets) {
    auto& lib = gb_slang_panel().library;
    slang_scan_presets();
    EXPECT_TRUE(lib.g_slang_presets.empty());
    EXPECT_TRUE(lib.g_slang_choices.empty());
    EXPECT_TRUE(lib.g_slang_scanned);

    for (const char* f : {"crt/Zfast.slangp", "crt/zfast.slang", "c.slangp", "B.slangp", "a.slangp", "Readme.SLANGP",
                          ".hidden.slangp", ".git/inside.slangp", "notes.txt", "deep/er/pass.slang"})
        write_file(assets(std::string("shaders/") + f), "x");
    for (const char* f : {"My CRT.slangp", ".builder.slangp", "other.txt"}) write_file(state(std::string("shader_presets/") + f), "x");
    fs::create_directories(state("shader_presets/x.slangp"));
    slang_scan_presets();
    EXPECT_EQ(lib.g_slang_scanned_dir, assets("shaders"));
    EXPECT_EQ(lib.g_slang_presets,
              (std::vector<std::string>{"a.slangp", "B.slangp", "c.slangp", "crt/Zfast.slangp", "Readme.SLANGP"}));
    EXPECT_EQ(lib.g_slang_shaders, (std::vector<std::string>{"crt/zfast.slang", "deep/er/pass.slang"}));
    EXPECT_EQ(lib.g_slang_saved, (std::vector<std::string>{"saved:My CRT.slangp", "saved:x.slangp"}));
    ASSERT_EQ(lib.g_slang_choices.size(), 8u);
    EXPECT_EQ(lib.g_slang_choices[0], g_slang_builder_pref);
    EXPECT_EQ(lib.g_slang_choices[1], "saved:My CRT.slangp");
    EXPECT_EQ(lib.g_slang_choices[3], "a.slangp");

    fs::remove(state("shader_presets/.builder.slangp"));
    slang_rebuild_choices();
    EXPECT_EQ(lib.g_slang_choices.size(), 7u);
    EXPECT_EQ(lib.g_slang_choices[0], "saved:My CRT.slangp");
}

// ---------------------------------------------------------------- probe rules

TEST(PresetProbe, the_child_environment_drops_every_probe_name_in_any_case) {
    std::vector<std::string> parent = {"PATH=/bin",
                                       "kestrun_shader_probe_unoptimized=1",
                                       "KESTRUN_SHADER_PROBE=/old.slangp",
                                       "KESTRUN_SHADER_PROBEX=kept",
                                       "Sdl_AudioDriver=alsa",
                                       "KESTRUN_NO_LAUNCHER=0",
                                       "KESTRUN_HIDDEN_WINDOW",
                                       "HOME=/home/p"};
    std::vector<char*> env;
    for (std::string& s : parent) env.push_back(s.data());
    env.push_back(nullptr);
    EXPECT_EQ(lrs_probe::child_environment(env.data(), "/p/a b.slangp", false),
              (std::vector<std::string>{"PATH=/bin", "KESTRUN_SHADER_PROBEX=kept", "HOME=/home/p",
                                        "KESTRUN_SHADER_PROBE=/p/a b.slangp", "KESTRUN_NO_LAUNCHER=1",
                                        "KESTRUN_HIDDEN_WINDOW=1", "SDL_AUDIODRIVER=dummy"}));
    const auto unoptimized = lrs_probe::child_environment(env.data(), "/p.slangp", true);
    EXPECT_EQ(unoptimized.back(), "KESTRUN_SHADER_PROBE_UNOPTIMIZED=1");
}

TEST(PresetProbe, wait_statuses_map_to_probe_codes) {
    struct Case {
        int status;
        uint32_t code;
    };
    const Case cases[] = {
        {0 << 8, 0},           {4 << 8, 4},          {3 << 8, 3},         {1 << 8, 1},
        {253 << 8, 0xC00000FD}, {SIGSEGV, 0xC0000005}, {SIGBUS, 0xC0000006}, {SIGILL, 0xC000001D},
        {SIGFPE, 0xC0000094},  {SIGABRT, 0xC0000409}, {SIGKILL, 0xE0000009}, {SIGTERM, 0xE000000F},
    };
    for (const Case& c : cases) EXPECT_EQ(lrs_probe::code_from_status(c.status), c.code) << c.status;
}

TEST(PresetProbe, verdicts_by_code_optimizer_and_compiler_hook) {
    const std::string p = "/s/x.slangp";
    const std::string overflow = p + " crashed a test run (0xC00000FD, a stack overflow in the shader compiler), so it was not loaded";
    struct Case {
        uint32_t code;
        bool unoptimized, hooked;
        int result;
        bool rerun;
        std::string error;
    };
    const Case cases[] = {
        {0, false, false, 1, false, ""},
        {0, true, false, 2, false, ""},
        {4, false, false, 3, false,
         p + " cannot be drawn on this renderer (GL rejected one of its passes in a test run), so it was not loaded"},
        {0xDEAD, false, false, 3, false,
         p + " did not finish compiling within five minutes in a test run, so it was not loaded"},
        {0xC00000FD, true, true, 3, false,
         p + " crashed a test run (0xC00000FD, a stack overflow in the shader compiler even with its optimizer off), so it was not loaded"},
        {0xC00000FD, false, false, 3, false, overflow},
        {0xC00000FD, false, true, 0, true, ""},
        {0xC0000005, false, false, 3, false, p + " crashed a test run (0xC0000005), so it was not loaded"},
        {0xE0000009, false, false, 3, false, p + " crashed a test run (0xE0000009), so it was not loaded"},
        {1, false, false, 4, false, ""},
        {3, true, true, 4, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        lrs_probe::Verdict fallback{};
        const lrs_probe::Verdict v = lrs_probe::verdict(c.code, c.unoptimized, c.hooked, p, &fallback);
        EXPECT_EQ(v.result, c.result);
        EXPECT_EQ(v.rerun_unoptimized, c.rerun);
        EXPECT_EQ(v.error, c.error);
        if (c.rerun) {
            EXPECT_EQ(fallback.error, overflow);
        }
    }
}

// ---------------------------------------------------------------- probe processes

uint64_t g_fake_now = 0;
uint64_t fake_counter(void) { return g_fake_now; }
uint64_t fake_frequency(void) { return 1000; }
const probe_process::Clock kFakeClock = {fake_counter, fake_frequency};

// Polls until a verdict, advancing the fake clock by `step_ms` a poll.
int poll_until_done(uint64_t step_ms, int max_polls = 2000) {
    for (int i = 0; i < max_polls; ++i) {
        const int r = gb_lrs_probe_poll();
        if (r != GB_PROBE_RUNNING) return r;
        g_fake_now += step_ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && ::waitpid(pid, nullptr, WNOHANG) < 0; }

TEST(PresetProbe, small_children_exit_crash_overflow_and_hang) {
    probe_process::set_clock(&kFakeClock);
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_NONE);
    EXPECT_EQ(gb_lrs_probe_seconds(), 0.0);
    EXPECT_EQ(gb_lrs_probe_start(""), GB_PROBE_NONE);
    struct Case {
        const char* child;
        int result;
        const char* logged;
        const char* error;  // part of the error text, "" when it stays as it was
    };
    const Case cases[] = {
        {"exit:0", GB_PROBE_OK, "exit 0x00000000", ""},
        {"exit:4", GB_PROBE_FAILED, "exit 0x00000004", "cannot be drawn on this renderer"},
        {"exit:3", GB_PROBE_NONE, "exit 0x00000003", ""},
        {"segv", GB_PROBE_FAILED, "exit 0xC0000005", "crashed a test run (0xC0000005), so"},
        {"abort", GB_PROBE_FAILED, "exit 0xC0000409", "crashed a test run (0xC0000409)"},
        {"overflow", GB_PROBE_FAILED, "exit 0xC00000FD", "(0xC00000FD, a stack overflow in the shader compiler)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        gb_lrs_set_error("");
        ASSERT_EQ(gb_lrs_probe_start(c.child), GB_PROBE_RUNNING);
        const pid_t pid = lrs_probe::running_child();
        testing::internal::CaptureStderr();
        const int result = poll_until_done(0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(log, std::string("[SHADER] probe of ") + c.child + ": " + c.logged + "\n");
        EXPECT_NE(std::string(gb_lrs_error()).find(c.error), std::string::npos) << gb_lrs_error();
        EXPECT_TRUE(reaped(pid));
    }

    // A hang is killed once the clock passes 300 s, not before.
    ASSERT_EQ(gb_lrs_probe_start("hang"), GB_PROBE_RUNNING);
    const pid_t hung = lrs_probe::running_child();
    g_fake_now += 299000;
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_RUNNING);
    EXPECT_NEAR(gb_lrs_probe_seconds(), 299.0, 0.01);
    g_fake_now += 1000;
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[SHADER] probe of hang: exit 0x0000DEAD\n");
    EXPECT_STREQ(gb_lrs_error(), "hang did not finish compiling within five minutes in a test run, so it was not loaded");
    EXPECT_TRUE(reaped(hung));

    // Cancel kills and reaps without a verdict; a new start cancels the old.
    ASSERT_EQ(gb_lrs_probe_start("hang"), GB_PROBE_RUNNING);
    const pid_t first = lrs_probe::running_child();
    ASSERT_EQ(gb_lrs_probe_start("hang"), GB_PROBE_RUNNING);
    EXPECT_TRUE(reaped(first));
    const pid_t second = lrs_probe::running_child();
    testing::internal::CaptureStderr();
    gb_lrs_probe_cancel();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(reaped(second));
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_NONE);
    probe_process::set_clock(nullptr);
}

// ---------------------------------------------------------------- probe cache

using PresetProbeCache = Folders;

TEST_F(PresetProbeCache, keys_and_the_cache_file) {
    auto& probe = lrs_state().probe;
    fs::create_directories(assets("shaders"));
    EXPECT_EQ(slang_probe_key(assets("shaders/crt/a.slangp")), "crt/a.slangp");
    EXPECT_EQ(slang_probe_key(assets("shaders/")), assets("shaders/"));
    EXPECT_EQ(slang_probe_key("/elsewhere/a.slangp"), "/elsewhere/a.slangp");

    write_file(state("librashader_probe.txt"),
               "ok 12 crt/with blanks.slangp\n"
               "maybe 3 skipped\n"
               "failed -5 b.slangp\n"
               "ok-unoptimized 7 a.slangp\n"
               "ok 99 b.slangp\n"
               "ok notanumber c.slangp\n"
               "ok 1 never.slangp\n");
    slang_probe_cache_load();
    ASSERT_EQ(probe.g_slang_probe_cache.size(), 3u);
    EXPECT_EQ(probe.g_slang_probe_cache["crt/with blanks.slangp"].stamp, 12);
    EXPECT_EQ(probe.g_slang_probe_cache["a.slangp"].result, GB_PROBE_OK_UNOPTIMIZED);
    EXPECT_EQ(probe.g_slang_probe_cache["b.slangp"].result, GB_PROBE_OK);  // the last line read wins
    EXPECT_EQ(probe.g_slang_probe_cache["b.slangp"].stamp, 99);
    // Loaded once per process.
    write_file(state("librashader_probe.txt"), "");
    slang_probe_cache_load();
    EXPECT_EQ(probe.g_slang_probe_cache.size(), 3u);

    probe.g_slang_probe_cache["bad\nkey.slangp"] = {1, GB_PROBE_FAILED};
    probe.g_slang_probe_cache["zero.slangp"] = {1, 0};
    slang_probe_cache_save();
    EXPECT_EQ(read_file(state("librashader_probe.txt")),
              "ok-unoptimized 7 a.slangp\nok 99 b.slangp\nok 12 crt/with blanks.slangp\n");
    EXPECT_FALSE(fs::exists(state("librashader_probe.txt.tmp")));
}

// ---------------------------------------------------------------- selection

struct FakeWorld {
    bool gl = true, available = true, load_ok = true;
    std::vector<std::string> loads;
    std::vector<bool> load_unoptimized;
    std::vector<std::string> probes;
    int probe_result = GB_PROBE_RUNNING;
    int probe_start_result = GB_PROBE_RUNNING;
    int cancels = 0, saves = 0;
    std::string error;
    std::vector<GBLrsParam> params;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, float>> sets;
};
FakeWorld* w = nullptr;

const SlangSelectCalls kFakeCalls = {
    [] { return w->gl; },
    [] { return w->available; },
    [](const char* path, bool unoptimized) {
        w->loads.push_back(path);
        w->load_unoptimized.push_back(unoptimized);
        return w->load_ok;
    },
    [] { return static_cast<int>(w->params.size()); },
    [](int i) -> const GBLrsParam* { return i >= 0 && i < static_cast<int>(w->params.size()) ? &w->params[static_cast<size_t>(i)] : nullptr; },
    [](const char* name) {
        for (size_t i = 0; i < w->names.size(); ++i)
            if (w->names[i] == name) return static_cast<int>(i);
        return -1;
    },
    [](int i, float v) {
        w->sets.emplace_back(w->names[static_cast<size_t>(i)], v);
        return true;
    },
    [](const char* text) { w->error = text; },
    [](const char* path) {
        w->probes.push_back(path);
        return w->probe_start_result;
    },
    [] { return w->probe_result; },
    [] { ++w->cancels; },
    [] { ++w->saves; },
};

class SlangSelect : public Folders {
protected:
    void SetUp() override {
        Folders::SetUp();
        world = FakeWorld{};
        w = &world;
        slang_select_set_calls(&kFakeCalls);
        gb_slang_prefs().g_slang_preset_pref.clear();
        gb_slang_panel().select.g_slang_running_pref.clear();
        gb_slang_panel().select.g_slang_probing_pref.clear();
        gb_slang_prefs().g_slang_load_pending = gb_slang_panel().select.g_slang_explicit = false;
        gb_slang_prefs().g_slang_param_prefs.clear();
        fs::create_directories(assets("shaders"));
        write_file(assets("shaders/a.slangp"), "a");
        write_file(assets("shaders/b.slangp"), "b");
        lrs_state().probe.g_slang_probe_cache_loaded = true;  // no file: start empty
    }
    void TearDown() override {
        slang_select_set_calls(nullptr);
        Folders::TearDown();
    }
    void set_params(std::vector<std::tuple<std::string, float, float>> list) {
        world.names.clear();
        world.params.clear();
        for (auto& [name, initial, value] : list) world.names.push_back(name);
        for (size_t i = 0; i < list.size(); ++i)
            world.params.push_back({world.names[i].c_str(), "", 0, 1, 0.1f, std::get<1>(list[i]), std::get<2>(list[i])});
    }
    FakeWorld world;
};

TEST_F(SlangSelect, a_new_preset_is_probed_then_recorded_and_loaded) {
    slang_select("a.slangp");
    EXPECT_EQ(world.saves, 1);
    EXPECT_TRUE(gb_slang_prefs().g_slang_load_pending);
    slang_apply_pending();
    EXPECT_EQ(world.probes, std::vector<std::string>{assets("shaders/a.slangp")});
    EXPECT_EQ(gb_slang_panel().select.g_slang_probing_pref, "a.slangp");
    EXPECT_TRUE(world.loads.empty());
    slang_apply_pending();  // still running
    EXPECT_TRUE(world.loads.empty());
    world.probe_result = GB_PROBE_OK;
    slang_apply_pending();
    EXPECT_EQ(world.loads, std::vector<std::string>{assets("shaders/a.slangp")});
    EXPECT_EQ(gb_slang_panel().select.g_slang_running_pref, "a.slangp");
    EXPECT_EQ(lrs_state().probe.g_slang_probe_cache["a.slangp"].result, GB_PROBE_OK);
    EXPECT_EQ(lrs_state().probe.g_slang_probe_cache["a.slangp"].stamp, slang_file_stamp(assets("shaders/a.slangp")));
    EXPECT_EQ(read_file(state("librashader_probe.txt")).rfind("ok ", 0), 0u);
    EXPECT_EQ(world.saves, 1);  // probing and loading never write the preferences

    // Unchanged, it loads at the next step without a probe.
    gb_slang_prefs().g_slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.probes.size(), 1u);
    EXPECT_EQ(world.loads.size(), 2u);
    // A new stamp probes it again.
    lrs_state().probe.g_slang_probe_cache["a.slangp"].stamp += 1;
    gb_slang_prefs().g_slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.probes.size(), 2u);
}

TEST_F(SlangSelect, transitions_of_probe_results_and_cached_verdicts) {
    // Passed without the optimizer: every load is unoptimized.
    lrs_state().probe.g_slang_probe_cache["a.slangp"] = {slang_file_stamp(assets("shaders/a.slangp")),
                                                         GB_PROBE_OK_UNOPTIMIZED};
    slang_select("a.slangp");
    slang_apply_pending();
    ASSERT_EQ(world.loads.size(), 1u);
    EXPECT_TRUE(world.load_unoptimized[0]);

    // A failing probe reverts to the running preset, recording the failure.
    slang_select("b.slangp");
    slang_apply_pending();
    world.probe_result = GB_PROBE_FAILED;
    slang_apply_pending();
    EXPECT_EQ(gb_slang_prefs().g_slang_preset_pref, "a.slangp");
    EXPECT_EQ(lrs_state().probe.g_slang_probe_cache["b.slangp"].result, GB_PROBE_FAILED);
    EXPECT_EQ(world.loads.size(), 1u);

    // Not explicit (start-up, "Reload"): the cached failure is told, not retested.
    gb_slang_prefs().g_slang_preset_pref = "b.slangp";
    gb_slang_prefs().g_slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.error, "b.slangp failed a test run before, so it was not loaded. Pick it again to retest it.");
    EXPECT_EQ(gb_slang_prefs().g_slang_preset_pref, "a.slangp");
    EXPECT_EQ(world.probes.size(), 1u);
    // Picked again: tested again.
    slang_select("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(world.probes.size(), 2u);
    // A probe that ends without a verdict loads in-process, recording nothing.
    world.probe_result = GB_PROBE_NONE;
    lrs_state().probe.g_slang_probe_cache.erase("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(world.loads.back(), assets("shaders/b.slangp"));
    EXPECT_EQ(lrs_state().probe.g_slang_probe_cache.count("b.slangp"), 0u);
    // A probe that cannot start loads directly.
    world.probe_start_result = GB_PROBE_NONE;
    slang_select("a.slangp");
    lrs_state().probe.g_slang_probe_cache.clear();
    slang_apply_pending();
    EXPECT_EQ(world.loads.back(), assets("shaders/a.slangp"));
    EXPECT_EQ(gb_slang_panel().select.g_slang_running_pref, "a.slangp");
}

TEST_F(SlangSelect, selecting_while_probing_cancels_and_off_turns_the_chain_off) {
    auto& sel = gb_slang_panel().select;
    slang_select("a.slangp");
    slang_apply_pending();
    ASSERT_EQ(sel.g_slang_probing_pref, "a.slangp");
    slang_select("b.slangp");
    EXPECT_EQ(world.cancels, 1);
    EXPECT_EQ(sel.g_slang_probing_pref, "");
    slang_apply_pending();
    EXPECT_EQ(world.probes.back(), assets("shaders/b.slangp"));

    gb_slang_prefs().g_slang_param_prefs["gamma"] = 2.0f;
    slang_select("");
    EXPECT_TRUE(gb_slang_prefs().g_slang_param_prefs.empty());
    slang_apply_pending();
    EXPECT_EQ(world.loads.back(), "");
    EXPECT_EQ(sel.g_slang_running_pref, "");

    // Without a GL context the step does nothing.
    world.gl = false;
    slang_select("a.slangp");
    slang_apply_pending();
    EXPECT_TRUE(gb_slang_prefs().g_slang_load_pending);
}

TEST_F(SlangSelect, parameter_values_are_reapplied_after_a_load_and_rebuilt_on_revert) {
    set_params({{"alpha", 0.5f, 0.5f}, {"beta", 0.25f, 0.25f}});
    lrs_state().probe.g_slang_probe_cache["a.slangp"] = {slang_file_stamp(assets("shaders/a.slangp")), GB_PROBE_OK};
    gb_slang_prefs().g_slang_preset_pref = "a.slangp";
    gb_slang_prefs().g_slang_param_prefs = {{"beta", 0.75f}, {"missing", 3.0f}};
    gb_slang_prefs().g_slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.sets, (std::vector<std::pair<std::string, float>>{{"beta", 0.75f}}));
    EXPECT_EQ(gb_slang_prefs().g_slang_param_prefs.count("missing"), 1u);  // kept for a preset that has it

    // A failed load reverts: the running chain's changed values are stored again.
    set_params({{"alpha", 0.5f, 0.9f}, {"beta", 0.25f, 0.25f}, {"nan", 1.0f, std::nanf("")}});
    world.load_ok = false;
    lrs_state().probe.g_slang_probe_cache["b.slangp"] = {slang_file_stamp(assets("shaders/b.slangp")), GB_PROBE_OK};
    const int saves = world.saves;
    slang_select("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(gb_slang_prefs().g_slang_preset_pref, "a.slangp");
    EXPECT_EQ(gb_slang_prefs().g_slang_param_prefs.size(), 2u);
    EXPECT_FLOAT_EQ(gb_slang_prefs().g_slang_param_prefs["alpha"], 0.9f);
    EXPECT_TRUE(std::isnan(gb_slang_prefs().g_slang_param_prefs["nan"]));
    EXPECT_EQ(world.saves, saves + 2);  // the selection and the revert

    // Without librashader a failed load keeps the choice for a later run.
    world.available = false;
    slang_select("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(gb_slang_prefs().g_slang_preset_pref, "b.slangp");
}

TEST_F(SlangSelect, at_start_up_a_cached_failure_empties_the_choice) {
    lrs_state().probe.g_slang_probe_cache["b.slangp"] = {slang_file_stamp(assets("shaders/b.slangp")), GB_PROBE_FAILED};
    gb_slang_prefs().g_slang_preset_pref = "b.slangp";
    gb_slang_prefs().g_slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.error, "b.slangp failed a test run before, so it was not loaded. Pick it again to retest it.");
    EXPECT_EQ(gb_slang_prefs().g_slang_preset_pref, "");
    EXPECT_EQ(world.saves, 1);
    EXPECT_TRUE(world.loads.empty());
    EXPECT_TRUE(world.probes.empty());
}

}  // namespace
