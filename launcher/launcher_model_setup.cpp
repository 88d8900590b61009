// The rules that decide whether the game may start and how the first-run
// setup advances: the BIOS state and its texts, a BIOS switch that needs a
// rebuild (tried tentatively inside setup and rolled back when the rebuild
// fails), the prompts that hold PLAY back, and the toolchain step. The Game
// Boy host needs no BIOS and offers no setup, so there only
// launcher_model_can_launch matters.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/host_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"

using lm::copy_text;
using lm::nonempty;

namespace {

// These texts reach the player through bios_status. The first two are fallbacks for when the
// host's verify hook fails or accepts the empty path without a message of its own.
const char kVerifyFailed[] = "BIOS verification failed.";
const char kOpenBios[] = "Using OpenBIOS.";
const char kNeedsRebuild[] =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

// The path the BIOS setting keeps: absolute when that fits the setting.
std::string full_bios_path(const char* path) {
    // An absolute form of 260 characters or more is dropped for the path as given, so a short
    // relative path is kept as typed when its expansion would be too long. Only a path kept as
    // given can therefore reach the 511-character cut.
    if (!nonempty(path)) return "";
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    std::string out = ec ? std::string(path) : abs.string();
    if (out.size() >= 260) out = path;
    if (out.size() > 511) out.resize(511);
    return out;
}

bool disc_profile(const LauncherModel* m) { return m->profile && m->profile->media_is_disc; }

bool readable_game(const LauncherModel* m) {
    // The size label doubles as the readability test: "--" means no usable size, so a chosen path
    // alone is not enough.
    return m->rom_chosen && m->rom_path[0] && std::strcmp(m->rom_size_label, "--") != 0;
}

bool disc_refused(const LauncherModel* m) {
    // Verdicts 0 and 3 refuse a disc and any other value passes. Without a disc profile nothing is
    // refused here.
    return disc_profile(m) && (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3);
}

// The disc mounts (its ISO header was recognised) and its track layout
// was accepted by the host's inspection.
bool disc_layout_accepted(const LauncherModel* m) {
    return m->disc_identity.identified && m->disc_identity.check_flags != 0;
}

bool has_prepare(const LauncherModel* m) { return m->host.prepare_disc || m->host.prepare_alt; }

bool update_pending(const LauncherModel* m) { return m->toolchain_update_available && !m->toolchain_update_skipped; }

// Takes a BIOS path without asking: no pending choice or trial stays.
void adopt(LauncherModel* m, const std::string& path) {
    // The setting must change before the refresh, which reads it. bios_saved_path may keep an old
    // value because undo ignores it once the trial flag is down.
    copy_text(m->settings.bios_path, path.c_str());
    m->bios_pending_path[0] = '\0';
    m->bios_trial_active = false;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

}  // namespace

extern "C" {

// Recomputes the flags and status text from settings.bios_path, so call it after every change to
// that path. An empty path stands for OpenBIOS and never sets bios_needs_rebuild. Without a verify
// hook, OpenBIOS counts as ready and a named BIOS only has to be a regular file.
void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_ready = m->bios_warning = m->bios_needs_rebuild = false;
    m->bios_status[0] = '\0';
    if (!m->host.offers_bios) {
        // Ready here means "nothing to wait for", so the launch and setup checks pass on hosts
        // without a BIOS.
        m->bios_ready = true;
        return;
    }
    const char* path = m->settings.bios_path;
    VuvaziLauncherCBiosInfo info;
    std::memset(&info, 0, sizeof info);
    if (!path[0]) {
        if (!m->host.verify_bios) {
            m->bios_ready = true;
            copy_text(m->bios_status, kOpenBios);
            return;
        }
        if (!m->host.verify_bios("", &info)) {
            copy_text(m->bios_status, kVerifyFailed);
            return;
        }
        // The hook fills a fixed buffer, so the last byte is forced to zero before the text is
        // read as a string.
        info.message[sizeof info.message - 1] = '\0';
        m->bios_ready = info.ok != 0;
        m->bios_warning = info.warning != 0;
        copy_text(m->bios_status, info.message[0] ? info.message : (info.ok ? kOpenBios : ""));
        return;
    }
    if (m->host.verify_bios) {
        if (!m->host.verify_bios(path, &info)) {
            copy_text(m->bios_status, kVerifyFailed);
            return;
        }
        info.message[sizeof info.message - 1] = '\0';
        m->bios_ready = info.ok != 0;
        m->bios_warning = info.warning != 0;
        m->bios_needs_rebuild = info.needs_rebuild != 0;
        copy_text(m->bios_status, info.message);
        return;
    }
    if (host_is_regular_file(path)) {
        m->bios_ready = true;
    } else {
        copy_text(m->bios_status, "BIOS file not found.");
    }
}

void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (m) adopt(m, full_bios_path(path));
}

