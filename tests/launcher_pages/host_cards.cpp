// The views of other hosts in the headless harness: first-run setup and its
// progress window, the SYSTEM card and the BIOS prompts, the SAVES card, and
// the Transfer Pak, solar-sensor and identity cards, each with fake host
// records of the profiles that list them and fake callbacks.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "host/host_dialog.h"
#include "host/host_shell.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_views.h"
#include "launcher/views/cards.h"
#include "launcher/views/host_cards.h"
#include "launcher/views/pages.h"
#include "tests/support/launcher_ui_harness.h"

namespace fs = std::filesystem;

namespace {

// The launcher's view record, which the frame body draws too.
LauncherViewState& view_state = launcher_view_state();

// The ellipsis in UTF-8. It is three bytes long, which the byte limits in the cutting tests count
// on.
const std::string kEll = "\xE2\x80\xA6";

// Looks in the harness's record of drawn labels. Tests clear that record before checking that a
// label drawn by an earlier frame is gone.
bool seen(const std::string& label) {
    LauncherUiRect r;
    return launcher_ui_find(label.c_str(), &r);
}
// A missing label fails the test but does not stop it: the caller goes on with a zeroed rectangle,
// so later size checks may fail as well.
LauncherUiRect rect_of(const std::string& label) {
    LauncherUiRect r{};
    EXPECT_TRUE(launcher_ui_find(label.c_str(), &r)) << label;
    return r;
}

// Whether a popup window of that name is open (read between frames).
bool popup_open(const char* name) {
    // An entry of ImGui's open stack has no window until the popup is first begun, hence the null
    // test before the name is compared.
    for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
        if (p.Window && strcmp(p.Window->Name, name) == 0) return true;
    return false;
}

// The next picker answers (a path, or "" to cancel).
std::string g_answer;
// Holds the title of the latest picker asked for. SetUp does not reset it, so a check on it
// belongs right after the click that opens the picker.
std::string g_asked_title;
// Stands in for the native file chooser: an empty g_answer is a cancel and leaves `out` untouched,
// anything else is copied as the chosen path.
int answer_native(const char* title, const char* const*, int, const char*, char* out, size_t size) {
    g_asked_title = title ? title : "";
    if (g_answer.empty()) return 0;
    snprintf(out, size, "%s", g_answer.c_str());
    return 1;
}
// Warnings are answered before the title is noted, so a message box cannot overwrite the title of
// the picker a test wants to check.
int answer_picker(void*, int kind, const char* title, const char*, char* out, size_t size) {
    if (kind == GB_HOST_DIALOG_WARNING) return 0;
    g_asked_title = title ? title : "";
    if (g_answer.empty()) return 0;
    snprintf(out, size, "%s", g_answer.c_str());
    return 1;
}

// Decides by the path's text alone and does not open the file: null or "" needs no rebuild, while
// any non-empty path does, even one that does not exist.
int32_t bios_verify(const char* path, VuvaziLauncherCBiosInfo* out) {
    // OpenBIOS is built in; any retail image needs a rebuild.
    out->ok = 1;
    out->needs_rebuild = path && path[0] ? 1 : 0;
    return 1;
}
// Tests install this to make a host's callback field non-null, so that the views offer the job; it
// returns 0 at once and leaves its buffers alone.
int32_t no_job(const char*, char*, int32_t, char*, int32_t, VuvaziLauncherCProgressFn, void*) { return 0; }

// A toolchain install the test holds until it says so.
struct Gate {
    // Guards both flags below. The condition variable serves both directions: the worker reports
    // that it has entered, the test that it may leave.
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false, release = false;
};
// Reaches the callback through a global because the test passes no pointer of its own. It must be
// set before the job starts and stay valid until the callback has returned.
Gate* g_gate = nullptr;
// Runs as the toolchain install: it reports its arrival, then blocks until the test sets
// `release`, and returns 1. Meanwhile the test can look at a job that is surely still running.
int32_t gated_toolchain(int32_t, const char*, char*, int32_t, VuvaziLauncherCProgressFn, void*) {
    std::unique_lock<std::mutex> hold(g_gate->lock);
    g_gate->entered = true;
    g_gate->cv.notify_all();
    // The predicate covers both a wake-up without a cause and a release that was set before the
    // wait began.
    g_gate->cv.wait(hold, [] { return g_gate->release; });
    return 1;
}

// A directory of its own for each fixture, removed with everything in it when the fixture is
// destroyed.
struct TempDir {
    fs::path root;
    TempDir() {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/lk_hosts_XXXXXX";
        root = mkdtemp(tmpl);
    }
    ~TempDir() {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before its path is returned.
    std::string file(const std::string& name, const std::string& body = "data") const {
        std::ofstream(root / name, std::ios::binary) << body;
        return (root / name).string();
    }
    // Gives the name without creating the file, for tests in which the launcher itself has to
    // create it.
    std::string path(const std::string& name) const { return (root / name).string(); }
};

// The suites below are aliases of this one fixture. GoogleTest builds a new one for each test, but
// the view state, the label record and the picker hooks are global and have to be reset by hand.
class HostCards : public ::testing::Test {
protected:
    void SetUp() override {
        m = new LauncherModel();
        host = VuvaziLauncherCHostConfig{};
        host.title = "Orvane";
        launcher_ui_record_clear();
        // Both picker routes are replaced, the scripted host dialog and the native chooser, so a
        // click on a browse button gets g_answer back without a real dialog.
        gb_host_dialog_set_script(answer_picker, nullptr);
        launcher_set_native_picker(answer_native);
        g_answer.clear();
        view_state.picker.browser = BuiltinPickerState{};
        view_state.saves.password_editing = view_state.solar.zip_editing = view_state.solar.country_editing = false;
        // -1 means no request and no open port; 0 would be the first port.
        view_state.tpak.open_request = view_state.tpak.modal_slot = -1;
        view_state.layout.save_fill_h = false;
    }
    // Undoes the global hooks and also the headless switch, which a single test turns on, so that
    // the next test starts from the same state.
    void TearDown() override {
        gb_host_dialog_set_script(nullptr, nullptr);
        launcher_set_native_picker(nullptr);
        gb_host_dialog_set_headless(0);
        view_state.picker.browser = BuiltinPickerState{};
        delete m;
    }
    // Host fields are filled in before this call; after it, tests change m->host instead. Some
    // tests call it again on the same model to start over with another title or host.
    void init(const char* system_title) {
        host.system_title = system_title;
        launcher_model_init(m, nullptr, &host, nullptr);
    }
    // A window whose content area is exactly w x h pixels, drawing `body`.
    std::function<void()> area(float w, float h, std::function<void()> body) {
        // Captures by value, so the returned function keeps its own `body` and can be stored and
        // drawn for many frames. What `body` itself captured by reference must still outlive those
        // frames.
        return [=] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            // The window is 60 pixels larger each way to leave room for its own padding; the child
            // inside it has the exact size that the layout checks rely on.
            ImGui::SetNextWindowSize(ImVec2(w + 60, h + 60));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar);
            ImGui::BeginChild("area", ImVec2(w, h), false, ImGuiWindowFlags_NoScrollbar);
            body();
            ImGui::EndChild();
            ImGui::End();
        };
    }
    // The main loop's dialogs over an empty window.
    std::function<void()> dialogs() {
        // Captures `this` and so reads the model when a frame is drawn: one call's result follows
        // every later change to `m`.
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 880));
            ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoTitleBar);
            draw_setup_wizard(view_state, m, ui.theme());
            draw_bios_confirm_modal(m, ui.theme());
            draw_bios_play_prompt(m, ui.theme());
            draw_pgo_confirm_modal(m, ui.theme());
            draw_fmv_timing_confirm_modal(m, ui.theme());
            // The Transfer Pak dialog is drawn just for hosts that have such ports; the others are
            // called each frame and show according to the model.
            if (m->host.tpak_port_count > 0) draw_tpak_dialog(view_state, m, ui.theme());
            ImGui::End();
        };
    }
    // Created in SetUp and deleted in TearDown, so tests must not delete it or replace the
    // pointer.
    LauncherModel* m = nullptr;
    // Its texts are plain pointers, so a string whose c_str() is put here has to live as long as
    // the model may draw it.
    VuvaziLauncherCHostConfig host{};
    LauncherUiHarness ui;
    TempDir dir;
};

