// ROM selection and verification.
//
// The translated code fits exactly one ROM image, so every file the player
// offers is identified by its SHA-256 (or, for games that name CRC-32 values,
// by CRC-32). A file that is near but not exact may become exact through the
// shipped BPS enhancement patch; the patched image is then written as an
// extended copy in the state folder and used from there, so the next start
// finds it already made.
#include "runtime/rom_select.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/host_dialog.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "runtime/game_interface.h"
#include "runtime/patch_apply.h"
#include "host/sha256.h"

namespace {

// The folder copies are as long as the host paths may be, so that a deep
// state folder is never cut into a different folder.
char s_state_dir[1024];
char s_asset_dir[1024];
char s_cfg_path[1024];
char s_rom_path[512];
char s_handed_rom[512];
char s_handed_note[1024];
char s_last_error[256];
char s_patch_file[260];
char s_expected_sha256[65];
char s_accepted_sha256[GB_ROM_MAX_ACCEPTED][65];
int32_t s_accepted_count = 0;

enum { k_reason_size = 160, k_copy_path_size = 600, k_stem_max = 255 };

enum VerifyResult { k_rejected = 0, k_accepted = 1, k_accepted_elsewhere = 2 };

void set_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(s_last_error, sizeof s_last_error, format, args);
    va_end(args);
}

void copy_text(char* out, size_t size, const char* text) {
    snprintf(out, size, "%s", text ? text : "");
}

enum LoadError { k_load_ok, k_load_no_file, k_load_too_big, k_load_short };

// Whole file into a new buffer (at least one byte, so an empty file is a
// valid empty image). Refuses anything but a regular file, files above
// `max_size` and short reads; `why` says which.
uint8_t* load_file(const char* path, size_t max_size, size_t* size, LoadError* error = nullptr,
                   std::string* why = nullptr) {
    LoadError unused;
    if (!error) error = &unused;
    std::string reason;
    *size = 0;
    std::string bytes;
    if (!host_read_file(path, max_size, bytes, &reason)) {
        *error = reason == "not found" ? k_load_no_file : reason.rfind("larger", 0) == 0 ? k_load_too_big : k_load_short;
        if (why) *why = reason;
        return nullptr;
    }
    uint8_t* copy = static_cast<uint8_t*>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!copy) {
        *error = k_load_short;
        if (why) *why = "out of memory";
        return nullptr;
    }
    memcpy(copy, bytes.data(), bytes.size());
    *size = bytes.size();
    *error = k_load_ok;
    return copy;
}

bool file_opens(const char* path) { return host_is_regular_file(path); }

// A data file that ships with the program: the asset folder first, else the
// state folder (whether or not it is there) when the two differ.
void resolve_payload_file(const char* name, char out[k_copy_path_size]) {
    gb_host_asset_path(name, out, k_copy_path_size);
    if (file_opens(out)) return;
    if (strcmp(s_state_dir, s_asset_dir) != 0) gb_host_state_path(name, out, k_copy_path_size);
}

bool crc_road(const uint32_t** list, int32_t* count) {
    *count = 0;
    *list = gb_game_hooks()->get_valid_crcs(count);
    if (*count > 0 && *list) return true;
    return *count == 0 && gb_game_hooks()->get_expected_crc32() != 0;
}

void show_wrong_rom(const char* text) { gb_host_warning_box("Wrong ROM", text); }

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The file name after its last '/' or '\', at most 255 characters, cut at
// its last '.'.
void file_stem(const char* path, char out[k_stem_max + 1]) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    copy_text(out, k_stem_max + 1, name);
    char* dot = strrchr(out, '.');
    if (dot) *dot = '\0';
}

// State folder + stem + suffix; false when that would not fit (599 characters).
bool state_copy_path(char out[k_copy_path_size], const char* stem, const char* suffix) {
    const size_t a = strlen(s_state_dir), b = strlen(stem), c = strlen(suffix);
    out[0] = '\0';
    if (a + b + c >= k_copy_path_size) return false;
    memcpy(out, s_state_dir, a);
    memcpy(out + a, stem, b);
    memcpy(out + a + b, suffix, c + 1);
    return true;
}

void write_rom_cfg(const char* rom_path) {
    std::string why;
    if (!host_write_file(s_cfg_path, std::string(rom_path) + "\n", &why))
        fprintf(stderr, "[Launcher] failed to write %s: %s\n", s_cfg_path, why.c_str());
}

