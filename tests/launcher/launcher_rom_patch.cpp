// The ROM patch card's model side: the host check, the patched-ROM cache and
// the MSU-1 patch, with a fake host check.
#include "tests/launcher/model_fixture.h"

using namespace lkt;

namespace {

struct FakeCheck {
    int verdict = 1;
    int calls = 0;
    size_t patched_size = 0;
    uint8_t patched_first = 0;
};
FakeCheck g_check;

int32_t fake_check(const uint8_t*, uint64_t, const uint8_t* patched, uint64_t patched_size, char* text,
                   uint64_t text_size) {
    ++g_check.calls;
    g_check.patched_size = patched_size;
    g_check.patched_first = patched_size ? patched[0] : 0;
    std::snprintf(text, text_size, "verdict %d", g_check.verdict);
    return g_check.verdict;
}

class LkRomPatch : public Folder {
protected:
    Model m;
    Bytes rom = pattern(8192, 0x40);
    Digest digest{};
    std::string rom_sha1;
    const char* sha1_list[1] = {nullptr};
    VuvaziLauncherCHostConfig h = host("GAME BOY COLOR");
    VuvaziLauncherCSettings s = settings();

    void SetUp() override {
        Folder::SetUp();
        cache_dir = at("cache");
        g_check = FakeCheck{};
        write_file(at("game.gb"), rom);
        digest = sha256_of(rom);
        rom_sha1 = sha1_hex_of(rom);
        sha1_list[0] = rom_sha1.c_str();
        h.sha256_list = &digest.bytes;
        h.sha256_count = 1;
        h.offers_rom_patch = 1;
    }
    void host_check_mode() {
        h.patch_check = fake_check;
        launcher_model_init(m.get(), &s, &h, nullptr);
    }
    void cache_mode(bool with_sha1 = true) {
        h.patch_check = nullptr;
        if (with_sha1) {
            h.sha1_list = sha1_list;
            h.sha1_count = 1;
        }
        h.patch_cache_dir = cache_dir.c_str();
        fs::create_directories(cache_dir);
        launcher_model_init(m.get(), &s, &h, nullptr);
        launcher_model_set_rom(m.get(), at("game.gb").c_str());
    }
    std::string cache_dir;
    std::string patch(const char* name, uint32_t offset, Bytes data) {
        write_file(at(name), ips_patch(offset, data));
        return at(name);
    }
};

}  // namespace

TEST_F(LkRomPatch, a_patch_before_a_verified_rom_asks_for_the_rom_and_the_rom_reruns_the_check) {
    host_check_mode();
    launcher_model_set_rom_patch(m.get(), patch("fix.ips", 0, {0xAB}).c_str());
    EXPECT_EQ(m->patch_status, 2);
    EXPECT_STREQ(m->patch_text, "Pick the game's ROM first: the patch is applied to it.");
    EXPECT_EQ(g_check.calls, 0);
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);

    launcher_model_set_rom(m.get(), at("game.gb").c_str());
    EXPECT_EQ(g_check.calls, 1);
    EXPECT_EQ(g_check.patched_first, 0xAB);
    EXPECT_EQ(m->patch_status, 1);
    EXPECT_STREQ(m->patch_text, "verdict 1");

    struct Case {
        int verdict, status, ok;
    } cases[] = {{0, 2, 0}, {2, 3, 1}, {1, 1, 1}, {7, 1, 1}};
    for (const Case& c : cases) {
        g_check.verdict = c.verdict;
        EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), c.ok) << c.verdict;
        EXPECT_EQ(m->patch_status, c.status) << c.verdict;
        EXPECT_STREQ(m->settings.rom_patch_source, at("game.gb").c_str());
    }

    launcher_model_toggle_rom_patch(m.get());  // off: no check, PLAY goes on
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_EQ(m->patch_status, 0);
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    launcher_model_clear_rom_patch(m.get());
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_STREQ(m->patch_text, "Select a patch file first.");
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
}