// ---------------------------------------------------------------- setup

using lk_setup = HostCards;

// Matching ignores case and looks for parts of the title. "Super Nintendo" is SNES but "NINTENDO
// 64" is generic, so the word Nintendo alone must not decide; likewise "GAME BOY COLOR" must not
// count as GBA.
TEST_F(lk_setup, wording_platform_from_the_system_title) {
    struct Case {
        const char* title;
        int platform;
    } cases[] = {
        {"psx", SETUP_PLAT_PSX},          {"PsX", SETUP_PLAT_PSX},
        {"Sony PlayStation", SETUP_PLAT_PSX}, {"ps1 classic", SETUP_PLAT_PSX},
        {"GAME BOY COLOR", SETUP_PLAT_GENERIC}, {"game boy advance", SETUP_PLAT_GBA},
        {"GBA", SETUP_PLAT_GBA},          {"Super Nintendo", SETUP_PLAT_SNES},
        {"snes", SETUP_PLAT_SNES},        {"NINTENDO 64", SETUP_PLAT_GENERIC},
        {"", SETUP_PLAT_GENERIC},         {nullptr, SETUP_PLAT_GENERIC},
    };
    for (const Case& c : cases) EXPECT_EQ(setup_platform_of(c.title), c.platform) << (c.title ? c.title : "null");
    // An empty needle counts as not found, unlike with strstr; a null text or a needle longer than
    // the text is not found either.
    EXPECT_FALSE(setup_plat_contains_ci("abc", ""));
    EXPECT_FALSE(setup_plat_contains_ci(nullptr, "a"));
    EXPECT_FALSE(setup_plat_contains_ci("ab", "abc"));

    // The modal's BIOS block follows it.
    host.offers_setup = 1;
    host.offers_bios = 1;
    init("psx");
    ASSERT_TRUE(m->setup_needed);
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("First-run setup"));
    EXPECT_TRUE(seen("1. PlayStation BIOS (optional)"));
    EXPECT_TRUE(seen("Orvane needs a ROM to launch. You must legally own the dumps."));
    // The PlayStation page has already recorded its labels, and the check below that its heading
    // is absent would fail on them.
    launcher_ui_record_clear();
    init("GAME BOY COLOR");
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("1. BIOS"));
    EXPECT_FALSE(seen("1. PlayStation BIOS (optional)"));
    EXPECT_TRUE(seen("Orvane needs a BIOS image and a playable ROM before you can launch. Pick both below (you must "
                     "legally own these dumps)."));
}

TEST_F(lk_setup, nothing_without_the_offer) {
    init("PLAYSTATION");
    // Raised by hand: even a model that says setup is needed must not open the window when the
    // host does not offer setup.
    m->setup_needed = true;
    ui.frames(3, dialogs());
    EXPECT_FALSE(seen("First-run setup"));
    EXPECT_FALSE(popup_open("First-run setup"));
}

TEST_F(lk_setup, status_cut_keeps_whole_characters) {
    // Fits when at most `limit` bytes.
    struct Case {
        std::string text;
        size_t limit;
        std::string want;
    } cases[] = {
        {"abcdef", 10, "abcdef"},                          // fits whole
        {"abcdef", 5, "ab" + kEll},                        // two bytes and the ellipsis
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 6, "\xC3\xA9\xC3\xA9\xC3\xA9"},  // fits whole
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9" + kEll},  // é is two bytes: never half of one
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 4, kEll},             // one byte of é would fit: not cut there
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 8, "\xE2\x82\xAC" + kEll},  // 4 bytes of the second: not cut
        {"abc", 2, kEll},                                  // nothing fits: the ellipsis alone
    };
    for (const Case& c : cases) {
        // The predicate sees the candidate with its ellipsis. For "abcdef" and limit 5, "ab" plus
        // three bytes is 5 and fits, while "abc" would make 6. For "abc" and limit 2 even the bare
        // ellipsis is too long, and it is returned all the same.
        const std::string got = lk_cut_to_fit(c.text, [&](const std::string& s) { return s.size() <= c.limit; });
        EXPECT_EQ(got, c.want) << c.text << " / " << c.limit;
    }
}

TEST_F(lk_setup, three_line_status_shows_two_lines_and_an_ellipsis) {
    host.offers_setup = 1;
    init("PLAYSTATION");
    m->job_running = true;  // the progress modal alone, no worker
    snprintf(m->status_text, sizeof m->status_text, "%s", "Step one\nStep two\nStep three");
    ui.frames(3, [&] {
        ImGui::Begin("##launcher");
        draw_setup_progress_modal(m, ui.theme());
        ImGui::End();
    });
    EXPECT_TRUE(seen("Setup progress"));
    // The record holds the text as drawn, after the third line was dropped, with the prefix
    // "status:" in front.
    EXPECT_TRUE(seen("status:Step one\nStep two" + kEll));
    // A warning word turns it amber; a short text stays whole.
    snprintf(m->status_text, sizeof m->status_text, "%s", "Linking");
    ui.frames(2, [&] {
        ImGui::Begin("##launcher");
        draw_setup_progress_modal(m, ui.theme());
        ImGui::End();
    });
    EXPECT_TRUE(seen("status:Linking"));
    // There is no worker to lower the flag, so the test does it before the model is torn down.
    m->job_running = false;
}

