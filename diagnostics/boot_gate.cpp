// The boot-ROM gate: runs a real boot ROM on the interpreter until it unmaps
// itself and compares the CPU state it hands over with the built-in
// post-boot state the runtime resets to for play.
#include <cstdio>
#include <cstring>

#include "diagnostics/context_diff.h"
#include "diagnostics/harness.h"
#include "diagnostics/harness_session.h"
#include "runtime/apu.h"
#include "runtime/bus.h"
#include "runtime/clock.h"

namespace {

constexpr uint64_t kDefaultCycleLimit = 50000000;
constexpr int kMaxEscapes = 8;

uint64_t apu_hash(const GBContext* ctx) { return ctx->apu ? gb_audio_cosim_hash(ctx->apu) : 0; }

struct CpuRow {
    const char* name;
    int width;  // 16, 8, or 0 for a flag printed in decimal
    unsigned (*get)(const GBContext*);
};

const CpuRow kCpuRows[] = {
    {"pc", 16, [](const GBContext* c) -> unsigned { return c->pc; }},
    {"sp", 16, [](const GBContext* c) -> unsigned { return c->sp; }},
    {"a", 8, [](const GBContext* c) -> unsigned { return c->a; }},
    {"f", 8, [](const GBContext* c) -> unsigned { return gb_diff_pack_flags(c->f_z, c->f_n, c->f_h, c->f_c); }},
    {"b", 8, [](const GBContext* c) -> unsigned { return c->b; }},
    {"c", 8, [](const GBContext* c) -> unsigned { return c->c; }},
    {"d", 8, [](const GBContext* c) -> unsigned { return c->d; }},
    {"e", 8, [](const GBContext* c) -> unsigned { return c->e; }},
    {"h", 8, [](const GBContext* c) -> unsigned { return c->h; }},
    {"l", 8, [](const GBContext* c) -> unsigned { return c->l; }},
    {"ime", 0, [](const GBContext* c) -> unsigned { return c->ime; }},
};

}  // namespace

extern "C" {

int gb_run_boot_gate(GBContext* lle, GBContext* hle, uint64_t cycle_limit, GBCosimResult* result) {
    GBCosimResult local{};
    GBCosimResult* res = result ? result : &local;
    std::memset(res, 0, sizeof(*res));
    res->subhash_index = -1;
    if (cycle_limit == 0) cycle_limit = kDefaultCycleLimit;

    gbdiag::BorrowedRun globals(true, lle, hle);
    bool handed_off = !lle->boot_rom_active;
    int escapes = 0;
    struct Escape {
        uint16_t from, to, sp;
        uint8_t hi, lo, ime, if_reg, ie;
    } escape_log[kMaxEscapes];

    if (!handed_off && gb_now(lle) < cycle_limit) {
        for (;;) {
            const uint16_t before = lle->pc;
            gb_debug_step(lle, 1);
            if (escapes < kMaxEscapes && lle->boot_rom_active && before < 0x0100 && lle->pc >= 0x0100) {
                Escape& e = escape_log[escapes++];
                e = {before,
                     lle->pc,
                     lle->sp,
                     gb_read8(lle, static_cast<uint16_t>(lle->sp + 1)),
                     gb_read8(lle, lle->sp),
                     lle->ime,
                     lle->io[0x0F],
                     lle->io[0x80]};
            }
            if (!lle->boot_rom_active) {
                handed_off = true;
                break;
            }
            if (gb_now(lle) >= cycle_limit) break;
        }
    }
    globals.restore();

    // The lines are written only now, with the runtime's counters back.
    for (int i = 0; i < escapes; ++i) {
        const Escape& e = escape_log[i];
        std::fprintf(stderr,
                     "[BOOTGATE] ESCAPE #%d: pc %04X -> %04X (BIOS still mapped) sp=%04X [sp]=%02X%02X ime=%u "
                     "IF=%02X IE=%02X\n",
                     i + 1, e.from, e.to, e.sp, e.hi, e.lo, e.ime, e.if_reg, e.ie);
    }
    if (!handed_off) {
        std::fprintf(stderr, "[BOOTGATE] boot ROM did NOT hand off within %llu cycles (pc=%04X)\n",
                     static_cast<unsigned long long>(cycle_limit), lle->pc);
        res->cycles = gb_now(lle);
        res->pc_a = lle->pc;
        res->pc_b = hle->pc;
        std::snprintf(res->message, sizeof res->message, "boot did not hand off");
        return 0;
    }

    std::fprintf(stderr, "[BOOTGATE] boot ROM handed off at cycle %u: LLE pc=%04X sp=%04X vs HLE pc=%04X sp=%04X\n",
                 gb_now(lle), lle->pc, lle->sp, hle->pc, hle->sp);
    int diffs = 0;
    for (const CpuRow& row : kCpuRows) {
        const unsigned l = row.get(lle);
        const unsigned h = row.get(hle);
        if (l == h) continue;
        ++diffs;
        if (row.width == 16)
            std::fprintf(stderr, "[BOOTGATE]  DIFF %-12s LLE=%04X  HLE=%04X\n", row.name, l, h);
        else if (row.width == 8)
            std::fprintf(stderr, "[BOOTGATE]  DIFF %-12s LLE=%02X  HLE=%02X\n", row.name, l, h);
        else
            std::fprintf(stderr, "[BOOTGATE]  DIFF %-12s LLE=%u  HLE=%u\n", row.name, l, h);
    }

    std::fprintf(stderr, "[BOOTGATE] (info) DIV: LLE div_counter=%04X vs HLE=%04X%s\n", lle->div_counter,
                 hle->div_counter,
                 lle->div_counter == hle->div_counter
                     ? ""
                     : " \xE2\x80\x94 boot-timing fidelity signal; SameBoy (Phase B) arbitrates whether our boot "
                       "timing or the HLE DIV constant is off");
    const uint64_t apu_l = apu_hash(lle);
    const uint64_t apu_h = apu_hash(hle);
    std::fprintf(stderr, "[BOOTGATE] (info) APU state hash: LLE=%016llX HLE=%016llX %s\n",
                 static_cast<unsigned long long>(apu_l), static_cast<unsigned long long>(apu_h),
                 apu_l == apu_h ? "(match)" : "(differ \xE2\x80\x94 expected: BIOS chime vs HLE defaults)");
    std::fprintf(stderr, "[BOOTGATE] %d CPU-handoff diff(s). %s\n", diffs,
                 diffs == 0 ? "HLE post-boot CPU state MATCHES the real BIOS handoff."
                            : "HLE CPU state differs from the real BIOS handoff (see DIFFs above).");

    res->matched = diffs == 0 ? 1 : 0;
    res->cycles = gb_now(lle);
    res->pc_a = lle->pc;
    res->pc_b = hle->pc;
    std::snprintf(res->message, sizeof res->message, "%d CPU-handoff diffs", diffs);
    return res->matched;
}

}  // extern "C"
