// The game layer on translated code: a cartridge that holds, at the game's
// own banks and addresses, the reads the layer's pc-keyed hook sites expect,
// an immediate instruction at every override site, and the code after which
// the layer moves the game on itself (tests/game_translated/make_sites_rom.cpp),
// translated by the generator with the game's own input file, runs with the
// layer installed on the translated code and on the interpreter in
// co-simulation. Both machines must stay equal, and every read site and
// every immediate site must be asked as often on the one as on the other: a
// site keyed on the program counter that saw the instruction's own address
// on one engine and the next one's on the other would count (and act) on
// only one of them. The step hook's calls and the dispatch override's
// transfers replace code natively, which the interpreter never offers the
// layer: they are taken on the translated code alone, each from the state
// that makes the layer take it, and counted.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "game/layer.h"
#include "game/options.h"
#include "game/site_counts.h"
#include "game/slots.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "game/view/widen.h"
#include "runtime/bus.h"
#include "runtime/cpu.h"
#include "runtime/game_interface.h"
#include "runtime/wide_view.h"
#include "tests/game/fixture.h"
#include "tests/game/view_world.h"
#include "tests/game_translated/translated_machine.h"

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
    // Each listed site's answers in the order given, folded (FNV-1a), and
    // how many of them differed from the ROM's byte.
    std::map<uint32_t, uint64_t> answers[2];
    std::map<uint32_t, uint64_t> changed[2];
    std::set<uint32_t> listed;
    GBReadTap tap = nullptr;
    GBReadOverride read_override = nullptr;
    GBImmOverrideHook imm = nullptr;

    int which(const GBContext* c) const { return c == ctx[0] ? 0 : 1; }
    void moved(const GBContext* c, const uint64_t (&before)[kVelloraSiteCount]) {
        const uint64_t* now = vellora_site_counts();
        uint64_t* mine = sites[which(c)];
        for (int i = 0; i < kVelloraSiteCount; ++i) mine[i] += now[i] - before[i];
    }
};
Tally s_tally;
// A site whose answer machine b alone gets changed (0: none).
uint32_t s_tampered = 0;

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
    // The script positions are counted by the router at the script dispatch.
    uint64_t before[kVelloraSiteCount];
    std::memcpy(before, vellora_site_counts(), sizeof before);
    uint8_t answer = s_tally.imm(ctx, bank, address, immediate);
    s_tally.moved(ctx, before);
    if (key == s_tampered && s_tally.which(ctx) == 1) answer ^= 0x01;
    if (s_tally.listed.count(key)) {
        const int m = s_tally.which(ctx);
        ++s_tally.immediates[m][key];
        auto [at, fresh] = s_tally.answers[m].try_emplace(key, 0xCBF29CE484222325ull);
        at->second = (at->second ^ answer) * 0x100000001B3ull;
        if (answer != immediate) ++s_tally.changed[m][key];
    }
    return answer;
}


// The transfers of the form button, the flier's and charger's form routines
// and the stubs beyond 0xC374 and the slots', each taken once on the
// translated code alone.
void take_added_transfers(translated::Machine& m) {
    using translated::kHer;
    // The climber's button, her control from her own pad read in the
    // movement pass: the game's transformation 0x06:0x4015 called.
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    m.wram(0xCB1B) = 0x1F;
    m.wram(0xCB72) = 0;
    vellora_transform_request(1);
    EXPECT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    EXPECT_TRUE(m.call(0x01, 0x1E10, kHer, 3));
    EXPECT_TRUE(m.call(0x01, 0x130B, kHer, 3));
    EXPECT_EQ(m.wram(0xCFF8), 0x5A);
    // Her form routines at her stub, Right held.
    struct Form {
        uint8_t form;
        uint16_t routine;
        uint32_t speed;
    };
    for (const Form f : {Form{3, 0x751F, 0}, Form{3, 0x6D3A, 0x100}, Form{2, 0x5F1E, 0}}) {
        m.wram(0xCB72) = f.form;
        m.routine(0, 0x0D, f.routine);
        for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = uint8_t(f.speed >> (8 * k));
        m.slot(0, 49) = 1;
        m.pad(translated::kRight, 0);
        EXPECT_TRUE(m.call(0x0D, uint16_t(kHer + 26), kHer, 3)) << std::hex << f.routine;
    }
    m.pad(0, 0);
    m.wram(0xCB72) = 0;
    // The fixed stubs and their echoes, a list node's stub and its echo.
    struct Stub {
        uint16_t at, held;
        uint8_t svbk;
    };
    for (const Stub st : {Stub{0xC385, 0xC385, 1}, Stub{0xFFA1, 0xFFA1, 1}, Stub{0xFFA3, 0xFFA3, 1},
                          Stub{0xE374, 0xC374, 1}, Stub{0xE385, 0xC385, 1}, Stub{0xDD42, 0xDD42, 7},
                          Stub{0xFD42, 0xDD42, 7}}) {
        gb_write8(m.ctx, 0xFF70, st.svbk);
        gb_write8(m.ctx, st.held, 0xC3);
        gb_write8(m.ctx, uint16_t(st.held + 1), uint8_t(translated::kReturnSpot));
        gb_write8(m.ctx, uint16_t(st.held + 2), uint8_t(translated::kReturnSpot >> 8));
        m.ctx->sp = 0xCFF0;
        EXPECT_TRUE(m.run(0x01, st.at, st.svbk)) << std::hex << st.at;
    }
}

