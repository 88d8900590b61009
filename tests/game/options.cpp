// The options store: defaults, clamping on read and on set, the file's
// fixed form, older keys, and writes that never lose the previous file.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "game/options.h"

namespace {

// Drives the options store through its setters and getters and checks what reaches vellora.ini and
// what comes back from it. Each test works in a fresh temporary folder named by an environment
// variable, and vellora_settings_reset() stands for a new run: it drops the values in memory, and
// the next use reads the file again. The tables of keys, getters and defaults are shared by
// several tests, so a new option has to be added to them. This counter is raised by the size
// listener, and tests set it to 0 before the calls they want to count.
int g_apply_calls = 0;

// Counts how often the store hands a new size to the view, listening from
// the start as the installed view would.
void count_apply(void) { ++g_apply_calls; }
// The comma expression registers the listener while the globals are initialised, before the tests
// run; true only gives the variable a value.
[[maybe_unused]] const bool s_listening = (vellora_set_view_size_listener(count_apply), true);

}  // namespace

namespace {

using Getter = int (*)(void);
using Setter = void (*)(int);

// Binary mode keeps each byte as it is, so a file can be compared whole with an earlier copy. A
// file that cannot be opened reads as an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole file. The stream closes on return, so the text is on hand for the store's
// next read.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Splits at each newline. The newline at the end of the text adds no empty line, so "a=1\nb=2\n"
// gives two entries and the count equals the number of options written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

// The 33 keys in the order the store writes them. It is kept apart from kOptions because the order
// itself is what gets checked.
const char* const kFileOrder[] = {
    "gba_enhanced", "original_gbc_colors", "expanded_view", "view_width", "view_height", "view_adaptive",
    "native_scaling", "native_scale", "room_zoom", "ui_scale", "ui_fit", "remove_slowdown",
    "reduce_input_lag", "smooth_moves", "whip_moving", "air_speed_b", "fast_crawl", "smooth_forms",
    "easy_dance", "quick_steps", "transform_invincible", "text_speed", "transform_buttons", "hud",
    "hud_columns", "hud_size", "map", "map_whole", "map_enemies", "map_size", "clock", "clock_size",
    "marrowcart_stays"};

class OptionsStore : public ::testing::Test {
protected:
    // mkdtemp writes the final name into its argument, which is why the template is a local array
    // and not a string literal. The counter is cleared last, after the folder is in use.
    void SetUp() override {
        char tmpl[] = "/tmp/kestrun_options_XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        ASSERT_NE(dir, nullptr);
        dir_ = dir;
        use_folder(dir_);
        g_apply_calls = 0;
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a failed clean-up cannot end the run.
        // The reset then drops this test's values before the next one starts.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        vellora_settings_reset();
    }
    void use_folder(const std::string& folder) {
        ::setenv("KESTRUN_STATE_DIR", folder.c_str(), 1);
        // The variable is set first, then the cached paths are dropped, then the settings. Without
        // the second step the store would go on using the folder of the test before.
        gb_host_paths_reset();
        vellora_settings_reset();
    }
    std::string ini() const { return dir_ + "/vellora.ini"; }
    // Starts over from a file with `text`, as a new run would.
    void load_file(const std::string& text) {
        // The file has to be in place before the reset, because the next getter or setter after
        // the reset reads it, once.
        write_text(ini(), text);
        vellora_settings_reset();
    }
    // The order of a directory listing is not defined, so the tests compare only an empty list or
    // a single name.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }

