// The recompiler's ROM-patch tables pass on a small image with one known
// patch: the slots it builds, its refusals, and --verify catching each kind
// of damage to the emitted tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "emit_patch_tables.h"
#include "handlers.h"
#include "model.h"
#include "program.h"

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// caller can hand the path to the pass. Tests put the returned path in files_ for TearDown.
std::string write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return path;
}

// IPS with one record.
std::vector<uint8_t> ips(uint32_t offset, std::initializer_list<uint8_t> bytes) {
    // The offset is three bytes, high byte first, and the size two: 0x0151 with two bytes gives 00
    // 01 51 00 02. The size's high byte is fixed at 0, so a record holds at most 255 bytes. The
    // list must not be empty, since IPS reads a size of 0 as a run-length record.
    std::vector<uint8_t> p = {'P', 'A', 'T', 'C', 'H', (uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, 0,
                              (uint8_t)bytes.size()};
    p.insert(p.end(), bytes);
    p.insert(p.end(), {'E', 'O', 'F'});
    return p;
}

// SetUp runs the whole pipeline on a two-bank image and leaves its good result in tables_. Each
// test then reads those tables, damages copies of them, or builds again with another patch list.
class PatchTablesPass : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's final name into this array, so it can't be a pointer to a
        // literal.
        char pattern[] = "/tmp/kestrun_patch_tables_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        rom_.path = dir_ + "/test.gb";
        // Bytes not set below stay 0x00, which is NOP.
        rom_.file.assign(2 * rc::kWindow, 0x00);
        auto put = [&](size_t at, std::initializer_list<uint8_t> bytes) {
            for (uint8_t b : bytes) rom_.file[at++] = b;
        };
        put(0x0000, {0xC3, 0x50, 0x01});  // JP $0150
        // RST targets hold RET and, on the next line, interrupt vectors hold RETI, so each of
        // these entries ends in one instruction.
        for (unsigned v : {0x08u, 0x10u, 0x18u, 0x20u, 0x28u, 0x30u, 0x38u}) put(v, {0xC9});
        for (unsigned v : {0x40u, 0x48u, 0x50u, 0x58u, 0x60u}) put(v, {0xD9});
        put(0x0100, {0x00, 0xC3, 0x50, 0x01});
        // JR sits at 0x0155 and its offset counts from 0x0157: 0xF9 is -7, which gives 0x0150. The
        // loop never falls through to the bytes after it.
        put(0x0150, {0x3E, 0x05, 0x06, 0x07, 0x80, 0x18, 0xF9});  // LD A,5 / LD B,7 / ADD A,B / JR $0150
        put(0x0160, {0x3E, 0xC9});                              // data: never reached
        rom_.file[0x147] = 0x19;
        // Copied only after the last write to file, so that both views of the ROM agree.
        rom_.bytes = rom_.file;
        rom_.bank_count = 2;
        rom_.sha256 = "0";
        rom_.cart_type = 0x19;
        input_.path = dir_ + "/test.input";
        // LD A,5 / LD B,7 become LD A,9 / LD C,7; a data byte changes too.
        files_.push_back(write_file(dir_ + "/fix.ips", ips(0x0151, {0x09, 0x0E})));
        // The patch is named without its folder: fix.ips lies beside input_.path. No test.input is
        // written, as only its path is needed.
        input_.patches.push_back({"fix.ips", "the fix"});
        // The order matters: blocks are formed from the entries found in prog_, and the patch
        // tables need both the blocks and the handler set.
        rc::build_handlers(rom_, input_, hs_);
        rc::find_entries(rom_, input_, prog_);
        rc::form_blocks(rom_, input_, 1, prog_);
        std::string error;
        ASSERT_TRUE(rc::build_patch_tables(rom_, input_, prog_, hs_, tables_, error)) << error;
    }
    // rmdir removes only an empty folder, so a file a test writes here must be listed in files_ or
    // the folder stays behind.
    void TearDown() override {
        for (const std::string& f : files_) std::remove(f.c_str());
        ::rmdir(dir_.c_str());
    }
    // An empty result means the tables passed; otherwise there is one message per failure.
    std::vector<std::string> verify(const rc::PatchTables& t) const {
        std::vector<std::string> failures;
        rc::verify_patch_tables(rom_, input_, prog_, hs_, t, failures);
        return failures;
    }

    std::string dir_;
    std::vector<std::string> files_;
    rc::Rom rom_;
    rc::Input input_;
    rc::HandlerSet hs_;
    rc::Program prog_;
    rc::PatchTables tables_;
};

