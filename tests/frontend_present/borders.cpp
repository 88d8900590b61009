// The border folder search and the custom border's checks, in temporary
// folders (no window).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/host_paths.h"
#include "frontend/borders.h"
#include "frontend/platform_internal.h"

namespace {

// The border's picture size for the record's registered machine.
int content_width() {
    const GBFrontendState& fe = gb_frontend();
    return border_content_width(fe.borders, fe.settings, fe.run.registered_ctx);
}
int content_height() {
    const GBFrontendState& fe = gb_frontend();
    return border_content_height(fe.borders, fe.settings, fe.run.registered_ctx);
}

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
        gb_frontend().borders.border_loaded_filename.clear();
        gb_frontend().borders.border_problem.clear();
        gb_frontend().borders.border_idx = 0;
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
    // The zlib stream of `size` zero bytes: one literal, then copies of 258
    // bytes at distance 1 in fixed Huffman codes, a few bits each.
    static std::string zlib_zeros(uint64_t size) {
        std::string out("\x78\x01", 2);
        uint32_t bits = 0;
        int used = 0;
        auto put = [&](uint32_t value, int count) {  // LSB first
            for (int i = 0; i < count; ++i) {
                bits |= ((value >> i) & 1u) << used;
                if (++used == 8) {
                    out.push_back(char(bits));
                    bits = 0;
                    used = 0;
                }
            }
        };
        auto code = [&](uint32_t value, int count) {  // Huffman codes go MSB first
            for (int i = count - 1; i >= 0; --i) put((value >> i) & 1u, 1);
        };
        put(1, 1);  // last block
        put(1, 2);  // fixed codes
        uint64_t left = size;
        if (left) {
            code(0x30, 8);  // literal 0
            --left;
        }
        for (; left >= 258; left -= 258) {
            code(0xC5, 8);  // length 258
            code(0, 5);     // distance 1
        }
        for (; left; --left) code(0x30, 8);
        code(0, 7);  // end of block
        if (used) out.push_back(char(bits));
        const uint32_t adler = (uint32_t(size % 65521u) << 16) | 1u;
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((adler >> shift) & 0xFF));
        return out;
    }
    // A one-bit grey PNG of `w` x `h` black pixels: a few hundred KiB on
    // disk for any size, and w x h x 4 bytes once decoded.
    static void write_tiny_huge_png(const fs::path& p, uint32_t w, uint32_t h) {
        fs::create_directories(p.parent_path());
        std::string file("\x89PNG\r\n\x1a\n", 8);
        auto be32 = [](std::string& out, uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
        };
        auto chunk = [&](const char* type, const std::string& body) {
            be32(file, uint32_t(body.size()));
            const std::string typed = std::string(type, 4) + body;
            file += typed;
            be32(file, gb_crc32(typed.data(), typed.size()));
        };
        std::string header;
        be32(header, w);
        be32(header, h);
        header += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey, deflate, no filter, no interlace
        chunk("IHDR", header);
        chunk("IDAT", zlib_zeros(uint64_t(1 + (w + 7) / 8) * h));
        chunk("IEND", "");
        std::ofstream(p, std::ios::binary) << file;
    }
    static long peak_rss_kib() {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
    // Custom borders on, the folder scanned; loading needs a context to be
    // current, and none is touched on the paths these tests take (no
    // texture is made or deleted), so a stand-in pointer is enough.
    void borders_on() {
        border_scan_folders(gb_frontend().borders);
        gb_frontend().window.gl_context = reinterpret_cast<SDL_GLContext>(1);
        gb_frontend().borders.border_enabled = true;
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
    border_scan_folders(gb_frontend().borders);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().borders.border_files, (std::vector<std::string>{"b.png", "frame.PNG"}));
    EXPECT_EQ(gb_frontend().borders.border_dir, "borders");
    EXPECT_NE(log.find("[BORDER] Found 2 border(s) in borders\n"), std::string::npos) << log;
}

