// The wrong-ROM road with the desktop's own dialogs (zenity) under a virtual
// X server, answered with keys from the X server tapped as `xdotool key`
// taps them: rom.cfg names a file that is not the game's; the warning box
// names that file, Return closes it, and the chooser that follows opens in
// the file's folder, where Escape cancels it. Screen shots in
// build/test-artifacts/wrong_rom/.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/rom_select.h"
#include "tests/support/x_screen.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

namespace fs = std::filesystem;

const char kShots[] = KESTRUN_BINARY_DIR "/test-artifacts/wrong_rom";

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Child {
    pid_t pid = 0;
    std::vector<std::string> args;
};

// This process's child zenity whose arguments hold `word`, if any.
Child zenity_with(const std::string& word) {
    DIR* dir = ::opendir("/proc");
    Child found;
    if (!dir) return found;
    while (dirent* e = ::readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(zenity)") == std::string::npos) continue;
        if (std::atoi(text.c_str() + close + 4) != ::getpid()) continue;  // " S ppid"
        std::ifstream cmd(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        Child c{pid, {}};
        size_t at = 0;
        for (size_t zero = all.find('\0'); zero != std::string::npos; at = zero + 1, zero = all.find('\0', at))
            c.args.push_back(all.substr(at, zero - at));
        for (const std::string& a : c.args)
            if (a.find(word) != std::string::npos) found = c;
    }
    ::closedir(dir);
    return found;
}

Child wait_for_zenity(const std::string& word, int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
        const Child c = zenity_with(word);
        if (c.pid) return c;
        pause_ms(100);
    }
    return zenity_with(word);
}

bool has_arg(const Child& c, const std::string& arg) {
    for (const std::string& a : c.args)
        if (a == arg) return true;
    return false;
}

// The screen once a window shows on it and two grabs apart agree: the
// dialog drawn.
kestrun_test::Screen dialog_on_screen(const kestrun_test::Screen& empty) {
    kestrun_test::Screen last = kestrun_test::grab_screen();
    for (int i = 0; i < 100; ++i) {
        pause_ms(100);
        kestrun_test::Screen now = kestrun_test::grab_screen();
        if (now.rgb != empty.rgb && now.rgb == last.rgb) return now;
        last = std::move(now);
    }
    return last;
}

// The pointer on the middle of the dialog's pixels (the window under it
// takes the keys: there is no window manager).
void point_at_dialog(kestrun_test::XInput& x, const kestrun_test::Screen& empty, const kestrun_test::Screen& s) {
    int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
    for (int y = 0; y < s.height; ++y)
        for (int px = 0; px < s.width; ++px)
            if (s.at(px, y) != empty.at(px, y)) {
                x0 = std::min(x0, px), y0 = std::min(y0, y), x1 = std::max(x1, px), y1 = std::max(y1, y);
            }
    if (x1 >= 0) x.move((x0 + x1) / 2, (y0 + y1) / 2);
    pause_ms(300);
}

void run_wrong_rom(const char* state) {
    const std::string roms = std::string(state) + "/my roms/";
    fs::create_directories(roms);
    const std::string wrong = roms + "vellora (old dump).gbc";
    std::ofstream(wrong, std::ios::binary) << std::string(0x8000, '\x5A');
    std::ofstream(std::string(state) + "/rom.cfg") << wrong << "\n";
    unsetenv("KESTRUN_NO_NATIVE_DIALOGS");
    unsetenv("KESTRUN_DIALOG_SCRIPT");
    launcher_reset();
    launcher_init();
    launcher_set_expected_sha256("00000000000000000000000000000000000000000000000000000000000000ff");
    std::error_code ec;
    fs::create_directories(kShots, ec);
    kestrun_test::XInput x;
    ASSERT_TRUE(x.ok()) << x.why();
    const kestrun_test::Screen empty = kestrun_test::grab_screen();

    std::atomic<bool> done{false};
    const char* answer = "unset";
    std::thread chooser([&] {
        answer = launcher_get_rom_path();
        done = true;
    });
    const Child box = wait_for_zenity("--warning", 20000);
    bool box_ok = box.pid != 0;
    EXPECT_TRUE(box_ok) << "no warning box";
    if (box_ok) {
        EXPECT_TRUE(has_arg(box, "--text=ROM SHA-256 mismatch!\n\n" + wrong +
                                     "\nis not the ROM this build expects,\nand no enhancement patch could turn it into "
                                     "one.\n\nPlease select the correct (stock) ROM."))
            << "the box names the file";
        const kestrun_test::Screen shown = dialog_on_screen(empty);
        kestrun_test::keep_shot(shown, kShots, "wrong_rom_box");
        point_at_dialog(x, empty, shown);
        for (int i = 0; i < 5 && zenity_with("--warning").pid; ++i) {
            EXPECT_TRUE(x.quick_tap(XK_Return));
            pause_ms(1000);
        }
        EXPECT_EQ(zenity_with("--warning").pid, 0) << "Return closed the box";
    }
    const Child files = wait_for_zenity("--file-selection", 20000);
    EXPECT_NE(files.pid, 0) << "no chooser after the box";
    if (files.pid) {
        EXPECT_TRUE(has_arg(files, "--filename=" + roms)) << "the chooser starts in the refused file's folder";
        const kestrun_test::Screen shown = dialog_on_screen(empty);
        kestrun_test::keep_shot(shown, kShots, "wrong_rom_chooser_in_folder");
        point_at_dialog(x, empty, shown);
        for (int i = 0; i < 5 && !done; ++i) {
            EXPECT_TRUE(x.quick_tap(XK_Escape));
            pause_ms(1000);
        }
    }
    // Whatever is left open is closed, so that the chooser's thread ends.
    for (int i = 0; i < 50 && !done; ++i) {
        for (const char* word : {"--warning", "--file-selection"})
            if (const Child c = zenity_with(word); c.pid) ::kill(c.pid, SIGTERM);
        pause_ms(200);
    }
    chooser.join();
    EXPECT_EQ(answer, nullptr) << "Escape cancelled the chooser";
}

TEST(WrongRomWindow, the_box_names_the_file_and_the_chooser_opens_in_its_folder) {
    if (!kestrun_test::in_xvfb_child() && std::system("command -v zenity > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "zenity is not installed";
    kestrun_test::run_windowed(run_wrong_rom, "1280x800x24");
}

}  // namespace
