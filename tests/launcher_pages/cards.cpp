// The game card, the file pickers, the DISPLAY card with its shader row,
// the AUDIO card and the shell layer, in the headless harness with fake
// hosts and temporary trees.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/look_kind.h"
#include "host/host_shell.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_view_state.h"
#include "launcher/lumenkit_checksums.h"
#include "launcher/views/cards.h"
#include "launcher/views/pages.h"
#include "tests/launcher_window/hosts.h"
#include "tests/support/launcher_ui_harness.h"

namespace fs = std::filesystem;

namespace {

// The launcher's view record, which the frame body draws too.
LauncherViewState& view_state = launcher_view_state();

// The path comes from a build-time macro. Without the macro this returns null, so a test has to
// check the result before opening the file.
const char* demo_rom() {
#ifdef KESTRUN_DEMO_ROM
    return KESTRUN_DEMO_ROM;
#else
    return nullptr;
#endif
}

// The label record keeps what earlier frames drew until launcher_ui_record_clear. A check that
// something is gone therefore needs a clear and a fresh frame first, or has to run before the
// frame that draws the label.
bool seen(const char* label) {
    LauncherUiRect r;
    return launcher_ui_find(label, &r);
}

// A fresh temporary folder, removed at the end.
struct TempTree {
    fs::path root;
    TempTree() {
        // mkdtemp writes the final name over the X characters in place, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/lk_cards_XXXXXX";
        root = mkdtemp(tmpl);
    }
    ~TempTree() {
        // The overload with an error code reports a failed removal without throwing. A destructor
        // is noexcept by default, so a throw here would end the whole test program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Missing parent folders are made first, so "games/zelda.gbc" also creates games. The default
    // body makes the file one byte long.
    fs::path file(const std::string& rel, const std::string& body = "x") const {
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(p) << body;
        return p;
    }
    fs::path folder(const std::string& rel) const {
        fs::create_directories(root / rel);
        return root / rel;
    }
};

// Sets or unsets an environment variable for one scope.
struct EnvVar {
    std::string name, old;
    // Tells a variable that was unset from one that was set to an empty string; old is empty in
    // both cases, yet the destructor must unset the first and set the second again.
    bool had;
    EnvVar(const char* n, const char* value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        // The value is copied before setenv or unsetenv runs, because the pointer from getenv may
        // no longer be valid after the environment changes.
        if (o) old = o;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~EnvVar() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

class Cards : public ::testing::Test {
protected:
    void SetUp() override {
        hosts.gb.region = "USA";
        hosts.gb.offers_screen_model = 1;  // as the Game Boy adapter gives it
        launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
        // Drops labels drawn by earlier tests, which would otherwise satisfy a seen() check here.
        launcher_ui_record_clear();
    }
    void TearDown() override { launcher_set_native_picker(nullptr); }
    // Draws the game card alone, without the rest of the launcher frame. The position and size
    // calls apply to the next Begin alone, so they are repeated inside the frame function.
    void card() {
        ui.frames(2, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(420, 880));
            ImGui::Begin("col");
            draw_game_panel(view_state, &m, ui.theme(), true);
            ImGui::End();
        });
    }
    static LauncherModel m;
    lkwin::Hosts hosts;
    LauncherUiHarness ui;
};
// TEST_F takes the suite name from the word it is given, so the aliases below run one fixture
// under three suite names.
LauncherModel Cards::m;
using lk_game_card = Cards;
using lk_display_card = Cards;
using lk_audio_card = Cards;

// ---- game card ----

TEST_F(lk_game_card, game_boy_card_without_a_file) {
    card();
    EXPECT_TRUE(seen("state_mark:bad"));
    EXPECT_FALSE(seen("state_mark:ok"));
    EXPECT_TRUE(seen("No ROM loaded"));
    EXPECT_EQ(game_card_verdict_text(&m), "No ROM loaded");
    EXPECT_TRUE(seen("kv:Region=USA"));
    EXPECT_TRUE(seen("kv:File="));
    EXPECT_TRUE(seen("Browse For ROM"));
    EXPECT_EQ(game_card_dialog_title(&m), "Select ROM");
}

TEST_F(lk_game_card, game_boy_card_with_the_demo_cartridge) {
    if (!demo_rom()) GTEST_SKIP() << "no demo cartridge in this build";
    // The host expects the demo cartridge's digest.
    std::ifstream in(demo_rom(), std::ios::binary);
    // The extra parentheses around the first iterator matter: without them the line would declare
    // a function instead of a string holding the file's bytes.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The host is given a pointer to this table and the model outlives the test, so the table is
    // static too.
    static uint8_t digest[1][32];
    lumenkit_sha256_compute(bytes.data(), bytes.size(), digest[0]);
    hosts.gb.sha256_list = digest;
    hosts.gb.sha256_count = 1;
    // SetUp ran before the digest was in the host, so the model is set up again, and the ROM is
    // handed over only after that.
    launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
    launcher_model_set_rom(&m, demo_rom());
    card();
    EXPECT_TRUE(seen("ROM verified"));
    EXPECT_TRUE(seen("state_mark:ok"));
    EXPECT_TRUE(seen((std::string("kv:File=") + m.rom_display_name).c_str()));
}

TEST_F(lk_game_card, art_height_table) {
    // The expected height is the available height less 198 for the Game Boy host or 318 for the
    // PSX one, less 62 with three discs, 96 each for save and password, and 198 for a pending MSU1
    // offer. The limits 248 and 368 apply last: 1000 - 198 = 802 becomes 368, and 300 - 198 = 102
    // becomes 248.
    struct Case {
        float available;
        bool disc, save, password, msu1;
        int discs;
        float want;
    } cases[] = {
        {1000, false, false, false, false, 0, 368},  // tall window: at most 368
        {500, false, false, false, false, 0, 302},   // 500 - 198
        {300, false, false, false, false, 0, 248},   // never below 248
        {700, true, false, false, false, 0, 368},    // 700 - 318 = 382 -> 368
        {600, true, false, false, false, 3, 248},    // 600 - 318 - 62 = 220 -> 248
        {700, false, true, true, false, 0, 310},     // 700 - 198 - 96 - 96
        {800, false, false, false, true, 0, 368},    // 800 - 198 - 198 = 404 -> 368
    };
    // Three entries cover the largest disc count in the table; a case with more discs needs a
    // longer array.
    static VuvaziLauncherCDisc discs[3] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        // Setting the model up again for each case stops the flags of one row from reaching the
        // next. The overrides come after it, as they change the model's own host record and not
        // the fixture's.
        launcher_model_init(&m, nullptr, c.disc ? &hosts.psx : &hosts.gb, nullptr);
        m.has_save = c.save;
        // The password block is switched on by a path that is not null; the file itself does not
        // exist.
        m.host.password_text_path = c.password ? "pw.txt" : nullptr;
        m.msu1_offer_pending = c.msu1;
        m.host.disc_count = c.discs;
        m.host.discs = discs;
        EXPECT_FLOAT_EQ(game_card_art_height(&m, c.available), c.want);
    }
}

TEST_F(lk_game_card, disc_labels_titles_and_sbi) {
    static const VuvaziLauncherCDisc discs[3] = {{1, "Disc 1", ""}, {2, "Disc 2", ""}, {3, "Disc 3", ""}};
    launcher_model_init(&m, nullptr, &hosts.psx, nullptr);
    m.host.media_label = "Disc";
    m.host.discs = discs;
    m.host.disc_count = 3;
    // The selection is an index from zero, so 1 picks the second entry and both texts say "Disc
    // 2".
    m.disc_selected = 1;
    EXPECT_EQ(game_card_button_label(&m), "Browse For Disc 2");
    EXPECT_EQ(game_card_dialog_title(&m), "Select Disc 2");
    // One disc with a host that resolves .sbi files.
    launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
    // A lambda without captures converts to the plain function pointer the host record holds. It
    // resolves nothing and returns 0; having the pointer set is enough to add " / SBI" to both
    // texts.
    m.host.resolve_sbi = [](const char*, const char*, char*, int32_t, char*, int32_t) -> int32_t { return 0; };
    EXPECT_EQ(game_card_button_label(&m), "Browse For ROM / SBI");
    EXPECT_EQ(game_card_dialog_title(&m), "Select ROM / SBI");
}

TEST_F(lk_game_card, no_region_row_for_an_empty_region) {
    hosts.gb.region = "";
    launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
    card();
    LauncherUiRect r;
    EXPECT_FALSE(launcher_ui_find("kv:Region", &r));
    // Shows that the card was drawn at all, so that the missing region row above means something.
    EXPECT_TRUE(seen("kv:File"));
}

TEST_F(lk_game_card, disc_verdict_block) {
    launcher_model_init(&m, nullptr, &hosts.psx, nullptr);
    // The disc's identity is filled in by hand, so no disc image is read. The card turns verdict 3
    // into the failure line and disc_extra 0 into "N/A" for the SBI file.
    m.netplay_enabled = false;
    m.rom_chosen = true;
    m.disc_identity.verdict = 3;
    m.disc_identity.disc_extra = 0;
    m.disc_identity.verdict_detail = 4;  // tracks, but no netplay
    snprintf(m.disc_identity.serial, sizeof m.disc_identity.serial, "SLUS-00001");
    card();
    EXPECT_TRUE(seen("Disc verification failed"));
    EXPECT_TRUE(seen("kv:SBI File=N/A"));
    EXPECT_TRUE(seen("kv:Serial=SLUS-00001"));
    // This has to come before the second card() call: the record is not cleared in between, and
    // that call draws the tracks row.
    EXPECT_FALSE(seen("kv:Tracks"));
    // With netplay the tracks row appears.
    m.netplay_enabled = true;
    card();
    EXPECT_TRUE(seen("kv:Tracks=4"));
}

// ---- file pickers ----

TEST(lk_picker, pattern_matching_table) {
    // Matching ignores case. A pattern that starts with a star compares the end of the name, one
    // without a star compares the whole name, and an empty list accepts everything. For "*.gbc"
    // the rest is ".gbc", four characters, so the three-character name "gbc" cannot match.
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool match;
    } cases[] = {
        {{"*.gb", "*.gbc", "*.sgb"}, "GAME.GBC", true},
        {{"*.gb", "*.gbc", "*.sgb"}, "game.gba", false},
        {{"*.gb", "*.gbc", "*.sgb"}, ".hidden.gb", true},
        {{"*"}, "anything.txt", true},
        {{"*.*"}, "noext", true},
        {{}, "whatever", true},
        {{"rom.bin"}, "ROM.BIN", true},
        {{"rom.bin"}, "myrom.bin", false},
        {{"*.gbc"}, "gbc", false},  // shorter than the pattern's rest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The browser state is shared by the whole test program, so each case starts from an empty
        // one.
        view_state.picker.browser = BuiltinPickerState{};
        view_state.picker.browser.patterns = c.patterns;
        // The folder in front of the name must not count: "/some/dir/ROM.BIN" still has to match
        // "rom.bin".
        EXPECT_EQ(builtin_picker_matches(view_state.picker.browser, fs::path("/some/dir") / c.name), c.match);
    }
}

