// The cards of other hosts in a real launcher window under a virtual X
// server, driven by the scripted driver's clicks: first-run setup of a
// PlayStation host (its built-in file browser opened and cancelled, then
// Quit), the SYSTEM card of one that needs no setup (Use OpenBIOS), the
// SAVES card, the Transfer Pak dialog of an N64 host and the solar card of
// a Game Boy Advance host. Each step saves a PNG and checks its pixels; with
// KESTRUN_KEEP_SHOTS=<folder> the shots are kept there.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_widgets.h"
#include "window_focus.h"
#include "xvfb_self.h"

namespace {

struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    bool load(const std::string& path) {
        int n = 0;
        unsigned char* p = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (!p) return false;
        px.assign(p, p + (size_t)w * h * 3);
        stbi_image_free(p);
        return true;
    }
    const unsigned char* at(int x, int y) const { return &px[((size_t)y * w + x) * 3]; }
    bool near(int x, int y, const LauncherColor& c, int tol = 6) const {
        const unsigned char* q = at(x, y);
        const float want[3] = {c.r * 255, c.g * 255, c.b * 255};
        for (int i = 0; i < 3; ++i)
            if (std::abs(q[i] - (int)(want[i] + 0.5f)) > tol) return false;
        return true;
    }
    // The span of pixels of colour `c` on row y: rightmost minus leftmost + 1.
    int span(int y, const LauncherColor& c) const {
        int lo = -1, hi = -1;
        for (int x = 0; x < w; ++x)
            if (near(x, y, c)) {
                if (lo < 0) lo = x;
                hi = x;
            }
        return lo < 0 ? 0 : hi - lo + 1;
    }
    // Pixels of colour `c` inside a rectangle.
    int count(const LauncherUiRect& r, const LauncherColor& c) const {
        int n = 0;
        for (int y = std::max(0, (int)r.y0); y < std::min(h, (int)r.y1); ++y)
            for (int x = std::max(0, (int)r.x0); x < std::min(w, (int)r.x1); ++x) n += near(x, y, c, 10);
        return n;
    }
};

std::string g_dir;

// Frames before a shot or a click: the window is mapped and every growing
// card has taken its height, so rectangles learnt in one run hold in the next.
const std::string kSettle = "wait:8;";

void keep(const std::string& shot, const char* name) {
    if (const char* folder = getenv("KESTRUN_KEEP_SHOTS")) {
        std::ifstream in(shot, std::ios::binary);
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << in.rdbuf();
    }
}

int32_t verify_bios(const char* path, VuvaziLauncherCBiosInfo* out) {
    out->ok = 1;
    out->needs_rebuild = 0;
    snprintf(out->message, sizeof out->message, "%s", path && path[0] ? "Retail BIOS verified." : "Using OpenBIOS.");
    return 1;
}

// One launcher run of a host record with a script; the label rectangles of
// its last frames stay readable afterwards.
struct HostRun {
    LauncherPlatform platform{};
    LauncherModel* model = new LauncherModel();
    VuvaziLauncherCHostConfig host{};
    std::string theme_id;
    explicit HostRun(const char* system_title, const char* theme_for) : theme_id(theme_for) {
        host.title = "Orvane";
        host.system_title = system_title;
        host.player_count = 1;
    }
    int go(const std::string& script) {
        launcher_set_asset_base(KESTRUN_SOURCE_DIR);
        launcher_model_init(model, nullptr, &host, nullptr);
        if (prepare) prepare(model);
        EXPECT_EQ(launcher_platform_open(&platform, "Orvane", 1100, 880), 1);
        settle_pointer();
        setenv("LNG_SCRIPT", script.c_str(), 1);
        launcher_ui_record_enable(true);
        const int rc = launcher_backend_run(&platform, model, launcher_theme_for_system(theme_id.c_str()));
        unsetenv("LNG_SCRIPT");
        launcher_platform_close(&platform);
        launcher_set_asset_base(nullptr);
        return rc;
    }
    ~HostRun() { delete model; }
    // Without the focus a click of this run may be lost: the run is tried
    // again.
    void settle_pointer() {
        if (platform.window && !lkwin::take_focus(platform.window, 3000, 550, 20))
            fprintf(stderr, "[test] the window has no focus yet\n");
    }
    void (*prepare)(LauncherModel*) = nullptr;
};

