// Runs one test of this program again under a virtual X server, with a GL ES
// context through EGL, and reports the child's result. Skips where xvfb-run
// is missing. Unlike the game's window tests (xvfb_child.h) the child keeps
// this environment's KESTRUN_ settings; the launcher's LNG_ script settings
// are the ones it does not inherit.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/xvfb_rerun.h"

namespace lkwin {

constexpr char kChildFlag[] = "KESTRUN_LAUNCHER_WINDOW_CHILD";

inline bool in_child() { return std::getenv(kChildFlag) != nullptr; }

// Runs `filter` in a child under xvfb-run with `extra_env` ("NAME=value")
// added, native dialogs off.
inline void run_under_xvfb(const std::string& filter, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env{"KESTRUN_NO_NATIVE_DIALOGS=1"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    const kestrun_test::XvfbRun run = kestrun_test::spawn_under_xvfb(filter, kChildFlag, "LNG_", env);
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed (or did not start or end normally); see its output above";
}

// A fresh temporary folder.
inline std::string temp_dir() {
    char pattern[] = "/tmp/kestrun-lk-XXXXXX";
    const char* d = ::mkdtemp(pattern);
    return d ? std::string(d) : std::string();
}

}  // namespace lkwin
