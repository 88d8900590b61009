// The preset library on temporary folders, the probe's pure rules, its
// process handling with this program as a small child, its cache file, the
// selection's transitions against fake bridge and probe calls, and the
// probe end to end under Xvfb with the stand-in library.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
#include "video/lrs_probe.h"
#include "video/probe_process.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_select.h"
#include "video/slang/slang_panel_state.h"
#include "video/librashader/lrs_state.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so the tests that
// must tell the two apart ask fs::exists instead.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The parent folders are made first because an output stream creates a file but no folder. The
// stream is a temporary that closes at the end of its statement, so the text is on disk before the
// caller's next line reads or stamps the file.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A state folder and an asset folder of their own for each test.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X's, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/kestrun-slang-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "state");
        fs::create_directories(root / "assets");
        ::setenv("KESTRUN_STATE_DIR", (root / "state").c_str(), 1);
        ::setenv("KESTRUN_ASSET_DIR", (root / "assets").c_str(), 1);
        ::unsetenv("KESTRUN_SHADER_DIR");
        // The reset follows the changes to the environment, so that folders looked up afterwards
        // come from this test's variables and not from an earlier test's.
        gb_host_paths_reset();
        gb_slang_prefs().slang_dir_pref.clear();
        gb_slang_prefs().slang_builder_origin.clear();
        // The probe cache belongs to the whole process and is read from disk once. The entries and
        // the loaded flag are cleared together, or a test that loads its own cache file would keep
        // the verdicts of the test before it.
        lrs_state().probe.slang_probe_cache.clear();
        lrs_state().probe.slang_probe_cache_loaded = false;
    }
    void TearDown() override {
        // With an error code remove_all does not throw. It also does no harm after a failed
        // mkdtemp: googletest still runs TearDown then, root is empty, and removing an empty path
        // removes nothing.
        std::error_code ec;
        fs::remove_all(root, ec);
        ::unsetenv("KESTRUN_ASSET_DIR");
        gb_host_paths_reset();
    }
    // Joined as text, since the expectations compare strings: state("shaders") ends in
    // "state/shaders", while state() alone keeps its trailing slash.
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
    // A name needs something before the extension to count, so ".slangp" alone is no preset, and
    // neither is "slangp" without its dot. Case does not matter, as "Readme.SLANGP" shows.
    for (const Ext& e : {Ext{"a.slangp", true}, Ext{"Readme.SLANGP", true}, Ext{".slangp", false},
                         Ext{"a.slang", false}, Ext{"slangp", false}})
        EXPECT_EQ(has_extension_ci(e.name, ".slangp"), e.preset) << e.name;
    std::vector<std::string> names = {"c.slangp", "B.slangp", "ABC", "a.slangp", "ab"};
    std::sort(names.begin(), names.end(), less_ci);
    // The order ignores case and goes character by character: "a.slangp" comes before "ab" because
    // the dot sorts below the letter b, and "ab" before "ABC" because a prefix comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"a.slangp", "ab", "ABC", "B.slangp", "c.slangp"}));
    // A backslash is an ordinary character in a Linux file name, yet path_utf8 still turns it into
    // a slash.
    EXPECT_EQ(path_utf8(fs::path("a\\b/c")), "a/b/c");
}

// The candidates are added from the weakest to the strongest, and each addition must change the
// answer at once: the state folder if it exists, the asset folder if it exists, the environment
// variable, then the preference. The last two are taken as given, since neither /from/env nor
// /from/pref is created here.
TEST_F(SlangLibrary, the_shader_folder_is_chosen_afresh_each_call) {
    EXPECT_EQ(slang_shader_dir(), assets("shaders"));  // neither exists: the asset folder's all the same
    fs::create_directories(state("shaders"));
    EXPECT_EQ(slang_shader_dir(), state("shaders"));
    fs::create_directories(assets("shaders"));
    EXPECT_EQ(slang_shader_dir(), assets("shaders"));
    ::setenv("KESTRUN_SHADER_DIR", "/from/env", 1);
    EXPECT_EQ(slang_shader_dir(), "/from/env");
    gb_slang_prefs().slang_dir_pref = "/from/pref";
    EXPECT_EQ(slang_shader_dir(), "/from/pref");
    ::unsetenv("KESTRUN_SHADER_DIR");
}

// An id says where its file lives: empty is off, "saved:" leads to the state folder's
// shader_presets, an absolute path stands as it is, and the rest is relative to the shader folder.
// The label of a saved preset drops a lower-case ".slangp" unless nothing would be left, so
// "saved:.slangp" and "saved:Loud.SLANGP" keep theirs.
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
    // The label of the menu's own preset tells what it was started from. An origin that is the
    // builder itself counts as no origin, so that the label does not describe itself as an edit of
    // itself.
    for (const Origin& o : {Origin{"", "Built in the menu (not saved)"},
                            Origin{g_slang_builder_pref, "Built in the menu (not saved)"},
                            Origin{"saved:My CRT.slangp", "Saved: My CRT, edited (not saved)"},
                            Origin{"crt/Zfast.slangp", "crt/Zfast.slangp, edited (not saved)"}}) {
        gb_slang_prefs().slang_builder_origin = o.origin;
        EXPECT_EQ(slang_pref_label(g_slang_builder_pref), o.label) << o.origin;
    }
    // A stamp of 0 means that there is no such file, so a real file's stamp has to differ from 0.
    EXPECT_EQ(slang_file_stamp(state("none")), 0);
    write_file(state("f"), "x");
    EXPECT_NE(slang_file_stamp(state("f")), 0);
}

TEST_F(SlangLibrary, the_scan_lists_presets_shaders_and_saved_presets) {
    auto& lib = gb_slang_panel().library;
    // With no shader folder at all the scan leaves empty lists but still sets slang_scanned: a
    // missing folder is a finished scan with no result.
    slang_scan_presets();
    EXPECT_TRUE(lib.slang_presets.empty());
    EXPECT_TRUE(lib.slang_choices.empty());
    EXPECT_TRUE(lib.slang_scanned);

    // The set has one file for each rule: sub-folders are searched to any depth seen here,
    // ".slangp" and ".slang" go to separate lists, other extensions are dropped, and a leading dot
    // hides a file as well as everything under a folder such as ".git".
    for (const char* f : {"crt/Zfast.slangp", "crt/zfast.slang", "c.slangp", "B.slangp", "a.slangp", "Readme.SLANGP",
                          ".hidden.slangp", ".git/inside.slangp", "notes.txt", "deep/er/pass.slang"})
        write_file(assets(std::string("shaders/") + f), "x");
    for (const char* f : {"My CRT.slangp", ".builder.slangp", "other.txt"}) write_file(state(std::string("shader_presets/") + f), "x");
    // A folder with a preset's name. It is expected among the saved presets as "saved:x.slangp",
    // so the saved list goes by the name and not by the kind of entry.
    fs::create_directories(state("shader_presets/x.slangp"));
    slang_scan_presets();
    EXPECT_EQ(lib.slang_scanned_dir, assets("shaders"));
    EXPECT_EQ(lib.slang_presets,
              (std::vector<std::string>{"a.slangp", "B.slangp", "c.slangp", "crt/Zfast.slangp", "Readme.SLANGP"}));
    EXPECT_EQ(lib.slang_shaders, (std::vector<std::string>{"crt/zfast.slang", "deep/er/pass.slang"}));
    EXPECT_EQ(lib.slang_saved, (std::vector<std::string>{"saved:My CRT.slangp", "saved:x.slangp"}));
    // Eight is the builder's entry, two saved presets and five found presets, in that order, which
    // puts the first found preset, "a.slangp", at index 3. The single passes in slang_shaders are
    // no choices.
    ASSERT_EQ(lib.slang_choices.size(), 8u);
    EXPECT_EQ(lib.slang_choices[0], g_slang_builder_pref);
    EXPECT_EQ(lib.slang_choices[1], "saved:My CRT.slangp");
    EXPECT_EQ(lib.slang_choices[3], "a.slangp");

    // The builder's entry depends on its file being there at the time of the rebuild. Removing the
    // file and rebuilding, without a new scan, takes the count from 8 to 7 and moves the saved
    // preset to the front.
    fs::remove(state("shader_presets/.builder.slangp"));
    slang_rebuild_choices();
    EXPECT_EQ(lib.slang_choices.size(), 7u);
    EXPECT_EQ(lib.slang_choices[0], "saved:My CRT.slangp");
}

// ---------------------------------------------------------------- probe rules

