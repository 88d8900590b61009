// The current test run again under xvfb-run (see xvfb_rerun.h) in a fresh
// state folder that is removed afterwards; skips where xvfb-run is missing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/xvfb_rerun.h"

namespace kestrun_test {

inline void run_current_test_under_xvfb(const std::vector<std::string>& extra_env = {}) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char pattern[] = "/tmp/kestrun-xvfb-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string state_dir = pattern;
    const XvfbRun run =
        rerun_under_xvfb(std::string(info->test_suite_name()) + "." + info->name(), state_dir, extra_env);
    std::error_code ec;
    std::filesystem::remove_all(state_dir, ec);
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}

}  // namespace kestrun_test
