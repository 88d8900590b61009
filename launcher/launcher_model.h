// The launcher's whole state for one launcher window: one plain record, no
// heap memory (texts in fixed buffers, host lists only pointed at), built by
// launcher_model_init from the host's records and copied back by
// launcher_model_commit. Views read fields directly and change them only
// through the launcher_model_ operations. Every operation treats a null
// model as a no-op. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_profiles.h"
#include "launcher/vuvazi_launcher_c.h"

extern "C" {

enum {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST_TOOLS = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
    LAUNCHER_VIEW_NETPLAY_MODE = 8,
    LAUNCHER_VIEW_NETPLAY_SIGNIN = 9,
};

enum { LAUNCHER_EXIT_RUNNING = 0, LAUNCHER_EXIT_PLAY = 1, LAUNCHER_EXIT_QUIT = 2, LAUNCHER_EXIT_RELAUNCH = 3 };

enum { LAUNCHER_MAX_DISCS = 8, LAUNCHER_LABEL = 32, LAUNCHER_HOTKEYS = 16, LAUNCHER_CAMERA_KEYS = 12 };

struct LauncherModel {
    // 1. What the host offers: one copy of its record, normalised once by
    // launcher_model_init (text defaults, clamps, flags as 0 or 1, the
    // setup fields only with setup, the toolchain calls only with a
    // toolchain step, the player count limited to the profile, the disc
    // table cut to its leading usable records). Zero when no host is
    // given, apart from those defaults.
    VuvaziLauncherCHostConfig host;

    // 2. What the model works out from the host's offer.
    const LauncherSystemProfile* profile;
    bool has_save;
    bool netplay_enabled;  // offered, and a netplay table given
    bool msu1_offer_pending;
    bool msu1_handled;
    char password_text[128];
    bool zapper_mouse;
    bool zapper_crosshair;
    uint16_t memcard_blocks[2];
    bool memcard_inspected[2];
    bool memcard_formatted[2];
    bool memcard_created[2];
    LauncherTpakInfo tpak_info[VUVAZI_TPAK_PORTS];
    bool tpak_inspected[VUVAZI_TPAK_PORTS];
    int32_t assist_defaults[2 * VUVAZI_ASSIST_ACTIONS];  // keys, then pads

    // 3. ROM patch.
    char patch_text[512];
    int32_t patch_status;  // 0 none, 1 works, 2 rejected, 3 changes code the build lacks
    char patched_rom_path[512];
    char patched_sha1_hex[41];

    // 4. Game file and discs.
    bool rom_chosen;
    char rom_path[512];
    char rom_sha1_hex[41];
    char rom_display_name[128];
    char rom_size_label[48];  // "--" when unreadable
    bool crc32_ok;
    bool sha256_ok;
    bool sha1_ok;
    int32_t disc_selected;  // -1 without discs
    char disc_paths[LAUNCHER_MAX_DISCS][512];
    char disc_labels[LAUNCHER_MAX_DISCS][32];
    VuvaziLauncherCDiscInfo disc_identity;
    char status_text[256];

    // 5. Settings.
    VuvaziLauncherCSettings settings;
    VuvaziLauncherCSettings defaults;
    bool has_defaults;

    // 6. Shell state.
    int32_t view;
    int32_t exit_code;
    int32_t selected_player;
    bool skip_prompt_open;
    bool restore_prompt_open;
    bool setup_needed;
    char relaunch_exe[512];

    // 7. Background jobs, BIOS and setup, netplay, mods.
    bool job_running;
    float job_spinner;
    float job_progress;  // -1 unknown
    char job_title[128];
    char error_text[256];
    bool build_done;
    uint64_t job_token;  // the run this model's job belongs to
    bool pgo_confirm_open;
    bool fmv_timing_confirm_open;

    bool bios_ready;
    bool bios_warning;
    bool bios_needs_rebuild;
    char bios_status[256];
    bool bios_confirm_open;
    char bios_pending_path[512];
    bool setup_resume_after_bios;
    bool bios_trial_active;
    char bios_saved_path[512];
    bool bios_play_prompt_open;
    int32_t setup_step;
    bool toolchain_auto_download;
    bool toolchain_ready;
    bool toolchain_update_available;
    bool toolchain_update_skipped;
    char toolchain_installed[64];
    char toolchain_latest[64];
    char toolchain_zip_path[512];

    bool np_opened_at_start;
    bool np_start_text_set;
    char np_start_text[96];
    int32_t np_mode;
    bool np_list_requested;
    int32_t np_selected_lobby;
    char np_status[160];
    char np_name_edit[64];
    bool np_name_modal_open;
    bool np_name_prompted;
    char np_name_error[128];
    char np_lobby_name_error[128];
    bool np_host_modal_open;
    bool np_network_modal_open;
    bool np_password_modal_open;
    bool np_moderation_modal_open;
    bool np_report_modal_open;
    bool np_direct_modal_open;
    bool np_automatch_modal_open;
    bool np_match_popup_open;
    bool np_lobby_settings_open;
    bool np_lobby_mods_open;
    char np_report_message_id[40];
    char np_report_name[64];
    int32_t np_report_reason;
    char np_report_note[512];
    char np_report_error[160];
    char np_lobby_url[256];
    char np_host_lobby_name[96];
    char np_host_password[64];
    char np_host_port[16];
    char np_host_address[64];
    char np_preferred_address[64];
    int32_t np_host_address_count;
    NetplayHostAddress np_host_addresses[8];
    bool np_lan_lobby;
    char np_lan_address[96];
    bool np_host_lan_only;
    char np_direct_address[64];
    char np_direct_port[16];
    char np_join_password[64];
    int32_t np_input_delay;
    bool np_manual_delay;
    int32_t np_prediction;
    bool np_manual_prediction;
    bool np_rollback;
    bool np_sync_flag_1;
    bool np_sync_flag_2;
    char np_public_address[64];
    bool np_public_address_fetched;
    int32_t np_host_max_players;
    int32_t np_lobby_seats;
    char np_lobby_chat_input[256];
    uint32_t np_lobby_chat_serial;
    bool np_lobby_chat_focus;
    char np_server_chat_input[256];
    uint32_t np_server_chat_serial;
    bool np_server_chat_focus;

    int32_t mods_selected_feature;
    int32_t mods_selected_package;
    int32_t mods_tab;  // 0 features, 1 packages
    char mods_search[96];
    char mods_status[256];

    // 8. Binding capture, pad identity and binding labels.
    bool capturing;
    int32_t capture_row;
    int32_t capture_secondary;
    bool capture_pad;
    bool map_all;
    bool map_all_pad;
    int32_t map_all_step;
    bool capture_accepts_mouse;
    bool camera_capturing;
    int32_t camera_index;
    bool capture_assist;
    bool hotkey_capturing;
    int32_t hotkey_index;
    int32_t pad_instance_id[VUVAZI_PLAYERS];
    char pad_name[VUVAZI_PLAYERS][64];
    char bind_key_labels[VUVAZI_PLAYERS][VUVAZI_BIND_ROWS][LAUNCHER_LABEL];
    char bind_key2_labels[VUVAZI_PLAYERS][VUVAZI_BIND_ROWS][LAUNCHER_LABEL];
    char bind_pad_labels[VUVAZI_PLAYERS][VUVAZI_BIND_ROWS][LAUNCHER_LABEL];
    char camera_key_labels[LAUNCHER_CAMERA_KEYS][LAUNCHER_LABEL];
    char hotkey_labels[LAUNCHER_HOTKEYS][LAUNCHER_LABEL];
    // The binding page's status line after a key was taken from the button
    // or the game window's shortcut that had it; empty otherwise. While
    // `bind_note_gather` is set (an auto map runs) each taking adds its
    // sentence instead of replacing the line.
    char bind_note[768];
    bool bind_note_gather;
    // Set when a binding change could not be written (where and why): what
    // the page shows is then not what the game and the next start get.
    char save_note[512];
    // Room for the game's window on this screen (the usable area less the
    // window manager's frame); 0 when not known.
    int32_t game_room_w, game_room_h;
    // What the game's window frames at 1x when it starts in a border (the
    // picture within it), 0 x 0 for the bare picture: taken at init from
    // launcher_model_set_framed_size.
    int32_t framed_w, framed_h;
};

// Builds the model; any argument may be null (defaults apply).
// The border the game's window will start in, from the host before its
// window runs (0 x 0: none); models made afterwards take it, so that the
// scale the launcher names is the one the window gets.
void launcher_model_set_framed_size(int32_t width, int32_t height);
void launcher_model_init(LauncherModel* model, const VuvaziLauncherCSettings* settings,
                         const VuvaziLauncherCHostConfig* host, const char* rom_path);
// Copies the edited settings into `out` (when non-null) and returns `out`.
VuvaziLauncherCSettings* launcher_model_commit(const LauncherModel* model, VuvaziLauncherCSettings* out);

extern const char* const kP1Defaults[12];

// ---- Views and prompts ----
void launcher_model_set_view(LauncherModel* model, int view);
// Escape or Backspace pressed with nothing else taking keys (no text
// field, no dialog): the Mods page goes back to the dashboard. 1 when the
// view changed.
// The page a page's "< Back" leads to, -1 for none (the dashboard, the lobby).
int launcher_back_view(int view);
// Escape or Backspace pressed on a page (no field, capture or list taking
// them): the page its "< Back" leads to is shown; 1 when it was.
int launcher_model_back_key(LauncherModel* model, int escape, int backspace);
void launcher_model_open_config(LauncherModel* model, int player);
int launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
const char* launcher_view_name(int view);

// ---- Display ----
int launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_set_scale(LauncherModel* model, int scale);
const char* launcher_model_scale_label(const LauncherModel* model);
int launcher_model_cycle_fullscreen(LauncherModel* model);
void launcher_model_set_fullscreen(LauncherModel* model, int mode);
int launcher_model_toggle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
// The scale the game's window opens at: the chosen one stepped down until
// the picture fits the room the screen has (the game's own rule); the
// chosen one while the room is not known.
int launcher_model_scale_in_force(const LauncherModel* model);
// "" while the chosen scale fits, else the line that says so and names the
// scale the game uses. Returns `out`.
const char* launcher_model_scale_note(const LauncherModel* model, char* out, size_t size);
int launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead(LauncherModel* model, int frames);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
int launcher_model_aspect_offered(const LauncherModel* model, int aspect);
int first_offered_aspect(const LauncherModel* model);
int aspect_choice_count(const LauncherModel* model);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
int launcher_model_ws_cells_delta(LauncherModel* model, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
int launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
int launcher_model_renderer_count(const LauncherModel* model);
const char* launcher_model_renderer_label_at(const LauncherModel* model, int index);
const char* launcher_model_renderer_label(const LauncherModel* model);
void launcher_model_set_renderer(LauncherModel* model, int index);
void launcher_model_set_vsync(LauncherModel* model, int mode);
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
int launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
int launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
int launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
int launcher_model_toggle_geometry_correction(LauncherModel* model);
int launcher_model_toggle_perspective_texturing(LauncherModel* model);
int launcher_model_geometry_correction_inert(const LauncherModel* model);
void launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
// The "Screen model" row's note, or null: the Game Boy Color host's game is
// a colour game, on which the monochrome looks change nothing.
const char* launcher_model_screen_kind_note(const LauncherModel* model);
int launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
int launcher_model_toggle_spu_hq(LauncherModel* model);
int launcher_model_toggle_skip_fmv(LauncherModel* model);
int launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
int launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);

// ---- Audio ----
int launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
int launcher_model_volume_delta(LauncherModel* model, int delta);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);