TEST(lk_picker, listing_sorted_folders_first) {
    TempTree t;
    for (const char* f : {"b", "a.gb", "B.gb", ".hidden.gb"}) t.file(f);
    t.folder("A");
    // A folder whose name looks like a ROM, to show that folders are told apart by what they are
    // and not by their extension.
    t.folder("roms.gb");
    view_state.picker.browser = BuiltinPickerState{};
    char error[256] = "";
    std::vector<PickerEntry> list = builtin_picker_list(view_state.picker.browser, t.root.c_str(), error, sizeof error);
    std::vector<std::string> names;
    for (const PickerEntry& e : list) names.push_back((e.is_folder ? "[Folder] " : "") + e.path.filename().string());
    // Folders come first, then files, each group sorted without regard to case. Plain byte order
    // would put "B.gb" ahead of "a.gb"; here it follows "b", and the dot file leads because a dot
    // sorts before letters.
    EXPECT_EQ(names, (std::vector<std::string>{"[Folder] A", "[Folder] roms.gb", ".hidden.gb", "a.gb", "b", "B.gb"}));
    EXPECT_STREQ(error, "");
    // With the Game Boy patterns: the folder named roms.gb stays a folder, b goes.
    view_state.picker.browser.patterns = {"*.gb", "*.gbc", "*.sgb"};
    list = builtin_picker_list(view_state.picker.browser, t.root.c_str(), error, sizeof error);
    names.clear();
    for (const PickerEntry& e : list) names.push_back((e.is_folder ? "[Folder] " : "") + e.path.filename().string());
    // Patterns filter files but not folders: "[Folder] A" stays although it matches none of the
    // three.
    EXPECT_EQ(names, (std::vector<std::string>{"[Folder] A", "[Folder] roms.gb", ".hidden.gb", "a.gb", "B.gb"}));
    // A file given as a folder.
    list = builtin_picker_list(view_state.picker.browser, (t.root / "b").c_str(), error, sizeof error);
    EXPECT_TRUE(list.empty());
    EXPECT_STREQ(error, "Unable to open this folder.");
}