    // The test's own folder, without a separator at the end. use_folder() may point the store
    // elsewhere, while ini() and folder_entries() stay with this one.
    std::string dir_;
};

// Ties a key of the file to its getter and to the value that holds when no file gives another.
struct Option {
    const char* key;
    Getter get;
    int def;
};

// The tests walk this table by index and keep parallel vectors of values, so its order must not
// change within a test, though it need not match the file's.
const Option kOptions[] = {
    {"gba_enhanced", vellora_gba_enhanced, 1},
    {"original_gbc_colors", vellora_original_colors, 1},
    {"expanded_view", vellora_expanded_view, 0},
    {"view_width", vellora_view_width, 256},
    {"view_height", vellora_view_height, 240},
    {"view_adaptive", vellora_view_adaptive, 0},
    {"native_scaling", vellora_native_scaling, -1},
    {"native_scale", vellora_native_scale, 1},
    {"room_zoom", vellora_room_zoom, 1},
    {"ui_scale", vellora_ui_scale, 1},
    {"ui_fit", vellora_ui_fit, 1},
    {"remove_slowdown", vellora_remove_slowdown, 1},
    {"reduce_input_lag", vellora_reduce_input_lag, 1},
    {"smooth_moves", vellora_smooth_moves, 1},
    {"whip_moving", vellora_whip_moving, 1},
    {"air_speed_b", vellora_air_speed_b, 1},
    {"fast_crawl", vellora_fast_crawl, 1},
    {"smooth_forms", vellora_smooth_forms, 1},
    {"easy_dance", vellora_easy_dance, 1},
    {"quick_steps", vellora_quick_steps, 1},
    {"transform_invincible", vellora_transform_invincible, 1},
    {"text_speed", vellora_text_speed, 10},
    {"transform_buttons", vellora_transform_buttons, 1},
    {"hud", vellora_hud_mode, 1},
    {"hud_columns", vellora_hud_columns, 3},
    {"hud_size", vellora_hud_size, 0},
    {"map", vellora_map_on, 1},
    {"map_whole", vellora_map_whole, 0},
    {"map_enemies", vellora_map_enemies, 0},
    {"map_size", vellora_map_size, 9},
    {"clock", vellora_clock_mode, 2},
    {"clock_size", vellora_clock_size, 9},
    {"marrowcart_stays", vellora_marrowcart_stays, 0},
};

// Reading every option must leave the folder empty: only a change may create the file.
TEST_F(OptionsStore, defaults_hold_without_a_file_and_reading_creates_none) {
    for (const Option& o : kOptions) EXPECT_EQ(o.get(), o.def) << o.key;
    EXPECT_TRUE(folder_entries().empty());
}

// A number outside an option's range moves to the nearer limit, and a flag takes any nonzero
// number as 1. Numbers too long for an int saturate first, so twenty digits still end at 8192 or,
// with a minus sign, at 160.
TEST_F(OptionsStore, file_values_are_clamped_by_kind) {
    struct Case {
        const char* line;
        Getter get;
        int expected;
    };
    const Case cases[] = {
        // ranges
        {"view_width=100", vellora_view_width, 160},
        {"view_width=9000", vellora_view_width, 8192},
        {"view_width=300", vellora_view_width, 300},
        {"view_width=99999999999999999999", vellora_view_width, 8192},
        {"view_width=-99999999999999999999", vellora_view_width, 160},
        {"view_height=0", vellora_view_height, 144},
        {"native_scaling=-5", vellora_native_scaling, -2},
        {"native_scaling=4", vellora_native_scaling, 4},
        {"native_scale=0", vellora_native_scale, 1},
        {"native_scale=99", vellora_native_scale, 64},
        {"hud_columns=0", vellora_hud_columns, 1},
        {"hud_columns=9", vellora_hud_columns, 6},
        {"hud=7", vellora_hud_mode, 4},
        {"clock=-1", vellora_clock_mode, 0},
        {"ui_scale=17", vellora_ui_scale, 16},
        {"text_speed=11", vellora_text_speed, 10},
        {"whip_moving=-1", vellora_whip_moving, 0},
        {"map_size=10", vellora_map_size, 9},
        // flags: any nonzero value is 1
        {"remove_slowdown=5", vellora_remove_slowdown, 1},
        {"expanded_view=-3", vellora_expanded_view, 1},
        {"gba_enhanced=0", vellora_gba_enhanced, 0},
        {"marrowcart_stays=2", vellora_marrowcart_stays, 1},
        // number forms a scanning %d accepts
        {"hud_size=  +4", vellora_hud_size, 4},
        {"hud_size=\t-0", vellora_hud_size, 0},
        {"hud_columns=2 columns", vellora_hud_columns, 2},
        {"view_height=300\r", vellora_view_height, 300},
    };
    for (const Case& c : cases) {
        // Each case starts from a file of one line, so no value is left over from the case before.
        load_file(std::string(c.line) + "\n");
        EXPECT_EQ(c.get(), c.expected) << c.line;
    }
}

// The setters have to keep the same limits as the file reader; otherwise a value could change
// between being set and being read back in the next run.
TEST_F(OptionsStore, setters_clamp_by_kind) {
    struct Case {
        Setter set;
        int value;
        Getter get;
        int expected;
    };
    const Case cases[] = {
        {vellora_set_gba_enhanced, 7, vellora_gba_enhanced, 1},
        {vellora_set_gba_enhanced, 0, vellora_gba_enhanced, 0},
        {vellora_set_map_on, -1, vellora_map_on, 1},
        {vellora_set_view_adaptive, 3, vellora_view_adaptive, 1},
        {vellora_set_room_zoom, 3, vellora_room_zoom, 2},
        {vellora_set_room_zoom, -1, vellora_room_zoom, 0},
        {vellora_set_ui_scale, 100, vellora_ui_scale, 16},
        {vellora_set_whip_moving, 5, vellora_whip_moving, 2},
        {vellora_set_text_speed, -4, vellora_text_speed, 0},
        {vellora_set_text_speed, 7, vellora_text_speed, 7},
        {vellora_set_hud_mode, 5, vellora_hud_mode, 4},
        {vellora_set_hud_columns, 0, vellora_hud_columns, 1},
        {vellora_set_hud_size, 12, vellora_hud_size, 9},
        {vellora_set_map_size, -1, vellora_map_size, 0},
        {vellora_set_clock_mode, 9, vellora_clock_mode, 4},
        {vellora_set_clock_size, 10, vellora_clock_size, 9},
    };
    for (const Case& c : cases) {
        c.set(c.value);
        EXPECT_EQ(c.get(), c.expected) << "set " << c.value;
    }

    // The setters that take two values limit each by its own range: -9 becomes -2 and 0 becomes 1,
    // then 9 becomes 4 and 1000 becomes 64.
    vellora_set_native_scaling(-9, 0);
    EXPECT_EQ(vellora_native_scaling(), -2);
    EXPECT_EQ(vellora_native_scale(), 1);
    vellora_set_native_scaling(9, 1000);
    EXPECT_EQ(vellora_native_scaling(), 4);
    EXPECT_EQ(vellora_native_scale(), 64);
    vellora_set_view_size(10, 100000);
    EXPECT_EQ(vellora_view_width(), 160);
    EXPECT_EQ(vellora_view_height(), 8192);
}

// Reading translates the older keys and the first change writes the result: dialogue_lift=0 comes
// out as ui_fit=0 and instant_text=0 as text_speed=0, while foo is gone.
TEST_F(OptionsStore, a_change_writes_all_33_lines_in_fixed_order_and_drops_old_keys) {
    load_file("dialogue_lift=0\ninstant_text=0\nfoo=3\nhud=2\n");
    vellora_set_map_whole(1);
    const std::vector<std::string> lines = lines_of(read_text(ini()));
    // Has to stop the test on a mismatch, because the loop below uses the line number as an index
    // into kFileOrder.
    ASSERT_EQ(lines.size(), std::size(kFileOrder));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string key = lines[i].substr(0, lines[i].find('='));
        EXPECT_EQ(key, kFileOrder[i]) << "line " << i;
    }
    const std::string text = read_text(ini());
    EXPECT_NE(text.find("ui_fit=0\n"), std::string::npos);
    EXPECT_NE(text.find("text_speed=0\n"), std::string::npos);
    // The newline in front makes sure that the whole key is hud and not the end of a longer one.
    EXPECT_NE(text.find("\nhud=2\n"), std::string::npos);
    EXPECT_NE(text.find("map_whole=1\n"), std::string::npos);
}