TEST(PresetProbe, the_child_environment_drops_every_probe_name_in_any_case) {
    // Names are matched whole and without regard to case: "KESTRUN_SHADER_PROBEX" survives because
    // it only begins like a probe name, while "Sdl_AudioDriver" is replaced. The entry without an
    // equals sign must go too.
    std::vector<std::string> parent = {"PATH=/bin",
                                       "kestrun_shader_probe_unoptimized=1",
                                       "KESTRUN_SHADER_PROBE=/old.slangp",
                                       "KESTRUN_SHADER_PROBEX=kept",
                                       "Sdl_AudioDriver=alsa",
                                       "KESTRUN_NO_LAUNCHER=0",
                                       "KESTRUN_HIDDEN_WINDOW",
                                       "HOME=/home/p"};
    // The function takes an environment in the form of environ: pointers ended by a null one. They
    // point into the strings of parent, which therefore must not change or go away while env is in
    // use.
    std::vector<char*> env;
    for (std::string& s : parent) env.push_back(s.data());
    env.push_back(nullptr);
    EXPECT_EQ(lrs_probe::child_environment(env.data(), "/p/a b.slangp", false),
              (std::vector<std::string>{"PATH=/bin", "KESTRUN_SHADER_PROBEX=kept", "HOME=/home/p",
                                        "KESTRUN_SHADER_PROBE=/p/a b.slangp", "KESTRUN_NO_LAUNCHER=1",
                                        "KESTRUN_HIDDEN_WINDOW=1", "SDL_AUDIODRIVER=dummy",
                                        "KESTRUN_SHADER_PROGRESS_FD=3"}));
    const auto unoptimized = lrs_probe::child_environment(env.data(), "/p.slangp", true, 800, 720);
    // The last three entries are compared, so this fixes their order as well: the unoptimized flag
    // stands before the progress descriptor, and the size comes last. The call above passed no
    // size and gets no size entry.
    EXPECT_EQ(std::vector<std::string>(unoptimized.end() - 3, unoptimized.end()),
              (std::vector<std::string>{"KESTRUN_SHADER_PROBE_UNOPTIMIZED=1", "KESTRUN_SHADER_PROGRESS_FD=3",
                                        "KESTRUN_SHADER_PROBE_SIZE=800x720"}));
    // A parent that is itself a test run's child passes on none of its own.
    std::vector<std::string> nested = {"KESTRUN_SHADER_PROGRESS_FD=3", "KESTRUN_SHADER_PROBE_SIZE=1x1", "A=b"};
    std::vector<char*> nested_env;
    for (std::string& s : nested) nested_env.push_back(s.data());
    nested_env.push_back(nullptr);
    // The two probe names stand before "A=b" in the parent, so "A=b" can be the first entry only
    // if both were dropped.
    EXPECT_EQ(lrs_probe::child_environment(nested_env.data(), "/p", false).front(), "A=b");
}

// The raw statuses are built by hand in Linux's layout: an exit code sits in the second byte, so 4
// << 8 is exit(4), and a bare number is the signal that killed the child. Signals that are not
// crashes become 0xE0000000 plus their number: SIGTERM, 15, gives 0xE000000F. Exit code 253 stands
// for the stack overflow, 0xC00000FD.
TEST(PresetProbe, wait_statuses_map_to_probe_codes) {
    struct Case {
        int status;
        uint32_t code;
    };
    const Case cases[] = {
        {0 << 8, 0},           {4 << 8, 4},          {3 << 8, 3},         {1 << 8, 1},
        {253 << 8, 0xC00000FD}, {SIGSEGV, 0xC0000005}, {SIGBUS, 0xC0000006}, {SIGILL, 0xC000001D},
        {SIGFPE, 0xC0000094},  {SIGABRT, 0xC0000409}, {SIGSYS, 0xC000001C},  {SIGTRAP, 0xC0000420},
        {SIGKILL, 0xE0000009}, {SIGTERM, 0xE000000F}, {SIGINT, 0xE0000002},
    };
    for (const Case& c : cases) EXPECT_EQ(lrs_probe::code_from_status(c.status), c.code) << c.status;
}

