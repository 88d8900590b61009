// The Mods view: the ROM PATCH card, the packages page and the features
// page against a provider of the test's own, in the headless harness, and
// the rules they decide by.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/host_dialog.h"
#include "host/host_shell.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_view_state.h"
#include "launcher/views/mods.h"
#include "launcher/views/pages.h"
#include "tests/launcher_pages/fake_mods.h"
#include "tests/launcher_window/hosts.h"
#include "tests/support/launcher_ui_harness.h"

namespace {

// The launcher's view record, which the frame body draws too.
LauncherViewState& view_state = launcher_view_state();

using namespace lkmods;

// Looks the label up in the harness's record of drawn items and throws the rectangle away. A test
// that needs a label to have gone calls launcher_ui_record_clear and draws again before asking, as
// the search and link tests below do.
bool seen(const char* label) {
    LauncherUiRect r;
    return launcher_ui_find(label, &r);
}

// ---- the rules ----

TEST(lk_mods_rules, package_search) {
    // The wanted results pin down how the searched text is built: fields joined by single blanks
    // and compared without regard to case. A query may straddle two fields, and an empty field
    // still adds its blank, so "vellora built" misses where the same words with two blanks match.
    const VuvaziLauncherCModPackage p = vellora_package();
    struct Case {
        const char* query;
        bool match;
    } cases[] = {
        {"", true},           {"OPTIONS", true},        {"options vellora", true},
        {"vellora built", false},  // the empty author leaves two blanks
        {"vellora  built", true},  {"built-in options", true}, {"missing", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_text_matches(c.query, p), c.match) << c.query;
}

// The record starts zeroed, so stability 0 adds no word to the text. Asking for "experimental"
// before and after setting stability to 1 shows that the word comes from that number and not from
// another field.
TEST(lk_mods_rules, feature_search_reads_group_and_stability) {
    VuvaziLauncherCModFeature f{};
    snprintf(f.name, sizeof f.name, "Faster text");
    snprintf(f.group, sizeof f.group, "Gameplay");
    EXPECT_TRUE(mod_feature_matches("gameplay", f));
    EXPECT_FALSE(mod_feature_matches("experimental", f));
    f.stability = 1;
    EXPECT_TRUE(mod_feature_matches("experimental", f));
    f.stability = 2;
    EXPECT_TRUE(mod_feature_matches("developer", f));
    // The status line is searched as well. The query's capital X against the stored small x shows
    // that case is ignored here too.
    snprintf(f.status, sizeof f.status, "Off: original 160 x 144");
    EXPECT_TRUE(mod_feature_matches("160 X 144", f));
}

// The table lists Bob before Ann while the text names Ann first, so the pieces must follow the
// text and not the table. Putting the pieces together again gives back "by Ann and Bob".
TEST(lk_mods_rules, author_line_pieces) {
    VuvaziLauncherCModAuthorLink links[3] = {};
    snprintf(links[0].name, sizeof links[0].name, "Bob");
    snprintf(links[0].url, sizeof links[0].url, "https://bob.example");
    snprintf(links[1].name, sizeof links[1].name, "Ann");
    snprintf(links[1].url, sizeof links[1].url, "https://ann.example");
    snprintf(links[2].name, sizeof links[2].name, "and");  // no URL: ignored
    const std::vector<ModAuthorPiece> pieces = mod_author_pieces("by Ann and Bob", links, 3);
    // The four pieces are "by ", "Ann", " and ", "Bob". Had the entry without a URL counted, " and
    // " would have split further. A wrong size has to stop the test, since the next lines index up
    // to 3.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].text, "by ");
    EXPECT_EQ(pieces[0].url, "");
    EXPECT_EQ(pieces[1].text, "Ann");
    EXPECT_EQ(pieces[1].url, "https://ann.example");
    EXPECT_EQ(pieces[2].text, " and ");
    EXPECT_EQ(pieces[3].text, "Bob");
    EXPECT_EQ(pieces[3].url, "https://bob.example");
    // No links: one plain piece; a count past the table's 8 is cut to 8.
    EXPECT_EQ(mod_author_pieces("Ann", links, 0).size(), 1u);
}

TEST(lk_mods_rules, integer_parse_and_grid) {
    struct Parse {
        const char* text;
        int64_t want;
    } parses[] = {{"7", 7}, {"-3", -3}, {"7x", 0}, {"abc", 0}, {"", 0}, {"99999999999999999999", 0}};
    // The whole text must be a number that fits int64_t. Trailing letters, an empty text and a
    // twenty-digit value give 0, which is also the second argument passed here.
    for (const Parse& p : parses) EXPECT_EQ(mod_integer_parse(p.text, 0), p.want) << p.text;
    struct Snap {
        int64_t v, min, max, step, want;
    } snaps[] = {
        {10, 0, 10, 3, 9}, {12, 0, 10, 3, 9}, {8, 0, 10, 3, 6}, {-5, 0, 10, 3, 0}, {7, 1, 10, 0, 7},
        {INT64_MAX, INT64_MIN, INT64_MAX, 2, INT64_MAX - 1},
    };
    // The value is clamped to the range first and then taken down to the step grid: 12 becomes 10,
    // then 9, and 8 becomes 6. A step of 0 leaves 7 alone. In the last row the distance from min
    // to max is 2^64 - 1, more than int64_t holds, so the arithmetic must not overflow on the way
    // to INT64_MAX - 1.
    for (const Snap& s : snaps) EXPECT_EQ(mod_integer_snap(s.v, s.min, s.max, s.step), s.want) << s.v;
}

// The three features named "Same" share a group, so package id decides between them and then
// feature id. They are added as b, a, c to make sure that the order of adding does not pass by
// chance.
TEST(lk_mods_rules, feature_order_and_hidden_features) {
    FakeMods mods;
    mods.feature("b", "Same", "Gameplay");
    snprintf(mods.features.back().f.package_id, 96, "zeta");
    mods.feature("a", "Same", "Gameplay");
    snprintf(mods.features.back().f.package_id, 96, "zeta");
    mods.feature("c", "Same", "Gameplay");  // package vellora sorts before zeta
    mods.feature("d", "Plain", "");
    // Added switched off, this feature is left out of the list, which is why four ids are expected
    // from five features.
    mods.feature("e", "Hidden", "Display").f.hidden_when_off = 1;
    LauncherModel m{};
    m.host.mods = &mods.table;
    std::vector<std::string> ids;
    for (const ModFeatureListItem& i : mod_feature_list(&m)) ids.push_back(i.feature.id);
    // The feature with an empty group comes first, although its heading on the page is "General",
    // which would sort after "Gameplay". The heading's text therefore does not decide the order.
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "c", "a", "b"}));
    // Switching the hidden feature on is enough to bring it into the next list; nothing is cached
    // between the two calls.
    mods.features[4].f.enabled = 1;
    EXPECT_EQ(mod_feature_list(&m).size(), 5u);
    snprintf(m.mods_search, sizeof m.mods_search, "display");
    ASSERT_EQ(mod_feature_list(&m).size(), 1u);
    // The index is the feature's position at the provider and not its row in the filtered list.
    // The list has one row here, yet the index stays 4, so it can still be used to address the
    // provider.
    EXPECT_EQ(mod_feature_list(&m)[0].index, 4);
}

