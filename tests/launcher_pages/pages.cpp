// The panel registry and its lookups, the dashboard and settings layouts
// with recording stand-ins for the panels, PLAY and its press, and the
// netplay footers' rules.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_views.h"
#include "launcher/views/pages.h"
#include "tests/launcher_window/hosts.h"
#include "tests/support/launcher_ui_harness.h"

namespace {

// The launcher's view record, which the frame body draws too.
LauncherViewState& view_state = launcher_view_state();

// ---- registry ----

TEST(LauncherPanels, registry_rows_and_lookups) {
    // The table ends at a row whose id is null, which is what the count runs up to.
    const LauncherPanel* all = launcher_panels_all();
    int n = 0;
    while (all[n].id) ++n;
    EXPECT_EQ(n, 12);
    // The expected rows in registry order. A panel's position in the table is checked too, so
    // moving a row means moving it here.
    struct Row {
        const char* id;
        int page, column;
        bool has_test;
    } rows[] = {{"game", 0, 0, false},   {"controller", 0, 1, false}, {"identity", 0, 1, true},
                {"save", 0, 2, true},    {"tpak", 0, 2, true},        {"video", 1, 0, false},
                {"audio", 1, 1, false},  {"input", 1, 1, true},       {"system", 1, 1, true},
                {"solar", 1, 1, true},   {"hotkeys", 1, 2, false},    {"controller_config", 2, 2, false}};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_STREQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].page, rows[i].page);
        EXPECT_EQ(all[i].column, rows[i].column);
        EXPECT_EQ(all[i].available != nullptr, rows[i].has_test);
        // Compares addresses: the lookup must return the registry's own row, not an equal copy.
        EXPECT_EQ(launcher_panel_find(rows[i].id), &all[i]);
    }
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_find("netplay"), nullptr);
    // No panel counts as unavailable, while a panel without a test is available even with no
    // model.
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1);
}

TEST(LauncherPanels, find_composed_needs_the_list_the_registry_and_the_test) {
    static LauncherModel m;
    lkwin::Hosts hosts;
    launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
    const char* const list[] = {"game", "bogus", "tpak", "save", "identity", nullptr};
    // A panel is found when its id is in the null-terminated list, the registry has a row for it,
    // and that row's test, if there is one, passes. The cases break these conditions in turn and
    // then try null arguments.
    struct Case {
        const char* const* list;
        const char* id;
        bool found;
    } cases[] = {
        {list, "game", true},
        {list, "bogus", false},       // listed, but the registry lacks it
        {list, "tpak", false},        // listed, test fails: no Transfer Pak ports
        {list, "save", false},        // no save mode on the Game Boy profile
        {list, "identity", false},    // not offered
        {list, "controller", false},  // in the registry, not in the list
        {list, "gam", false},         // exact comparison
        {nullptr, "game", false},
        {list, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id ? c.id : "(null)");
        EXPECT_EQ(find_composed(c.list, c.id, &m) != nullptr, c.found);
    }
    // The list stays the same and just the host's fields change, which shows that the two earlier
    // misses came from the panels' tests.
    m.host.tpak_port_count = 2;
    m.host.offers_identity = true;
    EXPECT_NE(find_composed(list, "tpak", &m), nullptr);
    EXPECT_NE(find_composed(list, "identity", &m), nullptr);
}

// ---- layouts, with recording panels ----

struct Drawn {
    // What a panel saw at the moment it was drawn: its top left corner in screen coordinates, the
    // width open to it, and the layout's fill flag, copied because the layout record is shared and
    // can change afterwards.
    std::string id;
    ImVec2 pos;
    float width;
    bool game_fill;
};
// Holds one entry per panel id. The layout tests empty it before each frame; the PLAY tests use
// the same hook without emptying it, and the id check keeps it from growing with every frame.
std::vector<Drawn> g_drawn;

// Takes the place of a panel's own drawing, so the layout tests depend on where the page puts a
// panel and not on its content.
void record_panel(const LauncherPanel* p, LauncherModel*, const LauncherTheme&) {
    for (const Drawn& d : g_drawn)
        if (d.id == p->id) return;  // first call per frame
    // Recorded before the dummy item is added, while the cursor still stands at the panel's
    // origin.
    g_drawn.push_back(
        {p->id, ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail().x, view_state.layout.game_fill_h});
    // The height of 120 is what the stacking checks below measure against.
    ImGui::Dummy(ImVec2(100, 120));  // some content
}

