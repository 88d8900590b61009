// Save-state slots (ten files in the state folder), their status lines and
// notices, the state-file operations offered to the debug server and the
// game layer, and the battery RAM and clock files behind the runtime's
// platform callbacks.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "runtime/state.h"

namespace {

// The base name: the save id, else the cartridge title, else "game".
std::string slot_base_name(GBContext* ctx) {
    if (!ctx) return "game";
    if (ctx->save_id[0]) return std::string(ctx->save_id, strnlen(ctx->save_id, sizeof(ctx->save_id)));
    if (ctx->rom && ctx->rom_size > 323) {
        char title[17] = {0};
        for (int i = 0; i < 16; ++i) {
            const uint8_t ch = ctx->rom[0x134 + i];
            if (ch < 32 || ch > 126) break;
            title[i] = static_cast<char>(ch);
        }
        if (title[0]) return title;
    }
    return "game";
}

int slot_number(int index) { return index < 0 ? 1 : index > 9 ? 10 : index + 1; }

bool file_exists(const char* path) {
    struct stat st;
    return path && path[0] && ::stat(path, &st) == 0;
}

std::string persist_path(const char* save_id, const char* extension) {
    char path[512];
    sdl_get_persistent_path(path, save_id, extension);
    return path;
}

bool read_persist(const char* save_id, const char* extension, uint8_t* buffer, size_t length) {
    if (!buffer) return false;
    // Not blocking on a FIFO or a device put in the save's place; a longer
    // file (extra trailing data) still gives its first `length` bytes.
    FILE* file = host_open_read(persist_path(save_id, extension).c_str(), length + (size_t(1) << 20));
    if (!file) return false;
    const size_t got = std::fread(buffer, 1, length, file);
    std::fclose(file);
    return got == length;
}

// The player's only copy: written beside the file and renamed over it, so a
// failed or short write keeps the old file.
bool write_persist(const char* save_id, const char* extension, const uint8_t* buffer, size_t length) {
    if (!buffer && length) return false;
    return host_write_file(persist_path(save_id, extension).c_str(), buffer, length);
}

std::string numbered(const char* before, int index, const char* after) {
    return std::string(before) + std::to_string(index + 1) + after;
}

// The slot the last state was loaded from; -1 for a file a path named.
int s_loaded_slot = -1;

// The loaded state's first frames reached code this build cannot run, and
// the runtime put the game back as it was before the load.
void state_went_back(GBContext*) {
    apply_post_load_host_state();
    if (s_loaded_slot >= 0) {
        set_savestate_status("Load", s_loaded_slot, false, "the state could not be run");
        post_state_notice(numbered("Failed to load state from slot ", s_loaded_slot, ": the state could not be run.").c_str(),
                          true);
    } else {
        gb_frontend().prefs.savestate_status_text = "Load failed: the state could not be run";
        post_state_notice("Failed to load the state: the state could not be run.", true);
    }
}

}  // namespace

void sdl_get_savestate_path(char out[512], GBContext* ctx, int index) {
    char extension[16];
    std::snprintf(extension, sizeof(extension), ".state%d", slot_number(index));
    sdl_get_persistent_path(out, slot_base_name(ctx).c_str(), extension);
}

bool savestate_slot_exists(GBContext* ctx, int index, char* out_path) {
    char path[512];
    sdl_get_savestate_path(path, ctx, index);
    if (out_path) std::memcpy(out_path, path, sizeof(path));
    return file_exists(path);
}

void set_savestate_status(const char* operation, int index, bool success, const char* detail) {
    char text[700];
    const bool has_detail = detail && detail[0];
    std::snprintf(text, sizeof(text), "%s slot %d %s%s%s", operation, index + 1, success ? "succeeded" : "failed",
                  has_detail ? ": " : "", has_detail ? detail : "");
    gb_frontend().prefs.savestate_status_text = text;
}

void post_state_notice(const char* text, bool force) {
    if (!text) return;
    if (gb_frontend().menu.runtime_ui && runtime_ui_is_open(gb_frontend().menu.runtime_ui)) {
        runtime_ui_set_status(gb_frontend().menu.runtime_ui, text);
    } else if (force && !gb_frontend().menu.show_menu) {
        gb_frontend().slots.state_notice = text;
        gb_frontend().slots.state_notice_ms = SDL_GetTicks64();
    }
}

void save_savestate_slot(GBContext* ctx, int index) {
    if (!ctx) {
        set_savestate_status("Save", index, false, "No active game context");
        return;
    }
    char path[512];
    sdl_get_savestate_path(path, ctx, index);
    const bool ok = path[0] && gb_context_save_state_file(ctx, path);
    set_savestate_status("Save", index, ok, path);
    if (ok) post_state_notice(numbered("Saved state to slot ", index, ".").c_str(), gb_frontend().prefs.pref_notify_save_load);
    else post_state_notice(numbered("Failed to save state to slot ", index, ".").c_str(), true);
}

