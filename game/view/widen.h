// The simulation widening: the game's activation and spawn windows answered
// with values that cover the expanded view, extra sector spawns run through
// the game's own spawner, shots kept alive across the expanded view, and the
// objects farthest from the screen released first when slots run short.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

namespace view {

constexpr int kWidenSlots = 157;

// Decisions kept across frames; saved with the in-memory snapshots (all but
// `shots_kept`) so that a replayed frame decides as the first run did.
struct WidenState {
    int32_t spawn_bounds[4];   // x0, y0, x1, y1, each 0..8191
    uint32_t spawn_phase;
    int32_t spawn_sectors[4];  // first column, first row, last column, last row
    uint8_t fill_sectors[2048];  // column, row pairs
    int32_t fill_count, fill_next, fill_valid;
    int32_t fill_last[4];
    uint8_t retention_seen[2 * kWidenSlots];  // this frame, then the previous one
    uint64_t retention_frame;
    uint8_t early_answer[kWidenSlots];  // 0 undecided, 1 widened, 2 released
    uint64_t early_frame;
    int32_t fills, spawn_waits, encounter_waits, doors_restored, early_releases, loads_kept;
    int32_t shots_kept;  // for the life of the process
};
WidenState& widen_state();
// Clears everything but `shots_kept`.
void reset_widen();

struct Box {
    int left, top, right, bottom;
};

int activation_widened(GBContext* ctx);
// The margins the spawn box adds around a view of w by h pixels.
void spawn_margins(int w, int h, int* mx, int* my);
Box spawn_box(GBContext* ctx);
int on_screen(GBContext* ctx, int index);
int camera_distance(GBContext* ctx, int index);
int released_natively(GBContext* ctx, int index);
// Free-list length from HRAM 0xFFB3; `marks` (157 bytes, may be null) gets
// 1 for every slot on the list.
int free_slots(GBContext* ctx, uint8_t* marks);
// Whether the spawn record box (HRAM 0xFF9B..) meets the game's own spawn
// window in the extents the game checks.
int record_in_native_bounds(const uint8_t* wram, const uint8_t* hram);
uint32_t record_type(GBContext* ctx, unsigned bank, unsigned address);

// Slot helpers shared with the object-group fixes: 0xFF for an invalid slot.
uint8_t slot8(GBContext* ctx, int index, int offset);
uint16_t slot16(GBContext* ctx, int index, int offset);
int slot_in_use(GBContext* ctx, int index);

// The widening's read-override sites; any other read returns `value`.
uint8_t widen_read_override(GBContext* ctx, uint16_t address, uint8_t value);

}  // namespace view