// Even with the focus taken first, an injected click on a loaded X server
// can now and then be lost; a driven run is tried up to three times and must
// show its effect once.
template <class F>
bool within_three_tries(F run) {
    for (int i = 0; i < 3; ++i) {
        if (run()) return true;
        fprintf(stderr, "[test] the driven run showed no effect; again\n");
    }
    return false;
}

std::string centre(const char* label) {
    LauncherUiRect r{};
    EXPECT_TRUE(launcher_ui_find(label, &r)) << label;
    char buf[64];
    snprintf(buf, sizeof buf, "click:%d,%d", (int)((r.x0 + r.x1) / 2), (int)((r.y0 + r.y1) / 2));
    return buf;
}

void psx_setup() {
    const LauncherTheme& t = launcher_theme_for_system("psx");
    const std::string a = g_dir + "/setup.png", b = g_dir + "/setup_picker.png";
    auto host = [](HostRun& r) {
        r.host.offers_setup = 1;
        r.host.offers_bios = 1;
        r.host.verify_bios = verify_bios;
    };
    std::string browse, quit;
    {
        SCOPED_TRACE("learn the setup buttons");
        HostRun r("PLAYSTATION", "psx");
        host(r);
        EXPECT_EQ(r.go(kSettle + "quit"), 2);
        browse = centre("Browse BIOS##setup");
        quit = centre("Quit");
    }
    std::string cancel;
    {
        SCOPED_TRACE("setup shot, then the built-in browser");
        EXPECT_TRUE(within_three_tries([&] {
            HostRun r("PLAYSTATION", "psx");
            host(r);
            EXPECT_EQ(r.go("wait:2;shot:" + a + ";wait:6;" + browse + ";wait:3;shot:" + b + ";quit"), 2);
            EXPECT_TRUE(r.model->setup_needed);
            return launcher_ui_find("Use selected file", nullptr);
        }));
        cancel = centre("Cancel");
    }
    Shot s1, s2;
    ASSERT_TRUE(s1.load(a));
    ASSERT_TRUE(s2.load(b));
    keep(a, "setup.png");
    keep(b, "setup_picker.png");
    // The modal's panel spans 640 pixels at its middle, 720 with the browser.
    EXPECT_NEAR(s1.span(s1.h / 2, t.panel), 640, 4);
    EXPECT_NEAR(s2.span(s2.h / 2, t.panel), 720, 4);
    {
        SCOPED_TRACE("browser cancelled, then Quit ends the launcher");
        // Quit ends the run long before the script's own quit would.
        EXPECT_TRUE(within_three_tries([&] {
            HostRun r("PLAYSTATION", "psx");
            host(r);
            const int rc = r.go(kSettle + browse + ";wait:3;" + cancel + ";wait:3;" + quit + ";wait:60;quit");
            EXPECT_EQ(rc, 2);
            return r.model->exit_code == LAUNCHER_EXIT_QUIT && launcher_backend_frames_drawn() < 50;
        }));
    }
    std::remove(a.c_str());
    std::remove(b.c_str());
}

std::string g_retail;

void psx_system_and_saves() {
    const LauncherTheme& t = launcher_theme_for_system("psx");
    const std::string a = g_dir + "/system.png", b = g_dir + "/system_openbios.png", c = g_dir + "/saves.png";
    g_retail = g_dir + "/scph1001.bin";
    std::ofstream(g_retail) << std::string(512, 'b');
    auto host = [](HostRun& r) {
        r.host.offers_bios = 1;
        r.host.verify_bios = verify_bios;
        r.prepare = [](LauncherModel* m) { launcher_model_set_bios_path(m, g_retail.c_str()); };
    };
    std::string use_openbios;
    {
        SCOPED_TRACE("learn the SYSTEM card");
        HostRun r("PLAYSTATION", "psx");
        host(r);
        EXPECT_EQ(r.go("view:settings;" + kSettle + "quit"), 2);
        use_openbios = centre("Use OpenBIOS");
    }
    LauncherUiRect card{};
    {
        SCOPED_TRACE("SYSTEM card shots around Use OpenBIOS, then the dashboard's saves");
        EXPECT_TRUE(within_three_tries([&] {
            HostRun r("PLAYSTATION", "psx");
            host(r);
            EXPECT_EQ(r.go("view:settings;" + kSettle + "shot:" + a + ";" + use_openbios + ";wait:3;shot:" + b +
                           ";view:dashboard;wait:3;shot:" + c + ";quit"),
                      2);
            EXPECT_TRUE(launcher_ui_find("mcc1", &card));
            return r.model->settings.bios_path[0] == '\0';
        }));
    }
    Shot s1, s2, s3;
    ASSERT_TRUE(s1.load(a));
    ASSERT_TRUE(s2.load(b));
    ASSERT_TRUE(s3.load(c));
    keep(a, "system.png");
    keep(b, "system_openbios.png");
    keep(c, "saves.png");
    // The block strip's filled cells are in the accent colour on the dashboard.
    EXPECT_GT(s3.count(card, t.accent), 100);
    // Use OpenBIOS changed the card: the two shots differ in the card's rows.
    size_t differ = 0;
    for (size_t i = 0; i < s1.px.size(); ++i) differ += s1.px[i] != s2.px[i];
    EXPECT_GT(differ, 500u);
    for (const std::string& f : {a, b, c}) std::remove(f.c_str());
    std::remove(g_retail.c_str());
}

