// The tick's fast path and the HALT wait that spends its room in one go
// against the full tick on every call (an instruction limit turns the fast
// path off), and the audio unit the clock holds back against per-tick
// stepping of a bare unit.
#include <cstring>
#include <map>
#include <vector>

#include "bus_fixture.h"
#include "runtime/apu.h"
#include "runtime/snapshot.h"

using bus_test::Machine;

namespace {

using Samples = std::vector<std::pair<int16_t, int16_t>>;
std::map<const GBContext*, Samples> g_samples;
void on_sample(GBContext* ctx, int16_t l, int16_t r) { g_samples[ctx].emplace_back(l, r); }

// The audio unit off, on with two channels playing, or on with nothing to
// hear (its samples may wait).
enum Sound { kOff, kPlaying, kSilent };

struct Scenario {
    const char* name;
    uint8_t lcdc;
    uint8_t stat;
    uint8_t tac;
    Sound sound;
    bool double_speed;
    bool dma;  // OAM DMA from changing objects every 1,700 ticks
    bool vblank_irq;  // IME set and VBlank enabled; each request taken at once
    uint8_t serial;   // SC value that starts a transfer after each one ends (0: none)
};

constexpr Scenario kScenarios[] = {
    {"quiet lines, slow timer, sound", 0x91, 0x00, 0x04, kPlaying, false, false, false, 0},
    {"quiet lines and nothing else", 0x91, 0x00, 0x00, kOff, false, false, false, 0},
    {"HBlank STAT source, fastest timer", 0x91, 0x08, 0x05, kPlaying, false, false, false, 0},
    {"LYC source, timer at 64 cycles per count, no sound", 0x91, 0x40, 0x06, kOff, false, false, false, 0},
    {"LCD off, timer off, sound", 0x00, 0x00, 0x00, kPlaying, false, false, false, 0},
    {"double speed, quiet lines, sound", 0x91, 0x00, 0x07, kPlaying, true, false, false, 0},
    {"double speed, quiet lines, slow timer, silent sound", 0x91, 0x00, 0x04, kSilent, true, false, false, 0},
    {"quiet lines, fastest timer, sound", 0x91, 0x00, 0x05, kPlaying, false, false, false, 0},
    {"double speed, LYC source, fastest timer, sound", 0x91, 0x40, 0x05, kPlaying, true, false, false, 0},
    {"LCD off, timer at 64 cycles per count, silent sound", 0x00, 0x00, 0x06, kSilent, false, false, false, 0},
    {"double speed, quiet lines with objects, slow timer, silent sound, OAM DMA", 0x93, 0x00, 0x04, kSilent, true, true, false, 0},
    {"quiet lines with objects, fastest timer, sound, OAM DMA", 0x93, 0x00, 0x05, kPlaying, false, true, false, 0},
    {"LYC source, objects, OAM DMA", 0x93, 0x40, 0x06, kOff, false, true, false, 0},
    // The tick that requests the interrupt looks at the machine from within
    // (the catch-up sees it due) while TIMA counts.
    {"VBlank interrupt, fastest timer, sound", 0x91, 0x00, 0x05, kPlaying, false, false, true, 0},
    {"double speed, VBlank interrupt, timer at 64 cycles per count", 0x91, 0x00, 0x06, kOff, true, false, true, 0},
    // The port's countdown runs while the ticks go on; each transfer's end
    // (SC, SB, the serial request) must come on the same tick.
    {"serial transfers, fastest timer, sound", 0x91, 0x00, 0x05, kPlaying, false, false, false, 0x81},
    {"double speed, serial on the fast clock, VBlank interrupt", 0x91, 0x00, 0x04, kOff, true, false, true, 0x83},
    {"serial transfers, objects, OAM DMA", 0x93, 0x00, 0x06, kSilent, false, true, false, 0x81},
};

// Registers each scenario starts from, written through the bus.
void set_up(Machine& m, const Scenario& s) {
    GBPlatformCallbacks cb{};
    cb.on_audio_sample = on_sample;
    gb_set_platform_callbacks(m.ctx, &cb);
    m.ctx->cgb_double_speed = s.double_speed ? 1 : 0;
    m.wr(0xFF41, s.stat);
    m.wr(0xFF40, 0x00);
    if (s.dma) {
        // Colours for the background and the objects, so that what is drawn shows.
        m.wr(0xFF68, 0x80);
        m.wr(0xFF6A, 0x80);
        for (int j = 0; j < 64; ++j) {
            m.wr(0xFF69, uint8_t(j * 29 + 3));
            m.wr(0xFF6B, uint8_t(j * 53 + 7));
        }
        for (int j = 0; j < 0x800; ++j) m.ctx->vram[j] = uint8_t(j * 37 + 11);  // tiles
        for (int j = 0; j < 0x400; ++j) m.ctx->vram[0x1800 + j] = uint8_t(j % 7 == 0 ? 1 : 0);
    }
    m.wr(0xFF40, s.lcdc);  // switched on: the first line is shorter
    m.wr(0xFF45, 0x30);
    m.wr(0xFF06, 0xF0);
    m.wr(0xFF05, 0xE0);
    m.wr(0xFF07, s.tac);
    m.wr(0xFF0F, 0x00);
    m.wr(0xFFFF, s.vblank_irq ? 0x01 : 0x00);
    m.ctx->ime = s.vblank_irq ? 1 : 0;
    if (s.sound != kPlaying) m.wr(0xFF26, 0x00);  // the unit off: no samples, no sequencer
    if (s.sound == kSilent) m.wr(0xFF26, 0x80);   // back on with every channel stopped
    if (s.sound == kPlaying) {
        m.wr(0xFF26, 0x80);
        m.wr(0xFF25, 0xFF);
        m.wr(0xFF24, 0x77);
        m.wr(0xFF11, 0x90);  // duty 2, length 16: the sequencer silences it
        m.wr(0xFF12, 0xF1);  // envelope falling
        m.wr(0xFF13, 0x40);
        m.wr(0xFF14, 0xC6);
        m.wr(0xFF21, 0xA3);
        m.wr(0xFF22, 0x51);
        m.wr(0xFF23, 0x80);
    }
}

struct Snapshot {
    uint32_t cycles, frame_cycles;
    uint16_t div;
    uint8_t tima, iflag, ly, stat;
    uint32_t mode, mode_cycles;
    GBApu apu;
    size_t samples;
    uint8_t oam[160];
    uint64_t picture;
};

uint64_t picture_hash(const Machine& m) {
    uint64_t h = 1469598103934665603ull;
    for (const uint16_t px : m.ctx->ppu->color_framebuffer) h = (h ^ px) * 1099511628211ull;
    return h;
}

Snapshot look(Machine& m) {
    gbrt_ppu_catch_up(m.ctx);
    gb_clock_sync_audio(m.ctx);
    Snapshot s{};
    s.cycles = gb_now(m.ctx);
    s.frame_cycles = m.ctx->frame_cycles;
    s.div = m.ctx->div_counter;
    s.tima = m.ctx->io[0x05];
    s.iflag = m.ctx->io[0x0F];
    s.ly = m.ctx->ppu->ly;
    s.stat = m.ctx->ppu->stat;
    s.mode = m.ctx->ppu->mode;
    s.mode_cycles = m.ctx->ppu->mode_cycles;
    std::memcpy(&s.apu, m.ctx->apu, sizeof s.apu);
    s.samples = g_samples[m.ctx].size();
    std::memcpy(s.oam, m.ctx->oam, sizeof s.oam);
    s.picture = picture_hash(m);
    return s;
}

void expect_same(const Snapshot& a, const Snapshot& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.frame_cycles, b.frame_cycles);
    EXPECT_EQ(a.div, b.div);
    EXPECT_EQ(a.tima, b.tima);
    EXPECT_EQ(a.iflag, b.iflag);
    EXPECT_EQ(a.ly, b.ly);
    EXPECT_EQ(a.stat, b.stat);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.mode_cycles, b.mode_cycles);
    EXPECT_EQ(std::memcmp(&a.apu, &b.apu, sizeof a.apu), 0) << "audio unit records differ";
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(std::memcmp(a.oam, b.oam, sizeof a.oam), 0) << "object memory differs";
    EXPECT_EQ(a.picture, b.picture) << "pictures differ";
}

