// Picture dumps (PPM files of chosen guest frames, with a hash line), dumps
// at cycle counts, window shots (the whole window read back, menus
// included) and the game layer's HUD picture textures.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_paths.h"
#include "host/host_png.h"
#include "frontend/platform_internal.h"
#include "runtime/picture_dump.h"
#include "runtime/ppu.h"
#include "runtime/wide_view.h"

// Belongs to the path in GBDumpState::window_shot_path. The path alone tells whether a shot is
// waiting; this callback may be null even then.
static GBWindowShotDone s_window_shot_done = nullptr;

namespace {

// texture is 0 for an unused slot. The size is that of the storage last allocated, which decides
// between a new allocation and an update in place.
struct HudSlot {
    GLuint texture;
    int32_t width, height;
};
HudSlot s_hud[kHudSlots];
// Made at the first shaded HUD picture and shared by all slots; dumps_shutdown deletes it.
GLuint s_hud_fbo = 0;
std::vector<uint32_t> s_hud_upload;

// A borrowed pointer, not a copy: the pixels handed to dumps_set_presented must stay valid until
// the next call replaces them or dumps_shutdown clears the pointer.
const uint32_t* s_presented = nullptr;
int32_t s_presented_w = 0, s_presented_h = 0;

// Comma-separated decimal numbers; empty pieces are skipped and each piece
// counts up to its first non-digit.
int parse_frame_list(const char* list, uint32_t* out, int max) {
    // "60,,120x,abc" gives 60, 120 and 0: the empty piece is skipped, "120x" stops at the x, and
    // "abc" has no leading digit but still counts as a piece. A leading space ends the number too,
    // so " 60" is 0. Pieces beyond max are ignored.
    int count = 0;
    const char* p = list;
    while (*p && count < max) {
        const char* end = std::strchr(p, ',');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len > 0) {
            uint64_t v = 0;
            for (size_t i = 0; i < len && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + static_cast<uint64_t>(p[i] - '0');
            out[count++] = static_cast<uint32_t>(v);
        }
        if (!end) break;
        p = end + 1;
    }
    return count;
}

void set_list(const char* list, int32_t* frames, int32_t* count) {
    // A null list leaves the earlier choice in place, while an empty string sets the count to 0.
    if (!list) return;
    uint32_t parsed[kMaxDumpFrames];
    *count = parse_frame_list(list, parsed, kMaxDumpFrames);
    for (int i = 0; i < *count; ++i) frames[i] = static_cast<int32_t>(parsed[i]);
}

bool listed(const int32_t* frames, int32_t count, int32_t frame) {
    return std::find(frames, frames + count, frame) != frames + count;
}

// The drawable read back as RGBA rows, bottom row first (GL's order).
std::vector<uint8_t> read_drawable(const GBWindowState& window, int* w, int* h) {
    *w = *h = 0;
    // The drawable is measured in pixels and can be larger than the window size on a high-density
    // display. A size of zero returns an empty vector, which both callers take as a failed read.
    SDL_GL_GetDrawableSize(window.window, w, h);
    std::vector<uint8_t> rgba;
    if (*w <= 0 || *h <= 0) return rgba;
    rgba.resize(static_cast<size_t>(*w) * *h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Rows of 4-byte pixels are always aligned to 4, so no padding is written and w * h * 4 bytes
    // are exactly enough.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, *w, *h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

void window_ppm_at_dump_frame(const GBDumpState& dumps, const GBPresentState& present, const GBWindowState& window) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba = read_drawable(window, &w, &h);
    if (rgba.empty()) return;
    std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Turns the picture over, since GL's first row is the bottom one: with h = 480, output row
        // 0 comes from row 479. The bytes are also packed into ARGB words, so 0x10, 0x20, 0x30
        // become 0xFF102030.
        const uint8_t* src = &rgba[static_cast<size_t>(h - 1 - y) * w * 4];
        uint32_t* dst = &argb[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x, src += 4)
            dst[x] = 0xFF000000u | (uint32_t(src[0]) << 16) | (uint32_t(src[1]) << 8) | src[2];
    }
    char path[128];
    std::snprintf(path, sizeof(path), "%s_window_%05d.ppm", dumps.screenshot_prefix, present.frame_count);
    save_ppm(path, argb.data(), w, h, present.frame_count);
}

void pending_window_shot(GBDumpState& dumps, const GBWindowState& window) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba = read_drawable(window, &w, &h);
    bool ok = false;
    std::string why = "the window could not be read";
    if (!rgba.empty()) {
        // The window's alpha is left over from blending and would make parts of the PNG
        // see-through, so each pixel is made opaque.
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        const int stride = w * 4;
        // Starting at the last row with a negative stride turns the picture over without a copy.
        // At w = 640 the writer steps back 2560 bytes per row.
        ok = host_write_png(dumps.window_shot_path.c_str(), &rgba[static_cast<size_t>(h - 1) * stride], w, h, 4, -stride,
                            &why);
    }
    if (!ok) std::fprintf(stderr, "[SDL] Could not write %s: %s\n", dumps.window_shot_path.c_str(), why.c_str());
    // The path and callback are copied and the request cleared before the call, so the callback
    // can ask for another shot without having it wiped afterwards.
    const std::string path = dumps.window_shot_path;
    const GBWindowShotDone done = s_window_shot_done;
    dumps.window_shot_path.clear();
    s_window_shot_done = nullptr;
    if (done) done(path.c_str(), ok, ok ? "" : why.c_str());
}

}  // namespace

