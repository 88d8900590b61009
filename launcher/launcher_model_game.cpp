// The game file: choosing it, hashing it against the host's checksums, the
// disc set of multi-disc games, the sidecar files a rebuilt game reads, and
// the game's password record.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_text.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/lumenkit_checksums.h"
#include "launcher/lumenkit_file.h"

using lm::copy_text;
using lm::nonempty;

namespace {

const char kLineBreakName[] =
    "That file was not taken: its name holds a line break, which the launcher cannot remember for the game "
    "(rom.cfg keeps one path per line). Rename the file and choose it again.";
const char kPathTooLong[] = "That file was not taken: its path is longer than %d bytes. Move it to a shorter path and "
                            "choose it again.";
const char kSbiMessage[] = "Select a supported disc first, then select its matching SBI file.";
// Stands in for a disc serial when a disc host gives no inspection.
const char kFallbackSerial[] = "SLUS-00000";

const uint8_t kPasswordMagic[8] = {'Z', 'E', 'Q', 'P', 'A', 'S', 'S', 0};
// The record is 8 magic bytes, one byte that must be 1, 12 digits and one check byte: 8 + 1 + 12 +
// 1 = 22. The offsets 8, 9 and 21 used by the reload and commit functions follow from this layout.
enum { PASSWORD_RECORD = 22, PASSWORD_DIGITS = 12 };

// Writes *size only when it returns true, so callers set a starting value themselves.
bool regular_size(const char* path, uint64_t* size) {
    struct stat st;
    if (!nonempty(path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = uint64_t(st.st_size);
    return true;
}

// Opened by the host's reader, so a FIFO or a device is no file.
bool opens_for_reading(const char* path) { return nonempty(path) && host_is_regular_file(path); }

// Accepts both kinds of separator and returns a pointer into the argument, valid only as long as
// that text. A path that ends in a separator gives an empty name.
const char* file_name_part(const char* path) {
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

bool has_line_break(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool valid_disc(const LauncherModel* m, int i) { return m && i >= 0 && i < m->host.disc_count; }

// The hashed part of a cartridge image: an iNES or copier header is not
// part of the game.
size_t header_length(const uint8_t* data, size_t size) {
    const bool nes = size >= 4 && data[0] == 'N' && data[1] == 'E' && data[2] == 'S' && data[3] == 0x1A;
    // The iNES test comes first, so such a file loses 16 bytes even when its size is also 512 over
    // a multiple of 1024. Without that signature, 524,800 bytes is 512 * 1024 + 512, so 512 bytes
    // are skipped.
    if (nes && (size > 16 || size % 1024 == 512)) return 16;
    if (size % 1024 == 512) return 512;
    return 0;
}

// Ignores letter case and skips null entries and those that are not exactly 40 characters long.
bool sha1_listed(const LauncherModel* m, const char* hex) {
    for (uint64_t i = 0; i < m->host.sha1_count; ++i) {
        const char* entry = m->host.sha1_list[i];
        if (entry && std::strlen(entry) == 40 && strncasecmp(entry, hex, 40) == 0) return true;
    }
    return false;
}

// Expects the three result flags to be false on entry, as select_game_file leaves them. A file
// that cannot be read returns early and so stays unverified.
void verify_contents(LauncherModel* m) {
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!lm_read_whole_file(m->rom_path, &data, &size)) return;
    const size_t skip = header_length(data, size);
    const uint8_t* body = data + skip;
    const size_t length = size - skip;
    m->crc32_ok = m->host.check_crc32 && lumenkit_crc32_compute(body, length) == m->host.expected_crc32;
    if (m->host.sha256_count) {
        uint8_t digest[32];
        lumenkit_sha256_compute(body, length, digest);
        // The loop ends at the first match; going on would let a later entry overwrite the true
        // result.
        for (uint64_t i = 0; i < m->host.sha256_count && !m->sha256_ok; ++i)
            m->sha256_ok = std::memcmp(m->host.sha256_list[i], digest, 32) == 0;
    }
    // The SHA-1 text is filled in only when the host lists SHA-1 values; otherwise it stays empty.
    if (m->host.sha1_list && m->host.sha1_count) {
        uint8_t digest[20];
        lumenkit_sha1_compute(body, length, digest);
        lumenkit_sha1_hex(digest, m->rom_sha1_hex);
        m->sha1_ok = sha1_listed(m, m->rom_sha1_hex);
    }
    std::free(data);
}

int disc_number_of(const LauncherModel* m, int i) {
    // A disc without a positive number is numbered by its position, so index 1 becomes disc 2.
    return m->host.discs[i].number > 0 ? m->host.discs[i].number : i + 1;
}

// Ties the chosen file to an entry of the disc set, and needs rom_path and rom_chosen to be up to
// date. With no discs the selection is -1.
void match_disc(LauncherModel* m) {
    if (m->host.disc_count <= 0) {
        m->disc_selected = -1;
        return;
    }
    if (m->disc_selected < 0 || m->disc_selected >= m->host.disc_count) m->disc_selected = 0;
    if (m->rom_chosen) {
        char chosen_stem[128];
        lm_path_stem(m->rom_path, chosen_stem);
        int found = -1;
        for (int i = 0; i < m->host.disc_count && found < 0; ++i) {
            const char* text = launcher_model_disc_path(m, i);
            char stem[128];
            lm_path_stem(text, stem);
            // Stems ignore folder, extension and letter case, so "/a/Game 2.cue" matches a disc
            // stored as "/b/game 2.bin". Empty stems are left out, as two of them would count as
            // equal. The first matching entry wins.
            if (std::strcmp(text, m->rom_path) == 0 || (stem[0] && chosen_stem[0] && std::strcmp(stem, chosen_stem) == 0))
                found = i;
        }
        // A file that matches no disc becomes the path of the disc selected now.
        if (found >= 0)
            m->disc_selected = found;
        else
            copy_text(m->disc_paths[m->disc_selected], m->rom_path);
    }
    m->settings.disc_number = disc_number_of(m, m->disc_selected);
}

// Needs a non-null profile, which select_game_file checks before the call. The identity is zeroed
// first, so nothing of the previous disc remains.
void identify_disc(LauncherModel* m) {
    std::memset(&m->disc_identity, 0, sizeof m->disc_identity);
    if (!m->rom_chosen) return;
    // The host's own inspector takes precedence over the profile's default.
    VuvaziLauncherCInspectDiscFn inspect =
        m->host.inspect_disc ? m->host.inspect_disc : m->profile->inspect_disc_default;
    if (inspect) {
        VuvaziLauncherCDiscInfo info;
        std::memset(&info, 0, sizeof info);
        if (inspect(m->rom_path, &info)) {
            // The callback filled fixed-size arrays, so each one gets a terminator before it is
            // read as text.
            info.serial[sizeof info.serial - 1] = '\0';
            info.region[sizeof info.region - 1] = '\0';
            info.disc_title[sizeof info.disc_title - 1] = '\0';
            info.disc_note[sizeof info.disc_note - 1] = '\0';
            m->disc_identity = info;
        }
        // When an inspector exists but refuses the file, the identity stays zeroed; the fallback
        // below is only for having no inspector at all.
        return;
    }
    VuvaziLauncherCDiscInfo& id = m->disc_identity;
    copy_text(id.serial, kFallbackSerial);
    copy_text(id.region, nonempty(m->host.region) ? m->host.region : "NTSC-U");
    id.identified = 1;
    id.verdict = 1;
}

// Declared early because select_sbi and select_game_file call each other.
void select_game_file(LauncherModel* m, const char* path, int depth);

// A chosen ".sbi" names the subchannel data of the disc already chosen.
void select_sbi(LauncherModel* m, const char* sbi, int depth) {
    m->status_text[0] = '\0';
    if (!m->rom_chosen || !m->host.resolve_sbi) {
        copy_text(m->status_text, kSbiMessage);
        return;
    }
    char out[512] = {0};
    const std::string chosen = m->rom_path;
    // On refusal the disc chosen before stays selected, and status_text holds whatever the host
    // put there.
    if (!m->host.resolve_sbi(chosen.c_str(), sbi, out, sizeof out, m->status_text, sizeof m->status_text)) return;
    out[sizeof out - 1] = '\0';
    m->status_text[sizeof m->status_text - 1] = '\0';
    // A host that resolves to another subchannel file would loop forever.
    if (depth < 2 && !lm_is_sbi_path(out)) select_game_file(m, out, depth + 1);
}

// Runs in a fixed order: refuse bad paths, store the path, clear old results, hash, match the
// disc, identify it, then decide on the offers. Later steps read what earlier ones set, so they
// can't be swapped freely.
void select_game_file(LauncherModel* m, const char* path, int depth) {
    if (lm_is_sbi_path(path)) {
        select_sbi(m, path, depth);
        return;
    }
    m->status_text[0] = '\0';
    // What cannot be kept as it is would start another file than the one
    // shown: the choice is refused here, the previous one kept.
    if (path && has_line_break(path)) {
        std::snprintf(m->status_text, sizeof m->status_text, "%s", kLineBreakName);
        return;
    }
    // A length equal to the buffer size is refused too, since the terminator needs one byte.
    if (path && std::strlen(path) >= sizeof m->rom_path) {
        std::snprintf(m->status_text, sizeof m->status_text, kPathTooLong, int(sizeof m->rom_path - 1));
        return;
    }
    copy_text(m->rom_path, path);
    m->rom_chosen = m->rom_path[0] != '\0';
    // Everything derived from the previous file is dropped before the new one is examined, or its
    // checksums could vouch for the new file. Clearing patched_rom_path also makes
    // launcher_model_effective_rom_path return the new choice.
    m->rom_sha1_hex[0] = '\0';
    m->patched_rom_path[0] = '\0';
    m->patched_sha1_hex[0] = '\0';
    copy_text(m->rom_display_name, m->rom_chosen ? file_name_part(m->rom_path) : "(none)");
    m->rom_size_label[0] = '\0';
    m->crc32_ok = m->sha256_ok = m->sha1_ok = false;

    uint64_t size = 0;
    // Shifting by 17 divides by 131,072, the bytes in one Mbit: 1,572,864 bytes are 1.5 MB and 12
    // Mbit. An empty or missing file skips this block and gets "--" as its label.
    if (m->rom_chosen && regular_size(m->rom_path, &size) && size > 0) {
        std::snprintf(m->rom_size_label, sizeof m->rom_size_label, "%s MB (%ld Mbit)",
                      host_decimal_text(double(size) / 1048576.0, 2).c_str(), long(size >> 17));
        // Disc images are not hashed here; identify_disc handles them further down.
        if (!m->profile || !m->profile->media_is_disc) verify_contents(m);
    }
    if (!m->rom_size_label[0]) copy_text(m->rom_size_label, "--");

    match_disc(m);
    if (m->profile && m->profile->media_is_disc) identify_disc(m);

    // Relies on crc32_ok, so it has to come after verify_contents.
    m->msu1_offer_pending =
        m->host.offers_msu1 && nonempty(m->host.msu1_patch_path) && m->rom_chosen && m->crc32_ok && !m->msu1_handled;
    // A patch verdict belongs to one game file, so it is reset on every new choice and worked out
    // again only if a patch is offered, enabled and has a path.
    if (m->host.patch_check) {
        m->patch_status = 0;
        m->patch_text[0] = '\0';
        if (m->host.offers_rom_patch && m->settings.rom_patch_enabled && m->settings.rom_patch_path[0])
            lm_check_host_patch(m);
    }
}

bool write_sidecar_text(const char* path, const char* value) {
    // An empty value means that no file should exist. The result is false when there was nothing
    // to remove.
    if (!value[0]) return std::remove(path) == 0;
    LumenkitFileWriter w;
    if (!lumenkit_writer_open(&w, path)) return false;
    lumenkit_writer_put(&w, value, std::strlen(value));
    lumenkit_writer_put(&w, "\n", 1);
    return lumenkit_writer_commit(&w);
}

// Accepts exactly 12 digits from 1 to 8, with blanks, tabs, line ends and hyphens between them
// ignored, so "1234-5678-1234" passes. A 13th digit fails. On failure the array may be partly
// filled and must not be used.
bool parse_password(const char* text, uint8_t digits[PASSWORD_DIGITS]) {
    int n = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == '\t' || *c == '\n' || *c == '\r' || *c == ' ' || *c == '-') continue;
        if (*c < '1' || *c > '8' || n == PASSWORD_DIGITS) return false;
        digits[n++] = uint8_t(*c - '0');
    }
    return n == PASSWORD_DIGITS;
}

uint8_t password_check(const uint8_t* digits) {
    unsigned check = 90;
    // Multiplying before each XOR makes the position of a digit count, not just its value. For a
    // first digit of 1: 90 * 33 = 2970, XOR 1 gives 2971, and the low byte is 155.
    for (int i = 0; i < PASSWORD_DIGITS; ++i) check = ((check * 33) ^ digits[i]) & 0xFF;
    return uint8_t(check);
}

}  // namespace

extern "C" {

int lm_is_sbi_path(const char* path) {
    if (!path) return 0;
    const size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".sbi") == 0;
}

// On success the caller owns the buffer and must release it with free. On failure after the
// argument check, *out is null and *size is 0.
int lm_read_whole_file(const char* path, uint8_t** out, size_t* size) {
    if (!out || !size) return 0;
    *out = nullptr;
    *size = 0;
    uint64_t length = 0;
    if (!regular_size(path, &length) || length > LM_MAX_WHOLE_FILE) return 0;
    std::FILE* f = host_open_read(path, LM_MAX_WHOLE_FILE);
    if (!f) return 0;
    // malloc(0) may return null, which would look like a lack of memory; asking for one byte lets
    // an empty file succeed with size 0.
    uint8_t* data = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    // A short read counts as failure, for example when the file shrank after its size was taken.
    const bool ok = data && std::fread(data, 1, length, f) == length;
    std::fclose(f);
    if (!ok) {
        std::free(data);
        return 0;
    }
    *out = data;
    *size = size_t(length);
    return 1;
}

// Reduces a path to a lower-case name for comparison: "/games/Final.Disc.CUE" becomes
// "final.disc". Names are cut at 127 bytes, and out must hold 128.
void lm_path_stem(const char* path, char out[128]) {
    out[0] = '\0';
    if (!path) return;
    const char* name = file_name_part(path);
    size_t n = std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    // Only the last dot counts, and a name that starts with its only dot is kept whole instead of
    // becoming empty.
    if (dot && dot != name) n = size_t(dot - name);
    if (n > 127) n = 127;
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < n; ++i) out[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    out[n] = '\0';
}

void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (m) select_game_file(m, path, 0);
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

int launcher_model_rom_verified(const LauncherModel* m) {
    if (!m || !m->rom_chosen) return 0;
    // With no checksum to compare against, a file is never reported as verified. Otherwise every
    // kind of check the host supplies has to pass, not just one.
    if (!m->host.sha256_count && !m->host.sha1_count && !m->host.check_crc32) return 0;
    if (m->host.check_crc32 && !m->crc32_ok) return 0;
    if (m->host.sha256_count && !m->sha256_ok) return 0;
    return m->host.sha1_count ? m->sha1_ok : 1;
}

// ---- Discs ----

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->host.disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->host.disc_count <= 0) return -1;
    return lm::clamp_int(m->disc_selected, 0, m->host.disc_count - 1);
}