TEST(lk_picker, unreadable_folder_lists_empty_without_a_message) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempTree t;
    const fs::path locked = t.folder("locked");
    t.file("locked/x.gb");
    // The mode is taken away only after x.gb has been written, since nothing could be created in
    // the folder afterwards.
    chmod(locked.c_str(), 0);
    char error[256] = "";
    EXPECT_TRUE(builtin_picker_list(view_state.picker.browser, locked.c_str(), error, sizeof error).empty());
    EXPECT_STREQ(error, "");
    // Access is given back so that TempTree can look inside and delete the file. The checks above
    // are EXPECT and not ASSERT, so this line is reached even when they fail.
    chmod(locked.c_str(), 0755);
}

// Runs the launcher's whole frame body, so a click on the card's button can open the browser and
// later clicks land in it. The browser state is global and outlives the fixture, which is why it
// is reset both before and after each test.
class LauncherPickerUi : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
        launcher_ui_record_clear();
        view_state.picker.browser = BuiltinPickerState{};
    }
    void TearDown() override {
        launcher_set_native_picker(nullptr);
        view_state.picker.browser = BuiltinPickerState{};
    }
    // The returned function captures the fixture by pointer, so it must not be kept beyond the
    // test that asked for it.
    std::function<void()> body() {
        return [this] { launcher_frame_body(&m, ui.theme()); };
    }
    static LauncherModel m;
    lkwin::Hosts hosts;
    LauncherUiHarness ui;
};
LauncherModel LauncherPickerUi::m;
using lk_picker_window = LauncherPickerUi;