bool picture_dump_requested(const GBDumpState& dumps) {
    return dumps.dump_count > 0 || dumps.dump_present_count > 0 || dumps.cycle_dump_count > 0;
}
bool frame_dump_listed(const GBDumpState& dumps, int32_t frame) {
    return listed(dumps.dump_frames, dumps.dump_count, frame);
}
bool present_dump_listed(const GBDumpState& dumps, int32_t frame) {
    return listed(dumps.dump_present_frames, dumps.dump_present_count, frame);
}

// Depends on the order of the pixels and wraps at 32 bits. For the pixels 1 and 2 it goes 0, then
// 1, then 33 ^ 2 = 35. An empty or negative size gives 0.
uint32_t dump_hash(const uint32_t* pixels, int w, int h) {
    uint32_t hash = 0;
    const size_t n = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
    for (size_t i = 0; i < n; ++i) hash = (hash * 33u) ^ pixels[i];
    return hash;
}

void save_ppm(const char* path, const uint32_t* pixels, int w, int h, int frame) {
    if (!path || !pixels) return;
    const std::string resolved = resolve_writable_path(path);
    // The hash is printed before the file is written, so the log has it even when the write fails.
    std::printf("[AUTO] Frame %d hash: %08X\n", frame, dump_hash(pixels, w, h));
    if (!gbrt_picture_write_ppm(resolved.c_str(), pixels, w, h, w)) return;
    std::printf("[AUTO] Saved screenshot: %s\n", resolved.c_str());
}

void dumps_set_presented(const uint32_t* pixels, int w, int h) {
    s_presented = pixels;
    s_presented_w = w;
    s_presented_h = h;
}

// The first list fires once per new guest frame, the second on each present of a listed frame. A
// frame shown twice therefore gives two files, and the present count in the name keeps them apart.
void dumps_after_choice(const GBDumpState& dumps, const GBPresentState& present, const uint32_t* picture, int w, int h,
                        bool new_frame) {
    char path[160];
    if (new_frame && frame_dump_listed(dumps, present.frame_count)) {
        std::snprintf(path, sizeof(path), "%s_%05d.ppm", dumps.screenshot_prefix, present.frame_count);
        save_ppm(path, picture, w, h, present.frame_count);
    }
    if (present_dump_listed(dumps, present.frame_count)) {
        std::snprintf(path, sizeof(path), "%s_guest_%05d_present_%06llu.ppm", dumps.screenshot_prefix, present.frame_count,
                      static_cast<unsigned long long>(present.present_count));
        save_ppm(path, picture, w, h, present.frame_count);
    }
}

// Reads the default framebuffer, so it has to run after the menus are drawn and before the buffers
// are swapped, as their content is undefined after a swap.
void dumps_after_menus(GBDumpState& dumps, const GBPresentState& present, const GBWindowState& window, bool new_frame) {
    if (!window.window || !window.gl_context) return;
    if (new_frame && frame_dump_listed(dumps, present.frame_count) && env_flag_enabled("KESTRUN_WINDOW_SHOTS"))
        window_ppm_at_dump_frame(dumps, present, window);
    // A requested shot does not wait for a new guest frame, so it also works while the game is
    // paused.
    if (!dumps.window_shot_path.empty()) pending_window_shot(dumps, window);
}