TEST_F(lk_setup, builtin_picker_widens_the_window_and_shows_alone) {
    // Takes out the two fake pickers that SetUp installed, which would otherwise answer the click
    // in place of the built-in browser.
    gb_host_dialog_set_script(nullptr, nullptr);
    launcher_set_native_picker(nullptr);
    gb_host_dialog_set_headless(1);  // no native chooser: the built-in browser
    host.offers_setup = 1;
    host.offers_bios = 1;
    init("PLAYSTATION");
    ui.frames(3, dialogs());
    ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 640);
    ASSERT_TRUE(ui.click("Browse BIOS##setup", dialogs()));
    EXPECT_TRUE(view_state.picker.browser.open);
    // Embedded means that the browser draws inside the setup window instead of in a popup of its
    // own, which is why that window changes its width.
    EXPECT_TRUE(view_state.picker.browser.embedded);
    // The setup page was recorded while it was visible; without clearing, the checks that "Setup
    // required" and "Quit" are gone would find the old entries.
    launcher_ui_record_clear();
    ui.frames(3, dialogs());
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("First-run setup")->Size.x, 720);
    EXPECT_TRUE(seen("Use selected file"));
    EXPECT_FALSE(seen("Setup required"));
    EXPECT_FALSE(seen("Quit"));
    // Cancelling the browser brings the page back at 640.
    ASSERT_TRUE(ui.click("Cancel", dialogs()));
    launcher_ui_record_clear();
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("Setup required"));
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("First-run setup")->Size.x, 640);
}

// The worker is held at the gate, so the checks right after the click see the running job however
// fast the machine is.
TEST_F(lk_setup, next_with_automatic_download_starts_the_job_and_shows_progress_at_once) {
    Gate gate;
    g_gate = &gate;
    host.offers_setup = 1;
    host.offers_toolchain_step = 1;
    host.ensure_toolchain = gated_toolchain;
    init("PLAYSTATION");
    ASSERT_EQ(m->setup_step, 0);
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("Build tools"));
    EXPECT_TRUE(seen("disabled:Next##tc_next"));  // neither download nor zip yet
    m->toolchain_auto_download = true;
    ui.frames(2, dialogs());
    // Choosing the automatic download enables Next but starts nothing; the job has to wait for the
    // press.
    EXPECT_FALSE(seen("Setup progress"));
    ASSERT_TRUE(ui.click("Next##tc_next", dialogs()));
    EXPECT_TRUE(m->job_running);
    EXPECT_TRUE(seen("Setup progress"));  // drawn in the frame of the press
    EXPECT_STREQ(m->job_title, "Installing build tools\xE2\x80\xA6");
    {
        // Waits until the worker is really inside the callback before releasing it. The limit of
        // ten seconds turns a job that never starts into a failure instead of a hang.
        std::unique_lock<std::mutex> hold(gate.lock);
        ASSERT_TRUE(gate.cv.wait_for(hold, std::chrono::seconds(10), [&] { return gate.entered; }));
        gate.release = true;
        gate.cv.notify_all();
    }
    // Frames go on being drawn while the job finishes. The loop gives up after 500 of them, with 2
    // ms of sleep after each, so a stuck job fails the check below after a second or so.
    for (int i = 0; i < 500 && m->job_running; ++i) {
        ui.frame(dialogs());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(m->job_running);
    EXPECT_TRUE(m->toolchain_ready);
    EXPECT_EQ(m->setup_step, 1);
    launcher_ui_record_clear();
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("Setup required"));  // the media page follows
    EXPECT_TRUE(seen("Back"));
    // Cleared after the job has ended, because the callback reads this pointer again on each
    // wake-up.
    g_gate = nullptr;
}

// Both cases go through the same finished build; they differ in exit_code alone, so a pending
// relaunch is what keeps the setup window open.
TEST_F(lk_setup, a_required_build_closes_setup_unless_a_relaunch_is_pending) {
    struct Case {
        int exit_code;
        bool still_needed;
    } cases[] = {{LAUNCHER_EXIT_RUNNING, false}, {LAUNCHER_EXIT_RELAUNCH, true}};
    const std::string game = dir.file("game.gba", std::string(256, 'x'));
    for (const Case& c : cases) {
        host.offers_setup = 1;
        host.setup_requires_build = 1;
        init("GAME BOY ADVANCE");
        launcher_model_set_rom(m, game.c_str());
        // Set again after the ROM is chosen, so that both cases start with setup open and the
        // missing build is the one thing holding it.
        m->setup_needed = true;
        m->exit_code = c.exit_code;
        ui.frames(2, dialogs());
        EXPECT_TRUE(m->setup_needed) << "no build yet";
        EXPECT_FALSE(seen("Continue to launcher"));
        // Stands in for a finished build. The very next frame has to notice it, which is why a
        // single frame is drawn before the flag is checked.
        m->build_done = true;
        ui.frame(dialogs());
        EXPECT_EQ(m->setup_needed, c.still_needed) << c.exit_code;
        // The flag changes while a frame is drawn; two more frames let the popup itself follow
        // before the open stack is read.
        ui.frames(2, dialogs());
        EXPECT_EQ(popup_open("First-run setup"), c.still_needed);
    }
}

TEST_F(lk_setup, links_open_our_own_web_addresses_only) {
    host.offers_setup = 1;
    host.offers_toolchain_step = 1;
    init("PLAYSTATION");
    EXPECT_NE(std::string(kSetupSite).find(".example"), std::string::npos);
    // A search from the end limited to position 0 is a test for a prefix. The added slash matters:
    // without it, a longer host name that merely begins with the same text would pass.
    for (const std::string& url : {setup_toolchain_url(), setup_releases_url(), setup_dumper_url()})
        EXPECT_EQ(url.rfind(std::string(kSetupSite) + "/", 0), 0u) << url;
    // While recording is on, an opened address is put in a list that the test takes back, so the
    // clicks can be compared with the expected addresses in order.
    gb_host_shell_set_recording(true);
    ui.frames(3, dialogs());
    ASSERT_TRUE(ui.click("Fenwarden/tallowin-toolchains", dialogs()));
    ASSERT_TRUE(ui.click("Open tallowin-toolchains releases", dialogs()));
    const std::vector<std::string> opened = gb_host_shell_take_recorded();
    // Switched off before the ASSERT on the count, which would leave the test at once on a
    // mismatch.
    gb_host_shell_set_recording(false);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], setup_toolchain_url());
    EXPECT_EQ(opened[1], setup_releases_url());
}