TEST_F(PatchTablesPass, slots_cover_every_changed_position_with_handlers_of_the_patched_bytes) {
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(verify(tables_).empty()) << verify(tables_).front();
    ASSERT_EQ(tables_.known.size(), 1u);
    const rc::KnownPatchImage& k = tables_.known[0];
    // The patch turns 05 06 into 09 0E at 0x0151 and 0x0152; neighbouring changes join into one
    // range of start and length.
    EXPECT_EQ(k.ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{0x0151, 2}}));
    EXPECT_EQ(k.image[0x0151], 0x09);
    EXPECT_EQ(k.description, "the fix");
    // LD A,9 at 0x0150 in both windows of bank 0, normal reading: a handler
    // no map needs, numbered after the map ids.
    for (int32_t map : {0, 1}) {
        // The map number sits above the 15 address bits: map 0 gives 0x0150, map 1 gives 0x8150.
        // The opcode at 0x0150 is unchanged, but its operand is not, so the position needs a slot.
        const int32_t key = map << 15 | 0x0150;
        bool found = false;
        for (const rc::SlotRow& r : tables_.slots)
            if (r.key == key) {
                found = true;
                EXPECT_EQ(r.length, 2);
                EXPECT_EQ(r.bytes[0], 0x3E);
                EXPECT_EQ(r.bytes[1], 0x09);
                EXPECT_GE(r.handler_id, hs_.map_id_end);
            }
        EXPECT_TRUE(found) << "map " << map;
    }
    // The block holding the changed bytes has one run, LD A to JR.
    bool listed = false;
    // 0x0157 is the end of the two-byte JR at 0x0155, so a run of 7 bytes from 0x0150 just meets
    // both conditions.
    for (const rc::BodyRangeRow& r : tables_.body_ranges)
        if (r.rom_offset <= 0x0151 && r.rom_offset + r.length >= 0x0157) listed = true;
    EXPECT_TRUE(listed);
}

TEST_F(PatchTablesPass, verify_finds_each_kind_of_damage) {
    struct Case {
        const char* name;
        std::function<void(rc::PatchTables&)> damage;
        // Part of the expected message. Some cases are narrow: a range of 2 at 0x3FFF takes in
        // 0x4000, the next bank's first byte, and ranges at 0x0151 and 0x0152 cover the right
        // bytes but should have been one.
        const char* failure;
    } cases[] = {
        {"slots out of order", [](rc::PatchTables& t) { std::swap(t.slots[0], t.slots[1]); }, "out of order"},
        {"a slot missing", [](rc::PatchTables& t) { t.slots.erase(t.slots.begin()); }, "no slot for map"},
        {"a slot on another handler", [](rc::PatchTables& t) { t.slots[0].handler_id = t.slots[1].handler_id; },
         "is not the handler of its bytes"},
        {"a slot longer than its instruction", [](rc::PatchTables& t) { t.slots[0].length = 3; }, "length rule"},
        {"body ranges out of order",
         [](rc::PatchTables& t) { std::swap(t.body_ranges.front(), t.body_ranges.back()); }, "out of order"},
        {"body ranges overlapping",
         [](rc::PatchTables& t) {
             rc::BodyRangeRow r = t.body_ranges.back();
             // Starts the copy on the last byte of the original, so they share exactly one byte:
             // 0x0150 with length 7 would give 0x0156.
             r.rom_offset += r.length - 1;
             t.body_ranges.push_back(r);
         },
         "overlap"},
        {"a body range across a bank edge",
         [](rc::PatchTables& t) { t.body_ranges.push_back({t.block_id_count - 1, 0x3FFF, 2}); }, "crosses a bank"},
        {"a body range that is no instruction",
         [](rc::PatchTables& t) { t.body_ranges.back().length += 1; }, "not the bytes of its instructions"},
        {"known ranges not maximal",
         [](rc::PatchTables& t) { t.known[0].ranges = {{0x0151, 1}, {0x0152, 1}}; }, "touches"},
        {"known ranges missing a change", [](rc::PatchTables& t) { t.known[0].ranges = {{0x0151, 1}}; }, "miss"},
        {"known range outside the ROM",
         [](rc::PatchTables& t) { t.known[0].ranges.push_back({0x8000, 4}); }, "outside the ROM"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so damage doesn't add up.
        rc::PatchTables t = tables_;
        c.damage(t);
        const std::vector<std::string> failures = verify(t);
        bool named = false;
        // One damage can break several rules, so the expected message may stand anywhere in the
        // list.
        for (const std::string& f : failures) named = named || f.find(c.failure) != std::string::npos;
        EXPECT_TRUE(named) << c.name << ": " << (failures.empty() ? "no failure" : failures.front());
    }
}

TEST_F(PatchTablesPass, known_patches_that_cannot_be_compiled_are_errors) {
    struct Case {
        const char* file;
        // Empty means the file is not written at all, which is how missing.ips stays unreadable.
        // grow.ips writes one byte at the first offset past the image, making it a byte longer.
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"missing.ips", {}, "cannot read the known patch"},
        {"junk.ips", {'J', 'U', 'N', 'K'}, "does not apply"},
        {"grow.ips", ips(2 * rc::kWindow, {1}), "changes the ROM's size"},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) files_.push_back(write_file(dir_ + "/" + c.file, c.bytes));
        // Keeps the input's path, which the error must name, and replaces only the patch list.
        rc::Input input = input_;
        input.patches = {{c.file, ""}};
        // The pass can add handlers beyond those the maps need, so each case gets its own set.
        rc::HandlerSet hs = hs_;
        rc::PatchTables t;
        std::string error;
        EXPECT_FALSE(rc::build_patch_tables(rom_, input, prog_, hs, t, error)) << c.file;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(input.path), std::string::npos) << error;
    }
}

}  // namespace