// The verdict is a pure function of the exit code, the way the child was run and its report, so
// each row needs no process. The interesting rows are those where the same code leads to different
// results: 6 with its reported frames, and 0xC00000FD with the two flags.
TEST(PresetProbe, verdicts_by_code_optimizer_and_compiler_hook) {
    const std::string p = "/s/x.slangp";
    const std::string overflow = p + " crashed a test run (0xC00000FD, a stack overflow in the shader compiler), so it was not loaded";
    lrs_probe::Report compile_error;
    compile_error.error = "compile: x.slang:9: 'y' : undeclared identifier";
    lrs_probe::Report slow;
    // The message rounds to a tenth of a second, so 2345 ms has to read "2.3 s".
    slow.frame_ms = 2345;
    lrs_probe::Report stalled;  // cut off in the second frame: nothing measured
    stalled.stalled = true;
    lrs_probe::Report stalled_after_slow = slow;
    stalled_after_slow.stalled = true;
    lrs_probe::Report stalled_after_quick = stalled;
    // A measured frame of 120 ms is quick, so a stall after it says nothing about the preset and
    // the result must stay "not tested".
    stalled_after_quick.frame_ms = 120;
    struct Case {
        uint32_t code;
        // The two flags matter together for a stack overflow. Only an optimized run with the
        // compiler hook in place asks for a second run without the optimizer. Without the hook, or
        // when the run was already unoptimized, the overflow is final.
        bool unoptimized, hooked;
        // Where numbers are used, 1 and 2 are a pass with and without the optimizer, 3 is a
        // failure and 4 is an end without a verdict. The 0 goes with a rerun, because nothing has
        // been decided yet.
        int result;
        bool rerun;
        std::string error;
        lrs_probe::Report report = {};
    };
    const Case cases[] = {
        {0, false, false, 1, false, ""},
        {0, true, false, 2, false, ""},
        {4, false, false, 3, false,
         p + " cannot be drawn on this renderer (GL rejected one of its passes in a test run), so it was not loaded"},
        // A compile cut off by the time limit has failed.
        {0xDEAD, false, false, GB_PROBE_FAILED, false,
         p + " did not finish compiling within five minutes in a test run, so it was not loaded"},
        {0xDEAD, true, true, GB_PROBE_FAILED, false,
         p + " did not finish compiling within five minutes in a test run, so it was not loaded"},
        // A load that fails in the test run is a failure, with the library's words.
        {5, false, false, 3, false,
         p + " failed its test run (compile: x.slang:9: 'y' : undeclared identifier), so it was not loaded",
         compile_error},
        {5, false, false, 3, false, p + " failed its test run (it did not load), so it was not loaded"},
        {6, false, false, GB_PROBE_SLOW, false, p + " took 2.3 s a frame in a test run, so it was turned off", slow},
        // A cut-off is a verdict only beside a measured frame that is slow.
        {6, false, false, GB_PROBE_SLOW, false, p + " took 2.3 s a frame in a test run, so it was turned off",
         stalled_after_slow},
        {6, false, false, GB_PROBE_NOT_TESTED, false,
         p + ": a frame of the test run did not end within 10.0 s, so it was not loaded this time; it is tested again "
             "next time",
         stalled},
        {6, false, false, GB_PROBE_NOT_TESTED, false,
         p + ": a frame of the test run did not end within 10.0 s, so it was not loaded this time; it is tested again "
             "next time",
         stalled_after_quick},
        {6, false, false, GB_PROBE_NOT_TESTED, false,
         p + ": the test run measured no frame, so it was not loaded this time; it is tested again next time"},
        {0xC00000FD, true, true, 3, false,
         p + " crashed a test run (0xC00000FD, a stack overflow in the shader compiler even with its optimizer off), so it was not loaded"},
        {0xC00000FD, false, false, 3, false, overflow},
        {0xC00000FD, false, true, 0, true, ""},
        {0xC0000005, false, false, 3, false, p + " crashed a test run (0xC0000005), so it was not loaded"},
        // Killed from outside (the OOM killer, a user): no verdict.
        {0xE0000009, false, false, GB_PROBE_NOT_TESTED, false,
         p + ": the test run was ended from outside (signal 9), so it was not loaded this time; it is tested again "
             "next time"},
        {0xE000000F, true, true, GB_PROBE_NOT_TESTED, false,
         p + ": the test run was ended from outside (signal 15), so it was not loaded this time; it is tested again "
             "next time"},
        {0xC000001C, false, false, 3, false, p + " crashed a test run (0xC000001C), so it was not loaded"},
        {1, false, false, 4, false, ""},
        {3, true, true, 4, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        lrs_probe::Verdict fallback{};
        const lrs_probe::Verdict v = lrs_probe::verdict(c.code, c.unoptimized, c.hooked, p, &fallback, c.report);
        EXPECT_EQ(v.result, c.result);
        EXPECT_EQ(v.rerun_unoptimized, c.rerun);
        EXPECT_EQ(v.error, c.error);
        // With a rerun the verdict itself carries no error. The fallback holds the text for the
        // first run's overflow, in the same words as an overflow without the hook.
        if (c.rerun) {
            EXPECT_EQ(fallback.error, overflow);
        }
    }
}

// ---------------------------------------------------------------- probe processes

uint64_t g_fake_now = 0;
// Time stands still unless a test adds to g_fake_now. At 1000 ticks a second one tick is a
// millisecond, so adding 299000 lets 299 seconds pass at once.
uint64_t fake_counter(void) { return g_fake_now; }
uint64_t fake_frequency(void) { return 1000; }
const probe_process::Clock kFakeClock = {fake_counter, fake_frequency};

// Polls until a verdict, advancing the fake clock by `step_ms` a poll.
int poll_until_done(uint64_t step_ms, int max_polls = 2000) {
    // A step of 0 keeps the time limits out of play, so a slow machine cannot turn a test of an
    // exit code into a time-out. The 2000 polls are 5 ms apart, which gives the child at least ten
    // real seconds.
    for (int i = 0; i < max_polls; ++i) {
        const int r = gb_lrs_probe_poll();
        if (r != GB_PROBE_RUNNING) return r;
        g_fake_now += step_ms;
        // A real sleep in spite of the fake clock: the child is a real process and needs time to
        // run and exit.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child gave no verdict in all the polls. Returning lets the caller's check fail instead
    // of hanging the test program.
    return -1;
}

// Polls with the clock standing still until `ready` holds.
bool poll_until(bool (*ready)(void)) {
    for (int i = 0; i < 1000; ++i) {
        // The poll comes before the question because polling is what reads the child's report
        // lines. A verdict at this point means that the child ended before the awaited state was
        // seen, so the wait has failed.
        if (gb_lrs_probe_poll() != GB_PROBE_RUNNING) return false;
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A zombie still answers signal 0, so the first half alone tells an ended child that was collected
// from one that was not. The second half confirms that this process has no such child left to wait
// for.
bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && ::waitpid(pid, nullptr, WNOHANG) < 0; }

TEST(PresetProbe, small_children_exit_crash_overflow_and_hang) {
    probe_process::set_clock(&kFakeClock);
    // With no test run there is nothing to poll and no time counted, and an empty path does not
    // start one.
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_NONE);
    EXPECT_EQ(gb_lrs_probe_seconds(), 0.0);
    EXPECT_EQ(gb_lrs_probe_start(""), GB_PROBE_NONE);
    struct Case {
        // The text goes in as the preset path and serves as the small child's instructions, which
        // is why messages and log lines below name the preset "exit:4" or "hang".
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
        // Emptied so that the reason left by one case cannot satisfy the check of the next.
        gb_lrs_set_error("");
        ASSERT_EQ(gb_lrs_probe_start(c.child), GB_PROBE_RUNNING);
        // The pid is taken while the child runs, because running_child no longer gives it once a
        // verdict has ended the run.
        const pid_t pid = lrs_probe::running_child();
        testing::internal::CaptureStderr();
        const int result = poll_until_done(0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        // A refusal's reason goes to the log too, not only to the window.
        const std::string reason = c.error[0] ? std::string("[SHADER] ") + gb_lrs_error() + "\n" : "";
        // The whole log is compared, so a further line fails the test. A pass and an end without a
        // verdict log the exit line alone; a refusal adds its reason as a second line.
        EXPECT_EQ(log, std::string("[SHADER] probe of ") + c.child + ": " + c.logged + "\n" + reason);
        EXPECT_NE(std::string(gb_lrs_error()).find(c.error), std::string::npos) << gb_lrs_error();
        EXPECT_TRUE(reaped(pid));
    }

    // A hang is killed once the clock passes 300 s, not before.
    ASSERT_EQ(gb_lrs_probe_start("hang"), GB_PROBE_RUNNING);
    const pid_t hung = lrs_probe::running_child();
    // 299 seconds are still within the limit. The 1000 ticks added next reach exactly 300 seconds,
    // and reaching the limit is enough to end the child.
    g_fake_now += 299000;
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_RUNNING);
    EXPECT_NEAR(gb_lrs_probe_seconds(), 299.0, 0.01);
    g_fake_now += 1000;
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("[SHADER] probe of hang: exit 0x0000DEAD\n[SHADER] ") + gb_lrs_error() + "\n");
    // The time-out is logged with a code of its own, 0xDEAD, and counts as a failure, unlike a
    // kill from outside in the cases that follow.
    EXPECT_STREQ(gb_lrs_error(), "hang did not finish compiling within five minutes in a test run, so it was not loaded");
    EXPECT_TRUE(reaped(hung));

    // Killed from outside while it compiles, as the OOM killer would: no
    // verdict, like a time-out, whatever the signal.
    for (const int signal : {SIGKILL, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(gb_lrs_probe_start("say:hang:pass 3 200"), GB_PROBE_RUNNING);
        const pid_t killed = lrs_probe::running_child();
        // Waiting for the reported pass makes sure that the child is up and past its start before
        // the signal is sent.
        ASSERT_TRUE(poll_until([] { return gb_lrs_probe_progress(nullptr) == 3; }));
        ASSERT_EQ(::kill(killed, signal), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(poll_until_done(0), GB_PROBE_NOT_TESTED);
        char logged[80];
        // The expected code is the signal's number in the low bits of 0xE0000000, so SIGKILL, 9,
        // is logged as 0xE0000009 and SIGHUP, 1, as 0xE0000001.
        std::snprintf(logged, sizeof logged, "[SHADER] probe of say:hang:pass 3 200: exit 0x%08X\n", 0xE0000000u | signal);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(logged) + "[SHADER] " + gb_lrs_error() + "\n");
        EXPECT_NE(std::string(gb_lrs_error()).find("ended from outside"), std::string::npos) << gb_lrs_error();
        EXPECT_TRUE(reaped(killed));
    }

    // A child reaped by someone else passed no test: its end is unknown.
    ASSERT_EQ(gb_lrs_probe_start("exit:0"), GB_PROBE_RUNNING);
    // This blocking wait takes the exit status away, so the probe's own wait finds no child.
    // Though the child did exit with 0, the probe must report code 0x7F and no verdict rather than
    // a pass.
    ASSERT_EQ(::waitpid(lrs_probe::running_child(), nullptr, 0), lrs_probe::running_child());
    testing::internal::CaptureStderr();
    EXPECT_EQ(poll_until_done(0), GB_PROBE_NONE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[SHADER] probe of exit:0: exit 0x0000007F\n");

    // Cancel kills and reaps without a verdict; a new start cancels the old.
    ASSERT_EQ(gb_lrs_probe_start("hang"), GB_PROBE_RUNNING);
    const pid_t first = lrs_probe::running_child();
    // Started without a cancel in between. The first child has to be gone by the time this call
    // returns, since the next check does not poll.
    ASSERT_EQ(gb_lrs_probe_start("hang"), GB_PROBE_RUNNING);
    EXPECT_TRUE(reaped(first));
    const pid_t second = lrs_probe::running_child();
    testing::internal::CaptureStderr();
    // Captured to show that a cancel logs nothing. It works at once as well: the child is reaped
    // on return and the next poll finds no run.
    gb_lrs_probe_cancel();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(reaped(second));
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_NONE);
    // The fake clock is global to the process, so it is taken out again for the later tests that
    // measure real time.
    probe_process::set_clock(nullptr);
}

TEST(PresetProbe, report_lines_give_progress_errors_and_judged_frames) {
    lrs_probe::Report r;
    // The lines mix good reports with ones to ignore: "pass 9 4" claims more passes than there
    // are, "pass x" has no numbers, and "nonsense" is no report. None of them may disturb the 3 of
    // 4 read before.
    for (const char* line : {"pass 0 4", "pass 3 4", "pass 9 4", "pass x", "drawing", "frame 1500.0", "frame 1200.5",
                             "frame 1300", "error compile: a.slang:3: bad", "nonsense"})
        lrs_probe::read_report_line(line, std::string(line).rfind("frame 1500", 0) == 0 ? 0 : 1, &r);
    EXPECT_EQ(r.passes_done, 3);
    EXPECT_EQ(r.passes_total, 4);
    EXPECT_TRUE(r.drawing);
    EXPECT_DOUBLE_EQ(r.frame_ms, 1200.5);  // the fastest after the first
    EXPECT_EQ(r.error, "compile: a.slang:3: bad");
}

TEST(PresetProbe, children_report_progress_load_errors_and_frames_that_stall) {
    // A child named "say:END:LINES" reports the lines, parted by "|", and then ends as END says:
    // it hangs, or it exits with that number. The time limits run on the fake clock, so no test
    // waits for them.
    probe_process::set_clock(&kFakeClock);
    // The passes compiled so far, as the child tells them.
    ASSERT_EQ(gb_lrs_probe_start("say:hang:pass 0 4|pass 2 4"), GB_PROBE_RUNNING);
    ASSERT_TRUE(poll_until([] { return gb_lrs_probe_progress(nullptr) == 2; }));
    int total = 0;
    EXPECT_EQ(gb_lrs_probe_progress(&total), 2);
    EXPECT_EQ(total, 4);
    gb_lrs_probe_cancel();
    // Without a run both numbers are 0, and the total is written and not left at the 4 from
    // before, so a caller never shows a stale count.
    EXPECT_EQ(gb_lrs_probe_progress(&total), 0);
    EXPECT_EQ(total, 0);

    // A load that fails in the test run is recorded as failed, in its words.
    gb_lrs_set_error("");
    ASSERT_EQ(gb_lrs_probe_start("say:5:pass 0 1|error compile: x.slang:9: boom"), GB_PROBE_RUNNING);
    // Exit code 5 stands for a load that failed, and the "error" line supplies the words in the
    // brackets. The long preset name in the message is simply the child's instruction text.
    EXPECT_EQ(poll_until_done(0), GB_PROBE_FAILED);
    EXPECT_STREQ(gb_lrs_error(), "say:5:pass 0 1|error compile: x.slang:9: boom failed its test run (compile: x.slang:9: "
                                 "boom), so it was not loaded");

    // A child that draws too slowly says so by its exit code.
    ASSERT_EQ(gb_lrs_probe_start("say:6:drawing|frame 900|frame 1800|frame 1700"), GB_PROBE_RUNNING);
    // The first frame, 900 ms, is not judged. Of the other two the faster one counts, so 1700 ms
    // is reported as 1.7 s.
    EXPECT_EQ(poll_until_done(0), GB_PROBE_SLOW);
    EXPECT_NE(std::string(gb_lrs_error()).find(" took 1.7 s a frame in a test run, so it was turned off"),
              std::string::npos)
        << gb_lrs_error();

    // The first frame holds the driver's compile: however long it takes,
    // only the five minutes end it.
    ASSERT_EQ(gb_lrs_probe_start("say:hang:pass 1 1|drawing"), GB_PROBE_RUNNING);
    ASSERT_TRUE(poll_until([] { return gb_lrs_probe_progress(nullptr) == 1; }));
    for (int i = 0; i < 20; ++i) {  // the "drawing" line is read with the pass line or soon after
        EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_RUNNING);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Two minutes are far past the ten seconds allowed to a later frame but within the five
    // minutes for the whole run, so a child that is still drawing its first frame must go on.
    g_fake_now += 120000;
    EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_RUNNING);
    gb_lrs_probe_cancel();

    // A later frame that sits is ended after ten seconds there, not before,
    // and well before the compile's five minutes; with no frame measured
    // that is no verdict, beside a slow measured frame it is.
    struct Stall {
        const char* child;
        // How many frame lines must have been read before the clock moves. The ten seconds count
        // from the last report, so moving the clock earlier would measure from the wrong moment.
        int frames;
        int result;
        const char* error;
    };
    const Stall stalls[] = {
        {"say:hang:drawing|frame 40000", 1, GB_PROBE_NOT_TESTED,
         ": a frame of the test run did not end within 10.0 s, so it was not loaded this time; it is tested again next "
         "time"},
        {"say:hang:drawing|frame 40000|frame 2500", 2, GB_PROBE_SLOW,
         " took 2.5 s a frame in a test run, so it was turned off"},
    };
    for (const Stall& c : stalls) {
        SCOPED_TRACE(c.child);
        // poll_until takes a plain function pointer, so its lambda cannot capture and reads this
        // static instead. It is assigned separately because a static's initializer would run for
        // the first case alone.
        static int frames;
        frames = c.frames;
        ASSERT_EQ(gb_lrs_probe_start(c.child), GB_PROBE_RUNNING);
        const pid_t pid = lrs_probe::running_child();
        // The child's last report line is read in a poll before the clock moves.
        ASSERT_TRUE(poll_until([] { return lrs_probe::frames_seen() == frames; }));
        // 9900 ms leave the child running and the next 100 ms reach the ten-second cut-off. The
        // 40000 ms frame is the first and does not count, so the first case has nothing measured,
        // while the second has its 2500 ms frame and is judged slow.
        g_fake_now += 9900;
        EXPECT_EQ(gb_lrs_probe_poll(), GB_PROBE_RUNNING);
        g_fake_now += 100;
        testing::internal::CaptureStderr();
        EXPECT_EQ(gb_lrs_probe_poll(), c.result);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(gb_lrs_error()), c.child + std::string(c.error));
        EXPECT_TRUE(reaped(pid));
    }
    probe_process::set_clock(nullptr);
}