// Switching everything is all or nothing. Changes are made in provider order, and at the first
// refusal those already made are undone, newest first.
TEST(lk_mods_rules, disable_all_rolls_back_on_a_failure) {
    FakeMods mods;
    for (const char* id : {"f1", "f2", "f3", "f4", "f5"}) mods.feature(id, id, "Gameplay", 1);
    LauncherModel m{};
    m.host.mods = &mods.table;
    // The call number counts from 0, so 2 makes f3 fail.
    mods.fail_enable_call = 2;  // the third change fails
    set_all_mod_features(&m, false);
    // f1 and f2 go off, f3 refuses, then f2 and f1 go back on. f4 and f5 do not appear because the
    // loop stops at the refusal.
    EXPECT_EQ(mods.log, (std::vector<std::string>{"enable f1 0", "enable f2 0", "enable-failed f3", "enable f2 1",
                                                  "enable f1 1"}));
    // The status must still be the provider's reason after the undo calls, which succeed and must
    // not replace it.
    EXPECT_STREQ(m.mods_status, "provider said no");
    for (const FakeFeature& f : mods.features) EXPECT_EQ(f.f.enabled, 1) << f.f.id;
    // All succeed: only the ones that differ are called.
    mods.log.clear();
    mods.fail_enable_call = -1;
    // With f2 already off, four of the five features need a call.
    mods.features[1].f.enabled = 0;
    set_all_mod_features(&m, false);
    EXPECT_EQ(mods.log.size(), 4u);
    EXPECT_STREQ(m.mods_status, "All mod features disabled. Changes apply on PLAY.");
    // No features: the text alone.
    mods.features.clear();
    // An empty list counts as success: there is nothing to switch, so the status is set without a
    // provider call.
    set_all_mod_features(&m, true);
    EXPECT_STREQ(m.mods_status, "All mod features enabled. Changes apply on PLAY.");
}

