// ROM selection: the accepted list, the expected digest, rom.cfg, the
// enhancement patch with its two copies, the dialog loop and ROM loading.
#include "romsel_fixture.h"

namespace {

using namespace romsel;

// The warning box for `path`, which it names.
std::string wrong_rom_text(const std::string& path) {
    return "ROM SHA-256 mismatch!\n\n" + path +
           "\nis not the ROM this build expects,\nand no enhancement patch could turn it into one.\n\nPlease select "
           "the correct (stock) ROM.";
}

using RomSelectRules = RomSelect;
using RomSelectPatch = RomSelect;
using RomSelectDialog = RomSelect;
using RomLoad = RomSelect;

TEST_F(RomSelectRules, accepted_list_keeps_32_distinct_64_character_texts) {
    auto digest = [](int i) {
        char buf[65];
        snprintf(buf, sizeof buf, "%064d", i);
        return std::string(buf);
    };
    struct Case {
        std::string text;
        bool kept;
    } cases[] = {
        {digest(0), true},
        {digest(0), false},              // already present
        {digest(1).substr(1), false},    // 63 characters
        {digest(2) + "0", false},        // 65 characters
        {std::string(64, 'Z'), true},    // the digits are not otherwise examined
        {"", false},
    };
    for (const Case& c : cases) {
        const int32_t before = [] {
            int32_t n = 0;
            while (launcher_accepted_sha256(n)) ++n;
            return n;
        }();
        launcher_add_accepted_sha256(c.text.c_str());
        EXPECT_EQ(launcher_accepted_sha256(before) != nullptr, c.kept) << c.text;
    }
    launcher_add_accepted_sha256(nullptr);
    for (int i = 100; i < 140; ++i) launcher_add_accepted_sha256(digest(i).c_str());
    ASSERT_NE(launcher_accepted_sha256(31), nullptr);
    EXPECT_EQ(launcher_accepted_sha256(32), nullptr);   // the 33rd distinct text was ignored
    EXPECT_EQ(launcher_accepted_sha256(-1), nullptr);
    EXPECT_EQ(std::string(launcher_accepted_sha256(0)), digest(0));
    EXPECT_EQ(std::string(launcher_accepted_sha256(31)), digest(129));
}

TEST_F(RomSelectRules, expected_digest_and_accepted_list_decide_which_files_pass) {
    const std::string rom = elsewhere + "game.gbc";
    std::string upper = sha_hex(stock);
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    const std::string other_digest = sha_hex(near);

    struct Case {
        const char* name;
        Bytes content;
        std::string expected;  // "" leaves it unset
        std::string accepted;
        bool passes;
    } cases[] = {
        {"exact image", stock, sha_hex(stock), "", true},
        {"image on the accepted list", near, sha_hex(stock), other_digest, true},
        {"other image", near, sha_hex(stock), "", false},
        {"upper-case expected digest never matches", stock, upper, "", false},
        {"no expected digest accepts anything", near, "", "", true},
        {"expected digest kept to 64 characters", stock, sha_hex(stock) + "ffff", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_reset();
        script = Script();
        write_file(rom, c.content);
        write_text(state + "rom.cfg", rom + "\n");
        if (!c.expected.empty()) launcher_set_expected_sha256(c.expected.c_str());
        if (!c.accepted.empty()) launcher_add_accepted_sha256(c.accepted.c_str());
        Output o;
        const char* path = choose(&o);
        if (c.passes) {
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(std::string(path), rom);
            EXPECT_EQ(o.out, "[Launcher] ROM: " + rom + " (cached)\n");
            EXPECT_EQ(file_dialogs(), 0);
        } else {
            EXPECT_EQ(path, nullptr);  // the dialog came and was cancelled
            EXPECT_EQ(warning_boxes(), 1);
            EXPECT_EQ(file_dialogs(), 1);
            EXPECT_EQ(std::string(launcher_last_error()), "ROM SHA-256 mismatch: " + rom);
        }
        // No patch file is set, so nothing is ever written beside rom.cfg.
        EXPECT_EQ(list_dir(state), std::vector<std::string>{"rom.cfg"});
    }
}

TEST_F(RomSelectRules, no_expected_digest_accepts_without_reading_and_has_no_identity) {
    // Larger than any cartridge: it would be refused if it were read.
    const std::string rom = elsewhere + "big.gbc";
    ASSERT_EQ(truncate((write_text(rom, "x"), rom.c_str()), 9 << 20), 0);
    write_text(state + "rom.cfg", rom + "\n");
    EXPECT_EQ(launcher_identity_sha256(), nullptr);
    const char* path = choose();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), rom);
}

