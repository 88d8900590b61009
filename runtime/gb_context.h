// The machine context: one record holding a whole emulated Game Boy / Game
// Boy Color, plus the configuration it is created from, the host callback
// block and the call-ups installed into it.
//
// Every runtime function and every translated function takes the context as
// its first argument. Field order and widths are fixed: the state-file writer
// copies several runs of fields "as they lie in memory", and the harness's
// context-diff printer names the fields by these names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

// `tima_reload_pending` after the tick whose last M-cycle loaded TMA into
// TIMA (1-4 count the cycles still to go before that reload).
#define GB_TIMA_RELOAD_CYCLE 0x80

struct GBContext;
struct GBPpu;
struct GBApu;
struct GBSgb;
struct GBIr;

struct GBConfig {
    uint32_t model;                  // 0 DMG-type (DMG, SGB), 1 CGB-type (CGB, GBA)
    uint8_t cgb_compatibility_mode;  // CGB running a cartridge without colour support
    uint8_t rom_supports_cgb;
    uint8_t rom_cgb_only;
    uint8_t rom_supports_sgb;
    uint8_t reserved0;
    uint8_t reserved1;
    uint8_t serial_enabled;          // 0: an SC write only stores SC
    uint8_t interpreter_disabled;
    uint32_t reserved2;
};
static_assert(sizeof(GBConfig) == 16, "GBConfig is stored raw in state files");

typedef void (*GBAudioSampleFn)(GBContext*, int16_t left, int16_t right);
typedef void (*GBSerialByteFn)(GBContext*, uint8_t byte);
typedef bool (*GBPersistFn)(GBContext*, const char* save_id, uint8_t* buffer, size_t length);

struct GBPlatformCallbacks {
    void* reserved0;
    GBAudioSampleFn on_audio_sample;
    void* reserved2;
    GBSerialByteFn on_serial_byte;
    GBPersistFn load_battery_ram;
    GBPersistFn save_battery_ram;
    GBPersistFn load_rtc;
    GBPersistFn save_rtc;
};

// One interpreter hot spot: where the dispatcher fell back to the interpreter
// and how much work the interpreter did there. Stored raw in state files.
struct GBInterpSite {
    uint8_t used;
    uint8_t bank;
    uint16_t addr;
    uint32_t pad;
    uint64_t entries;
    uint64_t instructions;
    uint64_t cycles;
    uint64_t last_frame;  // frame counter + 1 when last noted
};
static_assert(sizeof(GBInterpSite) == 40, "GBInterpSite layout is part of the state format");

struct GBDmaState {
    uint8_t active;
    uint8_t pending;
    uint8_t source_high;
    uint8_t progress;
    uint16_t cycles_remaining;
    uint8_t start_delay;
    uint8_t unused0;
};

struct GBHdmaState {
    uint16_t source;
    uint16_t dest;
    uint8_t blocks_remaining;
    uint8_t active;
    uint8_t hblank_mode;
    uint8_t unused0;
};

struct GBSerialTransfer {
    uint8_t active;
    uint8_t fast_clock;
    uint8_t unused0[2];
    uint32_t cycles_remaining;
    uint8_t deferred;        // completion waits for the link peer
    uint8_t slave_armed;     // externally clocked transfer armed
    uint8_t slave_outgoing;  // byte this side shifts out as the slave
};

struct GBRtc {
    uint8_t s, m, h, dl, dh;
    uint8_t latched_s, latched_m, latched_h, latched_dl, latched_dh;
    uint8_t latch_state;
    uint8_t unused0[5];
    uint64_t last_time;  // cycles accumulated towards the next second
    uint8_t active;
    uint8_t unused1[7];
};
static_assert(sizeof(GBRtc) == 32, "the clock block is stored as it lies in the context");

