// The key=value helpers, the Game Boy adapter with its window run replaced,
// and the player's road under Xvfb: the launcher shows, the built-in
// browser picks the demo cartridge, PLAY starts the game.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/ui_theme.h"
#include "host/host_dialog.h"
#include "host/host_paths.h"
#include "launcher/gb_launcher_host.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"
#include "runtime/game_interface.h"
#include "runtime/rom_select.h"
#include "tests/launcher_window/shot_pixels.h"

extern char** environ;

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/lk_entry_XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
}
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Seam, upsert_and_read_edge_cases) {
    const std::string dir = temp_dir(), f = dir + "p.ini";
    struct Case {
        const char* name;
        const char* before;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"blanks around '='", "a=1\n  window.scale \t=  3\nb=2\n", "window.scale", "4", "a=1\nwindow.scale=4\nb=2\n"},
        {"commented key appended", "# window.scale=3\n", "window.scale", "2", "# window.scale=3\nwindow.scale=2\n"},
        {"CR LF in, LF out, new key last", "a=1\r\nb=2\r\n", "c", "3", "a=1\nb=2\nc=3\n"},
        {"prefix key", "window.scale2=9\n", "window.scale", "1", "window.scale2=9\nwindow.scale=1\n"},
        {"two patch lines: the first replaced, the other dropped", "rom.patch_file=a\nrom.patch_file=b\n",
         "rom.patch_file", "c", "rom.patch_file=c\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(f, c.before);
        EXPECT_TRUE(seam_upsert(f.c_str(), c.key, c.value));
        EXPECT_EQ(read(f), c.after);
    }
    write(f, "  window.scale = 3\n# video.palette=2\nwindow.scale2=7\n");
    EXPECT_EQ(seam_read_int(f.c_str(), "window.scale", 5), 3);
    EXPECT_EQ(seam_read_int(f.c_str(), "video.palette", 9), 9);
    EXPECT_EQ(seam_read_int((dir + "none.ini").c_str(), "window.scale", 5), 5);
    write(f, "rom.patch_file=first\nrom.patch_file= last one\n");
    char path[512];
    ASSERT_TRUE(launcher_pref_last_text(f.c_str(), "rom.patch_file", path, sizeof path));
    EXPECT_STREQ(path, " last one");
    // A missing file starts with the one line.
    EXPECT_TRUE(seam_upsert((dir + "new.ini").c_str(), "k", "v"));
    EXPECT_EQ(read(dir + "new.ini"), "k=v\n");
}

