// The current test run again under xvfb-run (see xvfb_rerun.h) in a fresh
// state folder that is removed afterwards; skips where xvfb-run is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/xvfb_rerun.h"

namespace kestrun_test {

// KESTRUN_KEEP_SHOTS, when set, is passed on: it names a folder where a
// child keeps copies of its window shots for a developer to look at.
// `program` names another copy of the test program to run the test in;
// `screen` is the X server's screen as width x height x depth; `state_env`,
// when given, adds entries made from the child's state folder.
using StateEnv = std::function<std::vector<std::string>(const std::string& state_dir)>;
inline void run_current_test_under_xvfb(const std::vector<std::string>& extra_env = {},
                                        const std::string& program = {},
                                        const std::string& screen = "1920x1200x24", const StateEnv& state_env = {}) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char pattern[] = "/tmp/kestrun-xvfb-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string state_dir = pattern;
    std::vector<std::string> env = extra_env;
    if (state_env)
        for (std::string& e : state_env(state_dir)) env.push_back(std::move(e));
    if (const char* keep = std::getenv("KESTRUN_KEEP_SHOTS")) env.push_back(std::string("KESTRUN_KEEP_SHOTS=") + keep);
    const XvfbRun run =
        rerun_under_xvfb(std::string(info->test_suite_name()) + "." + info->name(), state_dir, env, program, screen);
    std::error_code ec;
    std::filesystem::remove_all(state_dir, ec);
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}

// A window test's whole body: in the windowed child, `checks` on the state
// folder it was given; in the parent, the run of this test under xvfb-run.
// `screen` as for run_current_test_under_xvfb.
inline void run_windowed(void (*checks)(const char* state_dir), const std::string& screen = "1920x1200x24") {
    if (in_xvfb_child()) {
        const char* state = std::getenv("KESTRUN_STATE_DIR");
        ASSERT_NE(state, nullptr);
        checks(state);
        return;
    }
    run_current_test_under_xvfb({}, {}, screen);
}

// The head of a window test's body that opens its own context: in the
// windowed child, `open` must succeed and the body runs (true); in the parent
// the test runs under xvfb-run (`state_env` as above) and its body is left
// out here (false).
inline bool under_xvfb(const std::function<bool()>& open, const StateEnv& state_env = {}) {
    if (in_xvfb_child()) {
        EXPECT_TRUE(open());
        return !::testing::Test::HasFailure();
    }
    run_current_test_under_xvfb({}, {}, "1920x1200x24", state_env);
    return false;
}

}  // namespace kestrun_test
