#include "game/map_screen.h"

extern "C" int vellora_map_clock(GBContext* ctx, int* night, int* seconds, int* frozen) {
    if (!ctx || !ctx->wram) return 0;
    const unsigned progress = unsigned(ctx->wram[0x03E9] | ctx->wram[0x03EA] << 8);
    // Four frames a step, 59.7275 frames a second.
    const long frames = long(0x8003u - (progress & 0x7FFFu)) >> 2;
    *night = progress >> 15 & 1;
    *seconds = int((frames * 10000 + 597274) / 597275);
    *frozen = ctx->wram[0x03D5] != 0;
    return 1;
}
