// The ROM patch card's model side with the game's own patch check on the
// demo cartridge and its patches (roms/demo/demo_patches.in): every verdict
// of the hook reaches patch_status and patch_text.
#include "launcher/launcher_patch_check.h"
#include "runtime/rom_patch.h"
#include "tests/launcher/model_fixture.h"

using namespace lkt;

namespace {

class LkRomPatchDemo : public ::testing::Test {
protected:
    Bytes rom;
    void SetUp() override {
        rom = read_file(KESTRUN_DEMO_ROM);
        if (rom.size() < 0x8000) GTEST_SKIP() << "demo ROM not built: " << KESTRUN_DEMO_ROM;
        gb_rom_patch_reset();
        gb_rom_patch_register(vellora_patch_tables());
    }
    void TearDown() override { gb_rom_patch_reset(); }
};

}  // namespace

TEST_F(LkRomPatchDemo, each_hook_verdict_reaches_the_card) {
    LauncherPatchCard card;
    ASSERT_EQ(launcher_rom_patch_card(&card), 1);
    const Digest d = sha256_of(rom);
    VuvaziLauncherCHostConfig h = host("GAME BOY COLOR");
    h.sha256_list = &d.bytes;
    h.sha256_count = 1;
    h.offers_rom_patch = 1;
    h.patch_check = card.check;
    h.patch_help = card.help;
    Model m;
    launcher_model_init(m.get(), nullptr, &h, KESTRUN_DEMO_ROM);
    ASSERT_EQ(launcher_model_rom_verified(m.get()), 1);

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
        const std::string path = std::string(KESTRUN_DEMO_PATCH_DIR) + "/" + c.patch;
        launcher_model_set_rom_patch(m.get(), path.c_str());
        EXPECT_EQ(m->patch_status, c.status) << c.patch << ": " << m->patch_text;
        EXPECT_EQ(std::string(m->patch_text).rfind(c.text_start, 0), 0u) << m->patch_text;
        EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << c.patch;
        EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
    }

    // A patch that cannot be read is rejected and holds PLAY back.
    launcher_model_set_rom_patch(m.get(), (std::string(KESTRUN_DEMO_PATCH_DIR) + "/missing.ips").c_str());
    EXPECT_EQ(m->patch_status, 2);
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
}