TEST_F(OptionsStore, values_survive_a_round_trip_through_the_file) {
    vellora_set_view_size(512, 144);
    vellora_set_native_scaling(4, 3);
    vellora_set_text_speed(3);
    vellora_set_hud_mode(0);
    vellora_set_clock_size(5);
    vellora_set_smooth_moves(0);
    vellora_set_marrowcart_stays(1);
    std::vector<int> before;
    // Takes every option and not only the changed ones, so a save that disturbs a neighbour is
    // found too.
    for (const Option& o : kOptions) before.push_back(o.get());

    // Without this the getters would answer from memory and the file would not be tested at all.
    vellora_settings_reset();
    for (size_t i = 0; i < std::size(kOptions); ++i) EXPECT_EQ(kOptions[i].get(), before[i]) << kOptions[i].key;
    // Compares with the numbers that were set. Setters that did nothing would pass the loop above,
    // since before and after would agree.
    EXPECT_EQ(vellora_view_width(), 512);
    EXPECT_EQ(vellora_native_scale(), 3);
    EXPECT_EQ(vellora_smooth_moves(), 0);
}

// Every value an option can hold, the negative ones and both edges among
// them, read back as it was after a change saved the file and a new run read
// it: the same line is both written and read as a signed number.
TEST_F(OptionsStore, every_value_survives_a_save_and_a_load) {
    // Tries the values in rounds: each round writes one value for every option into a file, loads
    // it, lets the store save, loads again and compares. One pass thus covers many options without
    // trying every combination.
    struct Span {
        const char* key;
        int lo, hi, def;
    };
    // The options that are more than flags, with their limits. A key not listed here is treated as
    // a flag, so a new ranged option would be tested with 0 and 1 alone until it is added.
    const Span spans[] = {
        {"view_width", 160, 8192, 256}, {"view_height", 144, 8192, 240}, {"native_scaling", -2, 4, -1},
        {"native_scale", 1, 64, 1},     {"room_zoom", 0, 2, 1},          {"ui_scale", 0, 16, 1},
        {"whip_moving", 0, 2, 1},       {"text_speed", 0, 10, 10},       {"hud", 0, 4, 1},
        {"hud_columns", 1, 6, 3},       {"hud_size", 0, 9, 0},           {"map_size", 0, 9, 9},
        {"clock", 0, 4, 2},             {"clock_size", 0, 9, 9},
    };
    // A small range in whole, a large one by its edges and its default; a
    // flag is 0 or 1.
    std::vector<std::vector<int>> values;
    size_t rounds = 0;
    for (const Option& o : kOptions) {
        std::vector<int> v = {0, 1};
        for (const Span& sp : spans) {
            if (std::strcmp(sp.key, o.key) != 0) continue;
            v.clear();
            // ui_scale, 0 to 16, is just small enough to be tried in whole, which gives 17 values.
            // view_width is not, and gets 160, 161, 256, 8191 and 8192.
            if (sp.hi - sp.lo <= 16)
                for (int x = sp.lo; x <= sp.hi; ++x) v.push_back(x);
            else
                v = {sp.lo, sp.lo + 1, sp.def, sp.hi - 1, sp.hi};
        }
        // The longest list sets the number of rounds, so each value of each option comes up at
        // least once.
        rounds = std::max(rounds, v.size());
        values.push_back(v);
    }
    for (size_t round = 0; round < rounds; ++round) {
        std::string text;
        std::vector<int> want;
        for (size_t i = 0; i < std::size(kOptions); ++i) {
            // A shorter list starts over: hud has the five values 0 to 4, so round 7 takes index 7
            // % 5 = 2. The value is also kept for the comparison at the end of the round.
            want.push_back(values[i][round % values[i].size()]);
            text += std::string(kOptions[i].key) + "=" + std::to_string(want.back()) + "\n";
        }
        load_file(text);
        // Any change writes the whole file.
        vellora_set_marrowcart_stays(vellora_marrowcart_stays());
        // The second reset makes the getters read the file the store wrote, and not the one the
        // test made.
        vellora_settings_reset();
        for (size_t i = 0; i < std::size(kOptions); ++i)
            EXPECT_EQ(kOptions[i].get(), want[i]) << kOptions[i].key << " in round " << round;
    }
}

