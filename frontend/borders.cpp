// Borders: 256 x 224 pictures around the 160 x 144 game picture. Custom
// PNG pictures come from a `borders` folder found at start-up; a Super Game
// Boy cartridge uploads its own border, which is rendered into a texture
// whenever its revision changes and cached as sgb_borders/<game id>.png.
#include <GLES2/gl2.h>
// The decoder is private to this unit (tests link their own copy).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/borders.h"
#include "frontend/platform_internal.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_png.h"
#include "runtime/custom_frame.h"
#include "runtime/sgb.h"
#include "runtime/wide_view.h"

namespace {

// A border picture the player placed (or the cartridge border cache), read
// through the host's reader: only a regular file of picture size, so a FIFO
// or a device in the folder cannot stop the game. The size comes from the
// header first: a small file can hold a picture of gigabytes, which is
// refused before anything is decoded (null, with `w` x `h` its size and
// `wrong_size` set).
stbi_uc* load_border_picture(const std::string& path, int* w, int* h, std::string* why, bool* wrong_size) {
    *w = *h = 0;
    *wrong_size = false;
    std::string bytes;
    if (!host_read_file(path.c_str(), kHostPictureFileMax, bytes, why)) return nullptr;
    const auto* start = reinterpret_cast<const stbi_uc*>(bytes.data());
    int n = 0;
    if (!stbi_info_from_memory(start, int(bytes.size()), w, h, &n)) {
        if (why) *why = stbi_failure_reason() ? stbi_failure_reason() : "not a picture";
        return nullptr;
    }
    if (*w != kBorderWidth || *h != kBorderHeight) {
        *wrong_size = true;
        return nullptr;
    }
    // Asks for 4 channels whatever the file holds, because the textures are uploaded as RGBA. n
    // still receives the file's own channel count.
    stbi_uc* data = stbi_load_from_memory(start, int(bytes.size()), w, h, &n, 4);
    if (!data && why) *why = stbi_failure_reason() ? stbi_failure_reason() : "not a picture";
    // The uploads read a fixed 256 x 224 x 4 bytes from this buffer, so a decoded picture of
    // another size must never reach the callers.
    if (data && (*w != kBorderWidth || *h != kBorderHeight)) {
        stbi_image_free(data);
        *wrong_size = true;
        return nullptr;
    }
    return data;
}

namespace fs = std::filesystem;

// The last rendered cartridge border, 256 x 224 RGBA pixels (57344 entries). One buffer serves
// both the texture upload and the PNG cache, and it is emptied when the cartridge texture is
// dropped.
std::vector<uint32_t> s_cart_pixels;

// Matches the extension in any case, so "Frame.PNG" counts. The cast to unsigned char is needed
// because tolower is undefined for negative char values.
bool png_name(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}

// Expects 256 x 224 RGBA pixels and leaves the new texture bound. OpenGL ES 2 calls for edge
// clamping and a filter without mipmaps on a texture whose height, 224, is no power of two; with
// the default settings it would sample as black. The caller owns the returned name.
unsigned make_border_texture(const void* rgba) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kBorderWidth, kBorderHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return tex;
}

// Without a GL context nothing can be deleted, but the name is still set to 0, which is how the
// rest of this unit recognises "no texture".
void delete_texture(const GBWindowState& window, unsigned* tex) {
    if (*tex && window.gl_context) {
        GLuint t = *tex;
        glDeleteTextures(1, &t);
    }
    *tex = 0;
}

void delete_custom_texture(GBBorderState& borders, const GBWindowState& window) {
    delete_texture(window, &borders.border_texture);
}

// The picture (custom frame or wide view) is the plain 160 x 144 one.
bool picture_is_native(const GBContext* ctx) {
    const GBCustomFrame* custom = gb_custom_frame(ctx);
    if (gb_custom_view_installed(ctx)) return custom->view_width == 160 && custom->view_height == 144;
    // The wide view changes only the width, so the width alone decides here.
    return gb_ws_render_width(ctx) == 160;
}

// A loaded border may stay in its texture while a wide or custom view hides it; it shows again
// once the picture is back to 160 x 144.
bool custom_border_shows(const GBBorderState& borders, const GBContext* ctx) {
    return borders.border_enabled && borders.border_texture != 0 && picture_is_native(ctx);
}

