// The views of hosts other than this game's own: first-run setup and its
// progress window, the SYSTEM card with the BIOS and optimisation prompts,
// the SAVES card (save row and memory-card slots), and the Transfer Pak,
// solar-sensor and identity cards. None of them shows for the Game Boy
// host; they follow what a host declares. What they decide (wording
// platform, text cuts, slot columns, picture sizes, tile widths, save
// lines) are plain functions for tests.
#pragma once

#include <functional>
#include <string>

#include "frontend/ui_theme.h"
#include "launcher/launcher_model.h"

struct LauncherPickerState;
struct LauncherViewState;

// ---- first-run setup ----

enum SetupPlatform { SETUP_PLAT_GENERIC = 0, SETUP_PLAT_PSX = 1, SETUP_PLAT_GBA = 2, SETUP_PLAT_SNES = 3 };

// The non-empty needle occurs in the non-null text, ASCII letters compared
// without case.
bool setup_plat_contains_ci(const char* text, const char* needle);
// The wording platform for a system title.
int setup_platform_of(const char* system_title);

extern const char* const kDumpPatterns[7];
extern const char* const kPsxDiscPrep[3];
extern const char* const kDiscPatterns[5];
extern const char* const kZipPatterns[1];
extern const char* const kBiosPatterns[2];

// The toolchain project's page, its release page and the disc-dumping
// tool's page: all under one site of ours.
extern const char kSetupSite[];
std::string setup_toolchain_url(void);
std::string setup_releases_url(void);
std::string setup_dumper_url(void);

// The longest prefix of `text` (cut at a UTF-8 character start) that
// `fits` accepts with "…" appended, plus "…"; the text itself when it fits
// whole. "…" alone when no prefix fits.
std::string lk_cut_to_fit(const std::string& text, const std::function<bool(const std::string&)>& fits);

// The wizard asks for its files through the view record's pickers and shows
// the disc verdict with its pictures.
void draw_setup_wizard_modal(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
// The main loop's name for it.
void draw_setup_wizard(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);

// ---- SYSTEM card and its prompts ----

void draw_system_controls(LauncherPickerState& picker, LauncherModel* model, const LauncherTheme& theme);
void panel_system_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
// The prompts the model raises: switching the BIOS, a BIOS that blocks PLAY,
// and the optimisation and FMV-timing jobs.
void draw_bios_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_bios_play_prompt(LauncherModel* model, const LauncherTheme& theme);
void draw_pgo_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_fmv_timing_confirm_modal(LauncherModel* model, const LauncherTheme& theme);

// ---- saves card ----

// The memory-card slots a profile shows: its save_slots when 1 or 2, else 2.
int save_slot_count(const LauncherModel* model);
// Columns for `slots` cards in `available` pixels; the card width to `width`.
int save_columns(float available, int slots, float gap, float* width);
// Whether the fill form stays: it was asked for and more than 180 pixels remain.
bool save_fill_keeps(bool fill, float available_height);
struct MemcardPictureSize {
    float w, h;
};
MemcardPictureSize memcard_picture_size(bool fill, float available_width, float available_height);
// Set bits among bits 0..14.
int memcard_used_count(int blocks);
// The cell size of the block strip for a slot width.
float memcard_cell_size(float available_width);
// The part of a path after its last '/' or '\'.
const char* lk_path_leaf(const char* path);
// The save's name cut to `width` pixels as the save row shows it (at most
// 127 bytes); `measure` gives a text's width.
std::string save_name_cut(const char* name, float width, const std::function<float(const std::string&)>& measure);

// The view record's section of the saves card: the password being edited.
struct LauncherSavesCardState {
    bool password_editing = false;
    char password_buf[128] = {0};
};

// A memory-card slot; its picture is the view's, and it fills the height
// left when the dashboard's layout asks it to.
void draw_memcard_slot(const LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme, int slot);
void panel_save_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);

// ---- Transfer Pak, solar sensor, identity ----

// The view record's section of the Transfer Pak card: the port a tile asked
// the dialog for (-1 none) and the port the open dialog shows.
struct LauncherTpakCardState {
    int open_request = -1;
    int modal_slot = -1;
};

// Tile width for n ports in `available` pixels.
float tpak_tile_width(float available, int ports, float gap);
// The cartridge picture (of the view's five) a port shows.
int tpak_picture_index(const LauncherModel* model, int port);
// The cartridge's name: the inspected title, else the file's name.
std::string tpak_cart_name(const LauncherModel* model, int port);
// "Trainer %s  ·  ID %s", "Trainer %s" or "No save data" (at most 79 bytes).
std::string tpak_save_line(const LauncherModel* model, int port);
// The battery save's name, or "Default (runtime chooses)".
std::string tpak_save_name(const LauncherModel* model, int port);
// What the full-sun slider shows: 900 for 0 or less.
int solar_full_sun_shown(int stored);

// The view record's section of the solar-sensor card: the postal code and
// country being edited.
struct LauncherSolarCardState {
    bool zip_editing = false;
    char zip_buf[16] = {0};
    bool country_editing = false;
    char country_buf[8] = {0};
};

void draw_tpak_tile(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme, int port);
void draw_tpak_modal(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
// The main loop's name for the dialog.
void draw_tpak_dialog(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void panel_tpak_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void draw_solar_controls(LauncherSolarCardState& card, LauncherModel* model, const LauncherTheme& theme);
void panel_solar_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void panel_identity_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
