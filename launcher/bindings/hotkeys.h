// Game hotkeys kept in the KeyMap section of a configuration file, the
// HOTKEYS settings card, and the INI upsert the stores share.
#pragma once

#include "frontend/ui_theme.h"
#include "launcher/launcher_model.h"

struct LauncherViewState;

enum { LAUNCHER_HOTKEY_COUNT = 16 };

extern const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT];
extern const char* const kHotkeyDef[LAUNCHER_HOTKEY_COUNT];

// The "%s = %s" line of `key` in `section`, every other line kept. The file
// is replaced through a temporary; an existing file that cannot be read is
// left alone, and keys or values holding CR or LF are refused. 1 when the
// file was written.
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
bool line_is_key_ex(const char* line, const char* key, bool allow_comment);
// The value a captured hotkey is stored as ("Ctrl+Alt+Shift+<key>"; empty
// for keycode 0 or a key SDL has no name for), at most 63 characters.
void launcher_hotkey_value(int keycode, int modifiers, char out[64]);
// The hotkeys the card shows: the profile's mask (0x7FF without a profile),
// with the three solar hotkeys when the host offers the solar sensor.
int launcher_hotkey_visible_mask(const LauncherModel* model);

void panel_hotkeys_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