TEST_F(LkRomPatch, unreadable_or_foreign_patches_are_rejected_in_both_modes) {
    Bytes target = rom;
    target[10] ^= 0xFF;
    const Bytes other = pattern(8192, 0x41);
    write_file(at("foreign.bps"), bps_patch(rom, target, lumenkit_crc32_compute(other.data(), other.size())));
    write_file(at("good.bps"), bps_patch(rom, target, lumenkit_crc32_compute(rom.data(), rom.size())));

    host_check_mode();
    launcher_model_set_rom(m.get(), at("game.gb").c_str());
    launcher_model_set_rom_patch(m.get(), at("foreign.bps").c_str());
    EXPECT_EQ(m->patch_status, 2);
    EXPECT_STREQ(m->patch_text,
                 "This patch does not apply to this ROM: it is for another game or version, or the file is damaged.");
    EXPECT_EQ(g_check.calls, 0);
    launcher_model_set_rom_patch(m.get(), at("missing.ips").c_str());
    EXPECT_STREQ(m->patch_text, "Could not read the ROM or the patch file.");
    launcher_model_set_rom_patch(m.get(), at("good.bps").c_str());
    EXPECT_EQ(m->patch_status, 1);

    cache_mode();
    launcher_model_set_rom_patch(m.get(), at("foreign.bps").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_text, "Patch rejected: wrong source, invalid data, or checksum failure.");
    EXPECT_STREQ(m->patched_rom_path, "");
    launcher_model_set_rom_patch(m.get(), at("good.bps").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_EQ(read_file(m->patched_rom_path), target);
    EXPECT_STREQ(m->settings.rom_patch_output_sha1, sha1_hex_of(target).c_str());
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", lumenkit_crc32_compute(target.data(), target.size()));
    EXPECT_STREQ(m->settings.rom_patch_output_crc32, crc);
    EXPECT_STREQ(m->patch_text, "Patch prepared and checksum-verified.");
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), m->patched_rom_path);
}

TEST_F(LkRomPatch, cache_mode_refuses_without_a_sha1_list_or_the_right_release) {
    cache_mode(false);
    launcher_model_set_rom_patch(m.get(), patch("fix.ips", 0, {1}).c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_text, "The source ROM must verify before applying a patch.");

    h.patch_expected_sha1 = "0000000000000000000000000000000000000000";
    cache_mode();
    launcher_model_set_rom_patch(m.get(), at("fix.ips").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_text, "This executable was built for a different patch release.");

    h.patch_expected_sha1 = nullptr;
    h.patch_cache_dir = "";
    launcher_model_init(m.get(), &s, &h, nullptr);
    launcher_model_set_rom(m.get(), at("game.gb").c_str());
    launcher_model_set_rom_patch(m.get(), at("fix.ips").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_text, "Patch file or cache directory is unavailable.");
}