TEST_F(RomSelectRules, identity_is_the_expected_digest_only_without_a_usable_patch) {
    start_with_expected();
    EXPECT_STREQ(launcher_identity_sha256(), sha_hex(stock).c_str());
    launcher_set_patch_file("vellora.bps");
    EXPECT_STREQ(launcher_identity_sha256(), sha_hex(stock).c_str());  // named but absent
    install_patch();
    EXPECT_EQ(launcher_identity_sha256(), nullptr);
    launcher_set_patch_file("");
    EXPECT_STREQ(launcher_identity_sha256(), sha_hex(stock).c_str());
}

TEST_F(RomSelectRules, rom_cfg_line_ending_in_cr_lf_names_the_file_without_them) {
    start_with_expected();
    const std::string rom = elsewhere + "game.gbc";
    write_file(rom, stock);
    write_text(state + "rom.cfg", rom + "\r\n");
    const char* path = choose();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), rom);
    EXPECT_EQ(file_dialogs(), 0);
    // Accepted as it was: rom.cfg is left alone.
    EXPECT_EQ(read_text(state + "rom.cfg"), rom + "\r\n");
}

TEST_F(RomSelectRules, accepted_path_stays_for_the_process) {
    start_with_expected();
    const std::string rom = elsewhere + "game.gbc";
    write_file(rom, stock);
    script.answers = {rom};
    const char* first = choose();
    ASSERT_NE(first, nullptr);
    script.answers = {""};
    unlink((state + "rom.cfg").c_str());
    EXPECT_EQ(choose(), first);
    EXPECT_EQ(file_dialogs(), 1);
}

struct StemCase {
    const char* file_name;
    const char* stem;
};

TEST_F(RomSelectPatch, near_image_makes_both_copies_and_the_next_start_uses_the_cached_one) {
    const StemCase cases[] = {
        {"Vellora (Europe).gbc", "Vellora (Europe)"},
        {"my.rom.v2.gb", "my.rom.v2"},  // cut at the last dot only
        {"plainname", "plainname"},
    };
    for (const StemCase& c : cases) {
        SCOPED_TRACE(c.file_name);
        remove_tree(state);
        mkdir(state.c_str(), 0755);
        launcher_reset();
        start_with_expected();
        launcher_set_patch_file("vellora.bps");
        install_patch();
        const std::string rom = elsewhere + c.file_name;
        write_file(rom, near);
        write_text(state + "rom.cfg", rom + "\n");

        Output o;
        const char* path = choose(&o);
        const std::string extended = state + c.stem + ".extended.gbc";
        const std::string source_copy = state + c.stem + ".gbc";
        ASSERT_NE(path, nullptr) << o.err;
        EXPECT_EQ(std::string(path), extended);
        EXPECT_EQ(read_file(extended), stock);
        EXPECT_EQ(read_file(source_copy), near);
        EXPECT_EQ(read_file(rom), near);  // the chosen file is left as it is
        EXPECT_EQ(read_text(state + "rom.cfg"), extended + "\n");
        EXPECT_EQ(o.out, "[Launcher] ROM: " + extended + " (cached)\n");
        EXPECT_EQ(o.err, "[Launcher] applied enhancement patch -> " + extended + "\n");
        // Written through temporary files: nothing else is left behind.
        std::vector<std::string> files = {std::string(c.stem) + ".extended.gbc", std::string(c.stem) + ".gbc",
                                          "rom.cfg"};
        std::sort(files.begin(), files.end());
        EXPECT_EQ(list_dir(state), files);

        // Next start: rom.cfg now names the extended copy, which passes as is.
        struct stat before;
        ASSERT_EQ(stat(extended.c_str(), &before), 0);
        launcher_reset();
        start_with_expected();
        launcher_set_patch_file("vellora.bps");
        Output second;
        const char* again = choose(&second);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::string(again), extended);
        EXPECT_EQ(second.out, "[Launcher] ROM: " + extended + " (cached)\n");
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(file_dialogs(), 0);
        struct stat after;
        ASSERT_EQ(stat(extended.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);  // not written again
    }
}

TEST_F(RomSelectPatch, rom_picked_inside_the_state_folder_is_never_truncated) {
    start_with_expected();
    launcher_set_patch_file("vellora.bps");
    install_patch();
    // Its name is exactly the source copy's name.
    const std::string rom = state + "Vellora.gbc";
    write_file(rom, near);
    const struct timeval old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(rom.c_str(), old_times), 0);
    script.answers = {rom};
    const char* path = choose();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), state + "Vellora.extended.gbc");
    EXPECT_EQ(read_file(rom), near);
    struct stat st;
    ASSERT_EQ(stat(rom.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);  // not even rewritten with the same bytes
    EXPECT_EQ(read_file(state + "Vellora.extended.gbc"), stock);
}

