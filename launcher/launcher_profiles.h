// The launcher library's constant table of systems: one profile per console
// with its binding rows, players, panels, pictures and file patterns. The
// model picks one from the host's system title; views only read them.
#pragma once

#include <cstdint>

#include "launcher/vuvazi_launcher_c.h"

extern "C" {

struct LauncherPadButton {
    const char* label;
    int32_t index;
};

struct LauncherPadMode {
    int32_t id;
    const char* label;
    int32_t button_count;
};

struct LauncherSystemProfile {
    const char* id;
    const char* display_title;
    const LauncherPadButton* pad_buttons;
    int32_t pad_button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    int32_t key_slots;  // 0 acts as 1
    const LauncherPadMode* pad_modes;
    int32_t pad_mode_count;
    int32_t pad_grid;
    const int32_t* pad_grid_order;
    int32_t pad_grid_columns;
    int32_t pad_grid_rows;
    int32_t save_mode;  // 0 none, 1 save row with the host's save_path, 2 memory cards
    int32_t save_slots;
    int32_t offers_ws_cells;
    int32_t media_is_disc;
    VuvaziLauncherCInspectDiscFn inspect_disc_default;
    int32_t hotkey_mask;
    const char* const* dashboard_panels;  // NULL-terminated panel ids
    const char* const* settings_panels;
    const char* const* controller_panels;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_type_label;
    const char* const* renderer_labels;  // two texts, or null
    int32_t fixed_sample_rate;
    const char* brand_image;
    const char* wordmark_image;
};

extern const LauncherPadButton kGbPadButtons[8];
extern const LauncherPadButton kGbaPadButtons[10];
extern const LauncherPadButton kSnesPadButtons[12];
extern const LauncherPadButton kGenesisPadButtons[12];
extern const LauncherPadButton kN64PadButtons[18];
extern const LauncherPadButton kPsxPadButtons[24];
extern const LauncherPadMode kGenesisPadModes[2];
extern const int32_t kSnesPadGridOrder[12];
extern const int32_t kN64PadGridOrder[18];
extern const char* const kGbScreenKindNames[7];
extern const char* const kGbaScreenKindNames[5];
extern const char* const kGbRomPatterns[3];
extern const char* const kPanelsDashboardCommon[];
extern const char* const kPanelsDashboardPsx[];
extern const char* const kPanelsDashboardN64[];
extern const char* const kPanelsDashboardNds[];
extern const char* const kPanelsSettingsGb[];
extern const char* const kPanelsSettingsPsx[];
extern const char* const kPanelsSettingsHotkeys[];
extern const char* const kPanelsSettingsGba[];
extern const char* const kPanelsSettingsNds[];
extern const char* const kPanelsControllerCommon[];

extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;

// The profile whose title matches `system_title` as a whole, ignoring ASCII
// case; null when none does.
const LauncherSystemProfile* launcher_profile_for_title(const char* system_title);

}  // extern "C"