// The records and the table as the provider's side lays them out.
TEST(lk_mods_rules, record_layout) {
    using P = VuvaziLauncherCModPackage;
    // The records cross to the provider as raw memory, so a field moved on one side would be read
    // from the wrong place without an error. The offsets are fixed at compile time for that
    // reason, and adding or resizing a field must break the build here.
    static_assert(sizeof(VuvaziLauncherCModAuthorLink) == 320);
    static_assert(offsetof(P, version) == 96 && offsetof(P, author_links) == 352);
    // The link table starts at 352 and takes 8 * 320 = 2560 bytes, which puts the count at 2912.
    // The four-byte count then puts the description at 2916.
    static_assert(offsetof(P, author_link_count) == 2912 && offsetof(P, description) == 2916);
    static_assert(offsetof(P, notice) == 3876 && offsetof(P, enabled) == 4132 && offsetof(P, show_notice) == 4144);
    static_assert(sizeof(P) == 4148);
    using F = VuvaziLauncherCModFeature;
    static_assert(offsetof(F, package_id) == 96 && offsetof(F, name) == 352 && offsetof(F, author_links) == 576);
    // The same sum from this record's table at 576: 576 + 2560 = 3136 for the count, then 3140 for
    // the description.
    static_assert(offsetof(F, description) == 3140 && offsetof(F, group) == 4036 && offsetof(F, status) == 4132);
    static_assert(offsetof(F, enabled) == 4388 && offsetof(F, stability) == 4408 && sizeof(F) == 4412);
    using O = VuvaziLauncherCModOption;
    static_assert(offsetof(O, value) == 832 && offsetof(O, kind) == 1088 && offsetof(O, min) == 1096);
    static_assert(offsetof(O, step) == 1112 && offsetof(O, disabled) == 1124 && sizeof(O) == 1128);
    static_assert(sizeof(VuvaziLauncherCModChoice) == 256 && sizeof(VuvaziLauncherCModVersion) == 36);
    using I = VuvaziLauncherCModIssue;
    static_assert(offsetof(I, resource) == 4 && offsetof(I, other_feature) == 804 && sizeof(I) == 900);
    using W = VuvaziLauncherCModOwnerFile;
    static_assert(offsetof(W, path) == 736 && offsetof(W, ok) == 2276 && offsetof(W, kind) == 2280);
    static_assert(sizeof(W) == 2344);
    using C = VuvaziLauncherCModCallbacks;
    // Offsets in the callback table are counted in pointer sizes, so the checks hold for 32-bit
    // and 64-bit builds alike. The last callback is in slot 29 and the table ends at 30, so a new
    // one can't be added unnoticed.
    constexpr size_t slot = sizeof(void*);
    static_assert(offsetof(C, package_count) == 1 * slot && offsetof(C, install_archive) == 7 * slot);
    static_assert(offsetof(C, last_error) == 13 * slot && offsetof(C, feature_count) == 14 * slot);
    static_assert(offsetof(C, extension) == 22 * slot && offsetof(C, file_type_label) == 23 * slot);
    static_assert(offsetof(C, prepare_lobby) == 24 * slot && offsetof(C, failed_package_get) == 29 * slot);
    static_assert(sizeof(C) == 30 * slot);
    // The checks above are done by the compiler; at run time there is nothing left to test.
    SUCCEED();
}

// Covers the ways a provider can fail to give a reason: no table, an empty text and a null slot.
// They all end in the same general sentence, so the status line is not left blank after a failure.
TEST(lk_mods_rules, note_error_and_defaults) {
    LauncherModel m{};
    mod_note_error(&m);  // no table
    EXPECT_STREQ(m.mods_status, "The mod operation failed.");
    FakeMods mods;
    m.host.mods = &mods.table;
    mods.error.clear();  // an empty text
    mod_note_error(&m);
    EXPECT_STREQ(m.mods_status, "The mod operation failed.");
    mods.error = "disk full";
    mod_note_error(&m);
    EXPECT_STREQ(m.mods_status, "disk full");
    mods.table.last_error = nullptr;  // no slot
    mod_note_error(&m);
    EXPECT_STREQ(m.mods_status, "The mod operation failed.");
    EXPECT_STREQ(mod_extension(&mods.table), ".gbmod");
    // An empty text and a null slot both count as "not given", so the launcher's own extension and
    // label take over.
    mods.table.extension = "";
    mods.table.file_type_label = nullptr;
    EXPECT_STREQ(mod_extension(&mods.table), ".tavelk");
    EXPECT_STREQ(mod_file_type_label(&mods.table), "Orvane mod package (.tavelk)");
}

TEST(lk_mods_rules, verdict_colours) {
    const LauncherTheme t = launcher_theme_palette(LAUNCHER_PALETTE_GBC);
    // Addresses are compared and not colours, so two theme entries with equal values can't be
    // mistaken for one another. The function therefore has to return a reference into the theme it
    // was given, which must outlive the result.
    EXPECT_EQ(&rom_patch_verdict_colour(0, t), &t.accent);
    EXPECT_EQ(&rom_patch_verdict_colour(-1, t), &t.accent);
    EXPECT_EQ(&rom_patch_verdict_colour(1, t), &t.success);
    EXPECT_EQ(&rom_patch_verdict_colour(2, t), &t.warning);
    EXPECT_EQ(&rom_patch_verdict_colour(3, t), &t.warning);
}