// The first line of rom.cfg (at most 511 characters, trailing CR and LF
// removed); empty when the file is missing or cannot be used, with a line
// saying why unless it is simply missing.
void read_rom_cfg(char out[512]) {
    out[0] = '\0';
    std::string text, why;
    if (!host_read_file(s_cfg_path, kHostTextFileMax, text, &why)) {
        if (why != "not found") fprintf(stderr, "[Launcher] Ignoring %s: %s\n", s_cfg_path, why.c_str());
        return;
    }
    size_t end = text.find('\n');
    if (end == std::string::npos) end = text.size();
    while (end > 0 && text[end - 1] == '\r') --end;
    if (end >= 512) {
        fprintf(stderr, "[Launcher] Ignoring %s: its path is longer than 511 characters\n", s_cfg_path);
        return;
    }
    memcpy(out, text.data(), end);
    out[end] = '\0';
}

// A file that cannot be read at all is refused for that reason, not as a
// wrong ROM.
int reject_unreadable(const char* path, const std::string& why) {
    set_error("Cannot use %s as a ROM: %s", path, why.c_str());
    fprintf(stderr, "[Launcher] Cannot use %s as a ROM: %s\n", path, why.c_str());
    char box[700];
    snprintf(box, sizeof box, "Cannot use this file as a ROM:\n%s\n\n%s.", path, why.c_str());
    show_wrong_rom(box);
    return k_rejected;
}

// `digest`: the file's own SHA-256, logged beside the one the build expects.
int reject_sha(const char* path, const char* digest) {
    set_error("ROM SHA-256 mismatch: %s", path);
    fprintf(stderr, "[Launcher] %s is not the ROM this build was recompiled from: its SHA-256 is %s, the build's is %s\n",
            path, digest, s_expected_sha256);
    char box[700];
    snprintf(box, sizeof box,
             "ROM SHA-256 mismatch!\n\n%s\nis not the ROM this build expects,\nand no enhancement patch could turn "
             "it into one.\n\nPlease select the correct (stock) ROM.",
             path);
    show_wrong_rom(box);
    return k_rejected;
}

int verify_crc(const char* path, const uint32_t* list, int32_t count) {
    size_t size;
    std::string why;
    uint8_t* bytes = load_file(path, GB_ROM_MAX_FILE_SIZE, &size, nullptr, &why);
    if (!bytes) return reject_unreadable(path, why);
    const uint32_t crc = bps_crc32(bytes, size);
    free(bytes);
    if (list && count > 0) {
        for (int32_t i = 0; i < count; ++i)
            if (list[i] == crc) return k_accepted;
    } else if (crc == gb_game_hooks()->get_expected_crc32()) {
        return k_accepted;
    }
    set_error("ROM CRC32 mismatch (got %08X)", crc);
    char box[160];
    snprintf(box, sizeof box, "ROM CRC32 mismatch!\n\nGot: %08X\n\nPlease select a valid ROM file.", crc);
    fprintf(stderr, "[Launcher] %s\n", box);
    show_wrong_rom(box);
    return k_rejected;
}

// Makes the extended copy (and the source copy beside it) from a near image.
// Returns the verify result; `out_path` names the image to use.
int verify_with_patch(const char* path, const uint8_t* rom, size_t rom_size, const char* rom_digest,
                      char out_path[512]) {
    if (!s_patch_file[0]) return reject_sha(path, rom_digest);
    char patch_path[k_copy_path_size];
    resolve_payload_file(s_patch_file, patch_path);
    size_t patch_size;
    uint8_t* patch = load_file(patch_path, GB_PATCH_MAX_OUTPUT, &patch_size);
    if (!patch) return reject_sha(path, rom_digest);

    uint8_t* image = nullptr;
    size_t image_size = 0;
    char reason[k_reason_size] = "";
    int rc = gb_bps_apply(patch, patch_size, rom, rom_size, &image, &image_size, reason, sizeof reason);
    free(patch);
    if (rc != 0) {
        fprintf(stderr, "[Launcher] patch did not apply: %s\n", reason);
        return reject_sha(path, rom_digest);
    }
    char digest[65];
    gb_sha256_hex(image, image_size, digest);
    if (strcmp(digest, s_expected_sha256) != 0) {
        free(image);
        fprintf(stderr, "[Launcher] patched ROM does not match expected build\n");
        return reject_sha(path, rom_digest);
    }

    char stem[k_stem_max + 1];
    file_stem(path, stem);
    char extended[k_copy_path_size], source_copy[k_copy_path_size];
    const bool named = state_copy_path(extended, stem, ".extended.gbc");
    state_copy_path(source_copy, stem, ".gbc");
    // The extended path becomes the ROM path, which must hold it whole.
    std::string why = "its path is too long";
    bool wrote = named && strlen(extended) < 512 && host_write_file(extended, image, image_size, &why);
    free(image);
    if (!wrote) {
        // The patch did its part: say only what failed.
        set_error("Cannot write the patched ROM %s: %s", extended, why.c_str());
        fprintf(stderr, "[Launcher] failed to write %s: %s\n", extended, why.c_str());
        char box[800];
        snprintf(box, sizeof box, "The enhancement patch applied, but the patched ROM could not be written:\n%s\n\n%s.",
                 extended, why.c_str());
        show_wrong_rom(box);
        return k_rejected;
    }
    // The chosen file may itself sit in the state folder under the source
    // copy's name; it already is that copy then.
    if (source_copy[0] && !same_file(path, source_copy)) host_write_file(source_copy, rom, rom_size);
    fprintf(stderr, "[Launcher] applied enhancement patch -> %s\n", extended);
    copy_text(out_path, 512, extended);
    return strcmp(extended, path) == 0 ? k_accepted : k_accepted_elsewhere;
}

