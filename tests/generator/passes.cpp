// The recompiler's passes on small synthetic images.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <stdlib.h>
#include <string>
#include <vector>

#include "decode.h"
#include "emit_handlers.h"
#include "handlers.h"
#include "model.h"
#include "program.h"
#include "verify.h"

namespace {

// Builds tiny cartridge images in memory and runs the recompiler's stages on them, from cartridge
// and input-file checks to handler tables and the entries and blocks of a program. `make_rom`
// supplies the zero-filled image, and the tests and fixtures write code into its `bytes`, then
// copy that to `file` so both views agree before a pass reads them. Handler tests look ids up
// through the shared `HandlerSet`. Program tests need `find_entries` before `form_blocks`, and
// both before `verify_program`.
rc::Rom make_rom(int banks, uint8_t cart_type) {
    rc::Rom rom;
    rom.path = "test.gb";
    rom.file.assign(static_cast<size_t>(banks) * rc::kWindow, 0x00);
    rom.file[0x147] = cart_type;
    rom.bank_count = banks;
    rom.bytes = rom.file;
    if (banks < 2) rom.bytes.resize(2 * rc::kWindow, 0xFF);
    rom.cart_type = cart_type;
    return rom;
}

// `refusal` is a fragment looked for inside the error text, so the message may say more around it.
struct RefusalCase {
    int banks;
    uint8_t cart_type;
    const char* refusal;  // nullptr: accepted
};

// Sizes are given in 16 KiB banks: 64 banks make 1 MiB and 256 make 4 MiB. The pairs sit on either
// side of each limit: 256 against 257 banks, and MBC1 at 32 against 64. The 64-bank MBC3 shows
// that the 1 MiB refusal depends on the cartridge type and not on size alone.
TEST(RomRefusal, images_the_dispatchers_or_the_home_map_cannot_serve_are_refused) {
    const RefusalCase cases[] = {
        {2, 0x00, nullptr},
        {256, 0x19, nullptr},               // 4 MiB MBC5: 256 banks, the most 8 bank bits reach
        {257, 0x19, "at most 256 banks"},
        {32, 0x03, nullptr},                // 512 KiB MBC1: mode 1 changes nothing in the home window
        {64, 0x01, "MBC1 cartridge of 1 MiB"},
        {128, 0x02, "MBC1 cartridge of 1 MiB"},
        {64, 0x13, nullptr},                // MBC3 of 1 MiB
    };
    for (const RefusalCase& c : cases) {
        const rc::Rom rom = make_rom(c.banks, c.cart_type);
        std::string error;
        const bool ok = rc::check_rom_supported(rom, error);
        // The cast makes the type print as a number; a `uint8_t` would go to the stream as a
        // character.
        EXPECT_EQ(ok, c.refusal == nullptr) << c.banks << " banks, type " << int(c.cart_type);
        if (c.refusal) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
    }
}

// `mkstemp` replaces the X's in place, so the template has to be a writable array and not a
// pointer to a literal. The file is closed, and so flushed, before its path is returned; the
// caller removes it.
std::string write_temp(const std::string& text) {
    char path[] = "/tmp/kestrun_input_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

// Each directive appears once with its own address, so a value stored in the wrong list shows up.
// The size assertions are fatal because the lines after them index into those lists.
TEST(InputFile, directives_are_read_into_places) {
    const std::string path = write_temp(
        "# comment\n"
        "entry 01:4000\n"
        "symbol farcall 00:0540   # trailing comment\n"
        "override 03:5123\n"
        "data 02:7000-70ff\n"
        "jumptable 00:0200 10\n"
        "stop 00:0300\n"
        "config interpreter_disabled 0\n"
        "patch fixes/hang.ips A fix for a hang\n");
    rc::Input in;
    std::string error;
    ASSERT_TRUE(rc::load_input(path, in, error)) << error;
    std::remove(path.c_str());
    ASSERT_EQ(in.entries.size(), 1u);
    EXPECT_EQ(in.entries[0].bank, 1);
    EXPECT_EQ(in.entries[0].addr, 0x4000);
    ASSERT_EQ(in.symbols.size(), 1u);
    EXPECT_EQ(in.symbols[0].first, "farcall");
    EXPECT_EQ(in.symbols[0].second.addr, 0x0540);
    EXPECT_EQ(in.overrides.count(rc::Place{3, 0x5123}.key()), 1u);
    ASSERT_EQ(in.data.size(), 1u);
    // The end of a data range is inclusive: `7000-70ff` keeps 0x70FF as its last byte.
    EXPECT_EQ(in.data[0].last, 0x70FF);
    ASSERT_EQ(in.jump_tables.size(), 1u);
    // The count is read as hexadecimal, so the text `10` means 16 table entries.
    EXPECT_EQ(in.jump_tables[0].count, 0x10);
    EXPECT_EQ(in.stops.count(rc::Place{0, 0x0300}.key()), 1u);
    EXPECT_EQ(in.config.at("interpreter_disabled"), 0);
    ASSERT_EQ(in.patches.size(), 1u);
    EXPECT_EQ(in.patches[0].description, "A fix for a hang");
}

TEST(InputFile, malformed_lines_are_errors_naming_the_line) {
    const char* const bad[] = {
        "entry 4000\n",                // no bank
        "entry 01:0100\n",             // home address with a bank
        "entry 00:4000\n",             // switchable address without a bank
        "entry 01:8000\n",             // not ROM
        "symbol 9lives 00:0100\n",     // not an identifier
        "symbol a-b 00:0100\n",
        "data 01:4000-8000\n",         // crosses the window
        "data 01:5000-4000\n",         // backwards
        "jumptable 00:0200 0\n",
        "config colour 1\n",           // unknown key
        "config model x\n",
        "frobnicate 00:0000\n",        // unknown directive
    };
    for (const char* line : bad) {
        const std::string path = write_temp(std::string("entry 00:0100\n") + line);
        rc::Input in;
        std::string error;
        EXPECT_FALSE(rc::load_input(path, in, error)) << line;
        EXPECT_NE(error.find(":2:"), std::string::npos) << line << " -> " << error;
        std::remove(path.c_str());
    }
}

// A two-bank image built for the table's edge cases. Map 0 is bank 0 in the home window, map 1 is
// the same bank without the home override sites, map 2 is bank 1, and maps from 3 on lie beyond
// the image. In each map, indexes below 0x4000 are the normal reading of an offset, and the same
// offset plus 0x4000 is its HALT-bug reading, where the opcode byte is fetched twice.
class HandlerTables : public ::testing::Test {
protected:
    void SetUp() override {
        rom_ = make_rom(2, 0x19);
        uint8_t* b0 = rom_.bytes.data();
        uint8_t* b1 = rom_.bytes.data() + rc::kWindow;
        b0[0x0100] = 0x3E;  // LD A,$12 (override site)
        b0[0x0101] = 0x12;
        b0[0x3FFE] = 0x01;  // LD BC,nn with its operand past the window
        b0[0x3FFF] = 0x08;  // LD (nn),SP, past the window in both readings
        // By offset: 0 is JR -110, 2 and 4 are STOP with different second bytes, 6 and 7 are two
        // illegal opcodes, and 8 is a CB-prefixed pair. The tests below rely on these positions.
        const uint8_t bank1[] = {0x18, 0x92, 0x10, 0x55, 0x10, 0x00, 0xD3, 0xFD, 0xCB, 0x11};
        std::copy(std::begin(bank1), std::end(bank1), b1);
        rom_.file = rom_.bytes;
        // The site has to be in the input before `build_handlers` runs, since being an override
        // site is part of the handler's key.
        input_.overrides.insert(rc::Place{0, 0x0100}.key());
        rc::build_handlers(rom_, input_, hs_);
    }

    // Goes from map to contents to handler id. Maps may share one contents table, so a write
    // through `map_of` changes every map that points to the same table.
    int32_t at(int map, int index) const { return hs_.contents[hs_.map_of[map]][index]; }
    const rc::HandlerKey& key(int map, int index) const { return hs_.keys[at(map, index)]; }

    rc::Rom rom_;
    rc::Input input_;
    rc::HandlerSet hs_;
};

TEST_F(HandlerTables, tables_built_from_the_image_pass_verification) {
    std::vector<std::string> failures;
    rc::verify_handlers(rom_, input_, hs_, failures);
    // The streamed message is evaluated only when the expectation fails, so `front()` is not
    // called on an empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // Groups hold up to 512 handlers, rounded up: 512 keys need one group, 513 need two.
    EXPECT_EQ(hs_.group_count(), static_cast<int>((hs_.keys.size() + 511) / 512));
}

TEST_F(HandlerTables, verification_finds_a_damaged_map_entry) {
    // The replacement is a valid id taken from the same map, so a range check alone would not
    // catch it; the verifier has to compare the handler with the bytes at that place.
    hs_.contents[hs_.map_of[2]][0x0002] = at(2, 0x0000);  // STOP's place now runs the JR
    std::vector<std::string> failures;
    rc::verify_handlers(rom_, input_, hs_, failures);
    EXPECT_FALSE(failures.empty());
}

TEST_F(HandlerTables, banks_beyond_the_image_share_one_map_of_rst38) {
    const int shared = hs_.map_of[3];
    for (int m = 3; m < rc::kMapCount; ++m) EXPECT_EQ(hs_.map_of[m], shared) << "map " << m;
    EXPECT_NE(hs_.map_of[2], shared);
    // A set drops repeats, so its size is the number of different handlers in the whole shared
    // map.
    std::set<int32_t> ids(hs_.contents[shared].begin(), hs_.contents[shared].end());
    EXPECT_EQ(ids.size(), 2u);  // RST 38, normal and HALT-bug
    EXPECT_EQ(rc::key_instr(key(3, 0x3FFF)).flow, rc::Flow::Rst);
    EXPECT_TRUE(key(3, 0x7FFF).halt_bug);
}

TEST_F(HandlerTables, home_override_sites_are_in_map_0_only) {
    EXPECT_TRUE(key(0, 0x0100).override_site);
    // 0x4100 is offset 0x0100 in the HALT-bug half, where LD A,n takes its own opcode 0x3E as the
    // immediate.
    EXPECT_TRUE(key(0, 0x4100).override_site);  // the HALT-bug half asks too
    EXPECT_FALSE(key(1, 0x0100).override_site);
    EXPECT_EQ(key(1, 0x0100).bytes[1], 0x12);
    EXPECT_NE(at(0, 0x0101), -1);
    // The operand byte 0x12 also decodes as an instruction of its own, LD (DE),A. It is no
    // override site, so both maps can use the same handler for it.
    EXPECT_EQ(at(0, 0x0101), at(1, 0x0101));
}

// LD BC,nn at 0x3FFE normally needs 0x3FFE to 0x4000, one byte too many. With the opcode fetched
// twice it reads 0x3FFE, 0x3FFE, 0x3FFF and fits. LD (nn),SP at 0x3FFF runs over in both readings.
TEST_F(HandlerTables, operands_past_the_window_end_use_bank_end_forms_keyed_by_opcode) {
    EXPECT_EQ(key(0, 0x3FFE).kind, rc::HandlerKind::BankEnd);
    EXPECT_EQ(key(0, 0x3FFE).bytes[0], 0x01);
    EXPECT_EQ(key(0, 0x7FFE).kind, rc::HandlerKind::Normal);  // HALT-bug reading: opcode twice, then 0x3FFF
    EXPECT_EQ(key(0, 0x3FFF).kind, rc::HandlerKind::BankEnd);
    EXPECT_EQ(key(0, 0x7FFF).kind, rc::HandlerKind::BankEnd);
    EXPECT_TRUE(key(0, 0x7FFF).halt_bug);
    EXPECT_EQ(at(0, 0x3FFE), at(1, 0x3FFE));  // same opcode and variant, one handler
}

// STOP's second byte is not part of its key, so 0x55 and 0x00 give one handler per reading.
// Illegal opcodes go further: one handler serves different opcodes and both halves.
TEST_F(HandlerTables, stop_and_illegal_opcodes_share_their_handlers) {
    EXPECT_EQ(at(2, 0x0002), at(2, 0x0004));  // STOP $55 and STOP $00
    EXPECT_EQ(key(2, 0x0002).kind, rc::HandlerKind::Stop);
    EXPECT_NE(at(2, 0x4002), at(2, 0x0002));  // the HALT-bug STOP is its own handler
    EXPECT_EQ(at(2, 0x0006), at(2, 0x0007));  // 0xD3 and 0xFD
    EXPECT_EQ(at(2, 0x0006), at(2, 0x4006));  // in both halves
    EXPECT_EQ(key(2, 0x0006).kind, rc::HandlerKind::Illegal);
    EXPECT_NE(at(2, 0x0000), at(1, 0x0000));  // NOP and JR differ: no other merges
}

TEST_F(HandlerTables, halt_bug_half_reads_the_opcode_again) {
    // The bytes CB 11 are read here as CB CB, which is SET 1,E; the 0x11 is never reached.
    EXPECT_EQ(rc::disassemble(rc::key_instr(key(2, 0x4008)), 0), "SET 1,E");
    const rc::Instr jr = rc::key_instr(key(2, 0x0000));
    // The displacement is signed: 0x92 is 146, and 146 - 256 = -110.
    EXPECT_EQ(jr.e8(), -110);
    const rc::Instr jr_hb = rc::key_instr(key(2, 0x4000));
    EXPECT_EQ(jr_hb.e8(), 0x18);  // the opcode is its own displacement
    for (int k = 0; k < 256; ++k) EXPECT_EQ(hs_.keys[k].kind, rc::HandlerKind::CbPage);
}

// Walks the maps in order and allows an id only if it was seen before or is the next unused one.
// With `next` at 300, id 300 is new, 299 is a repeat and 301 fails because 300 was skipped. CB
// page ids come before the first map id, so they pass as repeats.
TEST_F(HandlerTables, map_ids_follow_the_order_of_first_appearance) {
    int32_t next = rc::kCbPageIds;
    for (int m = 0; m < rc::kMapCount; ++m)
        for (int i = 0; i < rc::kMapEntries; ++i) {
            const int32_t id = at(m, i);
            ASSERT_LE(id, next) << "map " << m << " index " << i;
            if (id == next) ++next;
        }
    EXPECT_EQ(next, hs_.map_id_end);
}

// A small program with every kind of entry, an overlapping decode, data, a
// jump cycle between two functions and code at one address in two banks.
class ProgramForm : public ::testing::Test {
protected:
    void SetUp() override {
        rom_ = make_rom(4, 0x19);
        auto put = [&](int bank, unsigned addr, std::initializer_list<unsigned> code) {
            // Addresses are given as the CPU sees them; the mask turns 0x4000 in bank 2 into
            // offset 0 of that bank.
            size_t at = (size_t)bank * rc::kWindow + (addr & 0x3FFF);
            for (unsigned b : code) rom_.bytes[at++] = (uint8_t)b;
        };
        put(0, 0x0000, {0xC3, 0x50, 0x01});              // JP $0150
        put(0, 0x0028, {0xFF});                          // RST $38
        put(0, 0x0038, {0xC9});                          // RET
        put(0, 0x0040, {0xC3, 0x00, 0x02});              // JP $0200
        for (unsigned v : {0x48u, 0x50u, 0x58u, 0x60u}) put(0, v, {0xD9});  // RETI
        put(0, 0x0100, {0x00, 0xC3, 0x50, 0x01});        // NOP; JP $0150
        // LD A,$18 / LD (BC),A / CALL $0300 / JR $0150; from $0151 the operand
        // byte $18 reads as JR +2, to the INC BC inside the CALL's operand.
        put(0, 0x0150, {0x3E, 0x18, 0x02, 0xCD, 0x00, 0x03, 0x18, 0xF8});
        put(0, 0x0200, {0xC3, 0x10, 0x02});              // JP $0210
        put(0, 0x0210, {0xC3, 0x00, 0x02});              // JP $0200
        put(0, 0x0300, {0xC9});                          // RET
        for (unsigned a = 0x0400; a < 0x0410; ++a) put(0, a, {0xD3});  // data (illegal as code)
        put(1, 0x4000, {0x3E, 0x01, 0xC9});              // LD A,1; RET
        put(2, 0x4000, {0xC9});                          // RET
        rom_.file = rom_.bytes;
        // Only places that have to be named are listed. 0x0300 is left to be found through the
        // CALL, and the start and vector addresses are not listed either.
        input_.entries = {rc::Place{0, 0x0152}, rc::Place{0, 0x0151}, rc::Place{0, 0x0200}, rc::Place{0, 0x0210}, rc::Place{2, 0x4000}};
        input_.symbols = {{"bank1_fn", rc::Place{1, 0x4000}}, {"tbl", rc::Place{0, 0x0400}}};
        // The last address is inclusive and covers exactly the sixteen 0xD3 bytes written above.
        input_.data.push_back(rc::DataRange{rc::Place{0, 0x0400}, 0x040F});
        rc::find_entries(rom_, input_, prog_);
        rc::form_blocks(rom_, input_, 2, prog_);
    }

    const rc::Entry& entry(uint8_t bank, uint16_t addr) const {
        const rc::Entry* e = prog_.entry(rc::Place{bank, addr});
        EXPECT_NE(e, nullptr) << std::hex << int(bank) << ":" << addr;
        return *e;
    }

    rc::Rom rom_;
    rc::Input input_;
    rc::Program prog_;
};

TEST_F(ProgramForm, passes_verification) {
    std::vector<std::string> failures;
    rc::verify_program(rom_, input_, prog_, failures);
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST_F(ProgramForm, wrappers_take_vector_symbol_and_place_names) {
    const std::pair<rc::Place, const char*> names[] = {
        {{0, 0x0000}, "rst_00"},      {{0, 0x0028}, "rst_28"},       {{0, 0x0038}, "func_0038"},
        {{0, 0x0040}, "int_vblank"},  {{0, 0x0048}, "int_lcd_stat"}, {{0, 0x0050}, "int_timer"},
        {{0, 0x0058}, "int_serial"},  {{0, 0x0060}, "int_joypad"},   {{0, 0x0100}, "gb_main"},
        {{0, 0x0300}, "func_0300"},   {{1, 0x4000}, "sym_bank1_fn"}, {{2, 0x4000}, "func_02_4000"},
        {{0, 0x0400}, "sym_tbl"},
    };
    // A symbol name wins over the place name, and the bank number appears only for switchable
    // addresses. 0x0038 gets a plain `func_` name, unlike the other two RST targets.
    for (const auto& [place, name] : names) EXPECT_EQ(entry(place.bank, place.addr).wrapper, name);
}

TEST_F(ProgramForm, an_entry_on_data_gets_a_code_less_wrapper_with_an_id) {
    const rc::Entry& tbl = entry(0, 0x0400);
    // -1 means no body. The wrapper still exists and has an id, but the address stays out of the
    // dispatcher's keys.
    EXPECT_EQ(tbl.body, -1);
    EXPECT_EQ(prog_.codeless_ids.count(prog_.entry_at.at(rc::Place{0, 0x0400}.key())), 1u);
    EXPECT_EQ(prog_.keys.home.count(0x0400), 0u);
}

TEST_F(ProgramForm, dispatcher_keys_are_instruction_starts_of_every_decoding) {
    const auto& home = prog_.keys.home;
    EXPECT_EQ(home.at(0x0000), "rst_00");
    EXPECT_EQ(home.at(0x0100), "gb_main");
    EXPECT_EQ(home.at(0x0101), "gb_main");  // not an entry: the wrapper of the block it was reached from
    EXPECT_EQ(home.count(0x0151), 1u);      // the overlapping decoding's start
    EXPECT_EQ(home.count(0x0155), 1u);
    EXPECT_EQ(home.count(0x0154), 0u);      // an operand byte in every decoding
    EXPECT_EQ(home.count(0x0001), 0u);
    const auto& banked = prog_.keys.banked.at(0x4000);
    // Banked keys go by address first, then by bank, so one address holds a separate wrapper for
    // bank 1 and bank 2.
    EXPECT_EQ(banked.size(), 2u);
    EXPECT_EQ(banked.at(1), "sym_bank1_fn");
    EXPECT_EQ(banked.at(2), "func_02_4000");
    EXPECT_EQ(prog_.keys.banked.count(0x4001), 0u);
}

TEST_F(ProgramForm, a_block_inside_a_larger_one_is_reached_through_a_forwarder) {
    // $0152 is reached by falling through from $0150, so its block lies
    // inside every block that runs through $0150.
    const rc::Entry& e152 = entry(0, 0x0152);
    ASSERT_GE(e152.block, 0);
    // The entry keeps its own block index, but that block is not kept; `body` names the larger
    // block that holds its code. Anything that needs the code of an entry has to follow `body`,
    // not `block`.
    EXPECT_FALSE(prog_.blocks[e152.block].kept);
    ASSERT_GE(e152.body, 0);
    const rc::Block& body = prog_.blocks[e152.body];
    EXPECT_TRUE(body.kept);
    EXPECT_TRUE(body.instrs.count(0x0150) && body.instrs.count(0x0152) && body.instrs.count(0x0156));
    EXPECT_GE(body.wrappers.size(), 2u);
    // `rfind` with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(body.body_name.rfind("body_", 0), 0u);
}

TEST_F(ProgramForm, only_jumps_on_a_cycle_between_functions_test_stopped) {
    const rc::Entry& a = entry(0, 0x0200);
    const rc::Entry& b = entry(0, 0x0210);
    // A tested jump is keyed by the body it is in and the address of the jump instruction, not by
    // its target.
    EXPECT_EQ(prog_.tested_jumps.count({a.body, 0x0200}), 1u);
    EXPECT_EQ(prog_.tested_jumps.count({b.body, 0x0210}), 1u);
    EXPECT_EQ(prog_.tested_jumps.count({entry(0, 0x0040).body, 0x0040}), 0u);  // into the cycle, not on it
}


// Calls into the switchable window from home-bank code, each after its own
// shape of bank selection: the bank a constant selected is followed; one
// changed or lost on the way is not guessed.
TEST(BankedCalls, a_call_after_a_constant_bank_selection_lands_in_that_bank) {
    struct Case {
        const char* what;
        uint8_t cart_type;
        std::vector<uint8_t> code;  // at 0x0150, then RET
        int bank;                   // the bank of the entry at 0x4100 found (-1: none)
    };
    const Case cases[] = {
        {"LD A,n; LD (2000),A; CALL", 0x19, {0x3E, 0x05, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x41}, 5},
        {"other loads between", 0x19,
         {0x3E, 0x06, 0xEA, 0x00, 0x20, 0xE0, 0x91, 0x3E, 0x03, 0xE0, 0x70, 0x01, 0x34, 0x12, 0xCD, 0x00, 0x41}, 6},
        {"JP", 0x19, {0x3E, 0x07, 0xEA, 0x00, 0x21, 0xC3, 0x00, 0x41}, 7},
        {"CALL NZ", 0x19, {0x3E, 0x02, 0xEA, 0x00, 0x20, 0xC4, 0x00, 0x41}, 2},
        {"MBC5's bit 8 cleared", 0x19, {0x3E, 0x04, 0xEA, 0x00, 0x20, 0xAF, 0xEA, 0x00, 0x30, 0xCD, 0x00, 0x41}, 4},
        {"MBC1: bank 0 selects 1", 0x03, {0x3E, 0x00, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x41}, 1},
        {"MBC1: five bits", 0x03, {0x3E, 0x23, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x41}, 3},
        {"A changed before the write", 0x19, {0x3E, 0x05, 0x3C, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x41}, -1},
        {"A read from memory", 0x19, {0xF0, 0x91, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x41}, -1},
        {"a call between: its callee may switch", 0x19,
         {0x3E, 0x05, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x03, 0xCD, 0x00, 0x41}, -1},
        {"a store through HL between", 0x19, {0x3E, 0x05, 0xEA, 0x00, 0x20, 0x77, 0xCD, 0x00, 0x41}, -1},
        {"SET through HL between", 0x19, {0x3E, 0x05, 0xEA, 0x00, 0x20, 0xCB, 0xC6, 0xCD, 0x00, 0x41}, -1},
        {"BIT through HL reads only", 0x19, {0x3E, 0x05, 0xEA, 0x00, 0x20, 0xCB, 0x46, 0xCD, 0x00, 0x41}, 5},
        {"XOR A selects 0: MBC1's bank 1", 0x03, {0xAF, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x41}, 1},
        {"a bank beyond the image", 0x19, {0x3E, 0x30, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x41}, -1},
        {"the RAM enable is no bank", 0x19, {0x3E, 0x05, 0xEA, 0x00, 0x00, 0xCD, 0x00, 0x41}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rc::Rom rom = make_rom(8, c.cart_type);
        size_t at = 0x0100;
        for (uint8_t b : {0x00, 0xC3, 0x50, 0x01}) rom.bytes[at++] = b;
        at = 0x0150;
        for (uint8_t b : c.code) rom.bytes[at++] = b;
        // `at` now points just past the case's code, so the RET closes the path that returns from
        // the call.
        rom.bytes[at] = 0xC9;
        rom.bytes[0x0300] = 0xC9;
        // Each switchable bank has a RET at 0x4100, so a wrong bank would also decode cleanly and
        // only the bank number tells the results apart.
        for (int bank = 1; bank < 8; ++bank) rom.bytes[size_t(bank) * rc::kWindow + 0x0100] = 0xC9;
        rom.file = rom.bytes;
        rc::Input input;
        rc::Program prog;
        rc::find_entries(rom, input, prog);
        int found = -1, count = 0;
        for (const rc::Entry& e : prog.entries)
            if (e.place.addr == 0x4100) found = e.place.bank, ++count;
        EXPECT_EQ(found, c.bank);
        // `found` keeps the last match, so the count is needed to catch an analysis that adds
        // several banks and happens to end on the right one.
        EXPECT_LE(count, 1);
        // The program must also pass verification when the call's bank is unknown, so the later
        // passes run for the -1 cases too.
        rc::form_blocks(rom, input, 2, prog);
        std::vector<std::string> failures;
        rc::verify_program(rom, input, prog, failures);
        EXPECT_TRUE(failures.empty()) << failures.front();
    }
}

}  // namespace
