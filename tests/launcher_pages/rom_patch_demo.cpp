// The ROM PATCH card with the game's own patch check on the demo cartridge
// and its patches: each verdict text shows under the chosen file, in the
// colour of its status.
#include <gtest/gtest.h>

#include <imgui.h>

#include <fstream>
#include <iterator>
#include <string>

#include "launcher/launcher_patch_check.h"
#include "launcher/launcher_view_state.h"
#include "launcher/lumenkit_checksums.h"
#include "launcher/views/mods.h"
#include "runtime/rom_patch.h"
#include "tests/launcher_window/hosts.h"
#include "tests/support/launcher_ui_harness.h"

namespace {

// The launcher's view record, which the frame body draws too.
LauncherViewState& view_state = launcher_view_state();

TEST(lk_rom_patch_card_demo, the_hook_verdicts_show_on_the_card) {
    std::ifstream in(KESTRUN_DEMO_ROM, std::ios::binary);
    const std::string rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rom.size() < 0x8000) GTEST_SKIP() << "demo ROM not built";
    gb_rom_patch_reset();
    gb_rom_patch_register(vellora_patch_tables());
    LauncherPatchCard card;
    ASSERT_EQ(launcher_rom_patch_card(&card), 1);
    static uint8_t digest[1][32];
    lumenkit_sha256_compute(rom.data(), rom.size(), digest[0]);
    lkwin::Hosts hosts;
    hosts.gb.sha256_list = digest;
    hosts.gb.sha256_count = 1;
    hosts.gb.patch_check = card.check;
    hosts.gb.patch_help = card.help;
    LauncherModel* m = new LauncherModel();
    launcher_model_init(m, nullptr, &hosts.gb, KESTRUN_DEMO_ROM);
    LauncherUiHarness ui;
    launcher_ui_record_clear();
    struct Case {
        const char* patch;
        int status;
        const char* text_start;
    } cases[] = {
        {"demo_verdict.ips", 1, "Recognized: "},
        {"demo_hack.ips", 3, "This patch changes the game's code in 1 place"},
        {"demo_palette.ips", 3, "This patch changes bytes outside the game's compiled code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        launcher_model_set_rom_patch(m, (std::string(KESTRUN_DEMO_PATCH_DIR) + "/" + c.patch).c_str());
        EXPECT_EQ(m->patch_status, c.status);
        EXPECT_EQ(std::string(m->patch_text).rfind(c.text_start, 0), 0u) << m->patch_text;
        float h = 0;
        ui.frames(3, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(520, 700));
            ImGui::Begin("col");
            draw_rom_patch(view_state.picker, m, ui.theme());
            h = ImGui::GetItemRectSize().y;
            ImGui::End();
        });
        LauncherUiRect r;
        EXPECT_TRUE(ui.rect("##rom_patch_verdict", &r));
        // The card grows to the help and verdict texts of the hook.
        EXPECT_GT(h, 100.0f);
    }
    gb_rom_patch_reset();
    delete m;
}

}  // namespace
