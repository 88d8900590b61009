// kestrun-view-bench [DEMO_ROM]
//
// The expanded view's renderer on a synthetic world (tiles everywhere, 40
// objects, a status band) at 256x240, 480x270, 1920x1080 and 8192x8192:
// milliseconds per frame (median of runs) and the bytes its work buffers
// hold. With the demo ROM it also runs the demo for 600 frames on the
// interpreter with the view's read tap and read override forced on and
// off, and prints both frame rates: what those hooks cost every guest read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/options.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "runtime/ppu.h"
#include "runtime/custom_frame.h"
#include "tests/game/view_world.h"
#include "tests/romtest/romtest.h"

using namespace gamefix;
using namespace viewfix;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Image world() {
    Image im(0x20);
    fill_metatiles(im);
    for (int n = 0; n < 4; ++n) fill_layout(im, n, [n](int r, int c) { return (r * 16 + c + 37 * n) % 1024; });
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) set_sector(im, c, r, (r + c) % 4);
    im.place(5, 0x4020, {4, 0, 0, 0, 0, 0, 0, 0, 8, 1, 16, 0, 2, 16, 8, 3});
    std::vector<uint8_t> gfx(1 + 32 * 4);
    for (size_t i = 1; i < gfx.size(); ++i) gfx[i] = uint8_t(i * 29);
    im.place(5, 0x6000, gfx);
    return im;
}

void frame_for(GBContext* ctx) {
    view::ViewFrame& f = view::frame();
    std::memset(&f, 0, sizeof f);
    set_map(f.wram);
    set_limits(f.wram, 0, 0, 8192, 8192);
    f.hram[0xFFDF - 0xFF80] = kMetaBank;
    f.ready = 1;
    f.lcdc = 0xB1;
    f.window_x = 0;
    f.window_y = 128;
    f.status_lines = 16;
    f.camera_x = f.scroll_x = 4000;
    f.camera_y = f.scroll_y = 4000;
    for (int i = 0; i < 16384; ++i) f.vram[i] = uint8_t(i * 7);
    for (int i = 0; i < 64; ++i) f.bg_palette[i] = f.obj_palette[i] = f.line0_bg_palette[i] = f.line0_obj_palette[i] = uint8_t(i * 5);
    view::SpriteList& s = view::visible();
    s.count = 40;
    for (int i = 0; i < 40; ++i) s.records[i] = view::ViewSprite{3900 + 13 * i, 3950 + 7 * i, 5, 0x4000, 0x6000};
    ctx->ppu->lcdc = 0x91;
}

}  // namespace

int main(int argc, char** argv) {
    Machine m(world());
    frame_for(m.ctx);
    std::vector<uint32_t> native(160 * 144, 0xFF336699u);
    view::fit_state().ui_rows = 1;
    struct Size {
        int w, h, runs;
    };
    std::printf("view renderer, synthetic world with 40 objects and a 16-row band\n");
    for (const Size s : {Size{256, 240, 200}, Size{480, 270, 200}, Size{1920, 1080, 30}, Size{8192, 8192, 3}}) {
        std::vector<uint32_t> picture(size_t(s.w) * size_t(s.h));
        gb_custom_set_frame_size(m.ctx, m.ctx->custom.width, s.h);
        std::vector<double> ms;
        for (int i = 0; i < s.runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const int drawn = view::render(m.ctx, picture.data(), s.w, native.data());
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (!drawn) {
                std::printf("%dx%d: declined\n", s.w, s.h);
                return 1;
            }
        }
        std::printf("%5dx%-5d %8.3f ms/frame  buffers %zu bytes\n", s.w, s.h, median(ms), view::render_buffer_bytes());
    }
    if (argc > 1) {
        for (const int on : {0, 1}) {
            std::vector<double> fps;
            for (int round = 0; round < 3; ++round) {
                RomtestOptions o;
                o.rom_path = argv[1];
                o.frames = 600;
                o.stop_on_verdict = false;
                o.engine = ROMTEST_ENGINE_INTERP;
                // The run's machine takes the hooks from its first frame's end on.
                o.on_frame = [on](GBContext* ctx, uint64_t) {
                    gb_custom_set_read_tap(ctx, on ? view::read_tap : nullptr);
                    gb_custom_set_read_override(ctx, on ? view::read_override : nullptr);
                };
                RomtestResult r;
                const auto start = std::chrono::steady_clock::now();
                if (!romtest_run(o, &r)) {
                    std::printf("demo: %s\n", r.error.c_str());
                    return 1;
                }
                const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                fps.push_back(sec > 0 ? double(r.frames) / sec : 0);
            }
            std::printf("demo, interpreter, view read hooks %s: %.1f frames/s\n", on ? "on " : "off", median(fps));
        }
    }
    return 0;
}
