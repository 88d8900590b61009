// The size of what the generator writes for code a compiler finds hard: long
// straight runs of one instruction, as public test programs hold (runs of
// 2,000 INCs between calls). gcc's time on one function grows faster than
// its length: at -O2 a function of 1,000 such instructions takes it some
// seconds, one of 2,000 about a minute, one of 14,000 had not ended after
// half an hour. So no function may grow past 1,000 instructions, and no
// unit past what a compiler takes in about a minute (9,000 instructions in
// short functions), however long the runs are.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emit_blocks.h"
#include "emit_common.h"
#include "model.h"
#include "program.h"
#include "verify.h"

namespace {

constexpr size_t kFunctionBound = 1000;
constexpr size_t kUnitBound = 9000;

// A 32 KiB image: the home bank runs 2,000 INC B seven times, each run
// followed by a CALL, and ends with a jump back into the middle of the
// third run; bank 1 (an entry of the input) runs 2,000 INC C eight times
// between calls and returns.
struct LongRuns {
    rc::Rom rom;
    rc::Input input;

    LongRuns() {
        rom.path = "long_runs.gb";
        rom.bytes.assign(2 * rc::kWindow, 0xC9);  // RET wherever no code is put
        rom.bank_count = 2;
        put(0x0100, {0x00, 0xC3, 0x50, 0x01});              // NOP; JP $0150
        put(0x0150, {0xF3, 0x31, 0xFE, 0xDF, 0xC3, 0x00, 0x02});  // DI; LD SP,$DFFE; JP $0200
        put(0x0160, {0xC9});                                // RET
        unsigned at = 0x0200;
        for (int run = 0; run < 7; ++run) {
            for (int i = 0; i < 2000; ++i) rom.bytes[at++] = 0x04;  // INC B
            put(at, {0xCD, 0x60, 0x01});                            // CALL $0160
            at += 3;
        }
        const unsigned back = 0x0200 + 2 * 2003 + 1000;
        put(at, {0xC3, back & 0xFF, back >> 8});  // JP into the third run
        at = 0x4000;
        for (int run = 0; run < 8; ++run) {
            for (int i = 0; i < 2000; ++i) rom.bytes[rc::kWindow + (at++ & 0x3FFF)] = 0x0C;  // INC C
            put(rc::kWindow + (at & 0x3FFF), {0xCD, 0x60, 0x01});
            at += 3;
        }
        rom.bytes[rc::kWindow + (at & 0x3FFF)] = 0xC9;  // RET
        rom.file = rom.bytes;
        input.entries = {rc::Place{1, 0x4000}};
    }
    void put(size_t at, std::initializer_list<unsigned> code) {
        for (unsigned b : code) rom.bytes[at++] = static_cast<uint8_t>(b);
    }
};

struct Sizes {
    size_t largest_function = 0;
    size_t largest_unit = 0;
    size_t total = 0;
    std::set<std::string> places;  // "BB:AAAA" of every translated instruction
};

// Instructions are counted by their comment lines ("// 00:0150 ..."), each
// function from its opening line to the closing brace in column 0.
Sizes measure(const std::vector<std::string>& units) {
    static const std::regex opening(R"(^(extern "C" |static )uint64_t \w+\(GBContext\* ctx\) \{$)");
    static const std::regex instruction(R"(^(L_[0-9a-f]{4}:  |    )// ([0-9a-f]{2}:[0-9a-f]{4}) )");
    Sizes s;
    for (const std::string& unit : units) {
        std::istringstream lines(unit);
        std::string line;
        size_t in_unit = 0, in_function = 0;
        bool inside = false;
        while (std::getline(lines, line)) {
            if (!inside && std::regex_match(line, opening)) {
                inside = true;
                in_function = 0;
            } else if (inside && line == "}") {
                inside = false;
                s.largest_function = std::max(s.largest_function, in_function);
            } else if (std::smatch m; inside && std::regex_search(line, m, instruction)) {
                s.places.insert(m[2]);
                ++in_function;
                ++in_unit;
            }
        }
        s.largest_unit = std::max(s.largest_unit, in_unit);
        s.total += in_unit;
    }
    return s;
}

TEST(UnitSizes, long_straight_runs_become_functions_and_units_a_compiler_finishes) {
    const LongRuns image;
    rc::Program prog;
    rc::find_entries(image.rom, image.input, prog);
    rc::Options opt;
    opt.block_units = 4;  // what the build gives a 32 KiB image
    rc::form_blocks(image.rom, image.input, opt.block_units, prog);
    std::vector<std::string> failures;
    rc::verify_program(image.rom, image.input, prog, failures);
    EXPECT_TRUE(failures.empty()) << failures.front();

    const Sizes s = measure(rc::emit_block_units(opt, image.rom, image.input, prog));
    // Every instruction of both windows is translated; a cut block that
    // jumps into another one's stretch holds that stretch too, up to the
    // next cut, and no more than that is held twice.
    EXPECT_GE(s.places.size(), 7u * 2001 + 8u * 2001);
    EXPECT_LE(s.total, s.places.size() + 1000);
    EXPECT_LE(s.largest_function, kFunctionBound);
    EXPECT_LE(s.largest_unit, kUnitBound);
}

}  // namespace
