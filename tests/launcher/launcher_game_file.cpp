// Choosing and verifying the game file, discs, sidecars and the password
// record.
#include <fcntl.h>
#include <unistd.h>

#include "host/host_paths.h"
#include "tests/launcher/model_fixture.h"

using namespace lkt;

namespace {

class LkGameFile : public Folder {
protected:
    Model m;
    VuvaziLauncherCHostConfig h = host("SUPER NINTENDO");
    void init() { launcher_model_init(m.get(), nullptr, &h, nullptr); }
};

}  // namespace

TEST_F(LkGameFile, copier_and_nes_headers_are_not_hashed) {
    struct Case {
        const char* what;
        Bytes file;
        size_t header;
        const char* size_label;
    };
    Bytes copier = pattern(1049088, 3);
    Bytes nes16 = {'N', 'E', 'S', 0x1A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes nes_long = nes16;
    nes_long.insert(nes_long.end(), 40, 0x5A);
    Bytes plain = pattern(1048576, 9);
    const Case cases[] = {
        {"copier", copier, 512, "1 MB (8 Mbit)"},
        {"short nes", nes16, 0, "0 MB (0 Mbit)"},
        {"nes", nes_long, 16, "0 MB (0 Mbit)"},
        {"plain", plain, 0, "1 MB (8 Mbit)"},
    };
    for (const Case& c : cases) {
        const Bytes body(c.file.begin() + long(c.header), c.file.end());
        const Digest d = sha256_of(body);
        h.sha256_list = &d.bytes;
        h.sha256_count = 1;
        h.check_crc32 = 1;
        h.expected_crc32 = lumenkit_crc32_compute(body.data(), body.size());
        init();
        write_file(at("game.sfc"), c.file);
        launcher_model_set_rom(m.get(), at("game.sfc").c_str());
        EXPECT_TRUE(m->sha256_ok) << c.what;
        EXPECT_TRUE(m->crc32_ok) << c.what;
        EXPECT_EQ(launcher_model_rom_verified(m.get()), 1) << c.what;
        EXPECT_STREQ(m->rom_size_label, c.size_label) << c.what;
        EXPECT_STREQ(m->rom_display_name, "game.sfc");
    }
}

TEST_F(LkGameFile, verdict_needs_a_configured_check_and_every_check_to_pass) {
    const Bytes rom = pattern(4096, 1);
    write_file(at("game.sfc"), rom);
    init();
    launcher_model_set_rom(m.get(), at("game.sfc").c_str());
    EXPECT_STREQ(m->rom_size_label, "0 MB (0 Mbit)");
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);  // nothing to check against

    h.check_crc32 = 1;
    h.expected_crc32 = lumenkit_crc32_compute(rom.data(), rom.size());
    const Digest wrong = sha256_of(pattern(10, 2));
    h.sha256_list = &wrong.bytes;
    h.sha256_count = 1;
    init();
    launcher_model_set_rom(m.get(), at("game.sfc").c_str());
    EXPECT_TRUE(m->crc32_ok);
    EXPECT_FALSE(m->sha256_ok);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);

    launcher_model_set_rom(m.get(), at("missing.sfc").c_str());
    EXPECT_TRUE(m->rom_chosen);
    EXPECT_STREQ(m->rom_size_label, "--");
    EXPECT_FALSE(m->crc32_ok);
    launcher_model_set_rom(m.get(), nullptr);
    EXPECT_FALSE(m->rom_chosen);
    EXPECT_STREQ(m->rom_display_name, "(none)");
    EXPECT_STREQ(m->rom_size_label, "--");
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "");
}

