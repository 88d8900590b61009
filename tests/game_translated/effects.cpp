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
#include <cstring>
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
#include "tests/game_translated/effect_tally.h"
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

// The sites keyed beyond the program counter (the pad tap on BC, the script
// positions on A, the bank and DE), draw lists and partner words 1-7, and
// the transfers of the button routine, the form routines and the stubs,
// each shown by what the translated code leaves after it where the plain
// ROM leaves something else: (name, shown), in the order tried.
std::vector<std::pair<std::string, bool>> added_sites_shown(Machine& m) {
    std::vector<std::pair<std::string, bool>> out;
    auto site_moved = [](int site, uint64_t before) { return vellora_site_counts()[site] > before; };
    auto shown = [&](const std::string& name, bool ok, const char* what) {
        EXPECT_TRUE(ok) << name << ": " << what;
        out.emplace_back(name, ok);
    };
    constexpr uint16_t kOther = 0xD07E;  // slot 1
    m.wram16(0xCA13, kHer);
    m.wram(0xCB70) = m.wram(0xCB79) = 0;
    m.pad(0, 0);
    gb_write8(m.ctx, 0xFF70, 3);

    // The letter waits (text speed 3, B held): the one-frame wait of each
    // position is spent at once; the plain ROM leaves the counter at 1.
    // Odd rows come through the second dispatch, 0x1A12.
    struct Wait {
        uint8_t bank;
        uint16_t at;
    };
    constexpr Wait kWaits[] = {{0x01, 0x55F6}, {0x01, 0x5602}, {0x01, 0x5757}, {0x01, 0x575B},
                               {0x1A, 0x765E}, {0x1A, 0x76F1}, {0x1A, 0x76F5}, {0x1A, 0x6FD7}};
    for (int i = 0; i < 8; ++i) {
        vellora_text_reset();
        m.hram(0xFF8B) = kB;
        m.slot(1, 23) = 1;
        m.ctx->a = 0x1C;
        const uint64_t before = vellora_site_counts()[kSiteLetterWait + i];
        EXPECT_TRUE(m.call(kWaits[i].bank, i & 1 ? 0x1A12 : 0x1345, kOther, 3, uint16_t(kWaits[i].at + 1)));
        shown(vellora_site_name(kSiteLetterWait + i),
              site_moved(kSiteLetterWait + i, before) && m.slot(1, 23) == 0 && m.ctx->h == 0x06,
              "the letter's wait spent");
    }
    m.hram(0xFF8B) = 0;

    // The signal positions: the value pinned at the position is written at
    // the object's next script operation, over what its counter holds then.
    enum class Pin { minus_one, same, counted };
    struct Signal {
        uint8_t bank;
        uint16_t at;
        Pin pin;
    };
    constexpr Signal kSignals[] = {
        {0x0C, 0x5140, Pin::minus_one}, {0x0C, 0x5168, Pin::minus_one}, {0x0C, 0x51B8, Pin::minus_one},
        {0x0C, 0x518E, Pin::same},      {0x0C, 0x52AE, Pin::counted},   {0x0C, 0x52C3, Pin::counted},
        {0x0C, 0x52DC, Pin::counted},   {0x11, 0x5599, Pin::minus_one}, {0x11, 0x55B5, Pin::minus_one},
        {0x11, 0x55F6, Pin::minus_one}, {0x11, 0x559F, Pin::same},      {0x11, 0x56F0, Pin::counted},
        {0x11, 0x5736, Pin::counted},   {0x11, 0x5755, Pin::counted},
    };
    for (int i = 0; i < 14; ++i) {
        const Signal& g = kSignals[i];
        vellora_text_reset();
        // The counting operations' word p (0xCE00, in the cartridge's
        // operands) names slot 1; the counted byte is p + 30.
        m.wram16(0xCE00, kOther);
        m.slot(1, 24) = 5;
        m.slot(1, 30) = 7;
        const uint64_t before = vellora_site_counts()[kSiteSignal + i];
        m.ctx->a = g.pin == Pin::counted ? 0x7C : 0x30;
        EXPECT_TRUE(m.call(g.bank, 0x1345, kOther, 3, uint16_t(g.at + 1)));
        m.slot(1, 24) = 9;  // the game's counter runs on meanwhile
        m.slot(1, 30) = 9;
        m.ctx->a = 0x00;
        EXPECT_TRUE(m.call(g.bank, 0x1A12, kOther, 3, 0x4000));
        const bool pinned = g.pin == Pin::minus_one ? m.slot(1, 24) == 4
                            : g.pin == Pin::same    ? m.slot(1, 24) == 5
                                                    : m.slot(1, 30) == 8;
        shown(vellora_site_name(kSiteSignal + i), site_moved(kSiteSignal + i, before) && pinned,
              "the pinned value at the next operation");
    }
    {
        // The script flag 0xCBEB, set at 0x0C:0x6D56, stays set for the
        // object's next operation though the game cleared it.
        vellora_text_reset();
        m.wram(0xCBEB) = 1;
        const uint64_t before = vellora_site_counts()[kSiteScriptFlag];
        m.ctx->a = 0x94;
        EXPECT_TRUE(m.call(0x0C, 0x1345, kOther, 3, 0x6D57));
        m.wram(0xCBEB) = 0;
        m.ctx->a = 0x00;
        EXPECT_TRUE(m.call(0x0C, 0x1345, kOther, 3, 0x4000));
        shown(vellora_site_name(kSiteScriptFlag), site_moved(kSiteScriptFlag, before) && m.wram(0xCBEB) == 1,
              "the flag kept");
    }
    {
        // Script 0x32 with DE at 0x5714 in bank 0x12 writes its place,
        // 08 08 08 02, at 0xD719; anywhere else nothing is written.
        uint8_t* place = &m.ctx->wram[2 * 0x1000 + 0x719];
        std::memset(place, 0, 4);
        m.ctx->a = 0x32;
        EXPECT_TRUE(m.call(0x12, 0x1345, 0, 2, 0x5715));
        const bool elsewhere_kept = place[0] == 0 && place[3] == 0;
        const uint64_t before = vellora_site_counts()[kSitePlace];
        m.ctx->a = 0x32;
        EXPECT_TRUE(m.call(0x12, 0x1A12, 0, 2, 0x5714));
        const uint8_t want[4] = {0x08, 0x08, 0x08, 0x02};
        shown(vellora_site_name(kSitePlace),
              elsewhere_kept && site_moved(kSitePlace, before) && std::memcmp(place, want, 4) == 0, "the place");
    }
    vellora_text_reset();

    {
        // The pad tap on BC: the pad read in her code during the movement
        // pass gives her control, and the climber's button turns her into
        // it through the game's transformation at 0x06:0x4015 (a mark at
        // 0xCFF8), its frame unwound. Read in another object's code, the
        // request waits.
        vellora_forms_forget();
        vellora_moves_forget();
        m.slot(0, 0) = 0x00;
        m.slot(0, 25) = 0x00;
        m.wram(0xCB1B) = 0x1F;
        m.wram(0xCB72) = kHuman;
        m.wram(0xC9F9) = m.wram(0xC9FA) = 0;
        auto frame = [&](uint16_t reader) {
            m.wram(0xCFF8) = 0;
            EXPECT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
            EXPECT_TRUE(m.call(0x01, 0x1E10, reader, 3));
            EXPECT_TRUE(m.call(0x01, 0x130B, kHer, 3));
        };
        vellora_transform_request(kClimber);
        const uint64_t pad = vellora_site_counts()[kSitePad];
        const uint64_t switches = m.transfers(kTransferFormSwitch);
        frame(kOther);
        const bool waited = m.wram(0xCB72) == kHuman && m.wram(0xCFF8) == 0;
        frame(kHer);
        const bool switched = m.wram(0xCB72) == kClimber && m.wram(0xCFF8) == 0x5A && m.slot(0, 4) == 0x06 &&
                              m.slot16(0, 2) == 0x49F2 && m.ctx->sp == 0xCFF0 && m.ctx->a == 0x03;
        shown(vellora_site_name(kSitePad), site_moved(kSitePad, pad) && waited && switched,
              "her control from her own pad read");
        shown(vellora_transfer_name(kTransferFormSwitch), switched && m.transfers(kTransferFormSwitch) == switches + 1,
              "the transformation called");
        m.wram(0xCB72) = kHuman;
    }

    {
        // Draw lists 1-7: an extra slot registered in list j makes the
        // game's empty list read one entry (A = 1, where the plain ROM has
        // the length byte 0), whose first entry names the slot.
        m.slot(40, 0) = 0x00;
        m.slot(100, 0) = 0xFF;
        for (int j = 1; j < 8; ++j) {
            const uint16_t list = uint16_t(0xD340 + 66 * j);
            m.slot16(40, 44, list);
            std::memset(&m.ctx->wram[7 * 0x1000 + (list - 0xD000)], 0, 3);
            const uint64_t count = vellora_site_counts()[vellora_draw_count_site(j)];
            const uint64_t entry = vellora_site_counts()[vellora_draw_entry_site(j)];
            EXPECT_TRUE(m.call(0x13, 0x4481, 0, 7));
            EXPECT_TRUE(m.call(0x01, uint16_t(0x4E97 + 15 * j), 0, 7));
            const bool one = m.ctx->a == 1;
            m.ctx->h = uint8_t((list + 1) >> 8);
            m.ctx->l = uint8_t(list + 1);
            EXPECT_TRUE(m.call(0x01, 0x4E71, 0, 7));
            const bool named = m.ctx->e == uint8_t(slot_address(40)) && m.ctx->h == uint8_t(slot_address(40) >> 8);
            shown(vellora_site_name(vellora_draw_count_site(j)), site_moved(vellora_draw_count_site(j), count) && one,
                  "the list's length with the extra slot");
            shown(vellora_site_name(vellora_draw_entry_site(j)), site_moved(vellora_draw_entry_site(j), entry) && named,
                  "the list's entry naming the extra slot");
        }
        m.slot(40, 0) = 0xFF;
    }

    {
        // Partner words 1-7: slot 2 of group 5 reads word k, which names
        // slot 7 (no partner); slot 50 + k runs the group's routine as
        // partner k and is answered instead.
        m.slot(2, 0) = 0x00;
        m.slot(2, 32) = 5;
        for (int k = 1; k < 8; ++k) {
            const int p = 50 + k;
            m.slot(p, 0) = 0x00;
            m.slot(p, 4) = 0x0C;
            m.slot16(p, 2, 0x4400);
            m.slot(p, 32) = 5;
            m.slot(p, 33) = uint8_t(k);
            m.wram16(uint16_t(0xC004 + 2 * k), slot_address(7));
            const uint64_t before = vellora_site_counts()[vellora_partner_site(k)];
            EXPECT_TRUE(m.call(0x0C, uint16_t(0x4C4B + 0x30 * k), slot_address(2), 3));
            shown(vellora_site_name(vellora_partner_site(k)),
                  site_moved(vellora_partner_site(k), before) && (m.ctx->d << 8 | m.ctx->e) == slot_address(p),
                  "the partner found");
            m.slot(p, 0) = 0xFF;
        }
        m.slot(2, 0) = 0xFF;
    }

    // The form routines at her stub: each rule acts on her speed and state,
    // then the game's routine runs (it notes BC), or the code goes on at
    // 0x0D:0x7526 (a mark at 0xCFF9).
    auto at_her_stub = [&](uint8_t form, uint8_t bank, uint16_t routine, uint8_t held) {
        vellora_forms_forget();
        m.wram(0xCB72) = form;
        m.wram(0xCB54) = 0;
        m.wram(0xCFF9) = 0;
        m.slot(0, 0) = 0x00;
        m.routine(0, bank, routine);
        m.pad(held, 0);
        m.clear_notes();
        EXPECT_TRUE(m.call(bank, uint16_t(kHer + 26), kHer, 3));
        m.pad(0, 0);
    };
    auto her_speed = [&]() { return uint32_t(m.slot(0, 65) | m.slot(0, 66) << 8 | m.slot(0, 67) << 16); };
    auto set_speed = [&](uint32_t v) {
        for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = uint8_t(v >> (8 * k));
    };
    {
        // The flier's routine, Right held, from rest: 16 on, 8 off again.
        set_speed(0);
        m.slot(0, 49) = 1;
        const uint64_t before = m.transfers(kTransferFlierRoutine);
        at_her_stub(kFlier, 0x0D, 0x751F, kRight);
        shown(vellora_transfer_name(kTransferFlierRoutine),
              m.transfers(kTransferFlierRoutine) == before + 1 && her_speed() == 8 && m.slot(0, 49) == 0 &&
                  m.notes() == std::vector<uint16_t>{kHer},
              "her flight steered, the game's routine run");
    }
    {
        // The flier's glide with her speed's direction held: her state
        // 0x0D:0x6ED1 and on at 0x7526, the routine itself skipped. With
        // the other direction held the game's routine runs as it would
        // without the layer.
        set_speed(0x000100);
        m.slot16(0, 2, 0);
        at_her_stub(kFlier, 0x0D, 0x6D3A, kLeft);
        const bool plain = m.wram(0xCFF9) == 0 && m.notes() == std::vector<uint16_t>{kHer} && m.slot16(0, 2) == 0;
        const uint64_t before = m.transfers(kTransferFlierGlide);
        at_her_stub(kFlier, 0x0D, 0x6D3A, kRight);
        shown(vellora_transfer_name(kTransferFlierGlide),
              plain && m.transfers(kTransferFlierGlide) == before + 1 && m.wram(0xCFF9) == 0x5A && m.notes().empty() &&
                  m.slot(0, 4) == 0x0D && m.slot16(0, 2) == 0x6ED1,
              "the glide taken on at 0x7526");
    }
    {
        // The crawler's routine where her rule stands aside (no direction
        // held): the game's routine at 0x13:0x4CA0 runs through her stub.
        at_her_stub(kCrawler, 0x13, 0x4CA0, 0);
        EXPECT_EQ(m.notes(), std::vector<uint16_t>{kHer}) << "the crawler's own routine";
    }
    {
        // The charger's routine facing left with Right held: speed 0x100.
        set_speed(0x777777);
        m.slot(0, 49) = 1;
        const uint64_t before = m.transfers(kTransferChargerRoutine);
        at_her_stub(kCharger, 0x0D, 0x5F1E, kRight);
        shown(vellora_transfer_name(kTransferChargerRoutine),
              m.transfers(kTransferChargerRoutine) == before + 1 && her_speed() == 0x000100 &&
                  m.notes() == std::vector<uint16_t>{kHer},
              "her turn's speed, the game's routine run");
    }
    m.wram(0xCB72) = kHuman;

    // The stubs: each JP nn to the routine at 0x05:0x4200 that notes BC,
    // followed by the layer and counted as its own transfer.
    struct Stub {
        uint16_t at;    // where the code goes
        uint16_t held;  // where the stub's bytes lie
        uint8_t svbk;
        int transfer;
    };
    const Stub kStubs[] = {
        {0xC385, 0xC385, 1, kTransferStubC385}, {0xFFA1, 0xFFA1, 1, kTransferStubFFA1},
        {0xFFA3, 0xFFA3, 1, kTransferStubFFA3}, {0xE374, 0xC374, 1, kTransferStubE374},
        {0xE385, 0xC385, 1, kTransferStubE385}, {0xDD42, 0xDD42, 7, kTransferNodeStub},
        {0xFD42, 0xDD42, 7, kTransferEchoStub},
    };
    for (const Stub& st : kStubs) {
        gb_write8(m.ctx, 0xFF70, st.svbk);
        uint8_t saved[3];
        for (int i = 0; i < 3; ++i) saved[i] = gb_read8(m.ctx, uint16_t(st.held + i));
        const uint8_t jp[3] = {0xC3, 0x00, 0x42};
        for (int i = 0; i < 3; ++i) gb_write8(m.ctx, uint16_t(st.held + i), jp[i]);
        const uint64_t before = m.transfers(st.transfer);
        m.clear_notes();
        EXPECT_TRUE(m.call(0x05, st.at, 0x1234, st.svbk));
        shown(vellora_transfer_name(st.transfer),
              m.transfers(st.transfer) == before + 1 && m.notes() == std::vector<uint16_t>{0x1234},
              "the stub's routine run");
        gb_write8(m.ctx, 0xFF70, st.svbk);
        for (int i = 0; i < 3; ++i) gb_write8(m.ctx, uint16_t(st.held + i), saved[i]);
    }
    return out;
}

TEST(TranslatedEffects, every_immediate_site_leaves_the_routers_answer_in_the_translated_code) {
    Machine m(kEveryOption);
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
    std::printf("immediate sites shown on translated code: %zu of %zu (each of them held the router's answer)\n",
                shown, sites.size());
    effect_tally().immediate_shown += shown;
    effect_tally().immediate_total += sites.size();
    if (!not_shown.empty()) std::printf("not shown:%s\n", not_shown.c_str());
    EXPECT_EQ(shown, sites.size());
}

}  // namespace

namespace translated {

// The read sites and transfers keyed beyond the program counter, for the
// read-site test to count with the others: on a machine of its own, with
// every option the immediate sites are tried with.
std::vector<std::pair<std::string, bool>> keyed_sites_shown() {
    Machine m(kEveryOption);
    return added_sites_shown(m);
}

}  // namespace translated
