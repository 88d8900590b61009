// A value the game takes one byte a site: the first site's byte works the
// value out, the next sites hand out its other bytes while the stack pointer
// is the one the first site saw.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

struct ByteRun {
    const GBContext* ctx;
    uint16_t sp;
    uint32_t value;
};

// The run of `ctx`: one a machine, two side by side in the co-simulation; a
// third machine takes the second's place.
inline ByteRun& run_of(ByteRun (&runs)[2], const GBContext* ctx) {
    for (ByteRun& r : runs)
        if (r.ctx == ctx) return r;
    for (ByteRun& r : runs)
        if (!r.ctx) {
            r.ctx = ctx;
            return r;
        }
    runs[1] = ByteRun{ctx, 0, 0};
    return runs[1];
}

// Byte `k` of the run in `*out`, the value from `start()` at byte 0; 0 when a
// later byte comes from another call of the routine (another stack pointer).
template <typename Start>
int run_byte_of(ByteRun (&runs)[2], const GBContext* ctx, int k, Start start, uint8_t* out) {
    ByteRun& r = run_of(runs, ctx);
    if (k == 0) {
        r.sp = ctx->sp;
        r.value = start();
    } else if (r.sp != ctx->sp) {
        return 0;
    }
    *out = uint8_t(r.value >> (8 * k));
    return 1;
}