int launcher_model_disc_number(const LauncherModel* m, int i) { return valid_disc(m, i) ? disc_number_of(m, i) : 0; }

const char* launcher_model_disc_label(const LauncherModel* m, int i) { return valid_disc(m, i) ? m->disc_labels[i] : ""; }

// A path set for the disc hides the host's default. The result may point into the model, so
// callers copy it before changing the model.
const char* launcher_model_disc_path(const LauncherModel* m, int i) {
    if (!valid_disc(m, i)) return "";
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    return nonempty(m->host.discs[i].default_path) ? m->host.discs[i].default_path : "";
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
    if (!valid_disc(m, i) || !m->host.discs[i].default_path) return "";
    return file_name_part(m->host.discs[i].default_path);
}

int launcher_model_disc_ready(const LauncherModel* m, int i) {
    return valid_disc(m, i) && opens_for_reading(launcher_model_disc_path(m, i));
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
    int n = 0;
    for (int i = 0; m && i < m->host.disc_count; ++i) n += launcher_model_disc_ready(m, i);
    return n;
}

void launcher_model_select_disc(LauncherModel* m, int i) {
    // Choosing the current disc again does nothing, which avoids loading and checking its file a
    // second time.
    if (!valid_disc(m, i) || i == m->disc_selected) return;
    m->disc_selected = i;
    // A copy is needed because the pointer may lead into disc_paths, which match_disc can write
    // while the new file is being selected.
    const std::string path = launcher_model_disc_path(m, i);
    launcher_model_set_rom(m, path.c_str());
}

