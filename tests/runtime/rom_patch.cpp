// ROM patches against small tables built here: a 32 KiB image with two
// compiled blocks, and patch slots for the positions one change touches.
// Covers the matcher's counts, the install (block flags, overrides, stop
// marks), the verdict sentences, the boot step with runtime_prefs.ini and
// patch files, pre-patched images, the run counters through the handler-id
// lookup, and the stop at changed code without native code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host_dialog.h"
#include "host/host_paths.h"
#include "runtime/bus.h"
#include "runtime/generated_code.h"
#include "runtime/rom_patch.h"
#include "runtime/rom_select.h"
#include "host/sha256.h"
#include "standins/generated/standin_generated.h"
#include "tests/runtime/cpu_fixture.h"
#include "tests/runtime/patch_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using patchtest::Ips;

// Standard SM83 lengths, written out independently of the runtime's table.
std::vector<uint8_t> opcode_lengths() {
    // Opcodes not listed below keep length 1. The matcher uses these lengths to find the
    // instructions that read a changed byte, so a wrong one here would shift the position counts
    // the tests expect.
    std::vector<uint8_t> l(256, 1);
    for (int op : {0x01, 0x08, 0x11, 0x21, 0x31, 0xC2, 0xC3, 0xC4, 0xCA, 0xCC, 0xCD, 0xD2, 0xD4, 0xDA, 0xDC, 0xEA,
                   0xFA})
        l[op] = 3;
    for (int op : {0x06, 0x0E, 0x10, 0x16, 0x18, 0x1E, 0x20, 0x26, 0x28, 0x2E, 0x30, 0x36, 0x38, 0x3E, 0xC6, 0xCB,
                   0xCE, 0xD6, 0xDE, 0xE0, 0xE6, 0xE8, 0xEE, 0xF0, 0xF6, 0xF8, 0xFE})
        l[op] = 2;
    return l;
}

std::string hex_of(const Bytes& b) {
    char out[GB_SHA256_HEX_SIZE];
    gb_sha256_hex(b.data(), b.size(), out);
    return out;
}

// 0x0150: LD A,5 / LD B,7 / ADD A,B / JR -2 (block 0, 0x0150-0x0156).
// 0x4000: block 1 in two runs, 0x4000-0x4003 and 0x4010-0x4011. Everything
// else is NOP (0x00).
constexpr uint32_t kLdA = 0x0150;
// Block 1 reads LD HL,0x1234 / NOP and, in its second run, INC A / RET. The tests' counts depend
// on these bytes: the three-byte LD HL is why a change at 0x4001 or 0x4002 also touches the
// instruction at 0x4000.
Bytes base_rom() {
    Bytes rom = cpu_test::make_rom({0x3E, 0x05, 0x06, 0x07, 0x80, 0x18, 0xFE});
    rom[0x4000] = 0x21, rom[0x4001] = 0x34, rom[0x4002] = 0x12, rom[0x4003] = 0x00;
    rom[0x4010] = 0x3C, rom[0x4011] = 0xC9;
    return rom;
}

constexpr int32_t kAltLdA9 = VELLORA_STANDIN_HOOK_ID_BASE + 7;  // LD A,9 at 0x0150
constexpr int32_t kAltAddHlBc = VELLORA_STANDIN_HOOK_ID_BASE + 8;

// Window in the bits from 15 up, variant in bit 14, offset in the low 14 bits, so the offset must
// stay below 0x4000. key(1, 1, 0x151) is 0x8000 | 0x4000 | 0x151 = 0xC151. Variant 1 is the
// HALT-bug reading, found in the upper half of a window's override table.
int32_t key(uint32_t map, uint32_t variant, uint32_t offset) { return (int32_t)(map << 15 | variant << 14 | offset); }

// The byte 0x12 read as code is LD (DE),A.
constexpr int32_t kAltLdDeA = VELLORA_STANDIN_HOOK_ID_BASE + 9;

// Every position changing 0x0151 from 05 to 09 touches, in both windows of
// bank 0: LD A,9 at 0x0150 (normal half), and 09 = ADD HL,BC read at 0x0151
// in both halves; and the positions of 0x2000 (data) changed to 0x12. Sorted
// by key.
std::vector<GBPatchSlot> slots_for_ld_a_9() {
    // Within a window the variant 0 keys come first, since variant 1 adds 0x4000; a new slot has
    // to keep that order. There is no variant 1 slot for 0x150: under the HALT bug LD A takes its
    // own opcode byte as operand, so the change at 0x151 does not reach it.
    std::vector<GBPatchSlot> s;
    for (uint32_t m : {0u, 1u}) {
        s.push_back({key(m, 0, 0x150), kAltLdA9, 2, {0x3E, 0x09, 0}});
        s.push_back({key(m, 0, 0x151), kAltAddHlBc, 1, {0x09, 0, 0}});
        s.push_back({key(m, 0, 0x2000), kAltLdDeA, 1, {0x12, 0, 0}});
        s.push_back({key(m, 1, 0x151), kAltAddHlBc, 1, {0x09, 0, 0}});
        s.push_back({key(m, 1, 0x2000), kAltLdDeA, 1, {0x12, 0, 0}});
    }
    return s;
}

