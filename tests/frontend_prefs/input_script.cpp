// Input scripts: token parsing, evaluation by frame and by cycle, script
// files, the live recording and the "--record" file, each replayed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/input_script.h"
#include "runtime/bus.h"
#include "test_support.h"

namespace {

// Feeds scripts to the evaluator as text or as a file and reads back the joypad lines for a chosen
// frame and cycle; a cleared bit is a pressed button. The recorders are tested the other way
// round: keys are applied, the written text is compared, and some of it is replayed through the
// script readers. Recorders that could block or that run under a file-size limit work in a forked
// child, which keeps both effects out of the test process. Everything meets in gb_frontend(), so
// SetUp releases the lines and registers the fixture's context, and TearDown takes the context
// away and closes the recorders and the script.
class Script : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_state_dir();
        gb_frontend().input.input_hooks = GBInputHooks{};
        set_default_input_bindings(gb_frontend().input);
        // The lines are active low: 0xFF means that nothing is pressed.
        gb_frontend().input.manual_joypad_dpad = gb_frontend().input.manual_joypad_buttons = 0xFF;
        std::memset(io_, 0xFF, sizeof(io_));
        std::memset(&ctx_, 0, sizeof(ctx_));
        ctx_.io = io_;
        ctx_.joypad[0] = ctx_.joypad[1] = 0xFF;
        gb_frontend().run.registered_ctx = &ctx_;
    }
    void TearDown() override {
        // The context is a member of the fixture, so the shared pointer must be cleared before the
        // fixture is destroyed.
        gb_frontend().run.registered_ctx = nullptr;
        gb_platform_set_input_record_file(nullptr);
        gb_platform_stop_recording();
        gb_platform_set_input_script(nullptr);
    }
    // Scripted lines as one byte: directions low nibble, buttons high.
    int at(uint64_t frame, uint64_t cycle) {
        evaluate_input_script(gb_frontend().script, gb_frontend().input, gb_frontend().run.registered_ctx, frame, cycle);
        // With Up and Right scripted, the directions give 0x0A and the idle buttons 0xF0, together
        // 0xFA.
        return (gb_frontend().input.script_joypad_dpad & 0x0F) | ((gb_frontend().input.script_joypad_buttons & 0x0F) << 4);
    }
    std::string dir_;
    uint8_t io_[129];
    GBContext ctx_;
};

constexpr int kIdle = 0xFF;
constexpr int kA = 0xEF;        // A line low
constexpr int kB = 0xDF;
constexpr int kUpRight = 0xFA;  // up (bit 2) and right (bit 0) low