TEST_F(RomSelectPatch, patch_failures_reject_the_file_with_their_reason) {
    Bytes other = near;
    other[0x200] ^= 1;  // same size, different CRC
    Bytes wrong_result_patch;
    {
        patchtest::Bps bps;
        bps.source_read(near.size());
        wrong_result_patch = bps.build(near, near.size(), near);  // produces the near image again
    }
    struct Case {
        const char* name;
        Bytes rom;
        Bytes patch;  // empty: no patch file at all
        bool state_writable;
        const char* log;
    } cases[] = {
        {"wrong source for the patch", other, enhancement_patch(near), true,
         "[Launcher] patch did not apply: source ROM CRC mismatch (wrong ROM for this patch)\n"},
        {"patch result is not the build", near, wrong_result_patch, true,
         "[Launcher] patched ROM does not match expected build\n"},
        {"no patch file", near, Bytes(), true, nullptr},
        {"extended copy cannot be written", near, enhancement_patch(near), false, "[Launcher] failed to write "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_reset();
        script = Script();
        unlink((asset + "vellora.bps").c_str());
        if (!c.patch.empty()) write_file(asset + "vellora.bps", c.patch);
        std::string state_dir = state;
        if (!c.state_writable) {
            // A state folder that does not exist: nothing can be created there.
            setenv("KESTRUN_STATE_DIR", (state + "missing/").c_str(), 1);
            gb_host_paths_reset();
        }
        launcher_init();
        start_with_expected();
        launcher_set_patch_file("vellora.bps");
        const std::string rom = elsewhere + "game.gbc";
        write_file(rom, c.rom);
        script.answers = {rom, ""};
        Output o;
        EXPECT_EQ(choose(&o), nullptr);
        if (c.log) {
            EXPECT_NE(o.err.find(c.log), std::string::npos) << o.err;
        }
        // The patch applied when only the copy could not be written: then
        // the write failure is the whole story, not a wrong ROM.
        const bool wrong_rom = c.state_writable;
        EXPECT_EQ(o.err.find("[Launcher] " + rom + " is not the ROM this build was recompiled from: its SHA-256 is " +
                             sha_hex(c.rom) + ", the build's is " + sha_hex(stock) + "\n") != std::string::npos,
                  wrong_rom)
            << o.err;
        EXPECT_EQ(warning_boxes(), 1);
        EXPECT_EQ(file_dialogs(), 2);
        EXPECT_EQ(list_dir(state), std::vector<std::string>{});
        setenv("KESTRUN_STATE_DIR", state.c_str(), 1);
        gb_host_paths_reset();
        launcher_init();
    }
}

TEST_F(RomSelectDialog, rejected_file_brings_the_dialog_back_until_one_is_accepted) {
    start_with_expected();
    const std::string wrong = elsewhere + "wrong.gbc";
    const std::string good = elsewhere + "good.gbc";
    write_file(wrong, near);
    write_file(good, stock);
    write_text(state + "rom.cfg", elsewhere + "missing.gbc\n");  // names a file that is gone
    script.answers = {wrong, good};
    Output o;
    const char* path = choose(&o);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), good);
    ASSERT_EQ(script.calls.size(), 3u);
    EXPECT_EQ(script.calls[0].kind, GB_HOST_DIALOG_OPEN_FILE);
    EXPECT_EQ(script.calls[0].title, "Select Game Boy ROM");
    EXPECT_EQ(script.calls[0].text, "*.gb;*.gbc");
    EXPECT_EQ(script.calls[1].kind, GB_HOST_DIALOG_WARNING);
    EXPECT_EQ(script.calls[1].title, "Wrong ROM");
    EXPECT_EQ(script.calls[1].text, wrong_rom_text(wrong));
    EXPECT_EQ(script.calls[2].kind, GB_HOST_DIALOG_OPEN_FILE);
    EXPECT_EQ(read_text(state + "rom.cfg"), good + "\n");
    EXPECT_EQ(o.out, "[Launcher] ROM: " + good + "\n");
    EXPECT_EQ(std::string(launcher_last_error()), "ROM SHA-256 mismatch: " + wrong);
}

