// PLAY's gate and the BIOS rules: the Game Boy road of
// launcher_model_can_launch, and a disc host's BIOS verification, switch
// confirmation and rollback with a fake verify_bios.
#include "host/host_paths.h"
#include "tests/launcher/model_fixture.h"

using namespace lkt;

namespace {

// Adopting a BIOS writes the setup sidecars into the working folder and the
// executable's folder: keep both clean.
class LkLaunch : public Folder {
protected:
    Model m;
    fs::path old_cwd;
    void SetUp() override {
        Folder::SetUp();
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        char exe_dir[1024];
        if (gb_host_executable_dir(exe_dir))
            for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) fs::remove(fs::path(exe_dir) / name);
        Folder::TearDown();
    }
};

int32_t no_check(const uint8_t*, uint64_t, const uint8_t*, uint64_t, char*, uint64_t) { return 1; }

// The fake BIOS verifier: "retail" files need a rebuild, "bad" files fail
// outright, the empty path (OpenBIOS) is fine.
struct BiosAnswer {
    int ran = 1, ok = 1, warning = 0, needs_rebuild = 0;
    const char* message = "";
};
BiosAnswer answer_for(const std::string& path) {
    if (path.empty()) return {1, 1, 0, 0, ""};
    if (path.find("retail") != std::string::npos) return {1, 1, 0, 1, ""};
    if (path.find("fail") != std::string::npos) return {0, 0, 0, 0, ""};
    if (path.find("bad") != std::string::npos) return {1, 0, 1, 0, "Unknown BIOS image."};
    return {1, 1, 0, 0, "BIOS verified."};
}
int g_verify_calls = 0;
int32_t fake_verify(const char* path, VuvaziLauncherCBiosInfo* out) {
    ++g_verify_calls;
    const BiosAnswer a = answer_for(path);
    out->ok = a.ok;
    out->warning = a.warning;
    out->needs_rebuild = a.needs_rebuild;
    std::snprintf(out->message, sizeof out->message, "%s", a.message);
    return a.ran;
}

}  // namespace

TEST_F(LkLaunch, game_boy_play_needs_a_verified_rom_a_patch_file_when_patching_and_no_job) {
    Bytes rom = pattern(32768, 0x11);
#ifdef KESTRUN_DEMO_ROM
    const Bytes demo = read_file(KESTRUN_DEMO_ROM);
    if (demo.size() >= 0x8000) rom = demo;
#endif
    write_file(at("game.gbc"), rom);
    write_file(at("other.gbc"), pattern(32768, 0x12));
    const Digest d = sha256_of(rom);
    VuvaziLauncherCHostConfig h = host("GAME BOY COLOR");
    h.sha256_list = &d.bytes;
    h.sha256_count = 1;
    h.offers_rom_patch = 1;
    h.patch_check = no_check;
    launcher_model_init(m.get(), nullptr, &h, at("game.gbc").c_str());
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);

    launcher_model_set_rom(m.get(), at("other.gbc").c_str());
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);  // unverified
    launcher_model_set_rom(m.get(), at("missing.gbc").c_str());
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);  // unreadable
    launcher_model_set_rom(m.get(), at("game.gbc").c_str());
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);

    m->settings.rom_patch_enabled = 1;  // "ROM patch" on without a file
    m->settings.rom_patch_path[0] = '\0';
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    m->settings.rom_patch_enabled = 0;

    m->job_running = true;
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    m->job_running = false;
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 0);
    EXPECT_EQ(launcher_model_can_launch(nullptr), 0);

    // With no check configured at all, a readable ROM still plays.
    VuvaziLauncherCHostConfig plain = host("GAME BOY COLOR");
    launcher_model_init(m.get(), nullptr, &plain, at("other.gbc").c_str());
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
}

TEST_F(LkLaunch, bios_without_a_verifier_is_a_readable_file) {
    VuvaziLauncherCHostConfig h = host("PLAYSTATION");
    h.offers_bios = 1;
    launcher_model_init(m.get(), nullptr, &h, nullptr);
    EXPECT_TRUE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");

    write_file(at("scph1001.bin"), pattern(512, 1));
    launcher_model_request_bios_path(m.get(), at("scph1001.bin").c_str());
    EXPECT_STREQ(m->settings.bios_path, at("scph1001.bin").c_str());
    EXPECT_TRUE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "");
    launcher_model_set_bios_path(m.get(), at("gone.bin").c_str());
    EXPECT_FALSE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "BIOS file not found.");

    // A relative path is kept as its full form.
    launcher_model_set_bios_path(m.get(), "scph1001.bin");
    EXPECT_EQ(read_text(dir / "bios.cfg"), at("scph1001.bin") + "\n");
    EXPECT_STREQ(m->settings.bios_path, at("scph1001.bin").c_str());
    EXPECT_TRUE(m->bios_ready);
}

