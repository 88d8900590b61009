// The game layer on translated code: a cartridge that holds, at the game's
// own banks and addresses, the reads the layer's pc-keyed hook sites expect
// (tests/game_translated/make_sites_rom.cpp), translated by the generator
// with the game's own input file, runs with the layer installed on the
// translated code and on the interpreter in co-simulation. Both machines
// must stay equal, and every site must recognise its reads as often on the
// one as on the other: a site keyed on the program counter that saw the
// instruction's own address on one engine and the next one's on the other
// would count (and act) on only one of them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/harness.h"
#include "game/gate.h"
#include "game/options.h"
#include "game/site_counts.h"
#include "game/slots.h"
#include "runtime/bus.h"
#include "runtime/cpu.h"
#include "runtime/game_interface.h"
#include "runtime/wide_view.h"
#include "tests/game/fixture.h"

namespace {

constexpr uint64_t kFrames = 10000;

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The immediate sites of the game's input file, as bank << 16 | address.
std::set<uint32_t> override_sites() {
    std::set<uint32_t> sites;
    std::ifstream in(std::string(KESTRUN_SOURCE_DIR) + "/game/vellora.input");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, place;
        if (!(words >> word >> place) || word != "override") continue;
        const size_t colon = place.find(':');
        if (colon == std::string::npos) continue;
        sites.insert(uint32_t(std::stoul(place.substr(0, colon), nullptr, 16) << 16 |
                              std::stoul(place.substr(colon + 1), nullptr, 16)));
    }
    return sites;
}

// What each machine's hooks did, attributed by the context the runtime
// passed: the layer's own site counts moved during that call.
struct Tally {
    GBContext* ctx[2] = {};
    uint64_t sites[2][kVelloraSiteCount] = {};
    std::map<uint32_t, uint64_t> immediates[2];
    std::set<uint32_t> listed;
    decltype(gb_custom_read_tap) tap = nullptr;
    decltype(gb_custom_read_override) read_override = nullptr;
    decltype(gbrt_imm_override_hook) imm = nullptr;

    int which(const GBContext* c) const { return c == ctx[0] ? 0 : 1; }
    void moved(const GBContext* c, const uint64_t (&before)[kVelloraSiteCount]) {
        const uint64_t* now = vellora_site_counts();
        uint64_t* mine = sites[which(c)];
        for (int i = 0; i < kVelloraSiteCount; ++i) mine[i] += now[i] - before[i];
    }
};
Tally s_tally;

void counted_tap(GBContext* ctx, uint16_t address) {
    uint64_t before[kVelloraSiteCount];
    std::memcpy(before, vellora_site_counts(), sizeof before);
    s_tally.tap(ctx, address);
    s_tally.moved(ctx, before);
}

uint8_t counted_override(GBContext* ctx, uint16_t address, uint8_t value) {
    uint64_t before[kVelloraSiteCount];
    std::memcpy(before, vellora_site_counts(), sizeof before);
    const uint8_t answer = s_tally.read_override(ctx, address, value);
    s_tally.moved(ctx, before);
    return answer;
}

// The interpreter asks about every LD r,n and ALU immediate; the translated
// code only at the listed sites, which are the ones compared.
uint8_t counted_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate) {
    const uint32_t key = uint32_t(bank) << 16 | address;
    if (s_tally.listed.count(key)) ++s_tally.immediates[s_tally.which(ctx)][key];
    return s_tally.imm(ctx, bank, address, immediate);
}

TEST(TranslatedLayer, every_site_fires_alike_on_translated_code_and_the_interpreter) {
    const std::vector<uint8_t> rom = read_file(KESTRUN_SITES_ROM);
    ASSERT_FALSE(rom.empty()) << KESTRUN_SITES_ROM;
    ASSERT_TRUE(vellora_rom_is_game(rom.data(), rom.size()));
    ASSERT_EQ(vellora_build_is_game(), 1) << "the generator's own gate refused the image";

    gamefix::clear_runtime_hooks();
    gamefix::StateDir state;
    vellora_set_expanded_view(1);
    GBContext* a = gamefix::game_context(rom);
    GBContext* b = gamefix::game_context(rom);
    game_on_init(a);
    game_on_init(b);
    ASSERT_NE(gb_custom_read_tap, nullptr);
    ASSERT_NE(gb_custom_read_override, nullptr);
    ASSERT_NE(gbrt_imm_override_hook, nullptr);

    s_tally = Tally{};
    s_tally.ctx[0] = a;
    s_tally.ctx[1] = b;
    s_tally.listed = override_sites();
    ASSERT_EQ(s_tally.listed.size(), 149u);
    s_tally.tap = gb_custom_read_tap;
    s_tally.read_override = gb_custom_read_override;
    s_tally.imm = gbrt_imm_override_hook;
    gb_custom_read_tap = counted_tap;
    gb_custom_read_override = counted_override;
    gbrt_imm_override_hook = counted_imm;

    GBCosimOptions options{};
    options.engine_a = 0;
    options.engine_b = 1;
    options.stride = 70224;  // one frame between state hashes
    options.frame_limit = kFrames;
    options.audit_interval = 1000;
    GBCosimResult result{};
    EXPECT_EQ(gb_run_cosim(a, b, &options, &result), 1);
    EXPECT_EQ(result.matched, 1) << result.message;
    EXPECT_EQ(result.frames, kFrames);

    // The extended slots took the game's table to its full size.
    EXPECT_EQ(vellora_slot_count(a), 157);
    EXPECT_EQ(vellora_slot_count(b), 157);

    // 0x13:0x4484 is left out of the image: the read there is followed by
    // the slot module's dispatch at 0x4484, which the co-simulation's
    // interpreter side never offers to the layer.
    for (int i = 0; i < kVelloraSiteCount; ++i) {
        SCOPED_TRACE(vellora_site_name(i));
        EXPECT_EQ(s_tally.sites[0][i], s_tally.sites[1][i]);
        if (i != kSiteExtraDraw) {
            EXPECT_GE(s_tally.sites[0][i], kFrames);
        }
    }
    for (uint32_t site : {0x014CD1u, 0x014CFEu, 0x001CB6u, 0x03730Eu, 0x1A70CBu, 0x1A78E2u}) {
        SCOPED_TRACE(site);
        EXPECT_GT(s_tally.immediates[0][site], 0u);
    }
    EXPECT_EQ(s_tally.immediates[0], s_tally.immediates[1]);

    gamefix::clear_runtime_hooks();
    gb_context_destroy(a);
    gb_context_destroy(b);
}

}  // namespace