// Instruction-like ticks, the odd long one (an HRAM DMA wait) included;
// ticks of 4, which end on every event; and counts that are no whole machine
// cycles, odd ones among them, which do not halve evenly in double speed.
constexpr uint32_t kMixed[] = {4, 8, 12, 4, 16, 24, 8, 20, 4, 656, 12, 8};
constexpr uint32_t kFours[] = {4};
constexpr uint32_t kUneven[] = {4, 6, 3, 8, 12, 5, 4, 10, 1, 16};
struct Pattern {
    const char* name;
    const uint32_t* ticks;
    size_t n;
};
constexpr Pattern kPatterns[] = {{"mixed ticks", kMixed, 12}, {"ticks of 4", kFours, 1}, {"uneven ticks", kUneven, 10}};

// Runs the scenario with the fast path on or off; returns snapshots along
// the way and keeps the samples in g_samples.
// What translated code sees after every tick without touching the bus: the
// interrupt flags, TIMA and whether it must return; and the time, read
// while the clock may still have room.
struct Step {
    uint32_t now;
    uint8_t iflag, tima, stopped, sb, sc;
    bool operator==(const Step&) const = default;
};

// `quiet`: nothing looks at the machine between ticks but a read on the
// transfer's bus now and then and a look every 37 ticks, so that quiet ticks
// can leave a running OAM DMA transfer behind.
std::vector<Snapshot> play(const Scenario& s, const Pattern& pattern, bool fast, GBContext** out_ctx, Machine& m,
                           std::vector<Step>* steps, std::vector<uint64_t>* frames, bool quiet = false) {
    m.ctx->run.instruction_limit = fast ? 0 : ~0ull;
    g_samples[m.ctx].clear();
    set_up(m, s);
    std::vector<Snapshot> seen;
    size_t k = 0;
    unsigned vblanks = 0, done_ticks = 0;
    for (int i = 0; i < 60000; ++i) {
        if (s.dma && i % 1700 == 0) {
            // New objects in work RAM, copied while the ticks go on.
            for (int j = 0; j < 160; ++j) m.wr(uint16_t(0xC000 + j), uint8_t(j % 4 == 0 ? 16 + (i / 1700 * 7 + j) % 150 : i / 1700 + j * 5));
            m.wr(0xFF46, 0xC0);
        }
        m.ctx->stopped = 0;
        gb_tick(m.ctx, pattern.ticks[k]);
        if (!quiet)
            steps->push_back({gb_now(m.ctx), m.ctx->io[0x0F], gb_read8(m.ctx, 0xFF05), m.ctx->stopped,
                              gb_read8(m.ctx, 0xFF01), gb_read8(m.ctx, 0xFF02)});
        else if (i % 97 == 0)
            steps->push_back({gb_now(m.ctx), 0, 0, m.ctx->stopped, gb_read8(m.ctx, 0xC011), m.ctx->dma.progress});
        if (s.serial && !(m.ctx->io[0x02] & 0x80)) {
            m.wr(0xFF01, uint8_t(i));
            m.wr(0xFF02, s.serial);
        }
        // Taken as a handler would, so that the ticks after it have room again.
        if (s.vblank_irq && (m.ctx->io[0x0F] & 0x01)) m.wr(0xFF0F, 0x00);
        // The host starts the next frame at once after every other VBlank;
        // after the others it lets the machine run on with the frame done.
        if (m.ctx->frame_done && done_ticks == 0) frames->push_back(picture_hash(m));
        if (m.ctx->frame_done && ++done_ticks > ((vblanks & 1) ? 3000u : 0u)) {
            gb_reset_frame(m.ctx);
            done_ticks = 0;
            ++vblanks;
        }
        k = (k + 1) % pattern.n;
        if (i % (quiet ? 37 : 5000) == (quiet ? 36 : 4999)) seen.push_back(look(m));
        if (i == 30000) m.wr(0xFF04, 0);  // a DIV write moves the timer and sequencer
    }
    // The HALT wait of the run loop, nothing enabled to wake it.
    m.wr(0xFFFF, 0x00);
    m.ctx->halted = 1;
    m.ctx->ime = 0;
    gb_run_cycles(m.ctx, 3 * 70224 + 13);
    seen.push_back(look(m));
    *out_ctx = m.ctx;
    m.ctx->run.instruction_limit = 0;
    return seen;
}

