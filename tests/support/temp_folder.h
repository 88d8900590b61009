// A folder of its own under /tmp for one test, removed with all it holds.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kestrun_test {

struct TempFolder {
    std::string dir;  // empty where none could be made (the test has failed)
    // Named "/tmp/<name>-XXXXXX".
    explicit TempFolder(const std::string& name) {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        if (::mkdtemp(pattern.data())) dir = pattern;
        else ADD_FAILURE() << "no temporary folder " << pattern;
    }
    ~TempFolder() {
        if (dir.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace kestrun_test
