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

// Key names for the first twelve binding rows of player one, in row order; default_binding_labels
// shows "(unbound)" from row 12 on.
extern "C" const char* const kP1Defaults[12] = {
    "Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift",
};

namespace {

// Replaces null only: an empty text from the host is kept as empty.
const char* text_or(const char* text, const char* fallback) { return text ? text : fallback; }

bool one_of(int v, std::initializer_list<int> values) {
    for (int x : values)
        if (x == v) return true;
    return false;
}

// Every offer flag reads as 0 or 1 from here on, whatever non-zero value
// the host wrote.
void normalise_flags(VuvaziLauncherCHostConfig& h) {
    // Works through pointers to the fields, so a new flag must be added to this list to get the
    // same treatment.
    for (int32_t* f : {&h.check_crc32, &h.offers_widescreen, &h.offers_msu1, &h.offers_pad_mode,
                       &h.per_player_pad_mode, &h.hide_controller_panel, &h.offers_window_size, &h.offers_renderer,
                       &h.offers_supersampling, &h.offers_antialiasing, &h.offers_texture_filter,
                       &h.offers_screen_model, &h.offers_frame_interp, &h.offers_spu_hq, &h.offers_skip_fmv,
                       &h.offers_bios, &h.offers_deadzone_pct, &h.aspect_experimental, &h.offers_pad_options,
                       &h.offers_mouse, &h.offers_integer_scale, &h.offers_hd_pack, &h.offers_zapper, &h.offers_solar,
                       &h.offers_adaptive_view, &h.offers_netplay, &h.open_netplay_at_start, &h.force_setup,
                       &h.offers_gyro, &h.offers_sharp_fractional, &h.offers_affine_smoothing,
                       &h.setup_needs_disc_id, &h.prepare_generates_build, &h.restart_after_job,
                       &h.setup_requires_build, &h.offers_toolchain_step, &h.offers_perspective, &h.offers_rewind,
                       &h.offers_vsync, &h.offers_setup, &h.assist_is_global, &h.host_binds, &h.offers_identity,
                       &h.offers_custom_shader, &h.offers_fmv_filter, &h.offers_rom_patch, &h.offers_virtual_stylus,
                       &h.offers_frame_blend, &h.offers_run_ahead})
        *f = *f != 0;
}

// The model's copy of the host's record, with the defaults and clamps
// applied once, so that every reader takes the fields as they are.
void copy_host(LauncherModel* m, const VuvaziLauncherCHostConfig* src) {
    // A shallow copy: the edits below stay out of the host's record, but texts, tables and
    // callbacks still belong to the host and must outlive the model.
    m->host = *src;
    VuvaziLauncherCHostConfig& h = m->host;
    normalise_flags(h);
    h.title = text_or(h.title, "Unknown Game");
    h.region = text_or(h.region, "");
    h.password_label = nonempty(h.password_row_label) ? h.password_row_label : text_or(h.password_label, "Password");
    if (h.password_file_min_size <= 0) h.password_file_min_size = 2048;
    // The setup wizard's own fields mean nothing to a host without one.
    if (!h.offers_setup) {
        h.prepare_alt = nullptr;
        h.prepare_button_label = nullptr;
        h.prepare_note = nullptr;
        h.setup_needs_disc_id = 0;
        h.prepare_heading = nullptr;
        h.prepare_status_text = nullptr;
        h.prepare_done_text = nullptr;
        h.prepare_disc = nullptr;
        h.rebuild = nullptr;
        h.prepare_generates_build = 0;
        h.restart_after_job = 0;
        h.rebuild_status_text = nullptr;
        h.build_done_text = nullptr;
        h.setup_requires_build = 0;
        h.offers_toolchain_step = 0;
        h.toolchain_status = nullptr;
        h.ensure_toolchain = nullptr;
        h.toolchain_info = nullptr;
    }
    h.tpak_port_count = clamp_int(h.tpak_port_count, 0, VUVAZI_TPAK_PORTS);
    // Readers may use `host.netplay` without a null check once this is true, as
    // open_netplay_at_start does.
    m->netplay_enabled = h.offers_netplay != 0 && h.netplay != nullptr;
    h.assist_action_count = clamp_int(h.assist_action_count, 0, VUVAZI_ASSIST_ACTIONS);
    if (h.fast_forward_min <= 0) h.fast_forward_min = 2;
    // Keeps min <= max for the later clamp of the stored speed: a host giving 0 and 1 ends up with
    // 2 and 2.
    if (h.fast_forward_max < h.fast_forward_min) h.fast_forward_max = h.fast_forward_min;
    // Zero means the host did not say and becomes 2, while a negative count is clamped to 1.
    h.player_count = h.player_count == 0 ? 2 : clamp_int(h.player_count, 1, VUVAZI_PLAYERS);
    if (!h.sha256_list) h.sha256_count = 0;
    h.default_pad_mode = clamp_int(h.default_pad_mode, 0, 2);
    h.media_label = text_or(h.media_label, "ROM");

    // Only the leading discs that name a default file form the set.
    int kept = 0;
    // Stops at the first record without a default path: of three discs whose second has none, only
    // the first is kept. The limit also keeps `disc_labels` within bounds.
    if (src->discs)
        while (kept < src->disc_count && kept < LAUNCHER_MAX_DISCS && nonempty(src->discs[kept].default_path)) ++kept;
    h.discs = kept ? src->discs : nullptr;
    h.disc_count = kept;
    for (int i = 0; i < kept; ++i) {
        // A record without a positive number is named by its place, so the second one becomes
        // "Disc 2".
        const int number = src->discs[i].number > 0 ? src->discs[i].number : i + 1;
        if (nonempty(src->discs[i].label))
            copy_text(m->disc_labels[i], src->discs[i].label);
        else
            std::snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", number);
    }
}

// Takes the profile that matches the host's system title, else guesses from the rows offered;
// without a host it is the SNES profile. The repairs of pad modes and rows read `m->profile`, so
// this has to run before them.
void choose_profile(LauncherModel* m, const VuvaziLauncherCHostConfig* h) {
    const LauncherSystemProfile* p = h ? launcher_profile_for_title(h->system_title) : nullptr;
    if (!p) {
        // An untitled host that asks for console-style rows is a disc system.
        const bool psx_like = h && (h->offers_pad_mode || h->offers_window_size || h->offers_renderer ||
                                    h->offers_bios || h->offers_supersampling);
        p = psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
    }
    m->profile = p;
    // Only ever lowers the count: a host with fewer players than the profile allows keeps its own
    // number.
    if (m->host.player_count > p->max_players) m->host.player_count = p->max_players;
    // The save row belongs to profiles that keep one battery save.
    m->has_save = m->host.save_path != nullptr && p->save_mode == 1;
}

// Three cases: one host-wide mode overwrites every player's stored one; a profile with a mode list
// replaces an unlisted id with its first entry; without a list, the mode follows the input source.
void repair_pad_modes(LauncherModel* m) {
    if (!m->host.offers_pad_mode) return;
    VuvaziLauncherCSettings& s = m->settings;
    const LauncherSystemProfile* p = m->profile;
    for (int i = 0; i < VUVAZI_PLAYERS; ++i) {
        if (!m->host.per_player_pad_mode) {
            s.pad_mode[i] = m->host.default_pad_mode;
        } else if (p && p->pad_mode_count > 0) {
            bool listed = false;
            for (int k = 0; k < p->pad_mode_count; ++k) listed = listed || p->pad_modes[k].id == s.pad_mode[i];
            if (!listed) s.pad_mode[i] = p->pad_modes[0].id;
        } else {
            // The second test must come last, since it wins: a player with mode 0 and source 1
            // goes to 1 and then to 2.
            if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
            if (s.source[i] == 1) s.pad_mode[i] = 2;
        }
    }
}

// Brings stored row values into the range this host and profile offer. Values of rows not offered
// are left alone, so they survive the commit, except the display layout, which falls back to 0.
void repair_rows(LauncherModel* m) {
    VuvaziLauncherCSettings& s = m->settings;
    // A list of names takes precedence over the mask; the stored value is then simply an index
    // into it.
    if (m->host.aspect_names && m->host.aspect_count > 0) {
        s.aspect = clamp_int(s.aspect, 0, m->host.aspect_count - 1);
    } else if (m->host.aspect_mask) {
        // Bit 1 offers 16:9, bit 2 offers 21:9.
        const bool wide = m->host.aspect_mask & 2, ultra = m->host.aspect_mask & 4;
        // Steps down to the nearest narrower shape offered, never up: with mask 2 a stored 2
        // becomes 1, and with mask 4 a stored 1 becomes 0.
        if (s.aspect <= 0)
            s.aspect = 0;
        else if (s.aspect == 1)
            s.aspect = wide ? 1 : 0;
        else
            s.aspect = ultra ? 2 : (wide ? 1 : 0);
    }
    if (m->host.display_layout_names && m->host.display_layout_count > 0)
        s.display_layout = clamp_int(s.display_layout, 0, m->host.display_layout_count - 1);
    else
        s.display_layout = 0;

    if (m->host.offers_window_size && !one_of(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
    if (m->host.offers_supersampling) s.supersampling = clamp_int(s.supersampling, 1, 4);
    if (m->host.offers_screen_model) {
        // The profile's own count sets the upper limit; 4 stands in when it lists none, giving 0
        // to 3.
        const int kinds = m->profile && m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count : 4;
        s.screen_model = clamp_int(s.screen_model, 0, kinds - 1);
    }
    if (m->host.offers_texture_filter) s.texture_filter = s.texture_filter ? 1 : 0;
    // A zeroed settings block holds 0 here, which is out of range and so also turns into 4.
    if (m->host.offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (m->host.offers_renderer) {
        if (m->host.renderer_names && m->host.renderer_count > 0) {
            // An index within the list is kept. Otherwise the first name containing "OpenGL" is
            // taken, or entry 0 when none does; null names are skipped.
            if (s.renderer < 0 || s.renderer >= m->host.renderer_count) {
                int pick = 0;
                for (int i = 0; i < m->host.renderer_count; ++i)
                    if (m->host.renderer_names[i] && std::strstr(m->host.renderer_names[i], "OpenGL")) {
                        pick = i;
                        break;
                    }
                s.renderer = pick;
            }
        } else {
            // Without names the row is a two-way switch, so any non-zero value means the second
            // choice.
            s.renderer = s.renderer ? 1 : 0;
        }
    }
    if (m->host.offers_frame_interp && !one_of(s.interp_fps, {0, 90, 120, 144, 165, 240})) s.interp_fps = 0;
    if (m->host.offers_vsync && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (m->host.language_names && m->host.language_count > 0)
        s.language = clamp_int(s.language, 0, m->host.language_count - 1);

    if (m->host.offers_deadzone_pct) {
        // Integer division drops to a multiple of 5 before the clamp: 23 becomes 20, and 57
        // becomes 55, then 50. Both leading players share the first one's value.
        const int dz = clamp_int(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = dz;
    }
    if (m->host.offers_mouse) {
        // A sensitivity of zero or less marks mouse settings that were never filled in, so the
        // whole group gets its defaults. With a positive one only the range is enforced: 0.9
        // becomes 0.5 and the buttons and inversions stay.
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
    // Zero or less counts as unset and gives 1.0, whereas a small positive value is raised to the
    // limit: 0.1 becomes 0.25.
    if (m->host.offers_gyro)
        s.gyro_sensitivity = s.gyro_sensitivity > 0.0f ? clamp_float(s.gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
    // Zero means unset and gives 8; other values are clamped, so -3 becomes 1 and 40 becomes 16.
    if (m->profile && m->profile->offers_ws_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clamp_int(s.ws_cells, 1, 16);
}

// Sets the netplay fields that must not start at zero and drops any launch record that came in
// with the stored settings. The stored player name wins over the host's default, and the lobby
// name is made only after that choice; without a name it stays empty.
void start_netplay_state(LauncherModel* m, int host_players) {
    VuvaziLauncherCSettings& s = m->settings;
    std::memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
    const VuvaziLauncherCNetplayCallbacks* np = m->host.netplay;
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
    // A lobby has at least two seats, so a one-player host still starts with 2.
    m->np_host_max_players = clamp_int(host_players, 2, 8);
}

// Must follow start_netplay_state, whose delay and rollback values it replaces with those of a
// running lobby, and must follow the point where init sets the dashboard view, or that would undo
// the page chosen here.
void open_netplay_at_start(LauncherModel* m, const VuvaziLauncherCHostConfig* h) {
    if (!h || !h->open_netplay_at_start || !m->netplay_enabled) return;
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->np_opened_at_start = true;
    m->np_list_requested = true;
    const VuvaziLauncherCNetplayCallbacks* np = m->host.netplay;
    m->np_lan_lobby = false;
    m->np_lan_address[0] = '\0';
    // Each callback in the table is optional; without `in_lobby` the host counts as not being in
    // one, and the defaults stand.
    if (np->in_lobby && np->in_lobby(np->user_data)) {
        copy_text(m->np_start_text, h->netplay_start_text);
        m->np_start_text_set = m->np_start_text[0] != '\0';
        // Still in a lobby from before the restart: the room shows its address.
        m->np_lan_lobby = true;
        if (m->np_start_text_set) copy_text(m->np_lan_address, m->np_start_text);
        if (np->rollback_enabled) m->np_rollback = np->rollback_enabled(np->user_data) != 0;
        if (np->input_delay) {
            // A delay under 2 is taken as not set: 1 gives 6, while 2 is kept.
            const int delay = np->input_delay(np->user_data);
            m->np_input_delay = delay < 2 ? 6 : delay;
        }
    }
}

// The setup wizard's starting page and the toolchain's state.
void start_setup_state(LauncherModel* m) {
    if (m->host.offers_setup) {
        // A BIOS that only needs a rebuild does not count as missing. This reads the results of
        // the game file and BIOS checks, so both must have run.
        const bool bios_missing = m->host.offers_bios && !m->bios_ready && !m->bios_needs_rebuild;
        m->setup_needed =
            m->host.force_setup || !m->rom_chosen || std::strcmp(m->rom_size_label, "--") == 0 || bios_missing;
    }
    // A host without the step counts as having its toolchain, so nothing later waits for one.
    if (!m->host.offers_toolchain_step) {
        m->toolchain_ready = true;
        m->setup_step = 1;
        return;
    }
    // An offered step without a status callback reads as not ready.
    m->toolchain_ready = m->host.toolchain_status && m->host.toolchain_status() != 0;
    if (!m->toolchain_ready && m->host.toolchain_missing_text) {
        const char* text = m->host.toolchain_missing_text();
        if (nonempty(text)) copy_text(m->status_text, text);
    }
    if (m->toolchain_ready && m->host.toolchain_info) {
        char installed[64] = {0}, latest[64] = {0};
        if (m->host.toolchain_info(installed, sizeof installed, latest, sizeof latest))
            m->toolchain_update_available = true;
        // The callback fills both buffers, so the last byte is forced to zero in case it used all
        // 64. The texts are copied whether or not an update was reported.
        installed[63] = latest[63] = '\0';
        if (installed[0]) copy_text(m->toolchain_installed, installed);
        if (latest[0]) copy_text(m->toolchain_latest, latest);
    }
    const bool update_pending = m->toolchain_update_available && !m->toolchain_update_skipped;
    // Step 0 is chosen only if setup is needed and the toolchain is absent or has an update that
    // was not skipped; a ready, current toolchain starts at step 1.
    m->setup_step = (!m->setup_needed || (m->toolchain_ready && !update_pending)) ? 1 : 0;
}

// Writes starting labels for the first two players only; the others keep the empty texts left by
// the memset in launcher_model_init.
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

// The size the game's first window takes with a border (0: the bare
// picture); static, since an unnamed namespace inside extern "C" still
// leaves the names external.
static int32_t s_framed_w = 0, s_framed_h = 0;

// One unusable side drops both, so 640 x 0 is stored as 0 x 0 and no model sees half a size.
void launcher_model_set_framed_size(int32_t width, int32_t height) {
    const bool known = width > 0 && height > 0;
    s_framed_w = known ? width : 0;
    s_framed_h = known ? height : 0;
}

// Works in a fixed order, because later steps read what earlier ones settled: host copy, stored
// settings, profile, repairs that need the profile, game file, BIOS, and last the netplay page and
// setup state.
void launcher_model_init(LauncherModel* m, const VuvaziLauncherCSettings* settings,
                         const VuvaziLauncherCHostConfig* h, const char* rom_path) {
    if (!m) return;
    // The model is one plain record and may be reused from an earlier run. Zeroing it gives empty
    // texts, false flags and null pointers, which the steps below rely on where they write
    // nothing.
    std::memset(m, 0, sizeof *m);
    m->framed_w = s_framed_w;
    m->framed_h = s_framed_h;
    if (h) {
        copy_host(m, h);
    } else {
        m->host.title = "Unknown Game";
        m->host.region = "";
        m->host.media_label = "ROM";
        m->host.player_count = 2;
        m->host.fast_forward_min = m->host.fast_forward_max = 2;
    }
    // Taken before choose_profile limits the count, so the lobby size follows what the host offers
    // and not the profile's maximum.
    const int host_players = m->host.player_count;
    if (settings) m->settings = *settings;
    VuvaziLauncherCSettings& s = m->settings;

    // Stored disc numbers start at 1 and the index at 0: with two discs, a stored 0 selects index
    // 0 and a stored 3 selects index 1.
    m->disc_selected = m->host.disc_count > 0 ? clamp_int(s.disc_number - 1, 0, m->host.disc_count - 1) : -1;

    if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;

    if (m->host.offers_rom_patch) {
        if (!s.rom_patch_path[0]) s.rom_patch_enabled = 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    // Cleared even when patches are offered, so results from an earlier run are not taken for this
    // one's. It has to happen before launcher_model_set_rom, which runs the patch check again.
    s.rom_patch_source[0] = '\0';
    s.rom_patch_output_sha1[0] = '\0';
    s.rom_patch_output_crc32[0] = '\0';

    // Zero or less picks the minimum. With limits 2 and 8, a stored 0 becomes 2 and a stored 12
    // becomes 8.
    s.fast_forward_speed = s.fast_forward_speed <= 0
                               ? m->host.fast_forward_min
                               : clamp_int(s.fast_forward_speed, m->host.fast_forward_min, m->host.fast_forward_max);

    // Both tables are needed. Each must hold VUVAZI_ASSIST_ACTIONS entries even if the host names
    // fewer actions, since the first loop copies them all; only the named actions then have a
    // stored 0 replaced by its default.
    if (h && h->assist_default_keys && h->assist_default_pads) {
        for (int i = 0; i < VUVAZI_ASSIST_ACTIONS; ++i) {
            m->assist_defaults[i] = h->assist_default_keys[i];
            m->assist_defaults[VUVAZI_ASSIST_ACTIONS + i] = h->assist_default_pads[i];
        }
        for (int i = 0; i < m->host.assist_action_count; ++i) {
            if (s.assist_keys[i] == 0) s.assist_keys[i] = h->assist_default_keys[i];
            if (s.assist_pads[i] == 0) s.assist_pads[i] = h->assist_default_pads[i];
        }
    } else {
        // Without host tables the bindings as loaded become the defaults to return to.
        for (int i = 0; i < VUVAZI_ASSIST_ACTIONS; ++i) {
            m->assist_defaults[i] = s.assist_keys[i];
            m->assist_defaults[VUVAZI_ASSIST_ACTIONS + i] = s.assist_pads[i];
        }
    }

    if (m->host.offers_sharp_fractional) {
        s.linear_filter = s.linear_filter ? 1 : 0;
        // The two filters exclude each other, and the linear one wins if both were stored.
        if (s.linear_filter) s.sharp_fractional = 0;
    }
    if (m->host.offers_frame_blend) s.frame_blend = s.frame_blend ? 1 : 0;
    if (m->host.offers_run_ahead) s.run_ahead = clamp_int(s.run_ahead, 0, 4);

    start_netplay_state(m, host_players);

    if (h && h->default_settings) {
        m->defaults = *h->default_settings;
        m->has_defaults = true;
    }

    s.adaptive_view = m->host.offers_adaptive_view ? (s.adaptive_view ? 1 : 0) : 0;
    // Only a negative value means removed. A zero counts as inserted, so a zeroed settings block
    // starts with its cards in.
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
    // Zero would read as a job that has just begun; -1 says the progress is unknown.
    m->job_progress = -1.0f;

    // Lets readers test the pointer alone, without looking at the offer flag as well.
    if (!m->host.offers_toolchain_step) {
        m->host.toolchain_status = nullptr;
        m->host.ensure_toolchain = nullptr;
        m->host.toolchain_info = nullptr;
        m->host.toolchain_missing_text = nullptr;
    }
    launcher_model_refresh_bios_status(m);
    open_netplay_at_start(m, h);
    start_setup_state(m);
    default_binding_labels(m);
}

VuvaziLauncherCSettings* launcher_model_commit(const LauncherModel* m, VuvaziLauncherCSettings* out) {
    // Hands back the whole block, including the repairs made by launcher_model_init, so `out` can
    // change even if the user edited nothing. With a null model it is left untouched.
    if (m && out) *out = m->settings;
    return out;
}

}  // extern "C"