// The file's path, the state folder and "vellora.ini", has 512 characters
// with its terminator: a folder one character longer is not used at all,
// rather than the name cut to some other file's.
TEST_F(OptionsStore, a_state_folder_too_long_for_the_path_is_not_used) {
    // With 499 characters the path is 499 + 1 + 11 = 511, and 512 with its terminator, which just
    // fits. With 500 it is one too long.
    for (const size_t length : {size_t(499), size_t(500)}) {  // the folder's path, without the separator
        std::string folder = dir_ + "/" + std::to_string(length);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        while (folder.size() < length) {
            // File systems limit a single name as well, commonly to 255 characters, so the length
            // is built from nested folders of at most 200. The last name takes up what is left
            // after its separator, which makes the final length exact.
            folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'd');
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder.size();
        }
        ASSERT_EQ(folder.size(), length);
        use_folder(folder);
        vellora_set_hud_mode(3);
        // The value holds in memory for both lengths; only the saving depends on the path.
        EXPECT_EQ(vellora_hud_mode(), 3);
        EXPECT_EQ(std::filesystem::exists(folder + "/vellora.ini"), length == 499) << length;
        // This is the name that a path cut by one character would have written to.
        EXPECT_FALSE(std::filesystem::exists(folder + "/vellora.in")) << length;
    }
}