TEST_F(BorderFolders, current_folder_beats_state_folder_and_none_is_logged) {
    testing::internal::CaptureStderr();
    border_scan_folders(gb_frontend().borders);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gb_frontend().borders.border_files.empty());
    EXPECT_NE(log.find("[BORDER] No borders/ directory found (looked in cwd and exe dir)\n"), std::string::npos);

    touch(fs::path(state_) / "borders" / "state.png");
    border_scan_folders(gb_frontend().borders);
    EXPECT_EQ(gb_frontend().borders.border_files, (std::vector<std::string>{"state.png"}));
    EXPECT_EQ(gb_frontend().borders.border_dir, state_ + "/borders");

    touch(fs::path(cwd_) / "borders" / "here.png");
    border_scan_folders(gb_frontend().borders);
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
    border_scan_folders(gb_frontend().borders);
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
        const char* problem;  // what the settings window says, beginning
    };
    const Case cases[] = {
        {0, "[BORDER] borders/big.png is 320x240, expected 256x224 - skipping\n",
         "big.png is 320x240, a border must be 256x224"},
        {1, "[BORDER] stbi_load failed for borders/junk.png: ", "junk.png cannot be read as a picture ("},
        {2, "[BORDER] stbi_load failed for borders/late.png: not a regular file",
         "late.png cannot be read as a picture (not a regular file"},
    };
    for (const Case& c : cases) {
        gb_frontend().borders.border_idx = c.index;
        testing::internal::CaptureStderr();
        apply_border_change(gb_frontend().borders, gb_frontend().window);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(gb_frontend().borders.border_problem.rfind(c.problem, 0), 0u) << gb_frontend().borders.border_problem;
        EXPECT_EQ(gb_frontend().borders.border_texture, 0u);
        EXPECT_TRUE(gb_frontend().borders.border_loaded_filename.empty());
        EXPECT_EQ(content_width(), 160);
        EXPECT_EQ(content_height(), 144);
    }
    // A remembered name that is no longer there leaves the selection; an
    // out-of-range one becomes entry 0.
    gb_frontend().borders.border_idx = 1;
    gb_frontend().borders.border_loaded_filename = "gone.png";
    testing::internal::CaptureStderr();
    apply_border_change(gb_frontend().borders, gb_frontend().window);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().borders.border_idx, 1);
    EXPECT_EQ(gb_frontend().borders.border_problem, "gone.png is no longer in the borders folder");
    gb_frontend().borders.border_idx = 7;
    testing::internal::CaptureStderr();
    apply_border_change(gb_frontend().borders, gb_frontend().window);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().borders.border_idx, 0);
}

TEST_F(BorderFolders, a_picture_of_another_size_is_refused_from_its_header_before_decoding) {
    write_tiny_huge_png(fs::path(cwd_) / "borders" / "huge.png", 12000, 12000);
    ASSERT_LT(fs::file_size(fs::path(cwd_) / "borders" / "huge.png"), 1u << 20);
    testing::internal::CaptureStderr();
    borders_on();
    gb_frontend().borders.border_idx = 0;
    const long before = peak_rss_kib();
    apply_border_change(gb_frontend().borders, gb_frontend().window);
    const long grown = peak_rss_kib() - before;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[BORDER] borders/huge.png is 12000x12000, expected 256x224 - skipping\n"), std::string::npos)
        << log;
    EXPECT_LT(grown, 64 * 1024) << "KiB of peak memory for a refused border (decoded it would take 562 MiB)";
    EXPECT_EQ(gb_frontend().borders.border_texture, 0u);
}

TEST_F(BorderFolders, a_remembered_border_the_folder_does_not_list_is_missing_and_none_shows) {
    const fs::path folder = fs::path(cwd_) / "borders";
    // The entry the list would fall back to: junk, so that loading it shows
    // in the log.
    touch(folder / "a.png");
    touch(folder / "b.png");
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    fs::create_directories(folder / "dir.png");
    fs::create_symlink("/dev/null", folder / "device.png");
    fs::create_symlink(folder / "nowhere.png", folder / "dangling.png");
    border_install_prefs_hooks(gb_frontend().prefs.hooks);
    for (const char* name : {"pipe.png", "dir.png", "device.png", "dangling.png", "gone.png"}) {
        testing::internal::CaptureStderr();
        borders_on();
        ASSERT_EQ(gb_frontend().borders.border_files, (std::vector<std::string>{"a.png", "b.png"}));
        gb_frontend().borders.border_idx = 1;
        gb_frontend().borders.border_loaded_filename = name;
        apply_border_change(gb_frontend().borders, gb_frontend().window);
        apply_border_change(gb_frontend().borders, gb_frontend().window);  // again (the checkbox): still the same choice
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(std::string("[BORDER] borders/") + name +
                           " is missing (no regular PNG file of that name) - no border shown\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("b.png"), std::string::npos) << name << ": no other picture is loaded in its place\n" << log;
        EXPECT_EQ(log.find("a.png"), std::string::npos) << name << ": no other picture is loaded in its place\n" << log;
        EXPECT_EQ(gb_frontend().borders.border_texture, 0u);
        ASSERT_NE(gb_frontend().prefs.hooks.selected_border_file, nullptr);
        EXPECT_STREQ(gb_frontend().prefs.hooks.selected_border_file(), name)
            << "the player's choice is kept in the preferences";
        EXPECT_EQ(content_width(), 160);
    }
    // A listed remembered name is the one loaded.
    testing::internal::CaptureStderr();
    gb_frontend().borders.border_idx = 0;
    gb_frontend().borders.border_loaded_filename = "b.png";
    apply_border_change(gb_frontend().borders, gb_frontend().window);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("stbi_load failed for borders/b.png"), std::string::npos) << log;
    EXPECT_EQ(gb_frontend().borders.border_idx, 1);
}

}  // namespace
