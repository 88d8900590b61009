// State files of the demo cartridge on its translated code, headless: every
// state the program itself saves in play loads again, and a file whose CPU
// record puts the CPU where the translation runs nothing is refused through
// the same loader the slot keys, the menu and the debug server use, with the
// game going on as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/generated_code.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"
#include "tests/frontend_slots/unrunnable_state.h"
#include "tests/support/demo_cartridge.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kFrameCounter = 0xC005;  // the demo counts its frames here
const int kTrialFrames = gbrt_state_trial_frames();

class DemoStates : public ::testing::Test, protected kestrun_test::DemoCartridge {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-states-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("KESTRUN_STATE_DIR", dir_.c_str(), 1);
        gb_host_paths_reset();
        ASSERT_NO_FATAL_FAILURE(load_demo());
        // As the program runs it: the translation alone, no interpreter.
        ctx->config.interpreter_disabled = 1;
        ctx->joypad[0] = ctx->joypad[1] = 0xFF;
    }
    void TearDown() override {
        gb_platform_register_context(nullptr);
        gb_context_destroy(ctx);
        ::unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
        fs::remove_all(dir_);
    }
    uint16_t demo_frames() {
        return static_cast<uint16_t>(gb_read8(ctx, kFrameCounter) | gb_read8(ctx, kFrameCounter + 1) << 8);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            gb_reset_frame(ctx);
            ctx->stopped = 0;
            while (!ctx->frame_done) gb_run_cycles(ctx, kFrameCyclesDefault);
        }
    }
    std::vector<uint8_t> snapshot() {
        std::vector<uint8_t> s(gb_state_size(ctx));
        gb_state_save(ctx, s.data());
        return s;
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    // What loading `file` through the front-end's loader and playing on
    // did, in a child process, so that a load that ends the game fails the
    // case instead of the test program.
    struct Outcome {
        bool ended_normally = false;
        bool loaded = false;
        bool kept = false;  // refused, and the machine (battery RAM too) as it was
        long load_ms = -1;  // how long the load held the game
        std::string log;
    };
    // `setup` runs in the child before the load (a process limit, a hook).
    Outcome try_state(const std::string& file, const std::function<void()>& setup = {}) {
        Outcome out;
        int fds[2];
        if (::pipe(fds) != 0) return out;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fds[1], 2);
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) ::dup2(quiet, 1);
            ::close(fds[0]);
            const std::vector<uint8_t> before = snapshot();
            const std::vector<uint8_t> battery(ctx->eram, ctx->eram + ctx->eram_size);
            if (setup) setup();
            const auto started = std::chrono::steady_clock::now();
            const int loaded = gb_platform_load_state_path(ctx, file.c_str());
            std::fprintf(stderr, "[test] the load took %ld ms\n",
                         long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    started)
                                  .count()));
            const bool kept = !loaded && snapshot() == before &&
                              std::vector<uint8_t>(ctx->eram, ctx->eram + ctx->eram_size) == battery;
            // A random machine may keep its screen off: frames end by the
            // clock's own limit then.
            for (int i = 0; i < 60; ++i) gb_run_frame(ctx);
            std::fflush(stderr);
            ::_exit(loaded ? 11 : kept ? 10 : 12);
        }
        ::close(fds[1]);
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) out.log.append(chunk, size_t(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        out.ended_normally = WIFEXITED(status) && WEXITSTATUS(status) >= 10 && WEXITSTATUS(status) <= 12;
        out.loaded = out.ended_normally && WEXITSTATUS(status) == 11;
        out.kept = out.ended_normally && WEXITSTATUS(status) == 10;
        const size_t took = out.log.find("[test] the load took ");
        if (took != std::string::npos) out.load_ms = std::atol(out.log.c_str() + took + 21);
        return out;
    }
    std::string dir_;
};

}  // namespace