TEST_F(OptionsStore, lines_naming_no_key_or_carrying_no_number_are_ignored) {
    // A reader taking lines in pieces of 127 characters would find hud=4 at the start of the
    // second piece and accept it. The line has to be treated as one.
    const std::string long_line = "note=" + std::string(122, 'x') + "hud=4";  // the key starts at 127
    load_file(
        "foo=3\n"
        "hud\n"
        "hud=\n"
        "hud=x\n"
        " hud=3\n"
        "HUD=3\n"
        "hud =3\n"
        "map_whole=1\n"
        "\n"
        "# clock=0\n" +
        long_line + "\n" + "view_width=" + std::string(200, '5') + "\n");
    // None of the hud lines counts: no value, no number, a space before or after the key, or
    // capitals. The default of 1 stays.
    EXPECT_EQ(vellora_hud_mode(), 1);
    // The key map must not be taken from the line map_whole=1, which begins with the same letters.
    EXPECT_EQ(vellora_map_on(), 1);
    EXPECT_EQ(vellora_map_whole(), 1);
    EXPECT_EQ(vellora_clock_mode(), 2);
    // The line with 200 digits is long but has a key and a number, so it is read in full and
    // limited to 8192.
    EXPECT_EQ(vellora_view_width(), 8192);
}

// An older key acts on the newer option at its own place in the file, so whichever line comes last
// decides. instant_text=0 sets the speed to 0, while instant_text=1 leaves the 4 that was read
// before.
TEST_F(OptionsStore, older_keys_and_repeated_keys_follow_the_last_line) {
    struct Case {
        const char* file;
        Getter get;
        int expected;
    };
    const Case cases[] = {
        {"text_speed=4\ninstant_text=1\n", vellora_text_speed, 4},
        {"text_speed=4\ninstant_text=0\n", vellora_text_speed, 0},
        {"instant_text=0\ntext_speed=6\n", vellora_text_speed, 6},
        {"dialogue_lift=0\n", vellora_ui_fit, 0},
        {"ui_fit=0\ndialogue_lift=7\n", vellora_ui_fit, 1},
        {"hud=2\nhud=3\n", vellora_hud_mode, 3},
        {"view_width=300\r\nview_width=400\r\n", vellora_view_width, 400},
    };
    for (const Case& c : cases) {
        load_file(c.file);
        EXPECT_EQ(c.get(), c.expected) << c.file;
    }
}

TEST_F(OptionsStore, the_file_is_read_once_and_overwritten_by_the_next_change) {
    load_file("hud=3\n");
    EXPECT_EQ(vellora_hud_mode(), 3);
    // A change made to the file during the run goes unseen, and the next save replaces it: hud=3
    // and the default clock=2 are written over hud=4 and clock=0.
    write_text(ini(), "hud=4\nclock=0\n");
    EXPECT_EQ(vellora_hud_mode(), 3);
    vellora_set_map_size(2);
    const std::string text = read_text(ini());
    EXPECT_NE(text.find("\nhud=3\n"), std::string::npos);
    EXPECT_NE(text.find("\nclock=2\n"), std::string::npos);
}

TEST_F(OptionsStore, a_failed_write_keeps_the_previous_file_and_the_new_value_in_memory) {
    vellora_set_hud_mode(2);
    // Kept as the exact text, since the failed save must leave every byte of it in place.
    const std::string previous = read_text(ini());
    ASSERT_EQ(lines_of(previous).size(), 33u);

    // A file-size limit fails the write part way, even for a privileged user.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again. 40
    // bytes are too few for 33 lines, so the write starts and then fails.
    small.rlim_cur = 40;
    // By default this signal ends the process. Ignored, the write returns an error instead, which
    // is the case to be tested.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    vellora_set_hud_mode(3);
    // The setter returns nothing, so the save is asked for once more to see its result while the
    // limit still holds.
    const int saved_ok = save_settings();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are put back before the checks, so a failed check cannot leave them in
    // force.
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(saved_ok, 0);
    EXPECT_EQ(read_text(ini()), previous);
    EXPECT_EQ(vellora_hud_mode(), 3);
    // The unfinished file of the failed save must not stay behind in the folder either.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"vellora.ini"});

    // With the limit gone the same save succeeds, and the value that was kept in memory reaches
    // the file.
    EXPECT_EQ(save_settings(), 1);
    EXPECT_NE(read_text(ini()).find("\nhud=3\n"), std::string::npos);
}

