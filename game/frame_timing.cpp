// Frame hold, text speed and input-lag reduction: three options that change
// the game's timing without changing its code. They hang on the router's
// sites, the step hook and the runtime's frame-hold test.
#include <cstring>
#include <iterator>

#include "game/layer.h"
#include "game/memory.h"
#include "game/options.h"
#include "game/site_counts.h"
#include "runtime/cpu.h"

namespace {

// ---- Text speed ----

constexpr uint32_t kTextLimit = 8988672;  // 128 frames: a whole text in one held frame
constexpr int kHurryFrames = 12;          // B counts as pressed this many passes after release

// One write into game memory, held back until the next script operation. vellora_script_op applies
// it when that operation belongs to the same object and then empties it, so there is room for a
// single signal at a time.
struct Signal {
    int pending;
    uint16_t object;
    uint16_t address;
    int wram;  // 1: a work RAM address; 0: an object-slot address
    uint8_t value;
};

struct TextState {
    uint16_t wait_object;
    int budget;
    int running;
    int limit_raised;
    uint32_t saved_limit;
    GBContext* raised_in;  // the machine whose hold limit was raised
    int frames_since_b = 13;
    Signal signal;
};

TextState s;
uint64_t s_waits, s_frames, s_signals;

struct ScriptPlace {
    uint8_t bank;
    uint16_t address;
};

// The game's letter waits, at the address of the wait operation.
constexpr ScriptPlace text_waits[] = {
    {0x01, 0x55F6}, {0x01, 0x5602}, {0x01, 0x5757}, {0x01, 0x575B},
    {0x1A, 0x765E}, {0x1A, 0x76F1}, {0x1A, 0x76F5}, {0x1A, 0x6FD7},
};

// Script operations that count along with the letters: their counter must
// read as if every wait had run its full length.
enum class Pin { minus_one, same, counted_plus_one };

struct SignalRule {
    uint8_t bank;
    uint8_t op;
    uint16_t address;
    Pin pin;
};

constexpr SignalRule kSignalRules[] = {
    {0x0C, 0x30, 0x5140, Pin::minus_one}, {0x0C, 0x30, 0x5168, Pin::minus_one},
    {0x0C, 0x30, 0x51B8, Pin::minus_one}, {0x0C, 0x30, 0x518E, Pin::same},
    {0x0C, 0x7C, 0x52AE, Pin::counted_plus_one}, {0x0C, 0x7C, 0x52C3, Pin::counted_plus_one},
    {0x0C, 0x7C, 0x52DC, Pin::counted_plus_one}, {0x11, 0x30, 0x5599, Pin::minus_one},
    {0x11, 0x30, 0x55B5, Pin::minus_one}, {0x11, 0x30, 0x55F6, Pin::minus_one},
    {0x11, 0x30, 0x559F, Pin::same}, {0x11, 0x7C, 0x56F0, Pin::counted_plus_one},
    {0x11, 0x7C, 0x5736, Pin::counted_plus_one}, {0x11, 0x7C, 0x5755, Pin::counted_plus_one},
};

uint16_t bc(const GBContext* ctx) { return uint16_t(ctx->b << 8 | ctx->c); }
uint16_t de(const GBContext* ctx) { return uint16_t(ctx->d << 8 | ctx->e); }

bool b_held(GBContext* ctx) { return hram(ctx, 0xFF8B) & 0x02; }

// Shortens a letter wait by taking the cut off the object's counter at byte 23. The budget is how
// many frames the object may skip in full; a wait that doesn't fit keeps about one frame in speed
// + 1 of the excess. With speed 3 and two waits of 10, the first keeps (10 - 3 + 3) / 4 = 2 frames
// and the second, with the budget at 0, keeps (10 - 0 + 3) / 4 = 3. The caller has ruled out speed
// 0.
void wait_rule(GBContext* ctx) {
    const int speed = vellora_text_speed();
    if (!b_held(ctx) && s.frames_since_b > kHurryFrames) return;
    const uint16_t object = bc(ctx);
    if (object != s.wait_object) {
        s.wait_object = object;
        s.budget = speed >= 10 ? 4096 : speed;
    }
    const int g = peek8(ctx, uint16_t(de(ctx) + 1));
    int cut, budget;
    if (g <= s.budget) {
        cut = g;
        budget = s.budget - g;
    } else {
        // The letters beyond the budget share what is left of the wait.
        const int rest = (g - s.budget + speed) / (speed + 1);
        cut = g - rest;
        budget = 0;
    }
    uint8_t* counter = vellora_slot_memory(ctx, uint16_t(object + 23));
    if (cut <= 0 || !counter) return;
    *counter = uint8_t(*counter - cut);
    s.budget = budget;
    ++s_waits;
    s_frames += uint64_t(cut);
    if (speed >= 10 && !s.running && ctx->hooks.frame_hold_limit < kTextLimit) {
        if (!s.limit_raised) {
            s.saved_limit = ctx->hooks.frame_hold_limit;
            s.limit_raised = 1;
            s.raised_in = ctx;
        }
        ctx->hooks.frame_hold_limit = kTextLimit;
    }
    s.running = 1;
}

// Works out the value a counter should show to the object's next operation and leaves it as the
// pending signal; the write itself happens in vellora_script_op.
void signal_rule(GBContext* ctx, const SignalRule& r) {
    const uint16_t object = bc(ctx);
    uint16_t address;
    uint8_t value;
    if (r.pin == Pin::counted_plus_one) {
        const uint16_t operands = de(ctx);
        // Two pointers deep: the operand names a word in memory, that word holds a base address,
        // and the third operand byte is an offset from it.
        const uint16_t p = peek16(ctx, peek16(ctx, operands));
        address = uint16_t(p + peek8(ctx, uint16_t(operands + 2)));
        const uint8_t* counted = vellora_slot_memory(ctx, address);
        if (!counted) return;
        value = *counted == 0xFF ? 0xFF : uint8_t(*counted + 1);
    } else {
        address = uint16_t(object + 24);
        const uint8_t* counter = vellora_slot_memory(ctx, address);
        if (!counter) return;
        value = r.pin == Pin::same ? *counter : (*counter ? uint8_t(*counter - 1) : 0);
    }
    s.signal = Signal{1, object, address, 0, value};
}

// The script flag at 0x0C:0x6D56 stays set for the object's next operation.
void flag_rule(GBContext* ctx) {
    if (wram0(ctx, 0xCBEB) == 1) s.signal = Signal{1, bc(ctx), 0xCBEB, 1, 1};
}

// ---- Input lag ----

struct LagRecord {
    // Null marks a free record. The pointer is compared but not followed, so a context that goes
    // away needs vellora_lag_forget, or another one at the same address would inherit its state.
    const GBContext* owner;
    VelloraLagState state;
};

LagRecord s_lag[2];
uint64_t s_fresh_copies, s_original_copies, s_early_moves;

constexpr int kMaxShift = 64;

bool sprite_page(uint8_t page) { return page == 0xD7 || page == 0xD8; }

// The sprite shift along one axis, or false to keep the game's timing.
bool axis_shift(uint16_t now, uint16_t old, uint16_t base, bool recent, int32_t* shift) {
    // With now 105, old 100 and base 100 the shift is 5. Differences are taken in 16 bits, so now
    // 0x0002 against old 0xFFFE gives 4. A position that fits neither pattern, a stale record or a
    // jump beyond 64 pixels answers false.
    if (now == base || now == old) {
        *shift = 0;
        return true;
    }
    if (old != base || !recent) return false;
    *shift = int16_t(uint16_t(now - old));
    return *shift >= -kMaxShift && *shift <= kMaxShift;
}

// The three bytes that tell one object routine from another. Byte 26 is left out because
// vellora_lag_arm_early_move checks it separately for the jump opcode 0xC3. Bytes that can't be
// reached count as 0.
void routine_bytes(GBContext* ctx, uint16_t slot, uint8_t out[3]) {
    static constexpr uint8_t kOffsets[3] = {25, 27, 28};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* p = vellora_slot_memory(ctx, uint16_t(slot + kOffsets[i]));
        out[i] = p ? *p : 0;
    }
}

}  // namespace

