// Save-state slots (ten files in the state folder), their status lines and
// notices, the state-file operations offered to the debug server and the
// game layer, and the battery RAM and clock files behind the runtime's
// platform callbacks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "frontend/overlays.h"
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

std::string leaf_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The notice stays up long enough to be read at start, when the window may
// still be busy; a second one while it shows goes on a line of its own.
void post_battery_notice(const std::string& text) {
    const GBMenuState& menu = gb_frontend().menu;
    GBBatteryFileState& battery = gb_frontend().battery;
    const uint64_t now = overlays_now_ms();
    if (!battery.notice.empty() && battery_notice_alpha(battery.notice_ms, now) > 0.0f) battery.notice += "\n" + text;
    else battery.notice = text;
    battery.notice_ms = now;
    if (menu.runtime_ui && runtime_ui_is_open(menu.runtime_ui))
        runtime_ui_set_status(menu.runtime_ui, text.c_str());
}

// The file's name without its extension: "/s/vellora.sav" gives "/s/vellora".
std::string without_extension(const std::string& path, const char* extension) {
    std::string base = path;
    const size_t cut = std::strlen(extension);
    if (base.size() > cut && base.compare(base.size() - cut, cut, extension) == 0) base.resize(base.size() - cut);
    return base;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string local_date(std::time_t when) {
    struct tm local {};
    char text[32] = "";
    if (localtime_r(&when, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// This run's own file beside an unreadable one: "vellora.sav" gives
// "vellora.run-2026-12-19-190301.sav", numbered on when that is taken. The
// name is created (empty) when chosen, so no other run is ever given it and
// an earlier run's file is never replaced.
std::string run_file_beside(const std::string& path, const char* extension) {
    GBBatteryFileState& battery = gb_frontend().battery;
    if (battery.run_stamp.empty()) {
        const std::time_t now = std::time(nullptr);
        struct tm local {};
        char stamp[32] = "run";
        if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "run-%Y-%m-%d-%H%M%S", &local);
        battery.run_stamp = stamp;
    }
    const std::string base = without_extension(path, extension) + "." + battery.run_stamp;
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = base + (n > 1 ? "-" + std::to_string(n) : std::string()) + extension;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Taken (by a file, a link or a FIFO): the next number. Any other
        // failure (a folder that cannot be written) is said at the write.
        if (errno != EEXIST) return candidate;
    }
    return base + extension;
}

struct RunFile {
    std::string path;
    std::time_t saved = 0;
    bool empty = true;
};

// The earlier runs' own files of this cartridge beside `path` (regular
// files only; links and FIFOs under such names are not this program's),
// best first: files with data before empty ones, newer before older.
std::vector<RunFile> run_files(const std::string& path, const char* extension) {
    const std::string folder = folder_of(path);
    const std::string prefix = leaf_name(without_extension(path, extension)) + ".run-";
    const size_t tail = std::strlen(extension);
    std::vector<RunFile> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + tail || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - tail, tail, extension) != 0)
            continue;
        const std::string full = folder + "/" + name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(RunFile{full, st.st_mtime, st.st_size == 0});
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const RunFile& a, const RunFile& b) {
        if (a.empty != b.empty) return !a.empty;
        if (a.saved != b.saved) return a.saved > b.saved;
        return a.path > b.path;
    });
    return out;
}

// The best of them (see run_files).
bool newest_run_file(const std::string& path, const char* extension, RunFile* out) {
    const std::vector<RunFile> all = run_files(path, extension);
    if (all.empty()) return false;
    *out = all.front();
    return true;
}

// Reads what a file holds into `buffer` (a shorter file leaves its bytes);
// -1 when it cannot be read, else the bytes read.
long read_into(const std::string& path, uint8_t* buffer, size_t length, std::string* why, int* error_number) {
    // Not blocking on a FIFO or a device put in the save's place; a longer
    // file (extra trailing data) still gives its first `length` bytes.
    FILE* file = host_open_read(path.c_str(), length + (size_t(1) << 20), why, error_number);
    if (!file) return -1;
    const size_t got = std::fread(buffer, 1, length, file);
    const int read_error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read_error) {
        *why = std::strerror(read_error);
        *error_number = read_error;
        return -1;
    }
    return static_cast<long>(got);
}

