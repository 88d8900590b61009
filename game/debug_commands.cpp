// The game's own commands on the loopback debug server: hold and lag
// counters, the HUD, clock and map drawn into PNG files, a transformation
// request, the player put into a fixed state, the object slots and the
// expanded view's state. Each answer is one JSON line starting with the
// request's id (the view's adds one line per object it draws).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/debug_server.h"
#include "game/debug_commands.h"
#include "game/hud.h"
#include "game/layer.h"
#include "game/map_screen.h"
#include "game/memory.h"
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/groups.h"
#include "game/view/view.h"
#include "game/view/view_state.h"
#include "game/view/widen.h"
#include "host/host_png.h"
#include "runtime/custom_frame.h"


namespace {

// ---- Request fields ----

// The text after the first quoted `key` in the line, or null.
const char* after_key(const char* line, const char* key) {
    // A plain text search and not a parser: the first occurrence of the quoted key wins, wherever
    // it stands in the line. Because the quotes are part of the search, "x" does not match inside
    // "max".
    if (!line) return nullptr;
    char quoted[48];
    // The key is cut at 39 characters, so with its two quotes and the terminator it takes at most
    // 42 of the 48 bytes.
    std::snprintf(quoted, sizeof quoted, "\"%.39s\"", key);
    const char* at = std::strstr(line, quoted);
    return at ? at + std::strlen(quoted) : nullptr;
}

// The text value: from the next double quote to the one after it (or the
// end of the line), at most 511 characters, no escapes.
std::string json_text(const char* line, const char* key) {
    // A missing key and a missing opening quote both give an empty string, which the commands
    // below take as "no file asked for".
    const char* at = after_key(line, key);
    if (!at) return {};
    const char* open = std::strchr(at, '"');
    if (!open) return {};
    ++open;
    const char* close = std::strchr(open, '"');
    size_t n = close ? size_t(close - open) : std::strlen(open);
    return std::string(open, std::min<size_t>(n, 511));
}

// ARGB rows to RGBA bytes, written as a 4-channel PNG; false when it could
// not be written.
bool write_png(const std::string& path, const uint32_t* argb, int w, int h) {
    std::vector<uint8_t> rgba;
    // Running out of memory becomes an ordinary write failure, so the request gets an error answer
    // and the game goes on.
    try {
        rgba.resize(size_t(w) * size_t(h) * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        // PNG wants the bytes in the order red, green, blue, alpha: 0xFF102030 becomes 10 20 30
        // FF. Shifting the value makes this independent of the machine's byte order.
        const uint32_t p = argb[i];
        rgba[4 * i] = uint8_t(p >> 16);
        rgba[4 * i + 1] = uint8_t(p >> 8);
        rgba[4 * i + 2] = uint8_t(p);
        rgba[4 * i + 3] = uint8_t(p >> 24);
    }
    return host_write_png(path.c_str(), rgba.data(), w, h, 4, w * 4);
}

GBContext* context() { return vellora_game_context(); }

// ---- Commands ----

bool hold_info(int id) {
    // The commands share one convention: false means that nothing was sent, here because no game
    // is running; true means that an answer went out, even if it reports an error.
    GBContext* ctx = context();
    if (!ctx) return false;
    uint64_t fresh = 0, original = 0, early = 0, replays = 0, waits = 0, frames = 0, signals = 0;
    vellora_input_lag_counts(&fresh, &original, &early, &replays);
    vellora_text_counts(&waits, &frames, &signals);
    // The casts are needed because uint64_t is not unsigned long long on every platform, while
    // `%llu` expects exactly that type.
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"holds\":%llu,\"limit_hits\":%llu,\"fresh_sprites\":%llu,\"original_sprites\":%llu,"
        "\"early_moves\":%llu,\"preempt_replays\":%llu,\"text_waits\":%llu,\"text_frames\":%llu,\"text_signals\":%llu}",
        id, (unsigned long long)ctx->frame_hold_count, (unsigned long long)ctx->frame_hold_forced_releases,
        (unsigned long long)fresh, (unsigned long long)original, (unsigned long long)early,
        (unsigned long long)replays, (unsigned long long)waits, (unsigned long long)frames,
        (unsigned long long)signals);
    return true;
}

bool hud(int id, const char* line) {
    GBContext* ctx = context();
    if (!ctx) return false;
    const std::string path = json_text(line, "path"), clock_path = json_text(line, "clock");
    const int scale = std::clamp(json_int(line, "scale", 1), 1, 16);
    // Static, so the pixels do not burden the stack; in return, two calls must not overlap.
    static uint32_t pixels[kHudMax * kHudMax];
    int w = 0, h = 0;
    const int drawn = vellora_hud_draw(ctx, pixels, &w, &h);
    // Counts as written when there was nothing to write, so a request without a path still learns
    // whether the HUD was drawn and how large it is.
    bool written = !drawn || path.empty() || write_png(path, pixels, w, h);
    static uint32_t clock[kClockW * kClockH];
    const int clock_drawn = vellora_clock_draw(ctx, clock, kClockW, kClockH);
    if (clock_drawn && !clock_path.empty()) {
        std::vector<uint32_t> big;
        try {
            // Scale applies to both sides, so 16 takes 256 times the clock's pixels; the sizes are
            // multiplied as size_t.
            big.resize(size_t(kClockW * scale) * size_t(kClockH * scale));
        } catch (const std::bad_alloc&) {
            big.clear();
        }
        if (!big.empty()) {
            const int bw = kClockW * scale;
            // Each source pixel becomes a square block: at scale 3 the columns 0 to 2 repeat
            // source column 0, and 3 to 5 repeat column 1.
            for (int y = 0; y < kClockH * scale; ++y)
                for (int x = 0; x < bw; ++x) big[size_t(y) * size_t(bw) + size_t(x)] = clock[(y / scale) * kClockW + x / scale];
            // The write stands before the `&&` so that the clock's file is still made when the
            // HUD's has failed; either failure then gives the error answer.
            written = write_png(clock_path, big.data(), bw, kClockH * scale) && written;
        }
    }
    if (!written) {
        gb_debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"write failed\"}", id);
        return true;
    }
    // Width and height are reported as 0 when the HUD was not drawn.
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"drawn\":%d,\"width\":%d,\"height\":%d,\"clock\":%d}", id,
                             drawn, drawn ? w : 0, drawn ? h : 0, clock_drawn);
    return true;
}