// ---- Lag records ----

VelloraLagState* lag_state(GBContext* ctx) {
    // Looks for the context's own record before claiming a free one; a single loop could claim a
    // free first record while the second already belongs to this context.
    for (LagRecord& r : s_lag)
        if (r.owner == ctx) return &r.state;
    for (LagRecord& r : s_lag)
        if (!r.owner) {
            r.owner = ctx;
            return &r.state;
        }
    // A third context takes the second record over, cleared.
    s_lag[1].owner = ctx;
    s_lag[1].state = VelloraLagState{};
    return &s_lag[1].state;
}

void vellora_text_reset(void) {
    // The limit must go back before the state is cleared, since the saved value and the machine it
    // belongs to are held just in that state.
    if (s.limit_raised && s.raised_in) s.raised_in->hooks.frame_hold_limit = s.saved_limit;
    s = TextState{};
}

void vellora_lag_forget(const GBContext* ctx) {
    for (LagRecord& r : s_lag)
        if (!ctx || r.owner == ctx) r = LagRecord{};
}

void vellora_lag_rebuild(GBContext* ctx) {
    VelloraLagState* L = lag_state(ctx);
    *L = VelloraLagState{};
    L->camera_x = hram16(ctx, 0xFFE1);
    L->camera_y = hram16(ctx, 0xFFE3);
    L->stamp_valid = 1;
    L->stamp_frame = ctx->frame_count;
    L->scroll_base_x = wram0_16(ctx, 0xC9D2);
    L->scroll_base_y = wram0_16(ctx, 0xC9D4);
}