// A file the store refused to read holds the player's options all the same:
// a change in that run stays in memory and the file is left as it was.
TEST_F(OptionsStore, a_file_that_was_not_read_is_never_replaced) {
    struct Case {
        const char* name;
        std::string text;
        bool unreadable;  // no read permission (a privileged user reads it anyway)
    } cases[] = {
        {"over 1 MiB", "hud=3\n" + std::string(size_t(1) << 20, '#') + "\n", false},
        {"one 2 MiB line", "#" + std::string(size_t(2) << 20, 'x'), false},
        {"no permission", "hud=3\nclock=0\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && ::geteuid() == 0) continue;  // root reads a 000 file
        load_file(c.text);
        // This works after load_file() because the file is not read until the setter below first
        // needs the store.
        if (c.unreadable) ::chmod(ini().c_str(), 0);
        vellora_set_map_size(2);
        EXPECT_EQ(vellora_map_size(), 2);
        // Returns 0 although the folder can be written: the refusal comes from the failed read.
        EXPECT_EQ(save_settings(), 0);
        ::chmod(ini().c_str(), 0644);
        // The permission is given back first, as read_text() has to open the file too.
        EXPECT_EQ(read_text(ini()), c.text);
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"vellora.ini"});
    }
}

TEST_F(OptionsStore, a_folder_that_cannot_be_written_keeps_changes_in_memory) {
    use_folder(dir_ + "/missing");
    vellora_set_text_speed(2);
    EXPECT_EQ(vellora_text_speed(), 2);
    EXPECT_EQ(save_settings(), 0);
    // Looks at the parent folder: the store must not create the missing one.
    EXPECT_TRUE(folder_entries().empty());
}

// The three functions have to agree: what size_value() writes, size_parse() must read back as the
// same number.
TEST_F(OptionsStore, size_choices_have_labels_values_and_strict_parsing) {
    struct Case {
        int value;
        const char* label;
        const char* text;
    };
    const Case cases[] = {
        {0, "Auto: half the original's pixels", "auto"},
        {1, "1x", "1"},
        {8, "8x", "8"},
        {9, "The picture's pixels", "picture"},
    };
    char buffer[128];
    for (const Case& c : cases) {
        size_label(c.value, buffer);
        EXPECT_STREQ(buffer, c.label);
        size_value(c.value, buffer);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(size_parse(c.text), c.value);
    }
    // 0 and 9 are stored numbers but not texts, as they are spelled auto and picture. Capitals,
    // spaces and the x of the label are refused as well.
    for (const char* bad : {"9", "0", "10", "", "Auto", "3x", " 3", "-1", "picture "})
        EXPECT_EQ(size_parse(bad), -1) << '"' << bad << '"';
    EXPECT_EQ(size_parse(nullptr), -1);
}

TEST_F(OptionsStore, view_height_keeps_the_aspect_preset_or_the_width_when_adaptive) {
    vellora_set_view_size(256, 240);
    g_apply_calls = 0;
    vellora_set_view_height(1000);
    // 256 x 240 is the 16:15 preset, so the width follows the height: 1000 * 16 / 15 = 1066 with
    // the fraction dropped.
    EXPECT_EQ(vellora_view_width(), 1066);
    EXPECT_EQ(vellora_view_height(), 1000);
    // Both sides change but the view is told once, so it never sees the new height with the old
    // width.
    EXPECT_EQ(g_apply_calls, 1);

    vellora_set_view_size(300, 200);  // no preset: the width stays
    vellora_set_view_height(50);
    EXPECT_EQ(vellora_view_width(), 300);
    EXPECT_EQ(vellora_view_height(), 144);

    vellora_set_view_size(256, 240);
    vellora_set_view_adaptive(1);
    // Under the adaptive size the height is only a lower limit, so 256 stays even though 256 x 240
    // matches a preset.
    vellora_set_view_height(1000);
    EXPECT_EQ(vellora_view_width(), 256);
    EXPECT_EQ(vellora_view_height(), 1000);

    g_apply_calls = 0;
    vellora_set_native_scaling(0, 1);
    vellora_set_view_size(160, 144);
    vellora_set_view_adaptive(0);
    vellora_set_hud_mode(2);
    // Four setters are called and three calls are expected, as the place of the HUD has no bearing
    // on the view's size.
    EXPECT_EQ(g_apply_calls, 3);
}