TEST(Seam, an_unreadable_file_is_left_as_it_was) {
    const std::string dir = temp_dir(), f = dir + "p.ini";
    write(f, "a=1\nb=2\n");
    chmod(f.c_str(), 0);
    // Root reads anything: test it in a child that gives up root.
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        _exit(seam_upsert(f.c_str(), "c", "3") == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    chmod(f.c_str(), 0644);
    EXPECT_EQ(read(f), "a=1\nb=2\n");
}

TEST(Seam, digests_and_text_comparison) {
    uint8_t out[32];
    const std::string hex64(64, 'a');
    EXPECT_EQ(seam_sha256_bytes(hex64.c_str(), out), 1);
    EXPECT_EQ(out[0], 0xaa);
    EXPECT_EQ(seam_sha256_bytes(hex64.substr(0, 63).c_str(), out), 0);
    EXPECT_EQ(seam_sha256_bytes((hex64 + "0").c_str(), out), 0);
    EXPECT_EQ(seam_sha256_bytes((std::string(63, '0') + "g").c_str(), out), 0);
    EXPECT_EQ(lps_streq_ci("GBC", "gbc"), 1);
    EXPECT_EQ(lps_streq_ci("gbcx", "gbc"), 0);
}

TEST(Seam, platform_alias_table) {
    struct Case {
        const char* key;
        const char* title;
        const char* id;
    } cases[] = {{"GBC", "GAME BOY COLOR", "gbc"},     {"cgb", "GAME BOY COLOR", "gbc"},
                 {"gameboycolor", "GAME BOY COLOR", "gbc"}, {"gbcx", nullptr, nullptr},
                 {"PS1", "PLAYSTATION", "psx"},       {"sfc", "SUPER NINTENDO", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        VuvaziLauncherCHostConfig h{};
        gb_launcher_fill_platform(&h, c.key);
        EXPECT_STREQ(h.system_title, c.title);
        EXPECT_STREQ(h.system_id, c.id);
        EXPECT_STREQ(h.media_label, strcmp(c.key, "PS1") == 0 ? "Disc" : "ROM");
    }
    VuvaziLauncherCHostConfig ds{};
    gb_launcher_fill_platform(&ds, "ds");
    EXPECT_EQ(ds.assist_action_count, 2);
    EXPECT_EQ(ds.assist_default_keys[0], 43);
    EXPECT_EQ(ds.assist_default_pads[0], 109);
}

// ---- the adapter with a scripted window ----

struct Script {
    int result = 0;
    int calls = 0;
    int seen_screen_model = -1;
    VuvaziLauncherCSettings seen{};
    std::string seen_rom;
    void (*edit)(VuvaziLauncherCSettings*) = nullptr;
    std::string out_path;
    std::string title, region, media;  // the card's texts the host handed over
} g_script;

int fake_window(const char*, VuvaziLauncherCSettings* s, const VuvaziLauncherCHostConfig* h, const char*,
                const char* rom, char* out, size_t size) {
    ++g_script.calls;
    g_script.seen_rom = rom ? rom : "";
    g_script.seen_screen_model = s->screen_model;
    g_script.seen = *s;
    g_script.title = h->title ? h->title : "(null)";
    g_script.region = h->region ? h->region : "(null)";
    g_script.media = h->media_label ? h->media_label : "(null)";
    EXPECT_STREQ(h->system_id, "gbc");
    if (g_script.edit) g_script.edit(s);
    snprintf(out, size, "%s", g_script.out_path.c_str());
    return g_script.result;
}

class Preboot : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp_dir();
        setenv("KESTRUN_STATE_DIR", dir.c_str(), 1);
        unsetenv("KESTRUN_LAUNCHER");
        gb_host_paths_reset();
        gb_launcher_set_window_runner(fake_window);
        g_script = Script{};
    }
    void TearDown() override {
        gb_launcher_set_window_runner(nullptr);
        unsetenv("KESTRUN_LAUNCHER");
        launcher_reset();  // PLAY handed its choice to the game's ROM selection
    }
    std::string prefs() const { return dir + "runtime_prefs.ini"; }
    std::string dir;
};

TEST_F(Preboot, skip_rule) {
    write(prefs(), "launcher.skip=1\n");
    EXPECT_EQ(gb_launcher_preboot(), 0);
    EXPECT_EQ(g_script.calls, 0);
    EXPECT_EQ(read(prefs()), "launcher.skip=1\n");
    setenv("KESTRUN_LAUNCHER", "0", 1);
    EXPECT_EQ(gb_launcher_preboot(), 0);
    EXPECT_EQ(g_script.calls, 0);
    setenv("KESTRUN_LAUNCHER", "1x", 1);
    g_script.result = 1;  // quit
    EXPECT_EQ(gb_launcher_preboot(), 1);
    EXPECT_EQ(g_script.calls, 1);
    EXPECT_EQ(read(prefs()), "launcher.skip=1\n");  // quitting writes nothing
}

TEST_F(Preboot, screen_models_from_the_sgb_keys) {
    struct Case {
        const char* prefs;
        int model;
    } cases[] = {{"", 5},  // a new state folder: the game's own default, the Super Game Boy's colours
                 {"sgb.colors=1\n", 5},
                 {"sgb.colors=1\nsgb.cart_border=0\n", 6},
                 {"video.palette=3\n", 5},  // the palette waits under the Super Game Boy's colours
                 {"video.palette=3\nsgb.colors=0\n", 3},
                 {"video.palette=7\nsgb.colors=0\n", 0}};  // a palette the game does not take: its default
    g_script.result = 1;
    for (const Case& c : cases) {
        write(prefs(), c.prefs);
        gb_launcher_preboot();
        EXPECT_EQ(g_script.seen_screen_model, c.model) << c.prefs;
    }
}