TEST_F(Script, tokens_are_accepted_or_rejected_by_form) {
    // No prefix or an F in either case counts frames, a C in either case counts cycles, and blanks
    // around the parts are dropped. An empty button word is a valid entry that presses nothing,
    // but a duration must be there and be above zero. A start too large for 64 bits is refused
    // instead of being cut.
    const struct { const char* token; bool ok; int32_t kind; uint64_t start, duration; } cases[] = {
        {"60:A:10", true, GB_INPUT_KIND_FRAME, 60, 10},
        {"F60:A:10", true, GB_INPUT_KIND_FRAME, 60, 10},
        {"f60:A:10", true, GB_INPUT_KIND_FRAME, 60, 10},
        {"C70224:UR:35112", true, GB_INPUT_KIND_CYCLE, 70224, 35112},
        {" c5 : A : 3 ", true, GB_INPUT_KIND_CYCLE, 5, 3},
        {"F0::5", true, GB_INPUT_KIND_FRAME, 0, 5},
        {"F60:A:0", false, 0, 0, 0},
        {"F60:A", false, 0, 0, 0},
        {":A:5", false, 0, 0, 0},
        {"F6x:A:5", false, 0, 0, 0},
        {"F6:A:5x", false, 0, 0, 0},
        {"F6:A:-5", false, 0, 0, 0},
        {"X6:A:5", false, 0, 0, 0},
        {"F99999999999999999999:A:5", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        gb_platform_set_input_script(c.token);
        // Each call replaces the script before it: the first rejected token follows an accepted
        // one and must bring the count back to 0.
        ASSERT_EQ(gb_frontend().script.script_count, c.ok ? 1 : 0) << c.token;
        if (!c.ok) continue;
        EXPECT_EQ(gb_frontend().script.input_script[0].kind, c.kind) << c.token;
        EXPECT_EQ(gb_frontend().script.input_script[0].start, c.start) << c.token;
        EXPECT_EQ(gb_frontend().script.input_script[0].duration, c.duration) << c.token;
    }
    // Empty parts and a bad token are skipped without ending the parse, so the two good entries
    // around them both count.
    gb_platform_set_input_script(",,F1:A:1,,bad,F2:B:1,");
    EXPECT_EQ(gb_frontend().script.script_count, 2);
}

TEST_F(Script, button_letters_clear_their_lines_anywhere_in_the_word) {
    uint8_t d, b;
    // The word names all eight buttons out of order, with two characters between them that stand
    // for none and are passed over.
    parse_buttons("TS-BAxRLDU", &d, &b);
    // Four directions clear the four low bits; the high nibble stays set. The buttons do the same
    // in their own byte.
    EXPECT_EQ(d, 0xF0);
    EXPECT_EQ(b, 0xF0);
    parse_buttons("ua", &d, &b);  // lower case is no letter
    EXPECT_EQ(d, 0xFF);
    EXPECT_EQ(b, 0xFF);
}

TEST_F(Script, frame_and_cycle_entries_press_over_their_windows) {
    gb_platform_set_input_script("F60:A:10,C70224:UR:35112");
    // A window includes its start and excludes its end: 60 + 10 makes frame 70 the first idle one,
    // and 70224 + 35112 makes cycle 105336 the first idle one. Each kind looks only at its own
    // counter, so the last row has both active and expects 0xEF & 0xFA = 0xEA.
    const struct { uint64_t frame, cycle; int lines; } cases[] = {
        {59, 0, kIdle}, {60, 0, kA}, {69, 0, kA}, {70, 0, kIdle},
        {0, 70223, kIdle}, {0, 70224, kUpRight}, {0, 105335, kUpRight}, {0, 105336, kIdle},
        {65, 80000, kA & kUpRight},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.frame, c.cycle), c.lines) << c.frame << "/" << c.cycle;
}

TEST_F(Script, overlapping_entries_press_both) {
    // A covers frames 10 to 19 and B 15 to 24, so 17 lies in both. The third entry is active in
    // all three checks and must change nothing, as it names no button.
    gb_platform_set_input_script("F10:A:10,F15:B:10,F0::100");
    EXPECT_EQ(at(12, 0), kA);
    EXPECT_EQ(at(17, 0), kA & kB);
    EXPECT_EQ(at(22, 0), kB);
}

TEST_F(Script, scripted_lines_join_the_player_and_raise_the_interrupt) {
    gb_platform_set_input_script("F5:R:2");
    io_[0x00] = 0x20;  // directions selected
    // Bit 4 of this register is the joypad interrupt request; it starts cleared so that a new
    // request can be seen.
    io_[0x0F] = 0xE0;
    ctx_.halted = 1;
    evaluate_input_script(gb_frontend().script, gb_frontend().input, &ctx_, 4, 0);
    EXPECT_EQ(io_[0x0F] & 0x10, 0);
    evaluate_input_script(gb_frontend().script, gb_frontend().input, &ctx_, 5, 0);
    EXPECT_EQ(io_[0x0F] & 0x10, 0x10);
    // The press also wakes a halted CPU.
    EXPECT_EQ(ctx_.halted, 0);
    // joypad[0] holds the directions, and Right is bit 0, so 0xFF becomes 0xFE.
    EXPECT_EQ(ctx_.joypad[0], 0xFE);
    // Takes the request back by hand; otherwise the check after frame 6 would still see the one
    // from frame 5.
    io_[0x0F] = 0xE0;
    evaluate_input_script(gb_frontend().script, gb_frontend().input, &ctx_, 6, 0);  // still pressed: no second interrupt
    EXPECT_EQ(io_[0x0F] & 0x10, 0);
    // A duration of 2 covers frames 5 and 6, so Right is released at 7.
    evaluate_input_script(gb_frontend().script, gb_frontend().input, &ctx_, 7, 0);
    EXPECT_EQ(ctx_.joypad[0], 0xFF);
}