int verify_rom(const char* path, char out_path[512]) {
    copy_text(out_path, 512, path);
    const uint32_t* list;
    int32_t count;
    if (crc_road(&list, &count)) return verify_crc(path, list, count);

    if (!s_expected_sha256[0]) return k_accepted;
    size_t size;
    std::string why;
    uint8_t* rom = load_file(path, GB_ROM_MAX_FILE_SIZE, &size, nullptr, &why);
    if (!rom) return reject_unreadable(path, why);
    char digest[65];
    gb_sha256_hex(rom, size, digest);
    bool known = strcmp(digest, s_expected_sha256) == 0;
    for (int32_t i = 0; !known && i < s_accepted_count; ++i) known = strcmp(digest, s_accepted_sha256[i]) == 0;
    int result = known ? (int)k_accepted : verify_with_patch(path, rom, size, digest, out_path);
    free(rom);
    return result;
}

// The folder of `path` with its final '/', when that folder exists: where
// the chooser starts after a file there was refused. Empty otherwise.
std::string folder_of(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash || slash == path) return {};
    std::string folder(path, size_t(slash - path) + 1);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return folder;
}

const GBHostFileFilter k_rom_filters[] = {
    {"Game Boy ROMs (*.gb;*.gbc)", "*.gb;*.gbc"},
    {"All Files (*.*)", "*.*"},
};

}  // namespace