// The clock's own bookkeeping for its quick tick (clock.cpp): no machine
// state, never saved or compared. While `held` is set it keeps back what
// quiet ticks change (frame count, divider, LCD-off counts, audio and
// cartridge-clock dots); the clock writes them out before anyone looks, and
// a reset or state load drops the record. What is left of the room is part
// of the time (see gb_now): letting go of the record or dropping it writes
// that part into the context first.
struct GBClockRecord {
    uint32_t room;          // raw cycles: a tick of fewer passes no event (0: none known); see gb_now
    uint8_t shift;          // 1 in double speed
    uint8_t held;           // the record has been taken from the context
    uint8_t eager;          // the LCD-off counters count
    uint8_t counts_held;    // quiet ticks may pass TIMA counts and serial cycles: settling adds them
    uint16_t div;           // the divider at `settled`
    uint16_t ime_word;      // ime | ime_pending << 8 as the clock left them
    uint32_t settled;       // cycles up to which frame count, divider and LCD-off counts are written
    uint32_t audio_synced;  // cycles up to which the audio unit has run
    uint32_t rtc_synced;    // cycles up to which the cartridge clock has counted
    uint32_t other_slack;   // room + this: raw cycles to the next event but a timer count or a sample
    uint32_t sample_slack;  // room + this: raw cycles to the next sample (0xFFFFFFFF: none)
    uint32_t dma_room;      // while OAM DMA runs (room 0): raw cycles a tick of fewer only adds and copies
    const GBApu* apu;       // the unit the audio dots were held back for
};

// The developer's instruction limit for a run and the count towards it
// (every instruction, translated or interpreted); 0: no limit, nothing counted.
struct GBRunLimit {
    uint64_t instruction_limit;
    uint64_t instruction_count;
    void (*limit_reached)(void);
};

// The switchable ROM window as last read: the image, its size and header
// size byte (which fix the bank mask), the bank register, and where that
// bank's bytes start. Refilled by the first read after any of them changes;
// a bank past the image is never cached (it reads 0xFF).
struct GBRomxWindow {
    const uint8_t* rom;
    uint64_t size;
    uint16_t bank;
    uint8_t code;
    const uint8_t* base;
};

// The mapper's caches (runtime/mbc.h): the bank mask with the image it was
// computed for, keyed by address, size and header size byte (a new image may
// reuse the old one's address), and the switchable window. Reads of a const
// machine fill them.
struct GBMapperCache {
    const uint8_t* mask_rom;
    uint64_t mask_size;
    uint32_t mask_code;
    uint32_t mask;
    GBRomxWindow romx;
};

enum { GB_SHADOW_HISTORY = 1024 };

struct GBShadowVerifier {
    float canon_follow_left, canon_follow_right;
    float shadow_follow_left, shadow_follow_right;
    float canon_history[GB_SHADOW_HISTORY][2];
    float shadow_history[GB_SHADOW_HISTORY][2];
    int32_t history_index;
    int32_t decimation;  // 0..63
    int32_t strikes;
    float gain;
    uint8_t calibrated;
    float calibration_ratios[3];
    int32_t calibration_count;
    uint8_t proven;
    int32_t required_good_windows;  // 1, doubling up to 16 after each degradation
    int32_t good_windows;
    uint64_t degradations;
    char degradation_message[160];
    float last_correlation;
    float last_ratio;
    uint8_t last_window_bad;
};

// The audio unit's shadow renderer (runtime/apu_shadow.h): its verifier and
// its own high-pass filter.
struct GBPsgShadow {
    GBShadowVerifier verifier;
    uint8_t verifier_init;
    uint8_t was_proven;  // the float render is being handed out
    float hp_prev_in_l, hp_prev_in_r;
    float hp_prev_out_l, hp_prev_out_r;
};

// Samples the audio unit has mixed for a sink that takes them in batches
// (gb_audio_set_batch_sink, runtime/apu.h): the machine's own buffer of
// interleaved left, right frames, handed over whole.
enum { GB_AUDIO_BATCH_FRAMES = 1024 };
typedef void (*GBAudioBatchFn)(GBContext*, const int16_t* frames, uint32_t count);
struct GBAudioBatch {
    GBAudioSampleFn sink;  // the sample sink `take` stands in for while the slot holds it
    GBAudioBatchFn take;
    uint32_t count;  // frames waiting
    int16_t frames[GB_AUDIO_BATCH_FRAMES * 2];
};

// The game layer's custom frame (runtime/custom_frame.h), written only by
// runtime/custom_frame.cpp: the size the layer asks for and how the native
// picture is scaled when the view falls back to it, the frame and view the
// front-end's presentation answers with, and the overlay layer the game
// layer drew for the frame.
struct GBCustomFrame {
    int32_t requested_width;  // 0 none, negative: fill the window
    int32_t requested_height;
    int32_t width;
    int32_t height;
    int32_t view_width;
    int32_t view_height;
    int32_t layers;  // 1 when the front-end can draw a separate overlay layer
    const uint32_t* layer;
    int32_t layer_width;
    int32_t layer_height;
    double layer_scale;  // drawn only above 0; reset before each fit
    // -2 inside the view's frame, -1 the front-end's mode, 0..3 a scaling
    // mode, 4 a whole scale of native_scale.
    int32_t native_scaling;
    int32_t native_scale;
};

