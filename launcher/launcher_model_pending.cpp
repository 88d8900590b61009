// Weak placeholders for operations the model calls whose own files are
// still being written, so that the model links alone in the meantime. Each
// real definition overrides its placeholder; delete the placeholder in the
// commit that lands it.
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"

extern "C" {

#define LM_PENDING __attribute__((weak))

// Until the game-file checks land: remember the path and name, verify nothing.
LM_PENDING void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    lm::copy_text(m->rom_path, path);
    m->rom_chosen = m->rom_path[0] != '\0';
    const char* name = m->rom_path;
    for (const char* c = m->rom_path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    lm::copy_text(m->rom_display_name, m->rom_chosen ? name : "(none)");
    lm::copy_text(m->rom_size_label, "--");
    m->crc32_ok = m->sha256_ok = m->sha1_ok = false;
}

LM_PENDING void launcher_model_password_reload(LauncherModel* m) {
    if (m) m->password_text[0] = '\0';
}

// Until the BIOS checks land: a system without a BIOS is always ready.
LM_PENDING void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_ready = !m->offers_bios;
    m->bios_warning = m->bios_needs_rebuild = false;
    m->bios_status[0] = '\0';
}

LM_PENDING void launcher_binds_set_zapper(int, int) {}

}  // extern "C"