// The tables of a small build, with the storage behind them. `t` holds raw pointers into the
// vectors and strings of this object, so the object must stay in place and outlive its
// registration, and a member that is reassigned needs its pointer taken again.
struct Tables {
    std::vector<uint8_t> lengths = opcode_lengths();
    std::vector<GBPatchSlot> slots;
    // Body number, first ROM offset and length. Body 1 has two runs, which lets a test tell
    // changed places from changed blocks.
    std::vector<GBBodyRange> ranges = {{0, 0x150, 7}, {1, 0x4000, 4}, {1, 0x4010, 2}};
    // Three flags for two bodies with ranges: the third has no code, so it must stay 0 in each
    // install.
    uint8_t flags[3] = {};
    std::vector<GBPatchRange> known_ranges = {{0x151, 1}};
    std::string expected, known_result;
    GBKnownPatch known{};
    GBRomPatchTables t{};

    explicit Tables(std::vector<GBPatchSlot> with_slots = slots_for_ld_a_9()) : slots(std::move(with_slots)) {
        const Bytes rom = base_rom();
        Bytes patched = rom;
        patched[0x151] = 0x09;
        expected = hex_of(rom);
        known_result = hex_of(patched);
        // The one known patch is recognised by the hash of its result, here the base ROM with 0x09
        // at 0x151, and named by its second field in messages.
        known = {"demo/ld_a_9.ips", "LD A,9 fix", "", known_result.c_str(), known_ranges.data(),
                 (uint32_t)known_ranges.size()};
        t.expected_sha256 = expected.c_str();
        t.rom_size = rom.size();
        t.map_count = VELLORA_MAP_COUNT;
        t.opcode_lengths = lengths.data();
        t.slots = slots.data();
        t.slot_count = slots.size();
        t.body_ranges = ranges.data();
        t.body_range_count = ranges.size();
        t.patched_bodies = flags;
        t.patched_body_count = 3;
        t.overrides = vellora_patch_overrides;
        t.known_patches = &known;
        t.known_patch_count = 1;
    }
    // The runtime keeps a pointer to the record and frees its overrides.
    ~Tables() {
        // Checked first because the test may have reset the runtime or registered another record
        // already, which this one must not undo.
        if (gb_rom_patch_tables() == &t) gb_rom_patch_reset();
    }
    // A copy's `t` would still point into the vectors and strings of the object it came from.
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
};