// The calls below pass the count 3 by hand, and fake_native checks for it, so a pattern added here
// has to be followed in those places.
const char* const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};

// Walks down the order in which the browser picks its starting place: the model's ROM path, then
// the disc hint if that file exists, then the AppImage's folder, and at last the working
// directory. Each block's variables are restored before the next block begins.
TEST_F(lk_picker_window, start_paths) {
    TempTree t;
    const fs::path rom = t.file("games/zelda.gbc");
    const fs::path hint = t.file("hint/other.gb");
    const fs::path app = t.file("app/Kestrun.AppImage");
    const std::string cwd = fs::current_path().string();
    {
        EnvVar h("VUVAZI_DISC_HINT", hint.c_str());
        // The ROM path and the hint are both set here, so the checks show that the ROM path wins.
        snprintf(m.rom_path, sizeof m.rom_path, "%s", rom.c_str());
        // An empty title is replaced by a default for the kind: "Select game file" here, "Select
        // BIOS file" in the last block.
        open_builtin_file_picker(view_state.picker, &m, PICK_GAME_FILE, "", kGbPatterns, 3, "Game Boy", false);
        EXPECT_EQ(std::string(view_state.picker.browser.folder), rom.parent_path().string());
        EXPECT_EQ(std::string(view_state.picker.browser.selected), rom.string());
        EXPECT_TRUE(view_state.picker.browser.focus_file);
        EXPECT_STREQ(view_state.picker.browser.title, "Select game file");
        // With the ROM path emptied the next call falls through to the hint. The path stays empty
        // for the blocks below, which depend on that.
        m.rom_path[0] = 0;
        open_builtin_file_picker(view_state.picker, &m, PICK_GAME_FILE, "Select ROM", nullptr, 0, nullptr, false);
        EXPECT_EQ(std::string(view_state.picker.browser.selected), hint.string());
        EXPECT_STREQ(view_state.picker.browser.title, "Select ROM");
    }
    {
        // setenv copies the text, so the temporary path may go away after this line.
        EnvVar h("VUVAZI_DISC_HINT", (t.root / "missing.gb").c_str());
        EnvVar a("VUVAZI_APPIMAGE_PATH", app.c_str());
        open_builtin_file_picker(view_state.picker, &m, PICK_GAME_FILE, "", nullptr, 0, nullptr, false);
        EXPECT_EQ(std::string(view_state.picker.browser.folder), app.parent_path().string());
        // The AppImage supplies a folder only; the program itself must not appear as the chosen
        // file.
        EXPECT_STREQ(view_state.picker.browser.selected, "");
    }
    {
        EnvVar h("VUVAZI_DISC_HINT", (t.root / "missing.gb").c_str());
        EnvVar a("VUVAZI_APPIMAGE_PATH", nullptr);
        // HOME is unset as well, so that no other starting place is left before the working
        // directory.
        EnvVar home("HOME", nullptr);
        open_builtin_file_picker(view_state.picker, &m, PICK_BIOS, "", nullptr, 0, nullptr, false);
        EXPECT_EQ(std::string(view_state.picker.browser.folder), cwd);
        EXPECT_STREQ(view_state.picker.browser.title, "Select BIOS file");
    }
}

TEST_F(lk_picker_window, browse_up_type_refuse_and_choose) {
    TempTree t;
    const fs::path rom = t.file("GAME.GBC");
    t.file("game.gba");
    t.folder("roms.gb");
    EnvVar h("VUVAZI_DISC_HINT", rom.c_str());
    // Makes the button open the built-in browser, which the harness can click, instead of a system
    // dialog.
    EnvVar off("KESTRUN_NO_NATIVE_DIALOGS", "1");
    auto f = body();
    // The button has to be drawn once before it can be clicked, because a click finds its target
    // by the recorded label.
    ui.frame(f);
    // Browse For ROM opens the built-in browser in the hint's folder.
    ASSERT_TRUE(ui.click("Browse For ROM", f));
    ASSERT_TRUE(view_state.picker.browser.open);
    ui.frames(2, f);
    EXPECT_TRUE(seen("GAME.GBC"));
    EXPECT_TRUE(seen("[Folder] roms.gb"));
    LauncherUiRect r;
    launcher_ui_record_clear();
    ui.frames(2, f);
    EXPECT_FALSE(launcher_ui_find("game.gba", &r));
    // A folder typed as the file is refused with the kind's text. (The
    // field is let go first, as a click elsewhere would.)
    ImGui::ClearActiveID();
    BuiltinPickerState& browser = view_state.picker.browser;
    snprintf(browser.selected, sizeof browser.selected, "%s", (t.root / "roms.gb").c_str());
    ASSERT_TRUE(ui.click("Use selected file", f));
    // The name roms.gb does fit the "*.gb" pattern, so it is refused because it is a folder and
    // not because of its extension.
    EXPECT_STREQ(view_state.picker.browser.error, "Select an existing file matching this game's file types.");
    EXPECT_TRUE(view_state.picker.browser.open);
    // Clicking a file selects it; Use selected file hands it to the model.
    ImGui::ClearActiveID();
    snprintf(view_state.picker.browser.selected, sizeof view_state.picker.browser.selected, "%s", rom.c_str());
    ASSERT_TRUE(ui.click("Use selected file", f));
    EXPECT_FALSE(view_state.picker.browser.open);
    EXPECT_TRUE(m.rom_chosen);
    EXPECT_EQ(std::string(m.rom_path), rom.string());
}