TEST(TranslatedLayer, every_listed_site_fires_on_translated_code_alike_where_the_interpreter_can_tell) {
    const std::vector<uint8_t> rom = read_file(KESTRUN_SITES_ROM);
    ASSERT_FALSE(rom.empty()) << KESTRUN_SITES_ROM;
    ASSERT_TRUE(vellora_rom_is_game(rom.data(), rom.size()));
    ASSERT_EQ(vellora_build_is_game(), 1) << "the generator's own gate refused the image";

    gamefix::StateDir state;
    vellora_set_expanded_view(1);
    GBContext* a = gamefix::game_context(rom);
    GBContext* b = gamefix::game_context(rom);
    gamefix::attach_game(a);
    gamefix::attach_game(b);
    for (const GBContext* c : {a, b}) {
        ASSERT_NE(c->hooks.read_tap, nullptr);
        ASSERT_NE(c->hooks.read_override, nullptr);
        ASSERT_NE(c->hooks.imm_override, nullptr);
    }

    s_tally = Tally{};
    s_tally.ctx[0] = a;
    s_tally.ctx[1] = b;
    s_tally.listed = override_sites();
    ASSERT_EQ(s_tally.listed.size(), 149u);
    s_tally.tap = a->hooks.read_tap;
    s_tally.read_override = a->hooks.read_override;
    s_tally.imm = a->hooks.imm_override;
    for (GBContext* c : {a, b}) {
        c->hooks.read_tap = counted_tap;
        c->hooks.read_override = counted_override;
        c->hooks.imm_override = counted_imm;
    }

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

    // The loop leaves out the read at 0x13:0x4481: the slot module's
    // dispatch at 0x4484 follows it, which the co-simulation's interpreter
    // side never offers to the layer. It is read on the translated code below.
    std::set<std::string> fired;
    for (int i = 0; i < kVelloraSiteCount; ++i) {
        SCOPED_TRACE(vellora_site_name(i));
        EXPECT_EQ(s_tally.sites[0][i], s_tally.sites[1][i]);
        if (i != kSiteExtraDraw) {
            EXPECT_GE(s_tally.sites[0][i], kFrames);
        }
        if (s_tally.sites[0][i]) fired.insert(std::string("read ") + vellora_site_name(i));
    }
    // Every immediate site the loop reaches, asked alike and answered alike.
    EXPECT_EQ(s_tally.immediates[0], s_tally.immediates[1]);
    EXPECT_EQ(s_tally.answers[0], s_tally.answers[1]);
    EXPECT_EQ(s_tally.changed[0], s_tally.changed[1]);
    size_t answered_otherwise = 0;
    for (const auto& [site, n] : s_tally.changed[0]) answered_otherwise += n ? 1 : 0;
    std::printf("immediate sites answered otherwise than the ROM in the co-simulation: %zu\n", answered_otherwise);
    EXPECT_EQ(translated::Machine::handoffs(a), "") << "the translated engine";
    for (const auto& [site, n] : s_tally.immediates[0]) {
        char name[32];
        std::snprintf(name, sizeof name, "immediate %02X:%04X", site >> 16, site & 0xFFFF);
        if (n) fired.insert(name);
    }
    // All but 0x09:0x495A and 0x09:0x499D, after which the slot module takes
    // the spawn points natively.
    EXPECT_EQ(s_tally.immediates[0].size(), 147u);

    gb_context_destroy(a);
    gb_context_destroy(b);

    // ---- The rest on the translated code alone ----
    translated::Machine m(
        "expanded_view=1\nreduce_input_lag=1\nsmooth_moves=1\nsmooth_forms=1\nwhip_moving=2\neasy_dance=1\n"
        "transform_invincible=1\ntransform_buttons=1\n");
    const uint64_t* t = vellora_transfer_counts();
    using translated::kHer;

    // The spawn points of bank 9: the game skips the spawn with fewer than
    // eight free slots, and always after the second site.
    const uint16_t free_head = m.hram16(0xFFB3);
    m.wram16(0xC01F, 0);
    m.hram16(0xFFB3, 0);
    EXPECT_TRUE(m.call(0x09, 0x495A));
    m.hram16(0xFFB3, free_head);
    EXPECT_TRUE(m.call(0x09, 0x499D));

    // An extra slot alive: the repair leaves the code at 0x0C4D, where the
    // object loop runs it through its stub; the extra-draw read registers it.
    m.slot(40, 0) = 0x00;
    m.routine(40, 0x05, 0x4200);
    m.clear_notes();
    EXPECT_TRUE(m.call(0x01, 0x0C4B));
    EXPECT_EQ(m.notes(), std::vector<uint16_t>{slot_address(40)});
    EXPECT_TRUE(m.call(0x13, 0x4481, 0, 7));
    m.slot(40, 0) = 0xFF;

    // The invincibility after a dance, skipped to 0x06:0x7265 for the
    // heroine: the words the game leaves under it, then back here.
    m.wram16(0xCA13, translated::kReturnSpot);
    m.ctx->sp = 0xCFF0;
    for (uint16_t w : {uint16_t(0x0E00), translated::kReturnSpot, uint16_t(0x407F), uint16_t(0x1A5B)})
        gb_push16(m.ctx, w);
    EXPECT_TRUE(m.run(0x06, 0x72D2));
    EXPECT_EQ(m.wram(0xCB56), 1);

    // The crawler's routine at her stub moves her on at 0x13:0x4BE5.
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    m.routine(0, 0x13, 0x4CA0);
    m.wram(0xCB72) = 4;  // the crawler
    m.pad(translated::kLeft, 0);
    m.ctx->sp = 0xCFF0;
    gb_push16(m.ctx, translated::kReturnSpot);
    m.ctx->b = uint8_t(kHer >> 8);
    m.ctx->c = uint8_t(kHer);
    EXPECT_TRUE(m.run(0x13, uint16_t(kHer + 26), 3));
    m.wram(0xCB72) = 0;
    m.pad(0, 0);

    // Her new routine run early from the object loop's step: through the
    // step hook at 0x1386, the stub, and the unwinding at its return.
    m.routine(0, 0x05, 0x4000);
    EXPECT_TRUE(m.call(0x01, 0x130B, kHer, 3));  // the frame site notes her routine
    m.slot16(0, 27, 0x4200);
    m.clear_notes();
    EXPECT_TRUE(m.call(0x01, 0x1370, kHer, 3));
    EXPECT_EQ(m.notes(), std::vector<uint16_t>{kHer});

    // The heal from its button: the frame site leaves the code at 0x130D,
    // the step hook calls 0x0E:0x4421, its frame is unwound on return.
    m.wram(0xCB1B) = 0x01;  // the heal learned
    m.wram16(0xCA7D, 10);   // ten gems
    m.wram(0xCA80) = 1;
    m.wram(0xCA82) = 2;
    vellora_transform_request(6);
    EXPECT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    EXPECT_TRUE(m.call(0x01, 0x1E00, kHer, 3));  // she has control: the game reads the pad in her code
    EXPECT_TRUE(m.call(0x01, 0x130B, 0, 3));
    EXPECT_EQ(m.wram(0xCFFA), 0x5A);

    // The stubs the game keeps in work RAM, and its OAM-DMA routine in HRAM.
    m.wram(0xC374) = 0xC3;
    m.wram16(0xC375, translated::kReturnSpot);
    m.ctx->sp = 0xCFF0;
    EXPECT_TRUE(m.run(0x01, 0xC374));
    const uint8_t dma[] = {0x3E, 0xD7, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    for (size_t i = 0; i < sizeof dma; ++i) m.hram(uint16_t(0xFF80 + i)) = dma[i];
    EXPECT_TRUE(m.call(0x01, 0xFF80));

    // In a widened room: the spawner's sectors outside the game's block,
    // handed to it at its return point 0x1143 one per return, and an object
    // released outside the game's window keeps its graphics copy skipped.
    translated::widen_world(m);
    ASSERT_TRUE(vellora_view_installed(m.ctx));
    EXPECT_TRUE(m.call(0x01, 0x1118, 0xD000));
    EXPECT_GT(view::widen_state().fill_count, 0);
    m.wram(0xC39A) = 0x60;
    m.wram(0xC39B) = 0x07;
    m.clear_notes();
    EXPECT_TRUE(m.call(0x01, 0x1143));
    EXPECT_EQ(int(m.notes().size()), view::widen_state().fill_count);
    m.slot16(4, 52, 1400);
    m.slot16(4, 55, 420);
    m.slot16(4, 2, 0x5200);  // a routine of bank 0x26 that loads its own tiles
    m.slot(4, 4) = 0x26;
    m.ctx->sp = 0xCFF0;
    for (uint16_t w : {slot_address(4), translated::kReturnSpot, uint16_t(0x1A00)}) gb_push16(m.ctx, w);
    EXPECT_TRUE(m.run(0x06, 0x1AE8, 3));
    EXPECT_EQ(m.ctx->rom_bank, 0x1A);
    m.ctx->custom.width = m.ctx->custom.height = 0;

    take_added_transfers(m);

    for (int i = 0; i < kVelloraTransferCount; ++i) {
        SCOPED_TRACE(vellora_transfer_name(i));
        EXPECT_GT(t[i], 0u);
        if (t[i]) fired.insert(std::string("transfer ") + vellora_transfer_name(i));
    }
    if (vellora_site_counts()[kSiteExtraDraw]) fired.insert(std::string("read ") + vellora_site_name(kSiteExtraDraw));
    for (const translated::Ask& k : translated::asks()) {
        char name[32];
        std::snprintf(name, sizeof name, "immediate %02X:%04X", k.bank, k.address);
        if (s_tally.listed.count(uint32_t(k.bank) << 16 | k.address)) fired.insert(name);
    }

    // Every listed site: the read sites, the override lines, the transfers.
    std::vector<std::string> listed;
    for (int i = 0; i < kVelloraSiteCount; ++i) listed.push_back(std::string("read ") + vellora_site_name(i));
    for (uint32_t site : s_tally.listed) {
        char name[32];
        std::snprintf(name, sizeof name, "immediate %02X:%04X", site >> 16, site & 0xFFFF);
        listed.push_back(name);
    }
    for (int i = 0; i < kVelloraTransferCount; ++i)
        listed.push_back(std::string("transfer ") + vellora_transfer_name(i));
    size_t n = 0;
    std::string missing;
    for (const std::string& site : listed) {
        if (fired.count(site)) ++n;
        else missing += " [" + site + "]";
    }
    std::printf("game-layer sites fired on translated code: %zu of %zu\n", n, listed.size());
    EXPECT_EQ(n, listed.size()) << "not fired:" << missing;
}

}  // namespace