// The pointer goes into g_drawn, so it is good only until the next draw() empties the list. Null
// means the panel was not drawn in the last frame.
const Drawn* drawn(const char* id) {
    for (const Drawn& d : g_drawn)
        if (d.id == id) return &d;
    return nullptr;
}

class LauncherLayout : public ::testing::Test {
protected:
    void SetUp() override { launcher_panels_set_draw_hook(record_panel); }
    void TearDown() override { launcher_panels_set_draw_hook(nullptr); }
    // The last of a few frames (growing children settle after one).
    void draw(LauncherUiHarness& ui, LauncherModel* m) {
        // Emptying the list inside the loop leaves just the third frame's positions.
        for (int i = 0; i < 3; ++i) {
            g_drawn.clear();
            ui.frame([&] { launcher_frame_body(m, ui.theme()); });
        }
    }
    lkwin::Hosts hosts;
};

TEST_F(LauncherLayout, game_boy_dashboard_stacks_below_820_pixels_and_splits_at_820) {
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
    {
        // One pixel under the limit. The harness lives in its own block, so it is destroyed before
        // the next one is created at another size.
        LauncherUiHarness ui(819, 880);
        draw(ui, &m);
        const Drawn *g = drawn("game"), *c = drawn("controller");
        ASSERT_TRUE(g && c);
        EXPECT_FLOAT_EQ(g->pos.x, c->pos.x);
        // The game panel is 120 high, so a controller panel stacked under it starts more than 119
        // below the game panel's top.
        EXPECT_GT(c->pos.y, g->pos.y + 119);
        EXPECT_FALSE(g->game_fill);
        EXPECT_GT(g->width, 700);
    }
    {
        LauncherUiHarness ui(820, 880);
        draw(ui, &m);
        const Drawn *g = drawn("game"), *c = drawn("controller");
        ASSERT_TRUE(g && c);
        EXPECT_FLOAT_EQ(g->width, 400);
        EXPECT_TRUE(g->game_fill);
        EXPECT_FLOAT_EQ(c->pos.y, g->pos.y);
        // Beside it means starting at or past the game column's right edge, which is its left edge
        // plus the width of 400.
        EXPECT_GE(c->pos.x, g->pos.x + 400);
    }
}

TEST_F(LauncherLayout, settings_page_puts_audio_beside_video_or_below_it) {
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
    m.view = LAUNCHER_VIEW_SETTINGS;
    {
        LauncherUiHarness ui(1100, 880);
        draw(ui, &m);
        // The layout's flag and the recorded positions are checked separately, so a flag that no
        // longer matches what is drawn shows up.
        EXPECT_TRUE(view_state.layout.settings_two_col);
        const Drawn *v = drawn("video"), *a = drawn("audio");
        ASSERT_TRUE(v && a);
        EXPECT_FLOAT_EQ(a->pos.y, v->pos.y);
        EXPECT_GT(a->pos.x, v->pos.x + v->width);
    }
    {
        LauncherUiHarness ui(560, 880);
        draw(ui, &m);
        EXPECT_FALSE(view_state.layout.settings_two_col);
        const Drawn *v = drawn("video"), *a = drawn("audio");
        ASSERT_TRUE(v && a);
        EXPECT_FLOAT_EQ(a->pos.x, v->pos.x);
        EXPECT_GE(a->pos.y, v->pos.y + 120);
    }
}

// ---- PLAY ----

const char* demo_rom() {
#ifdef KESTRUN_DEMO_ROM
    return KESTRUN_DEMO_ROM;
#else
    // Null makes the tests that need a real cartridge skip themselves.
    return nullptr;
#endif
}