// A state of the process in /proc ('Z' for a zombie), or 0 once it is gone.
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // A process that is gone has no stat file, so the read fails and the answer is 0.
    if (!std::getline(in, text)) return 0;
    // The line reads "pid (name) state ...", and the name may itself hold blanks and brackets. The
    // search therefore starts from the last closing bracket, and the state is two characters after
    // it.
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : 0;
}

TEST(PresetProbe, a_test_run_ends_when_the_game_ends_without_a_word) {
    // A game that quits at once (as the debug server's "quit" does) while
    // its test run compiles: the child must not run on under init.
    int pipe_fds[2];
    // The pipe carries the test run's pid from the forked game to this process, which has no other
    // way to learn it.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t game = ::fork();
    ASSERT_GE(game, 0);
    if (game == 0) {
        ::close(pipe_fds[0]);
        // Stays -1 when the run did not start. It is sent all the same, so that the test fails at
        // its check for a positive pid instead of waiting for data.
        pid_t child = -1;
        if (gb_lrs_probe_start("hang") == GB_PROBE_RUNNING) child = lrs_probe::running_child();
        if (::write(pipe_fds[1], &child, sizeof(child)) != sizeof(child)) std::_Exit(2);
        // _Exit leaves without destructors or exit handlers, so nothing in the game gets a chance
        // to cancel the run. It also keeps the forked copy from going on with the remaining tests.
        std::_Exit(0);
    }
    ::close(pipe_fds[1]);
    // The write end had to be closed in this process first: as long as it is open here, a game
    // that died before writing would leave the read below waiting for ever.
    pid_t child = -1;
    ASSERT_EQ(::read(pipe_fds[0], &child, sizeof(child)), static_cast<ssize_t>(sizeof(child)));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(game, &status, 0), game);
    ASSERT_GT(child, 0);
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        const char state = process_state(child);
        // The run is the game's child and not this process's, so it cannot be waited for and its
        // state is read from /proc. A zombie counts as ended, because collecting it is up to
        // whichever process inherited it.
        ended = state == 0 || state == 'Z';
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the test run " << child << " outlived its game";
    // Clears away a survivor, so that a failed check does not leave a hanging process behind.
    if (!ended) ::kill(child, SIGKILL);
}

TEST(PresetProbe, a_test_run_prints_nothing_of_its_own) {
    // The child's output would read like a second start of the game.
    testing::internal::CaptureStderr();
    ASSERT_EQ(gb_lrs_probe_start("say:0:pass 0 1"), GB_PROBE_RUNNING);
    EXPECT_EQ(poll_until_done(0), GB_PROBE_OK);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[SHADER] probe of say:0:pass 0 1: exit 0x00000000\n");
}

// Polls a test run on the real clock until its verdict, or -1.
int poll_real_until_done(std::chrono::seconds limit = std::chrono::seconds(180)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const int r = gb_lrs_probe_poll();
        if (r != GB_PROBE_RUNNING) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The run is still going at the deadline. It is cancelled so that the next test does not begin
    // with a child of this one.
    gb_lrs_probe_cancel();
    return -1;
}

