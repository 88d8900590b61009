// Each immediate site of the game's input file shown by its effect on the
// translated code: the cartridge's routine that holds the site is called
// from states of the heroine, her form, the pad and A, and after each asked
// instruction the register (or the flags) it writes must hold what the
// instruction makes of the router's answer. A site counts once a state made
// the router answer otherwise than the ROM's byte and the translated code
// then held the answer's result, not the byte's; a byte of a speed triple
// the rule leaves equal to the game's counts with its triple; a site whose
// immediate stands by its rule counts by its action (memory, registers, the
// cartridge RAM window, where the code goes on), checked after the call.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/forms.h"
#include "game/moves.h"
#include "game/options.h"
#include "game/slots.h"
#include "runtime/bus.h"
#include "tests/game_translated/translated_machine.h"

using namespace translated;

namespace {

enum : uint8_t { kHuman, kClimber, kCharger, kFlier, kCrawler, kGloomkin };

// What an immediate instruction leaves: one register, or the Z and C flags.
struct Effect {
    int reg;  // 0-6: A B C D E H L; 7: the flags
    uint8_t value;
    bool operator==(const Effect&) const = default;
};

uint8_t reg_of(const Regs& r, int i) {
    const uint8_t v[] = {r.a, r.b, r.c, r.d, r.e, r.h, r.l, uint8_t(r.z << 1 | r.cy)};
    return v[i];
}

// The effect of `opcode` with immediate `n` on the registers `r`; none for
// an opcode without one.
std::optional<Effect> effect(uint8_t opcode, uint8_t n, const Regs& r) {
    switch (opcode) {
    case 0x06: return Effect{1, n};
    case 0x0E: return Effect{2, n};
    case 0x16: return Effect{3, n};
    case 0x1E: return Effect{4, n};
    case 0x26: return Effect{5, n};
    case 0x2E: return Effect{6, n};
    case 0x3E: return Effect{0, n};
    case 0xC6: return Effect{0, uint8_t(r.a + n)};
    case 0xCE: return Effect{0, uint8_t(r.a + n + r.cy)};
    case 0xD6: return Effect{0, uint8_t(r.a - n)};
    case 0xDE: return Effect{0, uint8_t(r.a - n - r.cy)};
    case 0xE6: return Effect{0, uint8_t(r.a & n)};
    case 0xEE: return Effect{0, uint8_t(r.a ^ n)};
    case 0xF6: return Effect{0, uint8_t(r.a | n)};
    case 0xFE: return Effect{7, uint8_t((r.a == n) << 1 | (r.a < n))};
    default: return std::nullopt;
    }
}


// Bytes of a speed triple the layer's rule leaves equal to the game's (the
// outer bytes of 0xFFFDFF and 0x000200 for 0xFFFEFF and 0x000100): they show
// in a call where the triple's middle byte was answered otherwise.
const std::set<std::string> kTripleEnds = {
    "0D:4B73", "0D:4B79", "0D:4B8F", "0D:4B95", "1C:5135", "1C:513B", "1C:5151", "1C:5157", "13:4C32",
    "13:4C38", "13:4C47", "13:4C4D", "13:528B", "13:5291", "13:52A0", "13:52A6", "06:659B",
};

std::string site_name(uint32_t key) {
    char name[16];
    std::snprintf(name, sizeof name, "%02X:%04X", key >> 16, key & 0xFFFF);
    return name;
}

struct Site {
    uint64_t asked = 0, otherwise = 0;
    bool shown = false;
    std::string wrong;  // the first ask whose result was not the answer's
};

// The states tried, in order, until every site of a routine has shown its
// effect: her form, the pad held and pressed, A, and whose slot runs.
struct State {
    uint8_t form, held, pressed, a;
    uint16_t bc;
    uint8_t state_bank;   // her slot's byte 4
    uint16_t her_state;   // and word 2: her state
    uint16_t routine;     // her per-frame routine in bank 6 (byte 25, word 27); 0: none
};

std::vector<State> states() {
    std::vector<State> out;
    const uint8_t pads[][2] = {{0, 0},           {kB, kB},          {kB | kLeft, kB}, {kB | kRight, kB},
                               {kB, 0},          {0, kSelect},      {kA, kA},         {kLeft, 0},
                               {kRight, kRight}, {kUp, kUp},        {kDown, kDown},   {kB | kLeft, 0},
                               {kA | kB, kA},    {kSelect, kSelect}};
    struct Her {
        uint8_t bank;
        uint16_t state, routine;
    };
    const Her hers[] = {{0, 0, 0},          {0x0E, 0x4179, 0}, {0x06, 0x6C2C, 0},
                        {0x0D, 0x5EF7, 0}, {0, 0, 0x59E9},    {0x06, 0x5DC7, 0}};
    for (const Her& h : hers)
        for (uint8_t form = 0; form < 6; ++form)
            for (const auto& pad : pads)
                for (uint8_t a : {uint8_t(0x00), uint8_t(0x12), uint8_t(0x35), uint8_t(0xFF)})
                    out.push_back({form, pad[0], pad[1], a, kHer, h.bank, h.state, h.routine});
    for (uint8_t a : {uint8_t(0x00), uint8_t(0x12)}) out.push_back({0, 0, 0, a, 0xD07E, 0, 0, 0});
    return out;
}

TEST(TranslatedEffects, every_immediate_site_leaves_the_routers_answer_in_the_translated_code) {
    Machine m("expanded_view=1\nreduce_input_lag=1\nsmooth_moves=1\nsmooth_forms=1\nwhip_moving=2\nair_speed_b=1\n"
              "easy_dance=1\nquick_steps=1\ntransform_invincible=1\ntransform_buttons=1\nmarrowcart_stays=1\n"
              "map=1\nfast_crawl=1\ntext_speed=3\n");
    const std::vector<uint8_t> rom = sites_rom();
    ASSERT_FALSE(rom.empty());
    auto rom_byte = [&](uint8_t bank, uint16_t at) {
        return rom.at(at < 0x4000 ? at : size_t(bank) * 0x4000 + (at - 0x4000u));
    };
    const std::vector<uint32_t> listed = override_sites();
    ASSERT_EQ(listed.size(), 149u);
    std::map<uint32_t, Site> sites;
    for (uint32_t k : listed) sites[k];

    // One routine per run of sites; the object loop's step at 0x1384 is
    // reached through 0x1370, and 0x0C4B and 0x130B are frame sites whose
    // transfers the tests of the transfers take.
    std::map<uint32_t, std::vector<uint32_t>> routines;
    for (uint32_t k : listed) {
        const uint8_t bank = uint8_t(k >> 16);
        const uint16_t at = uint16_t(k);
        uint16_t start = routine_of(bank, at);
        if (k == 0x001384) start = 0x1370;
        routines[uint32_t(bank) << 16 | start].push_back(k);
    }

    // What the asks of the call just made show: each asked instruction's
    // register or flags against what it makes of the answer.
    auto check_asks = [&]() {
        const Regs end = regs(m.ctx);
        const std::vector<Ask> got = asks();
        bool decisive = false;
        std::vector<uint32_t> held_answer;
        for (size_t i = 0; i < got.size(); ++i) {
            const uint32_t key = uint32_t(got[i].bank) << 16 | got[i].address;
            auto at = sites.find(key);
            if (at == sites.end()) continue;
            Site& s = at->second;
            ++s.asked;
            const Regs after = i + 1 < got.size() ? got[i + 1].before : end;
            const uint8_t opcode = rom_byte(got[i].bank, got[i].address);
            const std::optional<Effect> want = effect(opcode, got[i].answer, got[i].before);
            const std::optional<Effect> plain = effect(opcode, got[i].immediate, got[i].before);
            if (!want) {
                if (s.wrong.empty()) s.wrong = "no immediate instruction";
                continue;
            }
            if (reg_of(after, want->reg) != want->value) {
                if (s.wrong.empty()) {
                    char text[96];
                    std::snprintf(text, sizeof text, "answer %02X, the code held %02X where %02X was due",
                                  got[i].answer, reg_of(after, want->reg), want->value);
                    s.wrong = text;
                }
                continue;
            }
            if (got[i].answer != got[i].immediate) ++s.otherwise;
            if (*want != *plain) s.shown = decisive = true;
            held_answer.push_back(key);
        }
        if (decisive)
            for (uint32_t key : held_answer)
                if (kTripleEnds.count(site_name(key))) sites[key].shown = true;
    };

    m.wram16(0xCA13, kHer);
    const std::vector<State> tried = states();
    for (const auto& [routine, held] : routines) {
        const uint8_t bank = uint8_t(routine >> 16);
        const uint16_t start = uint16_t(routine);
        for (const State& st : tried) {
            bool all = true;
            for (uint32_t k : held) all = all && sites[k].shown;
            if (all) break;
            vellora_moves_forget();
            vellora_forms_forget();
            m.slot(0, 0) = 0x00;
            m.slot16(0, 2, st.her_state);
            m.slot(0, 4) = st.state_bank;
            m.slot(0, 22) = 0;
            m.slot(0, 23) = 0;
            m.slot(0, 25) = st.routine ? 0x06 : 0x00;
            m.slot16(0, 27, st.routine);
            m.wram(0xCB70) = 0;
            m.wram(0xCB41) = 1;
            m.wram(0xCB72) = st.form;
            m.pad(st.held, st.pressed);
            m.ctx->a = st.a;
            asks().clear();
            if (!m.call(bank ? bank : 0x01, start, st.bc, 3)) {
                ADD_FAILURE() << std::hex << "the routine at " << int(bank) << ":" << start << " did not return";
                break;
            }
            check_asks();
        }
    }
    m.pad(0, 0);
    m.wram(0xCB72) = 0;
    // The search called the table build's sites too: the table as the
    // game's own build leaves it, every slot free and chained.
    {
        const int n = vellora_slots_imm(m.ctx, 0x01, 0x4CD1, 0x20);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 126; ++k) *slot_byte(m.ctx, i, k) = 0;
            *slot_byte(m.ctx, i, 0) = 0xFF;
            *slot_byte(m.ctx, i, 26) = 0xC3;
            *slot_byte(m.ctx, i, 41) = 0xC3;
            const uint16_t next = i + 1 < n ? slot_address(i + 1) : 0;
            *slot_byte(m.ctx, i, 124) = uint8_t(next);
            *slot_byte(m.ctx, i, 125) = uint8_t(next >> 8);
        }
        vellora_slots_imm(m.ctx, 0x01, 0x4CFE, 0x00);
        m.hram16(0xFFB3, slot_address(0));
    }

    // Sites whose immediate stands: their action is what the layer does
    // there, checked on the memory and registers the translated code leaves.
    auto show = [&](uint32_t key, bool ok, const char* what) {
        EXPECT_TRUE(ok) << site_name(key) << ": " << what;
        if (ok) sites[key].shown = true;
    };
    auto call_site = [&](uint8_t bank, uint16_t at, uint16_t bc = kHer, uint8_t svbk = 3) {
        asks().clear();
        return m.call(bank ? bank : 0x01, routine_of(bank, at), bc, svbk);
    };
    {
        // A dance begins (0x0E:0x4260, LD A,1): its progress byte cleared.
        m.wram(0xCB6D) = 0x35;
        ASSERT_TRUE(call_site(0x0E, 0x4260));
        show(0x0E4260, m.wram(0xCB6D) == 0 && m.ctx->a == 0x01, "the dance's progress byte kept");
    }
    {
        // The climber's air start (0x0D:0x4F89, 0x4F91): her speed bytes set
        // to 0x100, one's complement leftwards, 0x200 with B held.
        m.wram(0xCB72) = kClimber;
        m.slot(0, 0) = 0x00;
        m.pad(kB, 0);
        for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = 0x77;
        vellora_forms_forget();
        ASSERT_TRUE(call_site(0x0D, 0x4F89));
        const uint32_t left = uint32_t(m.slot(0, 65) | m.slot(0, 66) << 8 | m.slot(0, 67) << 16);
        for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = 0x77;
        ASSERT_TRUE(call_site(0x0D, 0x4F91));
        const uint32_t right = uint32_t(m.slot(0, 65) | m.slot(0, 66) << 8 | m.slot(0, 67) << 16);
        show(0x0D4F89, left == 0xFFFDFF, "her speed leftwards");
        show(0x0D4F91, right == 0x000200, "her speed rightwards");
        m.wram(0xCB72) = 0;
        m.pad(0, 0);
    }
    {
        // A whip press on a crawl (0x06:0x6515, AND 0x20): her state becomes
        // bank 6 0x6612, the immediate stands.
        vellora_moves_forget();
        m.slot(0, 4) = 0;
        m.slot16(0, 2, 0);
        m.wram(0xCB41) = 1;
        m.pad(kB, kB);
        m.ctx->a = 0xFF;
        ASSERT_TRUE(call_site(0x06, 0x6515));
        show(0x066515, m.slot(0, 4) == 0x06 && m.slot16(0, 2) == 0x6612 && m.ctx->a == 0x20, "her whip state");
        m.pad(0, 0);
    }
    {
        // The node pool set up (0x01:0x7186) with the table at 157 slots:
        // the game's node 11 links on into the extension.
        VelloraSlotCounts before{}, after{};
        vellora_slots_counts(&before);
        ASSERT_TRUE(call_site(0x01, 0x7186, 0, 7));
        vellora_slots_counts(&after);
        gb_write8(m.ctx, 0xFF70, 7);
        const uint16_t next = uint16_t(gb_read8(m.ctx, 0xDE21) | gb_read8(m.ctx, 0xDE22) << 8);
        show(0x017186, after.node_pools == before.node_pools + 1 && next == 0xE000 && m.ctx->a == 0x40,
             "the extension's nodes");
        // The table's chain ended (0x01:0x4CFE): slot 92's link is slot 93.
        *slot_byte(m.ctx, 92, 124) = 0;
        *slot_byte(m.ctx, 92, 125) = 0;
        ASSERT_TRUE(call_site(0x01, 0x4CFE, 0, 3));
        show(0x014CFE, slot_field16(m.ctx, slot_address(92), 124) == 0xA000, "slot 92's link");
    }
    {
        // An object's child field (0x09:0x4880): HL at BC + 0x6B moves to the
        // same field of the slot in DE.
        m.ctx->h = uint8_t((kHer + 0x6B) >> 8);
        m.ctx->l = uint8_t(kHer + 0x6B);
        m.ctx->sp = 0xCFF0;
        gb_push16(m.ctx, kReturnSpot);
        m.ctx->b = uint8_t(kHer >> 8);
        m.ctx->c = uint8_t(kHer);
        m.ctx->d = 0xE0;
        m.ctx->e = 0x00;
        ASSERT_TRUE(m.run(0x09, 0x4880, 3));
        show(0x094880, (m.ctx->h << 8 | m.ctx->l) == 0xE06B, "HL at the other slot's field");
    }

    // States the search above does not make: a charger or flier moving
    // with its direction held, a web's grab test called from its caller,
    // a shot in the widened view, the early sprite copy's second half.
    {
        struct Moving {
            uint8_t form;
            uint16_t routine;
        };
        for (const Moving mv : {Moving{kCharger, 0x5C57}, Moving{kFlier, 0x6D86}}) {
            vellora_forms_forget();
            m.wram(0xCB72) = mv.form;
            m.slot(0, 0) = 0x00;
            m.slot(0, 49) = 0;  // facing right
            for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = uint8_t(k + 1);  // speed 0x030201
            m.pad(kRight, 0);
            asks().clear();
            ASSERT_TRUE(m.call(0x0D, mv.routine, kHer, 3));
            check_asks();
        }
        // A run start of the climber and the gloomkin with whips while
        // moving (whip_moving 1), Left and B held: the faster speed leftwards.
        vellora_set_whip_moving(1);
        struct Run {
            uint8_t form, bank;
            uint16_t site;
        };
        for (const Run r : {Run{kClimber, 0x0D, 0x4FCC}, Run{kGloomkin, 0x1C, 0x57B0}}) {
            vellora_forms_forget();
            m.wram(0xCB72) = r.form;
            m.slot(0, 24) = 0;
            m.pad(kB | kLeft, 0);
            asks().clear();
            ASSERT_TRUE(m.call(r.bank, r.site, kHer, 3));
            check_asks();
            EXPECT_EQ(m.slot(0, 49), 1) << "facing left";
        }
        vellora_set_whip_moving(2);
        struct Web {
            uint8_t form, bank;
            uint16_t site, caller;
        };
        for (const Web w : {Web{kCrawler, 0x13, 0x478D, 0x5192}, Web{kGloomkin, 0x1C, 0x5D69, 0x5456}}) {
            vellora_forms_forget();
            m.wram(0xCB72) = w.form;
            m.pad(0, 0);
            m.ctx->sp = 0xCFF0;
            for (uint16_t v : {kReturnSpot, w.caller}) gb_push16(m.ctx, v);
            m.ctx->b = uint8_t(kHer >> 8);
            m.ctx->c = uint8_t(kHer);
            m.ctx->a = 0x64;
            asks().clear();
            ASSERT_TRUE(m.run(w.bank, w.site, 3));
            check_asks();
        }
        m.wram(0xCB72) = 0;
        m.pad(0, 0);

        // The shot outside the game's screen and inside the view keeps
        // living: the game's LD A,1 at 0x1A:0x78E2 answered 0.
        widen_world(m);
        m.slot16(6, 52, 1000);
        m.slot16(6, 55, 420);
        m.ctx->a = 1;
        asks().clear();
        ASSERT_TRUE(m.call(0x1A, 0x78E2, slot_address(6), 3));
        check_asks();
        m.ctx->custom.width = m.ctx->custom.height = 0;

        // The early sprite copy (0x0A50, the immediate stands): the DMA
        // takes the page the game has just filled; then at 0x0A7D a
        // general-purpose transfer.
        m.wram(0xC37F) = 0;
        m.hram16(0xFFE1, 0);  // the camera where the game's scroll has it
        m.hram16(0xFFE3, 0);
        m.wram16(0xC9FB, 0);
        m.wram16(0xC9FD, 0);
        m.hram(0xFF81) = 0xD7;
        m.hram(0xFFD9) = 0xD8;
        ASSERT_TRUE(call_site(0x00, 0x0A50, 0, 1));
        show(0x000A50, m.hram(0xFF81) == 0xD8 && m.ctx->a == 0x07, "the fresh page copied early");
        check_asks();
        asks().clear();
        ASSERT_TRUE(call_site(0x00, 0x0A7D, 0, 1));
        check_asks();

        // The scroll the camera was built from, taken at 0x03:0x730E (AND
        // 0xF8, the immediate stands): the early copy measures the camera
        // against the game's scroll less it, here 130 - 30 = 100.
        m.wram16(0xC9D2, 30);
        m.wram16(0xC9D4, 0);
        ASSERT_TRUE(call_site(0x03, 0x730E, 0, 1));
        m.wram16(0xC9FB, 130);
        m.hram16(0xFFE1, 100);
        m.hram(0xFF81) = 0xD7;
        m.hram(0xFFD9) = 0xD8;
        ASSERT_TRUE(call_site(0x00, 0x0A50, 0, 1));
        show(0x03730E, m.hram(0xFF81) == 0xD8, "the camera on the built scroll: copied early");
        ASSERT_TRUE(call_site(0x00, 0x0A7D, 0, 1));
    }

    {
        // The save code's cartridge RAM switches (bank 4, LD A,0x0A to
        // enable, LD A,0x00 to disable): while it is enabled, 0xA000 shows
        // the cartridge's RAM instead of slot 93 of the extension.
        ASSERT_EQ(vellora_slot_count(m.ctx), 157);
        *slot_byte(m.ctx, 93, 0) = 0x5C;
        gb_write8(m.ctx, 0x0000, 0x0A);
        gb_write8(m.ctx, 0x4000, 0x00);
        m.ctx->eram[0] = 0x3D;
        auto at_a000 = [&]() {
            gb_write8(m.ctx, 0xFF70, 3);
            return gb_read8(m.ctx, 0xA000);
        };
        for (uint32_t key : listed) {
            if (key >> 16 != 0x04) continue;
            const uint16_t at = uint16_t(key);
            const bool enables = rom_byte(0x04, uint16_t(at + 1)) == 0x0A;
            // The other way first.
            ASSERT_TRUE(call_site(0x04, enables ? 0x4CDF : 0x4CA8));
            ASSERT_TRUE(call_site(0x04, at));
            show(key, at_a000() == (enables ? 0x3D : 0x5C), enables ? "cartridge RAM at 0xA000" : "slot 93 at 0xA000");
        }
        gb_write8(m.ctx, 0x0000, 0x00);
        *slot_byte(m.ctx, 93, 0) = 0xFF;  // free again
    }

    {
        // The spawn points of bank 9: with eight free slots the game spawns
        // after 0x495A and goes on at 0x495C; with fewer it returns at once.
        // After 0x499D it always returns, the keeper's byte in HL cleared.
        const uint16_t free_head = m.hram16(0xFFB3);
        m.wram16(0xC01F, 0);
        m.wram(0xCFFB) = 0;
        ASSERT_TRUE(call_site(0x09, 0x495A, 0, 3));
        const bool spawned = m.wram(0xCFFB) == 0x5A;
        m.wram(0xCFFB) = 0;
        m.hram16(0xFFB3, 0);
        ASSERT_TRUE(call_site(0x09, 0x495A, 0, 3));
        const bool skipped = m.wram(0xCFFB) == 0;
        m.hram16(0xFFB3, free_head);
        show(0x09495A, spawned && skipped, "the spawn only with eight free slots");
        m.wram(0xCFFC) = 0;
        m.wram(0xC030) = 0x77;
        m.ctx->h = 0xC0;
        m.ctx->l = 0x30;
        ASSERT_TRUE(call_site(0x09, 0x499D, 0, 3));
        show(0x09499D, m.wram(0xCFFC) == 0 && m.wram(0xC030) == 0, "the second spawn point skipped");
    }

    {
        // The object loop's frame site (0x0C4B, LD A,3): the extra slot alive
        // runs through its stub at the repair's return point 0x0C4D, and A
        // is the game's 3 again after it.
        m.slot(40, 0) = 0x00;
        m.routine(40, 0x05, 0x4200);
        m.clear_notes();
        ASSERT_TRUE(call_site(0x00, 0x0C4B, 0, 3));
        show(0x000C4B, m.notes() == std::vector<uint16_t>{slot_address(40)} && m.ctx->a == 0x03,
             "the extra slot run from the object loop");
        m.slot(40, 0) = 0xFF;

        // Her routine switched this frame (noted at the frame site 0x130B)
        // is run early from the object loop's step (0x1384, ADD A,0x7E).
        m.wram16(0xCA13, kHer);
        m.slot(0, 0) = 0x00;
        m.routine(0, 0x05, 0x4000);
        ASSERT_TRUE(call_site(0x00, 0x130B, kHer, 3));
        m.slot16(0, 27, 0x4200);
        m.clear_notes();
        ASSERT_TRUE(call_site(0x00, 0x1370, kHer, 3));
        const bool early = m.notes() == std::vector<uint16_t>{kHer};
        show(0x00130B, early, "her switched routine noted");
        show(0x001384, early, "her routine run early from the step");
    }

    {
        // A text's one-frame letter wait (0x01:0x55F6, read through DE at the
        // script sites 0x1345 and 0x1A12, LD H,6): with text speed 3 and B
        // held, the frame's first letters wait no frame.
        for (uint16_t site : {0x1345, 0x1A12}) {
            vellora_text_reset();
            m.hram(0xFF8B) = kB;
            m.slot(1, 23) = 1;
            m.ctx->a = 0x1C;
            asks().clear();
            ASSERT_TRUE(m.call(0x01, site, 0xD07E, 3, 0x55F7));
            show(site, m.slot(1, 23) == 0 && m.ctx->h == 0x06, "the letter's wait dropped");
            m.hram(0xFF8B) = 0;
        }
        vellora_text_reset();
    }

    {
        // A dance step (0x0E:0x4D48, AND 0x04, the test of Select): Down
        // newly pressed is the first step of a learned dance; its progress,
        // the step shown and her state follow.
        m.wram(0xCB1B) = 0x1F;
        m.wram(0xCB6D) = 0;
        m.wram(0xCB5A) = 0;
        m.slot(0, 0) = 0x00;
        m.slot(0, 4) = 0;
        m.slot16(0, 2, 0);
        m.pad(kDown, kDown);
        ASSERT_TRUE(call_site(0x0E, 0x4D48));
        show(0x0E4D48,
             (m.wram(0xCB6D) & 0x0F) == 1 && m.wram(0xCB5A) == 1 && m.slot(0, 4) == 0x0E && m.slot16(0, 2) == 0x41C5,
             "the step taken");
        m.pad(0, 0);
    }

    size_t shown = 0;
    std::string not_shown;
    for (const auto& [key, s] : sites) {
        const std::string name = site_name(key);
        EXPECT_EQ(s.wrong, "") << name << ": the translated instruction did not use the router's answer";
        EXPECT_GT(s.asked, 0u) << name << " never asked";
        if (s.shown) ++shown;
        else not_shown += " " + name;
        EXPECT_TRUE(s.shown) << name << ": its effect shows in no state tried";
    }
    std::printf("game-layer effects shown on translated code: %zu of %zu immediate sites (each of them held the "
                "router's answer)\n",
                shown, sites.size());
    if (!not_shown.empty()) std::printf("not shown:%s\n", not_shown.c_str());
    EXPECT_EQ(shown, sites.size());
}

}  // namespace