// Stored values outside the launcher's lists: the window shows the value the
// game will take from the line, and PLAY (nothing touched) writes that value.
TEST_F(Preboot, values_outside_the_lists_are_shown_and_written_as_the_game_uses_them) {
    struct Case {
        const char* line;
        int32_t VuvaziLauncherCSettings::*field;
        int shown;
        const char* written;
    } cases[] = {
        {"window.scale=8\n", &VuvaziLauncherCSettings::window_scale, 8, "window.scale=8\n"},
        {"window.scale=0\n", &VuvaziLauncherCSettings::window_scale, 5, "window.scale=5\n"},
        {"window.scale=-2\n", &VuvaziLauncherCSettings::window_scale, 5, "window.scale=5\n"},
        {"window.scale=9\n", &VuvaziLauncherCSettings::window_scale, 5, "window.scale=5\n"},
        {"window.scale=3\n", &VuvaziLauncherCSettings::window_scale, 3, "window.scale=3\n"},
        {"video.fullscreen=7\n", &VuvaziLauncherCSettings::fullscreen, 2, "video.fullscreen=2\n"},
        {"video.fullscreen=-1\n", &VuvaziLauncherCSettings::fullscreen, 0, "video.fullscreen=0\n"},
        {"audio.volume_percent=150\n", &VuvaziLauncherCSettings::volume, 150, "audio.volume_percent=150\n"},
        {"audio.volume_percent=-5\n", &VuvaziLauncherCSettings::volume, 100, "audio.volume_percent=100\n"},
        {"audio.volume_percent=250\n", &VuvaziLauncherCSettings::volume, 200, "audio.volume_percent=200\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(prefs(), c.line);
        g_script = Script{};
        g_script.out_path = "/games/demo.gbc";
        EXPECT_EQ(gb_launcher_preboot(), 0);
        EXPECT_EQ(g_script.seen.*c.field, c.shown);
        const std::string text = read(prefs());
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
    }
}

TEST_F(Preboot, play_writes_the_choices_back) {
    write(prefs(), "# mine\nvideo.palette=4\nother.key=keep\n");
    g_script.edit = [](VuvaziLauncherCSettings* s) {
        s->screen_model = 2;
        s->window_scale = 0;
        s->fullscreen = 7;
        s->rom_patch_enabled = 1;
        s->rom_patch_path[0] = 0;
    };
    g_script.out_path = "/games/demo.gbc";
    EXPECT_EQ(gb_launcher_preboot(), 0);
    const std::string text = read(prefs());
    for (const char* line : {"# mine\n", "other.key=keep\n", "video.palette=2\n", "sgb.colors=0\n",
                             "sgb.cart_border=0\n", "window.scale=5\n", "video.fullscreen=2\n", "launcher.skip=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    if (text.find("rom.patch_enabled") != std::string::npos) {
        EXPECT_NE(text.find("rom.patch_enabled=0\n"), std::string::npos);
    }
    EXPECT_EQ(read(dir + "rom.cfg"), "/games/demo.gbc\n");
    // A restart request writes nothing.
    write(prefs(), "x=1\n");
    g_script.result = 3;
    EXPECT_EQ(gb_launcher_preboot(), 2);
    EXPECT_EQ(read(prefs()), "x=1\n");
}

// The card names what the build plays: the game with its region, or, in a
// build made without the game, the demo cartridge (not "Vellora", "Region
// USA", "ROM verified").
TEST_F(Preboot, the_card_names_the_game_or_the_demo_cartridge) {
    const struct {
        int plays_game;
        const char *title, *region, *media;
    } cases[] = {{1, "Vellora", "USA", "ROM"}, {0, "Kestrun demo cartridge", "\xE2\x80\x94", "Demo ROM"}};
    static int s_plays;
    for (const auto& c : cases) {
        GBGameHooks game{};
        game.get_name = [] { return "Vellora"; };
        s_plays = c.plays_game;
        game.plays_game = [] { return s_plays; };
        gb_set_game_hooks(&game);
        g_script.result = 1;
        EXPECT_EQ(gb_launcher_preboot(), 1);
        EXPECT_EQ(g_script.title, c.title);
        EXPECT_EQ(g_script.region, c.region);
        EXPECT_EQ(g_script.media, c.media);
    }
    gb_set_game_hooks(nullptr);
}

// The host tells the launcher when the game will start in a custom border,
// by the front-end's rules, so that the scale it names is the window's.
TEST_F(Preboot, a_border_the_game_will_show_is_handed_to_the_card) {
    static int s_w, s_h;
    gb_launcher_set_window_runner([](const char*, VuvaziLauncherCSettings*, const VuvaziLauncherCHostConfig* h,
                                     const char*, const char*, char*, size_t) {
        LauncherModel* m = new LauncherModel();
        launcher_model_init(m, nullptr, h, nullptr);  // as the window's model is made
        s_w = m->framed_w;
        s_h = m->framed_h;
        delete m;
        return 1;
    });
    const std::string folder = dir + "borders";
    mkdir(folder.c_str(), 0700);
    // A PNG's signature and IHDR chunk are all the size check reads.
    auto png = [&](const char* name, uint32_t w, uint32_t h) {
        std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (uint32_t v : {w, h})
            for (int shift = 24; shift >= 0; shift -= 8) b.push_back(char((v >> shift) & 0xFF));
        b += std::string(5, '\0');
        write(folder + "/" + name, b);
    };
    png("a_frame.png", 256, 224);
    png("b_small.png", 300, 200);
    const struct {
        const char* prefs;
        int w, h;
    } cases[] = {
        {"border.enabled=1\n", 256, 224},  // none named: the folder's first
        {"border.enabled=1\nborder.file=a_frame.png\n", 256, 224},
        {"border.enabled=1\nborder.file=b_small.png\n", 0, 0},  // the wrong size shows none
        {"border.enabled=1\nborder.file=gone.png\n", 0, 0},
        {"border.enabled=0\nborder.file=a_frame.png\n", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        write(prefs(), c.prefs);
        s_w = s_h = -1;
        EXPECT_EQ(gb_launcher_preboot(), 1);
        EXPECT_EQ(s_w, c.w) << c.prefs;
        EXPECT_EQ(s_h, c.h) << c.prefs;
    }
}

// The pre-boot step reads rom.cfg and runtime_prefs.ini through the host's
// reader: a FIFO (which would stop a plain open before any window), a link
// to /dev/zero (which would feed a plain read without end) or a file past
// the cap is refused, the window still comes, and PLAY replaces none of
// the special files. Each run is a child with an alarm, so a reader that blocks fails.
TEST_F(Preboot, special_or_oversized_files_neither_stop_it_nor_are_replaced) {
    struct Case {
        const char* file;
        const char* kind;
    } cases[] = {
        {"rom.cfg", "FIFO"}, {"rom.cfg", "/dev/zero"}, {"rom.cfg", "2 MiB"},
        {"runtime_prefs.ini", "FIFO"}, {"runtime_prefs.ini", "/dev/zero"}, {"runtime_prefs.ini", "2 MiB"},
    };
    const std::string big = "/games/old.gbc\n" + std::string(size_t(2) << 20, '#');
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.kind);
        const std::string path = dir + c.file;
        ::unlink(path.c_str());
        if (std::strcmp(c.kind, "FIFO") == 0) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (std::strcmp(c.kind, "/dev/zero") == 0) ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        else write(path, big);
        setenv("KESTRUN_LAUNCHER", "1", 1);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(20);
            g_script.out_path = "/games/new.gbc";
            const int r = gb_launcher_preboot();
            const bool rom_refused = std::strcmp(c.file, "rom.cfg") != 0 || g_script.seen_rom.empty();
            ::_exit(r == 0 && g_script.calls == 1 && rom_refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "a wrong result");
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        if (std::strcmp(c.kind, "FIFO") == 0) EXPECT_TRUE(S_ISFIFO(st.st_mode));
        else if (std::strcmp(c.kind, "/dev/zero") == 0) EXPECT_TRUE(S_ISLNK(st.st_mode));
        // The player's pick from the window is the ROM choice now; the
        // preferences nobody could read stay as they were.
        else EXPECT_EQ(read(path), std::strcmp(c.file, "rom.cfg") == 0 ? "/games/new.gbc\n" : big);
        ::unlink(path.c_str());
        for (const char* other : {"rom.cfg", "runtime_prefs.ini"}) ::unlink((dir + other).c_str());
    }
}

TEST_F(Preboot, a_rom_path_with_a_line_break_keeps_the_old_rom_cfg) {
    write(dir + "rom.cfg", "/old.gbc\n");
    g_script.out_path = "/evil.gbc\nsecond";
    EXPECT_EQ(gb_launcher_preboot(), 0);
    EXPECT_EQ(read(dir + "rom.cfg"), "/old.gbc\n");
}

int no_dialog(void*, int, const char*, const char*, char*, size_t) { return 0; }

// PLAY while rom.cfg cannot take the choice: the game's ROM selection still
// takes the file the launcher showed, not the one rom.cfg names (or the
// dialog, when rom.cfg cannot be read), and the note the game window shows
// says where and why the choice is not remembered. A choice rom.cfg already
// names, or a rom.cfg that takes it, needs no note.
TEST_F(Preboot, a_choice_rom_cfg_cannot_keep_still_plays_and_is_said) {
    const std::string roms = temp_dir(), old_rom = roms + "old.gbc", new_rom = roms + "new.gbc";
    write(old_rom, "old");
    write(new_rom, "new");
    const std::string cfg = dir + "rom.cfg";
    const struct {
        const char* what;
        const char* make;  // "tmp": the temporary beside rom.cfg is a folder; "ro": the folder is read-only
        const std::string& chosen;
        const char* why;  // null: no note
    } kCases[] = {
        {"the folder refuses the write", "tmp", new_rom, "cannot create its temporary file (File exists)"},
        {"a read-only state folder", "ro", new_rom, "cannot create its temporary file (Permission denied)"},
        {"rom.cfg is a folder", "dir", new_rom, "is not a regular file"},
        {"rom.cfg is a FIFO", "fifo", new_rom, "is not a regular file"},
        {"the file rom.cfg already names", "tmp", old_rom, nullptr},
        {"rom.cfg takes it", "", new_rom, nullptr},
    };
    gb_host_dialog_set_script(no_dialog, nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string make = c.make;
        if (make == "ro" && ::geteuid() == 0) continue;  // root writes into a read-only folder
        if (make == "dir") {
            ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
        } else if (make == "fifo") {
            ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
        } else {
            write(cfg, old_rom + "\n");
        }
        if (make == "tmp") {
            ASSERT_EQ(::mkdir((cfg + ".tmp").c_str(), 0700), 0);
        }
        if (make == "ro") {
            ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
        }
        launcher_reset();
        launcher_init();
        g_script = Script{};
        g_script.out_path = c.chosen;
        EXPECT_EQ(gb_launcher_preboot(), 0);
        const char* plays = launcher_get_rom_path();
        EXPECT_STREQ(plays ? plays : "(none)", c.chosen.c_str()) << "the game plays the file the launcher showed";
        const std::string note = launcher_handover_note();
        const std::string said = c.why ? "Not saved: " + cfg + " could not be written (" + c.why +
                                             "). The chosen ROM plays now, but the next start will not remember it."
                                       : "";
        EXPECT_EQ(note, said);
        if (make.empty()) {
            EXPECT_EQ(read(cfg), new_rom + "\n");
        }
        ::chmod(dir.c_str(), 0700);
        ::rmdir((cfg + ".tmp").c_str());
        if (::unlink(cfg.c_str()) != 0) ::rmdir(cfg.c_str());
    }
    gb_host_dialog_set_script(nullptr, nullptr);
}

TEST(Entry, relaunch_path_after_play_and_a_window_that_cannot_open) {
    char buf[64];
    // Nothing in this process has asked for a restart.
    EXPECT_EQ(vuvazi_launcher_relaunch_exe(buf, sizeof buf), 0);
    // The dummy video driver gives no GL window: 2, and the settings stay.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    VuvaziLauncherCSettings s{};
    s.window_scale = 3;
    char out[64] = "untouched";
    EXPECT_EQ(vuvazi_launcher_run_window(nullptr, &s, nullptr, nullptr, nullptr, out, sizeof out), 2);
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(vuvazi_launcher_relaunch_exe(buf, sizeof buf), 0);
    unsetenv("SDL_VIDEODRIVER");
}

// ---- the player's road, in the real program under Xvfb ----

int run_program(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
                const std::string& log) {
    std::vector<std::string> words = {"/usr/bin/xvfb-run", "-a", std::string(KESTRUN_BINARY_DIR) + "/kestrun"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "KESTRUN_", 8) != 0 && strncmp(*e, "LNG_", 4) != 0) env.push_back(*e);
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, KESTRUN_BINARY_DIR);
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_xvfb() { return access("/usr/bin/xvfb-run", X_OK) == 0; }