// Map points are 1/256 of a cell: a million reaches 4,096 cells, far past
// every page.
constexpr int kMapReach = 1 << 20;

bool map(int id, const char* line) {
    GBContext* ctx = context();
    if (!ctx) return false;
    // The map scales the distance from this point to each cell: far beyond
    // any page the product would overflow.
    const int x = json_int(line, "x", 0), y = json_int(line, "y", 0);
    // Checked before anything else, so a refused request neither opens the map nor changes its
    // view.
    if (x < -kMapReach || x > kMapReach || y < -kMapReach || y > kMapReach) {
        gb_debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"x/y out of range\"}", id);
        return true;
    }
    const int open = json_int(line, "open", -1);
    // Toggles only when the wished state differs from the present one, so repeating a request with
    // "open" 1 leaves the map open. Without the field the value is -1 and the map stays as it is.
    if (open >= 0 && (open != 0) != (vellora_map_is_open() != 0)) vellora_map_toggle(ctx);
    const std::string path = json_text(line, "path"), describe = json_text(line, "describe");
    int drawn = 0;
    bool written = true;
    if (!path.empty()) {
        // The view settings have to be in place before the drawing below. They are applied only
        // with a path, so a request for the counts alone does not disturb the view.
        vellora_map_debug_view(ctx, json_int(line, "zoom", 1), json_int(line, "page", -1), x, y,
                               json_int(line, "whole", -1));
        const int w = json_int(line, "width", 480), h = json_int(line, "height", 270);
        // A size outside 1 to 4096 draws nothing, and the answer then says "drawn" 0. The largest
        // picture takes 4096 x 4096 x 4 bytes, 64 MiB, before the PNG copy of the same size.
        if (w >= 1 && w <= 4096 && h >= 1 && h <= 4096) {
            std::vector<uint32_t> pic;
            try {
                pic.resize(size_t(w) * size_t(h));
            } catch (const std::bad_alloc&) {
                pic.clear();
            }
            if (!pic.empty()) {
                drawn = vellora_map_draw(ctx, pic.data(), w, h);
                // No file is made when the map drew nothing, and that does not count as a failed
                // write.
                if (drawn) written = write_png(path, pic.data(), w, h);
            }
        }
    }
    if (!describe.empty()) vellora_map_describe(ctx, describe.c_str());
    int areas = 0, cells = 0, explored = 0, markers = 0;
    // Read after the toggle and the drawing, so the counts belong to the state the answer
    // describes.
    vellora_map_counts(ctx, &areas, &cells, &explored, &markers);
    if (!written) {
        gb_debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"write failed\"}", id);
        return true;
    }
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"drawn\":%d,\"open\":%d,\"areas\":%d,\"cells\":%d,\"explored\":%d,\"markers\":%d}", id,
        drawn, vellora_map_is_open() ? 1 : 0, areas, cells, explored, markers);
    return true;
}