// ---- the pages in the harness ----

// Answers the native pickers with a path, or cancels when it is empty.
std::string g_answer;
std::vector<std::string> g_asked;  // titles
std::string g_asked_patterns;      // the last request's patterns
// Stands in for the native dialogs. A return of 1 with a path in out is a choice, and 0 is a
// cancel. The title and patterns are recorded before the answer is decided, so a cancelled request
// is recorded too.
int answer_picker(void*, int kind, const char* title, const char* text, char* out, size_t size) {
    // Warnings arrive through the same script. They return before the recording, so that g_asked
    // holds titles of pickers and tests can compare it exactly.
    if (kind == GB_HOST_DIALOG_WARNING) return 0;
    g_asked.push_back(title ? title : "");
    g_asked_patterns = text ? text : "";
    if (g_answer.empty()) return 0;
    snprintf(out, size, "%s", g_answer.c_str());
    return 1;
}

// Fixture for drawing the launcher without a window. The model is static and outlives a test,
// while the hosts, the harness and the test's own provider do not, so SetUp initialises the model
// again and frames are drawn only while the test body runs.
class ModsView : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_model_init(&m, nullptr, &hosts.gb, nullptr);
        // The drawn-item record and the editors' state are kept outside the fixture, so what an
        // earlier test drew or typed would otherwise still be there.
        launcher_ui_record_clear();
        mod_editors_reset();
        gb_host_dialog_set_script(answer_picker, nullptr);
        g_answer.clear();
        g_asked.clear();
    }
    // The dialog script is global too; it is removed so that code running after this test does not
    // get its answers.
    void TearDown() override { gb_host_dialog_set_script(nullptr, nullptr); }
    // Returns the draw callback for the harness. It captures this and asks for the theme anew in
    // each frame, so changes a test makes to the model show at the next one.
    std::function<void()> view() {
        return [this] { launcher_frame_body(&m, ui.theme()); };
    }
    // Connects a provider and opens the Mods view. The model keeps the table's address, so mods
    // must live as long as frames are drawn, and what a test changes in it later is seen by the
    // page.
    void use(FakeMods& mods) {
        m.host.mods = &mods.table;
        launcher_model_set_view(&m, LAUNCHER_VIEW_MODS);
    }
    static LauncherModel m;
    lkwin::Hosts hosts;
    LauncherUiHarness ui;
};
LauncherModel ModsView::m;
using lk_mods_view = ModsView;

TEST_F(lk_mods_view, features_page_lists_groups_switches_and_selects) {
    FakeMods mods;
    mods.packages.push_back(vellora_package());
    mods.feature("widescreen", "Widescreen", "Display");
    FakeFeature& text = mods.feature("fast_text", "Faster text", "Gameplay", 1);
    FakeOption speed{option("speed", "Text speed", VUVAZI_MOD_OPTION_CHOICE, "2"), {}};
    speed.choices = {{"1", "Normal"}, {"2", "Fast"}, {"3", ""}};
    // The option is copied in, so its choices must be filled before this line.
    text.options.push_back(speed);
    snprintf(text.f.status, sizeof text.f.status, "On: fast");
    // The record carries its own option count, set here to match the one option added.
    text.f.option_count = 1;
    use(mods);
    auto f = view();
    // Dear ImGui lays out and hit-tests partly from the frame before, so a few frames are drawn
    // before labels are looked up or clicked.
    ui.frames(3, f);
    EXPECT_TRUE(seen("Features"));
    EXPECT_TRUE(seen("group:Display"));
    EXPECT_TRUE(seen("group:Gameplay"));
    EXPECT_TRUE(seen("Install"));
    // Index 0 is selected: the widescreen detail; a click selects the other.
    ASSERT_TRUE(ui.click("Faster text", f));
    EXPECT_EQ(m.mods_selected_feature, 1);
    ui.frames(2, f);
    EXPECT_TRUE(seen("##mod_feature_status"));
    EXPECT_TRUE(seen("speed##choice"));
    // The switch calls the provider.
    ASSERT_TRUE(ui.click("Widescreen##enabled", f));
    // The whole log is compared, which also proves that selecting a feature above sent nothing to
    // the provider.
    EXPECT_EQ(mods.log, (std::vector<std::string>{"enable widescreen 1"}));
    // A choice picked in the combo is sent.
    ASSERT_TRUE(ui.click("speed##choice", f));
    ui.frames(2, f);
    ASSERT_TRUE(ui.click("speed=1", f));
    // The provider receives the choice's value "1" and not its label "Normal".
    EXPECT_EQ(mods.log.back(), "set fast_text speed 1");
    // The packages tab.
    ASSERT_TRUE(ui.click("Installed packages", f));
    EXPECT_EQ(m.mods_tab, 1);
    ui.frames(2, f);
    EXPECT_TRUE(seen("Vellora options"));
    EXPECT_FALSE(seen("Vellora options##notice"));  // "Built in" is not flagged for showing
    EXPECT_FALSE(seen("Remove"));
    EXPECT_FALSE(seen("##mod_version"));
    EXPECT_FALSE(seen("Enabled"));  // a feature-capable provider has no package switch
}