TEST(PlayerRoad, launcher_shows_browser_picks_the_demo_and_play_starts_the_game) {
    if (!have_xvfb()) GTEST_SKIP() << "no xvfb-run";
    const std::string state = temp_dir();
    const std::string demo = std::string(KESTRUN_BINARY_DIR) + "/roms/demo.gbc";
    const std::string shots = state;
    // Browse For ROM at the card's button, the browser's "Use selected file",
    // then PLAY, at their places in the 1100 x 880 window.
    const std::string script = "wait:3;click:224,626;wait:4;shot:" + shots + "browser.png;click:303,719;wait:4;shot:" +
                               shots + "card.png;click:970,818;wait:3";
    const int code = run_program({"--limit-frames", "120"},
                                 {"KESTRUN_STATE_DIR=" + state, "KESTRUN_LAUNCHER=1", "KESTRUN_NO_NATIVE_DIALOGS=1",
                                  "VUVAZI_DISC_HINT=" + demo, "LNG_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy",
                                  "SDL_VIDEO_X11_FORCE_EGL=1"},
                                 state + "run.log");
    const std::string log = read(state + "run.log");
    ASSERT_EQ(code, 0) << log;
    struct stat st;
    EXPECT_EQ(stat((shots + "browser.png").c_str(), &st), 0) << log;
    EXPECT_GT(lkwin::success_pixels(shots + "card.png"), 50) << "no \"ROM verified\" line in the card shot";
    EXPECT_NE(log.find("ROM: " + demo), std::string::npos) << log;
    EXPECT_EQ(read(state + "rom.cfg"), demo + "\n");
    const std::string prefs = read(state + "runtime_prefs.ini");
    for (const char* key : {"window.scale=", "video.fullscreen=", "launcher.skip=0", "audio.volume_percent="})
        EXPECT_NE(prefs.find(key), std::string::npos) << key;
}