bool transform(int id, const char* line) {
    const int form = json_int(line, "form", 0);
    // Only forms 1 to 6 are passed on. Any other number, or a missing field, which reads as 0, is
    // just echoed in the answer.
    if (form >= 1 && form <= 6) vellora_transform_request(form);
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"form\":%d}", id, form);
    return true;
}

bool flight(int id) {
    GBContext* ctx = context();
    if (!ctx || !ctx->wram) return false;
    // The word at CA13 holds the address of the player's slot. It is checked before use, since it
    // need not point at a slot at all.
    const uint16_t p = wram0_16(ctx, 0xCA13);
    const uint8_t* in_use = slot_field(ctx, p, 0);
    // A first byte of FF marks a free slot, the same mark the slot listing below uses; writing
    // into one would alter an object that is not there.
    if (!in_use || *in_use == 0xFF) {
        gb_debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"no player object at CA13 (%04X)\"}", id, p);
        return true;
    }
    // Read before the loop overwrites offsets 2 to 4, so the answer can report what the player
    // object held before.
    const unsigned was_bank = *slot_field(ctx, p, 4), was_word = slot_field16(ctx, p, 2);
    // Pairs of slot offset and new byte. The first is spelled out as std::pair to give the list
    // its element type; the others follow it.
    for (const auto& [offset, value] : {std::pair{22, 0x80}, {23, 0x00}, {2, 0xB5}, {3, 0x71}, {4, 0x06}, {5, 0xFF}})
        *slot_field(ctx, p, offset) = uint8_t(value);
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"player\":%u,\"was\":[%u,%u]}", id, unsigned(p), was_bank,
                             was_word);
    return true;
}

bool slots(int id) {
    GBContext* ctx = context();
    if (!ctx || !ctx->wram) return false;
    const int count = vellora_slot_count(ctx);
    // One flag a slot, set when the free list reaches it. The flags both stop a circular list and
    // show afterwards which free slots the list missed.
    std::vector<bool> seen(size_t(std::max(count, 0)) + 1, false);
    int free_count = 0, cut = 0;
    // Follows the game's list of free slots from its head at FFB3 through the link at offset 124
    // until a zero. "cut" tells why a walk ended early: 1 for an address that is no valid slot, 2
    // for a slot met twice, 3 for a slot in use.
    for (uint16_t at = hram16(ctx, 0xFFB3);;) {
        if (!at) break;
        const int j = vellora_slot_index(ctx, at);
        if (j < 0 || j >= count) {
            cut = 1;
            break;
        }
        // Each slot can be passed only once, so the walk ends after at most `count` steps: a list
        // A, B, A stops with "cut" 2 and "free" 2.
        if (seen[size_t(j)]) {
            cut = 2;
            break;
        }
        if (*slot_field(ctx, at, 0) != 0xFF) {
            cut = 3;
            break;
        }
        seen[size_t(j)] = true;
        ++free_count;
        at = slot_field16(ctx, at, 124);
    }
    int lost = 0;
    std::string live;
    for (int j = 0; j < count; ++j) {
        const uint16_t a = slot_address(j);
        auto byte = [&](int offset) { return *slot_field(ctx, a, offset); };
        auto word = [&](int offset) { return slot_field16(ctx, a, offset); };
        // Has to come before the first use of `byte` or `word`, which rely on the slot's memory
        // being there.
        if (!slot_field(ctx, a, 0)) continue;
        if (byte(0) == 0xFF) {
            // A slot marked free that the walk did not reach is lost to the game. After a walk
            // that was cut short, the free slots beyond the break count here too.
            lost += seen[size_t(j)] ? 0 : 1;
            continue;
        }
        char entry[96];
        // The words at 52 and 55 are printed as signed numbers, so FFF0 shows as -16. The comma is
        // put before every entry but the first.
        std::snprintf(entry, sizeof entry, "%s[%d,%u,%u,%u,%d,%d,%u,%u]", live.empty() ? "" : ",", j, byte(0), byte(36),
                      unsigned(word(37)), int(int16_t(word(52))), int(int16_t(word(55))), byte(87), byte(88));
        // Bounds the answer's length by whole entries, so the JSON array still closes properly.
        if (live.size() + std::strlen(entry) > 7535) break;
        live += entry;
    }
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"slots\":%d,\"free\":%d,\"cut\":%d,\"lost\":%d,\"camera\":[%u,%u],\"live\":[%s]}", id,
        count, free_count, cut, lost, unsigned(hram16(ctx, 0xFFE1)), unsigned(hram16(ctx, 0xFFE3)), live.c_str());
    return true;
}