// ---- Saves, memory cards, Transfer Pak and other devices ----
// Both keep the old save intact on any failure: the import lands through a
// temporary file renamed over the save, and neither goes on without a
// complete ".bak" copy of an existing save. 1 when done, 0 otherwise.
int launcher_model_import_sram(LauncherModel* model, const char* path);
int launcher_model_clear_sram(LauncherModel* model);
int launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
void lm_inspect_memcard(LauncherModel* model, int slot);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
int launcher_model_tpak_enabled(const LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);
void lm_inspect_tpak(LauncherModel* model, int port);
int launcher_model_multitap_available(const LauncherModel* model);
int launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_visible_player_count(const LauncherModel* model);
int launcher_model_multitap_analog_available(const LauncherModel* model);
int launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
int launcher_model_virtual_stylus_available(const LauncherModel* model);
int launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int source);
void launcher_model_set_solar_manual_step(LauncherModel* model, int step);
void launcher_model_set_solar_full_sun(LauncherModel* model, int watts);

// Copies a file in 8 KiB pieces; 1 only when every byte reached `to` and it
// was closed cleanly.
int lm_copy_file(const char* from, const char* to);

// ---- Player input ----
void launcher_model_set_source(LauncherModel* model, int player, int source, int instance_id, const char* name,
                               const char* guid);
