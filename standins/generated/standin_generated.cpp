// Stand-in translated code: no blocks, so every address is uncovered and
// runs one instruction at a time; each handler id executes the instruction
// the bus shows at pc, which is what a generated handler does for the bytes
// it was built from.
#include "standins/generated/standin_generated.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/bus.h"
#include "runtime/interp.h"
#include "runtime/opcode_table.h"

extern "C" {

int32_t vellora_standin_maps[VELLORA_MAP_COUNT][VELLORA_MAP_ENTRIES];
uint64_t (*vellora_standin_handler_hook)(GBContext* ctx, int32_t id) = nullptr;
uint64_t (*vellora_standin_page_hook)(GBContext* ctx, unsigned page, uint16_t pc, uint8_t bank) = nullptr;

uint8_t vellora_patched_bodies[1];
int32_t* vellora_patch_overrides[VELLORA_MAP_COUNT];

}  // extern "C"

namespace {

uint64_t run_at_pc(GBContext* ctx) {
    const uint8_t op = gb_read8(ctx, ctx->pc);
    if (gb_op_is_illegal(op)) {
        std::fprintf(stderr, "[NATIVE] Illegal opcode at %03X:%04X\n", (unsigned)ctx->rom_bank, (unsigned)ctx->pc);
        std::fflush(stderr);
        std::abort();
    }
    gbrt_interp_execute_one(ctx);
    return 0;
}

uint64_t group_0(GBContext* ctx, uint32_t) { return run_at_pc(ctx); }

uint64_t group_1(GBContext* ctx, uint32_t index) {
    if (vellora_standin_handler_hook)
        return vellora_standin_handler_hook(ctx, (int32_t)(VELLORA_STANDIN_HOOK_ID_BASE + index));
    return run_at_pc(ctx);
}

uint64_t page(GBContext* ctx, unsigned p, uint16_t pc, uint8_t bank) {
    if (vellora_standin_page_hook) return vellora_standin_page_hook(ctx, p, pc, bank);
    return vellora_uncovered(ctx);
}

}  // namespace

namespace vellora_exhaustive {
const int32_t* const maps[VELLORA_MAP_COUNT] = {
#define M8(n) vellora_standin_maps[n], vellora_standin_maps[n + 1], vellora_standin_maps[n + 2], \
              vellora_standin_maps[n + 3], vellora_standin_maps[n + 4], vellora_standin_maps[n + 5], \
              vellora_standin_maps[n + 6], vellora_standin_maps[n + 7]
#define M64(n) M8(n), M8(n + 8), M8(n + 16), M8(n + 24), M8(n + 32), M8(n + 40), M8(n + 48), M8(n + 56)
    M64(0), M64(64), M64(128), M64(192), vellora_standin_maps[256],
#undef M64
#undef M8
};
const GBHandlerGroupFn groups[] = {group_0, group_1};
const uint32_t group_count = 2;
const int32_t ids[VELLORA_CB_PAGE_IDS] = {
#define ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};
}  // namespace vellora_exhaustive

extern "C" {
#define PAGE(nn) \
    uint64_t vellora_dispatch_##nn(GBContext* ctx, uint16_t pc, uint8_t bank) { return page(ctx, 0x##nn, pc, bank); }
#define PAGE16(h)                                                                                          \
    PAGE(h##0) PAGE(h##1) PAGE(h##2) PAGE(h##3) PAGE(h##4) PAGE(h##5) PAGE(h##6) PAGE(h##7) PAGE(h##8)     \
    PAGE(h##9) PAGE(h##a) PAGE(h##b) PAGE(h##c) PAGE(h##d) PAGE(h##e) PAGE(h##f)
PAGE16(0) PAGE16(1) PAGE16(2) PAGE16(3) PAGE16(4) PAGE16(5) PAGE16(6) PAGE16(7)
PAGE(ff)
#undef PAGE16
#undef PAGE
}  // extern "C"