// The expanded view's state and counters, then one line per object of the
// list the renderer draws. Answers without a context too: the view's state
// lives in the process; what needs the game's memory then reads 0.
bool view_info(int id) {
    GBContext* ctx = context();
    // Guards the calls below that read the game's memory; without it their fields are sent as 0.
    const bool live = ctx && ctx->wram;
    const view::ViewFrame& f = view::frame();
    const view::ViewFit& fit = view::fit_state();
    const view::CameraWords& cam = view::camera_words();
    const view::CaptureCounts& cap = view::capture_counts();
    const view::WidenState& w = view::widen_state();
    const view::GroupCounts& g = view::group_counts();
    const view::RestoreCounts& rc = view::restore_counts();
    const view::SpriteList& objects = view::visible();
    const view::TileList& tiles = view::bg_visible();
    VelloraSlotCounts sc{};
    vellora_slots_counts(&sc);

    // A window on screen covers part of the picture: then the strip test
    // says whether the view is still expanded.
    const bool window_on = (f.lcdc & 0x20) && f.window_x + 7 <= 159 && f.window_y <= 127;
    // With no window on screen `ready` alone decides; with one, the view counts as expanded only
    // if the strip is larger than 0.
    const int expanded = window_on ? (view::window_strip(f) > 0 ? 1 : 0) : f.ready;
    const int strip = view::window_strip(f);
    view::ViewRoom room{};
    view::room_at(&room, ctx, f.wram, f.camera_x, f.camera_y, strip, 1);
    int shown[4] = {};
    view::shown_room(shown);
    // The loops below index the records by these counts, so both are held to the lists' capacity.
    const uint32_t count = std::min<uint32_t>(objects.count, view::kSpriteCapacity);
    const uint32_t tile_count = std::min<uint32_t>(tiles.count, view::kTileCapacity);
    int own_tiles = 0;
    for (uint32_t i = 0; i < tile_count; ++i) own_tiles += tiles.records[i].rom_offset ? 1 : 0;
    // The game's camera limits in the captured work RAM: the world the map
    // bank's rooms lie in.
    auto word = [&](uint16_t a) { return int(f.wram[a - 0xC000] | f.wram[a - 0xC000 + 1] << 8); };
    // The span of the camera's limits plus one screen, since the limits bound the picture's
    // top-left corner: from 0 to 352 across gives 352 + 160 - 0 = 512 pixels.
    const int world_w = word(0xC9DD) + 160 - word(0xC9DB), world_h = word(0xC9E1) + 144 - word(0xC9DF);

    // The arguments are matched to the names by position only, so a new field has to go into the
    // text and the list at the same place, with a cast that suits its format.
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ready\":%d,\"expanded\":%d,\"camera_x\":%d,\"camera_y\":%d,\"scroll_x\":%d,"
        "\"scroll_y\":%d,\"committed\":%d,\"commit_ly\":%d,\"scx\":%d,\"scy\":%d,\"widened\":%d,\"count\":%d,"
        "\"oam_checked\":%u,\"oam_matched\":%u,\"background_tiles\":%d,\"background_checked\":%u,"
        "\"background_matched\":%u,\"map_checked\":%u,\"map_matched\":%u,\"slots\":%d,\"free_slots\":%d,"
        "\"spawn_waits\":%u,\"encounter_waits\":%u,\"early_releases\":%u,\"doors_restored\":%u,\"extra_moves\":%llu,"
        "\"extra_layered\":%llu,\"extra_drawn\":%llu,\"slot_upgrades\":%llu,\"orphans_freed\":%llu,"
        "\"node_pools\":%llu,\"node_upgrades\":%llu,\"node_repairs\":%llu,\"slot_repairs\":%llu,"
        "\"children_freed\":%llu,\"town_tables\":%llu,\"town\":%d,\"activated\":%d,\"fills\":%u,\"budgets\":%u,"
        "\"crows\":%u,\"eyes\":%u,\"eye_boxes\":%u,\"jars\":%u,\"loads_kept\":%u,\"shots_kept\":%u,"
        "\"own_tiles\":%d,\"width\":%d,\"height\":%d,\"zoom\":%.4f,\"zoom_target\":%.4f,\"room\":[%d,%d,%d,%d],"
        "\"room_masked\":%d,\"shown\":[%d,%d,%d,%d],\"ui\":%.4f,\"ui_rows\":%.4f,\"fit_rows\":%d,"
        "\"fit_play\":%.4f,\"layout\":%d,\"world\":[%d,%d,%d],\"native\":[%d,%d]}",
        id, f.ready, expanded, f.camera_x, f.camera_y, f.scroll_x, f.scroll_y, cam.committed, int(cam.commit_ly),
        f.line0_scx, f.line0_scy, f.widened, int(count), cap.oam_checked, cap.oam_matched, int(tile_count),
        cap.background_checked, cap.background_matched, cap.map_checked, cap.map_matched,
        live ? vellora_slot_count(ctx) : 0, live ? view::free_slots(ctx, nullptr) : 0, unsigned(w.spawn_waits),
        unsigned(w.encounter_waits), unsigned(w.early_releases), unsigned(w.doors_restored),
        (unsigned long long)sc.extra_moves, (unsigned long long)sc.extra_layered, (unsigned long long)sc.extra_drawn,
        (unsigned long long)sc.slot_upgrades, (unsigned long long)sc.orphans_freed,
        (unsigned long long)sc.node_pools, (unsigned long long)sc.node_upgrades, (unsigned long long)sc.node_repairs,
        (unsigned long long)sc.slot_repairs, (unsigned long long)sc.children_freed,
        (unsigned long long)sc.town_tables, live ? view::town_room(ctx->wram) : 0,
        live ? view::activation_widened(ctx) : 0, unsigned(w.fills), unsigned(g.budget_reads),
        unsigned(rc.crows_restored), unsigned(g.eye_reads), unsigned(g.eye_boxes), unsigned(rc.jars_restored),
        unsigned(w.loads_kept), unsigned(w.shots_kept), own_tiles, int(gb_custom_frame(ctx)->width), int(gb_custom_frame(ctx)->height),
        fit.zoom, fit.zoom_target, room.left, room.top, room.right, room.bottom, room.has_mask, shown[0], shown[1],
        shown[2], shown[3], fit.ui_screen_scale, fit.ui_rows, fit.fit_rows, fit.fit_play,
        int(view::room_word(f.wram)), int(view::room_bank(f.wram)), world_w, world_h, 160, 144);
    // These lines repeat the request's id. The "count" sent in the first line tells the reader how
    // many of them follow.
    for (uint32_t i = 0; i < count; ++i) {
        const view::ViewSprite& o = objects.records[i];
        gb_debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"index\":%d,\"x\":%d,\"y\":%d,\"bank\":%u,\"descriptor\":%u,\"graphics\":%u}", id,
            int(i), o.x, o.y, unsigned(o.bank), unsigned(o.descriptor), unsigned(o.graphics));
    }
    return true;
}

}  // namespace