void launcher_model_cycle_player_src(LauncherModel* model, int player);
void apply_default_pad_mode_for_source(LauncherModel* model, int player);
void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
int launcher_model_active_button_count(const LauncherModel* model, int player);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta);
void launcher_model_set_deadzone(LauncherModel* model, int player, int value);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int button, int row);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);
const char* launcher_model_player_src_label(const LauncherModel* model, int player);

void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);

int launcher_model_begin_capture(LauncherModel* model, int row);
int launcher_model_begin_capture_slot(LauncherModel* model, int row, int slot);
int launcher_model_begin_pad_capture(LauncherModel* model, int row);
void launcher_model_begin_assist_capture(LauncherModel* model, int index, int pad);
void launcher_model_set_captured_key(LauncherModel* model, int code);
void launcher_model_set_captured_pad(LauncherModel* model, int code);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int index);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int index);
void launcher_model_cancel_camera_capture(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);

extern const int32_t kPsxGamepadBindOrder[24];
extern const char* const kButtonNames[12];
extern const char* const kHotkeyNames[16];
const char* launcher_button_name(int index);
const char* launcher_hotkey_name(int index);

// ---- Game file, discs, sidecars and password ----
// Selects the game file (null or empty: none), hashes it against the host's
// checks and re-runs the host patch check when a patch is enabled.
void launcher_model_set_rom(LauncherModel* model, const char* path);
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
int launcher_model_rom_verified(const LauncherModel* model);
int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int index);
const char* launcher_model_disc_label(const LauncherModel* model, int index);
const char* launcher_model_disc_path(const LauncherModel* model, int index);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int index);
int launcher_model_disc_ready(const LauncherModel* model, int index);
int launcher_model_discs_ready_count(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int index);
void launcher_model_set_disc_path(LauncherModel* model, int index, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* model);
void lm_persist_setup_sidecars(LauncherModel* model);
void launcher_model_password_reload(LauncherModel* model);
// 1 when the password was stored (the record or the text file).
int launcher_model_password_commit(LauncherModel* model, const char* text);

