// The cards and the Mods view in a real launcher window under a virtual X
// server: scripted runs with injected mouse clicks and PNG shots. Each run
// first learns where its targets are drawn (the widgets' label record, kept
// through a short run of the same window) and then clicks there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_widgets.h"
#include "launcher/lumenkit_checksums.h"
#include "tests/launcher_pages/fake_mods.h"
#include "tests/launcher_window/hosts.h"
#include "tests/launcher_window/shot_pixels.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/launcher_window/xvfb_self.h"

namespace {

using namespace lkmods;

const char* demo_rom() {
#ifdef KESTRUN_DEMO_ROM
    return KESTRUN_DEMO_ROM;
#else
    return nullptr;
#endif
}

std::string temp_dir() {
    char tmpl[] = "/tmp/lk_cards_run_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? std::string(d) + "/" : std::string("/tmp/");
}

void touch(const std::string& path) { std::ofstream(path) << "rom"; }

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// One window run of the launcher with a Game Boy host; `setup` adjusts the
// host and the model before the run. The label record stays readable
// afterwards.
struct Run {
    lkwin::Hosts hosts;
    LauncherPlatform platform{};
    LauncherModel* model = new LauncherModel();
    uint8_t digest[1][32] = {};
    int code = -1;
    bool focused = false;  // clicks reach the window only with the focus