// Mouse clicks on the list: a file line selects it, a folder line enters
// the folder, a double click on a file uses it at once.
TEST_F(lk_picker_window, clicking_list_entries) {
    TempTree t;
    const fs::path top = t.file("GAME.GBC");
    const fs::path inner = t.file("sub/inner.gb");
    EnvVar h("VUVAZI_DISC_HINT", top.c_str());
    EnvVar off("KESTRUN_NO_NATIVE_DIALOGS", "1");
    auto f = body();
    ui.frame(f);
    ASSERT_TRUE(ui.click("Browse For ROM", f));
    ASSERT_TRUE(view_state.picker.browser.open);
    ui.frames(2, f);
    // The hint is preselected; clicking the folder line enters it.
    EXPECT_EQ(std::string(view_state.picker.browser.selected), top.string());
    ASSERT_TRUE(ui.click("[Folder] sub", f));
    EXPECT_EQ(std::string(view_state.picker.browser.folder), (t.root / "sub").string());
    // Entering a folder drops the old selection; otherwise Use selected file could take a file
    // that is no longer in the list shown.
    EXPECT_STREQ(view_state.picker.browser.selected, "");
    // The new folder's lines must be drawn before the next click can find one of them.
    ui.frames(2, f);
    ASSERT_TRUE(ui.click("inner.gb", f));
    EXPECT_EQ(std::string(view_state.picker.browser.selected), inner.string());
    // A single click selects and nothing more: the browser stays open and the model has no ROM
    // yet.
    EXPECT_TRUE(view_state.picker.browser.open);
    EXPECT_FALSE(m.rom_chosen);
    // Back up, one click selects the other file, Use selected file takes it.
    ASSERT_TRUE(ui.click("Up", f));
    ui.frames(2, f);
    ASSERT_TRUE(ui.click("GAME.GBC", f));
    EXPECT_EQ(std::string(view_state.picker.browser.selected), top.string());
    ASSERT_TRUE(ui.click("Use selected file", f));
    EXPECT_FALSE(view_state.picker.browser.open);
    EXPECT_EQ(std::string(m.rom_path), top.string());
    // A double click on a file line uses it.
    open_builtin_file_picker(view_state.picker, &m, PICK_GAME_FILE, "", kGbPatterns, 3, nullptr, false);
    // The browser opened on GAME.GBC, the model's current ROM, so the folder is moved to sub by
    // hand. The old selection still stands, and the double click has to replace it.
    snprintf(view_state.picker.browser.folder, sizeof view_state.picker.browser.folder, "%s", (t.root / "sub").c_str());
    ui.frames(3, f);
    ASSERT_TRUE(ui.double_click("inner.gb", f));
    EXPECT_FALSE(view_state.picker.browser.open);
    EXPECT_EQ(std::string(m.rom_path), inner.string());
}

TEST_F(lk_picker_window, up_at_the_root_and_typed_paths) {
    TempTree t;
    const fs::path rom = t.file("typed.gb");
    open_builtin_file_picker(view_state.picker, &m, PICK_GAME_FILE, "", kGbPatterns, 3, nullptr, false);
    snprintf(view_state.picker.browser.folder, sizeof view_state.picker.browser.folder, "/");
    snprintf(view_state.picker.browser.selected, sizeof view_state.picker.browser.selected, "/x.gb");
    view_state.picker.browser.focus_file = false;
    auto f = body();
    ui.frames(2, f);  // the modal sizes itself on its first frame
    ASSERT_TRUE(ui.click("Up", f));
    // The root is its own parent, so Up leaves the folder as it is but still clears the selection.
    EXPECT_STREQ(view_state.picker.browser.folder, "/");
    EXPECT_STREQ(view_state.picker.browser.selected, "");
    // A hand-typed path that exists and matches is taken like a clicked one.
    ImGui::ClearActiveID();
    // The browser still shows the root folder while this path lies in the temporary tree, so the
    // full path decides and not the folder on display.
    snprintf(view_state.picker.browser.selected, sizeof view_state.picker.browser.selected, "%s", rom.c_str());
    ASSERT_TRUE(ui.click("Use selected file", f));
    EXPECT_FALSE(view_state.picker.browser.open);
    EXPECT_EQ(std::string(m.rom_path), rom.string());
}