// A file whose path could not be kept as it is (a line break in its name,
// which rom.cfg's one line cannot hold, or more than the path buffer) is
// refused where it is chosen: the verified file stays chosen, and the card's
// line says why.
TEST_F(LkGameFile, a_path_that_cannot_be_kept_is_refused_and_the_chosen_file_stays) {
    const Bytes rom = pattern(4096, 1);
    h.check_crc32 = 1;
    h.expected_crc32 = lumenkit_crc32_compute(rom.data(), rom.size());
    write_file(at("game.sfc"), rom);
    const struct {
        const char* what;
        std::string name;
        const char* says;
    } kCases[] = {
        {"a line feed", "two\nlines.sfc", "its name holds a line break"},
        {"a carriage return", "two\rlines.sfc", "its name holds a line break"},
        {"a path past the buffer", std::string(600, 'x') + ".sfc", "its path is longer than 511 bytes"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        init();
        launcher_model_set_rom(m.get(), at("game.sfc").c_str());
        ASSERT_EQ(launcher_model_rom_verified(m.get()), 1);
        const std::string odd = (dir / c.name).string();
        if (c.name.size() < 255) write_file(odd, rom);  // the same bytes: it would verify
        launcher_model_set_rom(m.get(), odd.c_str());
        EXPECT_STREQ(m->rom_path, at("game.sfc").c_str());
        EXPECT_EQ(launcher_model_rom_verified(m.get()), 1) << "the shown file is the one that plays";
        EXPECT_NE(std::string(m->status_text).find(c.says), std::string::npos) << m->status_text;
        launcher_model_set_rom(m.get(), at("game.sfc").c_str());
        EXPECT_STREQ(m->status_text, "") << "a good choice clears the line";
        std::remove(odd.c_str());
    }
}

TEST_F(LkGameFile, sha1_entries_match_in_either_case_at_exactly_forty_digits) {
    const Bytes rom = pattern(2048, 5);
    write_file(at("game.sfc"), rom);
    const std::string lower = sha1_hex_of(rom);
    std::string upper = lower;
    for (char& c : upper) c = char(std::toupper(c));
    const std::string longer = lower + "0";
    struct Case {
        std::string entry;
        bool ok;
    } cases[] = {{upper, true}, {lower, true}, {longer, false}, {lower.substr(0, 39), false}};
    for (const Case& c : cases) {
        const char* list[] = {c.entry.c_str()};
        h.sha1_list = list;
        h.sha1_count = 1;
        init();
        launcher_model_set_rom(m.get(), at("game.sfc").c_str());
        EXPECT_STREQ(m->rom_sha1_hex, lower.c_str());
        EXPECT_EQ(m->sha1_ok, c.ok) << c.entry;
        EXPECT_EQ(launcher_model_rom_verified(m.get()), c.ok ? 1 : 0);
    }
}

TEST_F(LkGameFile, a_huge_file_keeps_its_size_label_and_fails_the_checks) {
    const std::string path = at("huge.sfc");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(600) << 20), 0);  // sparse: no disc space used
    ::close(fd);
    h.check_crc32 = 1;
    h.expected_crc32 = 0;
    init();
    launcher_model_set_rom(m.get(), path.c_str());
    EXPECT_STREQ(m->rom_size_label, "600 MB (4800 Mbit)");
    EXPECT_FALSE(m->crc32_ok);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
    uint8_t* data = nullptr;
    size_t size = 1;
    EXPECT_EQ(lm_read_whole_file(path.c_str(), &data, &size), 0);
    EXPECT_EQ(data, nullptr);

    write_file(at("empty.bin"), {});
    EXPECT_EQ(lm_read_whole_file(at("empty.bin").c_str(), &data, &size), 1);
    EXPECT_EQ(size, 0u);
    std::free(data);
}