// Does nothing unless a trial is active, so failure paths can call it without checking first.
void lm_bios_trial_undo(LauncherModel* m) {
    if (!m || !m->bios_trial_active) return;
    copy_text(m->settings.bios_path, m->bios_saved_path);
    m->bios_pending_path[0] = '\0';
    m->bios_trial_active = false;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Clearing the trial flag is what makes the new path permanent, since a later undo then returns
// early. The path is already in the settings.
void lm_bios_trial_keep(LauncherModel* m) {
    if (!m) return;
    if (m->bios_trial_active) {
        m->bios_trial_active = false;
        m->bios_pending_path[0] = '\0';
    }
    m->setup_resume_after_bios = false;
}

// Sorts a requested path into one of four outcomes: unchanged, adopted at once, rejected with only
// a status text, or held back because it needs a rebuild. A rejected path leaves the setting as it
// was.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    const std::string candidate = full_bios_path(path);
    if (strcasecmp(candidate.c_str(), m->settings.bios_path) == 0) return;
    if (!m->host.verify_bios) {
        adopt(m, candidate);
        return;
    }
    VuvaziLauncherCBiosInfo info;
    std::memset(&info, 0, sizeof info);
    if (!m->host.verify_bios(candidate.c_str(), &info)) {
        std::memset(&info, 0, sizeof info);
        copy_text(info.message, kVerifyFailed);
        // A failed check of a named BIOS is handled like one that needs a rebuild, so the player
        // can still go on with it. A failed check of the empty path only shows the message.
        info.needs_rebuild = !candidate.empty();
    }
    info.message[sizeof info.message - 1] = '\0';
    if (candidate.empty() || !info.needs_rebuild) {
        if (info.ok)
            adopt(m, candidate);
        else if (info.message[0])
            copy_text(m->bios_status, info.message);
        return;
    }
    // A BIOS the build lacks: confirm first, or inside setup try it at once.
    const char* text = info.message[0] ? info.message : kNeedsRebuild;
    copy_text(m->bios_pending_path, candidate.c_str());
    copy_text(m->bios_status, text);
    if (m->setup_needed) {
        // Save only at the start of a trial. If the setting is A and the player tries B and then
        // C, the saved path stays A, and undo returns to A rather than B.
        if (!m->bios_trial_active) copy_text(m->bios_saved_path, m->settings.bios_path);
        copy_text(m->settings.bios_path, candidate.c_str());
        m->bios_trial_active = true;
        launcher_model_refresh_bios_status(m);
        // The refresh has just overwritten the status set above, so the text is put back if it
        // came out empty.
        if (!m->bios_status[0]) copy_text(m->bios_status, text);
    } else {
        // Outside setup the setting stays untouched until the player accepts; only
        // bios_pending_path holds the choice.
        m->bios_confirm_open = true;
    }
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = false;
    m->bios_pending_path[0] = '\0';
    // If the switch was started from setup, cancelling leads back there instead of leaving setup
    // closed.
    if (m->setup_resume_after_bios) {
        m->setup_resume_after_bios = false;
        m->setup_needed = true;
    }
    launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = false;
    // Save the old path before overwriting it, and raise the trial flag before the kick, because
    // the kick rolls back through both when no job can start.
    copy_text(m->bios_saved_path, m->settings.bios_path);
    copy_text(m->settings.bios_path, m->bios_pending_path);
    m->bios_trial_active = true;
    launcher_model_refresh_bios_status(m);
    lm_bios_kick_generate(m);
}

// Starts the prepare job that builds in the selected BIOS, or sends the player to the setup step
// that is missing. Without a ready toolchain it opens step 0 or rolls back; without a game or
// prepare hook it rolls back and opens step 1.
void lm_bios_kick_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->host.offers_setup) {
        lm_bios_trial_undo(m);
        m->setup_resume_after_bios = false;
        return;
    }
    m->setup_needed = false;
    m->bios_confirm_open = false;
    m->bios_play_prompt_open = false;
    if (m->host.offers_toolchain_step) {
        // The live check can only raise toolchain_ready; a negative answer does not clear it.
        if (m->host.toolchain_status && m->host.toolchain_status()) m->toolchain_ready = true;
        if (!m->toolchain_ready) {
            // When setup continues at step 0 the trial is left active, so the chosen BIOS survives
            // while the toolchain is fetched. Otherwise it is undone and setup stays closed.
            if (m->setup_resume_after_bios || m->host.setup_requires_build) {
                m->setup_needed = true;
                m->setup_step = 0;
                m->setup_resume_after_bios = false;
            } else {
                lm_bios_trial_undo(m);
            }
            return;
        }
    }
    if (m->rom_chosen && has_prepare(m)) {
        lm_persist_setup_sidecars(m);
        // Pass a copy, so the job's start does not read its argument from the model's own path
        // buffer while changing the model.
        const std::string game = m->rom_path;
        launcher_model_start_prepare_disc(m, game.c_str());
        return;
    }
    lm_bios_trial_undo(m);
    m->setup_needed = true;
    m->setup_step = 1;
    m->setup_resume_after_bios = false;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return m && m->host.offers_setup && m->host.offers_bios && m->settings.bios_path[0] && m->bios_needs_rebuild;
}

