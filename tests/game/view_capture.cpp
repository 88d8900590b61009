// The expanded view's world capture on synthetic images: each site reached
// by running a one-byte read placed just before its PC on the interpreter,
// the commit's latch, the lists' capacities, and the line-0 snapshot's
// status band, readiness and camera cuts.
#include <gtest/gtest.h>

#include "fixture.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "runtime/ppu.h"
#include "view_world.h"

using namespace gamefix;
using namespace viewfix;

namespace {

constexpr uint8_t kObjectBank = 6, kSpriteBank = 5;

// The reads the game makes at the capture sites.
Image capture_image(int banks = 0x20) {
    Image im(banks);
    im.place(0x01, 0x4F17, {0xF0, 0xBD});        // LDH A,(0xBD) -> PC 0x4F19
    im.place(0x00, 0x1DC5, {0x7E});              // LD A,(HL)   -> PC 0x1DC6
    im.place(0x01, 0x667C, {0xF0, 0xD7});        // LDH A,(0xD7) -> PC 0x667E
    im.place(0x00, 0x0A57, {0xFA, 0xFB, 0xC9});  // LD A,(0xC9FB) -> PC 0x0A5A
    im.place(0x00, 0x0A5C, {0xFA, 0xFD, 0xC9});  // LD A,(0xC9FD) -> PC 0x0A5F
    im.place(0x03, 0x7258, {0xFA, 0xD2, 0xC9});  // -> PC 0x725B
    im.place(0x03, 0x7268, {0xFA, 0xD4, 0xC9});  // -> PC 0x726B
    im.place(0x00, 0x1AEB, {0x0A});              // LD A,(BC)   -> PC 0x1AEC
    return im;
}

struct ViewCapture : ::testing::Test {
    void SetUp() override {
        std::memset(&view::frame(), 0, sizeof(view::ViewFrame));
        view::reset_room_cache();
        view::reset_capture(nullptr);
    }