// Shows that PLAY asked the provider exactly once. The test sets it to zero itself, as it outlives
// the fixture.
int32_t g_prepare_calls = 0;
// The result 0 is the failure that must keep the launcher open.
int32_t prepare_fails(void*, const char*) {
    ++g_prepare_calls;
    return 0;
}
// The %s is deliberate text: the message has to reach the status line unchanged, which would go
// wrong if it were used as a format string.
const char* provider_error(void*) { return "Mod %s could not be staged"; }
// Gives 1 whatever it is handed and writes no message, so the outcome of the test that installs it
// rests on the patch path.
int32_t patch_check_any(const uint8_t*, uint64_t, const uint8_t*, uint64_t, char*, uint64_t) { return 1; }

class LauncherPlay : public ::testing::Test {
protected:
    // The model is shared by the tests of this class, so it is initialised again before each one.
    void SetUp() override {
        launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
        launcher_panels_set_draw_hook(record_panel);
    }
    void TearDown() override { launcher_panels_set_draw_hook(nullptr); }
    void body() { launcher_frame_body(&m, ui.theme()); }
    static LauncherModel m;
    lkwin::Hosts hosts;
    LauncherUiHarness ui;
};
LauncherModel LauncherPlay::m;

TEST_F(LauncherPlay, disabled_without_a_rom_with_its_tooltip) {
    EXPECT_FALSE(launcher_play_enabled(&m));
    char text[160];
    EXPECT_STREQ(launcher_play_disabled_tooltip(&m, text, sizeof text), "Select a valid ROM first");
    auto f = [&] { body(); };
    ui.frame(f);
    // The click succeeds because the button is drawn; that it has no effect shows in the exit
    // code, which stays at running.
    ASSERT_TRUE(ui.click("##play", f));
    EXPECT_EQ(m.exit_code, LAUNCHER_EXIT_RUNNING);
    // The tooltip shows on hover although PLAY is disabled.
    ASSERT_TRUE(ui.hover("##play", f));
    // ImGui names its first tooltip window this way. Starting a frame moves Active into WasActive,
    // so accepting either one covers a tooltip drawn in the frame just finished.
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active || tip->WasActive);
}

