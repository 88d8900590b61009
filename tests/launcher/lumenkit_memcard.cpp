#include "launcher/lumenkit_memcard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class LumenkitMemcard : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("lk_memcard_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

uint8_t frame_xor(const std::vector<uint8_t>& img, size_t frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < 127; ++i) x ^= img[frame * 128 + i];
    return x;
}

}  // namespace

TEST_F(LumenkitMemcard, writes_a_formatted_card_with_fifteen_free_blocks) {
    const fs::path card = dir / "card1.mcd";
    ASSERT_EQ(lumenkit_memcard_format_file(card.c_str()), 0);
    const std::vector<uint8_t> img = read_file(card);
    ASSERT_EQ(img.size(), 131072u);

    EXPECT_EQ(img[0], 0x4D);
    EXPECT_EQ(img[1], 0x43);
    EXPECT_EQ(img[127], 0x0E);
    EXPECT_EQ(img[0x80], 0xA0);
    EXPECT_EQ(img[0xFF], 0xA0);
    for (size_t i = 0x800; i < 0x804; ++i) EXPECT_EQ(img[i], 0xFF) << i;
    EXPECT_EQ(img[0x87F], 0x00);
    EXPECT_TRUE(std::equal(img.begin() + 0x1F80, img.begin() + 0x2000, img.begin()));
    for (size_t i = 0x2000; i < img.size(); ++i) ASSERT_EQ(img[i], 0xFF) << i;

    for (size_t f = 1; f <= 15; ++f) {
        const uint8_t* e = &img[f * 128];
        EXPECT_EQ(e[0], 0xA0);
        EXPECT_EQ(e[1] | e[2] | e[3] | e[4] | e[5] | e[6] | e[7], 0) << "frame " << f;
        EXPECT_EQ(e[8], 0xFF);
        EXPECT_EQ(e[9], 0xFF);
        for (size_t i = 10; i < 127; ++i) EXPECT_EQ(e[i], 0) << "frame " << f << " byte " << i;
    }
    for (size_t f = 0; f < 36; ++f) EXPECT_EQ(img[f * 128 + 127], frame_xor(img, f)) << "frame " << f;
    for (size_t i = 36 * 128; i < 63 * 128; ++i) ASSERT_EQ(img[i], 0) << i;
}

TEST_F(LumenkitMemcard, replaces_an_existing_file) {
    const fs::path card = dir / "old.mcd";
    {
        std::ofstream out(card, std::ios::binary);
        out << std::string(200000, 'x');
    }
    ASSERT_EQ(lumenkit_memcard_format_file(card.c_str()), 0);
    const std::vector<uint8_t> img = read_file(card);
    ASSERT_EQ(img.size(), 131072u);
    EXPECT_EQ(img[0], 'M');
    EXPECT_FALSE(fs::exists(dir / "old.mcd.tmp"));
}

TEST_F(LumenkitMemcard, refuses_bad_paths_and_leaves_nothing_behind) {
    EXPECT_EQ(lumenkit_memcard_format_file(nullptr), -1);
    EXPECT_EQ(lumenkit_memcard_format_file(""), -1);

    const fs::path missing = dir / "no_such_folder" / "card.mcd";
    EXPECT_EQ(lumenkit_memcard_format_file(missing.c_str()), -1);
    EXPECT_FALSE(fs::exists(dir / "no_such_folder"));

    // A folder at the path cannot be replaced by the card; it stays, and the
    // half-step file beside it is cleaned away.
    const fs::path folder = dir / "taken";
    fs::create_directories(folder / "inside");
    EXPECT_EQ(lumenkit_memcard_format_file(folder.c_str()), -1);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_FALSE(fs::exists(dir / "taken.tmp"));
}