// The fallback covers only a missing key or colon. A value without leading digits, such as a
// quoted number or true, reads as 0, and 1.5 reads as 1.
int json_int(const char* line, const char* key, int fallback) {
    const char* at = after_key(line, key);
    const char* colon = at ? std::strchr(at, ':') : nullptr;
    if (!colon) return fallback;
    const long long v = std::strtoll(colon + 1, nullptr, 10);
    // Clamped before it is narrowed: 3000000000 becomes 2147483647 and not a negative number.
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Hands a request to its command by exact name. False stands for an unknown name as well as for a
// command that lacked the game's context; in both cases no answer has been sent from here.
extern "C" bool game_handle_debug_cmd(const char* name, int id, const char* line) {
    if (!name) return false;
    if (!std::strcmp(name, "vellora_hold_info")) return hold_info(id);
    if (!std::strcmp(name, "vellora_hud")) return hud(id, line);
    if (!std::strcmp(name, "vellora_map")) return map(id, line);
    if (!std::strcmp(name, "vellora_transform")) return transform(id, line);
    if (!std::strcmp(name, "vellora_flight")) return flight(id);
    if (!std::strcmp(name, "vellora_slots")) return slots(id);
    if (!std::strcmp(name, "vellora_view_info")) return view_info(id);
    return false;
}