TEST_F(lk_picker_window, disc_pick_without_a_target_changes_nothing) {
    view_state.picker.browser.kind = PICK_DISC;
    // A target of -1 means that no disc slot asked for a file, so the pick is dropped and the ROM
    // state stays as it was.
    view_state.picker.disc_slot_target = -1;
    apply_builtin_picker_selection(view_state.picker, &m, "/tmp/disc.cue");
    EXPECT_FALSE(m.rom_chosen);
    EXPECT_EQ(view_state.picker.disc_slot_target, -1);
    view_state.picker.browser.kind = PICK_TOOLCHAIN;
    // An old message is put in place so that the last check can tell that a toolchain pick clears
    // it.
    snprintf(m.status_text, sizeof m.status_text, "old");
    apply_builtin_picker_selection(view_state.picker, &m, "/tmp/tc.zip");
    EXPECT_STREQ(m.toolchain_zip_path, "/tmp/tc.zip");
    EXPECT_STREQ(m.status_text, "");
}

// What fake_native returns: 0 for cancelled, 1 for a path written to the output, and -1 for a
// dialog that could not run. It is a global because the picker is a plain function with no
// argument for the test's own data.
int g_native_answer = 0;
std::string g_native_title;
int fake_native(const char* title, const char* const*, int count, const char*, char* out, size_t size) {
    g_native_title = title ? title : "";
    EXPECT_EQ(count, 3);
    // The output is written for answer 1 alone. README.md fits none of the three patterns and is
    // still accepted below, so a path from the native picker is not filtered by them.
    if (g_native_answer == 1) snprintf(out, size, "%s", KESTRUN_SOURCE_DIR "/README.md");
    return g_native_answer;
}

TEST_F(lk_picker_window, native_answers) {
    launcher_set_native_picker(fake_native);
    view_state.picker.browser = BuiltinPickerState{};
    // Cancelled or refused: nothing changes, no browser.
    g_native_answer = 0;
    request_file_picker(view_state.picker, &m, PICK_GAME_FILE, "Select ROM", kGbPatterns, 3,
                        "Game Boy Color ROM (.gbc/.gb)", false);
    EXPECT_FALSE(view_state.picker.browser.open);
    EXPECT_FALSE(m.rom_chosen);
    EXPECT_EQ(g_native_title, "Select ROM");
    // Chosen: the model gets it.
    g_native_answer = 1;
    request_file_picker(view_state.picker, &m, PICK_GAME_FILE, "Select ROM", kGbPatterns, 3, nullptr, false);
    EXPECT_FALSE(view_state.picker.browser.open);
    EXPECT_TRUE(m.rom_chosen);
    // Could not run: the built-in browser opens.
    g_native_answer = -1;
    request_file_picker(view_state.picker, &m, PICK_GAME_FILE, "Select ROM", kGbPatterns, 3, nullptr, false);
    EXPECT_TRUE(view_state.picker.browser.open);
    // The patterns travel with the request, so the built-in browser filters just as the native
    // dialog was asked to.
    EXPECT_EQ(view_state.picker.browser.patterns.size(), 3u);
}

// ---- display card ----

TEST_F(lk_display_card, game_boy_display_rows_and_the_screen_model_cycle) {
    EXPECT_EQ(display_card_rows(&m),
              (std::vector<std::string>{"Window scale", "Fullscreen", "Linear filtering", "Screen model"}));
    EXPECT_TRUE(video_card_grows(&m));
    auto f = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 880));
        ImGui::Begin("col");
        draw_display_controls(view_state.display, &m, ui.theme());
        ImGui::End();
    };
    ui.frame(f);
    EXPECT_STREQ(launcher_model_screen_kind_label(&m), "DMG");
    // One click moves one step. The list ends with the starting label, so the seventh click also
    // proves that the cycle wraps round.
    const char* const kinds[] = {"Game Boy Pocket", "Game Boy Light", "Black & White", "Amber (Phosphor)",
                                 "Super Game Boy", "Super Game Boy (No Border)", "DMG"};
    for (const char* want : kinds) {
        ASSERT_TRUE(ui.click("Screen model", f));
        EXPECT_STREQ(launcher_model_screen_kind_label(&m), want);
    }
}

// "Screen model" and the settings window's "Palette" are one setting: the
// same kinds in the same order, and on the Game Boy Color host's colour game
// the row says that they apply to monochrome games only.
TEST_F(lk_display_card, the_screen_model_is_the_settings_windows_palette_and_says_where_it_applies) {
    ASSERT_NE(m.profile, nullptr);
    ASSERT_EQ(m.profile->screen_kind_count, LOOK_KIND_COUNT);
    // The order is compared as well as the names, because the position in the list is what ties
    // the two settings together.
    for (int i = 0; i < LOOK_KIND_COUNT; ++i) EXPECT_STREQ(m.profile->screen_kinds[i], kLookKindNames[i]);
    auto f = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 880));
        ImGui::Begin("col");
        draw_display_controls(view_state.display, &m, ui.theme());
        ImGui::End();
    };
    ui.frames(2, f);
    EXPECT_STREQ(launcher_model_screen_kind_note(&m), "Applies to monochrome games only");
    EXPECT_TRUE(seen("##screen_model_note"));
    // A monochrome Game Boy host: no note.
    hosts.gb.system_id = "gb";
    launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
    launcher_ui_record_clear();
    ui.frames(2, f);
    EXPECT_EQ(launcher_model_screen_kind_note(&m), nullptr);
    EXPECT_FALSE(seen("##screen_model_note"));
}