TEST_F(lk_setup, quit_and_continue) {
    const std::string game = dir.file("game.sfc", std::string(512, 'x'));
    host.offers_setup = 1;
    init("SUPER NINTENDO");
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("Orvane needs a playable Super Nintendo ROM before you can launch. Pick your file below (you must "
                     "legally own this dump)."));
    EXPECT_TRUE(seen("disabled:Continue to launcher"));
    // A disabled button still has to answer the mouse with the reason it is disabled.
    ASSERT_TRUE(ui.hover("Continue to launcher", dialogs()));
    EXPECT_TRUE(seen("tip:Select a ROM first"));
    launcher_model_set_rom(m, game.c_str());
    ASSERT_TRUE(ui.click("Continue to launcher", dialogs()));
    EXPECT_FALSE(m->setup_needed);
    // The first part closed setup, so the model is initialised again to bring the page back for
    // Quit.
    init("SUPER NINTENDO");
    ui.frames(3, dialogs());
    ASSERT_TRUE(ui.click("Quit", dialogs()));
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_QUIT);
}

// ---------------------------------------------------------------- SYSTEM card

using lk_system_card = HostCards;

TEST_F(lk_system_card, gba_without_bios_needs_a_retail_one_and_has_no_second_row) {
    host.offers_bios = 1;
    init("GAME BOY ADVANCE");
    // No BIOS is chosen yet, so there is nothing to clear, and OpenBIOS is not offered for this
    // system.
    ui.frames(3, area(600, 300, [&] { panel_system_draw(view_state, m, ui.theme()); }));
    EXPECT_TRUE(seen("SYSTEM"));
    EXPECT_TRUE(seen("Retail GBA BIOS required"));
    EXPECT_TRUE(seen("Browse"));
    EXPECT_FALSE(seen("Clear"));
    EXPECT_FALSE(seen("Use OpenBIOS"));
    // Browse asks for the GBA BIOS by name; the pick is offered to the model.
    const std::string bios = dir.file("gba_bios.bin", std::string(16384, 'b'));
    g_answer = bios;
    // The host has no verify callback here, so the pick goes straight into the settings without a
    // question about rebuilding.
    ASSERT_TRUE(ui.click("Browse", area(600, 300, [&] { panel_system_draw(view_state, m, ui.theme()); })));
    EXPECT_EQ(g_asked_title, "Select Game Boy Advance BIOS (gba_bios.bin)");
    // Compared as paths, so a difference in repeated separators does not matter.
    EXPECT_EQ(fs::path(m->settings.bios_path), fs::path(bios));
    ui.frames(2, area(600, 300, [&] { panel_system_draw(view_state, m, ui.theme()); }));
    EXPECT_TRUE(seen("Clear"));
}

// An empty BIOS path stands for OpenBIOS, so a fresh model already has it selected and the button
// has nothing left to do.
TEST_F(lk_system_card, psx_on_openbios_cannot_switch_to_it_again) {
    host.offers_bios = 1;
    host.verify_bios = bios_verify;
    init("PLAYSTATION");
    auto card = area(700, 300, [&] { panel_system_draw(view_state, m, ui.theme()); });
    ui.frames(3, card);
    EXPECT_TRUE(seen("OpenBIOS"));
    EXPECT_TRUE(seen("disabled:Use OpenBIOS"));
    ASSERT_TRUE(ui.hover("Use OpenBIOS", card));
    EXPECT_TRUE(seen("tip:OpenBIOS is already selected."));
    EXPECT_FALSE(seen("Optimize FMV Playback"));  // no PGO callback
}

TEST_F(lk_system_card, use_openbios_in_switch_bios_cancels_then_asks_for_openbios) {
    host.offers_bios = 1;
    host.offers_setup = 1;
    host.verify_bios = bios_verify;
    host.prepare_disc = no_job;
    init("PLAYSTATION");
    // Lowered by hand so that the check after the click can show that the cancel raised it again.
    m->setup_needed = false;
    const std::string retail = dir.file("scph1001.bin");
    // bios_verify asks for a rebuild for any non-empty path, so the request opens the question and
    // leaves the choice pending.
    launcher_model_request_bios_path(m, retail.c_str());
    ASSERT_TRUE(m->bios_confirm_open);
    m->setup_resume_after_bios = true;  // it came from first-run setup
    // An earlier choice is put in place so that the switch to OpenBIOS shows as a change: the path
    // has to go from this text to empty.
    snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/old/retail.bin");
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("Switch BIOS?"));
    EXPECT_TRUE(seen(retail));
    EXPECT_TRUE(seen("disabled:Generate & rebuild\xE2\x80\xA6"));  // no game file
    // Two steps in one click: the cancel drops the pending path and reopens setup, then the
    // request for OpenBIOS empties the stored path. bios_verify wants no rebuild for an empty
    // path, so no second question follows.
    ASSERT_TRUE(ui.click("Use OpenBIOS", dialogs()));
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_TRUE(m->setup_needed);  // setup reopened by the cancel
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_STREQ(m->bios_pending_path, "");
    ui.frames(2, dialogs());
    EXPECT_FALSE(popup_open("Switch BIOS?"));
}

TEST_F(lk_system_card, generate_stays_disabled_without_a_game_file) {
    struct Case {
        bool prepare;
        const char* tip;
    } cases[] = {
        {true, "Select a disc image first"},
        {false, "Generate is unavailable (project/SDK not found).\nLaunch from Hearthgate, or run the game from its "
                "source tree (src/current)."},
    };
    for (const Case& c : cases) {
        // Starts from an empty host record, so that the second case does not inherit the first
        // one's setup offer and prepare callback.
        host = VuvaziLauncherCHostConfig{};
        host.offers_bios = 1;
        host.verify_bios = bios_verify;
        host.offers_setup = c.prepare;  // a host's prepare step belongs to its setup
        host.prepare_disc = c.prepare ? no_job : nullptr;
        init("PLAYSTATION");
        m->setup_needed = false;
        // Opens the prompt directly, without going through a press of Play.
        m->bios_play_prompt_open = true;
        launcher_ui_record_clear();
        ui.frames(3, dialogs());
        EXPECT_TRUE(seen("BIOS not ready to Play"));
        EXPECT_TRUE(seen("Current selection: OpenBIOS"));
        EXPECT_TRUE(seen("disabled:Generate & rebuild\xE2\x80\xA6"));
        ASSERT_TRUE(ui.hover("Generate & rebuild\xE2\x80\xA6", dialogs()));
        // The button is disabled in both cases, but for different reasons: with a prepare callback
        // the disc is what is missing, without one the step itself is.
        EXPECT_TRUE(seen(std::string("tip:") + c.tip)) << c.prepare;
        ASSERT_TRUE(ui.click("Cancel", dialogs()));
        EXPECT_FALSE(m->bios_play_prompt_open);
        // Lets the popup close fully, so that the next case opens it anew.
        ui.frames(2, dialogs());
    }
}