namespace {

// The layer's own state lives in the process, shared by the two machines of
// the co-simulation, so one machine's asks could feed the other's answers.
// What the co-simulation compares is kept apart by the context the runtime
// passes: the asks, their answers, the read sites' counts and the machines'
// state. One site answered otherwise on one machine alone is seen.
TEST(TranslatedLayer, one_engine_answered_otherwise_at_one_site_is_told_apart) {
    const std::vector<uint8_t> rom = read_file(KESTRUN_SITES_ROM);
    ASSERT_FALSE(rom.empty());
    gamefix::StateDir state;
    vellora_set_expanded_view(1);
    GBContext* a = gamefix::game_context(rom);
    GBContext* b = gamefix::game_context(rom);
    gamefix::attach_game(a);
    gamefix::attach_game(b);
    s_tally = Tally{};
    s_tally.ctx[0] = a;
    s_tally.ctx[1] = b;
    s_tally.listed = override_sites();
    s_tally.imm = a->hooks.imm_override;
    for (GBContext* c : {a, b}) c->hooks.imm_override = counted_imm;
    s_tampered = 0x001CB6;  // the colour choice, asked every pass of the loop

    GBCosimOptions options{};
    options.engine_a = 0;
    options.engine_b = 1;
    options.stride = 70224;
    options.frame_limit = 30;
    GBCosimResult result{};
    gb_run_cosim(a, b, &options, &result);
    s_tampered = 0;
    EXPECT_GT(s_tally.immediates[0][0x001CB6], 0u);
    EXPECT_EQ(s_tally.immediates[0], s_tally.immediates[1]) << "asked alike";
    EXPECT_NE(s_tally.answers[0], s_tally.answers[1]) << "answered otherwise on one engine";
    EXPECT_EQ(s_tally.answers[0].at(0x001CB6) == s_tally.answers[1].at(0x001CB6), false);

    gb_context_destroy(a);
    gb_context_destroy(b);
}

}  // namespace
