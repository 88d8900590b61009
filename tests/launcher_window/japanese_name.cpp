// A ROM file named in Japanese, chosen in a real launcher window under a
// virtual X server: the game card's File row draws its characters from the
// system's Japanese font, not as ImGui's "?" fallback. The row is compared
// with the same window showing the name with every Japanese character
// replaced by "?", which is what a missing font draws. With
// KESTRUN_KEEP_SHOTS=<folder> the shots are kept there.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hosts.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_widgets.h"
#include "xvfb_self.h"

namespace {

// "ゲーム冒険.gbc": katakana, the long-vowel mark and two kanji.
const std::string kJapaneseName = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE5\x86\x92\xE9\x99\xBA.gbc";
const std::string kFallbackName = "?????.gbc";

struct Row {
    int width = 0;
    int ink = 0;  // bright text pixels
    std::vector<unsigned char> pixels;
};

// Shows the game card with a ROM of this name and returns its File row.
Row shoot(const std::string& dir, const std::string& name) {
    const std::string rom = dir + "/" + name;
    std::ofstream(rom, std::ios::binary) << std::string(32768, '\0');
    const std::string shot = dir + "/" + (name == kJapaneseName ? "japanese" : "fallback") + ".png";
    // A few frames: the first notes the name, the next builds its glyphs.
    setenv("LNG_SCRIPT", ("wait:4;shot:" + shot + ";quit").c_str(), 1);
    Row row;
    LauncherUiRect rect{};
    {
        lkwin::Hosts hosts;
        LauncherPlatform platform{};
        LauncherModel* model = new LauncherModel();
        launcher_set_asset_base(KESTRUN_SOURCE_DIR);
        launcher_model_init(model, nullptr, &hosts.gb, nullptr);
        launcher_model_set_rom(model, rom.c_str());
        EXPECT_STREQ(model->rom_display_name, name.c_str());
        EXPECT_EQ(launcher_platform_open(&platform, "Vellora", 1100, 880), 1);
        launcher_ui_record_enable(true);
        EXPECT_EQ(launcher_backend_run(&platform, model, launcher_theme_for_system("gbc")), 2);
        EXPECT_TRUE(launcher_ui_find(("kv:File=" + name).c_str(), &rect)) << "the File row was not drawn";
        launcher_ui_record_enable(false);
        launcher_platform_close(&platform);
        delete model;
        launcher_set_asset_base(nullptr);
    }
    unsetenv("LNG_SCRIPT");
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    EXPECT_NE(px, nullptr) << shot;
    if (px) {
        const int x0 = std::max(0, (int)rect.x0), x1 = std::min(w, (int)rect.x1);
        const int y0 = std::max(0, (int)rect.y0), y1 = std::min(h, (int)rect.y1);
        row.width = x1 - x0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* q = px + ((size_t)y * w + x) * 3;
                row.pixels.insert(row.pixels.end(), q, q + 3);
                if (q[0] > 150 && q[1] > 150 && q[2] > 150) ++row.ink;
            }
        stbi_image_free(px);
    }
    if (const char* keep = getenv("KESTRUN_KEEP_SHOTS"))
        std::rename(shot.c_str(), (std::string(keep) + "/" + shot.substr(dir.size() + 1)).c_str());
    std::remove(shot.c_str());
    std::remove(rom.c_str());
    return row;
}

void run_checks() {
    const std::string dir = lkwin::temp_dir();
    const Row japanese = shoot(dir, kJapaneseName);
    const Row fallback = shoot(dir, kFallbackName);
    ASSERT_GT(fallback.ink, 0) << "the fallback row drew nothing";
    // Missing glyphs would draw exactly the fallback row.
    EXPECT_TRUE(japanese.pixels != fallback.pixels) << "the Japanese name drew as \"?\"";
    // Full-width characters: a wider row, and drawn (not blank boxes).
    EXPECT_GT(japanese.width, fallback.width);
    EXPECT_GT(japanese.ink, fallback.ink / 2);
    ::rmdir(dir.c_str());
}

TEST(LauncherJapaneseName, a_rom_named_in_japanese_shows_its_name_in_the_game_card) {
    if (launcher_japanese_font(nullptr).empty()) GTEST_SKIP() << "no Japanese font installed (fonts-noto-cjk)";
    if (lkwin::in_child()) {
        run_checks();
        return;
    }
    std::vector<std::string> env{"LNG_FORCE_USABLE_BOUNDS=1920x1200"};
    if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) env.push_back(std::string("KESTRUN_KEEP_SHOTS=") + keep);
    lkwin::run_under_xvfb("LauncherJapaneseName.a_rom_named_in_japanese_shows_its_name_in_the_game_card", env);
}

}  // namespace