TEST_F(LkLaunch, bios_offers_with_a_verifier) {
    VuvaziLauncherCHostConfig h = host("PLAYSTATION");
    h.offers_bios = 1;
    h.verify_bios = fake_verify;
    launcher_model_init(m.get(), nullptr, &h, nullptr);
    EXPECT_TRUE(m->bios_ready);

    launcher_model_request_bios_path(m.get(), "/bios/Good.bin");
    EXPECT_STREQ(m->settings.bios_path, "/bios/Good.bin");
    EXPECT_STREQ(m->bios_status, "BIOS verified.");
    const int calls = g_verify_calls;
    launcher_model_request_bios_path(m.get(), "/BIOS/good.BIN");  // the same, in other case
    EXPECT_EQ(g_verify_calls, calls);
    EXPECT_STREQ(m->settings.bios_path, "/bios/Good.bin");

    launcher_model_request_bios_path(m.get(), "/bios/bad.bin");
    EXPECT_STREQ(m->settings.bios_path, "/bios/Good.bin");
    EXPECT_STREQ(m->bios_status, "Unknown BIOS image.");

    // Outright failure of a retail file still offers the rebuild.
    launcher_model_request_bios_path(m.get(), "/bios/fail.bin");
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_STREQ(m->bios_pending_path, "/bios/fail.bin");
    EXPECT_STREQ(m->bios_status, "BIOS verification failed.");
    EXPECT_STREQ(m->settings.bios_path, "/bios/Good.bin");
    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_STREQ(m->bios_pending_path, "");
    EXPECT_FALSE(m->setup_needed);

    launcher_model_request_bios_path(m.get(), "/bios/retail.bin");
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_STREQ(m->bios_status,
                 "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                 "OpenBIOS).");
    // Accepting without setup rolls the switch back at once.
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_STREQ(m->settings.bios_path, "/bios/Good.bin");
    EXPECT_FALSE(m->bios_trial_active);
}

TEST_F(LkLaunch, a_retail_bios_inside_setup_is_tried_and_cancel_reopens_setup) {
    VuvaziLauncherCHostConfig h = host("PLAYSTATION");
    h.offers_bios = 1;
    h.offers_setup = 1;
    h.verify_bios = fake_verify;
    write_file(at("game.cue"), pattern(64, 1));
    launcher_model_init(m.get(), nullptr, &h, nullptr);
    EXPECT_TRUE(m->setup_needed);  // no game file yet
    EXPECT_EQ(m->setup_step, 1);

    launcher_model_request_bios_path(m.get(), "/bios/retail.bin");
    EXPECT_TRUE(m->bios_trial_active);
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_STREQ(m->settings.bios_path, "/bios/retail.bin");
    EXPECT_STREQ(m->bios_saved_path, "");
    EXPECT_TRUE(m->bios_needs_rebuild);
    EXPECT_EQ(launcher_model_setup_needs_bios_regen(m.get()), 1);
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Generate is unavailable (project/SDK not found)");

    launcher_model_set_rom(m.get(), at("game.cue").c_str());
    m->bios_trial_active = false;
    launcher_model_set_bios_path(m.get(), "");
    m->setup_needed = false;
    m->setup_resume_after_bios = true;  // reached from setup
    launcher_model_request_bios_path(m.get(), "/bios/retail.bin");
    ASSERT_TRUE(m->bios_confirm_open);
    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_TRUE(m->setup_needed);
    EXPECT_FALSE(m->setup_resume_after_bios);

    // PLAY with a BIOS that needs a rebuild opens the prompt, though it is ok.
    std::strcpy(m->settings.bios_path, "/bios/retail.bin");
    launcher_model_refresh_bios_status(m.get());
    EXPECT_TRUE(m->bios_ready);
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
    launcher_model_bios_play_prompt(m.get());
    launcher_model_bios_play_use_openbios(m.get());
    EXPECT_FALSE(m->bios_play_prompt_open);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 0);
}

TEST_F(LkLaunch, setup_finishes_only_with_every_requirement_met) {
    VuvaziLauncherCHostConfig h = host("SUPER NINTENDO");
    h.offers_setup = 1;
    h.setup_requires_build = 1;
    write_file(at("game.sfc"), pattern(64, 1));
    launcher_model_init(m.get(), nullptr, &h, at("game.sfc").c_str());
    EXPECT_FALSE(m->setup_needed);
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);  // no build yet
    m->build_done = true;
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 1);
    m->job_running = true;
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);
    m->job_running = false;
    EXPECT_EQ(launcher_model_setup_media_confirm_only(m.get()), 0);
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);  // no toolchain step

    h.force_setup = 1;
    h.offers_toolchain_step = 1;
    static int present = 0;
    h.toolchain_status = []() -> int32_t { return present; };
    h.toolchain_missing_text = []() -> const char* { return "Install the build tools first."; };
    launcher_model_init(m.get(), nullptr, &h, at("game.sfc").c_str());
    EXPECT_TRUE(m->setup_needed);
    EXPECT_EQ(m->setup_step, 0);
    EXPECT_STREQ(m->status_text, "Install the build tools first.");
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->error_text, "Toolchain install is not available in this build.");
    present = 1;
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_TRUE(m->toolchain_ready);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->status_text, "Using existing portable toolchain.");
    present = 0;
}