// zoom_size() returns the height and gives the width through its pointers, with 1 for the original
// zoom and 0 for the default one. The expected sizes hold only while no desktop can be read.
TEST_F(OptionsStore, zoom_presets_follow_the_current_shape) {
    struct Case {
        int width, height, adaptive;
        const char* value;
        int original_w, original_h, default_w, default_h;
    };
    // For 32:9 the default width is 240 * 32 / 9 = 853, for 10:9 it is 240 * 10 / 9 = 266. In the
    // adaptive rows the width stays at 400 and only the height changes.
    const Case cases[] = {
        {256, 240, 0, "default", 160, 144, 256, 240},   // NES 16:15
        {300, 200, 0, "custom", 216, 144, 300, 240},    // no preset: the size's own shape
        {160, 144, 0, "original", 160, 144, 266, 240},  // Game Boy 10:9
        {512, 144, 0, "original", 512, 144, 853, 240},  // 32:9
        {400, 144, 1, "original", 400, 144, 400, 240},
        {400, 240, 1, "default", 400, 144, 400, 240},
    };
    for (const Case& c : cases) {
        vellora_set_view_size(c.width, c.height);
        vellora_set_view_adaptive(c.adaptive);
        int w = 0, h = 0;
        EXPECT_EQ(zoom_size(1, &w, &h), c.original_h);
        EXPECT_EQ(w, c.original_w) << c.width << "x" << c.height;
        EXPECT_EQ(zoom_size(0, &w, &h), c.default_h);
        EXPECT_EQ(w, c.default_w) << c.width << "x" << c.height;
        EXPECT_STREQ(zoom_value(), c.value) << c.width << "x" << c.height;
    }
}

TEST_F(OptionsStore, desktop_figures_need_the_video_subsystem) {
    // The value -7 is no possible size, so a write by the refused call would show.
    int w = -7, h = -7, dw = -7, dh = -7;
    // The first half needs a process without video, so a test that leaves the subsystem running
    // would stop this one here.
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_EQ(adaptive_preview(&w, &h, &dw, &dh), 0);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(dw, -7);
    // Without a desktop the scales end at 8. A greater stored scale extends them, but only in mode
    // 4, where that scale is in use; in mode 1 the stored 20 is ignored.
    EXPECT_EQ(native_most_scale(), 8);
    vellora_set_native_scaling(4, 20);
    EXPECT_EQ(native_most_scale(), 20);
    vellora_set_native_scaling(1, 20);
    EXPECT_EQ(native_most_scale(), 8);

    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no dummy video driver: " << SDL_GetError();
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    vellora_set_view_size(256, 200);
    EXPECT_EQ(adaptive_preview(&w, &h, &dw, &dh), 1);
    EXPECT_EQ(dw, mode.w);
    EXPECT_EQ(dh, mode.h);
    // The view is the desktop divided by the greatest whole scale that keeps the least height. On
    // 1920 x 1080 with a height of 200 that would be 5, giving 384 x 216; the scale is never below
    // 1.
    const int s = std::max(mode.h / 200, 1);
    EXPECT_EQ(w, std::clamp(mode.w / s, 160, 8192));
    EXPECT_EQ(h, std::max(std::min(mode.h / s, 8192), 144));
    // The greatest scale at which 160 x 144 still fits the desktop both ways, and at least 1 on a
    // very small one.
    EXPECT_EQ(native_most_scale(), std::max(std::min(mode.w / 160, mode.h / 144), 1));
    vellora_set_view_size(300, 200);  // no preset: the original view takes the desktop's shape
    zoom_size(1, &w, &h);
    // The height is 144 and the width follows the desktop: on 1920 x 1080 it would be 1920 * 144 /
    // 1080 = 256.
    EXPECT_EQ(w, std::clamp(mode.w * 144 / mode.h, 160, 8192));
    // Shuts the subsystem down again, since other tests in this process expect that no desktop can
    // be read.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