typedef void (*GBWramWriteHook)(GBContext*, uint16_t addr, uint8_t value);

// The wide view's state: the margins and the object sidecar that follows the
// game's 16-bit object X positions. runtime/wide_view.cpp keeps it; the bus,
// the picture unit and the snapshot (the sidecar part) read it. Other layers
// ask through runtime/wide_view.h.
struct GBWideView {
    int32_t armed;  // arms at most once per machine
    int32_t active;
    int32_t extra_left;
    int32_t extra_right;
    int32_t pillarbox;
    int32_t pillarbox_left;
    int32_t pillarbox_right;
    int32_t oam_sidecar;
    int16_t oam_x16[40];
    int16_t shadow_x16[40];
    uint16_t shadow_oam_page;
    uint8_t obj_ctx_valid;
    uint8_t obj_rel8;
    uint16_t obj_true_raw16;
    GBWramWriteHook wram_write_hook;
    uint16_t watch_lo;  // the WRAM range the hook watches
    uint16_t watch_hi;
};

// The frame-hold limit while no game asks for another: two frames of cycles.
enum { GB_FRAME_HOLD_DEFAULT_LIMIT = 140448 };
typedef uint8_t (*GBImmOverrideHook)(GBContext*, uint8_t bank, uint16_t addr, uint8_t imm);
typedef void (*GBContextHook)(GBContext*);
typedef int (*GBContextTest)(GBContext*);
typedef void (*GBReadTap)(GBContext*, uint16_t addr);
typedef uint8_t (*GBReadOverride)(GBContext*, uint16_t addr, uint8_t value);
typedef int (*GBCustomRenderFn)(GBContext*, uint32_t* frame, int frame_width, const uint32_t* picture);
typedef void (*GBCustomFitFn)(GBContext*, int window_w, int window_h, int integer_scale, int* width, int* height,
                              double* zoom);

// The game layer's block appended to in-memory snapshots.
struct GBGameStateHooks {
    uint64_t size;
    void (*save)(GBContext*, uint8_t* dst);
    void (*load)(GBContext*, const uint8_t* src);
    void (*file_loaded)(GBContext*);
};

// The machine's call-ups, installed by app/compose.cpp: the platform's
// (kestrun_register_context), the game layer's (gb_set_game_play_hooks) and its
// expanded view's (gb_custom_install_hooks, which alone writes the `custom_`
// ones and the read hooks besides gb_custom_set_read_*). Null: plain
// hardware behaviour.
struct GBHooks {
    GBReadTap read_tap;
    GBReadOverride read_override;
    GBImmOverrideHook imm_override;
    GBContextHook step;
    GBContextTest frame_hold;
    uint32_t frame_hold_limit;  // GB_FRAME_HOLD_DEFAULT_LIMIT in a new machine
    GBGameStateHooks game_state;
    // The expanded view's: the custom frame's drawer and fit for the
    // front-end's presentation, and what the picture unit and state loading
    // call.
    GBCustomRenderFn custom_render;
    GBCustomFitFn custom_fit;
    GBContextHook custom_snapshot;
    GBContextHook custom_frame_end;
    GBContextHook custom_reset;
    // The platform's: before the first frame runs (its boot snapshot), and
    // after a watched state load was taken back (runtime/state.h).
    GBContextHook before_first_frame;
    GBContextHook state_went_back;
    // Run first by a state load's trial child, for tests that stall or end it.
    void (*trial_child)(void);
};

typedef void (*GBDispatchFn)(GBContext*, uint16_t pc);

// The code body this machine runs and the developer's switches for it.
// `dispatch` and `dispatch_call` (gb_set_dispatch; a new machine starts on
// the default, runtime/dispatch.h) stand in for gb_dispatch and
// gb_dispatch_call; null: those.
struct GBDebugSwitches {
    GBDispatchFn dispatch;
    GBDispatchFn dispatch_call;
    uint8_t trace_enabled;        // --trace: the tick, dispatch and interpreter lines
    uint8_t log_lcd_transitions;  // the LCD on/off lines
    uint8_t fast_path_disabled;   // every tick takes the full path (the fingerprint tests)
    uint32_t trace_last_cycles;   // the cycle count of the last tick-trace line
};