TEST_F(RomSelectDialog, cancel_returns_null_and_a_later_call_asks_again) {
    start_with_expected();
    const std::string good = elsewhere + "good.gbc";
    write_file(good, stock);
    script.answers = {""};
    EXPECT_EQ(choose(), nullptr);
    EXPECT_FALSE(exists(state + "rom.cfg"));
    script.answers = {good};
    const char* path = choose();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), good);
    EXPECT_EQ(file_dialogs(), 2);
}

TEST_F(RomSelectDialog, rejected_rom_cfg_file_shows_the_box_then_the_dialog) {
    start_with_expected();
    const std::string wrong = elsewhere + "wrong.gbc";
    write_file(wrong, near);
    write_text(state + "rom.cfg", wrong + "\n");
    script.answers = {""};
    EXPECT_EQ(choose(), nullptr);
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[0].kind, GB_HOST_DIALOG_WARNING);
    EXPECT_EQ(script.calls[1].kind, GB_HOST_DIALOG_OPEN_FILE);
}

TEST_F(RomLoad, whole_files_only_and_never_more_than_a_cartridge) {
    const std::string dir_path = elsewhere + "a_folder";
    mkdir(dir_path.c_str(), 0755);
    struct Case {
        const char* name;
        std::string path;
        off_t size;  // -1: do not create
        bool loads;
        const char* log;
    } cases[] = {
        {"ordinary ROM", elsewhere + "ok.gbc", 0x8000, true, ""},
        {"exactly 8 MiB", elsewhere + "max.gbc", 8 << 20, true, ""},
        {"empty file", elsewhere + "empty.gbc", 0, true, ""},
        {"one byte over 8 MiB", elsewhere + "over.gbc", (8 << 20) + 1, false,
         "[Launcher] ROM is larger than any cartridge (8 MiB): "},
        {"missing", elsewhere + "missing.gbc", -1, false, "[Launcher] Cannot open ROM: "},
        {"a folder is not a ROM file", dir_path, -1, false, "[Launcher] Cannot read ROM: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size >= 0) {
            write_text(c.path, "");
            ASSERT_EQ(truncate(c.path.c_str(), c.size), 0);
        }
        uint32_t size = 77;
        testing::internal::CaptureStderr();
        uint8_t* bytes = launcher_load_rom(c.path.c_str(), &size);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bytes != nullptr, c.loads);
        EXPECT_EQ(size, c.loads ? (uint32_t)c.size : 0u);
        EXPECT_EQ(err, c.loads ? std::string() : std::string(c.log) + c.path + "\n");
        free(bytes);
    }
}

TEST_F(RomLoad, patch_in_memory_reports_each_failure) {
    install_patch();
    const std::string expected = sha_hex(stock);
    const std::string unrelated(64, 'a');
    struct Case {
        const char* name;
        const char* patch_name;
        const Bytes* source;
        const char* expected;
        int result;
        const char* error;
    } cases[] = {
        {"applies", "vellora.bps", &near, expected.c_str(), 1, ""},
        {"applies without a digest to check", "vellora.bps", &near, nullptr, 1, ""},
        {"no patch name", "", &near, nullptr, 0, "internal: bad patch request"},
        {"no source", "vellora.bps", nullptr, nullptr, 0, "internal: bad patch request"},
        {"patch missing", "other.bps", &near, nullptr, 0, "patch file not found next to the executable: other.bps"},
        {"wrong source", "vellora.bps", &stock, nullptr, 0,
         "vellora.bps does not apply to this ROM: source ROM CRC mismatch (wrong ROM for this patch)"},
        {"result not the build", "vellora.bps", &near, unrelated.c_str(), 0,
         "vellora.bps produced an image this build was not compiled from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* out = reinterpret_cast<uint8_t*>(1);
        uint32_t length = 5;
        int r = launcher_apply_patch_in_memory(c.patch_name, c.source ? c.source->data() : nullptr,
                                               c.source ? (uint32_t)c.source->size() : 0, &out, &length, c.expected);
        EXPECT_EQ(r, c.result);
        EXPECT_STREQ(launcher_last_error(), c.error);
        if (r) {
            EXPECT_EQ(Bytes(out, out + length), stock);
            free(out);
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(length, 0u);
        }
    }
    EXPECT_EQ(launcher_image_matches_sha256(stock.data(), (uint32_t)stock.size(), expected.c_str()), 1);
    EXPECT_EQ(launcher_image_matches_sha256(near.data(), (uint32_t)near.size(), expected.c_str()), 0);
    EXPECT_EQ(launcher_image_matches_sha256(stock.data(), (uint32_t)stock.size(), ""), 0);
    EXPECT_EQ(launcher_image_matches_sha256(nullptr, 0, expected.c_str()), 0);
}

}  // namespace
