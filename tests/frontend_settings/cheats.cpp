// The "Cheats" section over .cht files in a temporary cheats folder: the
// search, the rule for what is listed, paging, and the value editor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/settings_sections.h"
#include "runtime/cheats.h"
#include "section_ui.h"

namespace fs = std::filesystem;

namespace {

// One cheat as it stands in a .cht file. Both strings are written out unchanged, so a test can
// pass a code that does not parse.
struct Entry {
    std::string desc, code;
};

// Puts the state directory in a temporary place, so that load() can write a cheats file there and
// have the real loader read it back. The tests then work the section through SectionUi and look at
// the loaded list with gb_cheats_get().
class Cheats : public ::testing::Test {
protected:
    fs::path state;
    void SetUp() override {
        state = fs::temp_directory_path() / ("kestrun_settings_cheats_" + std::to_string(::getpid()));
        fs::remove_all(state);
        fs::create_directories(state / "cheats");
        setenv("KESTRUN_STATE_DIR", state.string().c_str(), 1);
        gb_host_paths_reset();
        // The search text and the page belong to the shared window state. Left over from an
        // earlier test, they would hide rows that the next one expects.
        gb_frontend().settings_window.cheat_filter[0] = '\0';
        gb_frontend().settings_window.cheat_page = 0;
    }
    void TearDown() override {
        gb_cheats_load("", 0);
        fs::remove_all(state);
        unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
    }
    // Replaces game.cht and loads it. The numbers in the file start at 0, and an entry's place in
    // the vector is the index that gb_cheats_get() and the match list use.
    void load(const std::vector<Entry>& entries) {
        std::ofstream out(state / "cheats" / "game.cht");
        out << "cheats = " << entries.size() << "\n";
        for (size_t i = 0; i < entries.size(); ++i) {
            out << "cheat" << i << "_desc = \"" << entries[i].desc << "\"\n";
            out << "cheat" << i << "_code = \"" << entries[i].code << "\"\n";
        }
        // Closed before loading: the last lines may still sit in the stream's buffer, and the
        // destructor would write them only after the loader had read the file.
        out.close();
        gb_cheats_load("", 1);
    }
    static std::vector<Entry> numbered(int count) {
        std::vector<Entry> out;
        for (int i = 1; i <= count; ++i) {
            char desc[16];
            // Two digits keep one name from being part of another. "Cheat 1" would also be found
            // in "Cheat 10", which would spoil the searches and the row checks.
            std::snprintf(desc, sizeof desc, "Cheat %02d", i);
            out.push_back({desc, "01FF34C1"});
        }
        return out;
    }
};

ImGuiID header(const SectionUi& ui) { return ui.in_bare("Cheats"); }

// Reads the registered context anew on each draw, so a test may register one before or after it
// creates its SectionUi.
void draw_cheats() { draw_settings_cheats(gb_frontend().run.registered_ctx, gb_frontend().settings_window); }

TEST_F(Cheats, search_in_any_case_lists_only_cheats_with_operations_and_descriptions) {
    load({{"Infinite gold", "01633CC1"},
          {"Max HP", "01FF00C1"},
          {"", "01FF01C1"},                  // no description
          {"Gold without code", "ZZZZ"},     // no operation survives
          {"GOLDEN Key", "3E2-10F"}});
    SectionUi ui(draw_cheats);
    EXPECT_FALSE(ui.shows("Infinite gold")) << "the section starts collapsed";
    ui.press(header(ui));
    ui.frame();
    // The load line counts all 5 entries of the file, while the page line counts the 3 that have
    // both a description and an operation.
    EXPECT_TRUE(ui.shows("Loaded 5 cheats from ")) << ui.text();
    EXPECT_TRUE(ui.shows("(active: 0)"));
    EXPECT_TRUE(ui.shows("Max HP"));
    EXPECT_FALSE(ui.shows("Gold without code"));
    EXPECT_TRUE(ui.shows("Page 1 / 1   (3 matches)"));

    ui.type(ui.in_bare("Search##cheats"), "GOLD");
    // The box keeps the text as typed. Case is ignored in the comparison, so "GOLD" finds
    // "Infinite gold".
    EXPECT_STREQ(gb_frontend().settings_window.cheat_filter, "GOLD");
    ui.frame();
    EXPECT_TRUE(ui.shows("Infinite gold"));
    EXPECT_TRUE(ui.shows("GOLDEN Key"));
    EXPECT_FALSE(ui.shows("Max HP"));
    EXPECT_FALSE(ui.shows("Gold without code"));
    EXPECT_TRUE(ui.shows("(2 matches)"));

    std::vector<int> matches;
    // The result holds indices into the loaded list, not row numbers: 0 and 4. Entry 3 contains
    // the word too, but has no operation and stays out.
    cheat_collect_matches("gold", &matches);
    EXPECT_EQ(matches, (std::vector<int>{0, 4}));
}

// A page holds 10 rows, so 25 matches fill pages of 10, 10 and 5. cheat_page counts from 0, so the
// last page is 2 and reads as "Page 3 / 3".
TEST_F(Cheats, twenty_five_matches_make_three_pages_and_next_stops_at_the_last) {
    load(numbered(25));
    SectionUi ui(draw_cheats);
    ui.press(header(ui));
    const ImGuiID next = ui.in_bare("Next >##cheat_page");
    ui.press(next);
    ui.press(next);
    ui.frame();
    EXPECT_EQ(gb_frontend().settings_window.cheat_page, 2);
    EXPECT_TRUE(ui.shows("Page 3 / 3   (25 matches)")) << ui.text();
    for (int i = 1; i <= 25; ++i) {
        char desc[16];
        std::snprintf(desc, sizeof desc, "Cheat %02d", i);
        // Checks all 25 names, so a row from another page fails the test just as a missing one
        // does: only 21 to 25 may show.
        EXPECT_EQ(ui.shows(desc), i >= 21) << desc;
    }
    ui.press(next);
    EXPECT_EQ(gb_frontend().settings_window.cheat_page, 2);
    ui.press(ui.in_bare("< Prev##cheat_page"));
    EXPECT_EQ(gb_frontend().settings_window.cheat_page, 1);
    // An edit of the search goes back to the first page.
    ui.type(ui.in_bare("Search##cheats"), "cheat");
    EXPECT_EQ(gb_frontend().settings_window.cheat_page, 0);
}

TEST_F(Cheats, page_line_for_one_match_and_for_none) {
    load(numbered(3));
    struct Case {
        const char* filter;
        const char* line;
        bool no_matches;
    };
    // The wording changes for a single match, and no match at all still counts as one page.
    const Case cases[] = {
        {"Cheat 02", "Page 1 / 1   (1 match)", false},
        {"nothing like it", "Page 1 / 1   (0 matches)", true},
        {"", "Page 1 / 1   (3 matches)", false},
    };
    SectionUi ui(draw_cheats);
    ui.press(header(ui));
    for (const Case& c : cases) {
        // Written straight into the buffer instead of typed, so only the drawing of the line is
        // tested here.
        std::snprintf(gb_frontend().settings_window.cheat_filter, sizeof gb_frontend().settings_window.cheat_filter, "%s", c.filter);
        ui.frame();
        EXPECT_TRUE(ui.shows(c.line)) << c.filter << "\n" << ui.text();
        EXPECT_EQ(ui.shows("(no matches)"), c.no_matches) << c.filter;
    }
    // No matches still make 1 page, so page 7 falls back to 0. Below, 11 matches need 2 pages, and
    // a negative page also becomes 0.
    int page = 7, pages = 0;
    cheat_clamp_page(0, &page, &pages);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(pages, 1);
    page = -3;
    cheat_clamp_page(11, &page, &pages);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(pages, 2);
}

TEST_F(Cheats, value_editor_takes_bytes_only_and_the_checkbox_enables) {
    // Two operations joined by "+". In the second, 0A is the value and 3DC1 the address with its
    // low byte first, so the editor shows $C13D.
    load({{"Infinite gold", "01633CC1+010A3DC1"}});
    SectionUi ui(draw_cheats);
    ui.press(header(ui));
    // A row's widgets hang from the window's id and the row's number, so the same label in two
    // rows gives two ids.
    const ImGuiID row = SectionUi::id(SectionUi::window_id("bare"), 0);
    ui.press(SectionUi::id(row, "Infinite gold"));
    EXPECT_EQ(gb_cheats_get(0)->enabled, 1);
    ui.frame();
    EXPECT_TRUE(ui.shows("(active: 1)"));

    ui.press(SectionUi::id(row, "...##cheat_edit"));
    ui.frame();
    EXPECT_TRUE(ui.shows("at $C13D (RAM)")) << "[" << ui.text() << "]";
    // The editor is a popup with a window of its own. Inside it the operation's number comes
    // before the label, so 1 picks the second value box.
    const ImGuiID popup = SectionUi::popup_window(SectionUi::id(row, "cheat_editor"));
    const ImGuiID second = SectionUi::id(SectionUi::id(popup, 1), "Value##op");
    ui.type(second, "1FF");
    EXPECT_EQ(gb_cheats_get(0)->ops[1].value, 0x0A) << "511 is not a byte";
    ui.type(second, "3C");
    EXPECT_EQ(gb_cheats_get(0)->ops[1].value, 0x3C);
    // The edit of operation 1 must leave its neighbour in the same cheat alone.
    EXPECT_EQ(gb_cheats_get(0)->ops[0].value, 0x63);

    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Hex digits in either case, from 00 to FF. "100" is 256 and too large for a byte; empty text
    // and other letters are refused.
    const Case cases[] = {{"00", true, 0}, {"FF", true, 255}, {"3c", true, 0x3C}, {"100", false, 0},
                          {"", false, 0},  {"G1", false, 0}};
    for (const Case& c : cases) {
        uint8_t v = 0;
        EXPECT_EQ(cheat_parse_value(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// A Game Genie code the running game cannot honour: the checkbox stays off
// and the row says why.
TEST_F(Cheats, a_refused_cheat_stays_off_and_says_why_under_its_row) {
    // A Game Genie code starts with the new byte, here AB. The address is built from the last
    // digit followed by the third to fifth, XORed with $F000: 6000 gives $9000, beyond the ROM's
    // $7FFF, and F000 gives $0000.
    load({{"Video RAM poke", "AB0-006"}, {"Home bank byte", "AB0-00F"}});
    // 32768 zero bytes make two banks of 16 KB. The zeros let the patch at address 0 be told from
    // the original byte.
    std::vector<uint8_t> rom(32768, 0);
    rom[0x147] = 0x19;
    GBContext* ctx = gb_context_create(nullptr);
    ASSERT_TRUE(gb_context_load_rom(ctx, rom.data(), rom.size()));
    GBContext* const saved = gb_frontend().run.registered_ctx;
    gb_frontend().run.registered_ctx = ctx;
    SectionUi ui(draw_cheats);
    ui.press(header(ui));
    const ImGuiID window = SectionUi::window_id("bare");
    ui.press(SectionUi::id(SectionUi::id(window, 0), "Video RAM poke"));
    ui.frame();
    EXPECT_EQ(gb_cheats_get(0)->enabled, 0);
    EXPECT_TRUE(ui.shows("Not applied: the Game Genie code for $9000 is outside the ROM.")) << ui.text();
    EXPECT_TRUE(ui.shows("(active: 0)"));
    ui.press(SectionUi::id(SectionUi::id(window, 1), "Home bank byte"));
    ui.frame();
    EXPECT_EQ(gb_cheats_get(1)->enabled, 1);
    EXPECT_EQ(ctx->rom[0], 0xAB);
    EXPECT_TRUE(ui.shows("(active: 1)"));
    // Done while the context still lives, because switching a cheat off puts the original byte
    // back into its ROM.
    gb_cheats_disable_all(ctx);
    EXPECT_EQ(ctx->rom[0], 0x00);
    gb_frontend().run.registered_ctx = saved;
    gb_context_destroy(ctx);
}

TEST_F(Cheats, empty_folder_says_where_to_put_files_and_reload_reads_them) {
    load({});
    SectionUi ui(draw_cheats);
    ui.press(header(ui));
    ui.frame();
    EXPECT_TRUE(ui.shows("No cheats found. Put a libretro-database .cht file in ")) << ui.text();
    EXPECT_TRUE(ui.shows((state / "cheats").string().c_str()));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // reload. It has no count line, and its cheat must load all the same.
    std::ofstream(state / "cheats" / "late.cht") << "cheat0_desc = \"Walk through walls\"\ncheat0_code = \"01013AC1\"\n";
    ui.press(ui.in_bare("Reload Cheats"));
    ui.frame();
    EXPECT_TRUE(ui.shows("Walk through walls")) << ui.text();
}

}  // namespace