TEST_F(LauncherPlay, tooltip_rules) {
    char text[160];
    // The host's label replaces the word ROM in the sentence. The steps below build on one
    // another, so their order matters.
    m.host.media_label = "Disc";
    EXPECT_STREQ(launcher_play_disabled_tooltip(&m, text, sizeof text), "Select a valid Disc first");
    // Both the BIOS and the disc are missing here, and the BIOS is the one reported.
    m.host.offers_bios = true;
    m.bios_ready = false;
    EXPECT_STREQ(launcher_play_disabled_tooltip(&m, text, sizeof text),
                 "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    m.host.offers_bios = false;
    m.rom_chosen = true;
    // A size label of "--" counts as no valid medium even though one has been chosen.
    snprintf(m.rom_size_label, sizeof m.rom_size_label, "--");
    EXPECT_STREQ(launcher_play_disabled_tooltip(&m, text, sizeof text), "Select a valid Disc first");
    snprintf(m.rom_size_label, sizeof m.rom_size_label, "1.0 MB");
    // With a medium chosen and its size known, the running job is the reason that remains.
    m.job_running = true;
    EXPECT_STREQ(launcher_play_disabled_tooltip(&m, text, sizeof text), "Wait for the current setup job to finish");
}

TEST_F(LauncherPlay, demo_cartridge_enables_play_and_a_click_ends_the_launcher) {
    if (!demo_rom()) GTEST_SKIP() << "no demo cartridge in this build";
    launcher_model_set_rom(&m, demo_rom());
    ASSERT_TRUE(m.rom_chosen);
    EXPECT_TRUE(launcher_play_enabled(&m));
    auto f = [&] { body(); };
    ASSERT_TRUE(ui.click("##play", f));
    EXPECT_EQ(m.exit_code, LAUNCHER_EXIT_PLAY);
}

TEST_F(LauncherPlay, a_failing_mods_provider_keeps_the_launcher_open_with_its_error) {
    if (!demo_rom()) GTEST_SKIP() << "no demo cartridge in this build";
    // All callbacks start as null and just two are filled in, so the launcher has to cope with the
    // missing ones.
    VuvaziLauncherCModCallbacks mods{};
    mods.prepare_for_play = prepare_fails;
    mods.last_error = provider_error;
    m.host.mods = &mods;
    launcher_model_set_rom(&m, demo_rom());
    g_prepare_calls = 0;
    auto f = [&] { body(); };
    ASSERT_TRUE(ui.click("##play", f));
    EXPECT_EQ(g_prepare_calls, 1);
    EXPECT_EQ(m.exit_code, LAUNCHER_EXIT_RUNNING);
    EXPECT_STREQ(m.mods_status, "Mod %s could not be staged");
    // Without the text the plain failure.
    mods.last_error = nullptr;
    // Called directly, without another press of PLAY, to check the fallback text on its own.
    mod_note_error(&m);
    EXPECT_STREQ(m.mods_status, "The mod operation failed.");
    // The table is local to this test while the model is static, so the pointer must not stay
    // behind. It also covers a host with no provider at all.
    m.host.mods = nullptr;
    mod_note_error(&m);
    EXPECT_STREQ(m.mods_status, "The mod operation failed.");
}

TEST_F(LauncherPlay, a_failing_host_checked_patch_opens_the_mods_view) {
    if (!demo_rom()) GTEST_SKIP() << "no demo cartridge in this build";
    launcher_model_set_rom(&m, demo_rom());
    m.host.patch_check = patch_check_any;
    m.settings.rom_patch_enabled = 1;
    // The file does not exist, so the patch cannot be read. PLAY then has to stay in the launcher
    // and show the view where the patch is set.
    snprintf(m.settings.rom_patch_path, sizeof m.settings.rom_patch_path, "/nonexistent/patch.ips");
    auto f = [&] { body(); };
    ASSERT_TRUE(ui.click("##play", f));
    EXPECT_EQ(m.exit_code, LAUNCHER_EXIT_RUNNING);
    EXPECT_EQ(m.view, LAUNCHER_VIEW_MODS);
    EXPECT_EQ(m.patch_status, 2);
}

TEST_F(LauncherPlay, skip_checkbox_asks_first) {
    auto f = [&] { body(); };
    ASSERT_TRUE(ui.click("Skip launcher on boot", f));
    // The click alone opens the question and leaves the stored setting at 0.
    EXPECT_TRUE(m.skip_prompt_open);
    EXPECT_EQ(m.settings.skip_launcher, 0);
}

// ---- netplay rules ----

TEST(LauncherNetplayRules, input_delay_and_rollback_window) {
    // Most rollback rows sit on the two sides of a step: 49 gives 3 and 50 gives 4, 79 gives 4 and
    // 80 gives 6, 259 gives 9 and 260 gives 10. Without rollback, zero, negative and small
    // latencies all give 4, the first step shown lies between 33 and 34, and 2000 gives 20.
    struct Case {
        int latency;
        bool rollback;
        int delay;
    } cases[] = {{49, true, 3},    {50, true, 4},    {79, true, 4},   {80, true, 6},    {120, true, 7},
                 {160, true, 8},   {200, true, 9},   {259, true, 9},  {260, true, 10},  {0, false, 4},
                 {-5, false, 4},   {100, false, 7},  {1, false, 4},   {33, false, 4},   {34, false, 5},
                 {2000, false, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.latency) + (c.rollback ? " rollback" : ""));
        EXPECT_EQ(np_input_delay_for_latency(c.latency, c.rollback), c.delay);
    }
    // The rows fit the delay plus 4, held between 6 and 16: 3 gives 7 and 10 gives 14, while 0
    // would give 4 and is raised to 6, and 20 would give 24 and is lowered to 16.
    struct Window {
        int delay, window;
    } windows[] = {{0, 6}, {1, 6}, {2, 6}, {3, 7}, {10, 14}, {12, 16}, {20, 16}};
    for (const Window& w : windows) EXPECT_EQ(np_rollback_window_for_delay(w.delay), w.window) << w.delay;
}