// Behind a menu layer the game sees every line released, scripted ones too:
// a scripted press there is no press for the game.
TEST_F(Script, a_scripted_press_behind_a_menu_raises_nothing) {
    // Static, so that the hook's lambda can read it without a capture.
    static bool menu_up;
    menu_up = true;
    gb_frontend().input.input_hooks.menu_layer_up = [] { return menu_up; };
    gb_platform_set_input_script("F5:R:10");
    io_[0x00] = 0x20;
    io_[0x0F] = 0xE0;
    evaluate_input_script(gb_frontend().script, gb_frontend().input, &ctx_, 5, 0);
    EXPECT_EQ(ctx_.joypad[0], 0xFF);
    EXPECT_EQ(io_[0x0F] & 0x10, 0);
    menu_up = false;
    // The script has held Right since frame 5, yet the press counts from here: an edge is measured
    // against what the game last saw, and behind the menu that was a released line.
    evaluate_input_script(gb_frontend().script, gb_frontend().input, &ctx_, 6, 0);  // the menu closed: Right is a new press
    EXPECT_EQ(ctx_.joypad[0], 0xFE);
    EXPECT_EQ(io_[0x0F] & 0x10, 0x10);
    gb_frontend().input.input_hooks.menu_layer_up = nullptr;
}

TEST_F(Script, script_file_holds_each_word_until_the_next_line) {
    const std::string path = dir_ + "inputs.txt";
    // The comment, the blank line and the line without a frame number give no entry. The lone "-"
    // does give one: it is what ends the A.
    write_text(path, "# header\n\n10 A\n20 -\nbroken line\n30 B\n");
    gb_platform_load_script_file(path.c_str());
    ASSERT_EQ(gb_frontend().script.script_count, 3);
    // Each word lasts up to the frame before the next entry, so A holds from 10 to 19. The last
    // word has no successor and is still held at frame 4000000000.
    const struct { uint64_t frame; int lines; } cases[] = {
        {9, kIdle}, {10, kA}, {19, kA}, {20, kIdle}, {29, kIdle}, {30, kB}, {4000000000ull, kB},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.frame, 0), c.lines) << c.frame;

    // A file that cannot be opened must not drop the script already loaded.
    gb_platform_load_script_file((dir_ + "absent.txt").c_str());
    EXPECT_EQ(gb_frontend().script.script_count, 3);  // unchanged
}

TEST_F(Script, script_file_lines_out_of_order_never_wrap) {
    const std::string path = dir_ + "backwards.txt";
    // The second line starts before the first, so the length of A taken as 10 - 50 would wrap to a
    // huge unsigned number and hold A nearly for ever. At frame 60 only B may be down.
    write_text(path, "50 A\n10 B\n");
    gb_platform_load_script_file(path.c_str());
    EXPECT_EQ(at(60, 0), kB);
    EXPECT_EQ(at(5, 0), kIdle);
}

TEST_F(Script, live_recording_writes_cycle_tokens_that_replay) {
    const std::string path = dir_ + "live.txt";
    gb_platform_set_input_record_file(path.c_str());
    record_manual_input_state(gb_frontend().input, 0);
    record_manual_input_state(gb_frontend().input, 500);  // nothing pressed: no token, no comma
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, true, false);  // A held
    record_manual_input_state(gb_frontend().input, 1000);
    // A sample with unchanged lines extends the running press; it does not start a new entry.
    record_manual_input_state(gb_frontend().input, 3000);
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, false, false);
    // The release counts from the sample that first sees it, not from the key event: 5000 - 1000
    // gives the duration 4000.
    record_manual_input_state(gb_frontend().input, 5000);
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 82, true, false);  // Up
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 27, true, false);  // B
    record_manual_input_state(gb_frontend().input, 6000);
    record_manual_input_state(gb_frontend().input, 6100);
    // Closing the file ends a press that is still held at the last sampled cycle, here 6100 - 6000
    // = 100.
    gb_platform_set_input_record_file(nullptr);
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 82, false, false);
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 27, false, false);
    const std::string text = read_text(path);
    EXPECT_EQ(text, "c1000:A:4000,c6000:UB:100\n");

    // The whole text goes in as it was written, so the last token has to parse with its line break
    // attached.
    gb_platform_set_input_script(text.c_str());
    EXPECT_EQ(at(0, 999), kIdle);
    EXPECT_EQ(at(0, 1000), kA);
    EXPECT_EQ(at(0, 4999), kA);
    EXPECT_EQ(at(0, 5000), kIdle);
    // Up low is 0xFB and B low is 0xDF, so both together read 0xDB.
    EXPECT_EQ(at(0, 6050), 0xFB & kB);
}