struct GBFallbackPlace {
    uint8_t bank;
    uint16_t addr;
};

struct GBContext {
    // CPU part: stored as one 24-byte run in state files.
    uint8_t f, a, c, b, e, d, l, h;
    uint16_t sp, pc;
    uint8_t f_z, f_n, f_h, f_c;
    uint8_t ime;
    uint8_t ime_pending;
    uint8_t halted;
    uint8_t stopped;
    uint8_t stop_mode_active;
    uint8_t halt_bug;
    uint8_t single_step;
    uint8_t cgb_double_speed;

    uint8_t irq_stepped;

    GBDmaState dma;
    GBHdmaState hdma;

    int32_t serial_cycles_remaining;

    uint16_t rom_bank;
    uint8_t ram_bank;
    uint8_t wram_bank;
    uint8_t vram_bank;

    GBConfig config;
    char save_id[64];

    uint32_t hardware_mode;  // 0 auto, 1 DMG, 2 SGB, 3 CGB, 4 GBA
    uint8_t gba_mode;
    int32_t cgb_palette;     // -1 automatic, 0..11 built-in combination

    uint8_t mbc_type;
    uint8_t ram_enabled;
    uint8_t mbc_mode;
    uint8_t rom_bank_upper;
    uint8_t rtc_mode;
    uint8_t rtc_reg;

    uint32_t room_end_time;  // dots since power-on once the clock's room is used up (see gb_now)
    uint32_t frame_cycles;
    uint32_t last_sync_cycles;
    uint32_t cycle_budget;
    uint32_t budget_start_cycles;
    uint8_t frame_done;
    uint8_t lcd_off;
    uint32_t lcd_off_start_cycles;
    uint32_t lcd_off_start_frame_cycles;
    uint32_t frame_lcd_off_cycles;
    uint32_t lcd_transitions;
    uint32_t lcd_spans;
    uint32_t last_lcd_off_span;
    uint64_t total_lcd_off_cycles;
    uint64_t lcd_transition_index;
    uint64_t span_index;

    uint16_t div_counter;
    uint8_t tima_reload_pending;  // 1-4: cycles to the TMA reload; GB_TIMA_RELOAD_CYCLE

    GBSerialTransfer serial_transfer;

    uint8_t* rom;
    uint64_t rom_size;
    uint8_t* eram;
    uint64_t eram_size;
    uint8_t eram_dirty;
    uint32_t eram_dirty_frame;

    uint8_t* wram;  // 32 KiB: eight 4 KiB banks
    uint8_t* vram;  // 16 KiB: two 8 KiB banks
    uint8_t* oam;   // 160 bytes
    uint8_t* hram;  // 127 bytes, 0xFF80-0xFFFE
    uint8_t* io;    // 129 bytes: 0xFF00-0xFF7F, then IE

    uint8_t* wram_ext;
    uint32_t wram_ext_size;
    uint16_t wram_ext_echo_len;
    uint8_t wram_ext_bank;
    uint16_t wram_ext_cart_len;
    uint32_t wram_ext_cart_offset;
    uint8_t wram_ext_bank2;
    uint16_t wram_ext_bank2_len;
    uint32_t wram_ext_bank2_offset;

    uint8_t* boot_rom;
    uint64_t boot_rom_size;
    uint8_t boot_rom_active;

    GBRtc rtc;

    GBPpu* ppu;
    GBApu* apu;
    uint8_t joypad[2];  // the lines P1 reads: directions, buttons (active low); through gb_joypad_set
    GBSgb* sgb;
    GBIr* ir;

    uint8_t last_joypad;

    uint8_t fallback_seen;
    uint8_t last_fallback_bank;
    uint16_t last_fallback_addr;
    uint32_t frame_fallbacks;
    uint64_t total_fallbacks;
    GBFallbackPlace frame_first;
    GBFallbackPlace frame_last;

    uint64_t total_entries;
    uint64_t total_instructions;
    uint64_t total_cycles;
    uint64_t frame_interp_instr;
    uint64_t frame_interp_cycles;
    uint8_t unimplemented_opcode_seen;
    uint8_t unimplemented_opcode;
    uint8_t unimplemented_opcode_bank;
    uint16_t unimplemented_opcode_addr;
    GBInterpSite sites[16];

    uint64_t frame_count;

    GBPlatformCallbacks callbacks;