TEST_F(lk_system_card, job_prompts_follow_their_flags) {
    host.offers_bios = 1;
    host.pgo_optimize = no_job;
    host.fmv_timing = no_job;
    init("PLAYSTATION");
    auto card = area(700, 400, [&] { panel_system_draw(view_state, m, ui.theme()); });
    ui.frames(3, card);
    EXPECT_TRUE(seen("disabled:Optimize FMV Playback"));
    ASSERT_TRUE(ui.hover("Optimize FMV Playback", card));
    EXPECT_TRUE(seen("tip:Select a disc image first."));
    // The card's button is disabled without a disc, so the test asks the model directly; the
    // dialogs are driven by its flags and not by the button.
    launcher_model_request_pgo_optimize(m);
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("Optimize FMV Playback?"));
    EXPECT_TRUE(seen("Start training"));
    ASSERT_TRUE(ui.click("Cancel", dialogs()));
    EXPECT_FALSE(m->pgo_confirm_open);
    launcher_model_request_fmv_timing_optimize(m);
    ui.frames(3, dialogs());
    EXPECT_TRUE(seen("Apply FMV Timing Opt?"));
    ASSERT_TRUE(ui.click("Cancel", dialogs()));
    EXPECT_FALSE(m->fmv_timing_confirm_open);
}

// ---------------------------------------------------------------- SAVES card

using lk_saves_card = HostCards;

// Two slots of 300 and a gap of 8 need 608 pixels: 608 gives two columns and 607 gives one. Below
// 300 the single slot shrinks to what there is, as with 250.
TEST_F(lk_saves_card, slot_columns_and_counts) {
    struct Case {
        float available;
        int columns;
        float width;
    } cases[] = {{500, 1, 300}, {620, 2, 300}, {608, 2, 300}, {607, 1, 300}, {250, 1, 250}};
    for (const Case& c : cases) {
        float w = 0;
        EXPECT_EQ(save_columns(c.available, 2, 8, &w), c.columns) << c.available;
        EXPECT_FLOAT_EQ(w, c.width) << c.available;
    }
    // One slot stays one column however wide the card is, and the caller may pass null when it
    // does not need the width.
    EXPECT_EQ(save_columns(900, 1, 8, nullptr), 1);
    // A copy, because the shared profile must not be changed; the model is pointed at it, so later
    // edits to save_slots are seen at once.
    LauncherSystemProfile prof = kSystemProfilePsx;
    // Counts other than 1 and 2 fall back to two slots.
    for (int slots : {0, 3, -1}) {
        prof.save_slots = slots;
        m->profile = &prof;
        EXPECT_EQ(save_slot_count(m), 2) << slots;
    }
    prof.save_slots = 1;
    EXPECT_EQ(save_slot_count(m), 1);
    // The limit is exclusive: 181 pixels keep the fill form, exactly 180 do not, and without the
    // request no height does.
    EXPECT_TRUE(save_fill_keeps(true, 181));
    EXPECT_FALSE(save_fill_keeps(true, 180));
    EXPECT_FALSE(save_fill_keeps(false, 500));
}

// Runs both layouts through the real card. At 500 the slots share a left edge and are 8 pixels
// apart vertically; at 620 they share a top edge and are 8 apart horizontally.
TEST_F(lk_saves_card, slots_stack_or_stand_side_by_side) {
    init("PLAYSTATION");
    ASSERT_EQ(m->profile->save_mode, 2);
    for (float width : {500.0f, 620.0f}) {
        launcher_ui_record_clear();
        ui.frames(3, area(width, 700, [&] { panel_save_draw(view_state, m, ui.theme()); }));
        const LauncherUiRect a = rect_of("mcc0"), b = rect_of("mcc1");
        EXPECT_FLOAT_EQ(a.x1 - a.x0, 300);
        EXPECT_FLOAT_EQ(b.x1 - b.x0, 300);
        if (width == 500) {
            EXPECT_FLOAT_EQ(a.x0, b.x0);
            EXPECT_NEAR(b.y0 - a.y1, 8, 0.5f);
        } else {
            EXPECT_FLOAT_EQ(a.y0, b.y0);
            EXPECT_FLOAT_EQ(b.x0 - a.x1, 8);
        }
    }
    // The fill form needs more than 180 pixels; the flag is cleared either way.
    view_state.layout.save_fill_h = true;
    launcher_ui_record_clear();
    // The flag is raised inside the body because the panel lowers it while drawing: it is a
    // request for one frame, to be made again in each.
    ui.frames(1, area(620, 150, [&] {
        view_state.layout.save_fill_h = true;
        panel_save_draw(view_state, m, ui.theme());
    }));
    EXPECT_FALSE(view_state.layout.save_fill_h);
    EXPECT_FALSE(seen("mcp0"));  // only the fill form records the inner child
    ui.frames(1, area(620, 400, [&] {
        view_state.layout.save_fill_h = true;
        panel_save_draw(view_state, m, ui.theme());
    }));
    EXPECT_TRUE(seen("mcp0"));
    EXPECT_FALSE(view_state.layout.save_fill_h);
}

TEST_F(lk_saves_card, block_strip_count_and_picture) {
    init("PLAYSTATION");
    m->memcard_inspected[0] = true;
    // 0x25 is binary 100101, so bits 0, 2 and 5 are set. The strip numbers its blocks from 1 and
    // shows them as 1, 3 and 6, three used out of 15.
    m->memcard_blocks[0] = 0x25;
    m->settings.memcard_inserted[0] = 1;
    ui.frames(3, area(320, 400, [&] { draw_memcard_slot(view_state, m, ui.theme(), 0); }));
    EXPECT_EQ(memcard_used_count(0x25), 3);
    EXPECT_TRUE(seen("3 / 15"));
    EXPECT_TRUE(seen("cells:1,3,6"));
    EXPECT_TRUE(seen("Memory Card 1"));
    EXPECT_EQ(memcard_used_count(0xFFFF), 15);  // bit 15 is no block
    // Picture sizes: fixed, filled, and the fill's floor and ceiling.
    struct Case {
        bool fill;
        float aw, ah, w, h;
    } cases[] = {
        {false, 300, 300, 97.4634f, 108}, {true, 300, 150, 83.02439f, 92}, {true, 300, 400, 149.99998f, 166.21622f},
        {true, 600, 600, 180.4878f, 200},
    };
    // All four sizes keep the same ratio, about 0.902 wide to 1 high. In a 300 x 400 area the
    // width of 150, half the area, sets the size; a height of 150 gives a picture 92 high, and 600
    // x 600 stops at 200.
    for (const Case& c : cases) {
        const MemcardPictureSize s = memcard_picture_size(c.fill, c.aw, c.ah);
        EXPECT_NEAR(s.w, c.w, 0.01f);
        EXPECT_NEAR(s.h, c.h, 0.01f);
    }
    // At 300 pixels the fifteen cells take 15 x 16.2667 = 244, which leaves 56 for the space
    // around them; at 400 the cell is held at 18.
    EXPECT_FLOAT_EQ(memcard_cell_size(300), 16.266666f);
    EXPECT_FLOAT_EQ(memcard_cell_size(400), 18);
}

