// Borders around the game picture: custom pictures found at start-up and
// the Super Game Boy cartridge's own border. Main thread, GL context current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kBorderWidth = 256;
constexpr int kBorderHeight = 224;
// The game picture's corner inside a border.
constexpr int kBorderGameX = 48;
constexpr int kBorderGameY = 40;

// Custom borders found at start-up and the Super Game Boy cartridge's own
// border: the front-end record's borders section. The units below are handed
// it, with the window (whose GL context textures need), the settings (the
// cartridge border's switch) and the registered machine where they look at
// those.
struct GBBorderState {
    std::vector<std::string> border_files;  // file names, byte-wise sorted
    std::string border_dir;
    int32_t border_idx = 0;
    bool border_enabled = false;
    std::string border_loaded_filename;
    // Why the chosen picture shows no border ("frame.png is 300x200, a border
    // must be 256x224"), for the settings window to say where it was
    // chosen; empty while it shows or none is chosen.
    std::string border_problem;
    unsigned border_texture = 0;
    unsigned sgb_cart_border_texture = 0;
    int32_t sgb_cart_border_revision = 0;
    bool sgb_cart_border_from_cache = false;
};

struct GBContext;
struct GBPrefsHooks;
struct GBSettingsState;
struct GBWindowState;

// The preferences' border hooks (the selected file, the cartridge border's
// cache), which read the record's borders section.
void border_install_prefs_hooks(GBPrefsHooks& hooks);
// The folder search alone (logs what it found).
void border_scan_folders(GBBorderState& borders);
void border_scan_and_apply(GBBorderState& borders, const GBWindowState& window);
void apply_border_change(GBBorderState& borders, const GBWindowState& window);
bool sgb_cart_border_active(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx);
// The border texture the next draw uses, 0 for none.
unsigned border_texture_for_draw(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx);
int border_content_width(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx);
int border_content_height(const GBBorderState& borders, const GBSettingsState& settings, const GBContext* ctx);
// The cartridge border's cache file for a game id; empty without one.
std::string sgb_cart_border_cache_path(const std::string& game_id);
void refresh_sgb_cart_border_texture(GBBorderState& borders, const GBWindowState& window,
                                     const GBSettingsState& settings, const GBContext* ctx,
                                     const std::string& game_id);
void borders_shutdown(GBBorderState& borders, const GBWindowState& window);
