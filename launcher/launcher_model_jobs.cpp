// Background preparation jobs: the host's long work (preparing a disc,
// rebuilding the game, installing the toolchain, the two FMV rebuilds) on
// one detached worker thread while the window keeps drawing. At most one
// job exists. The worker never touches a model: its callback and input are
// copied into the job record when the job starts, it reports through the
// record under one lock, and the UI thread's poll copies the record into
// the model that started it, matched by that run's token (a later model at
// the same address never collects an earlier run's job).
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"

using lm::copy_text;
using lm::nonempty;

extern "C" {

// Each starter checks the model and hands its input to start_job, which claims and fills the one
// job record and starts prep_thread_main on it. The worker calls the host function picked for the
// job kind, while prep_progress_cb feeds fractions and text into the same record. The UI has to
// keep calling launcher_model_poll_prepare_disc, because a finished job changes the model only
// there. Builds end in finish_build, and a prepared disc may start a rebuild as a second job. A
// failed build or disc preparation undoes the BIOS trial and may reopen the setup.
enum { JOB_PREPARE = 0, JOB_REBUILD = 1, JOB_TOOLCHAIN = 2, JOB_PGO = 3, JOB_FMV_TIMING = 4 };

// The worker reads the inputs and writes result_path and error without the lock, so other code may
// touch these only before the thread starts or after it has seen done under the lock.
struct LauncherPrepJob {
    LauncherModel* owner;  // compared, never dereferenced by the worker
    char input_path[512];
    char result_path[512];
    char error[256];
    char progress_text[256];
    char zip_path[512];
    // Negative means that no fraction is known; the poll passes on only values from 0 up.
    float progress;
    int kind;
    int mode;
    int success;
    int done;
    // Raised by each progress report and lowered by the poll, so several reports between two polls
    // merge into the latest one.
    int changed;
    // Copied from the owner when the job starts.
    uint64_t token;
    VuvaziLauncherCJobFn job_fn;
    VuvaziLauncherCPrepareAltFn prepare_alt_fn;
    VuvaziLauncherCEnsureToolchainFn toolchain_fn;
    // Tells whether the slot is taken, apart from owner and token: the poll clears those two, but
    // this flag falls only when the worker ends or its thread could not start.
    bool worker_alive;
};

static LauncherPrepJob g_prep_job;

// Set by tests: the next thread start fails as if the system refused it.
bool seam_prep_spawn_fails = false;

}  // extern "C"