void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
    if (!valid_disc(m, i)) return;
    char resolved[512] = {0};
    if (lm_is_sbi_path(path)) {
        // The subchannel file is resolved against this disc's own path, not the game file chosen
        // at the moment.
        const std::string current = launcher_model_disc_path(m, i);
        if (current.empty() || !m->host.resolve_sbi) {
            copy_text(m->status_text, kSbiMessage);
            return;
        }
        if (!m->host.resolve_sbi(current.c_str(), path, resolved, sizeof resolved, m->status_text,
                                 sizeof m->status_text))
            return;
        resolved[sizeof resolved - 1] = '\0';
        m->status_text[sizeof m->status_text - 1] = '\0';
        path = resolved;
    }
    copy_text(m->disc_paths[i], path);
    // Only the selected disc changes the game file; for the others the path is just stored.
    if (i == m->disc_selected) {
        const std::string chosen = m->disc_paths[i];
        launcher_model_set_rom(m, chosen.c_str());
    }
}

// Takes the first disc that opens as a template and looks for the others by changing the number in
// its path. From "Game (Disc 1).cue" it tries "Game (Disc 2).cue" for disc 2. Returns how many
// discs it filled.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->host.disc_count < 2) return 0;
    int k = -1;
    for (int i = 0; i < m->host.disc_count && k < 0; ++i)
        if (launcher_model_disc_ready(m, i)) k = i;
    if (k < 0) return 0;
    const int f = disc_number_of(m, k);
    const std::string templ = launcher_model_disc_path(m, k);
    char from[16];
    std::snprintf(from, sizeof from, "%d", f);
    const size_t from_len = std::strlen(from);

    int filled = 0;
    for (int j = 0; j < m->host.disc_count; ++j) {
        const int e = disc_number_of(m, j);
        // Discs that already open are left alone, and so is one with the template's number, for
        // which the path would not change.
        if (j == k || e == f || launcher_model_disc_ready(m, j)) continue;
        bool done = false;
        // For disc 1 the forms tried are "disc 1", "disc1", "cd 1" and "cd1", in this order; the
        // first result that opens is taken.
        for (const char* marker : {"disc", "cd"}) {
            for (const char* sep : {" ", ""}) {
                if (done) break;
                const size_t mlen = std::strlen(marker), slen = std::strlen(sep);
                std::string out;
                int replaced = 0;
                // Replaces every occurrence, folders included, so "CD1/Game CD1.bin" becomes
                // "CD2/Game CD2.bin".
                for (size_t p = 0; p < templ.size();) {
                    const char* at = templ.c_str() + p;
                    const size_t digits_at = p + mlen + slen;
                    // The order of the tests matters: once marker and separator match, digits_at
                    // can't lie past the end, where compare would throw. The last test keeps "disc
                    // 1" from matching inside "disc 12".
                    if (strncasecmp(at, marker, mlen) == 0 && std::strncmp(at + mlen, sep, slen) == 0 &&
                        templ.compare(digits_at, from_len, from) == 0 &&
                        !std::isdigit(static_cast<unsigned char>(templ.c_str()[digits_at + from_len]))) {
                        // Copied from the template, not from the marker, so the letter case of the
                        // file name is kept.
                        out.append(at, mlen + slen);
                        out += std::to_string(e);
                        p = digits_at + from_len;
                        ++replaced;
                    } else {
                        out += templ[p++];
                    }
                }
                // Without a replacement the candidate would be the template itself, which opens,
                // and this disc would be given another disc's file.
                if (!replaced || out.size() > 511 || !opens_for_reading(out.c_str())) continue;
                launcher_model_set_disc_path(m, j, out.c_str());
                ++filled;
                done = true;
            }
        }
    }
    return filled;
}

