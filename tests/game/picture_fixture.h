// A drawn picture against its PNG under tests/data/game/; with
// KESTRUN_UPDATE_FIXTURES set the picture is written there instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/picture_dump.h"
#include "tests/support/png_shot.h"

namespace gamefix {

inline void expect_fixture(const std::vector<uint32_t>& pixels, int w, int h, const std::string& name) {
    const std::string path = std::string(KESTRUN_SOURCE_DIR) + "/tests/data/game/" + name;
    if (std::getenv("KESTRUN_UPDATE_FIXTURES")) {
        ASSERT_EQ(gbrt_picture_write_png(path.c_str(), pixels.data(), w, h, w), 1) << path;
        return;
    }
    kestrun_test::Shot shot;
    ASSERT_TRUE(kestrun_test::read_png(path, &shot)) << path;
    ASSERT_EQ(shot.width, w);
    ASSERT_EQ(shot.height, h);
    int differ = 0;
    for (size_t i = 0; i < pixels.size(); ++i) differ += ((shot.pixels[i] ^ pixels[i]) & 0xFFFFFFu) != 0;
    EXPECT_EQ(differ, 0) << name;
}

}  // namespace gamefix
