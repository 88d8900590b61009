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

// The border list, choice and textures live in gb_frontend().borders.
void border_install_prefs_hooks(void);
// The folder search alone (logs what it found).
void border_scan_folders(void);
void border_scan_and_apply(void);
void apply_border_change(void);
bool sgb_cart_border_active(void);
// The border texture the next draw uses, 0 for none.
unsigned border_texture_for_draw(void);
int border_content_width(void);
int border_content_height(void);
std::string sgb_cart_border_cache_path(void);
void refresh_sgb_cart_border_texture(void);
void borders_shutdown(void);