// The test run's frames are judged by the processor time the child spent
// on them. Two busy threads at the game's priority share one processor
// with the child (at its lower priority; all three are kept on that
// processor, so the rest of the machine cannot take the load off): the
// child waits more than a second for each frame of 80 ms of work, which is
// no slow preset. A frame of 1.1 s of work stays slow.
TEST(PresetProbe, a_busy_machine_does_not_make_a_quick_test_run_slow) {
    // Kept to restore the process's processors at the end, since the pinning would slow down the
    // tests that follow.
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    // The first processor this process may use is looked up rather than assumed to be 0, which a
    // container or a restricted process may not be allowed to run on.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);  // inherited by the threads and the child below
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 2; ++i)
        load.emplace_back([&stop] {
            // Volatile keeps the compiler from removing a loop whose result nobody uses. Without
            // the loop the threads would put no load on the processor.
            volatile uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    gb_lrs_set_error("");
    const auto started = std::chrono::steady_clock::now();
    // The result is kept and not asserted here: leaving the test while the load threads are still
    // joinable would end the whole program. The checks wait until the threads have been joined.
    const int start = gb_lrs_probe_start("frames:80");
    testing::internal::CaptureStderr();
    const int busy = start == GB_PROBE_RUNNING ? poll_real_until_done() : start;
    testing::internal::GetCapturedStderr();
    const auto took = std::chrono::steady_clock::now() - started;
    stop.store(true);
    for (std::thread& t : load) t.join();
    ::sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(busy, GB_PROBE_OK) << gb_lrs_error();
    // Three frames of 80 ms took seconds: the load held the child back.
    EXPECT_GT(took, std::chrono::milliseconds(3000)) << "the load did not slow the test run; the check proves nothing";

    // A frame past the second stays slow. A machine so busy that a frame
    // sits for the cut-off gives no verdict: that round is tried again.
    int slow = GB_PROBE_NOT_TESTED;
    // At most three rounds, and another only after a round without a verdict. A verdict of any
    // other kind ends the loop and is judged below.
    for (int attempt = 0; attempt < 3 && slow == GB_PROBE_NOT_TESTED; ++attempt) {
        gb_lrs_set_error("");
        ASSERT_EQ(gb_lrs_probe_start("frames:1100"), GB_PROBE_RUNNING);
        testing::internal::CaptureStderr();
        slow = poll_real_until_done();
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(slow, GB_PROBE_SLOW) << gb_lrs_error();
    EXPECT_EQ(std::string(gb_lrs_error()), "frames:1100 took 1.1 s a frame in a test run, so it was turned off");
}

// The cost is the calling thread's processor time plus that of the busiest other thread, limited
// by the wall clock. For the workers that share a frame this is 100 + 400 = 500 ms, not the
// process's 900. On the idle machine 250 + 250 exceeds the 300 ms that passed, so 300 is the
// answer.
TEST(PresetProbe, a_frame_costs_the_callers_time_and_the_busiest_other_threads_never_more_than_the_wall) {
    using lrs_probe::FrameClock;
    struct Case {
        const char* name;
        FrameClock start, end;
        double ms;
    };
    // Builds a clock reading from milliseconds, while the fields hold nanoseconds. The thread list
    // is taken by value, so scaling it in place does not touch the caller's, and thread 1 is the
    // caller unless told otherwise.
    auto at = [](uint64_t wall, uint64_t cpu, std::vector<std::pair<long, uint64_t>> threads, long self = 1) {
        FrameClock c;
        c.wall_ns = wall * 1000000u;
        c.cpu_ns = cpu * 1000000u;
        c.self = self;
        for (auto& t : threads) t.second *= 1000000u;
        c.threads = threads;
        return c;
    };
    const Case cases[] = {
        {"one thread waiting for the processor", at(0, 0, {{1, 0}}), at(3000, 250, {{1, 250}}), 250},
        {"workers share the frame", at(0, 0, {{1, 0}, {2, 0}, {3, 0}}), at(2000, 900, {{1, 100}, {2, 400}, {3, 400}}),
         500},
        {"an idle machine: the wall clock", at(0, 0, {{1, 0}, {2, 0}}), at(300, 500, {{1, 250}, {2, 250}}), 300},
        {"a worker started within the frame", at(0, 0, {{1, 0}}), at(2000, 700, {{1, 100}, {7, 600}}), 700},
        {"no threads read: the process", at(0, 0, {}), at(2000, 800, {}), 800},
    };
    // A thread missing from the first reading counts from zero: thread 7 adds its full 600 ms to
    // the caller's 100. With no thread list on either side the process's own time, 800 ms, is
    // used.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(lrs_probe::frame_cost_ms(c.start, c.end), c.ms) << c.name;
}

// ---------------------------------------------------------------- probe cache

using PresetProbeCache = Folders;

// A verdict is kept for the preset's file: the key is the same whichever
// way KESTRUN_SHADER_DIR names the folder, or without it, so a preset that
// failed is not tested again because the folder was named.
TEST_F(PresetProbeCache, a_file_keeps_its_key_however_the_shader_folder_is_named) {
    fs::create_directories(assets("shaders/crt"));
    // The link has a different name but leads to the same folder, so comparing the text of the
    // paths would not be enough to find the key.
    fs::create_directory_symlink(assets("shaders"), root / "link");
    const std::string old_cwd = fs::current_path().string();
    // Two of the names below are relative and resolve only from here. The working directory
    // belongs to the whole process, so it is put back before TearDown deletes this folder.
    fs::current_path(root);
    for (const std::string& named : {std::string(), assets("shaders"), assets("shaders/"), assets("shaders//"),
                                     std::string("assets/shaders"), std::string("./assets/shaders/"),
                                     (root / "link").string(), assets("shaders/crt/..")}) {
        if (named.empty()) ::unsetenv("KESTRUN_SHADER_DIR");
        else ::setenv("KESTRUN_SHADER_DIR", named.c_str(), 1);
        // The path is built from the folder as named and then turned back into a key. The preset
        // is never created, so the key must not depend on the file being there.
        EXPECT_EQ(slang_probe_key(slang_preset_path("crt/a.slangp")), "crt/a.slangp") << named;
        EXPECT_EQ(slang_probe_key(assets("shaders/crt/a.slangp")), "crt/a.slangp") << named;
        // Files outside it keep their whole path, the folder itself too.
        EXPECT_EQ(slang_probe_key("/elsewhere/a.slangp"), "/elsewhere/a.slangp") << named;
        // A neighbour of the shader folder is outside it, and the folder with nothing after it has
        // no relative name, so both keep the path as given.
        EXPECT_EQ(slang_probe_key(assets("other/a.slangp")), assets("other/a.slangp")) << named;
        EXPECT_EQ(slang_probe_key(assets("shaders/")), assets("shaders/")) << named;
    }
    ::unsetenv("KESTRUN_SHADER_DIR");
    fs::current_path(old_cwd);
}

TEST_F(PresetProbeCache, keys_and_the_cache_file) {
    auto& probe = lrs_state().probe;
    fs::create_directories(assets("shaders"));
    EXPECT_EQ(slang_probe_key(assets("shaders/crt/a.slangp")), "crt/a.slangp");
    EXPECT_EQ(slang_probe_key(assets("shaders/")), assets("shaders/"));
    EXPECT_EQ(slang_probe_key("/elsewhere/a.slangp"), "/elsewhere/a.slangp");

    // Each line is a verdict, a stamp and then the key, which runs to the end of the line and may
    // hold blanks. An unknown verdict such as "maybe" costs that line alone, but a stamp that is
    // no number ends the reading, so "never.slangp" is not loaded. That leaves three keys, as
    // b.slangp appears twice.
    write_file(state("librashader_probe.txt"),
               "ok 12 crt/with blanks.slangp\n"
               "maybe 3 skipped\n"
               "failed -5 b.slangp\n"
               "ok-unoptimized 7 a.slangp\n"
               "ok 99 b.slangp\n"
               "ok notanumber c.slangp\n"
               "ok 1 never.slangp\n");
    slang_probe_cache_load();
    ASSERT_EQ(probe.slang_probe_cache.size(), 3u);
    EXPECT_EQ(probe.slang_probe_cache["crt/with blanks.slangp"].stamp, 12);
    EXPECT_EQ(probe.slang_probe_cache["a.slangp"].result, GB_PROBE_OK_UNOPTIMIZED);
    EXPECT_EQ(probe.slang_probe_cache["b.slangp"].result, GB_PROBE_OK);  // the last line read wins
    EXPECT_EQ(probe.slang_probe_cache["b.slangp"].stamp, 99);
    // Loaded once per process.
    write_file(state("librashader_probe.txt"), "");
    // The file is empty by now, so three entries still in memory show that the second call did not
    // read it.
    slang_probe_cache_load();
    EXPECT_EQ(probe.slang_probe_cache.size(), 3u);

    // Two entries that the file cannot hold: a line break in the key would split its line, and a
    // result of 0 has no word to stand for it. The save leaves both out and writes the rest in the
    // order of their keys.
    probe.slang_probe_cache["bad\nkey.slangp"] = {1, GB_PROBE_FAILED};
    probe.slang_probe_cache["zero.slangp"] = {1, 0};
    slang_probe_cache_save();
    EXPECT_EQ(read_file(state("librashader_probe.txt")),
              "ok-unoptimized 7 a.slangp\nok 99 b.slangp\nok 12 crt/with blanks.slangp\n");
    // No temporary file may stay behind beside the cache after a save.
    EXPECT_FALSE(fs::exists(state("librashader_probe.txt.tmp")));
}

// ---------------------------------------------------------------- selection

struct FakeWorld {
    // These switches are what the fake calls answer. A test changes them between two steps to play
    // a lost GL context, a missing library or a load that fails.
    bool gl = true, available = true, load_ok = true;
    // Grows together with load_unoptimized, one entry a load, so equal indexes belong to the same
    // call. An empty path is recorded when the chain is turned off.
    std::vector<std::string> loads;
    std::vector<bool> load_unoptimized;
    std::vector<std::string> probes;
    // What each poll answers until the test sets something else. It is separate from
    // probe_start_result, so that a run which cannot start and one which ends without a verdict
    // can be played apart.
    int probe_result = GB_PROBE_RUNNING;
    int probe_start_result = GB_PROBE_RUNNING;
    int cancels = 0, saves = 0;
    std::string error;
    std::vector<GBLrsParam> params;
    // Owns the characters that the name pointers in params refer to, so the two lists are filled
    // together by set_params and names must not change on its own.
    std::vector<std::string> names;
    std::vector<std::pair<std::string, float>> sets;
    int passes_done = 0, passes_total = 0;
    double slow_ms = 0;
    // What the bridge's error call returns. It is kept apart from error, which records the text
    // that the selection code sets, so a test can tell which side the words came from.
    std::string bridge_error;
};
// The fake calls are plain functions without captures and reach the test's data through this
// pointer. The fixture sets it before it installs them.
FakeWorld* w = nullptr;

// Filled by position, so the entries must stay in the order of the struct's members. Two
// neighbours of the same signature, such as the cancel and save counters, would change places
// without a compile error.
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
        // An unknown name gives -1, which lets the selection pass over a stored value that the
        // loaded preset has no parameter for.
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
    [](int* total) {
        *total = w->passes_total;
        return w->passes_done;
    },
    [] { return w->slow_ms; },
    [] { return w->bridge_error.c_str(); },
};

class SlangSelect : public Folders {
protected:
    void SetUp() override {
        // The base goes first because it creates the folders that assets() points into. The world
        // is reset before the calls are installed, so the selection code never meets data of an
        // earlier test.
        Folders::SetUp();
        world = FakeWorld{};
        w = &world;
        slang_select_set_calls(&kFakeCalls);
        gb_slang_prefs().slang_preset_pref.clear();
        gb_slang_panel().select.slang_running_pref.clear();
        gb_slang_panel().select.slang_probing_pref.clear();
        gb_slang_prefs().slang_load_pending = gb_slang_panel().select.slang_explicit = false;
        gb_slang_prefs().slang_param_prefs.clear();
        fs::create_directories(assets("shaders"));
        // Real files, since the selection compares their stamps with those in the cache. The
        // contents are irrelevant here, as loading and probing are faked.
        write_file(assets("shaders/a.slangp"), "a");
        write_file(assets("shaders/b.slangp"), "b");
        lrs_state().probe.slang_probe_cache_loaded = true;  // no file: start empty
    }
    void TearDown() override {
        // The calls are taken out before the fixture and its world are destroyed, so that no later
        // step reaches them through the global pointer.
        slang_select_set_calls(nullptr);
        Folders::TearDown();
    }
    void set_params(std::vector<std::tuple<std::string, float, float>> list) {
        world.names.clear();
        world.params.clear();
        // All the names are stored before the first pointer to one is taken. Adding another name
        // later could move the strings and leave the earlier pointers dangling.
        for (auto& [name, initial, value] : list) world.names.push_back(name);
        for (size_t i = 0; i < list.size(); ++i)
            world.params.push_back({world.names[i].c_str(), "", 0, 1, 0.1f, std::get<1>(list[i]), std::get<2>(list[i])});
    }
    FakeWorld world;
};

TEST_F(SlangSelect, a_new_preset_is_probed_then_recorded_and_loaded) {
    // Selecting only stores and saves the choice and marks it as pending. The work is done by
    // slang_apply_pending, one stage a call: start the probe, poll it, then record the verdict and
    // load.
    slang_select("a.slangp");
    EXPECT_EQ(world.saves, 1);
    EXPECT_TRUE(gb_slang_prefs().slang_load_pending);
    slang_apply_pending();
    EXPECT_EQ(world.probes, std::vector<std::string>{assets("shaders/a.slangp")});
    EXPECT_EQ(gb_slang_panel().select.slang_probing_pref, "a.slangp");
    EXPECT_TRUE(world.loads.empty());
    slang_apply_pending();  // still running
    EXPECT_TRUE(world.loads.empty());
    world.probe_result = GB_PROBE_OK;
    // The step that sees the verdict also writes the cache and loads, so the path, the running
    // preset and the stamp are all checked after this one call.
    slang_apply_pending();
    EXPECT_EQ(world.loads, std::vector<std::string>{assets("shaders/a.slangp")});
    EXPECT_EQ(gb_slang_panel().select.slang_running_pref, "a.slangp");
    EXPECT_EQ(lrs_state().probe.slang_probe_cache["a.slangp"].result, GB_PROBE_OK);
    EXPECT_EQ(lrs_state().probe.slang_probe_cache["a.slangp"].stamp, slang_file_stamp(assets("shaders/a.slangp")));
    EXPECT_EQ(read_file(state("librashader_probe.txt")).rfind("ok ", 0), 0u);
    EXPECT_EQ(world.saves, 1);  // probing and loading never write the preferences
    EXPECT_EQ(slang_take_notice(), "a.slangp is on.");

    // Unchanged, it loads at the next step without a probe.
    gb_slang_prefs().slang_load_pending = true;
    // The stored verdict has the file's present stamp, so the preset loads again while the number
    // of probes stays at 1. The altered stamp below makes the verdict stale, and a second probe
    // starts.
    slang_apply_pending();
    EXPECT_EQ(world.probes.size(), 1u);
    EXPECT_EQ(world.loads.size(), 2u);
    // A new stamp probes it again.
    lrs_state().probe.slang_probe_cache["a.slangp"].stamp += 1;
    gb_slang_prefs().slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.probes.size(), 2u);
}

