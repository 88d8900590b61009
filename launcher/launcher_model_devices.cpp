// Battery saves, memory cards and Transfer Pak ports. A save is the
// player's progress: every step that replaces or removes one first needs a
// complete ".bak" copy, and the replacement itself lands through a renamed
// temporary so a failed write keeps the old save.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/lumenkit_file.h"
#include "launcher/lumenkit_memcard.h"

using lm::copy_text;
using lm::nonempty;

namespace {

// stat follows symbolic links, so a link to a regular file passes, while a directory, a FIFO or a
// device does not.
bool is_regular_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// A complete copy of an existing save beside it; true when there is no save.
bool back_up_save(const char* save) {
    // With no save there is nothing to lose, so callers may go on. Something that exists but is no
    // regular file makes lm_copy_file return 0, which stops the caller before it changes anything.
    if (!exists(save)) return true;
    const std::string bak = std::string(save) + ".bak";
    return lm_copy_file(save, bak.c_str()) == 1;
}

bool valid_slot(int slot) { return slot == 0 || slot == 1; }
// Takes a null model as well, so the port functions need no null check of their own before reading
// the host's port count.
bool valid_port(const LauncherModel* m, int port) { return m && port >= 0 && port < m->host.tpak_port_count; }

}  // namespace

extern "C" {

// Streams the source through the file writer in pieces of up to 8192 bytes and returns 1 only when
// the final commit succeeds. On a read error the writer is aborted instead.
int lm_copy_file(const char* from, const char* to) {
    if (!nonempty(from) || !nonempty(to) || !is_regular_file(from)) return 0;
    std::FILE* in = host_open_read(from, size_t(64) << 20);
    if (!in) return 0;
    LumenkitFileWriter w;
    if (!lumenkit_writer_open(&w, to)) {
        std::fclose(in);
        return 0;
    }
    char piece[8192];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, in)) > 0) lumenkit_writer_put(&w, piece, got);
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart before fclose. Without it a half-read source would be committed as a full copy.
    const bool read_ok = !std::ferror(in);
    std::fclose(in);
    if (!read_ok) {
        lumenkit_writer_abort(&w);
        return 0;
    }
    return lumenkit_writer_commit(&w) ? 1 : 0;
}

int launcher_model_import_sram(LauncherModel* m, const char* path) {
    if (!m || !nonempty(m->host.save_path) || !nonempty(path)) return 0;
    // The order matters: the backup must be finished before the copy below replaces the save.
    if (!back_up_save(m->host.save_path)) return 0;
    return lm_copy_file(path, m->host.save_path);
}

int launcher_model_clear_sram(LauncherModel* m) {
    if (!m || !nonempty(m->host.save_path)) return 0;
    // Clearing a save that is not there counts as success and leaves an earlier ".bak" as it is.
    if (!exists(m->host.save_path)) return 1;
    if (!back_up_save(m->host.save_path)) return 0;
    return std::remove(m->host.save_path) == 0 ? 1 : 0;
}

// ---- Memory cards ----

void lm_inspect_memcard(LauncherModel* m, int slot) {
    if (!m || !valid_slot(slot)) return;
    // Both flags drop first, so every early return below leaves the slot uninspected. The old
    // block mask may stay, since launcher_model_memcard_blocks_used reads it only when the
    // inspected flag is set.
    m->memcard_inspected[slot] = false;
    m->memcard_formatted[slot] = false;
    const char* path = m->settings.memcard_path[slot];
    if (!m->host.inspect_memcard || !path[0]) return;
    VuvaziLauncherCMemcardInfo info;
    std::memset(&info, 0, sizeof info);
    if (!m->host.inspect_memcard(path, &info)) return;
    uint16_t blocks = 0;
    // Bit b stands for block b: with blocks 0, 2 and 5 used the mask is 1 + 4 + 32 = 0x25.
    for (int b = 0; b < 15; ++b)
        if (info.block_used[b]) blocks = uint16_t(blocks | (1u << b));
    m->memcard_blocks[slot] = blocks;
    m->memcard_inspected[slot] = true;
    m->memcard_formatted[slot] = info.formatted != 0;
}

// Returns a bit mask, not a count: 0x09 means that blocks 0 and 3 are used.
int launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
    if (!m || !valid_slot(slot)) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_blocks[slot];
    // A newly formatted card, or one that the host's inspector could not read, shows as empty
    // instead of as the sample.
    if (m->memcard_created[slot] || m->host.inspect_memcard) return 0;
    // No profile carries a default inspection: the card row shows a fixed
    // sample instead.
    return slot == 0 ? 0x25 : 0x09;
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
    if (!m || !valid_slot(slot)) return;
    copy_text(m->settings.memcard_path[slot], path);
    m->memcard_created[slot] = false;
    lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (!m || !valid_slot(slot)) return;
    m->settings.memcard_inserted[slot] = m->settings.memcard_inserted[slot] ? 0 : 1;
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
    if (!m || !valid_slot(slot) || !nonempty(path)) return;
    // The slot takes the new path only after formatting returned 0, so a failure keeps the card
    // chosen before.
    if (lumenkit_memcard_format_file(path) != 0) return;
    copy_text(m->settings.memcard_path[slot], path);
    lm_inspect_memcard(m, slot);
    m->memcard_created[slot] = true;
}

// ---- Transfer Pak ----

void lm_inspect_tpak(LauncherModel* m, int port) {
    // Checked against the fixed number of ports, not the host's count as in valid_port.
    if (!m || port < 0 || port >= VUVAZI_TPAK_PORTS) return;
    std::memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_inspected[port] = false;
    const char* cart = m->settings.tpak_rom[port];
    if (!m->host.inspect_tpak || !cart[0]) return;
    LauncherTpakInfo info;
    std::memset(&info, 0, sizeof info);
    const char* save = m->settings.tpak_save[port][0] ? m->settings.tpak_save[port] : nullptr;
    if (!m->host.inspect_tpak(cart, save, &info, m)) return;
    // Copied only after success, so a refused inspection leaves the zeros set above.
    m->tpak_info[port] = info;
    m->tpak_inspected[port] = true;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
    if (!valid_port(m, port)) return;
    copy_text(m->settings.tpak_rom[port], path);
    // Choosing a cartridge turns the port on even if it was switched off before; an empty path
    // leaves the flag alone.
    if (m->settings.tpak_rom[port][0]) m->settings.tpak_enabled[port] = 1;
    lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
    if (!valid_port(m, port)) return;
    copy_text(m->settings.tpak_save[port], path);
    lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
    if (!valid_port(m, port)) return;
    m->settings.tpak_rom[port][0] = '\0';
    m->settings.tpak_save[port][0] = '\0';
    m->settings.tpak_enabled[port] = 0;
    lm_inspect_tpak(m, port);
}

// The flag has three states: positive is on, negative is off, and 0 follows whether a cartridge
// path is set.
int launcher_model_tpak_enabled(const LauncherModel* m, int port) {
    if (!valid_port(m, port)) return 0;
    const int flag = m->settings.tpak_enabled[port];
    return flag > 0 || (flag == 0 && m->settings.tpak_rom[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel* m, int port) {
    if (!valid_port(m, port)) return;
    int& flag = m->settings.tpak_enabled[port];
    // An undecided 0 becomes the opposite of what launcher_model_tpak_enabled reports for it: with
    // a cartridge it reads as on, so it turns to -1. Toggling never stores 0 again.
    if (flag > 0)
        flag = -1;
    else if (flag < 0)
        flag = 1;
    else
        flag = m->settings.tpak_rom[port][0] ? -1 : 1;
}

}  // extern "C"