TEST_F(lk_mods_view, install_reports_the_provider_refusal) {
    FakeMods mods;
    mods.packages.push_back(vellora_package());
    mods.error = "Vellora's options are built in; there are no mod packages to install.";
    use(mods);
    auto f = view();
    ui.frames(3, f);
    // The upper-case extension is deliberate: the provider's is ".gbmod", and the file must still
    // be accepted. Its content does not matter, since the provider's answer is set by the test.
    const std::string archive = testing::TempDir() + "/pack.GBMOD";
    fclose(fopen(archive.c_str(), "wb"));
    g_answer = archive;
    ASSERT_TRUE(ui.click("Install", f));
    EXPECT_EQ(g_asked, (std::vector<std::string>{"Install Mod Package"}));
    EXPECT_EQ(mods.log, (std::vector<std::string>{std::string("install ") + g_answer}));
    EXPECT_STREQ(m.mods_status, "Vellora's options are built in; there are no mod packages to install.");
    // Accepted: the installed text. Cancelled: nothing is called.
    mods.install_result = 1;
    ui.frames(2, f);
    ASSERT_TRUE(ui.click("Install", f));
    EXPECT_STREQ(m.mods_status, "Package installed. Changes apply when you press PLAY.");
    g_answer.clear();
    ui.frames(2, f);
    ASSERT_TRUE(ui.click("Install", f));
    // Still two calls, one refused and one accepted. The cancelled picker added none.
    EXPECT_EQ(mods.log.size(), 2u);
    remove(archive.c_str());
}

TEST_F(lk_mods_view, a_provider_without_features_shows_packages_only) {
    FakeMods mods(false);
    mods.packages.push_back(package("pack", "Some pack", "2.1"));
    mods.packages[0].option_count = 2;
    mods.packages[0].show_notice = 1;
    snprintf(mods.packages[0].notice, sizeof mods.packages[0].notice, "Needs a restart");
    FakeOption toggle{option("fog", "Fog", VUVAZI_MOD_OPTION_TOGGLE, "false"), {}};
    snprintf(toggle.o.group, sizeof toggle.o.group, "Look");
    // The value 7 is not on the grid 0, 3, 6, 9 that the next lines set up. It stays as it is
    // until the player changes it.
    mods.package_options = {toggle, {option("level", "Level", VUVAZI_MOD_OPTION_INTEGER, "7"), {}}};
    mods.package_options[1].o.max = 10;
    mods.package_options[1].o.step = 3;
    use(mods);
    auto f = view();
    ui.frames(3, f);
    EXPECT_FALSE(seen("Features"));
    EXPECT_TRUE(seen("Some pack"));
    EXPECT_TRUE(seen("Some pack##notice"));
    EXPECT_TRUE(seen("Enabled"));
    ASSERT_TRUE(ui.click("Enabled", f));
    // Without features the package has its own switch, and the call carries the new state.
    EXPECT_EQ(mods.log, (std::vector<std::string>{"pkgenable 1"}));
    ASSERT_TRUE(ui.click("fog##toggle", f));
    // Option values travel as text, so a toggle sends "true" and not 1.
    EXPECT_EQ(mods.log.back(), "pkgset fog true");
    // The integer field's + button: 7 + 3 = 10, snapped to the grid: 9.
    LauncherUiRect r;
    ASSERT_TRUE(ui.rect("level##integer", &r));
    const float h = r.y1 - r.y0;
    // The + button is a square at the field's right end, as wide as the field is high, so its
    // centre lies half a height in from the right edge.
    ui.move(r.x1 - h / 2, (r.y0 + r.y1) / 2);
    ui.frame(f);
    // Press and release need a frame each; both within one frame would not be seen as a click.
    ui.press(true);
    ui.frame(f);
    ui.press(false);
    ui.frames(2, f);
    EXPECT_EQ(mods.log.back(), "pkgset level 9");
    EXPECT_STREQ(mods.package_options[1].o.value, "9");
    // A search for the option's label keeps only that option.
    snprintf(m.mods_search, sizeof m.mods_search, "level");
    // Without this the package's name, recorded by the earlier frames, would still be found below.
    launcher_ui_record_clear();
    ui.frames(2, f);
    EXPECT_FALSE(seen("Some pack"));  // the package itself does not match
}