    // Runs the instruction ending at `pc` in `bank`.
    static void read_at(Machine& m, uint8_t bank, uint16_t pc, int length) {
        m.rom_bank(bank);
        m.ctx->pc = uint16_t(pc - length);
        m.step();
        ASSERT_EQ(m.ctx->pc, pc);
    }
};

// A tile-map record of w by h tiles for the object in slot 0.
void object_record(Image& im, uint16_t at, int w, int h, uint8_t bank = kObjectBank) {
    std::vector<uint8_t> bytes{uint8_t(w), uint8_t(h)};
    for (int i = 0; i < w * h; ++i) {
        bytes.push_back(uint8_t(i));
        bytes.push_back(uint8_t(i & 7));
    }
    im.place(bank, at, bytes);
}

void aim_object(Machine& m, uint16_t record, uint8_t bank = kObjectBank) {
    m.wram_bank(3);
    m.slot(0, 46) = bank;
    m.slot(0, 47) = uint8_t(record);
    m.slot(0, 48) = uint8_t(record >> 8);
    m.slot(0, 91) = 10;  // first column 10
    m.slot(0, 92) = 0;
    m.slot(0, 95) = 0xFE;  // first row -2
    m.slot(0, 96) = 0xFF;
    m.bc(Machine::slot_address(0));
}

TEST_F(ViewCapture, background_records_and_their_bounds) {
    Image im = capture_image();
    object_record(im, 0x6000, 3, 2);
    object_record(im, 0x6100, 129, 1);
    object_record(im, 0x6400, 4, 0);
    object_record(im, 0x4000, 128, 63, kObjectBank + 1);
    Machine m(im);
    m.ctx->hooks.read_tap = view::read_tap;
    aim_object(m, 0x6000);
    read_at(m, 0x01, 0x4F19, 2);
    ASSERT_EQ(view::bg_pending().count, 6u);
    const view::ViewTile& t = view::bg_pending().records[4];  // row 1, column 1
    EXPECT_EQ(t.column, 11);
    EXPECT_EQ(t.row, -1);
    EXPECT_EQ(t.tile, 4);
    EXPECT_EQ(t.attributes, 4);
    EXPECT_EQ(t.rom_offset, 0u);

    for (const uint16_t bad : {uint16_t(0x6100), uint16_t(0x6400)}) {
        aim_object(m, bad);
        read_at(m, 0x01, 0x4F19, 2);
        EXPECT_EQ(view::bg_pending().count, 6u) << std::hex << bad;
    }
    // Elsewhere in the bank, or another address read there: nothing.
    aim_object(m, 0x6000);
    m.rom_bank(2);
    m.ctx->pc = 0x4F17;
    m.step();
    EXPECT_EQ(view::bg_pending().count, 6u);

    // 8,064 tiles a record: the list stops at 16,384, in the third one's
    // second row.
    aim_object(m, 0x4000, kObjectBank + 1);
    for (int i = 0; i < 3; ++i) read_at(m, 0x01, 0x4F19, 2);
    EXPECT_EQ(view::bg_pending().count, 16384u);
    EXPECT_EQ(view::bg_pending().records[16383].column, 10 + 121);
    EXPECT_EQ(view::bg_pending().records[16383].row, -1);
}

TEST_F(ViewCapture, sprites_per_page_and_the_commit_latch) {
    Image im = capture_image();
    im.place(kSpriteBank, 0x4020, {2});                 // two parts
    im.place(kSpriteBank, 0x5008, {0x00, 0x60});        // graphics word through the return address
    Machine m(im);
    m.ctx->hooks.read_tap = view::read_tap;
    m.push(0x5000);  // return address in the descriptor's bank
    m.hl(0x4000);
    m.hram(0xFFD9) = 0xD7;
    m.hram16(0xFFE1, 300);
    m.hram16(0xFFE3, 40);
    m.hram16(0xFF92, uint16_t(-20));
    m.hram16(0xFF94, 16);
    for (int i = 0; i < 257; ++i) read_at(m, kSpriteBank, 0x1DC6, 1);
    ASSERT_EQ(view::pending(0).count, 256u);
    const view::ViewSprite& s = view::pending(0).records[0];
    EXPECT_EQ(s.x, 280);
    EXPECT_EQ(s.y, 56);
    EXPECT_EQ(s.bank, kSpriteBank);
    EXPECT_EQ(s.descriptor, 0x4000);
    EXPECT_EQ(s.graphics, 0x6000);
    m.hram(0xFFD9) = 0xD8;
    read_at(m, kSpriteBank, 0x1DC6, 1);
    EXPECT_EQ(view::pending(1).count, 1u);

    // A commit while the DMA source is neither page keeps the latched list
    // but still empties the page about to be refilled and latches the tiles.
    view::latched().count = 3;
    view::bg_pending().count = 5;
    m.ctx->io[0x46] = 0x00;
    m.hram(0xFFD7) = 0;
    read_at(m, 0x01, 0x667E, 2);
    EXPECT_EQ(view::latched().count, 3u);
    EXPECT_EQ(view::pending(0).count, 0u);
    EXPECT_EQ(view::pending(1).count, 1u);
    EXPECT_EQ(view::bg_latched().count, 5u);
    EXPECT_EQ(view::bg_pending().count, 0u);
    m.ctx->io[0x46] = 0xD8;
    m.hram(0xFFD7) = 8;
    read_at(m, 0x01, 0x667E, 2);
    EXPECT_EQ(view::latched().count, 1u);
    EXPECT_EQ(view::latched().records[0].x, 280);
    EXPECT_EQ(view::pending(1).count, 0u);
}

TEST_F(ViewCapture, camera_words_and_graphics_loads) {
    Image im = capture_image();
    im.place(0x07, 0x5000, {0x02});  // three tiles follow
    Machine m(im);
    m.ctx->hooks.read_tap = view::read_tap;
    m.wram16(0, 0xC9D2, uint16_t(-3));
    m.wram16(0, 0xC9D4, 5);
    m.wram16(0, 0xC9FB, 400);
    m.wram16(0, 0xC9FD, 90);
    read_at(m, 0x03, 0x725B, 3);
    read_at(m, 0x03, 0x726B, 3);
    read_at(m, 0x01, 0x0A5A, 3);
    m.ctx->ppu->ly = 77;
    read_at(m, 0x01, 0x0A5F, 3);
    const view::CameraWords& c = view::camera_words();
    EXPECT_EQ(c.built_dx, -3);
    EXPECT_EQ(c.built_dy, 5);
    EXPECT_EQ(c.committed, 1);
    EXPECT_EQ(c.committed_x, 400);
    EXPECT_EQ(c.committed_dy, 5);
    EXPECT_EQ(c.commit_ly, 77);

    // An object of bank 0x26's own-graphics routines loads tiles from ROM.
    m.wram_bank(3);
    m.slot(1, 0) = 0;
    m.slot(1, 2) = 0xB0;
    m.slot(1, 3) = 0x51;
    m.slot(1, 4) = 0x26;
    m.slot(1, 36) = 0x07;
    m.slot(1, 37) = 0x00;
    m.slot(1, 38) = 0x50;
    EXPECT_EQ(view::loads_own_graphics(m.ctx, Machine::slot_address(1)), 1);
    m.push(Machine::slot_address(1));
    m.push(0);
    m.push(0);
    m.bc(0x5000);
    m.de(0x8C21);  // bank 1 of video RAM at 0x8C20
    read_at(m, 0x07, 0x1AEC, 1);
    const view::ViewLoad& l = view::load_record(1);
    EXPECT_EQ(l.rom_offset, int32_t(6 * 0x4000 + 0x5000));
    EXPECT_EQ(l.vram_offset, 0x2C20);
    EXPECT_EQ(l.length, 48);
    EXPECT_EQ(l.graphics, 0x5000);
    EXPECT_EQ(l.graphics_bank, 7);
    m.slot(1, 4) = 0x25;  // another routine: the record is cleared
    read_at(m, 0x07, 0x1AEC, 1);
    EXPECT_EQ(view::load_record(1).rom_offset, 0);
}

// Limits: a record of 64 rows is taken, 65 is not; a sprite of 40 parts
// is taken, 41 is not.
TEST_F(ViewCapture, record_rows_and_sprite_parts_at_their_limits) {
    Image im = capture_image();
    object_record(im, 0x4000, 2, 64);
    object_record(im, 0x5000, 2, 65);
    im.place(kSpriteBank, 0x4020, {40});
    im.place(kSpriteBank, 0x4120, {41});
    im.place(kSpriteBank, 0x5008, {0x00, 0x60});
    Machine m(im);
    m.ctx->hooks.read_tap = view::read_tap;
    aim_object(m, 0x4000);
    read_at(m, 0x01, 0x4F19, 2);
    EXPECT_EQ(view::bg_pending().count, 128u);
    aim_object(m, 0x5000);
    read_at(m, 0x01, 0x4F19, 2);
    EXPECT_EQ(view::bg_pending().count, 128u);

    m.push(0x5000);
    m.hram(0xFFD9) = 0xD7;
    m.hl(0x4000);
    read_at(m, kSpriteBank, 0x1DC6, 1);
    EXPECT_EQ(view::pending(0).count, 1u);
    m.hl(0x4100);
    read_at(m, kSpriteBank, 0x1DC6, 1);
    EXPECT_EQ(view::pending(0).count, 1u);
}

// An own-graphics load names its tiles from the byte after its count,
// rounded down to 16: 0x500E gives 0x5000.
TEST_F(ViewCapture, graphics_loads_round_their_start_down_to_16) {
    Image im = capture_image();
    im.place(0x07, 0x500E, {0x02});
    Machine m(im);
    m.ctx->hooks.read_tap = view::read_tap;
    m.wram_bank(3);
    m.slot(1, 0) = 0;
    m.slot(1, 2) = 0xB0;
    m.slot(1, 3) = 0x51;
    m.slot(1, 4) = 0x26;
    m.push(Machine::slot_address(1));
    m.push(0);
    m.push(0);
    m.bc(0x500E);
    m.de(0x8C20);
    read_at(m, 0x07, 0x1AEC, 1);
    EXPECT_EQ(view::load_record(1).rom_offset, int32_t(6 * 0x4000 + 0x5000));
    EXPECT_EQ(view::load_record(1).length, 48);
    EXPECT_EQ(view::load_record(1).vram_offset, 0x0C20);
}

// A room of sectors whose video RAM shows exactly the world map.
struct Snapshot : ViewCapture {
    Image im = world();
    static Image world() {
        Image im = capture_image();
        fill_metatiles(im);
        fill_layout(im, 0, [](int r, int c) { return r * 16 + c; });
        set_sector(im, 0, 0, 0);
        set_sector(im, 1, 0, 0);
        return im;
    }
    void prepare(Machine& m, int room_width) {
        set_map(m.ctx->wram);
        set_limits(m.ctx->wram, 0, 0, room_width, 144);
        m.hram(0xFFDF) = kMetaBank;
        GBPpu* p = m.ctx->ppu;
        p->lcdc = 0x91;
        p->wx = 7;
        p->wy = 136;
        std::memcpy(view::frame().wram, m.ctx->wram, 4096);
        std::memcpy(view::frame().hram, m.ctx->hram, 127);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) {
                uint8_t tile = 0, attr = 0;
                view::world_tile(m.ctx, c * 8, r * 8, &tile, &attr);
                m.ctx->vram[0x1800 + c + 32 * r] = tile;
                m.ctx->vram[0x3800 + c + 32 * r] = attr;
            }
    }
};