TEST_F(LkGameFile, a_chosen_file_finds_its_disc_by_stem) {
    h = host("PLAYSTATION");
    VuvaziLauncherCDisc discs[3] = {{0, "", "/cd/Game (Disc 1).cue"}, {0, "", "/cd/Game (Disc 2).cue"},
                                    {7, "Bonus", "/cd/Bonus.cue"}};
    h.discs = discs;
    h.disc_count = 3;
    init();
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 0);
    launcher_model_set_rom(m.get(), "/elsewhere/GAME (DISC 2).BIN");
    EXPECT_EQ(m->disc_selected, 1);
    EXPECT_STREQ(m->disc_paths[1], "");
    EXPECT_EQ(m->settings.disc_number, 2);
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), "/cd/Game (Disc 2).cue");

    launcher_model_set_rom(m.get(), "/elsewhere/unrelated.cue");
    EXPECT_EQ(m->disc_selected, 1);
    EXPECT_STREQ(m->disc_paths[1], "/elsewhere/unrelated.cue");

    launcher_model_select_disc(m.get(), 2);
    EXPECT_EQ(m->settings.disc_number, 7);
    EXPECT_STREQ(m->rom_path, "/cd/Bonus.cue");
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "Bonus");
    EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 0), "Game (Disc 1).cue");
    EXPECT_EQ(launcher_model_disc_number(m.get(), 3), 0);
    // Without a host inspection, a disc profile gets the fallback identity.
    EXPECT_EQ(m->disc_identity.verdict, 1);
    EXPECT_STREQ(m->disc_identity.region, "NTSC-U");
    EXPECT_EQ(std::strlen(m->disc_identity.serial), 10u);

    char stem[128];
    lm_path_stem("C:\\x\\.hidden", stem);
    EXPECT_STREQ(stem, ".hidden");
    lm_path_stem("/a.b/Name.Tar.GZ", stem);
    EXPECT_STREQ(stem, "name.tar");
}

TEST_F(LkGameFile, autofill_rewrites_the_disc_number_in_the_first_ready_name) {
    h = host("PLAYSTATION");
    VuvaziLauncherCDisc discs[3] = {{0, "", "/none/1.cue"}, {0, "", "/none/2.cue"}, {0, "", "/none/3.cue"}};
    h.discs = discs;
    h.disc_count = 3;
    struct Case {
        const char* first;
        const char* second;  // the file autofill must find for disc 2
        const char* third;
    } cases[] = {
        {"Game (Disc 1).cue", "Game (Disc 2).cue", "Game (Disc 3).cue"},
        {"Game_Disc1_Disc10.cue", "Game_Disc2_Disc10.cue", nullptr},
        {"game cd1.bin", "game cd2.bin", nullptr},
    };
    for (const Case& c : cases) {
        init();
        write_file(at(c.first), {1});
        write_file(at(c.second), {2});
        if (c.third) write_file(at(c.third), {3});
        launcher_model_set_disc_path(m.get(), 0, at(c.first).c_str());
        EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), c.third ? 2 : 1) << c.first;
        EXPECT_STREQ(m->disc_paths[1], at(c.second).c_str()) << c.first;
        EXPECT_EQ(launcher_model_discs_ready_count(m.get()), c.third ? 3 : 2);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

TEST_F(LkGameFile, subchannel_files_need_a_chosen_disc_and_a_resolver) {
    h = host("PLAYSTATION");
    init();
    launcher_model_set_rom(m.get(), "/cd/game.SBI");
    EXPECT_FALSE(m->rom_chosen);
    EXPECT_STREQ(m->status_text, "Select a supported disc first, then select its matching SBI file.");

    h.resolve_sbi = [](const char* chosen, const char*, char* out, int32_t size, char*, int32_t) -> int32_t {
        std::snprintf(out, size_t(size), "%s.resolved.cue", chosen);
        return 1;
    };
    init();
    launcher_model_set_rom(m.get(), "/cd/game.cue");
    launcher_model_set_rom(m.get(), "/cd/game.sbi");
    EXPECT_STREQ(m->rom_path, "/cd/game.cue.resolved.cue");
    EXPECT_STREQ(m->status_text, "");
}