TEST_F(lk_mods_view, disabled_integer_option_does_not_react) {
    FakeMods mods;
    FakeFeature& view_feature = mods.feature("expanded", "Expanded view", "Display");
    FakeOption width{option("width", "Width", VUVAZI_MOD_OPTION_INTEGER, "4"), {}};
    width.o.max = 10;
    // Set before the option is copied into the feature. Later changes have to go to the copy in
    // mods.features, which is the one the page reads.
    width.o.disabled = 1;
    view_feature.options.push_back(width);
    view_feature.f.option_count = 1;
    use(mods);
    auto f = view();
    ui.frames(3, f);
    LauncherUiRect r;
    ASSERT_TRUE(ui.rect("width##integer", &r));
    const float h = r.y1 - r.y0;
    ui.move(r.x1 - h / 2, (r.y0 + r.y1) / 2);
    ui.frame(f);
    ui.press(true);
    ui.frame(f);
    ui.press(false);
    ui.frames(2, f);
    EXPECT_TRUE(mods.log.empty());
    // Switched on by the provider, the row is editable at the next frame.
    mods.features[0].options[0].o.disabled = 0;
    ui.frames(2, f);
    // The pointer has not moved and is still over the + button, so the same press now works. With
    // no step set by the test, 4 goes up by one to 5.
    ui.frame(f);
    ui.press(true);
    ui.frame(f);
    ui.press(false);
    ui.frames(2, f);
    EXPECT_EQ(mods.log, (std::vector<std::string>{"set expanded width 5"}));
}

// Typing stays in the field until it is left; two free-text rows edited in
// turn keep their own texts (the other row never writes into the one being
// edited).
TEST_F(lk_mods_view, text_options_send_only_when_left_and_keep_their_own_texts) {
    FakeMods mods;
    FakeFeature& named = mods.feature("named", "Names", "Gameplay");
    named.options.push_back({option("hero", "Hero name", VUVAZI_MOD_OPTION_TEXT, "ANN"), {}});
    named.options.push_back({option("rival", "Rival name", VUVAZI_MOD_OPTION_TEXT, "BOB"), {}});
    named.f.option_count = 2;
    use(mods);
    auto f = view();
    ui.frames(3, f);
    ImGuiIO& io = ImGui::GetIO();
    // Types into one row and leaves it with Enter. A failed ASSERT ends just this lambda and not
    // the test, so the callers check the log's size themselves before indexing it.
    auto type_and_leave = [&](const char* field, const char* text) {
        ASSERT_TRUE(ui.click(field, f));
        io.AddInputCharactersUTF8(text);
        ui.frames(3, f);
        // The last log entry may be the other row's, so it is searched for the new text instead of
        // requiring an empty log. This works because "Y" does not occur in "set named hero ANNX".
        EXPECT_TRUE(mods.log.empty() || mods.log.back().find(text) == std::string::npos) << "sent while typing";
        // The key is held for one frame and released for the next, so that a single key press is
        // seen.
        io.KeysDown[ImGuiKey_Enter] = true;  // Enter leaves the field
        ui.frame(f);
        io.KeysDown[ImGuiKey_Enter] = false;
        ui.frames(2, f);
    };
    type_and_leave("hero##text", "X");
    ASSERT_EQ(mods.log.size(), 1u);
    EXPECT_EQ(mods.log[0], "set named hero ANNX");
    type_and_leave("rival##text", "Y");
    ASSERT_EQ(mods.log.size(), 2u);
    EXPECT_EQ(mods.log[1], "set named rival BOBY");
    // Editing the second row must not have changed what the first one sent.
    EXPECT_STREQ(mods.features[0].options[0].o.value, "ANNX");
}

// The detail pane's owner files, validation findings and camera section.
struct Extras {
    std::string chosen;
    // The answer that set gives to the page: 1 accepts a file and 0 refuses it.
    int32_t accept = 1;
    static int32_t count(void*, const char*, const VuvaziLauncherCModFeature*) { return 1; }
    static int32_t get(void*, const char*, const VuvaziLauncherCModFeature*, int32_t i,
                       VuvaziLauncherCModOwnerFile* out) {
        if (i != 0) return 0;
        snprintf(out->id, sizeof out->id, "bios");
        snprintf(out->title, sizeof out->title, "Boot image");
        // The empty pieces are there on purpose: they must be dropped when the patterns go to the
        // picker.
        snprintf(out->patterns, sizeof out->patterns, "*.bin,,*.rom,");
        // Hands back the path that set stored, which is how the page learns that a file is chosen
        // and changes its button.
        snprintf(out->path, sizeof out->path, "%s", self->chosen.c_str());
        return 1;
    }
    static int32_t set(void*, const char*, const VuvaziLauncherCModFeature*, const VuvaziLauncherCModOwnerFile*,
                       const char* path) {
        // The path is stored whatever the answer will be.
        self->chosen = path;
        return self->accept;
    }
    static int32_t findings(void*, const char*, const VuvaziLauncherCModFeature*) { return 1; }
    static int32_t finding(void*, const char*, const VuvaziLauncherCModFeature*, int32_t,
                           VuvaziLauncherCModIssue* out) {
        out->severity = 2;
        snprintf(out->message, sizeof out->message, "Conflicts with another feature");
        snprintf(out->other_feature, sizeof out->other_feature, "other");
        return 1;
    }
    // The callbacks are plain functions and reach the test's object through this pointer. It must
    // be set before the first frame calls them.
    static Extras* self;
};
Extras* Extras::self = nullptr;