TEST_F(lk_saves_card, removed_card_buttons_still_work) {
    init("PLAYSTATION");
    m->settings.memcard_inserted[1] = 0;
    // Only a name at this point: the New button has to create the file itself.
    const std::string card = dir.path("new.mcd");
    g_answer = card;
    auto slot = area(320, 400, [&] { draw_memcard_slot(view_state, m, ui.theme(), 1); });
    ui.frames(3, slot);
    EXPECT_TRUE(seen("Memory Card 2"));
    ASSERT_TRUE(ui.click("New", slot));
    EXPECT_EQ(g_asked_title, "Create new memory card");
    EXPECT_TRUE(fs::exists(card));
    EXPECT_STREQ(m->settings.memcard_path[1], card.c_str());
    ui.frames(2, slot);
    EXPECT_TRUE(seen("new.mcd"));
    // The slot was set to 0 at the start, so this click has to bring it to 1; an empty slot must
    // keep its buttons usable for that.
    ASSERT_TRUE(ui.click("Enabled", slot));
    EXPECT_EQ(m->settings.memcard_inserted[1], 1);
}

TEST_F(lk_saves_card, missing_save_shows_no_save_and_import_still_works) {
    host.save_path = nullptr;
    init("GAME BOY ADVANCE");
    const std::string save = dir.path("game.sav");
    m->has_save = true;
    // Written into the model after init, together with has_save. The file does not exist yet,
    // which is the state under test: a save is supported but none has been made.
    m->host.save_path = save.c_str();
    auto row = area(600, 200, [&] { draw_save_row(view_state.saves, m, ui.theme()); });
    ui.frames(3, row);
    EXPECT_TRUE(seen("no save yet"));
    EXPECT_TRUE(seen("disabled:Clear"));
    EXPECT_FALSE(seen("Password"));  // no password source
    // The chosen file holds eight bytes, the size that the imported save is checked for below.
    g_answer = dir.file("import.srm", "SRAMDATA");
    ASSERT_TRUE(ui.click("Import", row));
    EXPECT_EQ(g_asked_title, "Import SRAM save");
    ASSERT_TRUE(fs::exists(save));
    EXPECT_EQ(fs::file_size(save), 8u);
    // The row recorded its disabled Clear button before the import, so the record is emptied to
    // show that the button is enabled now.
    launcher_ui_record_clear();
    ui.frames(2, row);
    EXPECT_TRUE(seen("game.sav"));
    EXPECT_FALSE(seen("disabled:Clear"));
    ASSERT_TRUE(ui.click("Clear", row));
    EXPECT_FALSE(fs::exists(save));
    EXPECT_TRUE(fs::exists(save + ".bak"));  // the old save is kept
}

TEST_F(lk_saves_card, long_names_are_cut_to_a_prefix_and_an_ellipsis) {
    // Measures one unit per byte in place of a font, so the expected cuts can be counted by hand:
    // with width 10, seven letters and the three-byte ellipsis fit. With width 6, one é and the
    // ellipsis take 5, and a second é would make 7.
    auto bytes = [](const std::string& s) { return (float)s.size(); };
    struct Case {
        const char* name;
        float width;
        std::string want;
    } cases[] = {
        {"short.sav", 40, "short.sav"},
        {"abcdefghijklmnop.sav", 10, "abcdefg" + kEll},
        {"abcdefghijklmnop.sav", 3, kEll},  // not even one byte and the ellipsis
        {"abcdefghijklmnop.sav", 0, "abcdefghijklmnop.sav"},  // no room known: as it is
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 6, "\xC3\xA9" + kEll},
    };
    for (const Case& c : cases) EXPECT_EQ(save_name_cut(c.name, c.width, bytes), c.want) << c.name << " " << c.width;
    // Width is not the only limit: even with room for all 300 letters the result stays within 127
    // bytes.
    EXPECT_LE(save_name_cut(std::string(300, 'n').c_str(), 1000, bytes).size(), 127u);
    // Both kinds of separator end a folder name, also when they are mixed in one path.
    EXPECT_STREQ(lk_path_leaf("C:\\saves\\a/b\\game.sav"), "game.sav");
}

// The row's own label wins, then the general one, then the word "Password". An empty row label
// counts as not given, as the second case shows.
TEST_F(lk_saves_card, password_row_label_and_edit) {
    struct Case {
        const char* row_label;
        const char* label;
        const char* shown;
    } cases[] = {{nullptr, nullptr, "Password"}, {"", "Code", "Code"}, {"Access key", "Code", "Access key"}};
    // An existing but empty file, which the row has to show as "(Not set)".
    const std::string pw = dir.file("pw.txt", "");
    for (const Case& c : cases) {
        host.password_text_path = pw.c_str();
        host.password_label = c.label;
        host.password_row_label = c.row_label;
        init("SUPER NINTENDO");
        launcher_ui_record_clear();
        ui.frames(3, area(600, 200, [&] { draw_save_row(view_state.saves, m, ui.theme()); }));
        EXPECT_TRUE(seen(c.shown)) << c.shown;
        EXPECT_TRUE(seen("(Not set)"));
        EXPECT_FALSE(seen("Import"));  // no battery save
    }
    auto row = area(600, 200, [&] { draw_save_row(view_state.saves, m, ui.theme()); });
    ASSERT_TRUE(ui.click("Edit", row));
    EXPECT_TRUE(view_state.saves.password_editing);
    // The click switches the row to editing; the text field is looked for in the frames drawn
    // after it.
    ui.frames(2, row);
    EXPECT_TRUE(seen("##pwedit"));
    ASSERT_TRUE(ui.click("Cancel", row));
    EXPECT_FALSE(view_state.saves.password_editing);
}

TEST_F(lk_saves_card, save_mode_one_card_holds_the_save_row) {
    // A copy, so that the shared profile keeps its own save mode. It has to outlive the frames
    // drawn below, since the model holds just a pointer to it.
    LauncherSystemProfile prof = kSystemProfileGba;
    prof.save_mode = 1;
    init("GAME BOY ADVANCE");
    m->profile = &prof;
    m->has_save = true;
    m->host.save_path = nullptr;
    ui.frames(3, area(600, 300, [&] { panel_save_draw(view_state, m, ui.theme()); }));
    EXPECT_TRUE(seen("SAVES"));
    EXPECT_TRUE(seen("no save yet"));
    // In this mode the card holds the save row and no memory card slots.
    EXPECT_FALSE(seen("mcc0"));
}