TEST_F(LkGameFile, passwords_are_stored_only_as_twelve_digits_from_one_to_eight) {
    const std::string record = at("save.bin");
    h.password_record_path = record.c_str();
    h.password_record_offset = 100;
    h.password_file_min_size = 0;
    init();
    EXPECT_EQ(launcher_model_password_commit(m.get(), "1234-5678-8765"), 1);
    EXPECT_STREQ(m->password_text, "1234-5678-8765");
    const Bytes file = read_file(record);
    ASSERT_EQ(file.size(), 2048u);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(file[i], 0) << i;
    EXPECT_EQ(std::memcmp(&file[100], "ZEQPASS", 8), 0);
    EXPECT_EQ(file[108], 1);
    EXPECT_EQ(file[109], 1);
    EXPECT_EQ(file[120], 5);

    const char* refused[] = {"1234-5678-8769", "1234-5678-8760", "1234-5678-876", "1234-5678-87651", nullptr};
    for (const char* text : refused) {
        EXPECT_EQ(launcher_model_password_commit(m.get(), text), 0) << (text ? text : "(null)");
        EXPECT_STREQ(m->password_text, "1234-5678-8765");
    }
    EXPECT_EQ(launcher_model_password_commit(m.get(), " 8888 1111\t2222 "), 1);
    EXPECT_STREQ(m->password_text, "8888-1111-2222");
    EXPECT_EQ(read_file(record).size(), 2048u);

    // A damaged check byte reads as no password.
    Bytes damaged = read_file(record);
    damaged[121] ^= 1;
    write_file(record, damaged);
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "");

    VuvaziLauncherCHostConfig t = host("SUPER NINTENDO");
    const std::string text_path = at("password.txt");
    t.password_text_path = text_path.c_str();
    launcher_model_init(m.get(), nullptr, &t, nullptr);
    EXPECT_EQ(launcher_model_password_commit(m.get(), "SECRET"), 1);
    EXPECT_EQ(read_text(text_path), "SECRET\n");
    write_text(text_path, "FIRST\r\nsecond\n");
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "FIRST");
}

TEST_F(LkGameFile, sidecars_are_one_line_files_and_an_empty_value_removes_them) {
    EXPECT_EQ(lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", "/games/a.sfc"), 1);
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/games/a.sfc\n");
    EXPECT_EQ(lm_write_sidecar_in_dir((dir.string() + "/").c_str(), "rom.cfg", "/games/b.sfc"), 1);
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/games/b.sfc\n");
    EXPECT_FALSE(fs::exists(dir / "rom.cfg.tmp"));
    EXPECT_EQ(lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", ""), 1);
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));
    EXPECT_EQ(lm_write_sidecar_in_dir(std::string(1100, 'd').c_str(), "rom.cfg", "x"), 0);
}

TEST_F(LkGameFile, persisting_sidecars_refuses_a_path_with_a_line_break) {
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir);
    h = host("PLAYSTATION");
    h.offers_bios = 1;
    static std::string reported;
    h.report_media = [](void*, const char* game, const char* bios) { reported = std::string(game) + "|" + bios; };
    init();
    std::strcpy(m->settings.bios_path, "/bios/scph.bin");
    launcher_model_set_rom(m.get(), "/cd/game.cue");
    lm_persist_setup_sidecars(m.get());
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/cd/game.cue\n");
    EXPECT_EQ(read_text(dir / "disc.cfg"), "/cd/game.cue\n");
    EXPECT_EQ(read_text(dir / "bios.cfg"), "/bios/scph.bin\n");
    EXPECT_EQ(reported, "/cd/game.cue|/bios/scph.bin");

    launcher_model_set_rom(m.get(), "/cd/two\nlines.cue");
    lm_persist_setup_sidecars(m.get());
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/cd/game.cue\n");  // kept
    EXPECT_EQ(read_text(dir / "disc.cfg"), "/cd/game.cue\n");
    fs::current_path(old_cwd);
    // The executable's folder got the same files: leave it as it was.
    char exe_dir[1024];
    if (gb_host_executable_dir(exe_dir))
        for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) fs::remove(fs::path(exe_dir) / name);
}