namespace {

// Created before any job runs, so the worker's first report and the first
// poll cannot race on its creation.
std::mutex g_prep_lock;
uint64_t g_next_token = 0;

const char* host_text_or(const char* text, const char* fallback) { return nonempty(text) ? text : fallback; }

// Runs on the worker thread. The host is called without g_prep_lock because prep_progress_cb takes
// that lock from inside the call, and a std::mutex cannot be locked twice by one thread.
void prep_thread_main(LauncherPrepJob* job) {
    job->result_path[0] = '\0';
    job->error[0] = '\0';
    job->success = 0;
    int ok = 0;
    bool called = true;
    switch (job->kind) {
        case JOB_TOOLCHAIN:
            if (job->toolchain_fn)
                ok = job->toolchain_fn(job->mode, job->zip_path[0] ? job->zip_path : nullptr, job->error,
                                       sizeof job->error, prep_progress_cb, job);
            else
                called = false;
            break;
        default:
            // job_fn wins when both disc callbacks are set. prepare_alt_fn receives no progress
            // callback, so such a run keeps the status text that start_job set until it ends.
            if (job->job_fn)
                ok = job->job_fn(job->input_path, job->result_path, sizeof job->result_path, job->error,
                                 sizeof job->error, prep_progress_cb, job);
            else if (job->kind == JOB_PREPARE && job->prepare_alt_fn)
                ok = job->prepare_alt_fn(job->input_path, job->result_path, sizeof job->result_path, job->error,
                                         sizeof job->error);
            else
                called = false;
    }
    if (!called) {
        // Indexed by the JOB_ values, so the order must follow the enum; a kind outside 0 to 4
        // gets the first text.
        static const char* const kMissing[] = {"No prepare callback.", "No rebuild callback.",
                                               "No toolchain ensure callback.", "No PGO optimize callback.",
                                               "No FMV timing optimize callback."};
        copy_text(job->error, kMissing[job->kind >= 0 && job->kind <= 4 ? job->kind : 0]);
    }
    // Both texts are terminated whatever the host wrote into them, since the poll copies them as C
    // strings.
    job->result_path[sizeof job->result_path - 1] = '\0';
    job->error[sizeof job->error - 1] = '\0';
    if (ok && job->kind == JOB_TOOLCHAIN) copy_text(job->result_path, "ok");
    // The texts are complete before the lock is taken, and the three flags change together under
    // it. A poll that sees done therefore sees the whole result, and the worker leaves the record
    // alone from then on, so the next start may clear it.
    std::lock_guard<std::mutex> hold(g_prep_lock);
    job->success = ok ? 1 : 0;
    job->done = 1;
    job->worker_alive = false;
}

bool prep_spawn_thread(LauncherPrepJob* job) {
    if (seam_prep_spawn_fails) {
        seam_prep_spawn_fails = false;
        return false;
    }
    try {
        // Nothing joins a detached thread, so the record it works on must be static and cannot
        // live inside the model.
        std::thread(prep_thread_main, job).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Steps 1-3 of every starter; `title` null leaves the job title as it is.
void start_job(LauncherModel* m, int kind, const char* input, const char* title, const char* status, int mode = 0,
               const char* zip = nullptr) {
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        if (g_prep_job.worker_alive) {
            // An earlier run's worker is still inside the host: the single
            // job slot is not free yet.
            copy_text(m->error_text, "The previous job is still finishing.");
            return;
        }
        // Reached only when no worker is alive. Zeroing also drops the previous run's done flag,
        // which would otherwise make the poll collect the new run at once.
        std::memset(&g_prep_job, 0, sizeof g_prep_job);
        g_prep_job.owner = m;
        g_prep_job.progress = -1.0f;
        g_prep_job.kind = kind;
        g_prep_job.mode = mode;
        copy_text(g_prep_job.input_path, input);
        copy_text(g_prep_job.zip_path, zip);
        g_prep_job.token = ++g_next_token;
        switch (kind) {
            case JOB_PREPARE:
                g_prep_job.job_fn = m->host.prepare_disc;
                g_prep_job.prepare_alt_fn = m->host.prepare_alt;
                break;
            case JOB_REBUILD: g_prep_job.job_fn = m->host.rebuild; break;
            case JOB_PGO: g_prep_job.job_fn = m->host.pgo_optimize; break;
            case JOB_FMV_TIMING: g_prep_job.job_fn = m->host.fmv_timing; break;
            case JOB_TOOLCHAIN: g_prep_job.toolchain_fn = m->host.ensure_toolchain; break;
        }
        // Set before the thread exists. Set afterwards, it could overwrite the false written by a
        // worker that had already finished, and the slot would stay taken.
        g_prep_job.worker_alive = true;
    }
    m->job_token = g_prep_job.token;
    m->job_running = true;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->error_text[0] = '\0';
    if (title) copy_text(m->job_title, title);
    copy_text(m->status_text, status);
    if (!prep_spawn_thread(&g_prep_job)) {
        {
            // After a failed start no worker will lower the flag, so it is lowered here; otherwise
            // later jobs would be refused as still finishing.
            std::lock_guard<std::mutex> hold(g_prep_lock);
            g_prep_job.worker_alive = false;
            g_prep_job.owner = nullptr;
        }
        m->job_running = false;
        m->status_text[0] = '\0';
        copy_text(m->error_text, "Failed to start prepare thread.");
    }
}

// Returns to setup step 1 if the setup was waiting to resume or the host requires a build. The
// resume flag is used up in either case.
void reopen_setup(LauncherModel* m) {
    if (m->setup_resume_after_bios || m->host.setup_requires_build) {
        m->setup_needed = true;
        m->setup_step = 1;
    }
    m->setup_resume_after_bios = false;
}

// Common end of the rebuild and the two FMV jobs; k picks the same row in each text table. On
// success, result is the program to relaunch, and the poll has already ruled out an empty one.
void finish_build(LauncherModel* m, int kind, bool ok, const char* result, const char* error) {
    static const char* const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
    static const char* const kRestart[] = {"Build complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                           "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                           "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"};
    static const char* const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
    const int k = kind == JOB_REBUILD ? 0 : (kind == JOB_PGO ? 1 : 2);
    if (!ok) {
        lm_bios_trial_undo(m);
        m->status_text[0] = '\0';
        copy_text(m->error_text, host_text_or(error, kFailed[k]));
        reopen_setup(m);
        return;
    }
    copy_text(m->relaunch_exe, result);
    lm_bios_trial_keep(m);
    lm_persist_setup_sidecars(m);
    m->build_done = true;
    const char* host[] = {m->host.build_done_text, m->host.fmv_optimize_done_text, m->host.fmv_timing_done_text};
    copy_text(m->status_text, host_text_or(host[k], kDone[k]));
    m->error_text[0] = '\0';
    if (m->host.restart_after_job) {
        copy_text(m->status_text, kRestart[k]);
        m->exit_code = LAUNCHER_EXIT_RELAUNCH;
    }
}

}  // namespace

extern "C" {

// Called on the worker thread from within the host's work. An empty text keeps the last one, so
// the host may report a bare fraction.
void prep_progress_cb(void* user, float fraction, const char* text) {
    if (!user) return;
    LauncherPrepJob* job = static_cast<LauncherPrepJob*>(user);
    std::lock_guard<std::mutex> hold(g_prep_lock);
    job->progress = fraction;
    if (nonempty(text)) copy_text(job->progress_text, text);
    job->changed = 1;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!m || m->job_running || !(m->host.prepare_disc || m->host.prepare_alt) || !nonempty(path)) return;
    // Copied first because path may point into the model, whose ROM path launcher_model_set_rom
    // can rewrite.
    const std::string input = path;
    if (!m->rom_chosen || std::strcmp(m->rom_path, input.c_str()) != 0) launcher_model_set_rom(m, input.c_str());
    lm_persist_setup_sidecars(m);
    start_job(m, JOB_PREPARE, input.c_str(), "",
              host_text_or(m->host.prepare_status_text, "Preparing disc image\xE2\x80\xA6"));
}

// Takes g_prep_lock through start_job, so the caller must not hold it. The null title keeps the
// present one: launcher_model_start_rebuild empties it beforehand, and a disc job has already set
// it empty.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    if (!m || m->job_running) return;
    start_job(m, JOB_REBUILD, m->rom_path, nullptr,
              host_text_or(m->host.rebuild_status_text, "Building game\xE2\x80\xA6"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->job_running || !m->host.rebuild) return;
    if (!m->rom_path[0]) {
        copy_text(m->error_text, "Select a ROM before rebuilding.");
        return;
    }
    m->job_title[0] = '\0';
    launcher_model_begin_rebuild_locked(m);
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->host.pgo_optimize) m->pgo_confirm_open = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_open = false;
}