// The preferences' hooks: the store asks with no section at hand.
const char* selected_border_file(void) {
    const GBBorderState& borders = gb_frontend().borders;
    // A remembered choice that could not be shown is kept, not replaced by
    // whatever entry the list holds at the index.
    if (!borders.border_texture && !borders.border_loaded_filename.empty())
        return borders.border_loaded_filename.c_str();
    if (borders.border_idx < 0 || borders.border_idx >= static_cast<int32_t>(borders.border_files.size())) return nullptr;
    return borders.border_files[static_cast<size_t>(borders.border_idx)].c_str();
}

// Shows the border saved by an earlier run until the cartridge has uploaded its own. The
// from_cache flag set here stops refresh_sgb_cart_border_texture from deleting the picture while
// no uploaded border is ready. A missing or unreadable file is passed over silently, and an
// already existing texture stays as it was.
void load_cart_border_cache(const char* game_id) {
    GBFrontendState& fe = gb_frontend();
    GBBorderState& borders = fe.borders;
    const GBWindowState& window = fe.window;
    borders.sgb_cart_border_from_cache = false;
    std::string path = sgb_cart_border_cache_path(game_id ? game_id : "");
    if (!game_id || !game_id[0] || path.empty()) return;
    int w = 0, h = 0;
    bool wrong_size = false;
    stbi_uc* data = load_border_picture(path, &w, &h, nullptr, &wrong_size);
    if (!data) return;
    if (window.gl_context) {
        if (!borders.sgb_cart_border_texture) {
            borders.sgb_cart_border_texture = make_border_texture(data);
        } else {
            // Both pictures have the same fixed size, so the existing texture is refilled and its
            // name stays valid for whoever draws it.
            glBindTexture(GL_TEXTURE_2D, borders.sgb_cart_border_texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBorderWidth, kBorderHeight, GL_RGBA, GL_UNSIGNED_BYTE, data);
        }
        borders.sgb_cart_border_from_cache = true;
        std::printf("[SGB] Loaded cart border cache: %s\n", path.c_str());
    }
    stbi_image_free(data);
}

}  // namespace

void border_install_prefs_hooks(GBPrefsHooks& hooks) {
    hooks.selected_border_file = selected_border_file;
    hooks.load_cart_border_cache = load_cart_border_cache;
}

// Tries "borders" in the working directory first, then in the state folder, then in the asset
// folder. The first one holding at least one PNG wins; lists are not merged. border_idx is not
// touched, so apply_border_change has to check it against the new list.
void border_scan_folders(GBBorderState& borders) {
    borders.border_files.clear();
    borders.border_dir.clear();
    std::vector<std::string> candidates{"borders"};
    for (const char* dir : {gb_host_state_dir(), gb_host_asset_dir()}) {
        // No separator is added, so the folder names must already end in one: "/data/" becomes
        // "/data/borders".
        if (dir && dir[0]) candidates.push_back(std::string(dir) + "borders");
    }
    for (const std::string& folder : candidates) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<std::string> names;
        // The error_code forms keep an unreadable folder from throwing: an error ends this loop,
        // and names found so far are still used.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            if (it->is_regular_file(fec) && png_name(it->path())) names.push_back(it->path().filename().string());
        }
        // A folder without PNG files does not end the search; the next candidate still gets its
        // turn.
        if (names.empty()) continue;
        // Directory order is unspecified. Sorting gives border_idx the same meaning on each run as
        // long as the files stay the same.
        std::sort(names.begin(), names.end());
        borders.border_files = names;
        borders.border_dir = folder;
        std::fprintf(stderr, "[BORDER] Found %zu border(s) in %s\n", borders.border_files.size(), folder.c_str());
        return;
    }
    std::fprintf(stderr, "[BORDER] No borders/ directory found (looked in cwd and exe dir)\n");
}

void border_scan_and_apply(GBBorderState& borders, const GBWindowState& window) {
    border_scan_folders(borders);
    apply_border_change(borders, window);
}