// Returns the first reason that applies. A null result means either that nothing blocks or that no
// regeneration is needed, so callers must test the need separately.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    if (!has_prepare(m)) return "Generate is unavailable (project/SDK not found)";
    if (!readable_game(m)) return "Select a disc image first";
    // With three discs and two ready this blocks; a count of 0 or 1 skips the test.
    if (m->host.disc_count > 1 && launcher_model_discs_ready_count(m) < m->host.disc_count)
        return "Locate every disc of the set first";
    if (disc_refused(m)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    // Must be set before the kick, which clears setup_needed and reads this flag to decide whether
    // a missing toolchain reopens setup.
    if (m->setup_needed) m->setup_resume_after_bios = true;
    lm_bios_kick_generate(m);
}

// Yields 0 while a job runs or the game itself is unusable, so the BIOS is blamed only when those
// are in order. The empty path never counts as blocking here, though launcher_model_can_launch
// still requires bios_ready.
int launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (!m || !m->host.offers_bios || m->job_running || !readable_game(m) || disc_refused(m)) return 0;
    return m->settings.bios_path[0] && (m->bios_needs_rebuild || !m->bios_ready);
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = true;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = false;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt_open = false;
    // The empty path never needs a rebuild confirmation, so it is adopted at once unless the hook
    // rejects it.
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt_open = false;
    lm_bios_kick_generate(m);
}

int launcher_model_can_launch(const LauncherModel* m) {
    if (!m || !readable_game(m)) return 0;
    // An enabled patch with no file chosen holds the launch back.
    if (m->host.patch_check && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
    if (disc_profile(m)) {
        if (disc_refused(m)) return 0;
    } else if (m->host.check_crc32 || m->host.sha256_count || m->host.sha1_count) {
        if (!launcher_model_rom_verified(m)) return 0;
    }
    if (m->host.offers_bios && !m->bios_ready) return 0;
    return !m->job_running;
}

int launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->netplay_enabled) return 0;
    if (!disc_profile(m)) return 1;
    // Stricter than launching: a disc with verdict 2 is not refused for play, but netplay needs
    // exactly 1, an accepted layout and a serial.
    return m->rom_chosen && m->disc_identity.verdict == 1 && disc_layout_accepted(m) && m->disc_identity.serial[0];
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->host.offers_setup && !m->host.setup_requires_build && has_prepare(m);
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !m->rom_chosen || !m->rom_path[0]) return 0;
    if (m->host.offers_bios && !m->bios_ready) return 0;
    if (m->host.disc_count > 1 && launcher_model_discs_ready_count(m) < m->host.disc_count) return 0;
    if (m->host.setup_requires_build && !m->build_done) return 0;
    if (disc_profile(m)) {
        if (disc_refused(m)) return 0;
        // A layout that was not accepted holds setup back only when netplay is enabled.
        if (m->netplay_enabled && !disc_layout_accepted(m)) return 0;
    }
    return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_needed = false;
    m->status_text[0] = '\0';
    m->error_text[0] = '\0';
}

int launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m) return 0;
    // Tested before the running job, so a host without this step can advance even during one.
    if (!m->host.offers_toolchain_step) return 1;
    if (m->job_running) return 0;
    // An automatic download or a chosen zip is enough by itself, even with no toolchain ready yet.
    // A ready toolchain counts only once its pending update is skipped or there is none.
    return (m->toolchain_ready && !update_pending(m)) || m->toolchain_auto_download || m->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    // Requires a ready toolchain, so skipping an update cannot bypass a missing one.
    if (!m || !m->host.offers_toolchain_step || !m->toolchain_ready || !m->toolchain_update_available) return;
    m->toolchain_update_skipped = true;
    m->setup_step = 1;
    copy_text(m->status_text, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
    m->error_text[0] = '\0';
}

}  // extern "C"