// ---------------------------------------------------------------- Transfer Pak, solar, identity

using lk_tpak_solar = HostCards;

// Puts a cartridge into a port as if it had been read, without a file: the paths in these tests
// need not exist. An empty `rom` means that the port has no cartridge.
void set_cart(LauncherModel* m, int port, const char* rom, bool inspected, int picture, const char* title = "",
              const char* trainer = "", const char* id = "") {
    snprintf(m->settings.tpak_rom[port], sizeof m->settings.tpak_rom[port], "%s", rom);
    m->tpak_inspected[port] = inspected;
    LauncherTpakInfo& info = m->tpak_info[port];
    // Replaces the whole record, so nothing from the previous cartridge shines through in a test
    // that reuses a port.
    info = LauncherTpakInfo{};
    info.picture = picture;
    snprintf(info.title, sizeof info.title, "%s", title);
    snprintf(info.trainer, sizeof info.trainer, "%s", trainer);
    snprintf(info.trainer_id, sizeof info.trainer_id, "%s", id);
}

TEST_F(lk_tpak_solar, four_ports_share_the_card) {
    host.tpak_port_count = 4;
    init("NINTENDO 64");
    // Four tiles share what three gaps leave: (640 - 3 x 8) / 4 = 154. A single tile has no gap
    // and takes the full 640.
    EXPECT_FLOAT_EQ(tpak_tile_width(640, 4, 8), 154);
    EXPECT_FLOAT_EQ(tpak_tile_width(640, 1, 8), 640);
    ui.frames(3, area(640, 300, [&] { panel_tpak_draw(view_state, m, ui.theme()); }));
    for (int i = 0; i < 4; ++i) {
        const LauncherUiRect r = rect_of("tpc" + std::to_string(i));
        EXPECT_FLOAT_EQ(r.x1 - r.x0, 154) << i;
        // Each tile starts one width and one gap after the one before it, 154 + 8 = 162 pixels.
        EXPECT_FLOAT_EQ(r.x0, rect_of("tpc0").x0 + i * 162) << i;
    }
    EXPECT_TRUE(seen("TRANSFER PAK 4"));
    EXPECT_TRUE(seen("Empty"));
    EXPECT_TRUE(seen("Insert..."));
}

TEST_F(lk_tpak_solar, cartridge_pictures_and_names) {
    host.tpak_port_count = 4;
    init("NINTENDO 64");
    struct Case {
        bool inspected;
        int picture;
        int want;
    } cases[] = {{true, 3, 3}, {true, 0, 0}, {true, 5, 0}, {false, 2, 0}, {true, 1, 1}, {true, -1, 0}};
    // A picture number counts only for an inspected cartridge; the out-of-range 5 and -1 fall back
    // to picture 0. The name follows the same flag: the title from the cartridge if inspected,
    // otherwise the file's name without its folder.
    for (const Case& c : cases) {
        set_cart(m, 1, "/carts/pocket.gbc", c.inspected, c.picture, "POCKET");
        EXPECT_EQ(tpak_picture_index(m, 1), c.want) << c.picture << " " << c.inspected;
        EXPECT_EQ(tpak_cart_name(m, 1), c.inspected ? "POCKET" : "pocket.gbc");
    }
    set_cart(m, 2, "", true, 3);  // no cartridge: the empty picture
    EXPECT_EQ(tpak_picture_index(m, 2), 0);
    set_cart(m, 0, "/carts/yellow.gb", true, 3, "YELLOW");
    ui.frames(3, area(640, 300, [&] { panel_tpak_draw(view_state, m, ui.theme()); }));
    // The tile records its port and picture number, so the choice of picture can be checked
    // without comparing pixels.
    EXPECT_TRUE(seen("tile:0:cart3"));
    EXPECT_TRUE(seen("YELLOW"));
    EXPECT_TRUE(seen("Configure"));
    // The pictures of our own exist under the names the loader asks for.
    for (const char* name : {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"})
        EXPECT_TRUE(fs::exists(fs::path(KESTRUN_SOURCE_DIR) / "assets/img" / name)) << name;
}

TEST_F(lk_tpak_solar, save_lines) {
    host.tpak_port_count = 2;
    init("NINTENDO 64");
    set_cart(m, 0, "/c/a.gb", true, 1, "A", "Ash", "");
    // Without an ID the line ends after the name, with no separator left over.
    EXPECT_EQ(tpak_save_line(m, 0), "Trainer Ash");
    set_cart(m, 0, "/c/a.gb", true, 1, "A", "Ash", "25519");
    EXPECT_EQ(tpak_save_line(m, 0), "Trainer Ash  \xC2\xB7  ID 25519");
    set_cart(m, 0, "/c/a.gb", false, 1, "A", "Ash", "25519");
    // Trainer and ID are still in the record, but they do not count while the cartridge is not
    // inspected.
    EXPECT_EQ(tpak_save_line(m, 0), "No save data");
    set_cart(m, 0, "/c/a.gb", true, 1, "A", "", "1");
    // An ID without a trainer name is not enough for a save line.
    EXPECT_EQ(tpak_save_line(m, 0), "No save data");
    EXPECT_EQ(tpak_save_line(m, 3), "No save data");  // no such port
    // A full trainer name and ID stay within 79 bytes.
    set_cart(m, 0, "/c/a.gb", true, 1, "A", std::string(31, 'T').c_str(), std::string(15, '9').c_str());
    // Uncut, this would be 8 bytes for "Trainer ", 31 for the name, 9 for the separator with "ID "
    // and 15 for the number, 63 in all.
    EXPECT_LE(tpak_save_line(m, 0).size(), 79u);
}

TEST_F(lk_tpak_solar, dialog_changes_the_battery_save_and_closes) {
    host.tpak_port_count = 2;
    init("NINTENDO 64");
    set_cart(m, 1, "/c/pocket.gbc", true, 2, "POCKET", "Ash");
    snprintf(m->settings.tpak_save[1], sizeof m->settings.tpak_save[1], "%s", "/saves/pocket.sav");
    // Card and dialog are drawn in the same frame body because they work together: Configure on
    // the card leaves a request in the view state, which the dialog then opens.
    auto frame = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoTitleBar);
        ImGui::BeginChild("card", ImVec2(640, 300), false);
        panel_tpak_draw(view_state, m, ui.theme());
        ImGui::EndChild();
        draw_tpak_dialog(view_state, m, ui.theme());
        ImGui::End();
    };
    ui.frames(3, frame);
    ASSERT_TRUE(ui.click("Configure", frame));
    EXPECT_EQ(view_state.tpak.modal_slot, 1);
    ui.frames(3, frame);
    // Ports count from 0 in the code and from 1 on screen, so slot 1 is titled PORT 2.
    EXPECT_TRUE(seen("TRANSFER PAK  \xC2\xB7  PORT 2"));
    EXPECT_TRUE(seen("dialog:1:cart2"));
    EXPECT_TRUE(seen("Trainer Ash"));
    EXPECT_TRUE(seen("pocket.sav"));
    // An empty save path stands for the default, so going back to it means clearing the text.
    ASSERT_TRUE(ui.click("Use default", frame));
    EXPECT_STREQ(m->settings.tpak_save[1], "");
    ui.frames(2, frame);
    EXPECT_TRUE(seen("Default (runtime chooses)"));
    ASSERT_TRUE(ui.click("Remove cartridge", frame));
    EXPECT_STREQ(m->settings.tpak_rom[1], "");
    ui.frames(2, frame);
    EXPECT_TRUE(seen("No cartridge inserted"));
    // A cancelled picker changes nothing.
    g_answer.clear();
    ASSERT_TRUE(ui.click("Insert cartridge...", frame));
    EXPECT_EQ(g_asked_title, "Select Game Boy cartridge");
    // The port was emptied above, so a cancelled pick has to leave it empty.
    EXPECT_STREQ(m->settings.tpak_rom[1], "");
    ASSERT_TRUE(ui.click("Done", frame));
    ui.frames(2, frame);
    EXPECT_FALSE(popup_open("Transfer Pak"));
    // A port that does not exist closes the dialog at once.
    view_state.tpak.open_request = 3;
    ui.frames(2, frame);
    EXPECT_FALSE(popup_open("Transfer Pak"));
}