// The front-end serves the slot keys between slices of a frame, so a state
// can be taken wherever a slice ends: in the home bank, in a switched bank,
// in the OAM-DMA routine in HRAM. Slices of a few hundred cycles over a
// stretch of play with input reach all of them; each state loads again.
TEST_F(DemoStates, every_state_the_program_saves_in_play_loads_again) {
    const std::string file = path("play.state1");
    int saved = 0, in_hram = 0, in_bank = 0;
    for (int f = 0; f < 240; ++f) {
        ctx->joypad[0] = (f / 30) % 2 ? 0xFE : 0xF7;  // right, then down, by turns
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        for (int slice = 0; !ctx->frame_done; ++slice) {
            gb_run_cycles(ctx, 200 + 37 * (slice % 11));
            if (ctx->frame_done || slice % 3) continue;
            ASSERT_EQ(gb_context_save_state_file(ctx, file.c_str()), 1);
            const uint16_t pc = ctx->pc;
            // Every 16th load is tried for its first frames as the program
            // tries it (a trial forks and plays, too slow for every one).
            gbrt_set_state_trial_frames(saved % 16 == 0 ? kTrialFrames : 0);
            testing::internal::CaptureStdout();
            const int loaded = gb_context_load_state_file(ctx, file.c_str());
            testing::internal::GetCapturedStdout();
            gbrt_set_state_trial_frames(kTrialFrames);
            ASSERT_EQ(loaded, 1) << "frame " << f << " pc " << std::hex << pc;
            ++saved;
            in_hram += pc >= 0xFF80;
            in_bank += pc >= 0x4000 && pc < 0x8000;
        }
    }
    EXPECT_GT(saved, 1000);
    EXPECT_GT(in_hram, 0) << "some states were taken inside the HRAM routine";
    EXPECT_GT(in_bank, 0) << "and some in a switched bank";
    EXPECT_GT(demo_frames(), 200);
}

