// The records a host program and the launcher library share: what the host
// offers (VuvaziLauncherCHostConfig), the settings block the launcher edits
// and hands back (VuvaziLauncherCSettings), and the records its callbacks
// fill. Hosts are built apart from the library, so the layouts are fixed:
// fields in this order, natural alignment, sizes checked below. Texts are
// borrowed NUL-terminated UTF-8; a null text means the host gives none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/vuvazi_mods_c.h"
#include "launcher/vuvazi_netplay_c.h"

extern "C" {

// Sets the binary contract between host and launcher with plain structs and C function pointers,
// using int32_t flags in place of bool. The config mostly carries flags, borrowed texts and
// callbacks; a callback that returns details gets a record or sized buffers to fill. The settings
// are one self-contained block with their texts stored inline, and the config can point to such a
// block for defaults. The checks at the end pin the sizes for 64-bit pointers, so a change that
// alters one of them stops the build.
struct LauncherModel;

// Filled by the host's disc inspection (zeroed before the call).
struct VuvaziLauncherCDiscInfo {
    char serial[16];
    char region[8];
    int32_t identified;
    // Since the record arrives zeroed, a host that leaves this field alone reports 0, which counts
    // as not verified.
    int32_t verdict;  // 1 verified, 2 with warnings, 3 failed, else not verified
    int32_t verdict_detail;
    int32_t check_flags;
    char disc_title[65];
    char disc_note[160];
    // The two texts before it end at byte 265, so three bytes of padding put this field at 268 and
    // the record ends at 272.
    int32_t disc_extra;
};

// Two flags and fifteen bytes make 23; one byte of padding rounds the record up to 24.
struct VuvaziLauncherCMemcardInfo {
    int32_t formatted;
    int32_t reserved;
    uint8_t block_used[15];
};

struct LauncherTpakInfo {
    int32_t reserved;
    char title[96];
    char trainer[32];
    char trainer_id[16];
    int32_t picture;
};

struct VuvaziLauncherCBiosInfo {
    int32_t ok;
    int32_t warning;
    char message[160];
    int32_t needs_rebuild;
};

// Three entries that leave number at 0 count as discs 1, 2 and 3. Four bytes of padding follow
// number, because the pointer after it needs a multiple of 8.
struct VuvaziLauncherCDisc {
    int32_t number;  // 0 or less: index + 1
    const char* label;
    const char* default_path;
};

// A job calls this with the same user pointer that it was given along with the function.
typedef void (*VuvaziLauncherCProgressFn)(void* user, float fraction, const char* text);

typedef int32_t (*VuvaziLauncherCInspectDiscFn)(const char* path, VuvaziLauncherCDiscInfo* out);
typedef int32_t (*VuvaziLauncherCInspectMemcardFn)(const char* path, VuvaziLauncherCMemcardInfo* out);
// LauncherModel is only declared here, so a host can pass the pointer on but cannot look inside.
typedef int32_t (*VuvaziLauncherCInspectTpakFn)(const char* cartridge, const char* save, LauncherTpakInfo* out,
                                                LauncherModel* model);
typedef int32_t (*VuvaziLauncherCVerifyBiosFn)(const char* path, VuvaziLauncherCBiosInfo* out);
// Has the buffers of VuvaziLauncherCJobFn but no progress function, so a host using this form
// cannot report how far it is.
typedef int32_t (*VuvaziLauncherCPrepareAltFn)(const char* input, char* result, int32_t result_size, char* error,
                                               int32_t error_size);
// One signature serves the prepare, rebuild, PGO and FMV timing jobs. result and error are
// separate buffers of the caller, and each text must fit its own size with the NUL included.
typedef int32_t (*VuvaziLauncherCJobFn)(const char* input, char* result, int32_t result_size, char* error,
                                        int32_t error_size, VuvaziLauncherCProgressFn progress, void* user);
typedef int32_t (*VuvaziLauncherCEnsureToolchainFn)(int32_t mode, const char* zip_path, char* error,
                                                    int32_t error_size, VuvaziLauncherCProgressFn progress,
                                                    void* user);
typedef int32_t (*VuvaziLauncherCToolchainStatusFn)(void);
typedef int32_t (*VuvaziLauncherCToolchainInfoFn)(char* installed, int32_t installed_size, char* latest,
                                                  int32_t latest_size);
typedef const char* (*VuvaziLauncherCToolchainMissingTextFn)(void);
typedef void (*VuvaziLauncherCReportMediaFn)(void* user, const char* game_path, const char* bios_path);
typedef void (*VuvaziLauncherCReportDiscSetFn)(void* user, const char* const* disc_paths, int32_t count,
                                               const char* bios_path);
typedef int32_t (*VuvaziLauncherCResolveSbiFn)(const char* chosen, const char* sbi_path, char* out,
                                               int32_t out_size, char* status, int32_t status_size);
// 0 rejected, 2 runs but changes code the build lacks, anything else works.
typedef int32_t (*VuvaziLauncherCPatchCheckFn)(const uint8_t* unpatched, uint64_t unpatched_size,
                                               const uint8_t* patched, uint64_t patched_size, char* text,
                                               uint64_t text_size);

// Named ahead of its definition because the config holds a pointer to it, which needs no layout.
struct VuvaziLauncherCSettings;

// The size checks catch a change in the total, but two int32_t fields that trade places would
// still pass, and a host built with the former order would then fill the wrong one. Keeping the
// order is up to whoever edits this.
struct VuvaziLauncherCHostConfig {
    const char* title;
    const char* region;
    uint32_t expected_crc32;
    int32_t check_crc32;
    // Points at rows of 32 raw bytes, so entry 2 begins 64 bytes in, and sha256_count is the
    // number of rows. The SHA-1 list below holds pointers to texts instead.
    const uint8_t (*sha256_list)[32];
    uint64_t sha256_count;
    const char* const* sha1_list;
    uint64_t sha1_count;
    int32_t offers_widescreen;
    int32_t player_count;
    int32_t offers_msu1;
    // offers_msu1 ends at byte 68 and a pointer needs a multiple of 8, so four bytes of padding
    // put this one at 72.
    const char* msu1_help;
    const char* msu1_patch_path;
    const char* save_path;
    const char* system_title;
    const char* system_id;
    const char* binds_path;
    const char* binds_path2;
    int32_t offers_pad_mode;
    int32_t per_player_pad_mode;
    int32_t default_pad_mode;
    int32_t hide_controller_panel;
    // The values add up: 2 offers 16:9 alone, 4 offers 21:9 alone and 6 offers both.
    int32_t aspect_mask;  // bit 1 (value 2): 16:9 offered; bit 2 (value 4): 21:9 offered
    int32_t offers_window_size;
    int32_t offers_renderer;
    int32_t offers_supersampling;
    int32_t offers_antialiasing;
    int32_t offers_texture_filter;
    int32_t offers_screen_model;
    int32_t offers_frame_interp;
    int32_t offers_spu_hq;
    int32_t offers_skip_fmv;
    // Reserved fields hold their place. Dropping this one and the next would move offers_bios from
    // byte 192 to 184 and shift what follows it.
    int32_t reserved_33;
    int32_t reserved_34;
    int32_t offers_bios;
    int32_t offers_deadzone_pct;
    const char* media_label;
    const char* const* language_names;
    int32_t language_count;
    VuvaziLauncherCInspectDiscFn inspect_disc;
    VuvaziLauncherCInspectMemcardFn inspect_memcard;
    const char* boxart_path;
    const char* const* aspect_names;
    int32_t aspect_count;
    int32_t aspect_experimental;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_names;
    int32_t renderer_count;
    int32_t tpak_port_count;
    VuvaziLauncherCInspectTpakFn inspect_tpak;
    int32_t offers_pad_options;
    int32_t offers_mouse;
    int32_t offers_integer_scale;
    int32_t offers_hd_pack;
    const char* password_text_path;
    const char* password_label;
    const char* password_record_path;
    const char* password_row_label;
    int32_t password_file_min_size;
    int32_t password_record_offset;
    int32_t offers_zapper;
    int32_t offers_solar;
    int32_t offers_adaptive_view;
    int32_t offers_netplay;
    // Held by pointer, so the size of the callback table does not affect this record. The settings
    // block embeds its netplay part by value and does depend on that part's size.
    const VuvaziLauncherCNetplayCallbacks* netplay;
    int32_t open_netplay_at_start;
    const char* netplay_start_text;
    int32_t force_setup;
    VuvaziLauncherCVerifyBiosFn verify_bios;
    VuvaziLauncherCPrepareAltFn prepare_alt;
    const char* prepare_button_label;
    const char* prepare_note;
    const void* reserved_74;
    VuvaziLauncherCReportMediaFn report_media;
    void* setup_user_data;
    const VuvaziLauncherCModCallbacks* mods;
    int32_t offers_gyro;
    int32_t offers_sharp_fractional;
    int32_t offers_affine_smoothing;
    const char* const* display_layout_names;
    int32_t display_layout_count;
    int32_t setup_needs_disc_id;
    const char* prepare_heading;
    const char* prepare_status_text;
    const char* prepare_done_text;
    VuvaziLauncherCJobFn prepare_disc;
    VuvaziLauncherCJobFn rebuild;
    int32_t prepare_generates_build;
    int32_t restart_after_job;
    const char* rebuild_status_text;
    const char* build_done_text;
    VuvaziLauncherCJobFn pgo_optimize;
    const char* pgo_status_text;
    const char* fmv_optimize_done_text;
    VuvaziLauncherCJobFn fmv_timing;
    const char* fmv_timing_status_text;
    const char* fmv_timing_done_text;
    int32_t setup_requires_build;
    int32_t offers_toolchain_step;
    VuvaziLauncherCToolchainStatusFn toolchain_status;
    VuvaziLauncherCEnsureToolchainFn ensure_toolchain;
    int32_t offers_perspective;
    int32_t offers_rewind;
    int32_t offers_vsync;
    int32_t offers_setup;
    VuvaziLauncherCToolchainInfoFn toolchain_info;
    VuvaziLauncherCToolchainMissingTextFn toolchain_missing_text;
    const char* aspect_label;
    const char* aspect_tooltip;
    const VuvaziLauncherCSettings* default_settings;
    int32_t assist_is_global;
    const char* assist_help;
    const char* credits_text;
    int32_t host_binds;
    const char* const* assist_action_names;
    int32_t assist_action_count;
    int32_t offers_identity;
    const char* identity_note;
    int32_t offers_custom_shader;
    int32_t offers_fmv_filter;
    const int32_t* assist_default_keys;
    const int32_t* assist_default_pads;
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t offers_rom_patch;
    const char* patch_help;
    const char* patch_cache_dir;
    const char* patch_expected_sha1;
    const VuvaziLauncherCDisc* discs;
    int32_t disc_count;
    const char* icon_path;
    VuvaziLauncherCReportDiscSetFn report_disc_set;
    int32_t offers_virtual_stylus;
    VuvaziLauncherCResolveSbiFn resolve_sbi;
    int32_t offers_frame_blend;
    int32_t offers_run_ahead;
    // Sits at byte 872 as the last field. A field appended after it needs new numbers in both the
    // size check and the check on this offset.
    VuvaziLauncherCPatchCheckFn patch_check;
};

// These counts size arrays inside the settings block, so they are part of the layout. A ninth
// player would add 4 bytes each to source, deadzone and pad_mode, 40 to pad_guid and 96 to each
// bind table: 244 in all, which fails the size check.
enum { VUVAZI_PLAYERS = 8, VUVAZI_BIND_ROWS = 24, VUVAZI_ASSIST_ACTIONS = 8, VUVAZI_TPAK_PORTS = 4 };

// No member needs more than 4-byte alignment, so the total of 11036 need not be a multiple of 8.
// The texts are arrays inside the block, so copying it copies them as well.
struct VuvaziLauncherCSettings {
    int32_t video_backend;
    int32_t window_scale;
    int32_t fullscreen;
    int32_t reserved_3;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t reserved_6;
    int32_t reserved_7;
    int32_t sample_rate;
    int32_t volume;
    // Arrays sized by VUVAZI_PLAYERS go together by index: entry 0 of each belongs to the same
    // player.
    int32_t source[VUVAZI_PLAYERS];
    int32_t deadzone[VUVAZI_PLAYERS];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_mode[VUVAZI_PLAYERS];
    int32_t aspect;
    int32_t window_width;
    int32_t renderer;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_model;
    int32_t frame_interp;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    // The 512 counts bytes with the NUL, so a path can take 511. In UTF-8 that may be fewer
    // characters.
    char bios_path[512];
    char memcard_path[2][512];
    int32_t memcard_inserted[2];
    char audio_device[128];
    // The three port arrays go together by index: entry 0 of tpak_rom, tpak_save and tpak_enabled
    // describes the same port.
    char tpak_rom[VUVAZI_TPAK_PORTS][512];
    char tpak_save[VUVAZI_TPAK_PORTS][512];
    int32_t tpak_enabled[VUVAZI_TPAK_PORTS];
    int32_t mouse_enabled;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3];
    int32_t integer_scale;
    int32_t hd_pack;
    char hd_pack_dir[512];
    int32_t ws_cells;
    int32_t adaptive_view;
    char netplay_name[64];
    // Embedded by value at byte 7112. If NetplayLaunchBlock changes size in its own header,
    // everything from pad_guid on moves and the size check below fails.
    NetplayLaunchBlock netplay_launch;
    char pad_guid[VUVAZI_PLAYERS][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t affine_smoothing;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t geometry_correction;
    int32_t perspective_textures;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_enabled;
    // Indexed by player, then by row: 8 times 24 times 4 makes 768 bytes. Row 0 of player index 1
    // is therefore element 24 counted from the start.
    int32_t key_binds[VUVAZI_PLAYERS][VUVAZI_BIND_ROWS];
    int32_t pad_binds[VUVAZI_PLAYERS][VUVAZI_BIND_ROWS];
    int32_t fast_forward_speed;
    int32_t assist_keys[VUVAZI_ASSIST_ACTIONS];
    int32_t assist_pads[VUVAZI_ASSIST_ACTIONS];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char identity_name[64];
    char shader_path[512];
    int32_t fmv_filter;
    int32_t vsync;
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512];
    // Holds the 40 hex digits of a SHA-1 and a NUL; the next array holds the 8 of a CRC-32 and a
    // NUL. Together they take 50 bytes, so two bytes of padding come before rewind_enabled.
    char rom_patch_output_sha1[41];
    char rom_patch_output_crc32[9];
    int32_t rewind_enabled;
    int32_t disc_number;
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
};

static_assert(sizeof(VuvaziLauncherCDiscInfo) == 272);
static_assert(sizeof(VuvaziLauncherCMemcardInfo) == 24);
static_assert(sizeof(LauncherTpakInfo) == 152);
static_assert(sizeof(VuvaziLauncherCBiosInfo) == 172);
// Four bytes of number, four of padding and two 8-byte pointers. With 4-byte pointers the sum
// would be 12, so a 32-bit build stops here.
static_assert(sizeof(VuvaziLauncherCDisc) == 24);
static_assert(sizeof(VuvaziLauncherCHostConfig) == 880);
// A different total means that hosts built with the old layout no longer agree with the library,
// so changing this number calls for rebuilding them too.
static_assert(sizeof(VuvaziLauncherCSettings) == 11036);
static_assert(offsetof(VuvaziLauncherCSettings, netplay_launch) % 4 == 0);
// The 8 is the size of one function pointer, and 880 less 8 is 872, so not even padding may follow
// patch_check.
static_assert(offsetof(VuvaziLauncherCHostConfig, patch_check) == sizeof(VuvaziLauncherCHostConfig) - 8);

}  // extern "C"