// ---- Sidecars ----

int lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value) {
    if (!dir || !nonempty(name)) return 0;
    if (!value) value = "";
    std::string path = dir;
    // An empty dir gets no separator, since "/" would turn the name into a path at the root.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    if (path.size() >= 1100) return 0;
    return write_sidecar_text(path.c_str(), value) ? 1 : 0;
}

// Writes rom.cfg, disc.cfg and bios.cfg to each target folder, then tells the host about the same
// choice. Write failures are not passed on.
void lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return;
    const char* rom = m->rom_chosen ? m->rom_path : "";
    const char* bios = (m->host.offers_bios && m->settings.bios_path[0]) ? m->settings.bios_path : "";
    // One path per line: a path holding a line break cannot be written.
    const bool rom_ok = !has_line_break(rom), bios_ok = !has_line_break(bios);
    // disc.cfg holds the chosen file unless a set of two or more discs has at least one ready.
    // Then it has one line per disc in index order, with an empty line for a disc without a path,
    // so that line positions still match.
    std::string disc = rom;
    bool disc_ok = rom_ok;
    if (m->host.disc_count >= 2 && launcher_model_discs_ready_count(m) > 0) {
        std::string joined;
        bool clean = true;
        for (int i = 0; i < m->host.disc_count; ++i) {
            const char* p = launcher_model_disc_path(m, i);
            clean = clean && !has_line_break(p);
            if (i) joined += '\n';
            joined += p;
        }
        // A list longer than 4159 bytes is dropped and the single chosen path is written instead.
        if (joined.size() <= 4159) {
            disc = joined;
            disc_ok = clean;
        }
    }

    std::vector<std::string> dirs = {"."};
    char exe_dir[1024] = {0};
    if (gb_host_executable_dir(exe_dir) && exe_dir[0]) dirs.push_back(exe_dir);
    if (m->relaunch_exe[0]) {
        std::string d = m->relaunch_exe;
        const size_t cut = d.find_last_of("/\\");
        // Keeping the separator turns "/opt/run" into "/opt/" and "/run" into "/"; without it the
        // latter would be empty. A bare file name means the current folder.
        d = cut == std::string::npos ? std::string(".") : d.substr(0, cut + 1);
        if (d.size() < 1024) dirs.push_back(d);
    }
    for (const std::string& d : dirs) {
        if (rom_ok) lm_write_sidecar_in_dir(d.c_str(), "rom.cfg", rom);
        if (disc_ok) lm_write_sidecar_in_dir(d.c_str(), "disc.cfg", disc.c_str());
        if (bios_ok) lm_write_sidecar_in_dir(d.c_str(), "bios.cfg", bios);
    }

    // The pointer array lives only for the duration of the call. A host with several discs but no
    // report_disc_set gets the single-file report instead.
    if (m->host.disc_count > 1 && m->host.report_disc_set) {
        const char* paths[LAUNCHER_MAX_DISCS];
        for (int i = 0; i < m->host.disc_count; ++i) paths[i] = launcher_model_disc_path(m, i);
        m->host.report_disc_set(m->host.setup_user_data, paths, m->host.disc_count, bios);
    } else if (m->host.report_media) {
        m->host.report_media(m->host.setup_user_data, rom, bios);
    }
}

