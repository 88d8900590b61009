// The border folder search and the custom border's checks, in temporary
// folders (no window).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"

namespace {

namespace fs = std::filesystem;

class BorderFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd_pattern[] = "/tmp/kestrun-borders-cwd-XXXXXX";
        char state_pattern[] = "/tmp/kestrun-borders-state-XXXXXX";
        ASSERT_NE(::mkdtemp(cwd_pattern), nullptr);
        ASSERT_NE(::mkdtemp(state_pattern), nullptr);
        cwd_ = cwd_pattern;
        state_ = state_pattern;
        old_cwd_ = fs::current_path();
        fs::current_path(cwd_);
        ::setenv("KESTRUN_STATE_DIR", state_.c_str(), 1);
        gb_host_paths_reset();
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        ::unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
        fs::remove_all(cwd_);
        fs::remove_all(state_);
        gb_frontend().borders.border_enabled = false;
        gb_frontend().borders.border_files.clear();
        gb_frontend().borders.border_dir.clear();
        gb_frontend().window.gl_context = nullptr;
    }
    static void touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    static void write_png(const fs::path& p, int w, int h) {
        fs::create_directories(p.parent_path());
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xFF204080u);
        ASSERT_NE(stbi_write_png(p.c_str(), w, h, 4, pixels.data(), w * 4), 0);
    }
    std::string cwd_, state_;
    fs::path old_cwd_;
};

TEST_F(BorderFolders, extension_test_ignores_case_and_nothing_else) {
    touch(fs::path(cwd_) / "borders" / "frame.PNG");
    touch(fs::path(cwd_) / "borders" / "frame.png.bak");
    touch(fs::path(cwd_) / "borders" / "b.png");
    fs::create_directories(fs::path(cwd_) / "borders" / "dir.png");
    testing::internal::CaptureStderr();
    border_scan_folders();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().borders.border_files, (std::vector<std::string>{"b.png", "frame.PNG"}));
    EXPECT_EQ(gb_frontend().borders.border_dir, "borders");
    EXPECT_NE(log.find("[BORDER] Found 2 border(s) in borders\n"), std::string::npos) << log;
}

TEST_F(BorderFolders, current_folder_beats_state_folder_and_none_is_logged) {
    testing::internal::CaptureStderr();
    border_scan_folders();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gb_frontend().borders.border_files.empty());
    EXPECT_NE(log.find("[BORDER] No borders/ directory found (looked in cwd and exe dir)\n"), std::string::npos);

    touch(fs::path(state_) / "borders" / "state.png");
    border_scan_folders();
    EXPECT_EQ(gb_frontend().borders.border_files, (std::vector<std::string>{"state.png"}));
    EXPECT_EQ(gb_frontend().borders.border_dir, state_ + "/borders");

    touch(fs::path(cwd_) / "borders" / "here.png");
    border_scan_folders();
    EXPECT_EQ(gb_frontend().borders.border_files, (std::vector<std::string>{"here.png"}));
    EXPECT_EQ(gb_frontend().borders.border_dir, "borders");
}

TEST_F(BorderFolders, wrong_size_and_unreadable_pictures_are_skipped_with_a_line) {
    write_png(fs::path(cwd_) / "borders" / "big.png", 320, 240);
    touch(fs::path(cwd_) / "borders" / "junk.png");
    touch(fs::path(cwd_) / "borders" / "late.png");
    // A FIFO named like a picture would stop a plain open until a writer
    // came: the scan passes over it, and one that takes a listed name
    // afterwards is refused when the border loads.
    ASSERT_EQ(::mkfifo((fs::path(cwd_) / "borders" / "pipe.png").c_str(), 0600), 0);
    border_scan_folders();
    ASSERT_EQ(gb_frontend().borders.border_files, (std::vector<std::string>{"big.png", "junk.png", "late.png"}));
    fs::remove(fs::path(cwd_) / "borders" / "late.png");
    ASSERT_EQ(::mkfifo((fs::path(cwd_) / "borders" / "late.png").c_str(), 0600), 0);
    // Loading needs a context to be current; none is touched on these paths
    // (no texture is made or deleted), so a stand-in pointer is enough.
    gb_frontend().window.gl_context = reinterpret_cast<SDL_GLContext>(1);
    gb_frontend().borders.border_enabled = true;
    struct Case {
        int index;
        const char* line;
    };
    const Case cases[] = {
        {0, "[BORDER] borders/big.png is 320x240, expected 256x224 - skipping\n"},
        {1, "[BORDER] stbi_load failed for borders/junk.png: "},
        {2, "[BORDER] stbi_load failed for borders/late.png: not a regular file"},
    };
    for (const Case& c : cases) {
        gb_frontend().borders.border_idx = c.index;
        testing::internal::CaptureStderr();
        apply_border_change();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(gb_frontend().borders.border_texture, 0u);
        EXPECT_TRUE(gb_frontend().borders.border_loaded_filename.empty());
        EXPECT_EQ(border_content_width(), 160);
        EXPECT_EQ(border_content_height(), 144);
    }
    // A remembered name that is no longer there leaves the selection; an
    // out-of-range one becomes entry 0.
    gb_frontend().borders.border_idx = 1;
    gb_frontend().borders.border_loaded_filename = "gone.png";
    testing::internal::CaptureStderr();
    apply_border_change();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().borders.border_idx, 1);
    gb_frontend().borders.border_idx = 7;
    testing::internal::CaptureStderr();
    apply_border_change();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().borders.border_idx, 0);
}

}  // namespace
