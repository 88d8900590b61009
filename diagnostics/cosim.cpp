// The co-simulation harness: two contexts in lockstep, their state hashes
// compared at checkpoints a stride of cycles apart, an exact comparison to
// name the difference when the hashes split, and audits that compare
// exactly even when they agree.
#include <cstdio>
#include <cstring>

#include "diagnostics/context_diff.h"
#include "diagnostics/harness.h"
#include "diagnostics/harness_session.h"
#include "diagnostics/state_hash.h"
#include "runtime/apu.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/ppu.h"
#include "runtime/state.h"

namespace {

constexpr uint32_t kDefaultStride = 456;  // one scanline
constexpr size_t kRingSize = 64;

struct Checkpoint {
    uint64_t index;
    uint32_t cycles;
    uint64_t hash_a;
    uint64_t hash_b;
    uint16_t pc_a;
    uint16_t pc_b;
    uint16_t bank_a;
    uint8_t split;
};

struct Ring {
    Checkpoint entries[kRingSize];
    size_t write = 0;
    size_t fill = 0;

    void push(const Checkpoint& c) {
        entries[write] = c;
        write = (write + 1) % kRingSize;
        if (fill < kRingSize) ++fill;
    }
    // i = 0 is the oldest entry held.
    const Checkpoint& at(size_t i) const { return entries[(write + kRingSize - fill + i) % kRingSize]; }
};

const char* engine_name(uint32_t engine) { return engine == 0 ? "generated" : "interpreter"; }

uint64_t chain_in(uint64_t chain, uint64_t hash) {
    for (int i = 0; i < 8; ++i) {
        chain ^= static_cast<uint8_t>(hash >> (8 * i));
        chain *= GBRT_HASH64_PRIME;
    }
    return chain;
}

void inject(GBContext* a, uint32_t target) {
    switch (target) {
    case GB_COSIM_INJECT_WRAM:
        if (a->wram) a->wram[0x123] ^= 0xFF;
        break;
    case GB_COSIM_INJECT_PPU:
        if (a->ppu) a->ppu->mode_cycles += 1;
        break;
    case GB_COSIM_INJECT_APU:
        if (a->apu) gb_audio_cosim_inject(a->apu);
        break;
    case GB_COSIM_INJECT_CPU:
        a->b ^= 0x01;
        break;
    case GB_COSIM_INJECT_TIMER:
        a->div_counter = static_cast<uint16_t>(a->div_counter + 1);
        break;
    default:
        break;
    }
}

// Register A first, then the whole exact comparison.
bool exact_equal(const GBContext* a, const GBContext* b, char* message) {
    if (a->a != b->a) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s mismatch: %u != %u", "a", a->a, b->a);
        return false;
    }
    return gb_diff_compare_contexts(a, b, 1, message);
}

// A wrapping 32-bit counter has reached `threshold`.
inline bool reached(uint32_t cycles, uint32_t threshold) { return static_cast<int32_t>(cycles - threshold) >= 0; }

}  // namespace