void vellora_lag_camera_capture(GBContext* ctx) {
    VelloraLagState* L = lag_state(ctx);
    L->scroll_base_x = wram0_16(ctx, 0xC9D2);
    L->scroll_base_y = wram0_16(ctx, 0xC9D4);
}

void vellora_lag_early_copy(GBContext* ctx) {
    VelloraLagState* L = lag_state(ctx);
    const uint16_t cx = hram16(ctx, 0xFFE1), cy = hram16(ctx, 0xFFE3);
    const bool recent = L->stamp_valid && ctx->frame_count - L->stamp_frame <= 4;
    const uint16_t old_x = L->camera_x, old_y = L->camera_y;
    L->camera_x = cx;
    L->camera_y = cy;
    L->stamp_frame = ctx->frame_count;
    L->stamp_valid = 1;
    L->pending_page = 0;
    // The camera record above is kept up even with the option off, so turning it on finds a
    // current position to compare with.
    if (!vellora_reduce_input_lag()) return;

    const uint8_t current = hram(ctx, 0xFF81), fresh = hram(ctx, 0xFFD9);
    const bool hblank_hdma = ctx->hdma.hblank_mode && ctx->hdma.blocks_remaining;
    int32_t sx = 0, sy = 0;
    // The page is swapped just when current and fresh are two different sprite pages, no HBlank
    // transfer is under way and both axes give an acceptable shift; a single failing test keeps
    // the game's own copy. The base for an axis is the word at 0xC9FB or 0xC9FD less the captured
    // scroll base.
    const bool early = wram0(ctx, 0xC37F) == 0 && !hblank_hdma && sprite_page(current) && sprite_page(fresh) &&
                       current != fresh &&
                       axis_shift(cx, old_x, uint16_t(wram0_16(ctx, 0xC9FB) - L->scroll_base_x), recent, &sx) &&
                       axis_shift(cy, old_y, uint16_t(wram0_16(ctx, 0xC9FD) - L->scroll_base_y), recent, &sy);
    if (!early) {
        ++s_original_copies;
        return;
    }
    L->shift_x = sx;
    L->shift_y = sy;
    // Remembered so that vellora_lag_sprite_shift can put the game's own page number back after
    // the copy; a nonzero value also tells it that an early copy was set up.
    L->pending_page = current;
    // The DMA about to run copies the page the game has just filled.
    hram(ctx, 0xFF81) = fresh;
    ++s_fresh_copies;
}

// Completes what vellora_lag_early_copy began: puts the page number back, moves the copied sprites
// and answers 1 with a replacement byte. Clearing the pending page makes a second call answer 0
// and leave out untouched.
int vellora_lag_sprite_shift(GBContext* ctx, uint8_t* out) {
    VelloraLagState* L = lag_state(ctx);
    if (!L->pending_page) return 0;
    hram(ctx, 0xFF81) = L->pending_page;
    L->pending_page = 0;
    // The early sprites follow the camera so they stay on the background.
    if ((L->shift_x || L->shift_y) && !ctx->dma.active && !ctx->dma.pending) {
        for (int i = 0; i < 40; ++i) {
            uint8_t* e = ctx->oam + 4 * i;
            // Y 0 or from 160 up and X 0 or from 168 up are off the screen, and such entries stay
            // as they are. A sprite that the shift carries out is hidden through Y: 158 + 3 = 161
            // becomes 0.
            if (e[0] < 1 || e[0] > 159 || e[1] < 1 || e[1] > 167) continue;
            const int y = e[0] + L->shift_y, x = e[1] + L->shift_x;
            if (y < 1 || y > 159 || x < 1 || x > 167) {
                e[0] = 0;
            } else {
                e[0] = uint8_t(y);
                e[1] = uint8_t(x);
            }
        }
    }
    // A general-purpose transfer of the same blocks: the background tiles
    // arrive together with the early sprites.
    *out = 0x4F;
    return 1;
}

void vellora_lag_player_capture(GBContext* ctx) {
    VelloraLagState* L = lag_state(ctx);
    L->early_slot = 0;
    const uint16_t player = wram0_16(ctx, 0xCA13);
    if (!vellora_reduce_input_lag() || vellora_slot_index(ctx, player) < 0) {
        L->player = 0;
        return;
    }
    L->player = player;
    if (player) routine_bytes(ctx, player, L->player_routine);
}

