// Child processes and run-time libraries: what a started or forked child
// gets and how it ends, and what the loader opens.
#include "host/host_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Reads the child's report pipe until it closes, with a generous bound.
std::string read_report(int fd) {
    // Each turn waits at most 10 ms, so a silent pipe is given up after about 30 seconds instead
    // of hanging the test run.
    std::string text;
    for (int turns = 0; turns < 3000; ++turns) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Zero bytes mean that every write end is closed. A negative result adds nothing and the
        // loop tries again.
        if (n == 0) break;
        if (n > 0) text.append(chunk, size_t(n));
    }
    return text;
}

int wait_for(pid_t pid) {
    int status = 0;
    // Asks up to 3000 times with 10 ms between, about 30 seconds. The status is filled in by the
    // call that finds the child ended.
    for (int turns = 0; turns < 3000 && !host_child_ended(pid, &status); ++turns) ::usleep(10000);
    return status;
}

}  // namespace

TEST(HostProcess, the_running_program_knows_its_own_path) {
    const std::string self = host_executable_path();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), '/');
    EXPECT_EQ(::access(self.c_str(), X_OK), 0) << self;
}

// The child is the program alone with exactly the words it is given: no
// shell reads them, so a word with a space or a semicolon stays one word.
TEST(HostProcess, a_started_program_runs_alone_and_its_report_pipe_stays_private) {
    const std::string sh = "/bin/sh";
    if (::access(sh.c_str(), X_OK) != 0) GTEST_SKIP() << "no /bin/sh";
    // /bin/sh started with no arguments reads its commands from standard
    // input, which is /dev/null: it ends at once with status 0.
    int report = -1;
    const pid_t pid = host_spawn(sh, {"A=1; echo no", "B=two words"}, 5, &report);
    ASSERT_GT(pid, 0);
    ASSERT_GE(report, 0);
    EXPECT_EQ(::fcntl(report, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "the read end is not handed to later children";
    // With this flag a read finding no data returns at once, so the reader's time limit holds.
    EXPECT_EQ(::fcntl(report, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    EXPECT_EQ(read_report(report), "") << "the child printed nothing into its report pipe";
    ::close(report);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(host_spawn("", {}), -1) << "no program";
    EXPECT_EQ(host_spawn(sh, {}, -1, &report), -1) << "a report pipe needs a descriptor";
    // A path that cannot be run still yields a process id; the failure shows only in the exit
    // status, so the caller has to wait for this child as for any other.
    const pid_t missing = host_spawn("/nonexistent/program", {});
    ASSERT_GT(missing, 0);
    const int missing_status = wait_for(missing);
    EXPECT_TRUE(WIFEXITED(missing_status));
    EXPECT_EQ(WEXITSTATUS(missing_status), 127) << "a program that cannot start ends as one";
}

TEST(HostProcess, a_killed_child_is_reaped_and_one_reaped_elsewhere_ends_unknown) {
    const pid_t pid = host_spawn("/bin/sleep", {});  // no argument: sleep complains and ends
    ASSERT_GT(pid, 0);
    host_kill_and_reap(pid, 5000);
    int status = 0;
    // The child is already collected, so its real status can no longer be had. The answer is still
    // "ended", with an exit status of 127, so a waiting loop finishes.
    EXPECT_TRUE(host_child_ended(pid, &status)) << "nothing left to wait for";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
    host_kill_and_reap(-1, 10);  // nothing started: nothing happens
}

TEST(HostProcess, a_forked_run_tells_how_the_copy_ended_and_what_it_said) {
    const struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything.
        int (*body)(void);
        HostForkedRun::Verdict verdict;
        int exit_code;  // -1: ended by a signal
        const char* said;
    } cases[] = {
        {"a clean end", [] { return 0; }, HostForkedRun::ended, 0, ""},
        {"its own status", [] {
             std::fprintf(stderr, "first\nlast words\n");
             return 3;
         }, HostForkedRun::ended, 3, "first\nlast words\n"},
        {"standard output goes nowhere", [] {
             std::printf("not this\n");
             // Without the flush the text could stay in the copy's buffer, and the row would pass
             // without testing where standard output goes.
             std::fflush(stdout);
             return 0;
         }, HostForkedRun::ended, 0, ""},
        {"an abort ends it by its signal", [] {
             std::abort();
             return 0;
         }, HostForkedRun::ended, -1, ""},
        {"the copy's exit", [] {
             std::fprintf(stderr, "stopped\n");
             host_child_exit(5);
             return 0;
         }, HostForkedRun::ended, 5, "stopped\n"},
    };
    for (const Case& c : cases) {
        // Allows 60000 ms and keeps up to 4096 bytes of what the copy writes to standard error,
        // more than these rows produce.
        const HostForkedRun run = host_run_forked(c.body, 60000, 4096);
        ASSERT_EQ(run.verdict, c.verdict) << c.what << ": " << run.why;
        if (c.exit_code >= 0) {
            EXPECT_TRUE(WIFEXITED(run.status)) << c.what;
            EXPECT_EQ(WEXITSTATUS(run.status), c.exit_code) << c.what;
        } else {
            EXPECT_TRUE(WIFSIGNALED(run.status)) << c.what;
        }
        EXPECT_EQ(run.said, c.said) << c.what;
    }
}

TEST(HostProcess, a_forked_run_keeps_the_last_bytes_and_holds_none_of_the_programs_files) {
    const int held = ::open("/dev/null", O_RDONLY);  // no close-on-exec: a fork would inherit it
    // Numbers 0 to 2 are the standard streams, which would not show whether the program's other
    // descriptors were closed.
    ASSERT_GE(held, 3);
    // Static because the body cannot capture; the copy sees the value through its copy of memory.
    static int s_held;
    s_held = held;
    const HostForkedRun run = host_run_forked(
        [] {
            // 100 lines of five bytes make 500; the limit of 10 keeps the last two lines.
            for (int i = 0; i < 100; ++i) std::fprintf(stderr, "%04d\n", i);
            // fcntl fails with -1 on a closed descriptor, so 0 means it was gone in the copy and 9
            // that it was still open.
            return ::fcntl(s_held, F_GETFD) == -1 ? 0 : 9;
        },
        60000, 10);
    ::close(held);
    ASSERT_EQ(run.verdict, HostForkedRun::ended) << run.why;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << "the copy still held the program's descriptor";
    EXPECT_EQ(run.said, "0098\n0099\n");
}

TEST(HostProcess, a_forked_run_that_does_not_end_is_killed_and_said_so) {
    const HostForkedRun run = host_run_forked(
        [] {
            // pause returns after a handled signal, so the loop puts the copy back to sleep.
            for (;;) ::pause();
            return 0;
        },
        200, 4096);
    EXPECT_EQ(run.verdict, HostForkedRun::no_answer);
    // The time limit passed to the call appears in the message.
    EXPECT_EQ(run.why, "no answer within 200 ms");
}

TEST(HostProcess, libraries_open_by_full_path_only) {
    EXPECT_EQ(host_library_open(""), nullptr);
    EXPECT_EQ(host_library_open("/nonexistent/libnothing.so"), nullptr);
    // On Linux dlsym takes a null handle as the default search, which would find malloc, so null
    // has to be answered before it gets there.
    EXPECT_EQ(host_library_symbol(nullptr, "malloc"), nullptr);
}
