// The wide view widens the picture unit's own picture by up to 48 columns per
// side. It arms at most once per machine, and only when the game layer opts
// in with a larger maximum width or the developer override asks for it; the
// width asked for (command line, preference) is the process's.
#include "runtime/wide_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/game_interface.h"
#include "runtime/ppu.h"

namespace {

int s_cli_request = 0;
int s_cli_given = 0;  // the command line gave a width

int parse_positive(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || v <= 0 || v > 1 << 20) return 0;
    return int(v);
}

void clear_x_tables(GBWideView& v) {
    std::memset(v.oam_x16, 0, sizeof v.oam_x16);
    std::memset(v.shadow_x16, 0, sizeof v.shadow_x16);
}

int16_t tracked_x(const GBWideView& v, int value) {
    if (v.obj_ctx_valid) {
        const int d = int8_t(uint8_t(value - v.obj_rel8));
        const int t = d + int16_t(v.obj_true_raw16);
        if (d >= -32 && d <= 56 && t >= -256 && t <= 511) return int16_t(t);
    }
    return int16_t(value & 0xFF);
}

}  // namespace

extern "C" {

void gbrt_ws_reset_for_tests(void) {
    s_cli_request = 0;
    s_cli_given = 0;
}

void gb_ws_set_cli_request(int width) {
    s_cli_request = width;
    s_cli_given = 1;
}

// The preference is read after the command line: a width given there wins.
void gb_ws_set_preferred_request(int width) {
    if (!s_cli_given) s_cli_request = width;
}

void gb_ws_arm(GBContext* ctx) {
    if (!ctx || !ctx->ppu || ctx->wide.armed) return;
    int requested = parse_positive(std::getenv("KESTRUNC_VIEW_WIDTH"));
    if (requested == 0) requested = s_cli_request;
    if (requested <= 160) return;

    GBWideView& v = ctx->wide;
    const char* wip = std::getenv("KESTRUNC_WS_WIP");
    const bool dev_override = wip && wip[0] == '1';
    int limit;
    if (dev_override) {
        limit = 256;
        v.pillarbox = 0;
        (void)gb_game_hooks()->max_view_width();
    } else {
        limit = gb_game_hooks()->max_view_width() & 0xFFFF;
        if (limit > 256) limit = 256;
        if (limit <= 160) {
            std::fprintf(stderr,
                         "[GBWS] view width %d requested but this game has not opted in; rendering faithful "
                         "160x144\n",
                         requested);
            return;
        }
        v.pillarbox = 1;
    }
    const int w = std::min(requested, limit);
    const int left = w / 2 - 80;
    const int right = w - 160 - left;
    if (left == 0 && right == 0) return;

    clear_x_tables(v);
    v.extra_left = left;
    v.extra_right = right;
    v.active = 1;
    v.pillarbox_left = 0;
    v.pillarbox_right = 0;
    ppu_set_view_margins(ctx->ppu, left, right);
    v.armed = 1;
    std::fprintf(stderr, "[GBWS] extended view armed: %dx%d (+%d left, +%d right)%s\n", 160 + left + right, 144,
                 left, right, dev_override ? " [WS_WIP dev override]" : "");
    gb_game_hooks()->extended_view_init(ctx, left, right);
}

void gb_ws_reapply(GBContext* ctx) {
    if (!ctx || !ctx->wide.active) return;
    GBWideView& v = ctx->wide;
    if (ctx->ppu) ppu_set_view_margins(ctx->ppu, v.extra_left, v.extra_right);
    v.obj_ctx_valid = 0;
    clear_x_tables(v);
}

int gb_ws_render_width(const GBContext* ctx) {
    return ctx ? 160 + ctx->wide.extra_left + ctx->wide.extra_right : 160;
}

void gb_ws_publish_obj_context(GBContext* ctx, int true_x, int screen_x) {
    ctx->wide.obj_ctx_valid = 1;
    ctx->wide.obj_rel8 = uint8_t(screen_x);
    ctx->wide.obj_true_raw16 = uint16_t(true_x + 8);
}

void gb_ws_invalidate_obj_context(GBContext* ctx) { ctx->wide.obj_ctx_valid = 0; }

int gb_ws_sidecar_track(GBContext* ctx, int index, int value) {
    if (index < 0 || index >= 40) return value & 0xFF;
    const int16_t x = tracked_x(ctx->wide, value);
    ctx->wide.shadow_x16[index] = x;
    return x;
}

void gb_ws_sidecar_direct_oam(GBContext* ctx, int index, uint8_t value) {
    GBWideView& v = ctx->wide;
    if (!v.oam_sidecar || index < 0 || index >= 40) return;
    v.oam_x16[index] = value;
    v.shadow_x16[index] = value;
}

bool gb_ws_sidecar_dma_match(GBContext* ctx, uint8_t page) {
    GBWideView& v = ctx->wide;
    if (!v.oam_sidecar) return true;
    if (v.shadow_oam_page == 0) v.shadow_oam_page = page;
    if (page != v.shadow_oam_page) return false;
    std::memcpy(v.oam_x16, v.shadow_x16, sizeof v.oam_x16);
    return true;
}

void gb_ws_wram_write_tap(GBContext* ctx, uint16_t addr, uint8_t value) {
    GBWideView& v = ctx->wide;
    if (v.oam_sidecar && (addr >> 8) == v.shadow_oam_page) {
        const uint8_t low = uint8_t(addr);
        if (low <= 159 && (low & 3) == 1) v.shadow_x16[low / 4] = tracked_x(v, value);
    }
    if (v.wram_write_hook && addr >= v.watch_lo && addr <= v.watch_hi) v.wram_write_hook(ctx, addr, value);
}

}  // extern "C"
