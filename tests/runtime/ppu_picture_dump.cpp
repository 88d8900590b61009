// Picture dumps: PPM and PNG files of the guest picture, and the picture hash.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/picture_dump.h"

namespace {

std::string out_path(const char* name) { return std::string(KESTRUN_BINARY_DIR) + "/" + name; }

std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

// A 3 x 2 picture stored with a stride of 4; the fourth column must not
// reach any file or hash.
const uint32_t kPicture[8] = {0xFF102030, 0xFF405060, 0xFF708090, 0xDEADBEEF,
                              0x00A0B0C0, 0xFFD0E0F0, 0xFF010203, 0x12345678};

TEST(PictureDump, ppm_holds_the_rgb_bytes_row_by_row_without_the_stride_tail) {
    const std::string path = out_path("picture_dump_test.ppm");
    ASSERT_EQ(gbrt_picture_write_ppm(path.c_str(), kPicture, 3, 2, 4), 1);
    const std::vector<uint8_t> bytes = read_all(path);
    const std::string header = "P6\n3 2\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 18);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
    const uint8_t pixels[18] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90,
                                0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01, 0x02, 0x03};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + header.size(), bytes.end()),
              std::vector<uint8_t>(pixels, pixels + 18));
    std::remove(path.c_str());
}

TEST(PictureDump, png_file_starts_with_the_png_signature) {
    const std::string path = out_path("picture_dump_test.png");
    ASSERT_EQ(gbrt_picture_write_png(path.c_str(), kPicture, 3, 2, 4), 1);
    const std::vector<uint8_t> bytes = read_all(path);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), std::vector<uint8_t>(signature, signature + 8));
    std::remove(path.c_str());
}

TEST(PictureDump, bad_arguments_and_unwritable_paths_are_refused) {
    const std::string dir_path = out_path("no_such_folder/x.ppm");
    EXPECT_EQ(gbrt_picture_write_ppm(dir_path.c_str(), kPicture, 3, 2, 4), 0);
    EXPECT_EQ(gbrt_picture_write_png(dir_path.c_str(), kPicture, 3, 2, 4), 0);
    EXPECT_EQ(gbrt_picture_write_ppm(nullptr, kPicture, 3, 2, 4), 0);
    EXPECT_EQ(gbrt_picture_write_ppm("", kPicture, 3, 2, 4), 0);
    EXPECT_EQ(gbrt_picture_write_png("x.png", nullptr, 3, 2, 4), 0);
    EXPECT_EQ(gbrt_picture_write_png("x.png", kPicture, 3, 2, 2), 0);  // stride below width
    EXPECT_EQ(gbrt_picture_write_png("x.png", kPicture, 0, 2, 4), 0);
    EXPECT_EQ(gbrt_picture_dump(nullptr, "x.png"), 0);
}

// A write that does not reach the disk is a failure, and the picture that
// was there stays: a disk that fills (a file-size limit in a child, the
// signal ignored so the write itself fails) and a target that is a device.
TEST(PictureDump, a_write_that_does_not_reach_the_disk_fails_and_keeps_the_old_file) {
    char pattern[] = "/tmp/kestrun-picture-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::vector<uint32_t> noise(64 * 64);
    uint32_t seed = 12345;
    for (uint32_t& px : noise) px = seed = seed * 1103515245u + 12345u;
    // The device of the full disk, made here rather than using the system's.
    const bool device = ::mknod((dir + "/device.png").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
    struct Case {
        const char* name;
        bool png;
        bool limited;
    } cases[] = {
        {"full.png", true, true},
        {"full.ppm", false, true},
        {"device.png", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        if (!c.limited && !device) continue;
        if (c.limited) {
            FILE* old = std::fopen(path.c_str(), "wb");
            ASSERT_NE(old, nullptr);
            std::fputs("old picture", old);
            std::fclose(old);
        }
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            if (c.limited) {
                rlimit limit{512, 512};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int ok = c.png ? gbrt_picture_write_png(path.c_str(), noise.data(), 64, 64, 64)
                                 : gbrt_picture_write_ppm(path.c_str(), noise.data(), 64, 64, 64);
            ::_exit(ok ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as done";
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        if (c.limited) {
            const std::vector<uint8_t> bytes = read_all(path);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old picture");
        } else {
            EXPECT_TRUE(S_ISCHR(st.st_mode));
        }
    }
    std::error_code ignored;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              device ? 3 : 2);  // no temporary left
    std::filesystem::remove_all(dir, ignored);
}

TEST(PictureDump, hash_ignores_alpha_and_the_stride_tail) {
    uint32_t packed[6] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
    const uint64_t h = gbrt_picture_hash(kPicture, 3, 2, 4);
    EXPECT_EQ(gbrt_picture_hash(packed, 3, 2, 3), h);
    packed[4] ^= 0x00000100;
    EXPECT_NE(gbrt_picture_hash(packed, 3, 2, 3), h);
}

}  // namespace
