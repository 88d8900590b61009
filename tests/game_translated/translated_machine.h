// The layer-sites cartridge (make_sites_rom.cpp) translated with the game's
// input file, run on its translated code at full speed with the layer
// installed: the cartridge's start builds the slot table and frees every
// slot, then a test calls the routines at the game's banks and addresses
// and reads what the layer did. Calls return to the HALT at 0x3FF0.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/layer.h"
#include "game/options.h"
#include "game/site_counts.h"
#include "game/slots.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "game/view/widen.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu.h"
#include "runtime/game_interface.h"
#include "runtime/wide_view.h"
#include "tests/game/fixture.h"
#include "tests/game/view_world.h"

namespace translated {

constexpr uint16_t kReturnSpot = 0x3FF0;
constexpr uint16_t kHer = 0xD000;  // the heroine's slot 0
// Where the cartridge's object and sector routines note their BC and HL
// (DE on; every call starts DE here).
constexpr uint16_t kNotes = 0xC800;
enum : uint8_t { kA = 0x01, kB = 0x02, kSelect = 0x04, kRight = 0x10, kLeft = 0x20, kUp = 0x40, kDown = 0x80 };

// The override sites of the game's input file, as bank << 16 | address,
// in order.
inline std::vector<uint32_t> override_sites() {
    std::vector<uint32_t> sites;
    std::ifstream in(std::string(KESTRUN_SOURCE_DIR) + "/game/vellora.input");
    std::string line;
    while (std::getline(in, line)) {
        unsigned bank = 0, at = 0;
        if (std::sscanf(line.c_str(), "override %x:%x", &bank, &at) == 2) sites.push_back(bank << 16 | at);
    }
    std::sort(sites.begin(), sites.end());
    return sites;
}

// The first site of the cartridge's routine that holds bank:address: sites
// two or three bytes apart run in one routine.
inline uint16_t routine_of(uint8_t bank, uint16_t address) {
    const std::vector<uint32_t> sites = override_sites();
    const uint32_t key = uint32_t(bank) << 16 | address;
    auto at = std::find(sites.begin(), sites.end(), key);
    if (at == sites.end()) return address;
    while (at != sites.begin() && *at - *(at - 1) >= 2 && *at - *(at - 1) <= 3 && (*(at - 1) >> 16) == bank) --at;
    return uint16_t(*at);
}

inline std::vector<uint8_t> sites_rom() {
    std::ifstream in(KESTRUN_SITES_ROM, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The registers and the two flags an immediate instruction can change.
struct Regs {
    uint8_t a, b, c, d, e, h, l, z, cy;
    bool operator==(const Regs&) const = default;
};
inline Regs regs(const GBContext* c) { return {c->a, c->b, c->c, c->d, c->e, c->h, c->l, c->f_z, c->f_c}; }

// One answer of the immediate router to the translated code, with the
// registers as the instruction found them.
struct Ask {
    uint8_t bank;
    uint16_t address;
    uint8_t immediate, answer;
    Regs before;
};

// What the router answered this machine, in order.
inline std::vector<Ask>& asks() {
    static std::vector<Ask> s;
    return s;
}
inline GBImmOverrideHook& router() {
    static GBImmOverrideHook s;
    return s;
}
inline uint8_t noted_router(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate) {
    const uint8_t answer = router()(ctx, bank, address, immediate);
    asks().push_back({bank, address, immediate, answer, regs(ctx)});
    return answer;
}

struct Machine {
    gamefix::StateDir dir;
    GBContext* ctx = nullptr;

    explicit Machine(const std::string& ini) {
        dir.write("vellora.ini", ini);
        vellora_settings_reset();
        vellora_site_counts_reset();
        const std::vector<uint8_t> rom = sites_rom();
        EXPECT_FALSE(rom.empty()) << KESTRUN_SITES_ROM;
        ctx = gamefix::game_context(rom);
        gamefix::attach_game(ctx);
        EXPECT_EQ(vellora_game_enabled(), 1);
        router() = ctx->hooks.imm_override;
        ctx->hooks.imm_override = noted_router;
        // The start: the table built, every slot freed, the loop running.
        for (int i = 0; i < 3; ++i) gb_run_frame(ctx);
        asks().clear();
    }
    // Every place the test and the layer ran is translated code: nothing was
    // handed to the interpreter or to the one-instruction layer.
    ~Machine() {
        EXPECT_EQ(handoffs(ctx), "");
        gb_context_destroy(ctx);
    }
    static std::string handoffs(const GBContext* c) {
        if (!c->total_fallbacks && !c->total_entries) return "";
        std::string out = "fallbacks " + std::to_string(c->total_fallbacks) + ", one-instruction or interpreter runs " +
                          std::to_string(c->total_entries) + " at";
        for (const GBInterpSite& s : c->sites) {
            if (!s.used || !s.entries) continue;
            char at[24];
            std::snprintf(at, sizeof at, " %02X:%04X", s.bank, s.addr);
            out += at;
        }
        return out;
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void banks(uint8_t rom, uint8_t svbk) {
        gb_write8(ctx, 0xFF91, rom);
        gb_write8(ctx, 0x2000, rom);
        gb_write8(ctx, 0xFF70, svbk);
    }
    // Runs the translated code from bank:pc until it comes back to the HALT
    // at 0x3FF0 (true), or twenty frames passed.
    bool run(uint8_t rom, uint16_t pc, uint8_t svbk = 1) {
        banks(rom, svbk);
        ctx->halted = 0;
        ctx->pc = pc;
        for (int f = 0; f < 20; ++f) {
            gb_run_frame(ctx);
            if (ctx->halted && ctx->pc == kReturnSpot + 1) return true;
        }
        return false;
    }
    // Calls the routine at bank:at with BC and DE set (DE at the notes
    // unless told), from a fresh stack.
    bool call(uint8_t rom, uint16_t at, uint16_t bc = 0, uint8_t svbk = 1, uint16_t de = kNotes) {
        ctx->sp = 0xCFF0;
        gb_push16(ctx, kReturnSpot);
        ctx->b = uint8_t(bc >> 8);
        ctx->c = uint8_t(bc);
        ctx->d = uint8_t(de >> 8);
        ctx->e = uint8_t(de);
        return run(rom, at, svbk);
    }
    // The router's answer at bank:address when the cartridge's routine that
    // holds it runs, with BC (and A) as the game's code has them; -1 when it
    // was not asked.
    int ask(uint8_t bank, uint16_t address, uint16_t bc = kHer, uint8_t a = 0, uint8_t svbk = 3) {
        asks().clear();
        ctx->a = a;
        if (!call(bank ? bank : 0x01, routine_of(bank, address), bc, svbk)) return -1;
        const std::vector<uint8_t> got = answers(bank, address);
        return got.empty() ? -1 : got.back();
    }
    // The words the routines noted since the notes were cleared.
    std::vector<uint16_t> notes() {
        std::vector<uint16_t> out;
        for (uint16_t a = kNotes; a < kNotes + 0x100 && (wram(a) || wram(uint16_t(a + 1))); a += 2)
            out.push_back(wram16(a));
        return out;
    }
    void clear_notes() {
        for (uint16_t a = kNotes; a < kNotes + 0x100; ++a) wram(a) = 0;
    }

    // Memory as the game sees it, side-effect free.
    uint8_t& wram(uint16_t address) { return ctx->wram[address - 0xC000]; }
    void wram16(uint16_t address, uint16_t v) {
        wram(address) = uint8_t(v);
        wram(uint16_t(address + 1)) = uint8_t(v >> 8);
    }
    uint16_t wram16(uint16_t address) { return uint16_t(wram(address) | wram(uint16_t(address + 1)) << 8); }
    uint8_t& hram(uint16_t address) { return ctx->hram[address - 0xFF80]; }
    void hram16(uint16_t address, uint16_t v) {
        hram(address) = uint8_t(v);
        hram(uint16_t(address + 1)) = uint8_t(v >> 8);
    }
    uint16_t hram16(uint16_t address) { return uint16_t(hram(address) | hram(uint16_t(address + 1)) << 8); }
    // Slot i of the (extended) table.
    // A slot the table does not hold (the table was not extended) fails the
    // test here rather than crashing it.
    uint8_t& slot(int i, int offset) {
        if (uint8_t* p = slot_byte(ctx, i, offset)) return *p;
        ADD_FAILURE() << "slot " << i << " is not in the table of " << vellora_slot_count(ctx) << " slots";
        static uint8_t nowhere;
        return nowhere;
    }
    void slot16(int i, int offset, uint16_t v) {
        slot(i, offset) = uint8_t(v);
        slot(i, offset + 1) = uint8_t(v >> 8);
    }
    uint16_t slot16(int i, int offset) { return uint16_t(slot(i, offset) | slot(i, offset + 1) << 8); }
    // Slot i's routine stub: JP routine, in `bank`.
    void routine(int i, uint8_t bank, uint16_t r) {
        slot(i, 25) = bank;
        slot(i, 26) = 0xC3;
        slot16(i, 27, r);
    }
    void pad(uint8_t held, uint8_t pressed) {
        hram(0xFF8B) = held;
        hram(0xFF8C) = pressed;
    }
    uint64_t transfers(int t) const { return vellora_transfer_counts()[t]; }
    // The answers at bank:address since the asks were last cleared.
    std::vector<uint8_t> answers(uint8_t bank, uint16_t address) const {
        std::vector<uint8_t> out;
        for (const Ask& a : asks())
            if (a.bank == bank && a.address == address) out.push_back(a.answer);
        return out;
    }
};

// The widened room of the simulation tests (tests/game/widen_world.h): a
// room of 2048 by 1024 pixels, the camera at (800, 400) with the game's
// windows around its screen, a 256 by 240 view the capture widened, slots
// 0-31 of the game's table at (0, 0), the last 13 of them free.
inline void widen_world(Machine& m) {
    m.ctx->custom.width = 256;
    m.ctx->custom.height = 240;
    view::fit_state().ease_width = view::fit_state().ease_height = 0;
    viewfix::set_limits(m.ctx->wram, 0, 0, 2048, 1024);
    view::reset_room_cache();
    m.hram16(0xFFE1, 800);
    m.hram16(0xFFE3, 400);
    m.wram(0xC39C) = 3;
    m.hram16(0xFFB5, 800 - 72);
    m.hram16(0xFFB7, 960 + 72);
    m.hram16(0xFFB9, 400 - 64);
    m.hram16(0xFFBB, 544 + 64);
    m.hram16(0xFFC5, 800 - 32);
    m.hram16(0xFFC7, 400 - 16);
    m.hram16(0xFFC9, 960 + 32);
    m.hram16(0xFFCB, 544 + 16);
    view::ViewFrame& f = view::frame();
    f.widened = 1;
    f.widened_room_word = view::room_word(m.ctx->wram);
    f.widened_room_bank = view::room_bank(m.ctx->wram);
    uint16_t head = 0;
    for (int i = 31; i >= 0; --i) {
        for (int k = 0; k < 126; ++k) m.slot(i, k) = 0;
        m.slot(i, 87) = m.slot(i, 88) = 16;
        if (i >= 32 - 13) {
            m.slot(i, 0) = 0xFF;
            m.slot16(i, 124, head);
            head = slot_address(i);
        }
    }
    m.hram16(0xFFB3, head);
}

}  // namespace translated