// No cartridge of the library's systems comes near this; a bigger file is
// a mistaken pick and is not read (discs are never hashed).
#define LM_MAX_WHOLE_FILE (512ull << 20)
int lm_is_sbi_path(const char* path);
// A new malloc'd buffer with the whole file (1 byte for an empty one); 0
// when it cannot be opened, sized or read, or is over LM_MAX_WHOLE_FILE.
int lm_read_whole_file(const char* path, uint8_t** out, size_t* size);
int lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);
void lm_path_stem(const char* path, char out[128]);

// ---- ROM patch ----
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// 1 when PLAY may go on.
int launcher_model_prepare_rom_patch(LauncherModel* model);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);
int lm_check_host_patch(LauncherModel* model);

// ---- BIOS, setup gating and launch checks ----
void launcher_model_refresh_bios_status(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
void launcher_model_bios_confirm_accept(LauncherModel* model);
int launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
int launcher_model_setup_needs_bios_regen(const LauncherModel* model);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
int launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
void lm_bios_kick_generate(LauncherModel* model);
int launcher_model_can_launch(const LauncherModel* model);
int launcher_model_netplay_disc_ok(const LauncherModel* model);
int launcher_model_setup_media_confirm_only(const LauncherModel* model);
int launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
int launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
// Ends a tentative BIOS switch: kept (sidecars written) or rolled back.
void lm_bios_trial_keep(LauncherModel* model);
void lm_bios_trial_undo(LauncherModel* model);

// ---- Background preparation jobs ----
void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_begin_rebuild_locked(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_poll_prepare_disc(LauncherModel* model);
void prep_progress_cb(void* user, float fraction, const char* text);

// The binding store's light-gun flags writer (the flags go to its file at
// once). The store installs it when it loads; without one the toggles only
// change the model.
void launcher_model_set_zapper_writer(void (*writer)(int mouse, int crosshair));

}  // extern "C"