TEST(ClockFastPath, ticks_and_the_halt_wait_match_the_full_tick_on_every_call) {
    for (const Scenario& s : kScenarios)
    for (const Pattern& pattern : kPatterns) {
        SCOPED_TRACE(s.name);
        SCOPED_TRACE(pattern.name);
        Machine fast_m, full_m;
        GBContext *fast_ctx = nullptr, *full_ctx = nullptr;
        std::vector<Step> fast_steps, full_steps;
        std::vector<uint64_t> fast_frames, full_frames;
        const std::vector<Snapshot> fast = play(s, pattern, true, &fast_ctx, fast_m, &fast_steps, &fast_frames);
        const std::vector<Snapshot> full = play(s, pattern, false, &full_ctx, full_m, &full_steps, &full_frames);
        EXPECT_EQ(fast_frames, full_frames) << "pictures of the frames differ";
        ASSERT_EQ(fast_steps.size(), full_steps.size());
        for (size_t i = 0; i < fast_steps.size(); ++i) {
            if (fast_steps[i] == full_steps[i]) continue;
            ADD_FAILURE() << "after tick " << i << ": time " << fast_steps[i].now << " / " << full_steps[i].now << ", IF " << int(fast_steps[i].iflag) << " / " << int(full_steps[i].iflag)
                          << ", TIMA " << int(fast_steps[i].tima) << " / " << int(full_steps[i].tima) << ", stopped "
                          << int(fast_steps[i].stopped) << " / " << int(full_steps[i].stopped) << ", SB "
                          << int(fast_steps[i].sb) << " / " << int(full_steps[i].sb) << ", SC " << int(fast_steps[i].sc)
                          << " / " << int(full_steps[i].sc) << " (fast / full)";
            break;
        }
        ASSERT_EQ(fast.size(), full.size());
        for (size_t i = 0; i < fast.size(); ++i) expect_same(fast[i], full[i], i + 1 == fast.size() ? "after HALT" : "ticks");
        EXPECT_EQ(g_samples[fast_ctx], g_samples[full_ctx]) << "sample values";
        if (s.sound != kOff) {
            EXPECT_GT(g_samples[fast_ctx].size(), 1000u);
        }
        g_samples.clear();
    }
}