TEST_F(Snapshot, ready_only_for_a_matching_room_larger_than_the_screen) {
    for (const int width : {160, 320}) {
        Machine m(im);
        m.ctx->hooks.read_tap = view::read_tap;
        prepare(m, width);
        view::snapshot(m.ctx);
        EXPECT_EQ(view::frame().ready, width > 160) << width;
        EXPECT_EQ(view::capture_counts().map_checked, 20u * 18u);
        EXPECT_EQ(view::capture_counts().map_matched, 20u * 18u);
    }
    // Less than half of the screen as the map has it: not drawn.
    Machine m(im);
    m.ctx->hooks.read_tap = view::read_tap;
    prepare(m, 320);
    std::memset(m.ctx->vram + 0x1800, 0xEE, 32 * 10);
    view::snapshot(m.ctx);
    EXPECT_EQ(view::frame().ready, 0);
    // The display off: nothing captured.
    m.ctx->ppu->lcdc = 0x11;
    view::snapshot(m.ctx);
    EXPECT_EQ(view::frame().ready, 0);
}

TEST_F(Snapshot, status_band_rows_and_the_window) {
    Machine m(im);
    m.ctx->hooks.read_tap = view::read_tap;
    prepare(m, 320);
    struct Case {
        uint8_t lcdc, wx, wy;
        int lines;
    };
    // A window higher up keeps the band's last height.
    for (const Case c : {Case{0xB1, 7, 136, 8}, Case{0xB1, 7, 90, 8}, Case{0xB1, 7, 128, 16}, Case{0xB1, 7, 150, 0},
                         Case{0xB1, 7, 90, 0}, Case{0xB1, 15, 130, 0}, Case{0x91, 7, 136, 0}, Case{0xB1, 167, 90, 0}}) {
        m.ctx->ppu->lcdc = c.lcdc;
        m.ctx->ppu->wx = c.wx;
        m.ctx->ppu->wy = c.wy;
        view::snapshot(m.ctx);
        EXPECT_EQ(view::frame().status_lines, c.lines) << int(c.wx) << "," << int(c.wy);
        EXPECT_EQ(view::frame().window_x, c.wx - 7);
    }
}

TEST_F(Snapshot, a_camera_jump_over_64_pixels_snaps) {
    Machine m(im);
    m.ctx->hooks.read_tap = view::read_tap;
    prepare(m, 320);
    view::snapshot(m.ctx);
    struct Case {
        int x, y, snap;
    };
    int last_x = 0, last_y = 0;
    for (const Case c : {Case{64, 0, 0}, Case{129, 0, 1}, Case{129, 64, 0}, Case{129, 129, 1}}) {
        view::fit_state().zoom_snap = 0;
        m.wram16(0, 0xC9FB, uint16_t(c.x));
        m.wram16(0, 0xC9FD, uint16_t(c.y));
        view::snapshot(m.ctx);
        EXPECT_EQ(view::frame().camera_x, c.x);
        EXPECT_EQ(view::fit_state().zoom_snap, c.snap) << last_x << "," << last_y << " to " << c.x << "," << c.y;
        last_x = c.x;
        last_y = c.y;
    }
}

}  // namespace