TEST_F(Script, record_file_lines_replay_through_the_script_file_reader) {
    const std::string path = dir_ + "rec.txt";
    gb_platform_start_recording(path.c_str());
    for (uint64_t frame = 0; frame < 40; ++frame) {
        if (frame == 10) input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, true, false);
        if (frame == 20) input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, false, false);
        if (frame == 30) input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 80, true, false);
        // Called for every frame, but a line is written only when the buttons differ from the last
        // one: 40 frames give four lines. Frame 0 gets its line even with nothing pressed.
        record_input_frame(gb_frontend().run.registered_ctx, frame);
    }
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 80, false, false);
    gb_platform_stop_recording();
    const std::string text = read_text(path);
    EXPECT_EQ(text, "# kestrun input recording\n# format: frame buttons\n"
                    "# buttons: U,D,L,R,A,B,S(tart),T(selecT) or - for none\n0 -\n10 A\n20 -\n30 L\n");
    gb_platform_load_script_file(path.c_str());
    EXPECT_EQ(at(9, 0), kIdle);
    EXPECT_EQ(at(15, 0), kA);
    EXPECT_EQ(at(25, 0), kIdle);
    // Left is bit 1, so 0xFF becomes 0xFD; the last line has no end and still holds five frames
    // after it.
    EXPECT_EQ(at(35, 0), 0xFD);
}

// The file holds what the game is given: the player's keys and a script's
// lines together; a key taken while pacing between two pumps goes to the
// frame of the last evaluation, which is where the reader presses it again.
TEST_F(Script, record_file_takes_script_and_player_lines_at_the_frame_they_reach_the_game) {
    const std::string path = dir_ + "rec.txt";
    gb_platform_set_input_script("F5:U:5");
    gb_platform_start_recording(path.c_str());
    for (uint64_t frame = 0; frame < 14; ++frame) {
        evaluate_input_script(gb_frontend().script, gb_frontend().input, gb_frontend().run.registered_ctx, frame, 0);
        // The recorder is handed the context and not the input state, so the script's and the
        // player's lines must be merged into the context before the frame is recorded.
        update_effective_joypad_state(gb_frontend().input, gb_frontend().run.registered_ctx);
        record_input_frame(gb_frontend().run.registered_ctx, frame);
        // Pacing after frame 7's pump: the player presses A.
        if (frame == 7) {
            input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, true, false);
            // The evaluator has already moved past its work for frame 7, so the key is filed under
            // the frame it reports as its last.
            record_input_frame(gb_frontend().run.registered_ctx, input_script_last_frame());
        }
    }
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, false, false);
    gb_platform_stop_recording();
    // The script holds Up for frames 5 to 9. A joins at 7, which gives "UA", and when Up ends at
    // 10 a new line leaves A alone.
    EXPECT_EQ(read_text(path), "# kestrun input recording\n# format: frame buttons\n"
                               "# buttons: U,D,L,R,A,B,S(tart),T(selecT) or - for none\n"
                               "0 -\n5 U\n7 UA\n10 A\n");
}