TEST(ClockFastPath, a_transfer_quiet_ticks_leave_behind_copies_what_the_full_tick_copies) {
    for (const Scenario& s : kScenarios) {
        if (!s.dma) continue;
        // A transfer moves in whole machine cycles, and so do all ticks that
        // come from code: the uneven ones are left out here.
        for (const Pattern& pattern : {kPatterns[0], kPatterns[1]}) {
            SCOPED_TRACE(s.name);
            SCOPED_TRACE(pattern.name);
            Machine fast_m, full_m;
            GBContext *fast_ctx = nullptr, *full_ctx = nullptr;
            std::vector<Step> fast_steps, full_steps;
            std::vector<uint64_t> fast_frames, full_frames;
            const std::vector<Snapshot> fast =
                play(s, pattern, true, &fast_ctx, fast_m, &fast_steps, &fast_frames, true);
            const std::vector<Snapshot> full =
                play(s, pattern, false, &full_ctx, full_m, &full_steps, &full_frames, true);
            EXPECT_EQ(fast_frames, full_frames) << "pictures of the frames differ";
            EXPECT_TRUE(fast_steps == full_steps) << "reads on the transfer's bus differ";
            ASSERT_EQ(fast.size(), full.size());
            for (size_t i = 0; i < fast.size(); ++i) {
                expect_same(fast[i], full[i], "looks");
                if (::testing::Test::HasFailure()) break;
            }
            g_samples.clear();
        }
    }
}

