// Pass: block bodies and entry wrappers.
#include "emit_blocks.h"

namespace rc {

std::string emit_hram_routine(int block_id) {
    const std::string id = std::to_string(block_id);
    return R"(// 00:ff80 OAM-DMA routine in HRAM (block )" + id + R"():
//   LD A,n / LDH ($FF46),A / LD A,n / DEC A / JR NZ,-3 / RET
extern "C" uint64_t func_ff80(GBContext* ctx) {
    if (vellora_patched_bodies[)" + id + R"(]) return vellora_exhaustive_step(ctx);
    switch (ctx->pc) {
    case 0xff82: goto L_ff82;
    case 0xff84: goto L_ff84;
    case 0xff86: goto L_ff86;
    case 0xff87: goto L_ff87;
    case 0xff89: goto L_ff89;
    default: break;
    }
    // 00:ff80 LD A,n (the operand lives in HRAM)
    ctx->a = gb_read8(ctx, 0xFF81);
    ctx->pc = 0xff82;
    gb_tick(ctx, 8);
    if (GEN_YIELD(ctx)) return 0;
L_ff82:  // 00:ff82 LDH ($FF46),A
    ctx->pc = 0xff84;
    gb_tick(ctx, 12);
    gb_write8(ctx, 0xFF46, ctx->a);
    if (GEN_YIELD(ctx)) return 0;
L_ff84:  // 00:ff84 LD A,n (the operand lives in HRAM)
    ctx->a = gb_read8(ctx, 0xFF85);
    ctx->pc = 0xff86;
    gb_tick(ctx, 8);
    if (GEN_YIELD(ctx)) return 0;
L_ff86:  // 00:ff86 DEC A
    ctx->a = gb_dec8(ctx, ctx->a);
    ctx->pc = 0xff87;
    gb_tick(ctx, 4);
    if (GEN_YIELD(ctx)) return 0;
L_ff87:  // 00:ff87 JR NZ,$FF86
    if (!ctx->f_z) {
        ctx->pc = 0xff86;
        gb_tick(ctx, 12);
        if (GEN_YIELD(ctx)) return 0;
        goto L_ff86;
    }
    ctx->pc = 0xff89;
    gb_tick(ctx, 8);
    if (GEN_YIELD(ctx)) return 0;
L_ff89:  // 00:ff89 RET
    return gb_ret_timed(ctx, 16);
}
)";
}

}  // namespace rc