    FILE* entry_trace_file;
    uint8_t entry_trace_enabled;
    FILE* ppu_trace_file;

    uint8_t frame_hold_active;
    uint8_t frame_hold_release_pending;
    uint8_t frame_hold_released_by_limit;
    uint32_t frame_hold_cycles;
    uint64_t frame_hold_count;
    uint64_t frame_hold_forced_releases;

    GBClockRecord clock;

    // ---- Host part: this process's own records of the machine. A snapshot
    // holds the context only up to here (GB_CONTEXT_SNAPSHOT_BYTES); what
    // follows stays as it is when one is loaded.
    GBRunLimit run;
    GBDebugSwitches debug;
    GBHooks hooks;
    GBWideView wide;
    GBCustomFrame custom;
    mutable GBMapperCache mbc_cache;
    GBPsgShadow psg_shadow;
    GBAudioBatch audio_batch;
};

// The bytes of the context an in-memory snapshot copies.
#define GB_CONTEXT_SNAPSHOT_BYTES offsetof(GBContext, run)

static_assert(offsetof(GBContext, irq_stepped) == 24, "CPU part is the first 24 bytes");
static_assert(sizeof(GBDmaState) + sizeof(GBHdmaState) == 16, "DMA and HDMA are one 16-byte run");
static_assert(offsetof(GBContext, hdma) == offsetof(GBContext, dma) + 8, "HDMA follows DMA");


// ---- Context lifecycle ----
const GBConfig* vellora_default_config(void);
GBContext* gb_context_create(const GBConfig* config);
void gb_context_destroy(GBContext* ctx);
void gb_context_reset(GBContext* ctx, int skip_bootrom);
int gb_context_load_rom(GBContext* ctx, const uint8_t* bytes, size_t length);
bool gb_context_load_boot_rom(GBContext* ctx, const uint8_t* bytes, size_t length);
void gb_context_set_save_id(GBContext* ctx, const char* text);
void gb_context_get_save_id(const GBContext* ctx, char out[64]);
void gb_context_get_rom_title(const GBContext* ctx, char out[17]);
void gb_set_platform_callbacks(GBContext* ctx, const GBPlatformCallbacks* callbacks);
int gb_context_set_wram_extension(GBContext* ctx, uint8_t bank, uint16_t echo_len, uint32_t size);
int gb_context_map_wram_extension(GBContext* ctx, uint16_t echo_len, uint16_t cart_len, uint32_t cart_offset);
int gb_context_map_wram_extension_bank(GBContext* ctx, uint8_t bank, uint16_t len, uint32_t offset);
uint32_t* gb_get_framebuffer(GBContext* ctx);
bool gb_frame_complete(const GBContext* ctx);
bool gb_cart_type_has_battery(uint8_t type);
// The wall clock every machine's cartridge clock reads: GBRT_RTC_EPOCH (read
// once per process) or gbrt_set_rtc_epoch fixes it for the process.
int64_t gbrt_wall_clock_now(void);
void gbrt_set_rtc_epoch(int64_t seconds);
// Drops the fixed epoch; the next reading looks at GBRT_RTC_EPOCH again.
void gbrt_clear_rtc_epoch(void);

// The machine's time in dots, read off the clock's room: a quick tick only
// takes its raw cycles from the room, so the time is the moment the room
// runs out less the dots still left in it at the speed it was given at. In
// double speed quick ticks take even counts only (an odd one takes the full
// tick), so halving what is left counts the dots spent exactly. Every
// reader goes through gb_now and every writer through gb_set_now; whatever
// gives or takes away the room, or changes the speed, goes through
// gb_clock_set_room or gb_clock_drop_room, which keep the time where it was.
static inline uint32_t gb_now(const GBContext* ctx) { return ctx->room_end_time - (ctx->clock.room >> ctx->clock.shift); }
static inline void gb_set_now(GBContext* ctx, uint32_t dots) {
    ctx->room_end_time = dots + (ctx->clock.room >> ctx->clock.shift);
}
static inline void gb_clock_set_room(GBContext* ctx, uint32_t room) {
    const uint32_t now = gb_now(ctx);
    ctx->clock.room = room;
    gb_set_now(ctx, now);
}
static inline void gb_clock_drop_room(GBContext* ctx) {
    ctx->room_end_time -= ctx->clock.room >> ctx->clock.shift;
    ctx->clock.room = 0;
}

}  // extern "C"