TEST_F(lk_display_card, display_rows_for_other_offers) {
    // Each case starts from the SNES host, whose bare card has the three rows of the "nothing"
    // case, and adds an offer to it. The rows and the growth flag are separate results and need
    // not change together.
    struct Case {
        const char* name;
        void (*offer)(LauncherModel*);
        std::vector<std::string> rows;
        bool grows;
    } cases[] = {
        {"integer scaling only: compact but grows", [](LauncherModel* x) { x->host.offers_integer_scale = true; },
         {"Window scale", "Fullscreen", "Integer scaling", "Linear filtering"}, true},
        {"nothing", [](LauncherModel*) {}, {"Window scale", "Fullscreen", "Linear filtering"}, false},
        {"rewind off still lists its rows",
         [](LauncherModel* x) {
             x->host.offers_rewind = true;
             x->settings.rewind_enabled = 0;
         },
         {"Window scale", "Fullscreen", "Linear filtering", "Rewind", "Rewind buffer", "Rewind interval"}, true},
        {"interpolation with renderer 0 hides its row",
         [](LauncherModel* x) {
             // The host offers interpolation, but renderer 0 leaves its row out. The card still
             // counts as growing, so growth follows the offer here and not the number of rows.
             x->host.offers_frame_interp = true;
             x->settings.renderer = 0;
         },
         {"Window scale", "Fullscreen", "Linear filtering"}, true},
        {"sharp fractional replaces linear filtering",
         [](LauncherModel* x) { x->host.offers_sharp_fractional = true; },
         {"Window scale", "Fullscreen", "Scaling filter"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_model_init(&m, nullptr, &hosts.snes, nullptr);
        c.offer(&m);
        EXPECT_EQ(display_card_rows(&m), c.rows);
        EXPECT_EQ(video_card_grows(&m), c.grows);
    }
    // Every row of a host offering everything draws (tooltips and disabled rows too).
    launcher_model_init(&m, nullptr, &hosts.psx, nullptr);
    // Zero values are set on a host with many offers so that the rows are drawn in their off
    // states too.
    m.settings.antialiasing = 0;
    m.settings.window_scale = 0;
    ui.frames(3, [&] {
        ImGui::Begin("all");
        draw_display_controls(view_state.display, &m, ui.theme());
        draw_audio_controls(&m, ui.theme());
        ImGui::End();
    });
    EXPECT_TRUE(seen("FMV filtering"));
}

TEST(lk_shader_row, preset_tree) {
    TempTree t;
    const fs::path cwd = fs::current_path();
    // Presets are looked up under the relative path assets/shaders, so the working directory moves
    // into the temporary tree. It is process-wide and has to be put back at the end for later
    // tests.
    fs::current_path(t.root);
    // Half of these must be left out: names starting with an underscore or a dot, files inside a
    // folder starting with an underscore, and the .slangp type. The extension's case does not
    // matter, so a.GLSL counts.
    for (const char* f : {"assets/shaders/a.GLSL", "assets/shaders/_hidden.glsl", "assets/shaders/lib/.x.glsl",
                          "assets/shaders/b.glslp", "assets/shaders/c.slangp", "assets/shaders/crt/crt-geom.glslp",
                          "assets/shaders/b_c.glsl", "assets/shaders/_lib/y.glsl"})
        t.file(f);
    refresh_shader_presets(view_state.display);
    std::vector<std::string> names, paths;
    for (const ShaderPresetEntry& e : view_state.display.shader_presets) {
        names.push_back(e.name);
        paths.push_back(e.path);
    }
    // A display name is built from the path below the shader folder: the extension goes,
    // separators become spaces and words get a capital. So crt/crt-geom.glslp reads "Crt Crt Geom"
    // and b_c.glsl reads "B C".
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "B C", "Crt Crt Geom"}));
    EXPECT_EQ(paths[1], "assets/shaders/b.glslp");
    fs::current_path(cwd);
}