// Repeats the checks of the request, since a job may have started while the prompt was open.
void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running || !m->host.pgo_optimize) return;
    m->pgo_confirm_open = false;
    if (!m->rom_path[0]) {
        copy_text(m->error_text, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job(m, JOB_PGO, m->rom_path, "Optimize FMV Playback",
              host_text_or(m->host.pgo_status_text,
                           "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->host.fmv_timing) m->fmv_timing_confirm_open = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm_open = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running || !m->host.fmv_timing) return;
    m->fmv_timing_confirm_open = false;
    if (!m->rom_path[0]) {
        copy_text(m->error_text, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job(m, JOB_FMV_TIMING, m->rom_path, "Apply FMV Timing Opt",
              host_text_or(m->host.fmv_timing_status_text, "Regenerating sources and rebuilding\xE2\x80\xA6"));
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->host.offers_toolchain_step) {
        m->toolchain_ready = true;
        m->setup_step = 1;
        return;
    }
    // An update that is available and not skipped bypasses the shortcut below, even when a usable
    // toolchain is already there.
    const bool want_update = m->toolchain_update_available && !m->toolchain_update_skipped;
    if (!want_update && (m->toolchain_ready || (m->host.toolchain_status && m->host.toolchain_status()))) {
        m->toolchain_ready = true;
        m->setup_step = 1;
        copy_text(m->status_text, "Using existing portable toolchain.");
        m->error_text[0] = '\0';
        return;
    }
    if (!m->host.ensure_toolchain) {
        copy_text(m->error_text, "Toolchain install is not available in this build.");
        return;
    }
    if (!launcher_model_can_advance_toolchain(m)) {
        copy_text(m->error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    // The number passed last, or before the zip path, is the mode given to the host: 2 for an
    // update, 1 for a download, 0 for the chosen zip. With automatic download off, an update goes
    // through the zip as well.
    if (m->toolchain_auto_download && want_update)
        start_job(m, JOB_TOOLCHAIN, "", "Updating build tools\xE2\x80\xA6", "Downloading toolchain update\xE2\x80\xA6",
                  2);
    else if (m->toolchain_auto_download)
        start_job(m, JOB_TOOLCHAIN, "", "Installing build tools\xE2\x80\xA6",
                  "Downloading portable cmake/clang\xE2\x80\xA6", 1);
    else
        start_job(m, JOB_TOOLCHAIN, "", "Installing build tools\xE2\x80\xA6", "Installing toolchain from zip\xE2\x80\xA6",
                  0, m->toolchain_zip_path);
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;

    char result[512], error[256];
    int kind, success;
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        // Another model's or an earlier run's job stays in the record untouched.
        if (g_prep_job.owner != m || g_prep_job.token != m->job_token) return;
        if (g_prep_job.changed) {
            if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0]) copy_text(m->status_text, g_prep_job.progress_text);
            g_prep_job.changed = 0;
        }
        if (!g_prep_job.done) return;
        copy_text(result, g_prep_job.result_path);
        copy_text(error, g_prep_job.error);
        kind = g_prep_job.kind;
        success = g_prep_job.success;
        g_prep_job.owner = nullptr;
        g_prep_job.token = 0;
    }
    // Cleared before the switch, because launcher_model_begin_rebuild_locked does nothing while
    // job_running is set.
    m->job_running = false;
    m->job_progress = -1.0f;
    // Apart from the toolchain, a success without a result path counts as a failure, since that
    // path becomes the ROM or the program to relaunch.
    const bool ok = kind == JOB_TOOLCHAIN ? success != 0 : (success && result[0]);

    switch (kind) {
        case JOB_TOOLCHAIN:
            m->job_title[0] = '\0';
            if (ok) {
                copy_text(m->status_text, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
                m->toolchain_ready = true;
                m->toolchain_update_available = false;
                m->toolchain_update_skipped = false;
                m->setup_step = 1;
                m->error_text[0] = '\0';
            } else {
                m->status_text[0] = '\0';
                copy_text(m->error_text, host_text_or(error, "Toolchain install failed."));
            }
            break;
        case JOB_REBUILD:
        case JOB_PGO:
        case JOB_FMV_TIMING: finish_build(m, kind, ok, result, error); break;
        default:
            if (!ok) {
                lm_bios_trial_undo(m);
                m->status_text[0] = '\0';
                copy_text(m->error_text, host_text_or(error, "Disc prepare failed."));
                reopen_setup(m);
                break;
            }
            launcher_model_set_rom(m, result);
            m->error_text[0] = '\0';
            // When the prepared disc feeds a build, the job is only half done: the BIOS trial is
            // settled when the rebuild ends, and build_done waits for it too.
            if (m->host.prepare_generates_build && m->host.rebuild) {
                launcher_model_begin_rebuild_locked(m);
                break;
            }
            lm_bios_trial_keep(m);
            m->build_done = true;
            copy_text(m->status_text, host_text_or(m->host.prepare_done_text, "Disc ready."));
    }
}

}  // extern "C"
