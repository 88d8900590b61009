// The folder of the running test program, where the build puts the
// libraries and programs the tests start.
#pragma once

#include <string>

#include "host/host_paths.h"

namespace kestrun_test {

// With its trailing '/', or "" when it cannot be found.
inline std::string executable_dir() {
    char out[1024];
    return gb_host_executable_dir(out) ? std::string(out) : std::string();
}

}  // namespace kestrun_test