// Brings the custom texture in line with the switch, the index and the file list.
// border_loaded_filename has two meanings: with a texture it names the picture on show, without
// one it is a remembered choice still to be found. Each way out calls apply_window_scale_preset,
// since the content may have changed between 160 x 144 and 256 x 224.
void apply_border_change(GBBorderState& borders, const GBWindowState& window) {
    borders.border_problem.clear();
    if (!borders.border_enabled || borders.border_files.empty()) {
        delete_custom_texture(borders, window);
        borders.border_loaded_filename.clear();
        apply_window_scale_preset();
        return;
    }
    // The list may have become shorter since the index was stored; an index outside it falls back
    // to the first picture.
    if (borders.border_idx < 0 || borders.border_idx >= static_cast<int32_t>(borders.border_files.size())) borders.border_idx = 0;
    // A remembered name beats the index, because added or removed files shift positions. With
    // a.png, b.png and c.png listed, the name "b.png" sets the index to 1 whatever it was before.
    if (!borders.border_loaded_filename.empty() && !borders.border_texture) {
        auto it = std::find(borders.border_files.begin(), borders.border_files.end(), borders.border_loaded_filename);
        if (it == borders.border_files.end()) {
            // The folder lists only regular PNG files: a remembered name that
            // is gone, or is now a FIFO, a folder or a device, is missing.
            // Showing another picture in its place would not be the player's
            // choice, so none shows and the choice is kept until another is
            // made.
            std::fprintf(stderr, "[BORDER] %s/%s is missing (no regular PNG file of that name) - no border shown\n",
                         borders.border_dir.c_str(), borders.border_loaded_filename.c_str());
            borders.border_problem = borders.border_loaded_filename + " is no longer in the borders folder";
            // The name is deliberately not cleared on this path: selected_border_file returns it
            // while there is no texture, so the preferences keep the player's choice.
            delete_custom_texture(borders, window);
            apply_window_scale_preset();
            return;
        }
        borders.border_idx = static_cast<int32_t>(it - borders.border_files.begin());
        borders.border_loaded_filename.clear();
    }
    const std::string& name = borders.border_files[static_cast<size_t>(borders.border_idx)];
    // The chosen picture is already on show, so reading and decoding it again is skipped.
    if (borders.border_texture && name == borders.border_loaded_filename) {
        apply_window_scale_preset();
        return;
    }
    // The old picture goes before the new one is read, so a failed load shows no border instead of
    // the previous choice. The name is cleared too and set again only on success, which lets a
    // later call try the same index once more.
    delete_custom_texture(borders, window);
    borders.border_loaded_filename.clear();
    if (window.gl_context && !name.empty() && !borders.border_dir.empty()) {
        std::string path = borders.border_dir + "/" + name;
        int w = 0, h = 0;
        std::string why;
        bool wrong_size = false;
        stbi_uc* data = load_border_picture(path, &w, &h, &why, &wrong_size);
        // Tested before the null check: a picture of the wrong size also comes back null, but its
        // real size is known and makes the better message.
        if (wrong_size) {
            std::fprintf(stderr, "[BORDER] %s is %dx%d, expected %dx%d - skipping\n", path.c_str(), w, h, kBorderWidth,
                         kBorderHeight);
            borders.border_problem = name + " is " + std::to_string(w) + "x" + std::to_string(h) +
                                     ", a border must be " + std::to_string(kBorderWidth) + "x" +
                                     std::to_string(kBorderHeight);
        } else if (!data) {
            std::fprintf(stderr, "[BORDER] stbi_load failed for %s: %s\n", path.c_str(), why.c_str());
            borders.border_problem = name + " cannot be read as a picture (" + why + ")";
        } else {
            borders.border_texture = make_border_texture(data);
            borders.border_loaded_filename = name;
        }
        if (data) stbi_image_free(data);
    }
    apply_window_scale_preset();
}

// Without a machine, a loaded texture and the switch are enough. With one, it must also have a
// Super Game Boy part that reports its border as displayed.
bool sgb_cart_border_active(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx) {
    if (!picture_is_native(ctx) || !settings.sgb_cart_border_enabled || !borders.sgb_cart_border_texture) return false;
    if (ctx) return ctx->sgb && gb_sgb_is_display_border(ctx->sgb);
    return true;
}

// Must test the same two conditions as border_texture_for_draw. If they drift apart, the content
// size no longer matches what is drawn, such as a 256 x 224 area without a border in it.
static bool border_drawn(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx) {
    return sgb_cart_border_active(borders, settings, ctx) || custom_border_shows(borders, ctx);
}

// The cartridge's own border wins over the player's picture when both could show.
unsigned border_texture_for_draw(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx) {
    if (sgb_cart_border_active(borders, settings, ctx)) return borders.sgb_cart_border_texture;
    if (custom_border_shows(borders, ctx)) return borders.border_texture;
    return 0;
}

int border_content_width(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx) {
    if (border_drawn(borders, settings, ctx)) return kBorderWidth;
    return gb_custom_view_installed(ctx) ? gb_custom_frame(ctx)->view_width : gb_ws_render_width(ctx);
}