// A stored value of 0 or less is shown as 900, yet drawing must not write that number back, or
// merely opening the page would change the settings.
TEST_F(lk_tpak_solar, full_sun_shows_900_without_storing_it) {
    host.offers_solar = 1;
    init("GAME BOY ADVANCE");
    m->settings.solar_source = 0;
    m->settings.solar_full_sun = 0;
    ui.frames(3, area(600, 400, [&] { panel_solar_draw(view_state, m, ui.theme()); }));
    EXPECT_TRUE(seen("SOLAR SENSOR"));
    EXPECT_TRUE(seen("fullsun:900"));
    EXPECT_EQ(m->settings.solar_full_sun, 0);
    EXPECT_EQ(solar_full_sun_shown(-5), 900);
    EXPECT_EQ(solar_full_sun_shown(640), 640);
    EXPECT_TRUE(seen("(not set \xE2\x80\x94 sensor stays dark)"));
    EXPECT_TRUE(seen("us"));
    EXPECT_TRUE(seen("Live \xE2\x9C\x93"));
}

TEST_F(lk_tpak_solar, fixed_hides_the_live_rows_in_the_same_frame) {
    host.offers_solar = 1;
    init("GAME BOY ADVANCE");
    m->settings.solar_source = 0;
    auto card = area(600, 400, [&] { panel_solar_draw(view_state, m, ui.theme()); });
    ui.frames(3, card);
    EXPECT_TRUE(seen("##solarfullsun"));
    const LauncherUiRect r = rect_of("Fixed");
    // The click is made by hand instead of with ui.click, so that the record can be emptied
    // between press and release and then hold the labels of a single frame.
    ui.move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    ui.frame(card);
    ui.press(true);
    ui.frame(card);
    // The button acts on release, so the next frame is the one that changes the source; rows
    // belonging to the old source must already be missing from it.
    ui.press(false);
    launcher_ui_record_clear();
    ui.frame(card);  // the frame of the click
    EXPECT_NE(m->settings.solar_source, 0);
    EXPECT_TRUE(seen("##solarlevel"));
    EXPECT_FALSE(seen("##solarfullsun"));
    // Neither edit button may remain, the country row's or the postal code row's.
    EXPECT_FALSE(seen("Edit##cc"));
    EXPECT_FALSE(seen("Edit"));
}

TEST_F(lk_tpak_solar, postal_code_edit_saves_and_cancels) {
    host.offers_solar = 1;
    init("GAME BOY ADVANCE");
    m->settings.solar_source = 0;
    auto card = area(600, 400, [&] { panel_solar_draw(view_state, m, ui.theme()); });
    ui.frames(3, card);
    ASSERT_TRUE(ui.click("Edit", card));
    EXPECT_TRUE(view_state.solar.zip_editing);
    // Written straight into the edit buffer in place of typed keys; Save then has to take the text
    // from there.
    snprintf(view_state.solar.zip_buf, sizeof view_state.solar.zip_buf, "%s", "10115");
    ui.frames(2, card);
    ASSERT_TRUE(ui.click("Save", card));
    EXPECT_FALSE(view_state.solar.zip_editing);
    EXPECT_STREQ(m->settings.solar_zip, "10115");
    // The part after ## is not displayed but keeps this button apart from the postal code row's,
    // which has the same caption.
    ASSERT_TRUE(ui.click("Edit##cc", card));
    EXPECT_TRUE(view_state.solar.country_editing);
    snprintf(view_state.solar.country_buf, sizeof view_state.solar.country_buf, "%s", "de");
    ui.frames(2, card);
    ASSERT_TRUE(ui.click("Cancel##cc", card));
    EXPECT_FALSE(view_state.solar.country_editing);
    // The cancelled text stays out of the settings, although the buffer had been changed.
    EXPECT_STREQ(m->settings.solar_country, "");
}

TEST_F(lk_tpak_solar, identity_card_edits_the_name_in_place) {
    host.offers_identity = 1;
    host.identity_note = "Shown to players in %s lobbies";  // host texts are never formats
    init("NINTENDO DS");
    ui.frames(3, area(500, 300, [&] { panel_identity_draw(view_state, m, ui.theme()); }));
    EXPECT_TRUE(seen("ONLINE"));
    EXPECT_TRUE(seen("Player name"));
    EXPECT_TRUE(seen("Shown to players in %s lobbies"));
    const LauncherUiRect r = rect_of("##identity_name");
    // The field fills the width between the paddings on both sides, with one pixel allowed for
    // rounding.
    EXPECT_NEAR(r.x1 - r.x0, 500 - 2 * ImGui::GetStyle().WindowPadding.x, 1);
    snprintf(m->settings.identity_name, sizeof m->settings.identity_name, "%s", "Rin");
    VuvaziLauncherCSettings out{};
    // Commit copies the model's settings into the caller's record, which is how an edited name
    // gets back to the host.
    launcher_model_commit(m, &out);
    EXPECT_STREQ(out.identity_name, "Rin");
}

}  // namespace