// Run this while the GL context exists, or the textures are forgotten without being deleted. A
// window shot still waiting is dropped and its callback is not called.
void dumps_shutdown(GBDumpState& dumps, const GBWindowState& window) {
    for (HudSlot& slot : s_hud) {
        if (slot.texture && window.gl_context) glDeleteTextures(1, &slot.texture);
        slot = HudSlot{};
    }
    if (s_hud_fbo && window.gl_context) glDeleteFramebuffers(1, &s_hud_fbo);
    s_hud_fbo = 0;
    s_presented = nullptr;
    s_presented_w = s_presented_h = 0;
    dumps.window_shot_path.clear();
    s_window_shot_done = nullptr;
}

// The platform entries the program calls: each takes the sections it works
// on from the record here, at the front-end's edge.
extern "C" {

void gb_platform_set_dump_frames(const char* list) {
    GBDumpState& dumps = gb_frontend().dumps;
    set_list(list, dumps.dump_frames, &dumps.dump_count);
}

void gb_platform_set_dump_present_frames(const char* list) {
    GBDumpState& dumps = gb_frontend().dumps;
    set_list(list, dumps.dump_present_frames, &dumps.dump_present_count);
}

// Unlike the two setters above, a null list here clears the earlier choice.
void gb_platform_set_dump_cycle_frames(const char* list) {
    GBDumpState& dumps = gb_frontend().dumps;
    dumps.cycle_dump_count = 0;
    dumps.cycle_dump_max_target = 0;
    if (!list) return;
    uint32_t parsed[kMaxDumpFrames];
    dumps.cycle_dump_count = parse_frame_list(list, parsed, kMaxDumpFrames);
    for (int i = 0; i < dumps.cycle_dump_count; ++i) {
        // Widened to 64 bits before multiplying, because a large frame number times the cycles of
        // a frame overflows 32 bits. The highest target is tracked separately, since the list need
        // not be in order.
        dumps.cycle_dumps[i] = GBCycleDump{parsed[i], uint64_t{parsed[i]} * kFrameCyclesDefault, 0};
        dumps.cycle_dump_max_target = std::max(dumps.cycle_dump_max_target, dumps.cycle_dumps[i].target);
    }
}

void gb_platform_check_cycle_dump(GBContext* ctx) {
    GBDumpState& dumps = gb_frontend().dumps;
    const GBRunState& run = gb_frontend().run;
    if (dumps.cycle_dump_count == 0 || !ctx) return;
    bool all_done = true;
    for (int i = 0; i < dumps.cycle_dump_count; ++i) {
        GBCycleDump& d = dumps.cycle_dumps[i];
        // Fires at the first check at or after the target, not exactly on it. If several targets
        // have passed since the last check, they all save the same current picture under their own
        // frame numbers.
        if (!d.done && d.target <= gb_now(ctx)) {
            if (const uint32_t* fb = gb_get_framebuffer(ctx)) {
                char path[128];
                std::snprintf(path, sizeof(path), "%s_%05u.ppm", dumps.screenshot_prefix, d.frame);
                save_ppm(path, fb, gb_ws_render_width(ctx), 144, static_cast<int>(d.frame));
            }
            // Marked done even when there was no framebuffer, so each entry is tried once and
            // cannot hold up the end of a benchmark.
            d.done = 1;
        }
        all_done = all_done && d.done;
    }
    // The benchmark ends through the main loop's own quit, which writes the
    // battery RAM as every other ending does.
    if (run.benchmark_mode && all_done && gb_now(ctx) >= dumps.cycle_dump_max_target)
        request_exit(0);
}

void gb_platform_set_screenshot_prefix(const char* prefix) {
    GBDumpState& dumps = gb_frontend().dumps;
    // A longer prefix is cut to fit the array, and null keeps the current one.
    if (prefix) std::snprintf(dumps.screenshot_prefix, sizeof(dumps.screenshot_prefix), "%s", prefix);
}

// Only queues the shot; dumps_after_menus writes it later and then calls done. False means nothing
// was queued and done will not be called.
bool gb_platform_request_window_shot(const char* path, GBWindowShotDone done) {
    const GBWindowState& window = gb_frontend().window;
    GBDumpState& dumps = gb_frontend().dumps;
    if (!window.window || !window.gl_context || !path || !path[0]) return false;
    // Only one request can wait. The older one is told that it failed before its path and callback
    // are overwritten.
    if (!dumps.window_shot_path.empty() && s_window_shot_done)
        s_window_shot_done(dumps.window_shot_path.c_str(), false, "replaced by a newer request");
    dumps.window_shot_path = path;
    s_window_shot_done = done;
    return true;
}

// Returns 1 with a borrowed pointer the caller must not free, or 0 with the outputs untouched.
// Each output may be null.
int gb_platform_get_presented_frame(const uint32_t** pixels, int* w, int* h) {
    if (!s_presented) {
        // Nothing was recorded yet, so a picture not yet presented is taken if there is one. It is
        // recorded with the current presentation size, and later calls return it directly.
        if (const uint32_t* taken = take_unseen_presented_picture())
            dumps_set_presented(taken, presentation_width(), presentation_height_px());
    }
    if (!s_presented || s_presented_w <= 0 || s_presented_h <= 0) return 0;
    if (pixels) *pixels = s_presented;
    if (w) *w = s_presented_w;
    if (h) *h = s_presented_h;
    return 1;
}

unsigned gb_platform_hud_texture(int index, const uint32_t* pixels, int w, int h) {
    const GBWindowState& window = gb_frontend().window;
    // A negative index would address memory before the table.
    if (!window.gl_context || index < 0 || index >= kHudSlots || !pixels || w <= 0 || h <= 0) return 0;
    convert_for_upload(pixels, w, h, s_hud_upload);
    HudSlot& slot = s_hud[index];
    if (!slot.texture) glGenTextures(1, &slot.texture);
    glBindTexture(GL_TEXTURE_2D, slot.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A new slot has size 0 x 0, so its first picture always comes this way and gets its filters
    // and storage. The default filter expects mipmaps, which are not made here, so leaving it
    // would make the texture incomplete. Later pictures of the same size only replace the pixels.
    if (slot.width != w || slot.height != h) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, s_hud_upload.data());
        slot.width = w;
        slot.height = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_hud_upload.data());
    }
    // The slot keeps ownership of the texture. The next call with the same index changes what it
    // shows.
    return slot.texture;
}