// The same road in a state folder that refuses to take rom.cfg (the
// temporary it is written through is a folder): the game starts the file
// the card showed instead of asking for one, and no rom.cfg appears.
TEST(PlayerRoad, play_starts_the_file_shown_when_rom_cfg_cannot_take_it) {
    if (!have_xvfb()) GTEST_SKIP() << "no xvfb-run";
    const std::string state = temp_dir();
    const std::string demo = std::string(KESTRUN_BINARY_DIR) + "/roms/demo.gbc";
    ASSERT_EQ(::mkdir((state + "rom.cfg.tmp").c_str(), 0700), 0);
    const std::string script = "wait:3;click:224,626;wait:4;click:303,719;wait:4;click:970,818;wait:3";
    const int code = run_program({"--limit-frames", "60"},
                                 {"KESTRUN_STATE_DIR=" + state, "KESTRUN_LAUNCHER=1", "KESTRUN_NO_NATIVE_DIALOGS=1",
                                  "VUVAZI_DISC_HINT=" + demo, "LNG_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy",
                                  "SDL_VIDEO_X11_FORCE_EGL=1"},
                                 state + "run.log");
    const std::string log = read(state + "run.log");
    ASSERT_EQ(code, 0) << log;
    EXPECT_NE(log.find("[Launcher] ROM: " + demo + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not save " + state + "rom.cfg"), std::string::npos) << log;
    struct stat st {};
    EXPECT_NE(::stat((state + "rom.cfg").c_str(), &st), 0);
}

TEST(PlayerRoad, quitting_or_smoke_frames_start_no_game_and_write_nothing) {
    if (!have_xvfb()) GTEST_SKIP() << "no xvfb-run";
    for (const char* extra : {"LNG_SCRIPT=quit", "LNG_SMOKE_FRAMES=3"}) {
        SCOPED_TRACE(extra);
        const std::string state = temp_dir();
        const int code = run_program({"--limit-frames", "60"},
                                     {"KESTRUN_STATE_DIR=" + state, "KESTRUN_LAUNCHER=1", extra,
                                      "SDL_AUDIODRIVER=dummy", "SDL_VIDEO_X11_FORCE_EGL=1"},
                                     state + "run.log");
        EXPECT_EQ(code, 0) << read(state + "run.log");
        struct stat st;
        EXPECT_NE(stat((state + "rom.cfg").c_str(), &st), 0);
        EXPECT_NE(stat((state + "runtime_prefs.ini").c_str(), &st), 0);
    }
}

}  // namespace