TEST_F(lk_mods_view, owner_files_validation_and_camera) {
    FakeMods mods;
    FakeFeature& cam = mods.feature("cam", "Free camera", "Display", 1);
    cam.f.camera_input = 1;
    Extras extras;
    Extras::self = &extras;
    // These slots are filled before the first frame, and the page then takes both the rows and
    // their number from the callbacks.
    mods.table.owner_file_count = Extras::count;
    mods.table.owner_file_get = Extras::get;
    mods.table.owner_file_set = Extras::set;
    mods.table.validation_count = Extras::findings;
    mods.table.validation_get = Extras::finding;
    use(mods);
    auto f = view();
    ui.frames(3, f);
    // A file picker over the non-empty comma pieces, titled with the record.
    const std::string bin = testing::TempDir() + "/boot.bin";
    fclose(fopen(bin.c_str(), "wb"));
    g_answer = bin;
    ASSERT_TRUE(ui.click("Select file", f));
    EXPECT_EQ(g_asked, (std::vector<std::string>{"Boot image"}));
    // The commas become semicolons and the two empty pieces are gone: "*.bin,,*.rom," gives two
    // patterns.
    EXPECT_EQ(g_asked_patterns, "*.bin;*.rom");
    EXPECT_EQ(extras.chosen, bin);
    EXPECT_STREQ(m.mods_status, "Boot image verified. Changes apply on PLAY.");
    // With a path the button changes; a refusal reports the provider's error.
    extras.accept = 0;
    // Draws the button under its new label, so that the click can find it.
    ui.frames(2, f);
    ASSERT_TRUE(ui.click("Change file", f));
    EXPECT_STREQ(m.mods_status, "provider said no");
    // The camera section sends the player to the controller page.
    ui.frames(2, f);
    ASSERT_TRUE(ui.click("Review Camera Bindings", f));
    // The button changes the view in the model itself, and the first player is the one selected.
    EXPECT_EQ(m.view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(m.selected_player, 0);
    remove(bin.c_str());
    // extras ends with this test, so the pointer must not go on naming it.
    Extras::self = nullptr;
}

// Provider links open only as http(s), through the shell layer.
TEST_F(lk_mods_view, package_links_open_only_web_addresses) {
    FakeMods mods(false);
    mods.packages.push_back(package("pack", "Some pack", "2.1"));
    snprintf(mods.packages[0].source_label, sizeof mods.packages[0].source_label, "Home");
    use(mods);
    auto f = view();
    gb_host_shell_set_recording(true);
    // Taking the record also empties it, so anything left from before is dropped and the counts
    // below start at 0.
    gb_host_shell_take_recorded();
    struct Case {
        const char* url;
        size_t opened;
    } cases[] = {{"file:///etc/passwd", 0}, {"javascript:alert(1)", 0}, {"https://example.org/mod", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Written into the live provider record, so the page picks up the new address at its next
        // frame.
        snprintf(mods.packages[0].source_url, sizeof mods.packages[0].source_url, "%s", c.url);
        launcher_ui_record_clear();
        ui.frames(3, f);
        // The label is recorded only when it is drawn as a link.
        if (c.opened) ASSERT_TRUE(ui.click("Home", f));
        else EXPECT_FALSE(seen("Home"));
        // Checked for the refused addresses as well: no link may be drawn and nothing may reach
        // the shell.
        EXPECT_EQ(gb_host_shell_take_recorded().size(), c.opened);
    }
    // Recording is a global setting, so it is switched back for later tests.
    gb_host_shell_set_recording(false);
}

TEST_F(lk_mods_view, empty_lists_say_so) {
    FakeMods mods;
    use(mods);
    auto f = view();
    ui.frames(3, f);
    EXPECT_EQ(m.mods_selected_feature, 0);
    mods.feature("one", "One", "");
    // An index can outlive the feature it named, for instance when the list gets shorter. With one
    // feature, 7 has to come back to 0 before it is used.
    m.mods_selected_feature = 7;
    ui.frames(2, f);
    EXPECT_EQ(m.mods_selected_feature, 0);  // clamped to the count
    EXPECT_TRUE(seen("group:General"));
}

// ---- the ROM PATCH card ----

class RomPatchCard : public ModsView {
protected:
    // Draws the card alone in a window of a fixed width, because its text is cut and wrapped to
    // that width.
    std::function<void()> body(float width) {
        return [this, width] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 600));
            ImGui::Begin("col");
            draw_rom_patch(view_state.picker, &m, ui.theme());
            // Reads the size of the last item submitted, so it must stay directly after the card
            // is drawn.
            card_h = ImGui::GetItemRectSize().y;
            ImGui::End();
        };
    }
    void card(float width) { ui.frames(3, body(width)); }
    float card_h = 0;
};
using lk_rom_patch_card = RomPatchCard;