void load_savestate_slot(GBContext* ctx, int index) {
    if (!ctx) {
        set_savestate_status("Load", index, false, "No active game context");
        return;
    }
    char path[512];
    if (!savestate_slot_exists(ctx, index, path)) {
        set_savestate_status("Load", index, false, "Slot is empty");
        post_state_notice(numbered("State slot ", index, " is empty.").c_str(), true);
        return;
    }
    const bool ok = gb_context_load_state_file(ctx, path) != 0;
    s_loaded_slot = index;
    if (ok) apply_post_load_host_state();
    set_savestate_status("Load", index, ok, path);
    if (ok) post_state_notice(numbered("Loaded state from slot ", index, ".").c_str(), gb_frontend().prefs.pref_notify_save_load);
    else
        post_state_notice(numbered("Failed to load state from slot ", index,
                                   gbrt_state_last_load_unrunnable() ? ": the state could not be run." : ".")
                              .c_str(),
                          true);
}

void delete_savestate_slot(GBContext* ctx, int index) {
    char path[512];
    sdl_get_savestate_path(path, ctx, index);
    if (std::remove(path) == 0) set_savestate_status("Delete", index, true, path);
    else if (errno == ENOENT) set_savestate_status("Delete", index, false, "Slot file does not exist");
    else set_savestate_status("Delete", index, false, path);
}

void select_savestate_slot(GBContext* ctx, int index) {
    index %= 10;
    if (index < 0) index += 10;
    gb_frontend().prefs.pref_savestate_slot = index;
    gb_frontend().prefs.savestate_status_text = "Selected slot " + std::to_string(index + 1);
    save_runtime_preferences();
    std::string notice = "State slot: " + std::to_string(index + 1);
    char path[512];
    if (savestate_slot_exists(ctx, index, path)) {
        struct stat st;
        char when[64];
        struct tm local;
        if (::stat(path, &st) == 0 && localtime_r(&st.st_mtime, &local) &&
            std::strftime(when, sizeof(when), "%b %d %H:%M", &local) > 0)
            notice += std::string(" (saved ") + when + ")";
    } else {
        notice += " (empty)";
    }
    post_state_notice(notice.c_str(), gb_frontend().prefs.pref_notify_slot);
}

bool sdl_load_battery_ram(GBContext*, const char* save_id, uint8_t* buffer, size_t length) {
    return read_persist(save_id, ".sav", buffer, length);
}
bool sdl_save_battery_ram(GBContext*, const char* save_id, uint8_t* buffer, size_t length) {
    return write_persist(save_id, ".sav", buffer, length);
}
bool sdl_load_rtc_data(GBContext*, const char* save_id, uint8_t* buffer, size_t length) {
    return read_persist(save_id, ".rtc", buffer, length);
}
bool sdl_save_rtc_data(GBContext*, const char* save_id, uint8_t* buffer, size_t length) {
    return write_persist(save_id, ".rtc", buffer, length);
}

void install_persist_callbacks(GBPlatformCallbacks* callbacks) {
    gbrt_state_went_back = state_went_back;
    callbacks->load_battery_ram = sdl_load_battery_ram;
    callbacks->save_battery_ram = sdl_save_battery_ram;
    callbacks->load_rtc = sdl_load_rtc_data;
    callbacks->save_rtc = sdl_save_rtc_data;
}

// The hotkeys act on the selected slot.
void hotkey_save_state(GBContext* ctx) { save_savestate_slot(ctx, gb_frontend().prefs.pref_savestate_slot); }
void hotkey_load_state(GBContext* ctx) { load_savestate_slot(ctx, gb_frontend().prefs.pref_savestate_slot); }
void hotkey_select_state(int delta) { select_savestate_slot(gb_frontend().run.registered_ctx, gb_frontend().prefs.pref_savestate_slot + delta); }

extern "C" {

int gb_platform_save_state_path(GBContext* ctx, const char* path) {
    if (!ctx || !path || !path[0]) return 0;
    return gb_context_save_state_file(ctx, path);
}

int gb_platform_load_state_path(GBContext* ctx, const char* path) {
    if (!ctx || !path || !path[0]) return 0;
    const int ok = gb_context_load_state_file(ctx, path);
    s_loaded_slot = -1;
    if (ok) apply_post_load_host_state();
    return ok;
}

int gb_platform_savestate_slot_path(GBContext* ctx, int index, char* buffer, size_t size) {
    if (!ctx || !buffer || size == 0) return 0;
    char path[512];
    sdl_get_savestate_path(path, ctx, index);
    if (std::strlen(path) + 1 > size) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, path, std::strlen(path) + 1);
    return 1;
}

}  // extern "C"