TEST_F(Script, unopenable_record_files_are_reported_and_ignored) {
    const std::string live = dir_ + "no/such/dir/live.txt", rec = dir_ + "no/such/dir/rec.txt";
    ::testing::internal::CaptureStderr();
    gb_platform_set_input_record_file(live.c_str());
    record_manual_input_state(gb_frontend().input, 10);  // no file: nothing happens
    gb_platform_start_recording(rec.c_str());
    // With no recording started, a frame is taken without any effect.
    record_input_frame(gb_frontend().run.registered_ctx, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[AUTO] Failed to open input record file '" + live + "'"), std::string::npos) << err;
    EXPECT_NE(err.find("[RECORD] Failed to open " + rec + " for writing"), std::string::npos) << err;
    EXPECT_EQ(::access((dir_ + "no").c_str(), F_OK), -1) << "nothing is created for a path that cannot be opened";
}

// What a child process said on both streams, and whether it ended in time.
struct ChildRun {
    bool finished = false;
    std::string log;
};

// Runs `body` in a child (so an open that blocks cannot stop the tests),
// killed after `timeout_ms`.
ChildRun in_child(const std::function<void()>& body, int timeout_ms = 5000) {
    int fds[2];
    ChildRun run;
    // Without a pipe nothing is run, and finished stays false, so the caller's check fails.
    if (::pipe(fds) != 0) return run;
    // The child gets a copy of the fixture and of gb_frontend(), so keys pressed and files opened
    // in there do not change the parent's state.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        body();
        // The child leaves through _exit, which skips the exit handlers of the test program but
        // also the flushing of stdio, so buffered output would be lost without these two calls.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
    ::close(fds[1]);
    // One deadline covers both the reading and the wait for the exit below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Worked out anew for each chunk, so a child that keeps on writing cannot stretch the time
        // limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&pfd, 1, int(left.count())) <= 0) break;
        char chunk[4096];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        // Zero is the end of the stream. It can come only because the parent closed its own copy
        // of the write end after the fork.
        if (n <= 0) break;
        run.log.append(chunk, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    pid_t done = 0;
    // The end of the output may come slightly before the child can be reaped, so its exit is
    // polled for whatever time is left.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == child) {
        // A child ended by a signal or with another exit code does not count as finished.
        run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    return run;
}

// The two recorders, each fed a few presses and closed.
void record_frames(const std::string& path) {
    gb_platform_start_recording(path.c_str());
    for (uint64_t frame = 0; frame < 30; ++frame) {
        if (frame == 10) input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, true, false);
        if (frame == 20) input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, false, false);
        record_input_frame(gb_frontend().run.registered_ctx, frame);
    }
    gb_platform_stop_recording();
}
void record_live(const std::string& path) {
    gb_platform_set_input_record_file(path.c_str());
    record_manual_input_state(gb_frontend().input, 0);
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, true, false);  // A held
    record_manual_input_state(gb_frontend().input, 1000);
    record_manual_input_state(gb_frontend().input, 5000);
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 29, false, false);
    // A is released and B pressed between two samples, so the sample at 6000 both ends the first
    // entry and starts the second.
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 27, true, false);  // B
    record_manual_input_state(gb_frontend().input, 6000);
    record_manual_input_state(gb_frontend().input, 6100);
    input_apply_key(gb_frontend().input, gb_frontend().prefs, gb_frontend().run.registered_ctx, 27, false, false);
    record_manual_input_state(gb_frontend().input, 7000);
    gb_platform_set_input_record_file(nullptr);
}

