// What start-up has to tell, in the corner notice of a real window with the
// demo cartridge under a virtual X server: the launcher's choice that
// rom.cfg could not keep, alone and on its own line beside a settings file
// that was not read. Window shots go to build/test-artifacts/start_notice/.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "frontend/platform_internal.h"
#include "runtime/rom_select.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

namespace fs = std::filesystem;

const char kRomNote[] = "Not saved: /state/rom.cfg could not be written (is not a regular file). The chosen ROM "
                        "plays now, but the next start will not remember it.";

bool notice_shown(void) {
    ImGuiWindow* w = ImGui::FindWindowByName("##state_notice");
    return w && w->Active && !w->Hidden && w->Size.x > 100.0f;
}

void check_start(const char* state_dir, bool unread_settings) {
    const std::string state = state_dir;
    if (unread_settings) {
        ASSERT_EQ(::mkfifo((state + "/runtime_prefs.ini").c_str(), 0600), 0);
    }
    ASSERT_TRUE(launcher_hand_over_rom("/roms/chosen.gbc", kRomNote));
    ASSERT_TRUE(gb_platform_init(2));
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state_dir, "vellora"));
    g.frames(10);
    const std::string name = unread_settings ? "rom_note_and_settings" : "rom_note";
    g.shot(name);
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/start_notice";
    fs::create_directories(dir);
    std::error_code ignored;
    fs::copy_file(state + "/" + name + ".png", dir + "/" + name + ".png", fs::copy_options::overwrite_existing, ignored);
    const std::string expected =
        unread_settings ? std::string("Settings file not read: changes in this run are not saved.\n") + kRomNote : kRomNote;
    EXPECT_EQ(gb_frontend().slots.state_notice, expected);
    EXPECT_TRUE(notice_shown()) << "the notice is in the window at start";
    g.stop();
    launcher_reset();
}

void run_rom_note(const char* state) { check_start(state, false); }
void run_rom_note_and_settings(const char* state) { check_start(state, true); }

TEST(StartNoticeWindow, the_launchers_unkept_choice_is_said) { kestrun_test::run_windowed(run_rom_note); }
TEST(StartNoticeWindow, beside_an_unread_settings_file_both_are_said) {
    kestrun_test::run_windowed(run_rom_note_and_settings);
}

}  // namespace
