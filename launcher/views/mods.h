// The Mods view's pages: the ROM PATCH card, the installed-packages page and
// the features page, drawn every frame from the host's mods provider. The
// rules they decide by (search matches, the author line's pieces, the
// integer editor's grid, the features' order, enable or disable all) are
// plain functions for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/ui_theme.h"
#include "game/vuvazi_mods_c.h"
#include "launcher/launcher_model.h"

struct LauncherPickerState;

// ---- ROM PATCH card ----

void draw_rom_patch(LauncherPickerState& picker, LauncherModel* model, const LauncherTheme& theme);
// The verdict's colour: success for 1, accent for 0 or below, else warning.
const LauncherColor& rom_patch_verdict_colour(int status, const LauncherTheme& theme);

// ---- shared by both pages ----

// The provider's last error (or a plain failure text) into the mods status.
void mod_note_error(LauncherModel* model);
// True when the provider offers features, and with them the features page.
bool mod_features_provided(const VuvaziLauncherCModCallbacks* mods);

// The whole query (ASCII case folded) inside title, id, author and
// description joined by single blanks; an empty query matches.
bool mod_text_matches(const char* query, const VuvaziLauncherCModPackage& package);
// The same rule over a feature's texts (name, id, group, author,
// description, package title and id, status, then the stability word).
bool mod_feature_matches(const char* query, const VuvaziLauncherCModFeature& feature);

// One stretch of an author line: plain text, or a link name with its URL.
struct ModAuthorPiece {
    std::string text;
    std::string url;  // empty for plain text
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const VuvaziLauncherCModAuthorLink* links,
                                              int count);
// "by: " and the author text with its link names drawn as links.
void draw_linkified_mod_author(const char* author, const VuvaziLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme);

// Option editors: one row each; true when the user committed a new value,
// written as text (at most 127 characters) into out_value (128 bytes).
bool draw_mod_text_option(const VuvaziLauncherCModOption& option, char* out_value);
bool draw_mod_integer_option(const VuvaziLauncherCModOption& option, char* out_value);
// The integer editor's rules: the parsed value text (min when it does not
// parse whole or overflows), and a number clamped to min..max and snapped
// down to the grid of min plus whole steps (a step below 1 counts as 1).
int64_t mod_integer_parse(const char* text, int64_t min);
int64_t mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step);
// Forgets the editors' per-field state (tests).
void mod_editors_reset(void);

// The package file extension and picker label, with their defaults.
const char* mod_extension(const VuvaziLauncherCModCallbacks* mods);
const char* mod_file_type_label(const VuvaziLauncherCModCallbacks* mods);

// ---- packages page ----

void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);

// ---- features page ----

struct ModFeatureListItem {
    int32_t index;  // the provider's feature index
    VuvaziLauncherCModFeature feature;
};

void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);
// group, then name, then package id, then id, byte-wise ascending.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// The features listed for the current search, in list order.
std::vector<ModFeatureListItem> mod_feature_list(const LauncherModel* model);
// Switches every feature to `enable`; the first failure switches the ones
// changed so far back (last first) and reports.
void set_all_mod_features(LauncherModel* model, bool enable);
void draw_mod_feature_option(LauncherModel* model, const VuvaziLauncherCModFeature& feature,
                             const VuvaziLauncherCModOption& option);
