// The program's state folder made a fresh one for a test, with the
// preferences (none yet) loaded from it and applied.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "frontend/platform_internal.h"
#include "frontend/prefs.h"
#include "host/host_paths.h"

namespace kestrun_test {

// A new "/tmp/<name>-XXXXXX" as KESTRUN_STATE_DIR, in `*dir`; the caller
// removes it.
inline void start_on_fresh_state(const std::string& name, std::string* dir) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    *dir = pattern;
    ::setenv("KESTRUN_STATE_DIR", dir->c_str(), 1);
    gb_host_paths_reset();
    load_runtime_preferences();
    apply_runtime_preferences();
}

}  // namespace kestrun_test