extern "C" {

int gb_run_cosim(GBContext* a, GBContext* b, const GBCosimOptions* options, GBCosimResult* result) {
    GBCosimOptions opt{};
    opt.engine_b = 1;
    if (options) opt = *options;
    if (opt.stride == 0) opt.stride = kDefaultStride;

    GBCosimResult local{};
    GBCosimResult* res = result ? result : &local;
    std::memset(res, 0, sizeof(*res));
    res->subhash_index = -1;

    static GBInputScript script;
    bool scripted = false;
    if (!gbdiag::read_run_script("COSIM", opt.input_script, &script, &scripted, res->message)) return 0;

    gbdiag::BorrowedRun globals(true, a, b);
    gbdiag::ScriptedPair pair(a, b, scripted ? &script : nullptr);

    std::fprintf(stderr, "[COSIM] start pair=(%s vs %s) stride=%u audit=%llu inject=%d@%llu\n",
                 engine_name(opt.engine_a), engine_name(opt.engine_b), opt.stride,
                 static_cast<unsigned long long>(opt.audit_interval), static_cast<int>(opt.inject_target),
                 static_cast<unsigned long long>(opt.inject_checkpoint));

    static Ring ring;
    ring = Ring{};
    uint64_t cp = 0;
    uint64_t frames = 0;
    uint64_t chain = GBRT_HASH64_BASIS;
    uint32_t threshold = gb_now(a) + opt.stride;
    const int engine_a = opt.engine_a == 0 ? 0 : 1;
    const int engine_b = opt.engine_b == 0 ? 0 : 1;
    char message[GB_DIFF_MESSAGE_SIZE];
    int outcome = -1;  // 1 matched, 0 failed

    while (outcome < 0) {
        bool frame_limit_hit = false;
        while (!reached(gb_now(a), threshold)) {
            pair.apply();
            gb_debug_step(a, engine_a);
            gb_debug_step(b, engine_b);
            if (pair.frame_turn()) {
                ++frames;
                if (opt.frame_limit && frames >= opt.frame_limit) {
                    frame_limit_hit = true;
                    break;
                }
            }
        }
        if (frame_limit_hit) {
            outcome = 1;
            break;
        }

        if (opt.inject_target && cp == opt.inject_checkpoint) {
            inject(a, opt.inject_target);
            std::fprintf(stderr, "[COSIM] injected fault target=%d at checkpoint %llu\n",
                         static_cast<int>(opt.inject_target), static_cast<unsigned long long>(cp));
        }

        // The picture unit is brought up to the machine's time first: left as
        // it lies, it stands wherever the clock last needed it, and the
        // chain would follow how the clock keeps the unit (its mode's dot
        // count, whether the line's objects are listed yet) rather than the
        // machine. A catch-up changes nothing the machine shows.
        gbrt_ppu_catch_up(a);
        gbrt_ppu_catch_up(b);
        GBCosimStateHash sub_a;
        GBCosimStateHash sub_b;
        const uint64_t hash_a = gb_cosim_state_hash(a, &sub_a);
        const uint64_t hash_b = gb_cosim_state_hash(b, &sub_b);
        ring.push({cp, gb_now(a), hash_a, hash_b, a->pc, b->pc, gbdiag::bank_of(a, a->pc),
                   static_cast<uint8_t>(hash_a != hash_b)});
        chain = chain_in(chain, hash_a);

        if (hash_a != hash_b) {
            int index = -1;
            for (int i = 0; i < GB_COSIM_SUBHASH_COUNT && index < 0; ++i)
                if (sub_a.sub[i] != sub_b.sub[i]) index = i;
            const char* subsystem = gb_cosim_subhash_name(index);
            if (exact_equal(a, b, message))
                std::snprintf(message, sizeof message, "hash split in subsystem '%s' not localized by exact compare",
                              subsystem);
            std::fprintf(stderr, "[COSIM] FIRST DIVERGENCE at checkpoint %llu cyc=%u subsystem=%s\n[COSIM] %s\n",
                         static_cast<unsigned long long>(cp), gb_now(a), subsystem, message);
            std::fprintf(stderr, "[COSIM] window (last %zu checkpoints):\n", ring.fill);
            for (size_t i = 0; i < ring.fill; ++i) {
                const Checkpoint& c = ring.at(i);
                std::fprintf(stderr, "[COSIM]   cp=%-8llu cyc=%-10u A=%016llX B=%016llX pcA=%03X:%04X%s\n",
                             static_cast<unsigned long long>(c.index), c.cycles,
                             static_cast<unsigned long long>(c.hash_a), static_cast<unsigned long long>(c.hash_b),
                             c.bank_a, c.pc_a, c.split ? "  <-- SPLIT" : "");
            }
            gb_diff_print_state(stderr, "A", a);
            gb_diff_print_state(stderr, "B", b);
            res->checkpoints = cp;
            res->frames = frames;
            res->divergence_checkpoint = cp;
            res->cycles = gb_now(a);
            res->subhash_index = index;
            res->chain = chain;
            res->pc_a = a->pc;
            res->pc_b = b->pc;
            std::snprintf(res->message, sizeof res->message, "%s", message);
            outcome = 0;
            break;
        }

        if (opt.audit_interval && cp % opt.audit_interval == 0 && !exact_equal(a, b, message)) {
            std::fprintf(stderr,
                         "[COSIM] AUDIT FAILURE at checkpoint %llu: hashes matched but bytes differ (%s) \xE2\x80\x94 "
                         "TOOL BUG\n",
                         static_cast<unsigned long long>(cp), message);
            res->matched = 0;
            res->divergence_checkpoint = cp;
            res->cycles = gb_now(a);
            res->chain = chain;
            std::snprintf(res->message, sizeof res->message, "audit failure (hash/byte disagree): %.200s", message);
            outcome = 0;
            break;
        }

        if (opt.log_interval && cp % opt.log_interval == 0)
            std::fprintf(stderr, "[COSIM] cp=%llu cyc=%u frames=%llu chain=%016llX A@%03X:%04X\n",
                         static_cast<unsigned long long>(cp), gb_now(a), static_cast<unsigned long long>(frames),
                         static_cast<unsigned long long>(chain), gbdiag::bank_of(a, a->pc), a->pc);

        ++cp;
        if (opt.checkpoint_limit && cp >= opt.checkpoint_limit) {
            outcome = 1;
            break;
        }
        threshold += opt.stride;
    }

    if (outcome == 1) {
        std::fprintf(stderr, "[COSIM] MATCHED %llu checkpoints / %llu frames; chain=%016llX\n",
                     static_cast<unsigned long long>(cp), static_cast<unsigned long long>(frames),
                     static_cast<unsigned long long>(chain));
        res->matched = 1;
        res->checkpoints = cp;
        res->frames = frames;
        res->divergence_checkpoint = 0;
        res->chain = chain;
        res->pc_a = a->pc;
        res->pc_b = b->pc;
        std::snprintf(res->message, sizeof res->message, "matched");
    }
    pair.restore();
    globals.restore();
    return outcome == 1 ? 1 : 0;
}

}  // extern "C"
