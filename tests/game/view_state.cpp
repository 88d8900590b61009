// The view's state in the game's snapshot block: its size, the layout of
// the fixed part, a whole round trip, a snapshot that brings back the spawn
// phase and a pending page, and the repairs after a state file.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "game/slots.h"
#include "game/view/groups.h"
#include "game/view/view_state.h"
#include "game/view/widen.h"
#include "runtime/snapshot.h"
#include "widen_world.h"

using namespace widenfix;
using view::widen_state;

namespace {

// Saves the view's state to a byte block, disturbs the live state, loads the block back and
// compares; the later tests set object slots by hand and check which of them the state-file repair
// rewrites. The view's frame, lists and counts are reached through free functions rather than
// fixture members, so a test clears what it needs blank. The base supplies the machine and its
// widened room, and the helpers here build blocks and handle an object's routine address.
struct ViewState : WidenWorld {
    // Bytes the saver writes: where two saves over different fillers part.
    static size_t saved_length() {
        // The fillers differ in every byte, so a position holds equal bytes only where the saver
        // wrote. The scan runs back from the end to the last such byte; gaps before it go
        // unnoticed, and a saver that wrote nothing gives 0.
        std::vector<uint8_t> a(vellora_view_state_size(), 0xEE), b(vellora_view_state_size(), 0x11);
        vellora_view_state_save(a.data());
        vellora_view_state_save(b.data());
        size_t n = a.size();
        while (n > 0 && a[n - 1] != b[n - 1]) --n;
        return n;
    }
    static std::vector<uint8_t> save() {
        // The vector starts zeroed, so bytes the saver leaves alone are 0 in each block and two
        // blocks can be compared whole.
        std::vector<uint8_t> v(vellora_view_state_size());
        vellora_view_state_save(v.data());
        return v;
    }
    void routine(int slot, uint8_t bank, uint16_t address) {
        m().slot(slot, 2) = uint8_t(address);
        m().slot(slot, 3) = uint8_t(address >> 8);
        m().slot(slot, 4) = bank;
    }
    uint16_t routine_of(int slot) { return uint16_t(m().slot(slot, 2) | m().slot(slot, 3) << 8); }
};

// Reads little-endian and does not check bounds: at + 3 must lie inside v. The top byte is widened
// to unsigned before its shift, since 0x80 or more shifted by 24 would not fit an int.
int32_t at32(const std::vector<uint8_t>& v, size_t at) {
    return int32_t(v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24);
}

TEST_F(ViewState, sizes_of_the_block_and_of_an_empty_view) {
    EXPECT_EQ(vellora_view_state_size(), 832425u);
    EXPECT_EQ(ctx()->hooks.game_state.size, 832468u);
    view::reset_view(ctx());
    // The seven lists, four of sprites and three of tiles, each take only a 4-byte count when
    // empty: 25485 + 28 = 25513 bytes, far below the full block size.
    EXPECT_EQ(saved_length(), 25485u + 7 * 4);
}

TEST_F(ViewState, every_field_round_trips_at_its_offset) {
    std::mt19937 rng(7);
    auto fill = [&](void* p, size_t n) {
        // The fixed seed repeats the same bytes each run, and | 1 keeps every byte nonzero, so a
        // field that came back zeroed would show.
        for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(p)[i] = uint8_t(rng() | 1);
    };
    view::ViewFrame& f = view::frame();
    fill(f.wram, sizeof f.wram);
    fill(f.hram, sizeof f.hram);
    fill(f.vram, sizeof f.vram);
    fill(f.bg_palette, 64);
    fill(f.obj_palette, 64);
    fill(f.line0_bg_palette, 64);
    fill(f.line0_obj_palette, 64);
    f.ready = 1, f.lcdc = 0xE3, f.window_y = 136, f.window_x = -7, f.scroll_x = 1234, f.scroll_y = -56;
    f.camera_x = 1200, f.camera_y = 70, f.line0_scx = 3, f.line0_scy = 4, f.widened = 1;
    f.widened_room_word = 0x4F51, f.widened_room_bank = 0x2B;
    view::CameraWords& c = view::camera_words();
    c = {-3, 4, 1, 0x1234, 0x2345, -5, 6, 77};
    view::CaptureCounts& k = view::capture_counts();
    k.oam_checked = 40, k.oam_matched = 39, k.background_checked = 12, k.background_matched = 11;
    k.map_checked = 380, k.map_matched = 370;
    view::WidenState& w = widen_state();
    fill(&w, sizeof w);
    view::group_counts() = {101, 102, 103};
    for (int i = 0; i < view::kLoadSlots; ++i) fill(&view::load_record(i), sizeof(view::ViewLoad));
    view::SpriteList* sprites[] = {&view::pending(0), &view::pending(1), &view::latched(), &view::visible()};
    view::TileList* tiles[] = {&view::bg_pending(), &view::bg_latched(), &view::bg_visible()};
    // One counter runs through both loops: the sprite lists get 1, 2, 3 and 4 records, the tile
    // lists 500, 600 and 700. Different lengths expose lists that are swapped or read from the
    // wrong place.
    uint32_t n = 1;
    for (view::SpriteList* l : sprites) {
        l->count = n++;
        fill(l->records, sizeof(view::ViewSprite) * l->count);
    }
    for (view::TileList* l : tiles) {
        l->count = 100 * n++;
        fill(l->records, sizeof(view::ViewTile) * l->count);
    }
    const std::vector<uint8_t> first = save();
    EXPECT_EQ(at32(first, 20863 + 4), 0xE3);              // lcdc
    EXPECT_EQ(at32(first, 20895 + 12), 77);               // commit_ly
    EXPECT_EQ(uint32_t(at32(first, 20959)), w.spawn_phase);
    EXPECT_EQ(at32(first, 20995), 1);                     // widened
    EXPECT_EQ(first[20999] | first[21000] << 8, 0x4F51);  // the room key
    EXPECT_EQ(first[21001], 0x2B);
    EXPECT_EQ(at32(first, 23581 + 12), 103);              // eye_boxes
    EXPECT_EQ(at32(first, 25481), w.loads_kept);
    EXPECT_EQ(at32(first, 25485), 1);                     // pending page 0xD7's count
    // Copied by value because w refers to the live state; a later look through w would compare the
    // field with itself.
    const int32_t shots = w.shots_kept;

    // Clearing the live state first means the second save can match the first only through what
    // the load puts back.
    view::reset_view(ctx());
    view::frame() = view::ViewFrame{};
    vellora_view_state_load(first.data());
    EXPECT_EQ(save(), first);
    EXPECT_EQ(view::pending(1).count, 2u);
    EXPECT_EQ(view::bg_visible().count, 700u);
    EXPECT_EQ(widen_state().shots_kept, shots);  // not part of the block
}

TEST_F(ViewState, a_snapshot_brings_back_pending_sprites_and_the_next_spawn_block) {
    view::SpriteList& page = view::pending(1);  // shadow OAM page 0xD8
    page.count = 3;
    for (int i = 0; i < 3; ++i) page.records[i] = {100 * i, 20, 5, 0x4000 + i, 0x5000};
    widen_state().spawn_phase = 5;
    std::vector<uint8_t> snap(gb_state_size(ctx()));
    gb_state_save(ctx(), snap.data());
    // Triggers the choice of a spawn block by the tapped read at this program counter, then copies
    // the four sector bounds, which the next call may overwrite.
    auto next_block = [&]() {
        ctx()->pc = 0x111B;
        view::read_tap(ctx(), 0xC9F8);
        return std::vector<int32_t>(widen_state().spawn_sectors, widen_state().spawn_sectors + 4);
    };
    const std::vector<int32_t> chosen = next_block();
    // This call and the emptied page move the live state away from the snapshot, so the checks
    // after the load cannot pass on leftovers.
    next_block();
    page.count = 0;
    gb_state_load(ctx(), snap.data());
    ASSERT_EQ(page.count, 3u);
    EXPECT_EQ(page.records[2].x, 200);
    EXPECT_EQ(page.records[2].descriptor, 0x4002);
    EXPECT_EQ(widen_state().spawn_phase, 5u);
    EXPECT_EQ(next_block(), chosen);
}

TEST_F(ViewState, a_state_file_restarts_waiting_birds_unless_their_leader_is_about) {
    ctx()->wram[0xCA9C - 0xC000] = 1;
    routine(3, 0x15, 0x5875);
    // Both birds are in the waiting range, but only slot 8 goes back to 0x585E, with byte 22 set
    // to 0x80; slot 3 keeps 0x5875.
    routine(8, 0x15, 0x587F);  // the last one waiting is repaired
    vellora_view_state_file_loaded(ctx());
    EXPECT_EQ(routine_of(3), 0x5875);
    EXPECT_EQ(routine_of(8), 0x585E);
    EXPECT_EQ(m().slot(8, 22), 0x80);
    routine(8, 0x15, 0x587F);
    m().slot(8, 22) = 0;
    routine(5, 0x15, 0x5A40);  // the leader
    vellora_view_state_file_loaded(ctx());
    EXPECT_EQ(routine_of(3), 0x5875);
    EXPECT_EQ(routine_of(8), 0x587F);
    EXPECT_EQ(m().slot(8, 22), 0);
}

// The ranges of the routines, each edge: a leader from 0x5A37 to 0x5B67, a
// bird waiting from 0x5873 to 0x587F, a jar shut from 0x5C11 to 0x5C20.
TEST_F(ViewState, routine_ranges_of_birds_leaders_and_jars_by_their_edges) {
    struct Bird {
        uint16_t leader, waiting;
        bool restarted;
    };
    // Rows one and two put the leader on its range's edges, so the bird stays. Rows three and four
    // move it one address outside, and the bird restarts. In the last two the bird itself is one
    // address outside the waiting range and is left alone, even with no leader.
    for (const Bird c : {Bird{0x5A37, 0x5873, false}, Bird{0x5B67, 0x587F, false}, Bird{0x5A36, 0x5873, true},
                         Bird{0x5B68, 0x587F, true}, Bird{0x5A36, 0x5872, false}, Bird{0x5A36, 0x5880, false}}) {
        ctx()->wram[0xCA9C - 0xC000] = 1;
        // Both slots are written anew for each row, as a restart in an earlier row leaves slot 8
        // at 0x585E.
        routine(5, 0x15, c.leader);
        routine(8, 0x15, c.waiting);
        vellora_view_state_file_loaded(ctx());
        EXPECT_EQ(routine_of(8), c.restarted ? 0x585E : c.waiting) << std::hex << c.leader << " " << c.waiting;
    }
    struct Jar {
        uint16_t r;
        bool closed;
    };
    for (const Jar c : {Jar{0x5C11, true}, Jar{0x5C20, true}, Jar{0x5C10, false}, Jar{0x5C21, false}}) {
        routine(4, 0x14, c.r);
        m().slot(4, 39) = 0x00;
        m().slot(4, 40) = 0xD1;
        vellora_view_state_file_loaded(ctx());
        EXPECT_EQ(routine_of(4), c.closed ? 0x5BEC : c.r) << std::hex << c.r;
    }
    // Without this, the two jars closed above would add to the single one the next test expects in
    // jars_restored.
    view::restore_counts() = view::RestoreCounts{};  // the counts are the process's
}

TEST_F(ViewState, a_state_file_closes_jars_whose_flag_is_clear) {
    auto jar = [&](int slot, uint16_t flag_word) {
        routine(slot, 0x14, 0x5C15);
        m().slot(slot, 39) = uint8_t(flag_word);
        m().slot(slot, 40) = uint8_t(flag_word >> 8);
    };
    jar(4, 0xD100);
    jar(6, 0xD200);
    // The flag lies one byte past the slot's flag word, in work RAM bank 4: word 0xD200 gives
    // 0xD201. Jar 4's flag at 0xD101 stays clear, so only that jar is closed and counted.
    m().wram(4, 0xD201) = 1;  // jar 6 was opened for good
    vellora_view_state_file_loaded(ctx());
    EXPECT_EQ(routine_of(4), 0x5BEC);
    EXPECT_EQ(m().slot(4, 22), 0x80);
    EXPECT_EQ(routine_of(6), 0x5C15);
    EXPECT_EQ(view::restore_counts().jars_restored, 1);
}

}  // namespace