// Needs an earlier gb_platform_hud_texture call for the same index, whose texture it shades.
// Returns 0 whenever no shaded picture can be made.
unsigned gb_platform_hud_shaded(int index, int w, int h) {
    const GBWindowState& window = gb_frontend().window;
    if (!window.gl_context || !window.window || !window.shader_pipeline || !gb_lrs_active()) return 0;
    if (index < 0 || index >= kHudSlots || !s_hud[index].texture) return 0;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window.window, &ww, &wh);
    SDL_GL_GetDrawableSize(window.window, &dw, &dh);
    // Turns window units into drawable pixels, rounded to the nearest: with a drawable of 1200
    // over a window of 800, a width of 33 gives 49.5 and so 50. The max guards against dividing by
    // a window size of 0.
    const int sw = static_cast<int>(static_cast<double>(dw) * w / std::max(ww, 1) + 0.5);
    const int sh = static_cast<int>(static_cast<double>(dh) * h / std::max(wh, 1) + 0.5);
    if (sw <= 0 || sh <= 0) return 0;
    const HudSlot& slot = s_hud[index];
    GLuint shaded = gb_lrs_render_hud(std::min(index, 3), slot.texture, slot.width, slot.height, sw, sh);
    if (!shaded) return 0;

    // Copy the slot's alpha into the shaded picture so it keeps the HUD's
    // transparency.
    if (!s_hud_fbo) glGenFramebuffers(1, &s_hud_fbo);
    // The viewport and blend switch are saved because this can run in the middle of the caller's
    // drawing. The framebuffer binding and colour mask are not saved: they end as the window and
    // all channels.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hud_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shaded, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glViewport(0, 0, sw, sh);
        // With blending on, the slot's alpha would be mixed with what the target holds. The mask
        // then lets only alpha through, so the shaded colours stay.
        glDisable(GL_BLEND);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        const int active = gb_shader_pipeline_active(window.shader_pipeline);
        gb_shader_pipeline_set_active_by_name(window.shader_pipeline, "sharp");
        // The rectangle starts at y = sh with height -sh, so it covers the whole target but turned
        // over: with sh = 40 it runs from 40 to 0.
        gb_shader_pipeline_draw(window.shader_pipeline, static_cast<int>(slot.texture), slot.width, slot.height, 0, sh, sw, -sh, sw, sh);
        // The copy borrowed the pipeline with "sharp" selected, so the shader chosen for the game
        // picture must be put back. A negative number means there was none.
        if (active >= 0) gb_shader_pipeline_set_active(window.shader_pipeline, active);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // Detached so that the shared framebuffer keeps no hold on a texture it does not own.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (blend) glEnable(GL_BLEND);
    return complete ? shaded : 0;
}

}  // extern "C"