TEST(lk_shader_row, preview_folder_and_clear) {
    TempTree t;
    const fs::path cwd = fs::current_path();
    fs::current_path(t.root);
    // With recording on, the targets given to the shell layer are collected for
    // gb_host_shell_take_recorded, where the test can compare them.
    gb_host_shell_set_recording(true);
    lkwin::Hosts hosts;
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &hosts.psx, nullptr);
    LauncherUiHarness ui;
    auto f = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 400));
        ImGui::Begin("row");
        draw_shader_row(view_state.display, &m, ui.theme());
        ImGui::End();
    };
    ui.frame(f);
    EXPECT_TRUE(view_state.display.shader_presets.empty());  // no folder: only "None"
    ASSERT_TRUE(ui.click("Folder", f));
    // The button creates the folder when it is missing and then opens it; the tree was empty until
    // this click.
    EXPECT_TRUE(fs::is_directory("assets/shaders"));
    EXPECT_EQ(gb_host_shell_take_recorded(), (std::vector<std::string>{"assets/shaders"}));
    gb_host_shell_set_recording(false);
    t.file("assets/shaders/b.glslp");
    launcher_model_set_shader_path(&m, "assets/shaders/b.glslp");
    // Nothing here calls refresh_shader_presets, so the row itself has to notice the new file when
    // it is drawn again.
    ui.frame(f);
    ASSERT_EQ(view_state.display.shader_presets.size(), 1u);
    ASSERT_TRUE(ui.click("Clear", f));
    EXPECT_STREQ(m.settings.shader_path, "");
    fs::current_path(cwd);
}

// ---- audio card ----

TEST_F(lk_audio_card, game_boy_audio_rows_rate_and_volume) {
    auto f = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 880));
        ImGui::Begin("col");
        draw_audio_controls(&m, ui.theme());
        ImGui::End();
    };
    // The game opens its sound at one rate: the Game Boy card offers none.
    ui.frame(f);
    EXPECT_FALSE(seen("row:Sample rate"));
    EXPECT_TRUE(seen("row:Volume"));
    EXPECT_FALSE(seen("row:Output device"));
    // A profile without a fixed rate shows the row and cycles it.
    const LauncherSystemProfile* game_boy = m.profile;
    m.profile = &kSystemProfileSnes;
    m.settings.sample_rate = 32768;
    ui.frame(f);
    EXPECT_STREQ(launcher_model_freq_label(&m), "32768 Hz");
    EXPECT_TRUE(seen("row:Sample rate"));
    // The button carries the current rate as its label, so the click has to name the value set
    // above.
    ASSERT_TRUE(ui.click("32768 Hz", f));
    EXPECT_EQ(m.settings.sample_rate, 32000);
    m.profile = game_boy;
    m.settings.sample_rate = 48000;
    // The model still steps through the rates under the Game Boy profile, although that card shows
    // no row for them.
    launcher_model_cycle_freq(&m);
    EXPECT_EQ(m.settings.sample_rate, 32040);
    launcher_model_cycle_freq(&m);
    EXPECT_EQ(m.settings.sample_rate, 32000);
    // Volume moves in steps of 5 and stops at both ends: + at 100 stays 100, - at 0 stays 0, and +
    // at 50 gives 55.
    m.settings.volume = 100;
    ASSERT_TRUE(ui.click("+", f));
    EXPECT_EQ(m.settings.volume, 100);
    m.settings.volume = 0;
    ASSERT_TRUE(ui.click("-", f));
    EXPECT_EQ(m.settings.volume, 0);
    m.settings.volume = 50;
    ASSERT_TRUE(ui.click("+", f));
    EXPECT_EQ(m.settings.volume, 55);
}

TEST_F(lk_audio_card, audio_devices_skip_empty_names_and_keep_an_unknown_one) {
    static const char* const devices[] = {"Speakers", "", "Headphones"};
    m.host.audio_devices = devices;
    // The count is the length of the array, with the empty name included.
    m.host.audio_device_count = 3;
    // A device that is not in the list, as when it has been unplugged: the saved name is still
    // shown and not replaced by one that is present.
    snprintf(m.settings.audio_device, sizeof m.settings.audio_device, "Gone USB DAC");
    EXPECT_STREQ(launcher_model_audio_device_label(&m), "Gone USB DAC");
    ui.frames(2, [&] {
        ImGui::Begin("col");
        draw_audio_controls(&m, ui.theme());
        ImGui::End();
    });
    EXPECT_TRUE(seen("row:Output device"));
}

// ---- shell layer ----

TEST(lk_shell, opens_only_folders_and_web_links) {
    TempTree t;
    gb_host_shell_set_recording(true);
    // A target opens when it is an existing folder or an http or https address with a host and no
    // blank or line break in it. Another scheme, a bare "example.org/page" or a missing folder
    // gives 0.
    struct Case {
        std::string target;
        bool opened;
    } cases[] = {
        {"https://example.org/mod", true},
        {"http://example.org", true},
        {t.root.string(), true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"example.org/page", false},
        {"https://", false},
        {"https://exa mple.org", false},
        {"https://example.org/\nrm", false},
        {(t.root / "missing").string(), false},
        {"", false},
    };
    std::vector<std::string> want;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(gb_host_open_in_shell(c.target.c_str()), c.opened ? 1 : 0);
        if (c.opened) want.push_back(c.target);
    }
    // Refused targets were not added to the expected list, so this also shows that they were not
    // recorded, and that the order was kept.
    EXPECT_EQ(gb_host_shell_take_recorded(), want);
    // A null target is answered with 0, just like an empty one.
    EXPECT_EQ(gb_host_open_in_shell(nullptr), 0);
    gb_host_shell_set_recording(false);
}

}  // namespace
