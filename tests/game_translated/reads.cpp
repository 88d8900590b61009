// Each read site and each transfer of the game layer shown by its action on
// the translated code: the cartridge's routine that holds the site is called
// from a state in which the action changes something, and what it changes
// (the register or memory the game's code goes on with, the slot bytes, the
// capture's and the widening's records, where the code went) is checked
// after the call. A site counts when its count moved and its action held; a
// transfer when the layer took it and the code went on where it leads. The
// program's last line adds these to the immediate sites of effects.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/forms.h"
#include "game/layer.h"
#include "game/moves.h"
#include "game/options.h"
#include "game/site_counts.h"
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/groups.h"
#include "game/view/view.h"
#include "game/view/widen.h"
#include "runtime/bus.h"
#include "tests/game_translated/effect_tally.h"
#include "tests/game_translated/translated_machine.h"

using namespace translated;

namespace {

enum : uint8_t { kHuman, kClimber, kCharger, kFlier, kCrawler, kGloomkin };

// Which sites and transfers showed their action.
struct Shown {
    bool site[kVelloraSiteCount] = {};
    bool transfer[kVelloraTransferCount] = {};
};
Shown& shown() {
    static Shown s;
    return s;
}

uint64_t site_count(int s) { return vellora_site_counts()[s]; }
uint64_t transfer_count(int t) { return vellora_transfer_counts()[t]; }

void site(int s, uint64_t before, bool effect, const char* what) {
    const bool hit = site_count(s) > before;
    EXPECT_TRUE(hit) << vellora_site_name(s) << ": the site was not reached";
    EXPECT_TRUE(effect) << vellora_site_name(s) << ": " << what;
    if (hit && effect) shown().site[s] = true;
}

void transfer(int t, uint64_t before, bool effect, const char* what) {
    const bool taken = transfer_count(t) > before;
    EXPECT_TRUE(taken) << vellora_transfer_name(t) << ": the transfer was not taken";
    EXPECT_TRUE(effect) << vellora_transfer_name(t) << ": " << what;
    if (taken && effect) shown().transfer[t] = true;
}

void place(Machine& m, int slot, int x, int y) {
    m.slot16(slot, 52, uint16_t(x));
    m.slot16(slot, 55, uint16_t(y));
}

// Calls bank:at with `words` pushed under its return (the first deepest).
bool run_with_stack(Machine& m, uint8_t bank, uint16_t at, std::initializer_list<uint16_t> words, uint16_t bc = 0,
                    uint8_t svbk = 3) {
    m.ctx->sp = 0xCFF0;
    for (uint16_t w : words) gb_push16(m.ctx, w);
    m.ctx->b = uint8_t(bc >> 8);
    m.ctx->c = uint8_t(bc);
    m.ctx->d = uint8_t(kNotes >> 8);
    m.ctx->e = uint8_t(kNotes);
    return m.run(bank, at, svbk);
}

// The world capture: what the game draws, the camera it builds, the tiles
// an object loads.
void capture_sites() {
    Machine m("expanded_view=1\n");
    ASSERT_TRUE(vellora_view_installed(m.ctx));
    widen_world(m);
    view::reset_capture(nullptr);
    {
        // An object's background record (0x01:0x4F17): six tiles of the
        // 3 by 2 record at 0x06:0x6000, from column 10, row -2.
        m.slot(0, 0) = 0x00;
        m.slot(0, 46) = 0x06;
        m.slot16(0, 47, 0x6000);
        m.slot16(0, 91, 10);
        m.slot16(0, 95, uint16_t(-2));
        const uint64_t before = site_count(kSiteBackground);
        ASSERT_TRUE(m.call(0x01, 0x4F17, kHer, 3));
        const view::TileList& t = view::bg_pending();
        site(kSiteBackground, before, t.count == 6 && t.records[4].column == 11 && t.records[4].tile == 4,
             "the record's tiles captured");
    }
    {
        // A sprite drawn (0x1DC5) into page 0xD7 from the descriptor at
        // 0x05:0x4100, its graphics word behind the return address 0x5000.
        m.hram(0xFFD9) = 0xD7;
        const uint64_t before = site_count(kSiteSprite);
        ASSERT_TRUE(run_with_stack(m, 0x05, 0x1DC2, {kReturnSpot, 0x5000}));
        const view::SpriteList& p = view::pending(0);
        site(kSiteSprite, before, p.count == 1 && p.records[0].descriptor == 0x4100 && p.records[0].graphics == 0x6000,
             "the sprite captured");
    }
    {
        // The commit (0x01:0x667C) with page 0xD7 the DMA's source.
        view::latched().count = 0;
        m.ctx->io[0x46] = 0xD7;
        const uint64_t before = site_count(kSiteCommit);
        ASSERT_TRUE(m.call(0x01, 0x667C));
        site(kSiteCommit, before, view::latched().count == 1 && view::pending(0).count == 0, "the page latched");
    }
    {
        // The camera words the game builds (bank 3, both routines) and
        // commits (0x0A57): what the view draws the frame with.
        const uint64_t dx = site_count(kSiteBuiltDx), dy = site_count(kSiteBuiltDy);
        m.wram16(0xC9D2, 0x0123);
        ASSERT_TRUE(m.call(0x03, 0x7257));
        const bool dx1 = view::camera_words().built_dx == 0x0123;
        m.wram16(0xC9D2, 0x0045);
        ASSERT_TRUE(m.call(0x03, 0x72ED));
        site(kSiteBuiltDx, dx, dx1 && view::camera_words().built_dx == 0x0045, "the built scroll's x");
        m.wram16(0xC9D4, 0x0067);
        ASSERT_TRUE(m.call(0x03, 0x7268));
        const bool dy1 = view::camera_words().built_dy == 0x0067;
        m.wram16(0xC9D4, 0x0012);
        ASSERT_TRUE(m.call(0x03, 0x72FE));
        site(kSiteBuiltDy, dy, dy1 && view::camera_words().built_dy == 0x0012, "the built scroll's y");
        const uint64_t cx = site_count(kSiteCommittedX), cy = site_count(kSiteCommittedY);
        view::camera_words().committed = 0;
        m.wram16(0xC9FB, 500);
        m.wram16(0xC9FD, 300);
        ASSERT_TRUE(m.call(0x02, 0x0A57));
        const view::CameraWords& c = view::camera_words();
        site(kSiteCommittedX, cx, c.committed_x == 500 && c.committed_dx == 0x0045, "the committed x");
        site(kSiteCommittedY, cy, c.committed == 1 && c.committed_y == 300 && c.committed_dy == 0x0012,
             "the committed y");
    }
    {
        // An object that loads its own tiles (bank 0x26's routine 0x5200)
        // copies them at 0x1AE8: the load is recorded for the view; released
        // beyond the game's window it skips the copy, the game's saved bank
        // 0x1A back; on the game's screen the copy runs.
        const std::vector<uint8_t> rom = sites_rom();
        m.slot(4, 0) = 0x00;
        m.slot16(4, 2, 0x5200);
        m.slot(4, 4) = 0x26;
        place(m, 4, 1400, 420);
        view::load_record(4) = view::ViewLoad{};
        const uint64_t rec = site_count(kSiteLoadRecord), skip = site_count(kSiteLoadSkip);
        const uint64_t kept = transfer_count(kTransferLoadKept);
        m.ctx->sp = 0xCFF0;
        for (uint16_t v : {slot_address(4), kReturnSpot, uint16_t(0x1A00)}) gb_push16(m.ctx, v);
        m.ctx->d = 0x05;
        m.ctx->e = 0x21;
        ASSERT_TRUE(m.run(0x06, 0x1AE8, 3));
        const view::ViewLoad& l = view::load_record(4);
        site(kSiteLoadRecord, rec,
             l.rom_offset == 6 * 0x4000 && l.vram_offset == 0x2520 &&
                 l.length == ((rom.at(6 * 0x4000) & 0x7F) + 1) * 16,
             "the tiles' place in the image and in video RAM");
        const bool skipped = m.ctx->rom_bank == 0x1A && m.ctx->sp == 0xCFEE;
        transfer(kTransferLoadKept, kept, skipped, "the copy skipped, the saved bank back");
        place(m, 4, 850, 420);
        const uint64_t kept2 = transfer_count(kTransferLoadKept);
        m.ctx->sp = 0xCFF0;
        for (uint16_t v : {slot_address(4), uint16_t(0), kReturnSpot}) gb_push16(m.ctx, v);
        ASSERT_TRUE(m.run(0x06, 0x1AE8, 3));
        site(kSiteLoadSkip, skip, skipped && transfer_count(kTransferLoadKept) == kept2,
             "only the released object's copy skipped");
    }
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

// The simulation widening: the wider windows the game reads, what it keeps.
void widening_sites() {
    Machine m("expanded_view=1\n");
    widen_world(m);
    ASSERT_TRUE(view::activation_widened(m.ctx));
    view::WidenState& w = view::widen_state();
    const view::Box b = view::spawn_box(m.ctx);
    {
        const uint64_t before = site_count(kSiteSpawnBlock);
        ASSERT_TRUE(m.call(0x01, 0x1118, 0xD000));
        site(kSiteSpawnBlock, before, w.fill_count > 0 && w.spawn_bounds[0] < 800 - 32, "the wider sectors queued");
    }
    {
        // The spawner's return point hands each queued sector to its sector
        // routine (0x0FA9), HL at its entry of the table at page 0x60 of bank 7.
        m.wram(0xC39A) = 0x60;
        m.wram(0xC39B) = 0x07;
        m.clear_notes();
        const uint64_t before = transfer_count(kTransferSectorFill);
        ASSERT_TRUE(m.call(0x01, 0x1143));
        const std::vector<uint16_t> notes = m.notes();
        const int c = w.fill_sectors[0], r = w.fill_sectors[1];
        transfer(kTransferSectorFill, before,
                 int(notes.size()) == w.fill_count && notes[0] == uint16_t(((r >> 1) + 0x60) << 8 | (4 * c + 128 * (r & 1))) &&
                     m.ctx->sp == 0xCFF0,
                 "each sector's entry handed to the sector routine");
    }
    {
        // The sector numbers the spawner walks (LDH A,(0xC6) at 0x1130).
        m.hram(0xFFC6) = 0x77;
        const uint64_t before = site_count(kSiteSpawnSectors);
        ASSERT_TRUE(m.call(0x01, 0x1130, 0xD000));
        site(kSiteSpawnSectors, before, m.ctx->a == uint8_t(w.spawn_sectors[0]) && m.ctx->a != 0x77,
             "the widened first column");
    }
    {
        // The spawn window's x0 word (0xFFC5, two LD A,(HL+) at 0x1000).
        const uint64_t before = site_count(kSiteSpawnWindow);
        ASSERT_TRUE(m.call(0x01, 0x1000, 0xD000));
        site(kSiteSpawnWindow, before, m.ctx->a == uint8_t(w.spawn_bounds[0] >> 8), "the widened x0's high byte");
    }
    {
        // The activation window's left word read for slot 3 (0x11CD): the
        // spawn box less 72, and slot 3 seen this frame.
        m.slot(3, 0) = 0x00;
        w.retention_seen[3] = 0;
        const uint64_t act = site_count(kSiteActivation), ret = site_count(kSiteRetention);
        ASSERT_TRUE(m.call(0x01, 0x11CD, slot_address(3), 3));
        site(kSiteActivation, act, int16_t(m.ctx->a | m.ctx->h << 8) == b.left - 72, "the widened left word");
        site(kSiteRetention, ret, w.retention_seen[3] == 1, "slot 3 kept as seen");
    }
    {
        // A spawn point's flag (LD A,(HL+) at 0x1055, 0 at 0xC100) with no
        // slot free and the record outside the game's own window: the spawn
        // waits (1); with thirteen free it goes on (0).
        for (uint16_t a = 0xFF9B; a <= 0xFFA2; ++a) m.hram(a) = 0;
        const uint16_t head = m.hram16(0xFFB3);
        m.wram(0xC100) = 0;
        m.hram16(0xFFB3, 0);
        const uint64_t before = site_count(kSiteSpawnFlag);
        const int32_t waits = w.spawn_waits;
        ASSERT_TRUE(m.call(0x01, 0x1051, 0xD000));
        const bool waited = m.ctx->a == 1 && w.spawn_waits == waits + 1;
        m.hram16(0xFFB3, head);
        ASSERT_TRUE(m.call(0x01, 0x1051, 0xD000));
        site(kSiteSpawnFlag, before, waited && m.ctx->a == 0, "the spawn waits for a free slot");
    }
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

// The object groups: budgets, partners and the eye tables.
void group_sites() {
    Machine m("expanded_view=1\n");
    widen_world(m);
    ASSERT_TRUE(view::activation_widened(m.ctx));
    {
        // Slot 2, released beyond the game's window, reads its group's
        // budget of 20 at each budget site: the budget's cap.
        m.slot(2, 0) = 0x00;
        place(m, 2, 1400, 420);
        struct Budget {
            uint8_t bank;
            uint16_t at, de, hl;
            int cap;
        };
        const uint64_t before = site_count(kSiteBudget);
        const int32_t reads = view::group_counts().budget_reads;
        bool capped = true;
        for (const Budget bu : {Budget{0x21, 0x1902, 0x5BF1, 0xC000, 1}, Budget{0x21, 0x4D7E, kNotes, 0, 3},
                                Budget{0x0B, 0x6850, kNotes, 0, 2}, Budget{0x0B, 0x4696, kNotes, 0, 2},
                                Budget{0x0B, 0x4BAE, kNotes, 0, 2}}) {
            m.wram(0xC000) = 20;
            m.wram(0xC080) = 20;
            m.ctx->h = uint8_t(bu.hl >> 8);
            m.ctx->l = uint8_t(bu.hl);
            ASSERT_TRUE(m.call(bu.bank, bu.at, slot_address(2), 3, bu.de));
            if (m.ctx->a != bu.cap) {
                ADD_FAILURE() << std::hex << int(bu.bank) << ":" << bu.at << " answered " << int(m.ctx->a);
                capped = false;
            }
        }
        site(kSiteBudget, before, capped && view::group_counts().budget_reads == reads + 5, "each budget capped");
    }
    {
        // Slot 2 counts its group's members near it (0xCC2E at 0x1904).
        place(m, 2, 1000, 400);
        for (int i : {3, 4}) {
            m.slot(i, 0) = 0x00;
            m.routine(i, 0x1D, 0x5A96);
            place(m, i, 900 + 100 * (i - 3), 400);
        }
        m.wram(0xCC2E) = 7;
        m.ctx->h = 0xCC;
        m.ctx->l = 0x2E;
        const uint64_t before = site_count(kSiteGroupCount);
        ASSERT_TRUE(m.call(0x01, 0x1902, slot_address(2), 3));
        site(kSiteGroupCount, before, m.ctx->a == 2, "the members near it");
        for (int i : {3, 4}) m.slot(i, 0) = 0xFF;
    }
    {
        // Partner 0 of slot 2 in group 5 where the stored word is stale.
        m.slot(2, 32) = 5;
        m.slot(50, 0) = 0x00;
        m.slot(50, 4) = 0x0C;
        m.slot16(50, 2, 0x4400);
        m.slot(50, 32) = 5;
        m.slot(50, 33) = 0;
        m.wram16(0xC004, slot_address(7));
        const uint64_t before = site_count(kSitePartner);
        ASSERT_TRUE(m.call(0x0C, 0x4C4B, slot_address(2), 3));
        site(kSitePartner, before, (m.ctx->d << 8 | m.ctx->e) == slot_address(50), "the partner found");
        m.slot(50, 0) = 0xFF;
    }
    // The eye tables: the room's spawn table (page 0x40 of bank 0x3E) lists
    // an eye (key 0x1234, value 7, tag 1) and a socket (key 0x2234, value
    // 7). Slot 2 is the socket's holder (group 7, tag 1); slot 5 an open
    // socket of group 7; slot 6 the eye that is out (number 0).
    m.wram(0xC39A) = 0x40;
    m.wram(0xC39B) = 0x3E;
    view::forget_eye_records();
    m.slot(2, 32) = 7;
    m.slot(2, 33) = 1;
    m.slot16(2, 100, 0x2234);
    m.slot(5, 0) = 0x00;
    m.slot(5, 4) = 0x14;
    m.slot16(5, 2, 0x5FC0);
    m.slot(5, 24) = 0;
    m.slot(5, 32) = 7;
    m.slot(6, 0) = 0x00;
    m.slot(6, 4) = 0x14;
    m.slot16(6, 2, 0x5E20);
    m.slot(6, 33) = 0;
    m.slot16(6, 100, 0x1234);
    {
        // Is eye 0 of group 7 out (0xC022 at 0x5C2C): yes; eye 1 (0xC023 at
        // 0x5FA3): no, whatever the game's bytes say.
        m.wram(0xC022) = 0;
        m.wram(0xC023) = 1;
        const uint64_t before = site_count(kSiteEyeOut);
        ASSERT_TRUE(m.call(0x14, 0x5C29, slot_address(2), 3));
        const bool out = m.ctx->a == 1;
        ASSERT_TRUE(m.call(0x14, 0x5FA0, slot_address(2), 3));
        site(kSiteEyeOut, before, out && m.ctx->a == 0, "the eyes that are out");
    }
    {
        // The eye key of slot 2's value and tag (the word at 0xC02A at
        // 0x5E6C and 0x5E6E): the eye record's key.
        m.wram16(0xC02A, 0);
        const uint64_t before = site_count(kSiteEyeKey);
        ASSERT_TRUE(m.call(0x14, 0x5E68, slot_address(2), 3));
        site(kSiteEyeKey, before, (m.ctx->d << 8 | m.ctx->e) == 0x1234, "the eye's key");
    }
    {
        // The first socket of slot 2's group (the word at 0xC03A at 0x5B20,
        // the holder two words up the stack): slot 5.
        m.wram16(0xC03A, 0);
        const uint64_t before = site_count(kSiteSocket);
        ASSERT_TRUE(run_with_stack(m, 0x14, 0x5B1C, {slot_address(2), 0, kReturnSpot}, slot_address(2)));
        site(kSiteSocket, before, (m.ctx->d << 8 | m.ctx->e) == slot_address(5), "the open socket");
    }
    {
        // A socket word checked (0xC03C at 0x5A5B and 0x5A5D): slot 5 stands
        // while it is an open socket of slot 2's group, else reads 0.
        m.wram16(0xC03C, slot_address(5));
        const uint64_t before = site_count(kSiteSocketCheck);
        ASSERT_TRUE(m.call(0x14, 0x5A57, slot_address(2), 3));
        const bool kept = (m.ctx->d << 8 | m.ctx->e) == slot_address(5);
        m.slot(5, 24) = 1;
        ASSERT_TRUE(m.call(0x14, 0x5A57, slot_address(2), 3));
        site(kSiteSocketCheck, before, kept && (m.ctx->d << 8 | m.ctx->e) == 0, "the socket that is no longer open");
    }
    {
        // The eye window's left word (0xC082 at 0x5904): the spawn box
        // less 152.
        const view::Box b = view::spawn_box(m.ctx);
        m.wram16(0xC082, 0);
        const uint64_t before = site_count(kSiteEyeWindow);
        ASSERT_TRUE(m.call(0x14, 0x5900, slot_address(2), 3));
        site(kSiteEyeWindow, before, (m.ctx->d << 8 | m.ctx->a) == uint16_t(b.left - 152), "the widened eye window");
    }
    {
        // An eye object's boxes (its byte 103 read at 0x5E4E) come from bank
        // 0x9A word by word; this image ends before it, so they read 0xFF.
        m.slot(2, 46) = 0xFF;
        for (int k = 71; k < 87; ++k) m.slot(2, k) = 0;
        const int32_t boxes = view::group_counts().eye_boxes;
        const uint64_t before = site_count(kSiteEyeBoxes);
        m.ctx->h = uint8_t((slot_address(2) + 0x67) >> 8);
        m.ctx->l = uint8_t(slot_address(2) + 0x67);
        ASSERT_TRUE(m.call(0x14, 0x5E4D, slot_address(2), 3));
        bool all = true;
        for (int k = 71; k < 87; ++k) all = all && m.slot(2, k) == 0xFF;
        site(kSiteEyeBoxes, before, all && view::group_counts().eye_boxes == boxes + 1, "the boxes copied");
    }
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

// The extended slots: the table set aside, the draw lists, nodes, a child
// freed; the object loop's, the spawner's and the stubs' transfers.
void slot_sites() {
    Machine m("expanded_view=1\n");
    ASSERT_EQ(vellora_slot_count(m.ctx), 157);
    {
        // The table set aside (0x05:0x6D10) and put back (0x6D28): the extra
        // slots' bytes come back as they were.
        m.slot(120, 9) = 0x11;
        const uint64_t aside = site_count(kSiteTableAside), back = site_count(kSiteTableBack);
        ASSERT_TRUE(m.call(0x05, 0x6D10, 0, 3));
        site(kSiteTableAside, aside, slot_extension(m.ctx)->held == 157, "the extended table held");
        m.slot(120, 9) = 0x22;
        ASSERT_TRUE(m.call(0x05, 0x6D28, 0, 3));
        site(kSiteTableBack, back, slot_extension(m.ctx)->held == 0 && m.slot(120, 9) == 0x11,
             "the extra slots' bytes back");
    }
    {
        // Slot 40 draws in list 0: registered at 0x13:0x4484, counted at
        // 0x01:0x4E97 and named by the list's entry at 0x4E6E.
        m.slot(40, 0) = 0x00;
        m.slot16(40, 44, 0xD340);
        const uint64_t reg = site_count(kSiteExtraDraw), cnt = site_count(kSiteDrawCount),
                       ent = site_count(kSiteDrawEntry), tr = transfer_count(kTransferExtraDraw);
        gb_write8(m.ctx, 0xFF70, 7);
        gb_write8(m.ctx, 0xD340, 0xFF);  // the game's own list 0 empty
        ASSERT_TRUE(m.call(0x13, 0x4481, 0, 7));
        transfer(kTransferExtraDraw, tr, slot_extension(m.ctx)->extra_count[0] == 1, "slot 40 in list 0");
        site(kSiteExtraDraw, reg, transfer_count(kTransferExtraDraw) > tr, "the registration run for the extra slots");
        ASSERT_TRUE(m.call(0x01, 0x4E97, 0, 7));
        site(kSiteDrawCount, cnt, m.ctx->a == 1, "one entry");
        ASSERT_TRUE(m.call(0x01, 0x4E6E, 0, 7));
        site(kSiteDrawEntry, ent, m.ctx->e == uint8_t(slot_address(40)) && m.ctx->h == uint8_t(slot_address(40) >> 8),
             "the entry names slot 40");
        m.slot(40, 0) = 0xFF;
    }
    {
        // Bytes of the extension's first node (0xE000, its next link at
        // 0xE010) read by the game's node code at 0x720E and 0x7227: the bus
        // shows echo RAM there, the node's own bytes reach A.
        slot_extension(m.ctx)->nodes[0] = 0x5C;
        slot_extension(m.ctx)->nodes[1] = 0x6D;
        m.wram(0xC000) = 0;
        m.wram(0xC001) = 0;
        const uint64_t before = site_count(kSiteNodeRead);
        m.ctx->h = 0xE0;
        m.ctx->l = 0x00;
        ASSERT_TRUE(m.call(0x01, 0x720B, 0, 7));
        const bool first = m.ctx->a == 0x5C;
        m.ctx->l = 0x01;
        ASSERT_TRUE(m.call(0x01, 0x7224, 0, 7));
        site(kSiteNodeRead, before, first && m.ctx->a == 0x6D, "the node's bytes");
    }
    {
        // A child freed (0x11:0x78B6 reads fields 99 and 100 of slot 0): the
        // two bytes read swapped, so the game's code ends with field 99.
        m.slot(0, 99) = 0x11;
        m.slot(0, 100) = 0x22;
        VelloraSlotCounts c0{}, c1{};
        vellora_slots_counts(&c0);
        const uint64_t before = site_count(kSiteChildFreed);
        ASSERT_TRUE(m.call(0x11, 0x78B6, 0, 3));
        vellora_slots_counts(&c1);
        site(kSiteChildFreed, before, m.ctx->a == 0x11 && c1.children_freed == c0.children_freed + 1,
             "the child's word read the other way round");
    }
    {
        // Two extra slots alive run from the object loop, the later first.
        for (int i : {40, 100}) {
            m.slot(i, 0) = 0x00;
            m.routine(i, 0x05, 0x4200);
        }
        m.clear_notes();
        const uint64_t before = transfer_count(kTransferObjectLoop);
        ASSERT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
        transfer(kTransferObjectLoop, before,
                 m.notes() == std::vector<uint16_t>{slot_address(100), slot_address(40)} && m.ctx->a == 3 &&
                     m.ctx->sp == 0xCFF0,
                 "each extra slot's routine run");
        for (int i : {40, 100}) m.slot(i, 0) = 0xFF;
    }
    {
        // The spawn points of bank 9: the game spawns after 0x495A only with
        // eight free slots; after 0x499D never.
        const uint16_t head = m.hram16(0xFFB3);
        m.wram16(0xC01F, 0);
        m.wram(0xCFFB) = 0;
        const uint64_t check = transfer_count(kTransferSpawnCheck), skip = transfer_count(kTransferSpawnSkip);
        ASSERT_TRUE(m.call(0x09, 0x495A, 0, 3));
        const bool spawned = m.wram(0xCFFB) == 0x5A;
        m.wram(0xCFFB) = 0;
        m.hram16(0xFFB3, 0);
        ASSERT_TRUE(m.call(0x09, 0x495A, 0, 3));
        m.hram16(0xFFB3, head);
        transfer(kTransferSpawnCheck, check, spawned && m.wram(0xCFFB) == 0, "the spawn only with room");
        m.wram(0xCFFC) = 0;
        m.wram(0xC030) = 0x77;
        m.ctx->h = 0xC0;
        m.ctx->l = 0x30;
        ASSERT_TRUE(m.call(0x09, 0x499D, 0, 3));
        transfer(kTransferSpawnSkip, skip, m.wram(0xCFFC) == 0 && m.wram(0xC030) == 0, "the second spawn skipped");
    }
    {
        // The stubs: the game's fixed JP nn at 0xC374 and a slot's stub in the
        // extension, each to the routine that notes BC.
        m.wram(0xC374) = 0xC3;
        m.wram16(0xC375, 0x4200);
        m.clear_notes();
        const uint64_t fixed = transfer_count(kTransferFixedStub);
        ASSERT_TRUE(run_with_stack(m, 0x05, 0xC374, {kReturnSpot}, 0x1234, 1));
        transfer(kTransferFixedStub, fixed, m.notes() == std::vector<uint16_t>{0x1234}, "the stub's routine ran");
        m.wram(0xC374) = 0;
        m.routine(40, 0x05, 0x4200);
        m.clear_notes();
        const uint64_t stub = transfer_count(kTransferSlotStub);
        ASSERT_TRUE(run_with_stack(m, 0x05, uint16_t(slot_address(40) + 26), {kReturnSpot}, slot_address(40)));
        transfer(kTransferSlotStub, stub, m.notes() == std::vector<uint16_t>{slot_address(40)},
                 "slot 40's routine ran");
    }
    {
        // The game's OAM-DMA routine in HRAM copies its shadow page 0xD7.
        const uint8_t dma[] = {0x3E, 0xD7, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
        for (size_t i = 0; i < sizeof dma; ++i) m.hram(uint16_t(0xFF80 + i)) = dma[i];
        for (int i = 0; i < 160; ++i) m.ctx->wram[0x1000 + 0x700 + i] = uint8_t(i * 5 + 3);
        const uint64_t before = transfer_count(kTransferDmaRoutine);
        ASSERT_TRUE(m.call(0x01, 0xFF80, 0, 1));
        int copied = 0;
        for (int i = 0; i < 160; ++i) copied += m.ctx->oam[i] == uint8_t(i * 5 + 3);
        transfer(kTransferDmaRoutine, before, copied == 160, "the page copied");
    }
}

// The injected calls of the step hook and the forms' dispatch.
void step_and_dispatch_transfers() {
    {
        // The heal button: the heal at 0x0E:0x4421 called at 0x130D, its
        // frame unwound to the game's registers.
        Machine m("transform_buttons=1\nreduce_input_lag=0\n");
        m.wram16(0xCA13, kHer);
        m.slot(0, 0) = 0x00;
        m.wram(0xCB1B) = 0x01;
        m.wram16(0xCA7D, 10);
        m.wram(0xCA80) = 1;
        m.wram(0xCA82) = 2;
        m.wram(0xCFFA) = 0;
        vellora_transform_request(6);
        ASSERT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
        ASSERT_TRUE(m.call(0x01, 0x1E00, kHer, 3));
        const uint64_t call = transfer_count(kTransferButtonCall), back = transfer_count(kTransferButtonBack);
        m.ctx->h = 0x34;
        ASSERT_TRUE(m.call(0x01, 0x130B, kHer, 3, 0x1256));
        transfer(kTransferButtonCall, call, m.wram(0xCFFA) == 0x5A, "the heal ran");
        transfer(kTransferButtonBack, back,
                 m.ctx->a == 0x03 && (m.ctx->b << 8 | m.ctx->c) == kHer && m.ctx->d == 0x12 && m.ctx->e == 0x56 && m.ctx->h == 0x34 &&
                     m.ctx->sp == 0xCFF0 && m.ctx->rom_bank == 1 && m.ctx->wram_bank == 3,
                 "the game's registers, banks and stack back");
    }
    {
        // Her routine switched this frame runs early from the object loop's
        // step, the pad's presses hidden from it and back after.
        Machine m("reduce_input_lag=1\n");
        m.wram16(0xCA13, kHer);
        m.slot(0, 0) = 0x00;
        m.routine(0, 0x05, 0x4000);
        ASSERT_TRUE(m.call(0x01, 0x130B, kHer, 3));
        m.slot16(0, 27, 0x4200);
        m.hram(0xFF8C) = 0x44;
        m.hram(0xFF8E) = 0x55;
        m.clear_notes();
        const uint64_t early = transfer_count(kTransferEarlyMove), back = transfer_count(kTransferMoveBack);
        ASSERT_TRUE(m.call(0x01, 0x1370, kHer, 3));
        transfer(kTransferEarlyMove, early, m.notes() == std::vector<uint16_t>{kHer}, "her routine ran early");
        transfer(kTransferMoveBack, back,
                 m.hram(0xFF8C) == 0x44 && m.hram(0xFF8E) == 0x55 && m.ctx->sp == 0xCFF0 && m.ctx->rom_bank == 1 &&
                     m.ctx->wram_bank == 3,
                 "the pad, banks and stack back");
    }
    {
        // After the dance her invincibility is skipped: 0x06:0x72D2 goes on
        // at 0x7265 with the flag at 0xCB56 set.
        Machine m("easy_dance=1\ntransform_invincible=1\nreduce_input_lag=0\n");
        m.wram16(0xCA13, kReturnSpot);
        m.wram(0xCB56) = 0;
        const uint64_t before = transfer_count(kTransferDance);
        ASSERT_TRUE(run_with_stack(m, 0x06, 0x72D2, {0x0E00, kReturnSpot, 0x407F, 0x1A5B}));
        transfer(kTransferDance, before, m.wram(0xCB56) == 1, "the invincibility skipped");
    }
    {
        // The crawler's routine at her stub moved on at 0x13:0x4BE5 with her
        // run speed, facing the way she is held.
        Machine m("smooth_moves=1\nsmooth_forms=1\nreduce_input_lag=0\n");
        m.wram16(0xCA13, kHer);
        m.slot(0, 0) = 0x00;
        m.wram(0xCB72) = kCrawler;
        m.routine(0, 0x13, 0x4CA0);
        m.pad(kB | kLeft, 0);
        for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = 0;
        vellora_forms_forget();
        const uint64_t before = transfer_count(kTransferFormRoutine);
        ASSERT_TRUE(run_with_stack(m, 0x13, uint16_t(kHer + 26), {kReturnSpot}, kHer));
        transfer(kTransferFormRoutine, before,
                 uint32_t(m.slot(0, 65) | m.slot(0, 66) << 8 | m.slot(0, 67) << 16) == 0xFFFDFFu && m.slot(0, 49) == 1,
                 "her run speed leftwards");
    }
}

// Every read site and transfer the layer counts must show its action.
TEST(TranslatedEffects, every_read_site_and_transfer_shows_its_action_on_the_translated_code) {
    {
        SCOPED_TRACE("capture_sites");
        capture_sites();
    }
    {
        SCOPED_TRACE("widening_sites");
        widening_sites();
    }
    {
        SCOPED_TRACE("group_sites");
        group_sites();
    }
    {
        SCOPED_TRACE("slot_sites");
        slot_sites();
    }
    {
        SCOPED_TRACE("step_and_dispatch_transfers");
        step_and_dispatch_transfers();
    }
    {
        SCOPED_TRACE("keyed_sites");
        for (const auto& [name, ok] : keyed_sites_shown()) {
            bool known = false;
            for (int s = 0; s < kVelloraSiteCount; ++s)
                if (name == vellora_site_name(s)) shown().site[s] = shown().site[s] || ok, known = true;
            for (int t = 0; t < kVelloraTransferCount; ++t)
                if (name == vellora_transfer_name(t)) shown().transfer[t] = shown().transfer[t] || ok, known = true;
            EXPECT_TRUE(known) << name << ": no such site or transfer";
        }
    }
    size_t sites = 0, transfers = 0;
    for (int s = 0; s < kVelloraSiteCount; ++s) {
        EXPECT_TRUE(shown().site[s]) << vellora_site_name(s) << ": its action shows in no test";
        sites += shown().site[s];
    }
    for (int t = 0; t < kVelloraTransferCount; ++t) {
        EXPECT_TRUE(shown().transfer[t]) << vellora_transfer_name(t) << ": its action shows in no test";
        transfers += shown().transfer[t];
    }
    EffectTally& e = effect_tally();
    e.read_shown = sites;
    e.read_total = kVelloraSiteCount;
    e.transfer_shown = transfers;
    e.transfer_total = kVelloraTransferCount;
    std::printf("read sites shown on translated code: %zu of %d; transfers: %zu of %d\n", sites, kVelloraSiteCount,
                transfers, kVelloraTransferCount);
}

// The program's verdict, once both tests ran in it (ctest runs each alone).
class EffectLine : public ::testing::Environment {
public:
    void TearDown() override {
        const EffectTally& e = effect_tally();
        if (!e.immediate_total || !e.read_total) return;
        const size_t shown = e.immediate_shown + e.read_shown + e.transfer_shown;
        const size_t total = e.immediate_total + e.read_total + e.transfer_total;
        std::printf("game-layer effects shown on translated code: %zu of %zu (%zu of %zu immediate sites, %zu of %zu "
                    "read sites, %zu of %zu transfers)\n",
                    shown, total, e.immediate_shown, e.immediate_total, e.read_shown, e.read_total, e.transfer_shown,
                    e.transfer_total);
    }
};
[[maybe_unused]] ::testing::Environment* const kEffectLine = ::testing::AddGlobalTestEnvironment(new EffectLine);

}  // namespace