TEST(LauncherNetplayRules, automatch_labels_and_tooltips) {
    // The state is filled by position, so reordering its fields changes what these rows mean. A
    // third value of 1 gives the queued label, whose time comes from the fifth: 75 is one minute
    // and 15 seconds, shown as 1:15, and 9 is padded to 0:09. The fourth, 3 or 0, decides which
    // queued tooltip appears.
    struct Case {
        NpAutomatchState s;
        const char* label;
        const char* tip;
        bool enabled;
    } cases[] = {
        {{false, false, 0, 0, 0, 0}, "\xE2\x9A\xA1 Automatch", "This build has no automatch support yet", false},
        {{true, false, 0, 0, 0, 1}, "\xE2\x9A\xA1 Automatch", "This lobby server does not offer automatch", false},
        {{true, true, 2, 0, 0, 1}, "\xE2\x9A\xA1 Automatch", "Answer the match offer to continue", false},
        {{true, true, 1, 3, 75, 1}, "\xE2\x9A\xA1 Queued 1:15", "Others are waiting in this queue - click to leave",
         true},
        {{true, true, 1, 0, 9, 1}, "\xE2\x9A\xA1 Queued 0:09", "Nobody else is waiting yet - click to leave", true},
        {{true, true, 0, 0, 0, 1}, "\xE2\x9A\xA1 Automatch", "Queue for a match against anyone else waiting", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        char label[80];
        np_automatch_label(c.s, label, sizeof label);
        EXPECT_STREQ(label, c.label);
        EXPECT_STREQ(np_automatch_tooltip(c.s), c.tip);
        EXPECT_EQ(np_automatch_enabled(c.s), c.enabled);
    }
}

int32_t members_count(void*) { return 4; }
// Member 0 is the player itself with the high value 300, and member 2 fails before anything is
// written, so its 999 is never handed out. That leaves 90 and 120.
int32_t members_get(void*, int32_t i, NetplayMember* out) {
    if (i == 2) return 0;  // a record that cannot be fetched
    const int32_t latency[] = {300, 90, 999, 120};
    out->latency_ms = latency[i];
    out->is_self = i == 0;
    return 1;
}

TEST(LauncherNetplayRules, highest_latency_skips_self_and_missing_records) {
    VuvaziLauncherCNetplayCallbacks np{};
    // A table without callbacks gives 0, as does a null table further down.
    EXPECT_EQ(np_highest_member_latency(&np), 0);
    np.member_count = members_count;
    np.member_get = members_get;
    // Counting the player itself would give 300 here.
    EXPECT_EQ(np_highest_member_latency(&np), 120);
    EXPECT_EQ(np_highest_member_latency(nullptr), 0);
}

// ---- every footer draws ----

// The footer in a window as wide as the harness.
void footer_frame(LauncherUiHarness& ui, LauncherModel* m) {
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // The window fills the display, so the harness width is the width the footer has to fit
        // into.
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("footer");
        draw_footer(m, ui.theme());
        ImGui::End();
    });
}

TEST(LauncherFooter, draws_on_every_view_and_both_netplay_footers) {
    lkwin::Hosts hosts;
    static LauncherModel m;
    // One width on each side of the 708 pixels at which the browser footer changes its form.
    for (float width : {1100.0f, 640.0f}) {
        launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
        LauncherUiHarness ui(width, 880);
        for (int view = 0; view <= 9; ++view) {
            m.view = view;
            footer_frame(ui, &m);
            // A second frame lets ImGui lay out with the sizes it measured in the first.
            footer_frame(ui, &m);
        }
        // A netplay-enabled host: the browser footer (view 3) and the lobby footer (view 7).
        launcher_model_init(&m, nullptr, &hosts.psx, nullptr);
        // Set after the initialisation, directly on the model, so the netplay footers are drawn
        // without a real session.
        m.netplay_enabled = true;
        for (int view : {3, 7, 0}) {
            m.view = view;
            footer_frame(ui, &m);
            footer_frame(ui, &m);
        }
        LauncherUiRect r;
        m.view = 3;
        footer_frame(ui, &m);
        // At 1100 the host and automatch buttons are drawn on their own; at 640 the footer offers
        // an Actions entry instead.
        if (width >= 708) {
            EXPECT_TRUE(ui.rect("##np_host", &r));
            EXPECT_TRUE(ui.rect("##np_automatch", &r));
        } else {
            EXPECT_TRUE(ui.rect("Actions##np_footer", &r));
        }
        // Back on view 0 the netplay button must be there at both widths.
        m.view = 0;
        footer_frame(ui, &m);
        EXPECT_TRUE(ui.rect("NETPLAY", &r));
    }
}

}  // namespace