TEST_F(SlangSelect, transitions_of_probe_results_and_cached_verdicts) {
    // Passed without the optimizer: every load is unoptimized.
    lrs_state().probe.slang_probe_cache["a.slangp"] = {slang_file_stamp(assets("shaders/a.slangp")),
                                                         GB_PROBE_OK_UNOPTIMIZED};
    // The verdict is placed in the cache with the right stamp, so no probe is needed and its
    // unoptimized flag must reach the load.
    slang_select("a.slangp");
    slang_apply_pending();
    ASSERT_EQ(world.loads.size(), 1u);
    EXPECT_TRUE(world.load_unoptimized[0]);

    // A failing probe reverts to the running preset, recording the failure.
    slang_select("b.slangp");
    slang_apply_pending();
    world.probe_result = GB_PROBE_FAILED;
    slang_apply_pending();
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "a.slangp");
    EXPECT_EQ(lrs_state().probe.slang_probe_cache["b.slangp"].result, GB_PROBE_FAILED);
    // Still one load: "a.slangp" was running all the while its rival was tested in another
    // process, so going back to it needs no reload.
    EXPECT_EQ(world.loads.size(), 1u);

    // Not explicit (start-up, "Reload"): the cached failure is told, not retested.
    gb_slang_prefs().slang_preset_pref = "b.slangp";
    gb_slang_prefs().slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.error, "b.slangp failed a test run before, so it was not loaded. Pick it again to retest it.");
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "a.slangp");
    // The count is still the one probe from before: a step that no pick started is content with
    // the stored failure.
    EXPECT_EQ(world.probes.size(), 1u);
    // Picked again: tested again.
    slang_select("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(world.probes.size(), 2u);
    // A probe that ends without a verdict loads in-process, recording nothing.
    world.probe_result = GB_PROBE_NONE;
    // The earlier failure is removed first, so that the count below shows what this run recorded,
    // which has to be nothing.
    lrs_state().probe.slang_probe_cache.erase("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(world.loads.back(), assets("shaders/b.slangp"));
    EXPECT_EQ(lrs_state().probe.slang_probe_cache.count("b.slangp"), 0u);
    // A probe that cannot start loads directly.
    world.probe_start_result = GB_PROBE_NONE;
    slang_select("a.slangp");
    // Cleared after the selection, because the stored pass of "a.slangp" would otherwise load it
    // without trying to start a probe.
    lrs_state().probe.slang_probe_cache.clear();
    slang_apply_pending();
    EXPECT_EQ(world.loads.back(), assets("shaders/a.slangp"));
    EXPECT_EQ(gb_slang_panel().select.slang_running_pref, "a.slangp");
}

TEST_F(SlangSelect, selecting_while_probing_cancels_and_off_turns_the_chain_off) {
    auto& sel = gb_slang_panel().select;
    slang_select("a.slangp");
    slang_apply_pending();
    ASSERT_EQ(sel.slang_probing_pref, "a.slangp");
    slang_select("b.slangp");
    // The cancel happens in the selection itself and not at the next step, so the old run cannot
    // deliver its verdict to the new choice.
    EXPECT_EQ(world.cancels, 1);
    EXPECT_EQ(sel.slang_probing_pref, "");
    slang_apply_pending();
    EXPECT_EQ(world.probes.back(), assets("shaders/b.slangp"));

    gb_slang_prefs().slang_param_prefs["gamma"] = 2.0f;
    slang_select("");
    // The values belonged to the preset that was on and are dropped as soon as another choice is
    // made, before any step runs.
    EXPECT_TRUE(gb_slang_prefs().slang_param_prefs.empty());
    slang_apply_pending();
    EXPECT_EQ(world.loads.back(), "");
    EXPECT_EQ(sel.slang_running_pref, "");

    // Without a GL context the step does nothing.
    world.gl = false;
    slang_select("a.slangp");
    slang_apply_pending();
    // The request stays pending, so it can be carried out by a later step that has a context.
    EXPECT_TRUE(gb_slang_prefs().slang_load_pending);
}

TEST_F(SlangSelect, parameter_values_are_reapplied_after_a_load_and_rebuilt_on_revert) {
    set_params({{"alpha", 0.5f, 0.5f}, {"beta", 0.25f, 0.25f}});
    lrs_state().probe.slang_probe_cache["a.slangp"] = {slang_file_stamp(assets("shaders/a.slangp")), GB_PROBE_OK};
    gb_slang_prefs().slang_preset_pref = "a.slangp";
    // Written straight into the preferences, as they would be after a start, because making a
    // selection empties the stored values.
    gb_slang_prefs().slang_param_prefs = {{"beta", 0.75f}, {"missing", 3.0f}};
    gb_slang_prefs().slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.sets, (std::vector<std::pair<std::string, float>>{{"beta", 0.75f}}));
    EXPECT_EQ(gb_slang_prefs().slang_param_prefs.count("missing"), 1u);  // kept for a preset that has it

    // A failed load reverts: the running chain's changed values are stored again.
    set_params({{"alpha", 0.5f, 0.9f}, {"beta", 0.25f, 0.25f}, {"nan", 1.0f, std::nanf("")}});
    world.load_ok = false;
    lrs_state().probe.slang_probe_cache["b.slangp"] = {slang_file_stamp(assets("shaders/b.slangp")), GB_PROBE_OK};
    const int saves = world.saves;
    slang_select("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "a.slangp");
    EXPECT_EQ(gb_slang_prefs().slang_param_prefs.size(), 2u);
    EXPECT_FLOAT_EQ(gb_slang_prefs().slang_param_prefs["alpha"], 0.9f);
    EXPECT_TRUE(std::isnan(gb_slang_prefs().slang_param_prefs["nan"]));
    EXPECT_EQ(world.saves, saves + 2);  // the selection and the revert

    // Without librashader a failed load keeps the choice for a later run.
    world.available = false;
    slang_select("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "b.slangp");
}

TEST_F(SlangSelect, at_start_up_a_cached_failure_empties_the_choice) {
    lrs_state().probe.slang_probe_cache["b.slangp"] = {slang_file_stamp(assets("shaders/b.slangp")), GB_PROBE_FAILED};
    gb_slang_prefs().slang_preset_pref = "b.slangp";
    gb_slang_prefs().slang_load_pending = true;
    slang_apply_pending();
    EXPECT_EQ(world.error, "b.slangp failed a test run before, so it was not loaded. Pick it again to retest it.");
    // Nothing is running yet, so going back to the running preset means off, and this is saved.
    // With a preset on, the same stored failure returns to that one.
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "");
    EXPECT_EQ(world.saves, 1);
    EXPECT_TRUE(world.loads.empty());
    EXPECT_TRUE(world.probes.empty());
}

TEST_F(SlangSelect, a_test_run_ended_from_outside_is_no_verdict_and_keeps_the_choice) {
    slang_select("a.slangp");
    // Counted after the selection, which saves once itself, so the comparison below is about the
    // steps alone.
    const int saves = world.saves;
    slang_apply_pending();
    world.probe_result = GB_PROBE_NOT_TESTED;
    world.bridge_error = "/x/a.slangp: the test run was ended from outside";
    slang_apply_pending();
    EXPECT_EQ(lrs_state().probe.slang_probe_cache.count("a.slangp"), 0u);
    EXPECT_FALSE(fs::exists(state("librashader_probe.txt")));
    EXPECT_TRUE(world.loads.empty());
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "a.slangp");  // tested again at the next start
    EXPECT_EQ(world.saves, saves);
    EXPECT_EQ(slang_take_notice(), "/x/a.slangp: the test run was ended from outside");
    // Taking a notice removes it, so each is shown once.
    EXPECT_EQ(slang_take_notice(), "");
    // The next start tests it again.
    gb_slang_prefs().slang_load_pending = true;
    world.probe_result = GB_PROBE_RUNNING;
    slang_apply_pending();
    EXPECT_EQ(world.probes.size(), 2u);
}