// Its answer plays no part in the test. Having the callback set is what lets the card grow, and
// the verdict's text and status are put into the model by hand.
int32_t fake_check(const uint8_t*, uint64_t, const uint8_t*, uint64_t, char*, uint64_t) { return 1; }

TEST_F(lk_rom_patch_card, empty_long_path_and_growth) {
    m.host.patch_help = nullptr;
    card(500);
    EXPECT_TRUE(seen("Enable ROM patch"));
    EXPECT_FALSE(seen("##rom_patch_verdict"));
    EXPECT_FLOAT_EQ(card_h, 170);  // no patch check: a fixed card
    LauncherUiRect r;
    ASSERT_TRUE(ui.rect("##rom_patch_path", &r));
    // "Clear" is disabled without a patch: a click does nothing.
    snprintf(m.patch_text, sizeof m.patch_text, "%s", "keep");
    // The harness still finds and clicks the disabled button, so the click itself succeeds. The
    // marker text "keep" is what shows that nothing happened.
    ASSERT_TRUE(ui.click("Clear", body(500)));
    EXPECT_STREQ(m.patch_text, "keep");
    m.patch_text[0] = 0;

    // A long path is cut from the left to the card's width.
    std::string path = "/home/player/";
    while (path.size() < 300) path += "very-long-folder-name/";
    path += "patch.ips";
    snprintf(m.settings.rom_patch_path, sizeof m.settings.rom_patch_path, "%s", path.c_str());
    card(500);
    ASSERT_TRUE(ui.rect("##rom_patch_path", &r));
    EXPECT_LE(r.x1 - r.x0, 500.0f);
    // The lower bound makes sure the path is cut to fit the card and not far shorter than it needs
    // to be.
    EXPECT_GT(r.x1 - r.x0, 300.0f);
    // Cutting the text means measuring it in the current font, which needs a running frame, so
    // these checks are made inside one.
    ui.frame([&] {
        char shown[384];
        elide_left(path.c_str(), 400, shown, sizeof shown);
        const std::string text = shown;
        EXPECT_EQ(text.rfind("\xE2\x80\xA6", 0), 0u) << text;  // begins with the ellipsis
        // The last 9 characters are exactly "patch.ips": the file name survives because the start
        // of the path is what goes.
        EXPECT_EQ(text.substr(text.size() - 9), "patch.ips");
        EXPECT_LE(ImGui::CalcTextSize(shown).x, 400.0f);
    });

    // With a patch check the card grows with a long verdict.
    m.host.patch_check = fake_check;
    std::string verdict;
    for (int i = 0; i < 30; ++i) verdict += "This patch changes the code. ";
    // Thirty sentences of 29 characters make 870, and snprintf keeps what fits in the model's
    // buffer.
    snprintf(m.patch_text, sizeof m.patch_text, "%s", verdict.c_str());
    m.patch_status = 2;
    card(500);
    card(500);
    EXPECT_TRUE(seen("##rom_patch_verdict"));
    EXPECT_GT(card_h, 170);
}

TEST_F(lk_rom_patch_card, browse_takes_a_patch_and_clear_drops_it) {
    const std::string dir = testing::TempDir();
    // The mixed-case IPS32 extension must pass the chooser's type check, which ignores case.
    const std::string ips = dir + "/game.IPS32";
    FILE* f = fopen(ips.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("PATCHEOF", f);
    fclose(f);
    g_answer = ips;
    const auto draw = body(600);
    // The card is drawn before each click so that the button has a place to be clicked.
    card(600);
    ASSERT_TRUE(ui.click("Browse...", draw));
    EXPECT_EQ(g_asked, (std::vector<std::string>{"Select ROM patch"}));
    EXPECT_STREQ(m.settings.rom_patch_path, ips.c_str());
    // A file of another type is refused by the chooser: nothing changes.
    const std::string zip = dir + "/game.zip";
    f = fopen(zip.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    g_answer = zip;
    card(600);
    ASSERT_TRUE(ui.click("Browse...", draw));
    EXPECT_STREQ(m.settings.rom_patch_path, ips.c_str());
    card(600);
    ASSERT_TRUE(ui.click("Clear", draw));
    // With a path set, the same button that did nothing on the empty card now takes effect.
    EXPECT_STREQ(m.settings.rom_patch_path, "");
    remove(ips.c_str());
    remove(zip.c_str());
}

}  // namespace
