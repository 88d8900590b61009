// The dialog layer (scripted, headless, and zenity through an argument
// vector) and the CRC-32 road of games that name CRC values.
#include "romsel_fixture.h"

#include "runtime/game_interface.h"

namespace {

// The game layer's CRC list, under the test's control; empty by default so
// that the SHA-256 road is taken as in this game.
std::vector<uint32_t> g_valid_crcs;
uint32_t g_expected_crc = 0;

}  // namespace

namespace {

const uint32_t* valid_crcs(int32_t* count) {
    if (count) *count = (int32_t)g_valid_crcs.size();
    return g_valid_crcs.empty() ? nullptr : g_valid_crcs.data();
}
uint32_t expected_crc(void) { return g_expected_crc; }

GBGameHooks hooks_for_test(void) {
    GBGameHooks hooks{};
    hooks.get_valid_crcs = valid_crcs;
    hooks.get_expected_crc32 = expected_crc;
    return hooks;
}
const GBGameHooks kHooks = hooks_for_test();
// Installed before any test runs, as the program installs the game layer's.
[[maybe_unused]] const bool s_installed = (gb_set_game_hooks(&kHooks), true);

using namespace romsel;

class RomSelectCrc : public RomSelect {
protected:
    void TearDown() override {
        g_valid_crcs.clear();
        g_expected_crc = 0;
        RomSelect::TearDown();
    }
};

TEST_F(RomSelectCrc, crc_list_or_single_crc_replaces_the_digest_check) {
    const uint32_t stock_crc = bps_crc32(stock.data(), stock.size());
    const uint32_t near_crc = bps_crc32(near.data(), near.size());
    struct Case {
        const char* name;
        std::vector<uint32_t> list;
        uint32_t expected;
        const Bytes* rom;
        bool passes;
    } cases[] = {
        {"listed CRC", {1, stock_crc}, 0, &stock, true},
        {"unlisted CRC", {1, 2}, 0, &stock, false},
        {"single expected CRC", {}, stock_crc, &stock, true},
        {"single expected CRC, other image", {}, stock_crc, &near, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_reset();
        script = Script();
        g_valid_crcs = c.list;
        g_expected_crc = c.expected;
        // The digest would refuse the stock image: only the CRC decides.
        launcher_set_expected_sha256(std::string(64, 'b').c_str());
        EXPECT_EQ(launcher_identity_sha256(), nullptr);
        const std::string rom = elsewhere + "game.gbc";
        write_file(rom, *c.rom);
        write_text(state + "rom.cfg", rom + "\n");
        Output o;
        const char* path = choose(&o);
        EXPECT_EQ(path != nullptr, c.passes);
        if (!c.passes) {
            char box[128];
            snprintf(box, sizeof box, "ROM CRC32 mismatch!\n\nGot: %08X\n\nPlease select a valid ROM file.",
                     c.rom == &stock ? stock_crc : near_crc);
            ASSERT_EQ(warning_boxes(), 1);
            EXPECT_EQ(script.calls[0].text, box);
            EXPECT_EQ(o.err, std::string("[Launcher] ") + box + "\n");
            char error[64];
            snprintf(error, sizeof error, "ROM CRC32 mismatch (got %08X)", c.rom == &stock ? stock_crc : near_crc);
            EXPECT_STREQ(launcher_last_error(), error);
        }
    }
}

// The dialog layer on its own, without the selection around it.
class HostDialog : public ::testing::Test {
protected:
    std::string dir;
    std::string saved_path, saved_display;
    bool had_display = false;

    void SetUp() override {
        dir = make_temp_dir("dialog");
        ASSERT_FALSE(dir.empty());
        gb_host_dialog_set_script(nullptr, nullptr);
        gb_host_dialog_set_headless(0);
        unsetenv("KESTRUN_DIALOG_SCRIPT");
        unsetenv("KESTRUN_BENCHMARK");
        saved_path = getenv("PATH") ? getenv("PATH") : "";
        had_display = getenv("DISPLAY") != nullptr;
        if (had_display) saved_display = getenv("DISPLAY");
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        if (had_display)
            setenv("DISPLAY", saved_display.c_str(), 1);
        else
            unsetenv("DISPLAY");
        unsetenv("KESTRUN_DIALOG_SCRIPT");
        unsetenv("KESTRUN_BENCHMARK");
        gb_host_dialog_set_headless(0);
        remove_tree(dir);
    }

    // A stand-in zenity first on PATH: it records its arguments, one per
    // line, prints `answer` and exits with `status`. The temporary folder's
    // name holds no quote, so it can sit inside the script's quotes.
    void fake_zenity(const std::string& answer, int status) {
        const std::string script_path = dir + "zenity";
        write_text(dir + "answer.txt", answer + "\n");
        write_text(script_path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir +
                                    "args.txt'\ncat '" + dir + "answer.txt'\nexit " + std::to_string(status) + "\n");
        chmod(script_path.c_str(), 0755);
        setenv("PATH", (dir + ":" + saved_path).c_str(), 1);
        setenv("DISPLAY", ":97", 1);
    }

    int open_dialog(char* out, size_t size, std::string* err = nullptr) {
        static const GBHostFileFilter filters[] = {{"Game Boy ROMs (*.gb;*.gbc)", "*.gb;*.gbc"},
                                                   {"All Files (*.*)", "*.*"}};
        const GBHostOpenFileRequest request = {"Select Game Boy ROM", filters, 2, 0};
        testing::internal::CaptureStderr();
        int r = gb_host_open_file_dialog(&request, out, size);
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return r;
    }
};

TEST_F(HostDialog, zenity_gets_an_argument_vector_and_its_answer_is_the_path) {
    // Quotes, a semicolon and a dollar sign must reach zenity as plain text.
    const std::string rom = dir + "it's; $HOME \"x\".gbc";
    write_text(rom, "rom");
    fake_zenity(rom, 0);
    char out[512];
    ASSERT_EQ(open_dialog(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), rom);
    EXPECT_EQ(read_text(dir + "args.txt"),
              "--file-selection\n--title=Select Game Boy ROM\n"
              "--file-filter=Game Boy ROMs (*.gb;*.gbc) | *.gb *.gbc\n--file-filter=All Files (*.*) | *\n");
}

TEST_F(HostDialog, zenity_answers_that_are_not_a_usable_choice_count_as_cancel) {
    write_text(dir + "short.gbc", "rom");
    struct Case {
        const char* name;
        std::string answer;
        int status;
        size_t buffer;
    } cases[] = {
        {"cancel button", dir + "short.gbc", 1, 512},
        {"file that does not exist", dir + "gone.gbc", 0, 512},
        {"path longer than the buffer", dir + "short.gbc", 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_zenity(c.answer, c.status);
        std::vector<char> out(c.buffer, 'x');
        EXPECT_EQ(open_dialog(out.data(), out.size()), 0);
        EXPECT_EQ(out[0], '\0');
    }
}

TEST_F(HostDialog, warning_box_is_plain_text_for_zenity) {
    fake_zenity("", 0);
    gb_host_warning_box("Wrong ROM", "a <b> & c");
    EXPECT_EQ(read_text(dir + "args.txt"), "--warning\n--no-markup\n--title=Wrong ROM\n--text=a <b> & c\n");
}

TEST_F(HostDialog, headless_runs_answer_cancelled_with_a_log_line) {
    struct Case {
        const char* name;
        void (*arrange)();
        const char* why;
    } cases[] = {
        {"benchmark mode", [] { setenv("KESTRUN_BENCHMARK", "1", 1); }, "benchmark mode"},
        {"told to stay headless", [] { gb_host_dialog_set_headless(1); }, "headless run"},
        {"no display", [] { unsetenv("DISPLAY"), unsetenv("WAYLAND_DISPLAY"); }, "no display"},
        {"no zenity", [] { setenv("PATH", "/nonexistent", 1), setenv("DISPLAY", ":97", 1); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zenity is there, and must not be started.
        fake_zenity(dir + "never.gbc", 0);
        unlink((dir + "args.txt").c_str());
        c.arrange();
        char out[512] = "x";
        std::string err;
        EXPECT_EQ(open_dialog(out, sizeof out, &err), 0);
        EXPECT_EQ(out[0], '\0');
        if (c.why)
            EXPECT_EQ(err, std::string("[Dialog] \"Select Game Boy ROM\": no file chooser (") + c.why +
                               "); answering cancelled\n");
        else
            EXPECT_EQ(err, "[Dialog] \"Select Game Boy ROM\": zenity is not available; answering cancelled\n");
        EXPECT_FALSE(exists(dir + "args.txt"));
        unsetenv("KESTRUN_BENCHMARK");
        gb_host_dialog_set_headless(0);
        setenv("PATH", saved_path.c_str(), 1);
    }
}

TEST_F(HostDialog, script_file_answers_in_order_then_cancels) {
    write_text(dir + "a.gbc", "a");
    write_text(dir + "b.gbc", "b");
    write_text(dir + "answers.txt", dir + "a.gbc\r\ncancel\n" + dir + "b.gbc");
    setenv("KESTRUN_DIALOG_SCRIPT", (dir + "answers.txt").c_str(), 1);
    gb_host_dialog_set_script(nullptr, nullptr);  // restarts the script file
    char out[512];
    ASSERT_EQ(open_dialog(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), dir + "a.gbc");
    EXPECT_EQ(open_dialog(out, sizeof out), 0);
    ASSERT_EQ(open_dialog(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), dir + "b.gbc");
    EXPECT_EQ(open_dialog(out, sizeof out), 0);  // past the end
    // Boxes become log lines in a scripted run.
    testing::internal::CaptureStderr();
    gb_host_warning_box("Wrong ROM", "text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Dialog] Wrong ROM: text\n");
}

}  // namespace
