// The widened world the simulation tests share: a room of 2048 by 1024
// pixels from the game's own limits, slots in the game's table, the HRAM
// windows of the game around a camera at (800, 400), a 256 by 240 view and
// the capture's decision to widen this room.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixture.h"
#include "game/layer.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "runtime/game_interface.h"
#include "runtime/wide_view.h"
#include "view_world.h"

namespace widenfix {

using gamefix::Image;
using gamefix::Machine;
using gamefix::StateDir;
using gamefix::game_image;


constexpr uint8_t kRecordBank = 0x05;
constexpr uint16_t kDoorRecord = 0x5000;       // type 0x0A4048 at +10
constexpr uint16_t kEncounterRecord = 0x5020;  // type 0x0A4070 at +10
constexpr uint16_t kSpawnEntry = 0xC500;

inline Image widen_image(int banks = 0x40) {
    Image im = game_image(banks);
    im.place(kRecordBank, kDoorRecord + 10, {0x48, 0x40, 0x0A});
    im.place(kRecordBank, kEncounterRecord + 10, {0x70, 0x40, 0x0A});
    im.place(0x00, 0x0FA9, {0xC9});  // the spawner's sector routine: RET here
    im.place(0x00, 0x1143, {0x00});  // NOP after the spawner's call
    im.place(0x26, 0x5200, {0xC9});
    return im;
}

struct WidenWorld : ::testing::Test {
    StateDir dir;
    std::unique_ptr<Machine> mp;
    Machine& m() { return *mp; }
    GBContext* ctx() { return mp->ctx; }
    virtual int banks() const { return 0x40; }  // bank 0x26 holds a routine
    // What a test adds to the image before the machine is made.
    virtual void build(Image&) {}

    void SetUp() override {
        dir.write("vellora.ini", "expanded_view=1\n");
        Image im = widen_image(banks());
        build(im);
        mp = std::make_unique<Machine>(im);
        gamefix::attach_game(ctx());
        ASSERT_TRUE(vellora_view_installed(ctx()));
        m().wram_bank(3);
        m().rom_bank(kRecordBank);
        ctx()->custom.width = 256;
        ctx()->custom.height = 240;
        view::fit_state().ease_width = view::fit_state().ease_height = 0;
        viewfix::set_limits(ctx()->wram, 0, 0, 2048, 1024);
        view::reset_room_cache();
        camera(800, 400);
        ctx()->wram[0xC39C - 0xC000] = 3;  // the game checks both extents
        // The game's own activation and spawn windows around its screen.
        m().hram16(0xFFB5, 800 - 72);
        m().hram16(0xFFB7, 960 + 72);
        m().hram16(0xFFB9, 400 - 64);
        m().hram16(0xFFBB, 544 + 64);
        m().hram16(0xFFC5, 800 - 32);
        m().hram16(0xFFC7, 400 - 16);
        m().hram16(0xFFC9, 960 + 32);
        m().hram16(0xFFCB, 544 + 16);
        widen();
        slots_in_use_but(13);
    }
    void TearDown() override {
        mp.reset();
    }

    void camera(int x, int y) {
        m().hram16(0xFFE1, uint16_t(x));
        m().hram16(0xFFE3, uint16_t(y));
    }
    // The capture decided to widen this room.
    void widen() {
        view::ViewFrame& f = view::frame();
        f.widened = 1;
        f.widened_room_word = view::room_word(ctx()->wram);
        f.widened_room_bank = view::room_bank(ctx()->wram);
    }
    // Slots 0..31 in use at (x, y) = (0, 0), the last `free` of them on the
    // free list.
    void slots_in_use_but(int free) {
        for (int i = 0; i < 32; ++i) {
            for (int k = 0; k < 126; ++k) m().slot(i, k) = 0;
            m().slot(i, 87) = m().slot(i, 88) = 16;
        }
        uint16_t head = 0;
        for (int i = 31; i >= 32 - free; --i) {
            m().slot(i, 0) = 0xFF;
            m().slot(i, 124) = uint8_t(head);
            m().slot(i, 125) = uint8_t(head >> 8);
            head = Machine::slot_address(i);
        }
        m().hram16(0xFFB3, head);
    }
    void place(int slot, int x, int y) {
        m().slot(slot, 52) = uint8_t(x);
        m().slot(slot, 53) = uint8_t(x >> 8);
        m().slot(slot, 55) = uint8_t(y);
        m().slot(slot, 56) = uint8_t(y >> 8);
    }
    // A spawn record whose box is (x, y) .. (x + 16, y + 16).
    void record_box(int x, int y) {
        m().hram16(0xFF9B, uint16_t(x));
        m().hram16(0xFF9D, uint16_t(y));
        m().hram16(0xFF9F, uint16_t(x + 16));
        m().hram16(0xFFA1, uint16_t(y + 16));
    }
    uint8_t read(uint16_t pc, uint16_t address, uint8_t game_byte) {
        ctx()->pc = pc;
        return view::read_override(ctx(), address, game_byte);
    }
    int window_word(uint16_t pc, uint16_t address) {
        return int16_t(uint16_t(read(pc, address, 0x11) | read(pc, uint16_t(address + 1), 0x22) << 8));
    }
};

}  // namespace widenfix