class RomPatch : public ::testing::Test {
protected:
    // Puts the process-wide state back to its start and gives the test a directory of its own.
    // Headless dialogs go to stderr, where the stop test looks for them. The host paths are reset
    // after KESTRUN_STATE_DIR is set, so that a path found earlier is not used again.
    void SetUp() override {
        gb_rom_patch_reset();
        launcher_reset();
        gb_host_dialog_set_headless(1);
        char pattern[] = "/tmp/kestrun_rom_patch_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("KESTRUN_STATE_DIR", dir_.c_str(), 1);
        gb_host_paths_reset();
    }
    // The files go before the directory, since rmdir removes only an empty one. A file written
    // twice is listed twice, and its second removal fails without effect. The handler hook is
    // cleared so that no later test runs into it.
    void TearDown() override {
        gb_rom_patch_reset();
        vellora_standin_handler_hook = nullptr;
        for (const std::string& f : files_) std::remove(f.c_str());
        ::rmdir(dir_.c_str());
        unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
    }
    // The temporary stream is closed at the end of its statement, so the file is complete when the
    // path is returned. An existing file of that name is replaced, and the path is noted for
    // TearDown.
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        files_.push_back(path);
        return path;
    }
    // Replaces the whole file, so a call also drops the settings of the call before it.
    void prefs(const std::string& text) { write("runtime_prefs.ini", patchtest::bytes_of(text)); }
    void patch_setting(const std::string& path) { prefs("rom.patch_enabled=1\nrom.patch_file=" + path + "\n"); }

    // Runs the boot step on a copy of `rom`; returns its result, leaves the
    // image in `out`.
    int boot(const Bytes& rom, Bytes& out, std::string& error) {
        // The boot step takes the addresses of the image and its size and may change both. So the
        // image is allocated with malloc, and the copy to `out` and the free use whatever pointer
        // and size the step leaves behind.
        uint32_t size = (uint32_t)rom.size();
        uint8_t* image = static_cast<uint8_t*>(std::malloc(size));
        std::memcpy(image, rom.data(), size);
        // Starts empty, so a boot that reports nothing gives an empty `error`.
        char message[512] = "";
        const int r = gb_rom_patch_boot(&image, &size, message, sizeof message);
        out.assign(image, image + size);
        std::free(image);
        error = message;
        return r;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

// ---- The matcher ----

struct MatchCase {
    // A verdict of 0 means the patch cannot be used or judged, 1 that it works, 2 that the game
    // may stop at a change. `text` is the beginning of the sentence, or null where only the
    // verdict matters, and the two `first_` offsets count only when the number they belong to is
    // not 0.
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> changes;
    bool with_slots;
    uint64_t positions, compiled, places, elsewhere, blocks;
    uint32_t first_uncompiled, first_elsewhere;
    int verdict;
    const char* text;
};

TEST_F(RomPatch, assessment_counts_positions_places_and_blocks_for_each_kind_of_change) {
    // A position is an instruction start in one window and one variant. Changing 0x4001 touches
    // four in bank 1's single window: LD HL at 0x4000 in both variants, as the HALT bug makes it
    // read 21 21 34, and 0x4001 itself in both. 0x4011 follows a one-byte instruction and adds
    // only its own two. A data byte in bank 0 gives two in each of two windows, so 0x2000 counts
    // four.
    const MatchCase cases[] = {
        // Operand of LD A,n in a block, with no alternative: one compiled byte
        // of three positions in each of the two windows of bank 0.
        {"code without slots", {{0x151, 0x0B}}, false, 6, 0, 1, 0, 1, 0x151, 0, 2,
         "This patch changes the game's code in 1 place this version wasn't built for (the first at 00:0151). The "
         "game stops with a message if it reaches one. Patches made for the game can be built in: see the README."},
        // The same byte to another value than the slots were built for.
        {"code with slots for other bytes", {{0x151, 0x0A}}, true, 6, 0, 1, 0, 1, 0x151, 0, 2, nullptr},
        // Two bytes of block 1, one in each of its runs: one block, two places.
        {"two runs of one block", {{0x4001, 0x99}, {0x4011, 0xC8}}, false, 4 + 2, 0, 2, 0, 1, 0x4001, 0,
         2, "This patch changes the game's code in 2 places this version wasn't built for (the first at 01:4001)."},
        // Data only: stop marks outside the compiled code, so no promise.
        {"data outside blocks", {{0x2000, 0x12}, {0x6000, 0x34}}, false, 4 + 2, 0, 0, 6, 0, 0, 0x2000, 2,
         "This patch changes bytes outside the game's compiled code in 6 places this version has no native code for "
         "(the first at 00:2000). Text, graphics and other data work; the game stops with a message if it runs one "
         "of them as code."},
        // Every touched position has its alternative, but the image is no known result.
        {"code and data with every alternative", {{0x151, 0x09}, {0x2000, 0x12}}, true, 6 + 4, 10, 0, 0, 1, 0, 0, 1,
         "This patch changes the game's text, graphics or other data, not its code, so it works."},
    };
    Tables tables;
    gb_rom_patch_register(&tables.t);
    const Bytes rom = base_rom();
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes effect without registering again, because the runtime reads the record through its
        // pointer. A count of 0 hides the slots and leaves the rest of the tables alike.
        tables.t.slot_count = c.with_slots ? tables.slots.size() : 0;
        Bytes patched = rom;
        for (auto [at, value] : c.changes) patched[at] = value;
        GBRomPatchAssessment a;
        gb_rom_patch_assess(rom.data(), rom.size(), patched.data(), patched.size(), &a);
        EXPECT_EQ(a.patched_known, -1);
        EXPECT_EQ(a.source_known, -1);
        EXPECT_EQ(a.size_mismatch, 0);
        size_t changed = 0;
        // Counts only bytes that really differ from the ROM, the way the assessment has to.
        for (auto [at, value] : c.changes) changed += rom[at] != value;
        EXPECT_EQ(a.changed_bytes, changed);
        EXPECT_EQ(a.changed_positions, c.positions);
        EXPECT_EQ(a.compiled_positions, c.compiled);
        EXPECT_EQ(a.uncompiled_places, c.places);
        EXPECT_EQ(a.uncompiled_elsewhere, c.elsewhere);
        EXPECT_EQ(a.changed_blocks, c.blocks);
        if (c.places) {
            EXPECT_EQ(a.first_uncompiled, c.first_uncompiled);
        }
        if (c.elsewhere) {
            EXPECT_EQ(a.first_elsewhere, c.first_elsewhere);
        }
        char text[512];
        EXPECT_EQ(gb_rom_patch_describe(&a, text, sizeof text), c.verdict) << text;
        if (c.text) {
            // rfind with position 0 can match only at the start, so this asks whether the sentence
            // begins with the expected text.
            EXPECT_EQ(std::string(text).rfind(c.text, 0), 0u) << text;
        }
    }
    // The judging never installs.
    for (int32_t* table : vellora_patch_overrides) EXPECT_EQ(table, nullptr);
    // Set flags would make the blocks step through changes even though the patch was only looked
    // at.
    for (uint8_t flag : tables.flags) EXPECT_EQ(flag, 0);
}

