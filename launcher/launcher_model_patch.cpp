// The player's ROM patch on top of the verified game file. With the host's
// patch check the launcher only applies it in memory and asks the host
// whether the image can run (the game applies the patch itself at boot);
// without one, PLAY applies it into a content-addressed cache. Also the
// host's MSU-1 patch, offered once per game file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/lumenkit_checksums.h"
#include "launcher/lumenkit_file.h"
#include "launcher/lumenkit_patch.h"

using lm::copy_text;
using lm::nonempty;

namespace {

// Reads the ROM and a patch into memory, applies the patch there, and then either asks the host
// for a verdict or writes the result to disk. launcher_model_prepare_rom_patch is the step before
// play and picks the route; a return of 0 means the patch could not be made ready, with the reason
// in patch_text. Choosing, toggling or clearing a patch drops the earlier prepared path and hash,
// so a stale image is not used. The MSU-1 patch takes a separate path and makes its output the
// chosen ROM.
struct Buffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    // The blocks filled in by the file reader and the patch functions are released with std::free.
    // Copying a Buffer would release the same block twice, so keep it local and pass its fields.
    ~Buffer() { std::free(data); }
    bool read(const char* path) { return lm_read_whole_file(path, &data, &size) == 1; }
};

void clear_prepared(LauncherModel* m) {
    m->patched_rom_path[0] = '\0';
    m->patched_sha1_hex[0] = '\0';
}

// Names the plain ROM as source with empty output hashes, which records that no patched image
// belongs to it.
void reset_output_record(LauncherModel* m) {
    clear_prepared(m);
    copy_text(m->settings.rom_patch_source, m->rom_path);
    m->settings.rom_patch_output_sha1[0] = '\0';
    m->settings.rom_patch_output_crc32[0] = '\0';
}

// Returns 0 so that a caller can set the message and report failure in one statement.
int fail(LauncherModel* m, const char* text) {
    copy_text(m->patch_text, text);
    return 0;
}

std::string sha1_hex_of(const uint8_t* data, size_t size) {
    uint8_t digest[20];
    char hex[41];
    lumenkit_sha1_compute(data, size, digest);
    lumenkit_sha1_hex(digest, hex);
    return hex;
}

// Accepts both kinds of slash. Without one the whole path is the name; after a trailing slash the
// name is empty.
const char* file_name_part(const char* path) {
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

// The cache keeps the source's extension, taken from its file name (a dot
// in a folder name is not an extension).
std::string cache_extension(const char* source) {
    const char* dot = std::strrchr(file_name_part(source), '.');
    // The limit of 12 counts the dot, so an extension of up to 11 characters is kept and a longer
    // one becomes ".rom".
    if (dot && std::strlen(dot) <= 12) return dot;
    return ".rom";
}

int prepare_cached(LauncherModel* m) {
    if (!m->rom_chosen || !launcher_model_rom_verified(m) || !m->rom_sha1_hex[0])
        return fail(m, "The source ROM must verify before applying a patch.");
    if (!m->settings.rom_patch_path[0] || !nonempty(m->host.patch_cache_dir))
        return fail(m, "Patch file or cache directory is unavailable.");
    Buffer rom, patch;
    if (!rom.read(m->rom_path) || !patch.read(m->settings.rom_patch_path))
        return fail(m, "Could not read the source ROM or patch file.");
    Buffer out;
    if (!rom_patch_apply(rom.data, rom.size, patch.data, patch.size, &out.data, &out.size))
        return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    const std::string patch_sha1 = sha1_hex_of(patch.data, patch.size);
    const std::string out_sha1 = sha1_hex_of(out.data, out.size);
    // With an expected hash from the host, a patch that applies cleanly is still refused if its
    // output differs from the one this program was built for.
    if (nonempty(m->host.patch_expected_sha1) && out_sha1 != m->host.patch_expected_sha1)
        return fail(m, "This executable was built for a different patch release.");
    std::snprintf(m->settings.rom_patch_output_crc32, sizeof m->settings.rom_patch_output_crc32, "%08x",
                  lumenkit_crc32_compute(out.data, out.size));

    const std::string dir = m->host.patch_cache_dir;
    const char* sep = (dir.back() == '/' || dir.back() == '\\') ? "" : "/";
    char name[600];
    const int n = std::snprintf(name, sizeof name, "%s%s%s-%s%s", dir.c_str(), sep, m->rom_sha1_hex,
                                patch_sha1.c_str(), cache_extension(m->rom_path).c_str());
    // The limit is 512 although name holds 600 bytes. Two 40-digit hashes, the dash and ".sfc"
    // take 85 characters, which leaves at most 426 for the folder and its separator.
    if (n < 0 || n >= 512) return fail(m, "The patched-ROM cache path is too long.");

    LumenkitFileWriter w;
    if (!lumenkit_writer_open(&w, name)) return fail(m, "Could not write the patched-ROM cache.");
    lumenkit_writer_put(&w, out.data, out.size);
    // The file is published only after a successful close, and the model learns its path only
    // after publishing, so a failed write leaves no patched_rom_path pointing to it.
    if (!lumenkit_writer_close(&w)) return fail(m, "Could not write the patched-ROM cache.");
    if (!lumenkit_writer_publish(&w)) return fail(m, "Could not publish the patched-ROM cache.");

    copy_text(m->patched_rom_path, name);
    copy_text(m->patched_sha1_hex, out_sha1.c_str());
    copy_text(m->settings.rom_patch_source, m->rom_path);
    copy_text(m->settings.rom_patch_output_sha1, out_sha1.c_str());
    copy_text(m->patch_text, "Patch prepared and checksum-verified.");
    return 1;
}

}  // namespace