// A compile that runs into the time limit (set short here) is recorded as
// failed with its reason, so later starts do not spend the limit on it
// again; picked by the player, it is tested again.
TEST_F(SlangSelect, a_test_run_past_its_limit_fails_and_is_tested_again_only_when_picked) {
    // Here the real test-run calls replace the fakes while loading and saving stay fake. The
    // struct is static because the selection code keeps using it after the call that installs it,
    // until TearDown takes it out.
    static SlangSelectCalls calls;
    calls = kFakeCalls;
    calls.probe_start = gb_lrs_probe_start;
    calls.probe_poll = gb_lrs_probe_poll;
    calls.probe_cancel = gb_lrs_probe_cancel;
    calls.probe_progress = gb_lrs_probe_progress;
    calls.set_error = gb_lrs_set_error;
    calls.error = gb_lrs_error;
    slang_select_set_calls(&calls);
    // One real second instead of the five minutes. The message checked below still says five
    // minutes, since its text is fixed and not made from the limit.
    lrs_probe::set_time_limit_seconds(1.0);
    write_file(assets("shaders/hang.slangp"), "never compiles");
    auto& sel = gb_slang_panel().select;

    slang_select("hang.slangp");
    slang_apply_pending();
    ASSERT_EQ(sel.slang_probing_pref, "hang.slangp");
    ASSERT_GT(lrs_probe::running_child(), 0);
    testing::internal::CaptureStderr();
    // Each step polls the child. The pending name is emptied by the verdict, and the cap of 1000
    // rounds, ten seconds or more, keeps a run that is never ended from blocking the test.
    for (int i = 0; i < 1000 && !sel.slang_probing_pref.empty(); ++i) {
        slang_apply_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(sel.slang_probing_pref, "");
    EXPECT_EQ(lrs_state().probe.slang_probe_cache["hang.slangp"].result, GB_PROBE_FAILED);
    EXPECT_NE(read_file(state("librashader_probe.txt")).find("failed "), std::string::npos);
    EXPECT_EQ(slang_take_notice(), "hang.slangp did not finish compiling within five minutes in a test run, so it was not loaded");
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "") << "back to what runs";
    EXPECT_TRUE(world.loads.empty());

    // The next start names it (as KESTRUN_SHADER_PRESET would): told, not tested.
    gb_slang_prefs().slang_preset_pref = "hang.slangp";
    gb_slang_prefs().slang_load_pending = true;
    slang_apply_pending();
    // No child means that the stored failure was enough and the time limit was not spent a second
    // time.
    EXPECT_EQ(lrs_probe::running_child(), -1);
    EXPECT_STREQ(gb_lrs_error(), "hang.slangp failed a test run before, so it was not loaded. Pick it again to retest it.");
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "");

    // Picked again: tested again.
    slang_select("hang.slangp");
    slang_apply_pending();
    EXPECT_EQ(sel.slang_probing_pref, "hang.slangp");
    EXPECT_GT(lrs_probe::running_child(), 0);
    // Choosing off cancels the run that the pick above began, so the hanging child does not
    // outlive the test. The limit is global and has to be reset too, which 0 does.
    slang_select("");
    lrs_probe::set_time_limit_seconds(0);
}