TEST(ClockFastPath, held_back_audio_matches_a_unit_stepped_on_every_tick) {
    Machine m;
    const Scenario& s = kScenarios[0];
    set_up(m, s);
    g_samples[m.ctx].clear();

    // The same unit, stepped by hand the way the clock used to.
    GBContext bare{};
    bare.apu = gb_audio_create();
    std::memcpy(bare.apu, m.ctx->apu, sizeof(GBApu));
    bare.callbacks.on_audio_sample = on_sample;
    uint16_t div = m.ctx->div_counter;
    size_t k = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t c = kMixed[k];
        k = (k + 1) % (sizeof kMixed / sizeof kMixed[0]);
        gb_tick(m.ctx, c);
        const uint16_t old = div;
        div = uint16_t(div + c);
        if (c >= 8192 || ((old ^ div) & 0xE000)) gb_audio_div_tick(bare.apu, old, div, 0);
        gb_set_now(&bare, gb_now(&bare) + c);
        gb_audio_step(&bare, c);
        if (i == 9000) {
            // A register write reaches both at the same moment.
            m.wr(0xFF12, 0xA9);
            gb_audio_write(&bare, 0xFF12, 0xA9);
        }
    }
    gb_clock_sync_audio(m.ctx);
    EXPECT_EQ(g_samples[m.ctx], g_samples[&bare]);
    EXPECT_EQ(std::memcmp(m.ctx->apu, bare.apu, sizeof(GBApu)), 0);
    gb_audio_destroy(bare.apu);
    g_samples.clear();
}

// The time is read off the clock's room: whatever takes the room away or
// drops the record keeps it where it was, and the ticks after count on from
// there, at either speed.
TEST(ClockFastPath, the_time_stays_where_it_was_when_the_room_goes) {
    struct Case {
        const char* name;
        void (*take)(GBContext*);
    };
    const Case cases[] = {
        {"a return asked for", [](GBContext* c) { gb_yield_request(c); }},
        {"a single step", [](GBContext* c) { gb_set_single_step(c, 1); }},
        {"no room", gb_clock_no_room},
        {"a register write", gb_clock_invalidate},
        {"a look at the counts", gb_clock_settle},
        {"the record let go", gb_clock_sync_audio},
        {"the record forgotten", gb_clock_forget},
        {"a snapshot taken and restored", [](GBContext* c) {
             std::vector<uint8_t> state(gb_state_size(c));
             gb_state_save(c, state.data());
             gb_state_load(c, state.data());
         }},
    };
    for (const bool double_speed : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(double_speed ? "double speed" : "normal speed");
        SCOPED_TRACE(c.name);
        Machine m;
        Scenario s = kScenarios[1];  // quiet lines and nothing else: long rooms
        s.double_speed = double_speed;
        set_up(m, s);
        for (int i = 0; i < 300; ++i) gb_tick(m.ctx, kMixed[i % 12]);
        ASSERT_GT(m.ctx->clock.room, 8u);
        const uint32_t before = gb_now(m.ctx);
        c.take(m.ctx);
        EXPECT_EQ(gb_now(m.ctx), before);
        gb_set_single_step(m.ctx, 0);
        m.ctx->stopped = 0;
        for (int i = 0; i < 3; ++i) gb_tick(m.ctx, 12);
        EXPECT_EQ(gb_now(m.ctx), before + (double_speed ? 18u : 36u));
    }
    g_samples.clear();
}

// A speed switch in the middle of a room: the switch's own wait counts at
// the old speed, the ticks after it at the new one.
TEST(ClockFastPath, a_speed_switch_with_room_left_counts_each_side_at_its_speed) {
    for (const bool from_double : {false, true}) {
        SCOPED_TRACE(from_double ? "to normal speed" : "to double speed");
        Machine m;
        Scenario s = kScenarios[1];
        s.double_speed = from_double;
        set_up(m, s);
        for (int i = 0; i < 300; ++i) gb_tick(m.ctx, kMixed[i % 12]);
        ASSERT_GT(m.ctx->clock.room, 8u);
        const uint32_t before = gb_now(m.ctx);
        m.wr(0xFF4D, 0x01);
        gb_stop(m.ctx);
        ASSERT_EQ(m.ctx->cgb_double_speed, from_double ? 0 : 1);
        const uint32_t wait = from_double ? 4100u : 8200u;
        EXPECT_EQ(gb_now(m.ctx), before + wait);
        m.ctx->stopped = 0;
        for (int i = 0; i < 300; ++i) gb_tick(m.ctx, 8);
        EXPECT_GT(m.ctx->clock.room, 0u) << "the ticks after the switch found room again";
        EXPECT_EQ(gb_now(m.ctx), before + wait + 300u * (from_double ? 8u : 4u));
    }
    g_samples.clear();
}