extern "C" {

// Nothing is written to disk: the patched image exists only for the host's check and is freed on
// return. A missing ROM, an unreadable file and a patch that does not apply all end with
// patch_status 2.
int lm_check_host_patch(LauncherModel* m) {
    if (!m || !m->host.patch_check) return 0;
    if (!m->rom_chosen || !launcher_model_rom_verified(m)) {
        m->patch_status = 2;
        return fail(m, "Pick the game's ROM first: the patch is applied to it.");
    }
    Buffer rom, patch;
    if (!rom.read(m->rom_path) || !patch.read(m->settings.rom_patch_path)) {
        m->patch_status = 2;
        return fail(m, "Could not read the ROM or the patch file.");
    }
    Buffer out;
    if (!rom_patch_apply(rom.data, rom.size, patch.data, patch.size, &out.data, &out.size)) {
        m->patch_status = 2;
        return fail(m, "This patch does not apply to this ROM: it is for another game or version, or the file is "
                       "damaged.");
    }
    char text[512] = {0};
    const int verdict = m->host.patch_check(rom.data, rom.size, out.data, out.size, text, sizeof text);
    text[sizeof text - 1] = '\0';
    copy_text(m->patch_text, text);
    // The host's verdict is renumbered: 0 becomes status 2, 2 becomes 3, and other values become
    // 1. Only verdict 0 makes the function return 0, so status 3 still lets the player go on.
    m->patch_status = verdict == 2 ? 3 : (verdict == 0 ? 2 : 1);
    return verdict != 0;
}

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->host.offers_rom_patch) return;
    copy_text(m->settings.rom_patch_path, path);
    clear_prepared(m);
    m->patch_text[0] = '\0';
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    m->patch_status = 0;
    if (m->host.patch_check && m->settings.rom_patch_path[0]) lm_check_host_patch(m);
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    VuvaziLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source[0] = '\0';
    s.rom_patch_output_sha1[0] = s.rom_patch_output_crc32[0] = '\0';
    clear_prepared(m);
    m->patch_text[0] = '\0';
    m->patch_status = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->host.offers_rom_patch) return;
    if (!m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = 0;
        copy_text(m->patch_text, "Select a patch file first.");
        return;
    }
    // Dropped in both directions: after switching off, the old image must not be used, and after
    // switching on it has to be prepared or checked again.
    clear_prepared(m);
    m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
    if (m->host.patch_check) {
        m->patch_status = 0;
        m->patch_text[0] = '\0';
        if (m->settings.rom_patch_enabled) lm_check_host_patch(m);
    }
}

// Returns 1 when play may go on. A host with its own check gets a fresh verdict here, not the one
// from when the patch was chosen; otherwise an enabled patch goes to the cache. With no patch in
// use, the output record is reset and the plain ROM stands.
int launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return 1;
    if (m->host.patch_check && m->host.offers_rom_patch) {
        reset_output_record(m);
        m->patch_status = 0;
        m->patch_text[0] = '\0';
        if (m->settings.rom_patch_enabled && m->settings.rom_patch_path[0]) return lm_check_host_patch(m);
        return 1;
    }
    if (!m->host.patch_check && m->host.offers_rom_patch && m->settings.rom_patch_enabled) return prepare_cached(m);
    reset_output_record(m);
    return 1;
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_offer_pending) return;
    m->msu1_offer_pending = false;
    m->msu1_handled = true;
}

// An early return leaves the offer pending, so the player can try again. Only after the file is
// committed is the offer marked as handled and the new file chosen.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_offer_pending || !m->rom_chosen || !nonempty(m->host.msu1_patch_path)) return;
    Buffer rom, patch;
    if (!rom.read(m->rom_path) || !patch.read(m->host.msu1_patch_path)) return;
    Buffer out;
    if (!ips_apply(rom.data, rom.size, patch.data, patch.size, &out.data, &out.size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->host.msu1_patch_path);
        return;
    }
    const char* name = file_name_part(m->rom_path);
    // The name is rebuilt from folder, stem and extension: "/roms/game.sfc" has dir_len 6 and
    // stem_len 4 and gives "/roms/game.msu1.sfc". Without a dot, "game" becomes "game.msu1".
    const int dir_len = int(name - m->rom_path);
    const char* dot = std::strrchr(name, '.');
    const int stem_len = dot ? int(dot - name) : int(std::strlen(name));
    char target[600];
    const int n = std::snprintf(target, sizeof target, "%.*s%.*s.msu1%s", dir_len, m->rom_path, stem_len, name,
                                dot ? dot : "");
    if (n < 0 || n >= int(sizeof target)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target);
        return;
    }
    LumenkitFileWriter w;
    if (!lumenkit_writer_open(&w, target)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target);
        return;
    }
    lumenkit_writer_put(&w, out.data, out.size);
    if (!lumenkit_writer_commit(&w)) {
        std::fprintf(stderr, "launcher: short write to %s\n", target);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    m->msu1_handled = true;
    launcher_model_set_rom(m, target);
}

}  // extern "C"