TEST_F(DemoStates, a_state_with_the_cpu_where_nothing_runs_is_refused_and_play_goes_on) {
    frames(30);
    const uint16_t live_pc = ctx->pc;
    struct Case {
        const char* name;
        uint16_t pc;
    };
    const Case cases[] = {{"work RAM", 0xC000}, {"HRAM past the routine", 0xFFA0}, {"an operand of the routine", 0xFF81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is the demo's own state with only the program counter moved.
        ctx->pc = c.pc;
        const std::string file = path("bad.state2");
        ASSERT_EQ(gb_context_save_state_file(ctx, file.c_str()), 1);
        ctx->pc = live_pc;
        const std::vector<uint8_t> before = snapshot();
        testing::internal::CaptureStderr();
        // The slot keys and the menu load through load_savestate_slot, the
        // debug server through gb_platform_load_state_path: one loader.
        EXPECT_EQ(gb_platform_load_state_path(ctx, file.c_str()), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Savestate refused"), std::string::npos) << err;
        EXPECT_EQ(snapshot(), before) << "the game is as it was";
    }
    // And it plays on (a refused file installed would have stopped it here).
    const uint16_t counted = demo_frames();
    frames(20);
    EXPECT_EQ(uint16_t(demo_frames() - counted), 20);

    // The slot keys' path says so on screen, not "Loaded".
    ctx->pc = 0xC000;
    char slot_file[512];
    sdl_get_savestate_path(slot_file, ctx, 1);
    ASSERT_EQ(gb_context_save_state_file(ctx, slot_file), 1);
    ctx->pc = live_pc;
    const std::vector<uint8_t> before = snapshot();
    testing::internal::CaptureStderr();
    load_savestate_slot(ctx, 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text.rfind("Load slot 2 failed", 0), 0u) << gb_frontend().prefs.savestate_status_text;
    EXPECT_EQ(snapshot(), before);
}

// The loader checks every record it installs, not the PC alone: each of
// these passed the PC check once and then ended the game ("[NATIVE]
// Uncompiled writable-memory execution", SIGABRT) within a frame. Each is
// refused with its reason, the machine and its battery RAM as they were,
// and the game plays on; a record the cartridge can hold loads.
TEST_F(DemoStates, records_this_build_cannot_run_are_refused_and_play_goes_on) {
    frames(30);
    const std::vector<uint8_t> live = snapshot();
    // A RET in the home bank that the translation runs, for a stack whose
    // top sends it into work RAM.
    const uint16_t ret_at = translated_home_ret(rom.data());
    ASSERT_NE(ret_at, 0);
    auto dma = [](uint8_t source) {
        return [source](GBContext* c) {
            c->dma.active = 1;
            c->dma.source_high = source;
            c->dma.progress = 0;
            c->dma.cycles_remaining = 640;
        };
    };
    struct Case {
        const char* name;
        std::function<void(GBContext*)> edit;
        const char* said;  // null: it loads and plays
    } cases[] = {
        {"PC 3FFD", [](GBContext* c) { c->pc = 0x3FFD; }, "it puts the CPU at 3FFD, in the last bytes of a ROM bank"},
        {"PC 3FFF", [](GBContext* c) { c->pc = 0x3FFF; }, "it puts the CPU at 3FFF, in the last bytes of a ROM bank"},
        {"PC 7FFD", [](GBContext* c) { c->pc = 0x7FFD; }, "it puts the CPU at 7FFD, in the last bytes of a ROM bank"},
        {"PC 7FFF", [](GBContext* c) { c->pc = 0x7FFF; }, "it puts the CPU at 7FFF, in the last bytes of a ROM bank"},
        {"OAM DMA from C000 under code in ROM", dma(0xC0), "its OAM DMA record copies from C000 while the CPU runs code"},
        {"OAM DMA from ROM under code in ROM", dma(0x40), "its OAM DMA record copies from 4000 while the CPU runs code"},
        {"OAM DMA from FE00", dma(0xFE), "its OAM DMA record copies from FE00, which the console cannot copy from"},
        {"mapper type 05", [](GBContext* c) { c->mbc_type = 0x05; },
         "its mapper record names cartridge type 05, and this cartridge is type 1B"},
        {"a stack that returns into work RAM",
         [ret_at](GBContext* c) { return_into_work_ram(c, ret_at); },
         "the state could not be run ([NATIVE] Uncompiled writable-memory execution 001:C000"},
        {"ROM bank 0, which MBC5 can show", [](GBContext* c) { c->rom_bank = 0; }, nullptr},
        {"the demo's own state", [](GBContext*) {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gb_state_load(ctx, live.data());
        c.edit(ctx);
        const std::string file = path("crafted.state2");
        ASSERT_EQ(gb_context_save_state_file(ctx, file.c_str()), 1);
        gb_state_load(ctx, live.data());
        const Outcome out = try_state(file);
        ASSERT_TRUE(out.ended_normally) << "the game was ended: " << out.log;
        if (c.said) {
            EXPECT_TRUE(out.kept) << out.log;
            EXPECT_NE(out.log.find("[GBRT] Savestate refused: " + file + ": " + c.said), std::string::npos) << out.log;
            EXPECT_NE(out.log.find("the game goes on as it was"), std::string::npos) << out.log;
        } else {
            EXPECT_TRUE(out.loaded) << out.log;
        }
    }

    // Through the slot keys the notice says why.
    gb_state_load(ctx, live.data());
    ASSERT_NO_FATAL_FAILURE(save_unrunnable_slot(ctx, live, ret_at, 3));
    const std::vector<uint8_t> before = snapshot();
    testing::internal::CaptureStderr();
    load_savestate_slot(ctx, 3);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().slots.state_notice, "Failed to load state from slot 4: the state could not be run.");
    EXPECT_EQ(snapshot(), before);
}

// A good header over a random body: whatever the seed, the load is refused
// with the machine as it was, or it loads and plays; it never ends the game.
// Half the cases keep the good CPU record, so the memories and the first
// frames are what is judged.
TEST_F(DemoStates, a_good_header_over_a_random_body_never_ends_the_game) {
    frames(30);
    const std::string good = path("good.state1");
    ASSERT_EQ(gb_context_save_state_file(ctx, good.c_str()), 1);
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), size_t(GBRT_STATE_HEADER_SIZE + GBRT_STATE_CPU_BLOCK_SIZE));
    int refused = 0;
    for (const bool keep_cpu : {false, true})
        for (unsigned seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(std::string(keep_cpu ? "good CPU record, " : "") + "seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::vector<uint8_t> body = bytes;
            const size_t from = GBRT_STATE_HEADER_SIZE + (keep_cpu ? GBRT_STATE_CPU_BLOCK_SIZE : 0);
            for (size_t i = from; i < body.size(); ++i) body[i] = uint8_t(random());
            const std::string file = path("random.state3");
            {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
            }
            const Outcome out = try_state(file);
            ASSERT_TRUE(out.ended_normally) << "the game was ended: " << out.log;
            EXPECT_TRUE(out.loaded || out.kept) << "refused, but the machine changed: " << out.log;
            refused += out.kept;
        }
    EXPECT_GT(refused, 0);
}

// The account at its process limit: the trial's fork fails. Root is held to
// no such limit, so the child becomes nobody first.
void at_the_process_limit() {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(20);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(21);
}

// When the trial in a child process cannot tell (no process for it, or a
// child that stops and never answers), that is no pass: the frames are
// tried in the game's own process, a state that cannot run is refused with
// the game as it was, a good one loads, and the game is held for far less
// than the child's old five seconds.
TEST_F(DemoStates, a_trial_that_cannot_tell_is_no_pass_and_holds_the_game_briefly) {
    frames(30);
    const std::vector<uint8_t> live = snapshot();
    const uint16_t ret_at = translated_home_ret(rom.data());
    ASSERT_NE(ret_at, 0);
    const std::string good = path("good.state1"), bad = path("unrunnable.state2");
    ASSERT_EQ(gb_context_save_state_file(ctx, good.c_str()), 1);
    return_into_work_ram(ctx, ret_at);
    ASSERT_EQ(gb_context_save_state_file(ctx, bad.c_str()), 1);
    gb_state_load(ctx, live.data());
    // Readable by the account the process-limit case runs as.
    for (const std::string& p : {dir_, good, bad}) ASSERT_EQ(::chmod(p.c_str(), p == dir_ ? 0755 : 0644), 0);
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* told;
    } cases[] = {
        {"no process for the trial", at_the_process_limit, "(no process: Resource temporarily unavailable)"},
        {"a trial child that stops", [this] { ctx->hooks.trial_child = [] { ::raise(SIGSTOP); }; },
         "(no answer within 250 ms)"},
        {"a trial child that waits forever", [this] { ctx->hooks.trial_child = [] { for (;;) ::pause(); }; },
         "(no answer within 250 ms)"},
    };
    for (const Case& c : cases) {
        for (const std::string* file : {&bad, &good}) {
            SCOPED_TRACE(std::string(c.name) + (file == &bad ? ", a state that cannot run" : ", a good state"));
            const Outcome out = try_state(*file, c.setup);
            ASSERT_TRUE(out.ended_normally) << "the game was ended: " << out.log;
            EXPECT_NE(out.log.find("[GBRT] Savestate " + *file + ": the trial in a process of its own told nothing " +
                                   c.told + "; its first frames are tried here"),
                      std::string::npos)
                << out.log;
            if (file == &bad) {
                EXPECT_TRUE(out.kept) << out.log;
                EXPECT_NE(out.log.find("[GBRT] Savestate refused: " + bad +
                                       ": the state could not be run ([NATIVE] Uncompiled writable-memory execution "
                                       "001:C000; interpreter disabled); the game goes on as it was"),
                          std::string::npos)
                    << out.log;
            } else {
                EXPECT_TRUE(out.loaded) << out.log;
            }
            EXPECT_GE(out.load_ms, 0) << out.log;
            EXPECT_LT(out.load_ms, 2000) << out.log;
        }
    }
}

// Whatever the trial said (here a child that passes every state), the
// loaded state's first frames run with the machine from before the load in
// hand: when they reach code this build cannot run, the game goes back
// there and plays on, with its battery RAM as it was, and the player is
// told. Through the slot keys and through a path (the debug server's load).
TEST_F(DemoStates, a_loaded_state_that_cannot_run_sends_the_game_back_whatever_the_trial_said) {
    frames(30);
    const std::vector<uint8_t> live = snapshot();
    const uint16_t ret_at = translated_home_ret(rom.data());
    ASSERT_NE(ret_at, 0);
    ASSERT_NO_FATAL_FAILURE(save_unrunnable_slot(ctx, live, ret_at, 3));
    char slot_file[512];
    sdl_get_savestate_path(slot_file, ctx, 3);
    struct Case {
        const char* name;
        bool by_slot;
        const char* notice;
    } cases[] = {
        {"the slot keys", true, "Failed to load state from slot 4: the state could not be run."},
        {"a path", false, "Failed to load the state: the state could not be run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ctx->hooks.trial_child = [] { ::_exit(0); };
            const std::vector<uint8_t> battery(ctx->eram, ctx->eram + ctx->eram_size);
            const uint16_t counted = demo_frames();
            int loaded = 0;
            if (c.by_slot) {
                load_savestate_slot(ctx, 3);
                loaded = gb_frontend().prefs.savestate_status_text.rfind("Load slot 4 succeeded", 0) == 0;
            } else {
                loaded = gb_platform_load_state_path(ctx, slot_file);
            }
            gb_frontend().slots.state_notice.clear();
            frames(21);
            const bool plays_on = uint16_t(demo_frames() - counted) >= 20;
            const bool battery_kept = std::vector<uint8_t>(ctx->eram, ctx->eram + ctx->eram_size) == battery;
            std::fprintf(stderr, "[test] loaded=%d plays_on=%d battery_kept=%d notice=%s\n", loaded, plays_on,
                         battery_kept, gb_frontend().slots.state_notice.c_str());
            std::fflush(stderr);
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string log;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) log.append(chunk, size_t(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the game was ended: " << log;
        EXPECT_NE(log.find("[GBRT] Savestate " + std::string(slot_file) +
                           ": the state could not be run ([NATIVE] Uncompiled writable-memory execution 001:C000; "
                           "interpreter disabled); the game goes back to where it was before the load"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string("[test] loaded=1 plays_on=1 battery_kept=1 notice=") + c.notice + "\n"),
                  std::string::npos)
            << log;
    }
}

// The trial's child holds nothing of the game's open (the debug client's
// connection, here a socket) and ends with the game, even while stopped.
TEST_F(DemoStates, the_trial_child_holds_nothing_open_and_ends_with_the_game) {
    frames(30);
    const std::string file = path("good.state1");
    ASSERT_EQ(gb_context_save_state_file(ctx, file.c_str()), 1);
    // The stopped child, its game killed, comes back to this process.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int connection[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, connection), 0);
    static std::string s_pid_file;
    s_pid_file = path("trial.pid");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t game = ::fork();
    ASSERT_GE(game, 0);
    if (game == 0) {
        ::close(connection[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, 2);
        gbrt_set_state_trial_timeout_ms(60000);
        ctx->hooks.trial_child = [] {
            const pid_t self = ::getpid();
            const int out = ::open(s_pid_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || ::write(out, &self, sizeof self) != ssize_t(sizeof self)) ::_exit(6);
            ::close(out);
            ::raise(SIGSTOP);
        };
        gb_platform_load_state_path(ctx, file.c_str());
        ::_exit(0);
    }
    ::close(connection[1]);
    pid_t trial = -1;
    std::error_code missing;
    for (int i = 0; i < 2000 && fs::file_size(s_pid_file, missing) != sizeof trial; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(s_pid_file, std::ios::binary).read(reinterpret_cast<char*>(&trial), sizeof trial);
    ASSERT_GT(trial, 0) << "no trial child";
    // Stopped at its hook: every descriptor it holds is there to see.
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(trial) + "/stat");
        std::string pid_text, name, state;
        stat >> pid_text >> name >> state;
        if (state == "T") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int open_fds = 0;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(trial) + "/fd")) {
        const int n = std::atoi(fd.path().filename().c_str());
        EXPECT_LE(n, 2) << "the trial child holds " << fs::read_symlink(fd.path());
        ++open_fds;
    }
    EXPECT_GT(open_fds, 0);
    ASSERT_EQ(::kill(game, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(game, &status, 0), game);
    // The trial child is gone with its game, not left stopped.
    pid_t done = 0;
    for (int i = 0; i < 500 && (done = ::waitpid(trial, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    if (done != trial) {
        ::kill(trial, SIGKILL);
        ::waitpid(trial, nullptr, 0);
        FAIL() << "the trial child outlived its game";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ::close(connection[0]);
}