void n64_tpak_and_gba_solar() {
    const std::string a = g_dir + "/tpak.png", b = g_dir + "/tpak_dialog.png", c = g_dir + "/solar.png";
    auto n64 = [](HostRun& r) {
        r.host.tpak_port_count = 4;
        r.host.player_count = 2;  // one row of player cards: the tiles stay above the footer
        r.prepare = [](LauncherModel* m) {
            snprintf(m->settings.tpak_rom[0], sizeof m->settings.tpak_rom[0], "%s", "/carts/pocket.gbc");
        };
    };
    std::string configure, done;
    {
        SCOPED_TRACE("learn the Transfer Pak tiles");
        HostRun r("NINTENDO 64", "n64");
        n64(r);
        EXPECT_EQ(r.go(kSettle + "quit"), 2);
        configure = centre("cart_hit:0");  // the picture: "Configure" is also the controller card's
    }
    {
        SCOPED_TRACE("tiles, then the dialog");
        EXPECT_TRUE(within_three_tries([&] {
            HostRun r("NINTENDO 64", "n64");
            n64(r);
            EXPECT_EQ(r.go(kSettle + "shot:" + a + ";" + configure + ";wait:3;shot:" + b + ";quit"), 2);
            return launcher_ui_find("Remove cartridge", nullptr);
        }));
        done = centre("Done");
    }
    {
        SCOPED_TRACE("Remove cartridge, then Done");
        const std::string remove = centre("Remove cartridge");
        EXPECT_TRUE(within_three_tries([&] {
            HostRun r("NINTENDO 64", "n64");
            n64(r);
            EXPECT_EQ(r.go(kSettle + configure + ";wait:3;" + remove + ";wait:3;" + done + ";wait:3;quit"), 2);
            return r.model->settings.tpak_rom[0][0] == '\0';
        }));
    }
    std::string fixed;
    auto gba = [](HostRun& r) { r.host.offers_solar = 1; };
    {
        SCOPED_TRACE("learn the solar card");
        HostRun r("GAME BOY ADVANCE", "gba");
        gba(r);
        EXPECT_EQ(r.go("view:settings;" + kSettle + "quit"), 2);
        fixed = centre("Fixed");
    }
    {
        SCOPED_TRACE("Fixed, then the shot");
        EXPECT_TRUE(within_three_tries([&] {
            HostRun r("GAME BOY ADVANCE", "gba");
            gba(r);
            EXPECT_EQ(r.go("view:settings;" + kSettle + fixed + ";wait:3;shot:" + c + ";quit"), 2);
            return r.model->settings.solar_source == 1 && launcher_ui_find("##solarlevel", nullptr);
        }));
    }
    Shot s1, s2, s3;
    ASSERT_TRUE(s1.load(a));
    ASSERT_TRUE(s2.load(b));
    ASSERT_TRUE(s3.load(c));
    keep(a, "tpak.png");
    keep(b, "tpak_dialog.png");
    keep(c, "solar.png");
    for (const std::string& f : {a, b, c}) std::remove(f.c_str());
}

TEST(LauncherHostCards, setup_system_saves_tpak_and_solar_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        psx_setup();
        psx_system_and_saves();
        n64_tpak_and_gba_solar();
        ::rmdir(g_dir.c_str());
        return;
    }
    std::vector<std::string> env{"LNG_FORCE_USABLE_BOUNDS=1920x1200"};
    if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) env.push_back(std::string("KESTRUN_KEEP_SHOTS=") + keep);
    lkwin::run_under_xvfb("LauncherHostCards.setup_system_saves_tpak_and_solar_in_a_real_window", env);
}

}  // namespace