TEST_F(SlangSelect, a_slow_verdict_turns_the_preset_off_for_the_next_start_too) {
    // At start-up: the remembered preset is tested, found slow, and the
    // stored choice becomes off.
    gb_slang_prefs().slang_preset_pref = "a.slangp";
    gb_slang_prefs().slang_load_pending = true;
    slang_apply_pending();
    world.probe_result = GB_PROBE_SLOW;
    world.bridge_error = "a.slangp took 2.5 s a frame in a test run, so it was turned off";
    slang_apply_pending();
    EXPECT_TRUE(world.loads.empty());
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "");
    // The one save is for turning the choice off. Nothing was selected through slang_select here,
    // so no other save can hide its absence.
    EXPECT_EQ(world.saves, 1);
    EXPECT_EQ(lrs_state().probe.slang_probe_cache["a.slangp"].result, GB_PROBE_SLOW);
    EXPECT_EQ(read_file(state("librashader_probe.txt")).rfind("slow ", 0), 0u);
    EXPECT_EQ(slang_take_notice(), world.bridge_error);
    // Picked by the player: tested again.
    slang_select("a.slangp");
    slang_apply_pending();
    EXPECT_EQ(world.probes.size(), 2u);
}

// A slow verdict may have been a busy machine's: a preset stored slow that
// start-up names (e.g. KESTRUN_SHADER_PRESET) is tested again in the test
// run, and reaches the window only when that passes.
TEST_F(SlangSelect, at_start_up_a_stored_slow_verdict_is_tested_again_and_loaded_only_when_it_passes) {
    const std::string off_before =
        "a.slangp was turned off before, since its frames took more than a second, so it was not loaded. Pick it "
        "again to retest it.";
    // Each case starts from a stored slow verdict and differs in how the new test run goes. A
    // cut-off run keeps the choice for another start, while a run that gives no verdict or cannot
    // begin falls back to the stored one and turns the preset off.
    struct Case {
        const char* name;
        int start_result;  // what starting the test run gives
        int result;        // its verdict
        bool loaded;
        int stored;        // the verdict kept afterwards
        const char* choice;
        const char* notice;  // null: the test run's own words
    };
    const Case cases[] = {
        {"passes", GB_PROBE_RUNNING, GB_PROBE_OK, true, GB_PROBE_OK, "a.slangp", "a.slangp is on."},
        {"slow again", GB_PROBE_RUNNING, GB_PROBE_SLOW, false, GB_PROBE_SLOW, "", nullptr},
        {"cut off", GB_PROBE_RUNNING, GB_PROBE_NOT_TESTED, false, GB_PROBE_SLOW, "a.slangp", nullptr},
        {"no verdict", GB_PROBE_RUNNING, GB_PROBE_NONE, false, GB_PROBE_SLOW, "", off_before.c_str()},
        {"cannot start", GB_PROBE_NONE, GB_PROBE_RUNNING, false, GB_PROBE_SLOW, "", off_before.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning to the member keeps its address, so the global pointer used by the fake calls
        // stays valid from case to case.
        world = FakeWorld{};
        gb_slang_panel().select.slang_running_pref.clear();
        // Stored afresh for each case, since the one that passes replaces the slow verdict. The
        // stamp is the file's own, so the entry is not simply ignored as out of date.
        lrs_state().probe.slang_probe_cache["a.slangp"] = {slang_file_stamp(assets("shaders/a.slangp")), GB_PROBE_SLOW};
        gb_slang_prefs().slang_preset_pref = "a.slangp";
        gb_slang_prefs().slang_load_pending = true;
        world.probe_start_result = c.start_result;
        slang_apply_pending();
        EXPECT_EQ(world.probes, std::vector<std::string>{assets("shaders/a.slangp")});
        EXPECT_TRUE(world.loads.empty());  // never before a verdict
        world.probe_result = c.result;
        world.bridge_error = "the test run's words";
        // In the case that cannot start, the step before has already settled everything, and this
        // one has to leave the result as it is.
        slang_apply_pending();
        EXPECT_EQ(world.loads, c.loaded ? std::vector<std::string>{assets("shaders/a.slangp")} : std::vector<std::string>{});
        // Only a new verdict may replace the stored one. A run that was cut off, ended without a
        // result or did not begin leaves it slow.
        EXPECT_EQ(lrs_state().probe.slang_probe_cache["a.slangp"].result, c.stored);
        EXPECT_EQ(gb_slang_prefs().slang_preset_pref, c.choice);
        EXPECT_EQ(slang_take_notice(), c.notice ? c.notice : world.bridge_error);
    }
}

TEST_F(SlangSelect, frames_too_slow_in_the_window_turn_the_preset_off_and_save_off) {
    lrs_state().probe.slang_probe_cache["a.slangp"] = {slang_file_stamp(assets("shaders/a.slangp")), GB_PROBE_OK};
    gb_slang_prefs().slang_preset_pref = "a.slangp";
    gb_slang_prefs().slang_param_prefs["gamma"] = 2.0f;
    gb_slang_prefs().slang_load_pending = true;
    slang_apply_pending();
    ASSERT_EQ(gb_slang_panel().select.slang_running_pref, "a.slangp");
    // Nothing is pending now, yet the step still looks at the pace of the frames. A slow time of 0
    // must not cause a reload or turn the preset off.
    slang_apply_pending();  // frames at a normal pace
    EXPECT_EQ(world.loads.size(), 1u);
    world.slow_ms = 4321;
    testing::internal::CaptureStderr();
    // The pace in the window outweighs the test run: the stored pass becomes a slow verdict, the
    // chain is unloaded with an empty path, and the choice and its parameter values are dropped
    // and saved. The 4321 ms are told as 4.3 s.
    slang_apply_pending();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(world.loads.back(), "");
    EXPECT_EQ(gb_slang_panel().select.slang_running_pref, "");
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "");
    EXPECT_TRUE(gb_slang_prefs().slang_param_prefs.empty());
    EXPECT_EQ(world.saves, 1);
    EXPECT_EQ(lrs_state().probe.slang_probe_cache["a.slangp"].result, GB_PROBE_SLOW);
    const std::string told = "a.slangp took 4.3 s a frame in this window, so it was turned off";
    EXPECT_EQ(world.error, told);
    EXPECT_EQ(slang_take_notice(), told);
}

TEST_F(SlangSelect, compiles_and_failures_are_told_in_the_game) {
    EXPECT_EQ(slang_progress_notice(), "");
    slang_select("a.slangp");
    slang_apply_pending();
    // Until the child has told how many passes there are, the total is 0 and the notice leaves the
    // numbers out.
    EXPECT_EQ(slang_progress_notice(), "Compiling a.slangp...");
    world.passes_total = 12;
    world.passes_done = 4;
    // The notice names the pass in progress, one more than those finished, so 4 done reads as pass
    // 5. With all 12 done the number stays at 12 and does not become 13.
    EXPECT_EQ(slang_progress_notice(), "Compiling a.slangp (pass 5 of 12)...");
    world.passes_done = 12;
    EXPECT_EQ(slang_progress_notice(), "Compiling a.slangp (pass 12 of 12)...");
    world.probe_result = GB_PROBE_FAILED;
    world.bridge_error = "a.slangp failed its test run (compile: boom), so it was not loaded";
    slang_apply_pending();
    EXPECT_EQ(slang_progress_notice(), "");
    EXPECT_EQ(slang_take_notice(), world.bridge_error);
    // A load that fails in the game's own process says so too.
    lrs_state().probe.slang_probe_cache["b.slangp"] = {slang_file_stamp(assets("shaders/b.slangp")), GB_PROBE_OK};
    // A stored pass leads straight to the load, so this failure comes from the game's own process.
    // Its notice puts the preset's name before the bridge's words, whereas a test run's words are
    // passed on unchanged.
    world.load_ok = false;
    world.bridge_error = "compile: nope";
    slang_select("b.slangp");
    slang_apply_pending();
    EXPECT_EQ(slang_take_notice(), "b.slangp did not load: compile: nope");
}

}  // namespace