// "--record" and "--record-input" open without blocking and take only a
// regular file: a FIFO (read or not), a folder or a device is refused with
// the reason, and left as it is.
TEST_F(Script, record_targets_that_are_no_regular_file_are_refused_without_blocking) {
    // Opening a FIFO without a reader for writing would normally wait for one, while the FIFO with
    // a reader, and the device, can be opened at once. The second kind can be told apart only by
    // the file type.
    struct Target {
        const char* name;
        std::string path;
        mode_t type;
    } targets[] = {
        {"a FIFO nobody reads", dir_ + "fifo", S_IFIFO},
        {"a FIFO with a reader", dir_ + "read-fifo", S_IFIFO},
        {"a folder", dir_ + "folder", S_IFDIR},
        {"the full device", "/dev/full", S_IFCHR},
    };
    ASSERT_EQ(::mkfifo(targets[0].path.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(targets[1].path.c_str(), 0600), 0);
    // Non-blocking, so that the open returns without a writer and the read at the end of the test
    // returns even if nothing was sent.
    const int reader = ::open(targets[1].path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::mkdir(targets[2].path.c_str(), 0700), 0);
    struct Recorder {
        const char* name;
        void (*record)(const std::string&);
        // The three texts tell a refusal with its reason apart from the message of a recording
        // that did start.
        const char* refused;  // followed by the path
        const char* refused_end;
        const char* opened;
    } recorders[] = {
        {"--record", record_frames, "[RECORD] Failed to open ", " for writing: not a regular file",
         "Recording inputs to"},
        {"--record-input", record_live, "[AUTO] Failed to open input record file '", "': not a regular file",
         "Recording live input to"},
    };
    for (const Target& t : targets)
        for (const Recorder& r : recorders) {
            SCOPED_TRACE(std::string(t.name) + ", " + r.name);
            const ChildRun run = in_child([&] { r.record(t.path); });
            EXPECT_TRUE(run.finished) << "blocked: " << run.log;
            EXPECT_NE(run.log.find(r.refused + t.path + r.refused_end), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find(r.opened), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("Recording stopped"), std::string::npos) << run.log;
            struct stat after {};
            ASSERT_EQ(::stat(t.path.c_str(), &after), 0);
            // The type must be unchanged: a recorder that replaced the target with a regular file
            // of the same name would fail here.
            EXPECT_EQ(after.st_mode & S_IFMT, t.type);
        }
    char left[16];
    // An empty FIFO reads 0 when no writer is left and -1 while one is still open; both mean that
    // no byte arrived.
    EXPECT_LE(::read(reader, left, sizeof left), 0) << "a byte reached the FIFO";
    ::close(reader);
}

// Every write is checked: under a file-size limit (a full disk to the
// writer) a recording that could not write its header is not started, and
// one cut short says what the file holds instead of "Recording stopped."
TEST_F(Script, a_failed_record_write_says_what_the_file_lacks) {
    // The sizes follow from the text. The header takes 105 bytes, so a limit of 50 cuts it. With
    // "0 -" and its line break the file reaches 109, so a limit of 112 keeps that line and three
    // bytes of the next. A live entry such as "c1000:A:5000" takes 12 bytes: 10 cannot hold it, 14
    // holds it and two bytes more.
    struct Case {
        const char* name;
        void (*record)(const std::string&);
        rlim_t limit;
        const char* said;  // with the path in front
        const char* not_said;
        size_t size;
    } cases[] = {
        {"--record, no room for the header", record_frames, 50,
         " for writing: nothing could be written (File too large)", "Recording inputs to", 50},
        {"--record, room for one line", record_frames, 112,
         " failed (File too large): the file holds only the first 1 line", "[RECORD] Recording stopped.\n", 112},
        {"--record-input, no room for an entry", record_live, 10, " failed (File too large): nothing was recorded",
         "ZZZ", 10},
        {"--record-input, room for one entry", record_live, 14,
         " failed (File too large): the file holds only the first 1 entry", "ZZZ", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "rec.txt";
        // Each case starts without a file, so the size measured below comes from this run alone.
        std::remove(path.c_str());
        const ChildRun run = in_child([&] {
            // Set in the child only, so the test program itself goes on without a limit.
            const rlimit limit{c.limit, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            c.record(path);
        });
        // Writing past the limit raises SIGXFSZ, which ends a process by default, so a finished
        // child also shows that the recorder outlived the signal.
        EXPECT_TRUE(run.finished) << run.log;
        EXPECT_NE(run.log.find(path + c.said), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find(c.not_said), std::string::npos) << run.log;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The file is filled up to the limit, and the cut-off part stays in it.
        EXPECT_EQ(size_t(info.st_size), c.size);
    }
    // The end of a recording cut short says so once more.
    const std::string path = dir_ + "rec.txt";
    // The same limit as in the second case: recording starts, fails at the second line, and is
    // then stopped as usual.
    const ChildRun run = in_child([&] {
        const rlimit limit{112, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        record_frames(path);
    });
    EXPECT_NE(run.log.find("[RECORD] Recording stopped; it had failed, so " + path + " does not hold this run"),
              std::string::npos)
        << run.log;
}

TEST_F(Script, token_script_is_capped) {
    std::string text;
    // Every token is valid, so nothing but the capacity can keep the last ten out.
    for (int i = 0; i < kInputScriptCapacity + 10; ++i) text += "F" + std::to_string(i) + ":A:1,";
    gb_platform_set_input_script(text.c_str());
    EXPECT_EQ(gb_frontend().script.script_count, kInputScriptCapacity);
}

}  // namespace