extern "C" {

void launcher_init(void) {
    copy_text(s_state_dir, sizeof s_state_dir, gb_host_state_dir());
    copy_text(s_asset_dir, sizeof s_asset_dir, gb_host_asset_dir());
    gb_host_state_path("rom.cfg", s_cfg_path, sizeof s_cfg_path);
}

void launcher_reset(void) {
    s_rom_path[0] = '\0';
    s_handed_rom[0] = '\0';
    s_handed_note[0] = '\0';
    s_last_error[0] = '\0';
    s_patch_file[0] = '\0';
    s_expected_sha256[0] = '\0';
    s_accepted_count = 0;
}

void launcher_set_expected_sha256(const char* hex) { copy_text(s_expected_sha256, sizeof s_expected_sha256, hex); }

void launcher_set_patch_file(const char* name) { copy_text(s_patch_file, sizeof s_patch_file, name); }

void launcher_add_accepted_sha256(const char* hex) {
    if (!hex || strlen(hex) != 64 || s_accepted_count >= GB_ROM_MAX_ACCEPTED) return;
    for (int32_t i = 0; i < s_accepted_count; ++i)
        if (strcmp(s_accepted_sha256[i], hex) == 0) return;
    copy_text(s_accepted_sha256[s_accepted_count++], 65, hex);
}

const char* launcher_accepted_sha256(int32_t index) {
    if (index < 0 || index >= s_accepted_count) return nullptr;
    return s_accepted_sha256[index];
}

const char* launcher_identity_sha256(void) {
    const uint32_t* list;
    int32_t count;
    if (crc_road(&list, &count) || !s_expected_sha256[0]) return nullptr;
    if (!s_patch_file[0]) return s_expected_sha256;
    char patch_path[k_copy_path_size];
    resolve_payload_file(s_patch_file, patch_path);
    // With the patch at hand a near image can be made exact, so the launcher
    // must not insist on the exact one.
    return file_opens(patch_path) ? nullptr : s_expected_sha256;
}

int launcher_image_matches_sha256(const uint8_t* bytes, uint32_t length, const char* hex) {
    if (!bytes || !hex || !hex[0]) return 0;
    char digest[65];
    gb_sha256_hex(bytes, length, digest);
    return strcmp(digest, hex) == 0 ? 1 : 0;
}

int launcher_apply_patch_in_memory(const char* patch_name, const uint8_t* source, uint32_t source_length,
                                   uint8_t** out, uint32_t* out_length, const char* expected_hex) {
    s_last_error[0] = '\0';
    if (out) *out = nullptr;
    if (out_length) *out_length = 0;
    if (!patch_name || !patch_name[0] || !source || !out || !out_length) {
        set_error("internal: bad patch request");
        return 0;
    }
    char patch_path[k_copy_path_size];
    resolve_payload_file(patch_name, patch_path);
    size_t patch_size;
    uint8_t* patch = load_file(patch_path, GB_PATCH_MAX_OUTPUT, &patch_size);
    if (!patch) {
        set_error("patch file not found next to the executable: %s", patch_name);
        return 0;
    }
    uint8_t* image = nullptr;
    size_t image_size = 0;
    char reason[k_reason_size] = "";
    int rc = gb_bps_apply(patch, patch_size, source, source_length, &image, &image_size, reason, sizeof reason);
    free(patch);
    if (rc != 0) {
        set_error("%s does not apply to this ROM: %s", patch_name, reason);
        return 0;
    }
    if (expected_hex && expected_hex[0] && !launcher_image_matches_sha256(image, (uint32_t)image_size, expected_hex)) {
        free(image);
        set_error("%s produced an image this build was not compiled from", patch_name);
        return 0;
    }
    *out = image;
    *out_length = (uint32_t)image_size;
    return 1;
}

int launcher_hand_over_rom(const char* path, const char* note) {
    if (!path || !path[0] || strlen(path) >= sizeof s_handed_rom) return 0;
    copy_text(s_handed_rom, sizeof s_handed_rom, path);
    copy_text(s_handed_note, sizeof s_handed_note, note);
    return 1;
}

const char* launcher_handover_note(void) { return s_handed_note; }

const char* launcher_get_rom_path(void) {
    if (s_rom_path[0]) return s_rom_path;

    char chosen[512];
    char accepted[512];
    // The launcher's choice in this process comes first: rom.cfg may still
    // name the one before, when it could not be rewritten.
    const bool handed = s_handed_rom[0] != '\0';
    if (handed) copy_text(chosen, sizeof chosen, s_handed_rom);
    else read_rom_cfg(chosen);
    struct stat cfg_target;
    if (chosen[0] && stat(chosen, &cfg_target) != 0 && errno == ENOENT)
        fprintf(stderr, "[vellora] ROM file not found: %s (from %s)\n", chosen, handed ? "the launcher" : "rom.cfg");
    else if (chosen[0]) {
        int result = verify_rom(chosen, accepted);
        if (result != k_rejected) {
            copy_text(s_rom_path, sizeof s_rom_path, accepted);
            if (result == k_accepted_elsewhere) write_rom_cfg(s_rom_path);
            printf("[Launcher] ROM: %s%s\n", s_rom_path, handed ? "" : " (cached)");
            fflush(stdout);
            return s_rom_path;
        }
    }

    // The chooser starts in the folder of the file last named or refused,
    // where the right one most likely lies.
    std::string start_in = chosen[0] ? folder_of(chosen) : std::string();
    for (;;) {
        const GBHostFileRequest request = {GB_HOST_DIALOG_OPEN_FILE, "Select Game Boy ROM", k_rom_filters, 2, 0,
                                           start_in.empty() ? nullptr : start_in.c_str()};
        if (gb_host_file_dialog(&request, chosen, sizeof chosen) != GB_HOST_DIALOG_CHOSEN) {
            s_rom_path[0] = '\0';
            return nullptr;
        }
        if (verify_rom(chosen, accepted) != k_rejected) break;
        start_in = folder_of(chosen);
    }
    copy_text(s_rom_path, sizeof s_rom_path, accepted);
    write_rom_cfg(s_rom_path);
    printf("[Launcher] ROM: %s\n", s_rom_path);
    fflush(stdout);
    return s_rom_path;
}

uint8_t* launcher_load_rom(const char* path, uint32_t* size) {
    if (size) *size = 0;
    if (!path) return nullptr;
    size_t length;
    LoadError error;
    uint8_t* bytes = load_file(path, GB_ROM_MAX_FILE_SIZE, &length, &error);
    if (!bytes) {
        if (error == k_load_no_file)
            fprintf(stderr, "[Launcher] Cannot open ROM: %s\n", path);
        else if (error == k_load_too_big)
            fprintf(stderr, "[Launcher] ROM is larger than any cartridge (8 MiB): %s\n", path);
        else
            fprintf(stderr, "[Launcher] Cannot read ROM: %s\n", path);
        return nullptr;
    }
    if (size) *size = (uint32_t)length;
    return bytes;
}

const char* launcher_last_error(void) { return s_last_error; }

}  // extern "C"