TEST_F(RomPatch, assessment_refuses_images_it_cannot_compare_and_recognises_known_results) {
    // Here one byte decides the kind of image: `known` hashes to the known patch's result, `other`
    // to nothing the tables list, and `shorter` lacks the last byte and so misses the tables' ROM
    // size.
    Tables tables;
    const Bytes rom = base_rom();
    Bytes known = rom;
    known[0x151] = 0x09;
    Bytes other = rom;
    other[0x7000] = 0x11;
    Bytes shorter(rom.begin(), rom.end() - 1);
    struct Case {
        const char* name;
        bool registered;
        const Bytes* source;
        const Bytes* patched;
        int verdict;
        const char* text;
    } cases[] = {
        {"no tables", false, &rom, &known, 0, "This version of the game can't check patches."},
        {"source is a known result", true, &known, &known, 0,
         "The ROM picked is already patched (LD A,9 fix). Patches apply to the original ROM: pick that one, or turn "
         "the patch off."},
        {"source is neither", true, &other, &other, 0,
         "Patches apply to the original ROM: pick that one, or turn the patch off."},
        {"lengths differ", true, &rom, &shorter, 0,
         "This patch changes the ROM's size, which this version of the game can't run."},
        {"not the tables' size", true, &shorter, &shorter, 0,
         "This patch changes the ROM's size, which this version of the game can't run."},
        {"nothing changed", true, &rom, &rom, 1, "This patch changes nothing in this ROM."},
        {"known patch", true, &rom, &known, 1,
         "Recognized: LD A,9 fix. It is built into this version of the game, so everything it changes works."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row needs the runtime without tables, and the others must not depend on the
        // row before them.
        gb_rom_patch_reset();
        if (c.registered) gb_rom_patch_register(&tables.t);
        GBRomPatchAssessment a;
        gb_rom_patch_assess(c.source->data(), c.source->size(), c.patched->data(), c.patched->size(), &a);
        char text[512];
        EXPECT_EQ(gb_rom_patch_describe(&a, text, sizeof text), c.verdict);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(RomPatch, verdict_sentences_word_counts_and_places) {
    Tables tables;
    gb_rom_patch_register(&tables.t);
    // An assessment filled in by hand, so that the sentences are tested apart from the matcher. -1
    // stands for no known patch, and the changed bytes must not be 0, or the sentence would say
    // that nothing changes.
    auto base = [] {
        GBRomPatchAssessment a{};
        a.patched_known = -1;
        a.source_known = -1;
        a.changed_bytes = 3;
        return a;
    };
    // Offsets are shown as bank and address: 0x14123 / 0x4000 is bank 5 with 0x123 left, and banks
    // above 0 are seen from 0x4000, which gives 05:4123. The second row sets both counts and shows
    // that places in the code take precedence over the 9 elsewhere.
    struct Case {
        uint64_t places, elsewhere;
        uint32_t first_uncompiled, first_elsewhere;
        int verdict;
        const char* text;
    } cases[] = {
        {1, 0, 0x14123, 0, 2,
         "This patch changes the game's code in 1 place this version wasn't built for (the first at 05:4123). The "
         "game stops with a message if it reaches one. Patches made for the game can be built in: see the README."},
        {3, 9, 0x0150, 0x20, 2,
         "This patch changes the game's code in 3 places this version wasn't built for (the first at 00:0150). The "
         "game stops with a message if it reaches one. Patches made for the game can be built in: see the README."},
        {0, 1, 0, 0x7FFF, 2,
         "This patch changes bytes outside the game's compiled code in 1 place this version has no native code for "
         "(the first at 01:7FFF). Text, graphics and other data work; the game stops with a message if it runs one "
         "of them as code."},
        {0, 0, 0, 0, 1, "This patch changes the game's text, graphics or other data, not its code, so it works."},
    };
    for (const Case& c : cases) {
        GBRomPatchAssessment a = base();
        a.uncompiled_places = c.places;
        a.uncompiled_elsewhere = c.elsewhere;
        a.first_uncompiled = c.first_uncompiled;
        a.first_elsewhere = c.first_elsewhere;
        char text[512];
        EXPECT_EQ(gb_rom_patch_describe(&a, text, sizeof text), c.verdict);
        EXPECT_STREQ(text, c.text);
    }
}

// ---- Install and run ----

TEST_F(RomPatch, install_flags_changed_blocks_and_sets_alternatives_or_stop_marks) {
    Tables tables;
    gb_rom_patch_register(&tables.t);
    const Bytes rom = base_rom();
    Bytes patched = rom;
    patched[0x151] = 0x09;  // has alternatives
    patched[0x4002] = 0x77; // block 1, none
    GBRomPatchAssessment a;
    // The change at 0x4002 has no alternative, yet the install succeeds: such positions get stop
    // marks and are not a reason to refuse.
    ASSERT_EQ(gb_rom_patch_install(rom.data(), patched.data(), rom.size(), &a), 1);
    EXPECT_EQ(tables.flags[0], 1);
    EXPECT_EQ(tables.flags[1], 1);
    EXPECT_EQ(tables.flags[2], 0);
    ASSERT_NE(vellora_patch_overrides[0], nullptr);
    ASSERT_NE(vellora_patch_overrides[1], nullptr);
    // Tables 0 and 1 are the two windows of bank 0 and table 2 is bank 1. Only windows with a
    // touched position get a table; the others stay null.
    ASSERT_NE(vellora_patch_overrides[2], nullptr);
    for (int m = 3; m < VELLORA_MAP_COUNT; ++m) EXPECT_EQ(vellora_patch_overrides[m], nullptr) << m;
    for (int m : {0, 1}) {
        EXPECT_EQ(vellora_patch_overrides[m][0x150], kAltLdA9 + 1);
        EXPECT_EQ(vellora_patch_overrides[m][0x151], kAltAddHlBc + 1);
        EXPECT_EQ(vellora_patch_overrides[m][0x4000 + 0x151], kAltAddHlBc + 1);
        EXPECT_EQ(vellora_patch_overrides[m][0x4000 + 0x150], 0);  // HALT-bug LD A reads only its opcode
        // LD B,7 at 0x152 reads 0x152 and 0x153, so the change just before it leaves it alone.
        EXPECT_EQ(vellora_patch_overrides[m][0x152], 0);
    }
    // 0x4002 is covered by LD HL,nn at 0x4000 and by its own decodes: stop marks.
    EXPECT_EQ(vellora_patch_overrides[2][0x0000], -1);
    EXPECT_EQ(vellora_patch_overrides[2][0x0002], -1);
    EXPECT_EQ(vellora_patch_overrides[2][0x4002], -1);
    EXPECT_EQ(vellora_patch_overrides[2][0x0001], 0);  // 0x34 is INC (HL), one byte
    // The lookup gives the table's value less 1: a stored id plus 1 becomes the id again, and the
    // stop mark -1 becomes -2.
    EXPECT_EQ(vellora_exhaustive_id(1, 0x4000, 0), -2);
    EXPECT_EQ(vellora_exhaustive_id(1, 0x4003, 0), 0);  // unchanged: the map

    // Installing again starts from nothing.
    ASSERT_EQ(gb_rom_patch_install(rom.data(), rom.data(), rom.size(), &a), 1);
    // With the same image on both sides there is nothing to change, so tables and flags left from
    // the first install would show up in the checks below.
    EXPECT_EQ(a.changed_bytes, 0u);
    for (int32_t* table : vellora_patch_overrides) EXPECT_EQ(table, nullptr);
    for (uint8_t flag : tables.flags) EXPECT_EQ(flag, 0);
}

// The hook is a plain function pointer and can carry no data of its own, so the ids it is called
// with are collected in a global.
std::vector<int32_t> g_hook_ids;
// Plays the compiled LD A,9: sets A, moves past the two bytes and takes 8 cycles. Other ids are
// only recorded and leave the machine as it is, which is enough to see that they were chosen.
uint64_t alternative_ld_a_9(GBContext* ctx, int32_t id) {
    g_hook_ids.push_back(id);
    if (id == kAltLdA9) {
        ctx->a = 9;
        ctx->pc = (uint16_t)(ctx->pc + 2);
        gb_tick(ctx, 8);
    }
    return 0;
}

TEST_F(RomPatch, changed_position_runs_its_alternative_and_counts_each_run_and_each_position_once) {
    Tables tables;
    gb_rom_patch_register(&tables.t);
    const Bytes rom = base_rom();
    Bytes patched = rom;
    patched[0x151] = 0x09;
    // The assessment is optional; null is passed where the counts are of no interest.
    ASSERT_EQ(gb_rom_patch_install(rom.data(), patched.data(), rom.size(), nullptr), 1);
    cpu_test::Machine m(patched);
    g_hook_ids.clear();
    vellora_standin_handler_hook = alternative_ld_a_9;
    for (int run = 0; run < 3; ++run) {
        m.ctx->pc = kLdA;
        // Cleared before each round, so the 9 cannot be left over from the round before.
        m.ctx->a = 0;
        vellora_exhaustive_step(m.ctx);
        EXPECT_EQ(m.ctx->a, 9);
        EXPECT_EQ(m.ctx->pc, kLdA + 2);
        vellora_exhaustive_step(m.ctx);  // LD B,7 is unchanged: the map's handler
        EXPECT_EQ(m.ctx->b, 7);
    }
    // And the operand byte run as code (a jump into it): its own alternative.
    m.ctx->pc = kLdA + 1;
    vellora_exhaustive_step(m.ctx);
    // Three rounds at 0x150 and one jump to 0x151. LD B,7 ran three times as well but is missing
    // here, because unchanged code does not go through the hook.
    EXPECT_EQ(g_hook_ids, (std::vector<int32_t>{kAltLdA9, kAltLdA9, kAltLdA9, kAltAddHlBc}));
    uint64_t ran = 0, positions = 0;
    EXPECT_EQ(gb_rom_patch_counts(&ran, &positions), 2u);
    // Each run of an alternative counts, 3 + 1 = 4, while the positions count once however often
    // they run: 0x150 and 0x151.
    EXPECT_EQ(ran, 4u);
    EXPECT_EQ(positions, 2u);
}

// Battery RAM of the stop test goes to this file.
std::string g_battery_path;
// Writes the battery RAM where the parent test process can read it. The stream is closed before
// the return, so the data is in the file by the time the process exits.
bool save_battery(GBContext*, const char*, uint8_t* buffer, size_t length) {
    std::ofstream(g_battery_path, std::ios::binary).write(reinterpret_cast<const char*>(buffer), (std::streamsize)length);
    return true;
}

TEST_F(RomPatch, reaching_changed_code_without_native_code_saves_battery_ram_and_exits_with_1) {
    Tables tables;
    Bytes rom = base_rom();
    rom[0x147] = 0x1B;  // MBC5 + RAM + battery
    rom[0x149] = 0x02;  // 8 KiB
    // The two header bytes changed the ROM's hash. The pointer in the record is taken again
    // because assigning to the string may move its characters.
    tables.expected = hex_of(rom);
    tables.t.expected_sha256 = tables.expected.c_str();
    Bytes patched = rom;
    patched[0x151] = 0x0A;  // no alternative for LD A,10
    g_battery_path = dir_ + "/battery.sav";
    files_.push_back(g_battery_path);
    // Runs in the child process of EXPECT_EXIT, so what it registers and installs does not reach
    // the test itself. The step at 0x0150 meets a stop mark and must not return; the line printed
    // after it appears only if it does.
    auto run = [&] {
        gb_rom_patch_register(&tables.t);
        gb_rom_patch_install(rom.data(), patched.data(), rom.size(), nullptr);
        cpu_test::Machine m(patched);
        ASSERT_GE(m.ctx->eram_size, 4u);
        std::memcpy(m.ctx->eram, "SAVE", 4);
        GBPlatformCallbacks callbacks{};
        callbacks.save_battery_ram = save_battery;
        gb_set_platform_callbacks(m.ctx, &callbacks);
        m.ctx->pc = kLdA;
        vellora_exhaustive_step(m.ctx);
        std::fprintf(stderr, "ran on\n");
    };
    // The patch is "(unknown)" because install was called directly, without the boot step that
    // gives it a name. `(.|\n)*` lets the match run over line ends to the same message in the
    // headless dialog.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                "\\[ROM patch\\] The ROM patch \\(unknown\\) changed the game's code at 00:0150, and this build has "
                "no native code compiled for that change, so the game has to stop here\\. Your in-game saves are "
                "kept\\.(.|\n)*\\[Dialog\\] ROM patch: The ROM patch");
    // Memory changed in the child is lost, but its file stays, so the file shows that the save
    // came before the exit.
    std::ifstream saved(g_battery_path, std::ios::binary);
    ASSERT_TRUE(saved) << "battery RAM was not saved";
    std::string head(4, '\0');
    saved.read(head.data(), 4);
    EXPECT_EQ(head, "SAVE");
}

// ---- Preferences and the boot step ----

TEST_F(RomPatch, patch_setting_reads_the_last_matching_line_and_needs_both_keys) {
    // The reader takes lines in pieces of 1,199 characters: the second piece
    // of this line starts with a key but is no line of its own.
    const std::string long_line = "c=" + std::string(1197, 'x') + "rom.patch_file=hidden\n";
    // Where the setting is off, the path must come back empty even if the file names one. "2x"
    // counts as on because its leading integer is 2. A carriage return at the line's end is
    // dropped, but blanks around the value stay, as they may belong to the file name.
    struct Case {
        const char* name;
        std::string text;
        int on;
        const char* path;
    } cases[] = {
        {"both keys", "rom.patch_enabled=1\nrom.patch_file=/p/a.ips\n", 1, "/p/a.ips"},
        {"disabled", "rom.patch_enabled=0\nrom.patch_file=/p/a.ips\n", 0, ""},
        {"empty file", "rom.patch_enabled=1\nrom.patch_file=\n", 0, ""},
        {"no file key", "rom.patch_enabled=1\n", 0, ""},
        {"no enabled key", "rom.patch_file=/p/a.ips\n", 0, ""},
        {"blanks, leading integer, last line wins",
         " \trom.patch_enabled \t= 2x\nrom.patch_file=first.ips\nrom.patch_file=second.ips\r\n", 1, "second.ips"},
        {"value kept untrimmed", "rom.patch_enabled=1\nrom.patch_file= my patch.ips \r\n", 1, " my patch.ips "},
        {"longer key is another key", "rom.patch_enabled=1\nrom.patch_file_old=x.ips\n", 0, ""},
        {"rest of an overlong line", "rom.patch_enabled=1\nrom.patch_file=kept.ips\n" + long_line, 1, "kept.ips"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs(c.text);
        // Filled beforehand, so a reader that left the buffer untouched would be noticed.
        char path[1024] = "junk";
        EXPECT_EQ(gb_rom_patch_setting(path, sizeof path), c.on);
        EXPECT_STREQ(path, c.path);
    }
    // Eight bytes hold seven characters and the terminator, so 0123456789 is cut to 0123456 and
    // still reported as found; a missing key gives 0.
    char value[8];
    prefs("rom.patch_file=0123456789\n");
    EXPECT_EQ(pref_value("rom.patch_file", value, sizeof value), 1);
    EXPECT_STREQ(value, "0123456");
    EXPECT_EQ(pref_value("video.scale", value, sizeof value), 0);
}

TEST_F(RomPatch, boot_applies_the_players_patch_and_names_it) {
    Tables tables;
    gb_rom_patch_register(&tables.t);
    const Bytes rom = base_rom();
    // The patch is an IPS file with a single record that writes 0x09 at 0x151.
    patch_setting(write("fix.ips", Ips().record(0x151, {0x09}).end()));
    Bytes image;
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(boot(rom, image, error), 1) << error;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(image[0x151], 0x09);
    EXPECT_STREQ(gb_rom_patch_active(), "LD A,9 fix");  // the result is a known patch's
    // One changed byte touches three positions in each of bank 0's two windows, and the slots
    // cover all 6, so none is without native code.
    EXPECT_NE(log.find("[ROM patch] LD A,9 fix: 1 bytes changed, 6 instruction positions, 6 compiled, 0 without native "
                       "code in analyzed code, 0 elsewhere; 1 routines step through changes\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(tables.flags[0], 1);
    ASSERT_NE(vellora_patch_overrides[0], nullptr);
    EXPECT_EQ(vellora_patch_overrides[0][0x150], kAltLdA9 + 1);

    // A patch that is no known one is named by its file name.
    gb_rom_patch_reset();
    gb_rom_patch_register(&tables.t);
    patch_setting(write("other.ips", Ips().record(0x4010, {0x3D}).end()));
    EXPECT_EQ(boot(rom, image, error), 1) << error;
    EXPECT_STREQ(gb_rom_patch_active(), "other.ips");
    EXPECT_EQ(image[0x4010], 0x3D);
    // 0x3D has no slot, so the position gets a stop mark. The boot still returned 1: the game
    // starts and stops only if it gets there.
    EXPECT_EQ(vellora_exhaustive_id(1, 0x4010, 0), -2);
}

TEST_F(RomPatch, boot_failures_name_the_patch_and_keep_the_image) {
    Tables tables;
    const Bytes rom = base_rom();
    const std::string missing = dir_ + "/missing.ips";
    const std::string bad = write("bad.ips", patchtest::bytes_of("not a patch"));
    // The record begins right behind the last byte of the ROM, so applying it would make the image
    // two bytes longer.
    const std::string grows = write("grows.ips", Ips().record((uint32_t)rom.size(), {1, 2}).end());
    struct Case {
        const char* name;
        bool registered;
        std::string path;
        std::string error;
    } cases[] = {
        {"no tables", false, bad, "This build can't apply ROM patches."},
        {"unreadable", true, missing, "The ROM patch " + missing + " could not be read."},
        {"does not apply", true, bad, "The ROM patch bad.ips does not apply to this ROM: not an IPS or BPS patch."},
        {"changes the size", true, grows,
         "The ROM patch grows.ips changes the ROM's size, which this build can't run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gb_rom_patch_reset();
        if (c.registered) gb_rom_patch_register(&tables.t);
        patch_setting(c.path);
        Bytes image;
        std::string error;
        EXPECT_EQ(boot(rom, image, error), 0);
        EXPECT_EQ(error, c.error);
        // A failed boot must leave no half-applied patch behind.
        EXPECT_EQ(image, rom);
    }
}

TEST_F(RomPatch, boot_leaves_unpatched_runs_alone) {
    Tables tables;
    const Bytes rom = base_rom();
    Bytes other = rom;
    other[0x7000] = 0x11;
    Bytes image;
    std::string error;
    // No tables and no setting; setting off; an image of another size; an
    // image that is neither the expected ROM nor a known result.
    prefs("rom.patch_enabled=0\n");
    // Without a patch to apply, missing tables are no error.
    EXPECT_EQ(boot(rom, image, error), 1);
    gb_rom_patch_register(&tables.t);
    EXPECT_EQ(boot(rom, image, error), 1);
    patch_setting(write("fix.ips", Ips().record(0x151, {0x09}).end()));
    Bytes bigger = rom;
    bigger.resize(rom.size() * 2);
    // The setting is on from here, yet a 64 KiB image and then one with an unknown hash are passed
    // through: the result is 1, the image stays as it was and no patch is named.
    EXPECT_EQ(boot(bigger, image, error), 1);
    EXPECT_EQ(image, bigger);
    EXPECT_EQ(boot(other, image, error), 1);
    EXPECT_EQ(image, other);
    EXPECT_STREQ(gb_rom_patch_active(), "");
    for (int32_t* table : vellora_patch_overrides) EXPECT_EQ(table, nullptr);

    // A patch that applies and changes nothing still names the patch.
    patch_setting(write("same.ips", Ips().record(0x151, {0x05}).end()));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(boot(rom, image, error), 1) << error;
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The record writes 0x05 over the 0x05 already there, so the counts in the log are all 0.
    EXPECT_EQ(image, rom);
    EXPECT_STREQ(gb_rom_patch_active(), "same.ips");
    EXPECT_NE(log.find("[ROM patch] same.ips: 0 bytes changed, 0 instruction positions, 0 compiled, 0 without native "
                       "code in analyzed code, 0 elsewhere; 0 routines step through changes"),
              std::string::npos)
        << log;
}

TEST_F(RomPatch, pre_patched_image_starts_with_its_known_patch_installed_and_is_accepted) {
    Tables tables;
    gb_rom_patch_register(&tables.t);
    // Registering the tables also adds the known result to the hashes the launcher accepts, so a
    // ROM patched beforehand can be picked.
    EXPECT_STREQ(launcher_accepted_sha256(0), tables.known_result.c_str());
    Bytes known = base_rom();
    known[0x151] = 0x09;
    // The player's setting is not applied on top, even when it cannot be read.
    patch_setting(dir_ + "/missing.ips");
    Bytes image;
    std::string error;
    // The file in the setting does not exist, which would make the boot of an original ROM return
    // 0; a result of 1 shows that the setting was not followed.
    EXPECT_EQ(boot(known, image, error), 1) << error;
    EXPECT_EQ(image, known);
    EXPECT_STREQ(gb_rom_patch_active(), "LD A,9 fix");
    EXPECT_EQ(tables.flags[0], 1);
    ASSERT_NE(vellora_patch_overrides[1], nullptr);
    EXPECT_EQ(vellora_patch_overrides[1][0x150], kAltLdA9 + 1);
}

TEST_F(RomPatch, read_file_returns_the_whole_file_or_nothing) {
    // Starts at 99, so the 0 expected after the failed read must have been written by the call.
    uint64_t length = 99;
    EXPECT_EQ(gb_rom_patch_read_file((dir_ + "/none").c_str(), &length), nullptr);
    EXPECT_EQ(length, 0u);
    uint8_t* empty = gb_rom_patch_read_file(write("empty.ips", {}).c_str(), &length);
    // An empty file gives a pointer with length 0, which keeps it apart from a file that cannot be
    // read. The caller frees the pointer in both this case and the next.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(length, 0u);
    std::free(empty);
    uint8_t* some = gb_rom_patch_read_file(write("some.ips", {1, 2, 3}).c_str(), &length);
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(some[2], 3);
    std::free(some);
}

}  // namespace