TEST_F(LkRomPatch, cache_names_are_content_addressed_in_the_cache_folder) {
    const std::string a = patch("a.ips", 1, {9});
    const std::string b = patch("b.ips", 2, {9});
    const std::string sha_a = sha1_hex_of(read_file(a)), sha_b = sha1_hex_of(read_file(b));

    cache_mode();
    launcher_model_set_rom_patch(m.get(), a.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    const std::string first = m->patched_rom_path;
    EXPECT_EQ(first, cache_dir + "/" + rom_sha1 + "-" + sha_a + ".gb");
    launcher_model_set_rom_patch(m.get(), a.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_EQ(first, m->patched_rom_path);
    launcher_model_set_rom_patch(m.get(), b.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_EQ(std::string(m->patched_rom_path), cache_dir + "/" + rom_sha1 + "-" + sha_b + ".gb");

    struct Case {
        std::string source;
        const char* extension;
    } cases[] = {
        {at("game.abcdefghijklm"), ".rom"},  // 14 characters with the dot
        {at("game.abcdefghijk"), ".abcdefghijk"},
        {at("release.v2") + "/romfile", ".rom"},  // the folder's dot is no extension
    };
    for (const Case& c : cases) {
        fs::create_directories(fs::path(c.source).parent_path());
        write_file(c.source, rom);
        launcher_model_set_rom(m.get(), c.source.c_str());
        launcher_model_set_rom_patch(m.get(), a.c_str());
        ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << c.source;
        EXPECT_EQ(std::string(m->patched_rom_path), cache_dir + "/" + rom_sha1 + "-" + sha_a + c.extension);
        EXPECT_TRUE(fs::exists(m->patched_rom_path));
    }
}

TEST_F(LkRomPatch, a_blocked_cache_file_leaves_no_cut_file) {
    const std::string a = patch("a.ips", 1, {9});
    cache_mode();
    const std::string name = cache_dir + "/" + rom_sha1 + "-" + sha1_hex_of(read_file(a)) + ".gb";
    launcher_model_set_rom_patch(m.get(), a.c_str());

    fs::create_directories(name + ".tmp");
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_text, "Could not write the patched-ROM cache.");
    EXPECT_FALSE(fs::exists(name));
    fs::remove(name + ".tmp");

    fs::create_directories(name + "/inside");  // a folder is never replaced: refused before any write
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_text, "Could not write the patched-ROM cache.");
    EXPECT_TRUE(fs::is_directory(name + "/inside"));
    EXPECT_FALSE(fs::exists(name + ".tmp"));
    EXPECT_STREQ(m->patched_rom_path, "");

    h.patch_cache_dir = nullptr;
    std::string deep = "/" + std::string(500, 'c');
    h.patch_cache_dir = deep.c_str();
    launcher_model_init(m.get(), &s, &h, nullptr);
    launcher_model_set_rom(m.get(), at("game.gb").c_str());
    launcher_model_set_rom_patch(m.get(), a.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_text, "The patched-ROM cache path is too long.");
}

TEST_F(LkRomPatch, msu1_patch_is_written_beside_the_game_once) {
    h.offers_msu1 = 1;
    h.check_crc32 = 1;
    h.expected_crc32 = lumenkit_crc32_compute(rom.data(), rom.size());
    h.sha256_count = 0;
    const std::string msu = patch("msu.ips", 0, {0x4D, 0x53, 0x55});
    h.msu1_patch_path = msu.c_str();
    struct Case {
        std::string game, output;
    } cases[] = {
        {at("Game.sfc"), at("Game.msu1.sfc")},
        {at("Plain"), at("Plain.msu1")},
        {at("v1.2") + "/Plain", at("v1.2") + "/Plain.msu1"},
    };
    for (const Case& c : cases) {
        fs::create_directories(fs::path(c.game).parent_path());
        write_file(c.game, rom);
        launcher_model_init(m.get(), &s, &h, c.game.c_str());
        ASSERT_TRUE(m->msu1_offer_pending) << c.game;
        launcher_model_apply_msu1_patch(m.get());
        EXPECT_STREQ(m->rom_path, c.output.c_str());
        EXPECT_TRUE(m->msu1_handled);
        EXPECT_FALSE(m->msu1_offer_pending);  // the patched file raises no new offer
        const Bytes out = read_file(c.output);
        ASSERT_EQ(out.size(), rom.size());
        EXPECT_EQ(out[0], 0x4D);
    }

    // Blocked output: the offer stays and no cut file appears.
    launcher_model_init(m.get(), &s, &h, at("Game.sfc").c_str());
    fs::remove(at("Game.msu1.sfc"));
    fs::create_directories(at("Game.msu1.sfc.tmp"));
    launcher_model_apply_msu1_patch(m.get());
    EXPECT_TRUE(m->msu1_offer_pending);
    EXPECT_FALSE(fs::exists(at("Game.msu1.sfc")));
    EXPECT_STREQ(m->rom_path, at("Game.sfc").c_str());
    launcher_model_skip_msu1_patch(m.get());
    EXPECT_FALSE(m->msu1_offer_pending);
    EXPECT_TRUE(m->msu1_handled);
}