// Only a custom view can change the height without a border; the wide view keeps 144 lines.
int border_content_height(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx) {
    if (border_drawn(borders, settings, ctx)) return kBorderHeight;
    return gb_custom_view_installed(ctx) ? gb_custom_frame(ctx)->view_height : 144;
}

// The game id goes into the name unchanged: "ABC" gives "sgb_borders/ABC.png". Loading and saving
// both use this function, so they agree on the file.
std::string sgb_cart_border_cache_path(const std::string& game_id) {
    if (game_id.empty()) return {};
    return "sgb_borders/" + game_id + ".png";
}

// Keeps the cartridge texture in step with the machine. A ready border is rendered once per
// revision, uploaded and saved to the cache. When none is ready, an earlier upload is removed but
// a cached picture stays. Without a GL context nothing changes, not even the stored revision, so
// the work is done once a context exists.
void refresh_sgb_cart_border_texture(GBBorderState& borders, const GBWindowState& window,
                                     const GBSettingsState& settings, const GBContext* ctx,
                                     const std::string& game_id) {
    if (!window.gl_context) return;
    if (!ctx) {
        delete_texture(window, &borders.sgb_cart_border_texture);
        borders.sgb_cart_border_revision = 0;
        borders.sgb_cart_border_from_cache = false;
        s_cart_pixels.clear();
        return;
    }
    const GBSgb* sgb = ctx->sgb;
    if (sgb && gb_sgb_border_ready(sgb)) {
        int revision = gb_sgb_border_revision(sgb);
        // The cheap way out for an unchanged border. The texture is tested too, so a lost texture
        // is rendered again even at the same revision.
        if (revision == borders.sgb_cart_border_revision && borders.sgb_cart_border_texture) return;
        // Starts from zero, which is transparent black, so nothing of an earlier border can
        // remain.
        s_cart_pixels.assign(static_cast<size_t>(kBorderWidth) * kBorderHeight, 0);
        // The revision is not stored when rendering fails, so the next call tries again, and the
        // texture on show is left alone.
        if (!gb_sgb_render_border(sgb, s_cart_pixels.data())) return;
        if (borders.sgb_cart_border_texture) {
            glBindTexture(GL_TEXTURE_2D, borders.sgb_cart_border_texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBorderWidth, kBorderHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                            s_cart_pixels.data());
            borders.sgb_cart_border_revision = revision;
            // From here the texture holds the cartridge's own upload, so it no longer has the
            // protection given to a cached picture below.
            borders.sgb_cart_border_from_cache = false;
        } else {
            borders.sgb_cart_border_texture = make_border_texture(s_cart_pixels.data());
            borders.sgb_cart_border_revision = revision;
            borders.sgb_cart_border_from_cache = false;
            // Only a newly made texture can change the content size. Refilling an existing one
            // keeps 256 x 224 and needs no new window scale.
            if (settings.sgb_cart_border_enabled) apply_window_scale_preset();
        }
        std::string path = sgb_cart_border_cache_path(game_id);
        if (!path.empty()) {
            std::error_code ec;
            // An error here is not examined: if the folder is missing, the write below fails and
            // reports its reason. The border shows either way.
            fs::create_directories(fs::path(path).parent_path(), ec);
            std::string why;
            if (host_write_png(path.c_str(), s_cart_pixels.data(), kBorderWidth, kBorderHeight, 4, kBorderWidth * 4,
                               &why))
                std::printf("[SGB] Saved cart border cache (rev %u): %s\n", static_cast<unsigned>(revision),
                            path.c_str());
            else
                std::printf("[SGB] Could not save cart border cache %s: %s\n", path.c_str(), why.c_str());
        }
        return;
    }
    // The border that was uploaded is no longer ready, for example after a reset of the machine. A
    // picture from the cache is kept, as it is meant to bridge the time until an upload.
    if (borders.sgb_cart_border_texture && !borders.sgb_cart_border_from_cache) {
        delete_texture(window, &borders.sgb_cart_border_texture);
        borders.sgb_cart_border_revision = 0;
        borders.sgb_cart_border_from_cache = false;
        s_cart_pixels.clear();
        apply_window_scale_preset();
    }
}

// Call while the GL context still exists; without it the names are only set to 0 and no texture is
// deleted. Calling it twice does no harm, since 0 is skipped.
void borders_shutdown(GBBorderState& borders, const GBWindowState& window) {
    delete_custom_texture(borders, window);
    delete_texture(window, &borders.sgb_cart_border_texture);
    borders.sgb_cart_border_revision = 0;
    borders.sgb_cart_border_from_cache = false;
    s_cart_pixels.clear();
}