// A file that is there but could not be read holds the player's progress as
// far as anyone knows: it is left as it is, and this run writes beside it.
// While it stays unreadable, the newest earlier run beside it is played on
// and saved to, so that one bad spell is one file and one game. True when
// that run's file filled the whole buffer.
bool keep_unreadable(GBContext* ctx, const char* save_id, const char* extension, const std::string& path,
                     const std::string& reason, uint8_t* buffer, size_t length) {
    GBBatteryFileState& battery = gb_frontend().battery;
    // The runtime loads again when its callbacks are installed later.
    if (battery.kept_aside.count(path)) return false;
    // Files under the cartridge title are an older naming, only ever read:
    // this run writes under the save id.
    const bool written_here = !ctx || !ctx->save_id[0] || std::strcmp(ctx->save_id, save_id) == 0;
    const std::string told = " could not be read (" + reason + "); it is left as it is.";
    if (!written_here) {
        // Never written: the run writes under the save id.
        battery.kept_aside[path] = std::string();
        std::fprintf(stderr, "[SDL] %s\n", (path + told).c_str());
        post_battery_notice(leaf_name(path) + told);
        return false;
    }
    // The newest that reads: one that cannot be read (or is past the size
    // a battery file can have) is left as it is, and never hides an older
    // one with the player's progress.
    std::string newer_unreadable;
    for (const RunFile& earlier : run_files(path, extension)) {
        std::string why;
        int error_number = 0;
        const long got = read_into(earlier.path, buffer, length, &why, &error_number);
        if (got < 0) {
            std::fprintf(stderr, "[SDL] %s could not be read either (%s); it is left as it is.\n", earlier.path.c_str(),
                         why.c_str());
            if (newer_unreadable.empty()) newer_unreadable = leaf_name(earlier.path);
            continue;
        }
        battery.kept_aside[path] = earlier.path;
        const std::string continues = " This run continues from ";
        const std::string which = std::string(newer_unreadable.empty() ? ", the newest game" : ", the newest game that reads,") +
                                  " saved beside it while it could not be read (" + local_date(earlier.saved) +
                                  "), and saves there.";
        const std::string newer =
            newer_unreadable.empty() ? std::string()
                                     : " " + newer_unreadable + ", newer, could not be read either and is left as it is.";
        std::fprintf(stderr, "[SDL] %s\n", (path + told + continues + earlier.path + which + newer).c_str());
        post_battery_notice(leaf_name(path) + told + continues + leaf_name(earlier.path) + which + newer);
        return static_cast<size_t>(got) == length;
    }
    const std::string own = run_file_beside(path, extension);
    battery.kept_aside[path] = own;
    const std::string saves_to = " This run saves to ";
    std::fprintf(stderr, "[SDL] %s\n", (path + told + saves_to + own + ".").c_str());
    post_battery_notice(leaf_name(path) + told + saves_to + leaf_name(own) + ".");
    return false;
}

// A game played while the file could not be read, saved later than the
// file itself (or with no file there at all): named with its date at
// start, and left for the player; nothing is merged or removed.
void tell_newer_run_file(const std::string& path, const char* extension, const struct stat* original) {
    GBBatteryFileState& battery = gb_frontend().battery;
    if (battery.newer_told.count(path)) return;
    RunFile later;
    if (!newest_run_file(path, extension, &later) || later.empty) return;
    if (original && later.saved <= original->st_mtime) return;
    battery.newer_told[path] = later.path;
    const std::string when = " (saved " + local_date(later.saved) + ")";
    const std::string than = original ? ", newer than " : ", and there is no ";
    const std::string rest = "; this run plays " + std::string(original ? "" : "a new ") + leaf_name(path) +
                             " and leaves that file as it is.";
    std::fprintf(stderr, "[SDL] %s%s holds a game played while %s could not be read%s%s%s\n", later.path.c_str(),
                 when.c_str(), leaf_name(path).c_str(), than.c_str(), path.c_str(), rest.c_str());
    post_battery_notice(leaf_name(later.path) + when + " holds a game played while " + leaf_name(path) +
                        " could not be read" + than + leaf_name(path) + rest);
}

bool read_persist(GBContext* ctx, const char* save_id, const char* extension, uint8_t* buffer, size_t length) {
    if (!buffer) return false;
    const std::string path = persist_path(save_id, extension);
    const bool written_here = !ctx || !ctx->save_id[0] || std::strcmp(ctx->save_id, save_id) == 0;
    std::string why;
    int error_number = 0;
    const long got = read_into(path, buffer, length, &why, &error_number);
    if (got < 0) {
        struct stat name {};
        if (error_number == ENOENT && ::lstat(path.c_str(), &name) != 0) {
            // Nothing there: a fresh cartridge.
            if (written_here) tell_newer_run_file(path, extension, nullptr);
            return false;
        }
        // The name is there but leads nowhere (a link into a folder not
        // mounted yet): the player's save may come back with that folder,
        // so it is never written through.
        if (error_number == ENOENT && S_ISLNK(name.st_mode)) {
            char target[512];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            why = n > 0 ? "a link to " + std::string(target, size_t(n)) + ", which is not there"
                        : std::string("a link to a file that is not there");
        } else if (error_number) {
            why = std::strerror(error_number);
        }
        return keep_unreadable(ctx, save_id, extension, path, why, buffer, length);
    }
    if (written_here) {
        struct stat original {};
        if (::stat(path.c_str(), &original) == 0) tell_newer_run_file(path, extension, &original);
    }
    // A shorter file leaves what it holds in the buffer.
    return static_cast<size_t>(got) == length;
}

