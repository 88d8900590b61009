// Building the launcher model from the host's records: copy what the host
// offers, repair stored settings that are out of range, choose the system
// profile, then select the game file and work out the starting state.
#include "launcher/launcher_model.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/launcher_model_internal.h"

using lm::clamp_float;
using lm::clamp_int;
using lm::copy_text;
using lm::nonempty;

extern "C" const char* const kP1Defaults[12] = {
    "Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift",
};

namespace {

const char* text_or(const char* text, const char* fallback) { return text ? text : fallback; }

bool one_of(int v, std::initializer_list<int> values) {
    for (int x : values)
        if (x == v) return true;
    return false;
}

void copy_host(LauncherModel* m, const VuvaziLauncherCHostConfig* h) {
    m->title = text_or(h->title, "Unknown Game");
    m->region = text_or(h->region, "");
    m->system_title = h->system_title;
    m->system_id = h->system_id;
    m->binds_path = h->binds_path;
    m->binds_path2 = h->binds_path2;
    m->icon_path = h->icon_path;
    m->offers_widescreen = h->offers_widescreen != 0;
    m->offers_msu1 = h->offers_msu1 != 0;
    m->msu1_help = h->msu1_help;
    m->msu1_patch_path = h->msu1_patch_path;
    m->save_path = h->save_path;
    m->offers_solar = h->offers_solar != 0;
    m->offers_integer_scale = h->offers_integer_scale != 0;
    m->offers_hd_pack = h->offers_hd_pack != 0;
    m->password_text_path = h->password_text_path;
    m->password_row_label = h->password_row_label;
    m->password_label = nonempty(h->password_row_label) ? h->password_row_label
                                                        : text_or(h->password_label, "Password");
    m->password_record_path = h->password_record_path;
    m->password_file_min_size = h->password_file_min_size > 0 ? h->password_file_min_size : 2048;
    m->password_record_offset = h->password_record_offset;
    m->offers_zapper = h->offers_zapper != 0;

    m->inspect_disc = h->inspect_disc;
    m->inspect_memcard = h->inspect_memcard;
    m->force_setup = h->force_setup != 0;
    m->verify_bios = h->verify_bios;
    m->reserved_74 = h->reserved_74;
    m->report_media = h->report_media;
    m->setup_user_data = h->setup_user_data;
    m->pgo_optimize = h->pgo_optimize;
    m->pgo_status_text = h->pgo_status_text;
    m->fmv_optimize_done_text = h->fmv_optimize_done_text;
    m->fmv_timing = h->fmv_timing;
    m->fmv_timing_status_text = h->fmv_timing_status_text;
    m->fmv_timing_done_text = h->fmv_timing_done_text;
    m->toolchain_missing_text = h->toolchain_missing_text;
    m->report_disc_set = h->report_disc_set;
    m->resolve_sbi = h->resolve_sbi;
    m->offers_setup = h->offers_setup != 0;
    // The setup wizard's own fields mean nothing to a host without one.
    if (m->offers_setup) {
        m->prepare_alt = h->prepare_alt;
        m->prepare_button_label = h->prepare_button_label;
        m->prepare_note = h->prepare_note;
        m->setup_needs_disc_id = h->setup_needs_disc_id != 0;
        m->prepare_heading = h->prepare_heading;
        m->prepare_status_text = h->prepare_status_text;
        m->prepare_done_text = h->prepare_done_text;
        m->prepare_disc = h->prepare_disc;
        m->rebuild = h->rebuild;
        m->prepare_generates_build = h->prepare_generates_build != 0;
        m->restart_after_job = h->restart_after_job != 0;
        m->rebuild_status_text = h->rebuild_status_text;
        m->build_done_text = h->build_done_text;
        m->setup_requires_build = h->setup_requires_build != 0;
        m->offers_toolchain_step = h->offers_toolchain_step != 0;
        m->toolchain_status = h->toolchain_status;
        m->ensure_toolchain = h->ensure_toolchain;
        m->toolchain_info = h->toolchain_info;
    }

    m->boxart_path = h->boxart_path;
    m->tpak_port_count = clamp_int(h->tpak_port_count, 0, VUVAZI_TPAK_PORTS);
    m->inspect_tpak = h->inspect_tpak;

    m->audio_devices = h->audio_devices;
    m->audio_device_count = h->audio_device_count;
    m->renderer_names = h->renderer_names;
    m->renderer_count = h->renderer_count;
    m->offers_pad_options = h->offers_pad_options != 0;
    m->offers_mouse = h->offers_mouse != 0;
    m->offers_gyro = h->offers_gyro != 0;
    m->offers_sharp_fractional = h->offers_sharp_fractional != 0;
    m->offers_affine_smoothing = h->offers_affine_smoothing != 0;
    m->offers_frame_blend = h->offers_frame_blend != 0;
    m->offers_run_ahead = h->offers_run_ahead != 0;
    m->offers_custom_shader = h->offers_custom_shader != 0;
    m->netplay = h->netplay;
    m->netplay_enabled = h->offers_netplay != 0 && h->netplay != nullptr;
    m->mods = h->mods;

    m->offers_rom_patch = h->offers_rom_patch != 0;
    m->patch_help = h->patch_help;
    m->patch_cache_dir = h->patch_cache_dir;
    m->patch_expected_sha1 = h->patch_expected_sha1;
    m->patch_check = h->patch_check;

    m->aspect_names = h->aspect_names;
    m->aspect_count = h->aspect_count;
    m->aspect_experimental = h->aspect_experimental != 0;
    m->aspect_label = h->aspect_label;
    m->aspect_tooltip = h->aspect_tooltip;
    m->offers_adaptive_view = h->offers_adaptive_view != 0;
    m->display_layout_names = h->display_layout_names;
    m->display_layout_count = h->display_layout_count;
    m->assist_is_global = h->assist_is_global != 0;
    m->assist_help = h->assist_help;
    m->credits_text = h->credits_text;
    m->offers_virtual_stylus = h->offers_virtual_stylus != 0;
    m->host_binds = h->host_binds != 0;
    m->assist_action_names = h->assist_action_names;
    m->assist_action_count = clamp_int(h->assist_action_count, 0, VUVAZI_ASSIST_ACTIONS);
    m->fast_forward_min = h->fast_forward_min > 0 ? h->fast_forward_min : 2;
    m->fast_forward_max = h->fast_forward_max < m->fast_forward_min ? m->fast_forward_min : h->fast_forward_max;

    m->player_count = h->player_count == 0 ? 2 : clamp_int(h->player_count, 1, VUVAZI_PLAYERS);
    m->expected_crc32 = h->expected_crc32;
    m->check_crc32 = h->check_crc32 != 0;
    m->sha256_list = h->sha256_list;
    m->sha256_count = h->sha256_list ? h->sha256_count : 0;
    m->sha1_list = h->sha1_list;
    m->sha1_count = h->sha1_count;
    m->offers_pad_mode = h->offers_pad_mode != 0;
    m->per_player_pad_mode = h->per_player_pad_mode != 0;
    m->default_pad_mode = clamp_int(h->default_pad_mode, 0, 2);
    m->hide_controller_panel = h->hide_controller_panel != 0;
    m->aspect_mask = h->aspect_mask;
    m->offers_window_size = h->offers_window_size != 0;
    m->offers_renderer = h->offers_renderer != 0;
    m->offers_supersampling = h->offers_supersampling != 0;
    m->offers_antialiasing = h->offers_antialiasing != 0;
    m->offers_texture_filter = h->offers_texture_filter != 0;
    m->offers_screen_model = h->offers_screen_model != 0;
    m->offers_frame_interp = h->offers_frame_interp != 0;
    m->offers_spu_hq = h->offers_spu_hq != 0;
    m->offers_skip_fmv = h->offers_skip_fmv != 0;
    m->reserved_33 = h->reserved_33;
    m->offers_bios = h->offers_bios != 0;
    m->offers_deadzone_pct = h->offers_deadzone_pct != 0;
    m->offers_perspective = h->offers_perspective != 0;
    m->offers_rewind = h->offers_rewind != 0;
    m->offers_vsync = h->offers_vsync != 0;
    m->offers_identity = h->offers_identity != 0;
    m->offers_fmv_filter = h->offers_fmv_filter != 0;
    m->identity_note = h->identity_note;
    m->media_label = text_or(h->media_label, "ROM");
    m->language_names = h->language_names;
    m->language_count = h->language_count;

    // Only the leading discs that name a default file form the set.
    int kept = 0;
    if (h->discs)
        while (kept < h->disc_count && kept < LAUNCHER_MAX_DISCS && nonempty(h->discs[kept].default_path)) ++kept;
    m->discs = kept ? h->discs : nullptr;
    m->disc_count = kept;
    for (int i = 0; i < kept; ++i) {
        const int number = h->discs[i].number > 0 ? h->discs[i].number : i + 1;
        if (nonempty(h->discs[i].label))
            copy_text(m->disc_labels[i], h->discs[i].label);
        else
            std::snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", number);
    }
}

void choose_profile(LauncherModel* m, const VuvaziLauncherCHostConfig* h) {
    const LauncherSystemProfile* p = h ? launcher_profile_for_title(h->system_title) : nullptr;
    if (!p) {
        // An untitled host that asks for console-style rows is a disc system.
        const bool psx_like = h && (h->offers_pad_mode || h->offers_window_size || h->offers_renderer ||
                                    h->offers_bios || h->offers_supersampling);
        p = psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
    }
    m->profile = p;
    if (m->player_count > p->max_players) m->player_count = p->max_players;
    // The save row belongs to profiles that keep one battery save.
    m->has_save = m->save_path != nullptr && p->save_mode == 1;
}

void repair_pad_modes(LauncherModel* m) {
    if (!m->offers_pad_mode) return;
    VuvaziLauncherCSettings& s = m->settings;
    const LauncherSystemProfile* p = m->profile;
    for (int i = 0; i < VUVAZI_PLAYERS; ++i) {
        if (!m->per_player_pad_mode) {
            s.pad_mode[i] = m->default_pad_mode;
        } else if (p && p->pad_mode_count > 0) {
            bool listed = false;
            for (int k = 0; k < p->pad_mode_count; ++k) listed = listed || p->pad_modes[k].id == s.pad_mode[i];
            if (!listed) s.pad_mode[i] = p->pad_modes[0].id;
        } else {
            if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
            if (s.source[i] == 1) s.pad_mode[i] = 2;
        }
    }
}

void repair_rows(LauncherModel* m) {
    VuvaziLauncherCSettings& s = m->settings;
    if (m->aspect_names && m->aspect_count > 0) {
        s.aspect = clamp_int(s.aspect, 0, m->aspect_count - 1);
    } else if (m->aspect_mask) {
        // Bit 1 offers 16:9, bit 2 offers 21:9.
        const bool wide = m->aspect_mask & 2, ultra = m->aspect_mask & 4;
        if (s.aspect <= 0)
            s.aspect = 0;
        else if (s.aspect == 1)
            s.aspect = wide ? 1 : 0;
        else
            s.aspect = ultra ? 2 : (wide ? 1 : 0);
    }
    if (m->display_layout_names && m->display_layout_count > 0)
        s.display_layout = clamp_int(s.display_layout, 0, m->display_layout_count - 1);
    else
        s.display_layout = 0;

    if (m->offers_window_size && !one_of(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
    if (m->offers_supersampling) s.supersampling = clamp_int(s.supersampling, 1, 4);
    if (m->offers_screen_model) {
        const int kinds = m->profile && m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count : 4;
        s.screen_model = clamp_int(s.screen_model, 0, kinds - 1);
    }
    if (m->offers_texture_filter) s.texture_filter = s.texture_filter ? 1 : 0;
    if (m->offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (m->offers_renderer) {
        if (m->renderer_names && m->renderer_count > 0) {
            if (s.renderer < 0 || s.renderer >= m->renderer_count) {
                int pick = 0;
                for (int i = 0; i < m->renderer_count; ++i)
                    if (m->renderer_names[i] && std::strstr(m->renderer_names[i], "OpenGL")) {
                        pick = i;
                        break;
                    }
                s.renderer = pick;
            }
        } else {
            s.renderer = s.renderer ? 1 : 0;
        }
    }
    if (m->offers_frame_interp && !one_of(s.interp_fps, {0, 90, 120, 144, 165, 240})) s.interp_fps = 0;
    if (m->offers_vsync && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (m->language_names && m->language_count > 0) s.language = clamp_int(s.language, 0, m->language_count - 1);

    if (m->offers_deadzone_pct) {
        const int dz = clamp_int(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = dz;
    }
    if (m->offers_mouse) {
        if (s.mouse_sensitivity <= 0.0f) {
            s.source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        } else {
            s.mouse_sensitivity = clamp_float(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (m->offers_gyro)
        s.gyro_sensitivity = s.gyro_sensitivity > 0.0f ? clamp_float(s.gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
    if (m->profile && m->profile->offers_ws_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clamp_int(s.ws_cells, 1, 16);
}

void start_netplay_state(LauncherModel* m, int host_players) {
    VuvaziLauncherCSettings& s = m->settings;
    std::memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
    const VuvaziLauncherCNetplayCallbacks* np = m->netplay;
    if (!s.netplay_name[0] && np && np->default_player_name)
        copy_text(s.netplay_name, np->default_player_name(np->user_data));
    if (np && np->server_url) copy_text(m->np_lobby_url, np->server_url(np->user_data));
    if (s.netplay_name[0]) {
        std::snprintf(m->np_host_lobby_name, sizeof m->np_host_lobby_name, "%s's Lobby", s.netplay_name);
    }
    copy_text(m->np_host_address, "Detecting...");
    copy_text(m->np_host_port, "7777");
    copy_text(m->np_direct_port, "7777");
    copy_text(m->np_direct_address, "127.0.0.1");
    m->np_input_delay = 6;
    m->np_prediction = 10;
    m->np_rollback = true;
    m->np_selected_lobby = -1;
    m->np_host_max_players = clamp_int(host_players, 2, 8);
}

void open_netplay_at_start(LauncherModel* m, const VuvaziLauncherCHostConfig* h) {
    if (!h || !h->open_netplay_at_start || !m->netplay_enabled) return;
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->np_opened_at_start = true;
    m->np_list_requested = true;
    const VuvaziLauncherCNetplayCallbacks* np = m->netplay;
    m->np_lan_lobby = false;
    m->np_lan_address[0] = '\0';
    if (np->in_lobby && np->in_lobby(np->user_data)) {
        copy_text(m->np_start_text, h->netplay_start_text);
        m->np_start_text_set = m->np_start_text[0] != '\0';
        // Still in a lobby from before the restart: the room shows its address.
        m->np_lan_lobby = true;
        if (m->np_start_text_set) copy_text(m->np_lan_address, m->np_start_text);
        if (np->rollback_enabled) m->np_rollback = np->rollback_enabled(np->user_data) != 0;
        if (np->input_delay) {
            const int delay = np->input_delay(np->user_data);
            m->np_input_delay = delay < 2 ? 6 : delay;
        }
    }
}

// The setup wizard's starting page and the toolchain's state.
void start_setup_state(LauncherModel* m) {
    if (m->offers_setup) {
        const bool bios_missing = m->offers_bios && !m->bios_ready && !m->bios_needs_rebuild;
        m->setup_needed = m->force_setup || !m->rom_chosen || std::strcmp(m->rom_size_label, "--") == 0 ||
                          bios_missing;
    }
    if (!m->offers_toolchain_step) {
        m->toolchain_ready = true;
        m->setup_step = 1;
        return;
    }
    m->toolchain_ready = m->toolchain_status && m->toolchain_status() != 0;
    if (!m->toolchain_ready && m->toolchain_missing_text) {
        const char* text = m->toolchain_missing_text();
        if (nonempty(text)) copy_text(m->status_text, text);
    }
    if (m->toolchain_ready && m->toolchain_info) {
        char installed[64] = {0}, latest[64] = {0};
        if (m->toolchain_info(installed, sizeof installed, latest, sizeof latest)) m->toolchain_update_available = true;
        installed[63] = latest[63] = '\0';
        if (installed[0]) copy_text(m->toolchain_installed, installed);
        if (latest[0]) copy_text(m->toolchain_latest, latest);
    }
    const bool update_pending = m->toolchain_update_available && !m->toolchain_update_skipped;
    m->setup_step = (!m->setup_needed || (m->toolchain_ready && !update_pending)) ? 1 : 0;
}

void default_binding_labels(LauncherModel* m) {
    const int rows = lm::profile_rows(m);
    for (int row = 0; row < rows; ++row) {
        copy_text(m->bind_key_labels[0][row], row < 12 ? kP1Defaults[row] : "(unbound)");
        copy_text(m->bind_key_labels[1][row], "(unbound)");
        copy_text(m->bind_pad_labels[0][row], "(unbound)");
        copy_text(m->bind_pad_labels[1][row], "(unbound)");
    }
    for (auto& label : m->hotkey_labels) label[0] = '\0';
}

}  // namespace

extern "C" {

void launcher_model_init(LauncherModel* m, const VuvaziLauncherCSettings* settings,
                         const VuvaziLauncherCHostConfig* h, const char* rom_path) {
    if (!m) return;
    std::memset(m, 0, sizeof *m);
    if (h) {
        copy_host(m, h);
    } else {
        m->title = "Unknown Game";
        m->region = "";
        m->media_label = "ROM";
        m->player_count = 2;
        m->fast_forward_min = m->fast_forward_max = 2;
    }
    const int host_players = m->player_count;
    if (settings) m->settings = *settings;
    VuvaziLauncherCSettings& s = m->settings;

    m->disc_selected = m->disc_count > 0 ? clamp_int(s.disc_number - 1, 0, m->disc_count - 1) : -1;

    if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;

    if (m->offers_rom_patch) {
        if (!s.rom_patch_path[0]) s.rom_patch_enabled = 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    s.rom_patch_source[0] = '\0';
    s.rom_patch_output_sha1[0] = '\0';
    s.rom_patch_output_crc32[0] = '\0';

    s.fast_forward_speed = s.fast_forward_speed <= 0 ? m->fast_forward_min
                                                     : clamp_int(s.fast_forward_speed, m->fast_forward_min,
                                                                 m->fast_forward_max);

    if (h && h->assist_default_keys && h->assist_default_pads) {
        for (int i = 0; i < VUVAZI_ASSIST_ACTIONS; ++i) {
            m->assist_defaults[i] = h->assist_default_keys[i];
            m->assist_defaults[VUVAZI_ASSIST_ACTIONS + i] = h->assist_default_pads[i];
        }
        for (int i = 0; i < m->assist_action_count; ++i) {
            if (s.assist_keys[i] == 0) s.assist_keys[i] = h->assist_default_keys[i];
            if (s.assist_pads[i] == 0) s.assist_pads[i] = h->assist_default_pads[i];
        }
    } else {
        for (int i = 0; i < VUVAZI_ASSIST_ACTIONS; ++i) {
            m->assist_defaults[i] = s.assist_keys[i];
            m->assist_defaults[VUVAZI_ASSIST_ACTIONS + i] = s.assist_pads[i];
        }
    }

    if (m->offers_sharp_fractional) {
        s.linear_filter = s.linear_filter ? 1 : 0;
        if (s.linear_filter) s.sharp_fractional = 0;
    }
    if (m->offers_frame_blend) s.frame_blend = s.frame_blend ? 1 : 0;
    if (m->offers_run_ahead) s.run_ahead = clamp_int(s.run_ahead, 0, 4);

    start_netplay_state(m, host_players);

    if (h && h->default_settings) {
        m->defaults = *h->default_settings;
        m->has_defaults = true;
    }

    s.adaptive_view = m->offers_adaptive_view ? (s.adaptive_view ? 1 : 0) : 0;
    for (int& inserted : s.memcard_inserted) inserted = inserted < 0 ? 0 : 1;

    choose_profile(m, h);
    repair_pad_modes(m);
    for (int port = 0; port < VUVAZI_TPAK_PORTS; ++port) lm_inspect_tpak(m, port);
    repair_rows(m);

    launcher_model_set_rom(m, rom_path);
    launcher_model_password_reload(m);
    lm_inspect_memcard(m, 0);
    lm_inspect_memcard(m, 1);

    m->view = LAUNCHER_VIEW_DASHBOARD;
    m->exit_code = LAUNCHER_EXIT_RUNNING;
    m->selected_player = 0;
    m->skip_prompt_open = m->restore_prompt_open = false;
    m->job_progress = -1.0f;

    if (!m->offers_toolchain_step) {
        m->toolchain_status = nullptr;
        m->ensure_toolchain = nullptr;
        m->toolchain_info = nullptr;
        m->toolchain_missing_text = nullptr;
    }
    launcher_model_refresh_bios_status(m);
    open_netplay_at_start(m, h);
    start_setup_state(m);
    default_binding_labels(m);
}

VuvaziLauncherCSettings* launcher_model_commit(const LauncherModel* m, VuvaziLauncherCSettings* out) {
    if (m && out) *out = m->settings;
    return out;
}

}  // extern "C"