    Run(const std::string& script, const std::function<void(Run&)>& setup = nullptr) {
        hosts.gb.region = "USA";
        if (const char* demo = demo_rom()) {
            std::ifstream in(demo, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            lumenkit_sha256_compute(bytes.data(), bytes.size(), digest[0]);
            hosts.gb.sha256_list = digest;
            hosts.gb.sha256_count = 1;
        }
        if (setup) setup(*this);
        launcher_set_asset_base(KESTRUN_SOURCE_DIR);
        launcher_model_init(model, nullptr, &hosts.gb, nullptr);
        if (after_init) after_init(*this);
        setenv("LNG_SCRIPT", script.c_str(), 1);
        launcher_ui_record_enable(true);
        EXPECT_EQ(launcher_platform_open(&platform, "Vellora", 1100, 880), 1);
        focused = lkwin::take_focus(platform.window);
        code = launcher_backend_run(&platform, model, launcher_theme_for_system("gbc"));
        launcher_platform_close(&platform);
        unsetenv("LNG_SCRIPT");
        launcher_set_asset_base(nullptr);
    }
    ~Run() { delete model; }
    std::function<void(Run&)> after_init;
};

// Without the focus (the X server did not give it in ten seconds) a run's
// clicks cannot arrive: the check is skipped rather than failed.
const char kNoFocus[] = "the X server gave the window no keyboard focus";

// A few frames for the first layout before the first click.
const std::string kSettle = "wait:10;";

// Where a label was drawn, as a "click:x,y" command (window pixels).
std::string click_at(const char* label) {
    LauncherUiRect r;
    if (!launcher_ui_find(label, &r)) {
        ADD_FAILURE() << "never drawn: " << label;
        return "wait:1";
    }
    char cmd[64];
    snprintf(cmd, sizeof cmd, "click:%d,%d", (int)((r.x0 + r.x1) / 2), (int)((r.y0 + r.y1) / 2));
    return cmd;
}

// Distinct colours in a PNG (-1 when it cannot be read).
int colours(const std::string& png) {
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(png.c_str(), &w, &h);
    if (!px) return -1;
    std::set<uint32_t> seen;
    for (int i = 0; i < w * h && seen.size() < 64; ++i) {
        const unsigned char* p = px + 4 * i;
        seen.insert((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
    }
    launcher_image_free(px);
    return (int)seen.size();
}

void keep(const std::string& shot, const char* name) {
    if (const char* dir = getenv("KESTRUN_KEEP_SHOTS")) {
        std::ifstream in(shot, std::ios::binary);
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << in.rdbuf();
    }
}

// ---- the checks, run in the child under Xvfb ----

void dashboard_and_settings() {
    if (!demo_rom()) GTEST_SKIP() << "no demo cartridge in this build";
    const std::string dir = temp_dir();
    int success[2] = {0, 0};
    for (int with_rom = 0; with_rom < 2; ++with_rom) {
        SCOPED_TRACE(with_rom ? "demo cartridge" : "no ROM");
        const std::string d = dir + (with_rom ? "rom_" : "") + "d.png";
        const std::string s = dir + (with_rom ? "rom_" : "") + "s.png";
        Run run("wait:2;shot:" + d + ";view:settings;wait:2;shot:" + s + ";quit", [&](Run& r) {
            r.after_init = [&](Run& rr) {
                if (with_rom) launcher_model_set_rom(rr.model, demo_rom());
            };
        });
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(exists(d));
        EXPECT_TRUE(exists(s));
        success[with_rom] = lkwin::success_pixels(d);
        keep(d, with_rom ? "rom_d.png" : "d.png");
        keep(s, with_rom ? "rom_s.png" : "s.png");
        std::remove(d.c_str());
        std::remove(s.c_str());
    }
    EXPECT_GT(success[1], success[0] + 50) << "no \"ROM verified\" line in the second dashboard shot";
    rmdir(dir.c_str());
}

void browser_clicks() {
    const std::string dir = temp_dir();
    touch(dir + "a.gb");
    touch(dir + "b.gbc");
    setenv("VUVAZI_DISC_HINT", (dir + "a.gb").c_str(), 1);
    // Where the card's button is, then where the browser draws its lines.
    std::string browse, line_b, use;
    {
        Run r("wait:3;quit");
        browse = click_at("Browse For ROM");
    }
    {
        Run r(kSettle + browse + ";wait:10;quit");
        if (!r.focused) GTEST_SKIP() << kNoFocus;
        line_b = click_at("b.gbc");
        use = click_at("Use selected file");
    }
    // The file field has the focus when the browser opens: the first click on
    // a line must still select it.
    const std::string shot = dir + "browser.png";
    Run r(kSettle + browse + ";wait:10;" + line_b + ";wait:10;shot:" + shot + ";" + use + ";wait:10;quit");
    if (!r.focused) GTEST_SKIP() << kNoFocus;
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(exists(shot));
    keep(shot, "browser.png");
    EXPECT_TRUE(r.model->rom_chosen);
    EXPECT_EQ(std::string(r.model->rom_path), dir + "b.gbc");
    unsetenv("VUVAZI_DISC_HINT");
    std::remove(shot.c_str());
    std::remove((dir + "a.gb").c_str());
    std::remove((dir + "b.gbc").c_str());
    rmdir(dir.c_str());
}

void mods_view() {
    const std::string dir = temp_dir();
    FakeMods mods;
    mods.packages.push_back(vellora_package());
    mods.feature("widescreen", "Widescreen", "Display");
    FakeFeature& text = mods.feature("fast_text", "Faster text", "Gameplay", 1);
    FakeOption speed{option("speed", "Text speed", VUVAZI_MOD_OPTION_CHOICE, "2"), {}};
    speed.choices = {{"1", "Normal"}, {"2", "Fast"}};
    text.options.push_back(speed);
    FakeOption pause{option("pause", "Pause frames", VUVAZI_MOD_OPTION_INTEGER, "4"), {}};
    pause.o.max = 30;
    pause.o.step = 2;
    text.options.push_back(pause);
    text.f.option_count = 2;
    snprintf(text.f.status, sizeof text.f.status, "On: fast text");
    snprintf(text.f.description, sizeof text.f.description, "Prints the game's messages faster.");
    auto with_mods = [&](Run& r) { r.hosts.gb.mods = &mods.table; };

    // View 4 set before the run: the first shot already shows it.
    {
        const std::string shot = dir + "m.png";
        Run r("wait:2;shot:" + shot + ";quit", [&](Run& run) {
            with_mods(run);
            run.after_init = [](Run& rr) { launcher_model_set_view(rr.model, LAUNCHER_VIEW_MODS); };
        });
        EXPECT_EQ(r.code, 2);
        EXPECT_GT(colours(shot), 1);
        keep(shot, "m.png");
        std::remove(shot.c_str());
    }
    // The header's Mods button opens the view; then where its cards draw.
    std::string open_mods, faster, wide, packages_tab, patch_switch;
    {
        Run r("wait:3;quit", with_mods);
        open_mods = click_at("Mods");
    }
    {
        Run r(kSettle + open_mods + ";wait:10;quit", with_mods);
        if (!r.focused) GTEST_SKIP() << kNoFocus;
        faster = click_at("Faster text");
        wide = click_at("Widescreen##enabled");
        packages_tab = click_at("Installed packages");
        patch_switch = click_at("Enable ROM patch");
    }
    const std::string features_png = dir + "mods_features.png", packages_png = dir + "mods_packages.png";
    Run r(kSettle + open_mods + ";wait:10;" + faster + ";wait:10;" + wide + ";wait:10;" + patch_switch +
              ";wait:10;shot:" + features_png + ";" + packages_tab + ";wait:10;shot:" + packages_png + ";quit",
          with_mods);
    if (!r.focused) GTEST_SKIP() << kNoFocus;
    EXPECT_EQ(r.model->view, LAUNCHER_VIEW_MODS);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.model->mods_selected_feature, 1);
    EXPECT_EQ(mods.log, (std::vector<std::string>{"enable widescreen 1"}));
    EXPECT_EQ(r.model->mods_tab, 1);
    // Without a patch file the switch asks for one through the verdict line.
    EXPECT_NE(r.model->patch_text[0], '\0');
    EXPECT_TRUE(exists(features_png));
    EXPECT_TRUE(exists(packages_png));
    keep(features_png, "mods_features.png");
    keep(packages_png, "mods_packages.png");
    std::remove(features_png.c_str());
    std::remove(packages_png.c_str());
    rmdir(dir.c_str());
}

using Check = void (*)();
struct Named {
    const char* name;
    Check check;
};
const Named kChecks[] = {
    {"dashboard_and_settings", dashboard_and_settings},
    {"browser_clicks", browser_clicks},
    {"mods_view", mods_view},
};

class lk_cards_run : public ::testing::TestWithParam<Named> {};

TEST_P(lk_cards_run, in_a_real_window) {
    if (lkwin::in_child()) {
        GetParam().check();
        return;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> env{"LNG_FORCE_USABLE_BOUNDS=1920x1200"};
    if (const char* k = getenv("KESTRUN_KEEP_SHOTS")) env.push_back(std::string("KESTRUN_KEEP_SHOTS=") + k);
    lkwin::run_under_xvfb(std::string(info->test_suite_name()) + "." + info->name(), env);
}

INSTANTIATE_TEST_SUITE_P(cards, lk_cards_run, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<Named>& i) { return std::string(i.param.name); });

}  // namespace