// Takes the object in BC. For the captured player it compares the routine once, then clears the
// player field so later calls don't compare again. A changed routine sets early_slot, which can
// stay set over later calls; these then repeat the checks below.
void vellora_lag_arm_early_move(GBContext* ctx) {
    VelloraLagState* L = lag_state(ctx);
    const uint16_t object = bc(ctx);
    if (L->player && L->player == object) {
        L->player = 0;
        uint8_t now[3];
        routine_bytes(ctx, object, now);
        if (std::memcmp(now, L->player_routine, 3) != 0) {
            // The player switched routines this frame: run the new one now.
            std::memcpy(L->player_routine, now, 3);
            L->early_slot = object;
        } else if (!L->early_slot) {
            return;
        }
    } else if (!L->early_slot) {
        return;
    }
    if (peek8(ctx, ctx->sp) != 1) return;
    const uint8_t* state = vellora_slot_memory(ctx, L->early_slot);
    const uint8_t* stub = vellora_slot_memory(ctx, uint16_t(L->early_slot + 26));
    uint8_t now[3];
    routine_bytes(ctx, L->early_slot, now);
    // The slot may have changed since it was noted: it must still be in use, hold a jump at byte
    // 26 and have the recorded routine, otherwise the early run is dropped.
    if (!state || *state == 0xFF || !stub || *stub != 0xC3 || std::memcmp(now, L->player_routine, 3) != 0) {
        L->early_slot = 0;
        return;
    }
    gb_yield_request(ctx);
}

uint16_t vellora_lag_early_slot(GBContext* ctx) { return lag_state(ctx)->early_slot; }

void vellora_lag_take_early_slot(GBContext* ctx) {
    lag_state(ctx)->early_slot = 0;
    ++s_early_moves;
}

extern "C" {

int vellora_frame_unfinished(GBContext* ctx) {
    return (vellora_remove_slowdown() || s.running) && hram(ctx, 0xFF8F) == 0;
}

void vellora_script_op(GBContext* ctx) {
    // The signal is meant for the very next operation. If that belongs to another object, nothing
    // is written and the signal is dropped below all the same.
    if (s.signal.pending && s.signal.object == bc(ctx)) {
        uint8_t* p = s.signal.wram ? &wram0(ctx, s.signal.address) : vellora_slot_memory(ctx, s.signal.address);
        if (p && *p != s.signal.value) {
            *p = s.signal.value;
            ++s_signals;
        }
    }
    s.signal = Signal{};

    // Each position is counted when it is recognised, whatever the text
    // speed then lets its rule do.
    const bool speed = vellora_text_speed() != 0;
    const uint8_t op = ctx->a;
    const uint16_t at = uint16_t(de(ctx) - 1);
    const uint8_t bank = hram(ctx, 0xFF91);
    if (op == 0x1C) {
        for (int i = 0; i < int(std::size(text_waits)); ++i)
            if (text_waits[i].bank == bank && text_waits[i].address == at) {
                vellora_site_hit(kSiteLetterWait + i);
                if (speed) wait_rule(ctx);
                return;
            }
    } else if (op == 0x30 || op == 0x7C) {
        for (int i = 0; i < int(std::size(kSignalRules)); ++i) {
            const SignalRule& r = kSignalRules[i];
            if (r.bank == bank && r.op == op && r.address == at) {
                vellora_site_hit(kSiteSignal + i);
                if (speed) signal_rule(ctx, r);
                return;
            }
        }
    } else if (op == 0x94 && bank == 0x0C && at == 0x6D56) {
        vellora_site_hit(kSiteScriptFlag);
        if (speed) flag_rule(ctx);
    }
}

void vellora_text_pass(GBContext* ctx) {
    if (b_held(ctx))
        s.frames_since_b = 0;
    else if (s.frames_since_b < 13)
        ++s.frames_since_b;
    // The limit goes back one frame after the last sped-up text.
    if (s.limit_raised && !s.running) {
        if (s.raised_in) s.raised_in->hooks.frame_hold_limit = s.saved_limit;
        s.limit_raised = 0;
        s.raised_in = nullptr;
    }
    // Clearing the object makes its first wait in the next pass refill the budget. Running is
    // cleared after the limit test above, which needs the value from the pass just ended.
    s.wait_object = 0;
    s.running = 0;
    s.signal = Signal{};
}

int vellora_text_hurry(GBContext* ctx) {
    return vellora_text_speed() > 0 && (b_held(ctx) || s.frames_since_b <= kHurryFrames);
}

int vellora_text_running(void) { return s.running; }

void vellora_text_counts(uint64_t* waits, uint64_t* frames, uint64_t* signals) {
    if (waits) *waits = s_waits;
    if (frames) *frames = s_frames;
    if (signals) *signals = s_signals;
}

void vellora_input_lag_counts(uint64_t* fresh, uint64_t* original, uint64_t* early, uint64_t* replays) {
    if (fresh) *fresh = s_fresh_copies;
    if (original) *original = s_original_copies;
    if (early) *early = s_early_moves;
    if (replays) *replays = game_frontend().preempt_replays();
}

}  // extern "C"