TEST(ClockFastPath, a_state_restored_raw_mid_run_plays_on_like_the_original) {
    Machine m;
    set_up(m, kScenarios[0]);
    g_samples[m.ctx].clear();
    for (int i = 0; i < 777; ++i) gb_tick(m.ctx, kMixed[i % 12]);
    // Saved between two ticks, with audio dots held back by the clock.
    std::vector<uint8_t> state(gb_state_size(m.ctx));
    gb_state_save(m.ctx, state.data());
    auto run_on = [&]() {
        g_samples[m.ctx].clear();
        for (int i = 0; i < 5000; ++i) gb_tick(m.ctx, kMixed[i % 12]);
        return look(m);
    };
    const Snapshot first = run_on();
    const Samples first_samples = g_samples[m.ctx];
    gb_state_load(m.ctx, state.data());
    const Snapshot again = run_on();
    expect_same(first, again, "after the restore");
    EXPECT_EQ(first_samples, g_samples[m.ctx]);
    g_samples.clear();
}

}  // namespace

namespace {

// Translated code's pattern: something the instruction calls, pc, the tick,
// the yield test. After a tick that fitted the room the compiler drops the
// test, so a request made before the tick must leave no room.
using BeforeTick = void (*)(GBContext*, int);
__attribute__((noinline)) int run_to_yield(GBContext* ctx, int n, BeforeTick before) {
    for (int i = 0; i < n; ++i) {
        before(ctx, i);
        ctx->pc = (uint16_t)(0x0150 + i);
        gb_tick(ctx, 4);
        if (gb_yield_due(ctx)) return i;
    }
    return n;
}

int g_ask_at = -1;
uint32_t g_room_when_asked = 0;
void ask_return(GBContext* ctx, int i) {
    if (i != g_ask_at) return;
    g_room_when_asked = ctx->clock.room;
    gb_yield_request(ctx);
}
void ask_single_step(GBContext* ctx, int i) {
    if (i != g_ask_at) return;
    g_room_when_asked = ctx->clock.room;
    gb_set_single_step(ctx, 1);
}

}  // namespace

TEST(ClockFastPath, a_return_asked_for_while_the_clock_has_room_ends_the_instruction_it_was_asked_in) {
    struct Case {
        const char* name;
        BeforeTick ask;
    };
    for (const Case& c : {Case{"stopped", ask_return}, Case{"single step", ask_single_step}}) {
        SCOPED_TRACE(c.name);
        Machine m;
        set_up(m, kScenarios[1]);  // quiet lines and nothing else: long rooms
        for (const int at : {40, 41, 300}) {
            g_ask_at = at;
            g_room_when_asked = 0;
            EXPECT_EQ(run_to_yield(m.ctx, 1000, c.ask), at);
            EXPECT_GT(g_room_when_asked, 4u) << "the request came while quiet ticks ran";
            EXPECT_EQ(m.ctx->pc, 0x0150 + at);
            if (m.ctx->single_step) {
                // Still stepping: every instruction returns, however long the room was.
                g_ask_at = -1;
                EXPECT_EQ(run_to_yield(m.ctx, 10, c.ask), 0);
                gb_set_single_step(m.ctx, 0);
            }
            m.ctx->stopped = 0;
            // Without a request the ticks run on, the room back in use.
            g_ask_at = -1;
            EXPECT_EQ(run_to_yield(m.ctx, 40, c.ask), 40);
            EXPECT_GT(m.ctx->clock.room, 0u);
        }
    }
}
