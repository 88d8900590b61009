// The controller page (launcher view 2), the dashboard's controller card,
// the input-source list, the INPUT settings card and the Assist Tools page.
// The layout rules are plain functions for the tests.
#pragma once

#include "frontend/ui_theme.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

struct LauncherGamepads;
struct LauncherViewState;

// The page and the cards read the view's pictures and the controllers last
// polled; the page's Transfer Pak tile is the view's too.
void draw_controller_config_view(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void panel_controller_config_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void panel_controller_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void draw_source_selectables(const LauncherGamepads& gamepads, LauncherModel* model, int player_index);
void panel_input_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void draw_assist_tools(LauncherModel* model, const LauncherTheme& theme);

// Columns of the binding grid for a width (1 to 4).
int launcher_binds_grid_columns(float available_width, float cell_width);
// The row shown at grid position k, through the profile's grid order when
// its columns x rows equal the row count, else k itself.
int launcher_binds_grid_row(const LauncherSystemProfile* profile, int row_count, int k);
// Tile columns of the controller card: (width + gap) / (300 + gap), 1 to tiles.
int launcher_controller_tile_columns(float available_width, float gap, int tiles);

struct LauncherSourceEntry {
    char guid[40];
    char name[64];
    int instance_id;
    bool connected;
};
enum { LAUNCHER_MAX_SOURCE_ENTRIES = 32 };
// The controller entries of a player's source list, without duplicate GUIDs.
int launcher_source_entries(const LauncherModel* model, int player_index, const LauncherGamepadInfo* pads,
                            int pad_count, LauncherSourceEntry* out, int capacity);
// The page's auto map state: the next position (-1 idle) and its player.
int launcher_automap_position(void);
int launcher_automap_player(void);
void launcher_automap_stop(void);