// Each cause of failure is told once, and the end of it too: the player
// must know whether the game is saved.
void note_write(const std::string& path, bool ok, const std::string& why) {
    std::map<std::string, std::string>& failed = gb_frontend().battery.failed_writes;
    const auto known = failed.find(path);
    if (ok) {
        if (known == failed.end()) return;
        failed.erase(known);
        std::fprintf(stderr, "[SDL] %s is saved again.\n", path.c_str());
        post_battery_notice(leaf_name(path) + " is saved again.");
        return;
    }
    if (known != failed.end() && known->second == why) return;
    failed[path] = why;
    std::fprintf(stderr, "[SDL] %s could not be saved: %s. It is tried again while the game runs.\n", path.c_str(),
                 why.c_str());
    post_battery_notice(leaf_name(path) + " could not be saved: " + why +
                        ". It is tried again; quitting now loses what was played since it was last saved.");
}

// The player's only copy: written beside the file and renamed over it, so a
// failed or short write keeps the old file. One that could not be read is
// never the one written.
bool write_persist(const char* save_id, const char* extension, const uint8_t* buffer, size_t length) {
    if (!buffer && length) return false;
    std::string path = persist_path(save_id, extension);
    const GBBatteryFileState& battery = gb_frontend().battery;
    if (const auto kept = battery.kept_aside.find(path); kept != battery.kept_aside.end()) {
        if (kept->second.empty()) return false;
        path = kept->second;
    }
    std::string why;
    const bool ok = host_write_file(path.c_str(), buffer, length, &why);
    note_write(path, ok, why.empty() ? std::string("write failed") : why);
    return ok;
}

std::string numbered(const char* before, int index, const char* after) {
    return std::string(before) + std::to_string(index + 1) + after;
}

// The slot the last state was loaded from; -1 for a file a path named.
int s_loaded_slot = -1;

}  // namespace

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
    const GBMenuState& menu = gb_frontend().menu;
    GBSlotState& slots = gb_frontend().slots;
    if (!text) return;
    if (menu.runtime_ui && runtime_ui_is_open(menu.runtime_ui)) {
        runtime_ui_set_status(menu.runtime_ui, text);
    } else if (force && !menu.show_menu) {
        slots.state_notice = text;
        slots.state_notice_ms = SDL_GetTicks64();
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
    if (ok) post_state_notice(numbered("Saved state to slot ", index, ".").c_str(), gb_frontend().prefs.notify_save_load);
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
    if (ok) post_state_notice(numbered("Loaded state from slot ", index, ".").c_str(), gb_frontend().prefs.notify_save_load);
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
    GBPrefsState& prefs = gb_frontend().prefs;
    index %= 10;
    if (index < 0) index += 10;
    prefs.savestate_slot = index;
    prefs.savestate_status_text = "Selected slot " + std::to_string(index + 1);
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
    post_state_notice(notice.c_str(), prefs.notify_slot);
}

bool sdl_load_battery_ram(GBContext* ctx, const char* save_id, uint8_t* buffer, size_t length) {
    return read_persist(ctx, save_id, ".sav", buffer, length);
}
bool sdl_save_battery_ram(GBContext*, const char* save_id, uint8_t* buffer, size_t length) {
    return write_persist(save_id, ".sav", buffer, length);
}
bool sdl_load_rtc_data(GBContext* ctx, const char* save_id, uint8_t* buffer, size_t length) {
    return read_persist(ctx, save_id, ".rtc", buffer, length);
}
bool sdl_save_rtc_data(GBContext*, const char* save_id, uint8_t* buffer, size_t length) {
    return write_persist(save_id, ".rtc", buffer, length);
}

void fill_persist_callbacks(GBPlatformCallbacks* callbacks) {
    callbacks->load_battery_ram = sdl_load_battery_ram;
    callbacks->save_battery_ram = sdl_save_battery_ram;
    callbacks->load_rtc = sdl_load_rtc_data;
    callbacks->save_rtc = sdl_save_rtc_data;
}

void battery_save_tick(GBContext* ctx, uint32_t frame) {
    bool& pending = gb_frontend().run.battery_save_pending;
    if (ctx->eram_dirty) {
        ctx->eram_dirty = 0;
        ctx->eram_dirty_frame = frame;
        pending = true;
    } else if (pending && frame - ctx->eram_dirty_frame > 300) {
        // A failed write stays pending and is tried again 301 frames on.
        pending = gb_context_save_ram(ctx) == 0;
        ctx->eram_dirty_frame = pending ? frame : 0;
    }
}

// The hotkeys act on the selected slot.
void hotkey_save_state(GBContext* ctx) { save_savestate_slot(ctx, gb_frontend().prefs.savestate_slot); }
void hotkey_load_state(GBContext* ctx) { load_savestate_slot(ctx, gb_frontend().prefs.savestate_slot); }
void hotkey_select_state(int delta) {
    const GBRunState& run = gb_frontend().run;
    const GBPrefsState& prefs = gb_frontend().prefs;
    select_savestate_slot(run.registered_ctx, prefs.savestate_slot + delta);
}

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

int gb_platform_report_unsaved_battery(void) {
    const std::map<std::string, std::string>& failed = gb_frontend().battery.failed_writes;
    for (const auto& [path, why] : failed)
        std::fprintf(stderr,
                     "[SDL] On quitting, %s could not be saved (%s): what was played since it was last saved is "
                     "lost.\n",
                     path.c_str(), why.c_str());
    return static_cast<int>(failed.size());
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