// ---- Password ----

void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    // Cleared first, so a missing or invalid record leaves an empty password. A configured record
    // path also rules out the text file, even when the record can't be read.
    m->password_text[0] = '\0';
    if (nonempty(m->host.password_record_path)) {
        std::FILE* f = host_open_read(m->host.password_record_path, ~size_t(0));
        if (!f) return;
        uint8_t rec[PASSWORD_RECORD];
        // An offset of 0 or less means the start of the file, the same rule that
        // launcher_model_password_commit uses for writing.
        bool ok = m->host.password_record_offset <= 0 || std::fseek(f, m->host.password_record_offset, SEEK_SET) == 0;
        ok = ok && std::fread(rec, 1, sizeof rec, f) == sizeof rec;
        std::fclose(f);
        if (!ok || std::memcmp(rec, kPasswordMagic, 8) != 0 || rec[8] != 1) return;
        const uint8_t* d = rec + 9;
        for (int i = 0; i < PASSWORD_DIGITS; ++i)
            if (d[i] < 1 || d[i] > 8) return;
        // The check byte is compared only after the magic, the byte at offset 8 and the digit
        // range have passed.
        if (password_check(d) != rec[21]) return;
        std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2],
                      d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (nonempty(m->host.password_text_path)) {
        std::FILE* f = host_open_read(m->host.password_text_path, ~size_t(0));
        if (!f) return;
        char line[128] = {0};
        // Reads only the first line, at most 127 characters of it; the line end is stripped before
        // it is shown.
        if (std::fgets(line, sizeof line, f)) {
            size_t n = std::strlen(line);
            while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
            copy_text(m->password_text, line);
        }
        std::fclose(f);
    }
}

int launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!m) return 0;
    if (nonempty(m->host.password_record_path)) {
        uint8_t digits[PASSWORD_DIGITS];
        // Parsed before the file is touched, so a mistyped password changes nothing on disk.
        if (!text || !parse_password(text, digits)) return 0;
        const size_t offset = m->host.password_record_offset > 0 ? size_t(m->host.password_record_offset) : 0;
        const size_t min_size = m->host.password_file_min_size > 0 ? size_t(m->host.password_file_min_size) : 2048;
        // The record sits inside a file the game owns: rewrite the whole file
        // through a renamed temporary so a failed write keeps the old one.
        std::vector<uint8_t> file;
        uint8_t* data = nullptr;
        size_t size = 0;
        if (lm_read_whole_file(m->host.password_record_path, &data, &size)) {
            file.assign(data, data + size);
            std::free(data);
        } else if (opens_for_reading(m->host.password_record_path)) {
            return 0;  // there but unreadable: never replace it blindly
        }
        // The file grows only when too small, filled with zeros, and is never cut. With the
        // default minimum, offset 0 gives 2048 bytes and offset 4000 gives 4022.
        const size_t want = std::max(min_size, offset + PASSWORD_RECORD);
        if (file.size() < want) file.resize(want, 0);
        // Taken after the resize, which may move the storage and would leave an earlier pointer
        // dangling.
        uint8_t* rec = file.data() + offset;
        std::memcpy(rec, kPasswordMagic, 8);
        rec[8] = 1;
        std::memcpy(rec + 9, digits, PASSWORD_DIGITS);
        rec[21] = password_check(digits);
        const bool ok = lumenkit_write_file_replacing(m->host.password_record_path, file.data(), file.size());
        // Reloaded even when the write failed, so that password_text shows what the file holds and
        // not what was typed.
        launcher_model_password_reload(m);
        return ok ? 1 : 0;
    }
    if (nonempty(m->host.password_text_path)) {
        // A null text is stored as an empty line. Unlike the record, this form accepts any text
        // without checking digits.
        const char* value = text ? text : "";
        std::string line = std::string(value) + "\n";
        const bool ok = lumenkit_write_file_replacing(m->host.password_text_path, line.data(), line.size());
        launcher_model_password_reload(m);
        return ok ? 1 : 0;
    }
    return 0;
}

}  // extern "C"
