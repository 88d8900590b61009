// Background preparation jobs with fake host callbacks that a test holds on
// a condition variable, so each step happens when the test says.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/host_paths.h"
#include "tests/launcher/model_fixture.h"

extern "C" bool seam_prep_spawn_fails;

using namespace lkt;

namespace {

// One scripted host job: reports what the test queues, then finishes with
// the result the test sets once released.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    struct Report {
        float fraction;
        const char* text;
    };
    std::vector<Report> reports;
    bool report_now = false;
    bool release = false;
    bool reported = false;
    int calls = 0;
    int result = 1;
    std::string result_path = "/out/prepared.cue";
    std::string error;
    std::string input;

    // The test's side: every field is shared with the worker.
    int calls_now() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    std::string input_now() {
        std::lock_guard<std::mutex> hold(lock);
        return input;
    }
    void answer(int ok, std::string path, std::string err = "") {
        std::lock_guard<std::mutex> hold(lock);
        result = ok;
        result_path = std::move(path);
        error = std::move(err);
    }
};
Gate* g_gate = nullptr;

int32_t gated_job(const char* input, char* result, int32_t result_size, char* error, int32_t error_size,
                  VuvaziLauncherCProgressFn progress, void* user) {
    Gate& g = *g_gate;
    std::unique_lock<std::mutex> hold(g.lock);
    ++g.calls;
    g.input = input;
    for (;;) {
        g.cv.wait(hold, [&] { return g.report_now || g.release; });
        if (g.report_now) {
            for (const Gate::Report& r : g.reports) progress(user, r.fraction, r.text);
            g.reports.clear();
            g.report_now = false;
            g.reported = true;
            g.cv.notify_all();
            continue;
        }
        break;
    }
    g.release = false;
    std::snprintf(result, size_t(result_size), "%s", g.result_path.c_str());
    std::snprintf(error, size_t(error_size), "%s", g.error.c_str());
    return g.result;
}

class LkJobs : public Folder {
protected:
    Gate gate;
    Model m;
    VuvaziLauncherCHostConfig h = host("PLAYSTATION");
    fs::path old_cwd;

    void SetUp() override {
        Folder::SetUp();
        old_cwd = fs::current_path();
        fs::current_path(dir);  // finished jobs write the setup sidecars here
        g_gate = &gate;
        h.offers_setup = 1;
        h.prepare_disc = gated_job;
        h.rebuild = gated_job;
    }
    void TearDown() override {
        release();
        wait_idle();
        fs::current_path(old_cwd);
        char exe_dir[1024];
        if (gb_host_executable_dir(exe_dir))
            for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) fs::remove(fs::path(exe_dir) / name);
        g_gate = nullptr;
        Folder::TearDown();
    }
    void init() { launcher_model_init(m.get(), nullptr, &h, nullptr); }

    void report(std::vector<Gate::Report> reports) {
        std::unique_lock<std::mutex> hold(gate.lock);
        gate.reports = std::move(reports);
        gate.report_now = true;
        gate.reported = false;
        gate.cv.notify_all();
        gate.cv.wait(hold, [&] { return gate.reported; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.release = true;
        gate.cv.notify_all();
    }
    // Polls until the model has collected its job (the worker may need a
    // moment after the host returns).
    bool poll_until_collected(LauncherModel* model, int calls_before) {
        for (int i = 0; i < 4000; ++i) {
            launcher_model_poll_prepare_disc(model);
            if (!model->job_running) return true;
            (void)calls_before;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Waits until no worker of any run is inside the host.
    void wait_idle() {
        for (int i = 0; i < 4000; ++i) {
            Model probe;
            VuvaziLauncherCHostConfig ph = host("PLAYSTATION");
            ph.offers_setup = 1;
            ph.rebuild = [](const char*, char* r, int32_t, char*, int32_t, VuvaziLauncherCProgressFn,
                            void*) -> int32_t {
                r[0] = 'x';
                r[1] = 0;
                return 1;
            };
            launcher_model_init(probe.get(), nullptr, &ph, "/probe.cue");
            launcher_model_start_rebuild(probe.get());
            if (probe->job_running) {
                while (probe->job_running) launcher_model_poll_prepare_disc(probe.get());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

}  // namespace

TEST_F(LkJobs, progress_texts_and_fractions_reach_the_model) {
    init();
    launcher_model_start_prepare_disc(m.get(), "/cd/game.cue");
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->status_text, "Preparing disc image\xE2\x80\xA6");
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    EXPECT_STREQ(m->rom_path, "/cd/game.cue");

    report({{0.25f, "Reading tracks"}});
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->status_text, "Reading tracks");

    report({{0.5f, nullptr}, {0.6f, ""}});  // texts empty: only the fraction moves
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.6f);
    EXPECT_STREQ(m->status_text, "Reading tracks");

    report({{-1.0f, "Patching"}});  // unknown fraction keeps the bar
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.6f);
    EXPECT_STREQ(m->status_text, "Patching");
    EXPECT_TRUE(m->job_running);

    // A starter while the job runs does nothing.
    launcher_model_start_rebuild(m.get());
    launcher_model_start_prepare_disc(m.get(), "/cd/other.cue");
    EXPECT_STREQ(m->rom_path, "/cd/game.cue");

    h.prepare_done_text = nullptr;
    release();
    ASSERT_TRUE(poll_until_collected(m.get(), 0));
    EXPECT_FALSE(m->job_running);
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    EXPECT_STREQ(m->rom_path, "/out/prepared.cue");
    EXPECT_STREQ(m->status_text, "Disc ready.");
    EXPECT_TRUE(m->build_done);
    EXPECT_EQ(gate.input_now(), "/cd/game.cue");
}

TEST_F(LkJobs, success_with_an_empty_result_is_a_failure) {
    struct Case {
        std::string error;
        const char* want;
    } cases[] = {{"", "Disc prepare failed."}, {"disc is damaged", "disc is damaged"}};
    for (const Case& c : cases) {
        h.setup_requires_build = 1;
        init();
        m->setup_needed = false;
        gate.answer(1, "", c.error);
        launcher_model_start_prepare_disc(m.get(), "/cd/game.cue");
        release();
        ASSERT_TRUE(poll_until_collected(m.get(), 0));
        EXPECT_STREQ(m->error_text, c.want);
        EXPECT_STREQ(m->status_text, "");
        EXPECT_STREQ(m->rom_path, "/cd/game.cue");
        EXPECT_FALSE(m->build_done);
        EXPECT_TRUE(m->setup_needed);  // setup reopens on its media page
        EXPECT_EQ(m->setup_step, 1);
    }
}

TEST_F(LkJobs, a_prepare_that_generates_a_build_chains_the_rebuild_in_the_same_poll) {
    h.prepare_generates_build = 1;
    h.restart_after_job = 1;
    h.rebuild_status_text = "Compiling\xE2\x80\xA6";
    init();
    launcher_model_start_prepare_disc(m.get(), "/cd/game.cue");
    gate.answer(1, "/out/prepared.cue");
    release();
    // The poll that collects the preparation starts the rebuild at once.
    for (int i = 0; i < 4000 && gate.calls_now() < 2; ++i) {
        launcher_model_poll_prepare_disc(m.get());
        EXPECT_TRUE(m->job_running) << "a frame saw the job slot idle";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(gate.calls_now(), 2);
    EXPECT_STREQ(m->rom_path, "/out/prepared.cue");
    EXPECT_STREQ(m->status_text, "Compiling\xE2\x80\xA6");
    EXPECT_EQ(gate.input_now(), "/out/prepared.cue");
    gate.answer(1, "/out/game.exe");
    release();
    ASSERT_TRUE(poll_until_collected(m.get(), 2));
    EXPECT_STREQ(m->relaunch_exe, "/out/game.exe");
    EXPECT_STREQ(m->status_text, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_RELAUNCH);
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/out/prepared.cue\n");
}

TEST_F(LkJobs, a_failed_thread_start_leaves_no_job) {
    init();
    seam_prep_spawn_fails = true;
    launcher_model_start_prepare_disc(m.get(), "/cd/game.cue");
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->status_text, "");
    EXPECT_STREQ(m->error_text, "Failed to start prepare thread.");
    EXPECT_EQ(gate.calls_now(), 0);
    // The slot is free again for the next start.
    launcher_model_start_rebuild(m.get());
    EXPECT_TRUE(m->job_running);
    release();
    ASSERT_TRUE(poll_until_collected(m.get(), 0));
}

TEST_F(LkJobs, a_later_run_at_the_same_address_never_collects_the_earlier_job) {
    init();
    launcher_model_start_rebuild(m.get());  // no game file
    EXPECT_STREQ(m->error_text, "Select a ROM before rebuilding.");
    launcher_model_start_prepare_disc(m.get(), "/cd/first.cue");
    ASSERT_TRUE(m->job_running);

    // The window closes mid-job; the next run builds its model in the same
    // place.
    LauncherModel* place = m.get();
    std::memset(place, 0xA5, sizeof *place);
    launcher_model_init(place, nullptr, &h, "/cd/second.cue");
    gate.answer(1, "/out/first-prepared.cue");
    release();
    for (int i = 0; i < 50; ++i) {
        launcher_model_poll_prepare_disc(place);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(place->job_running);
    EXPECT_STREQ(place->rom_path, "/cd/second.cue");

    // Even with a job of its own, the new run only ever collects that job.
    wait_idle();
    gate.answer(1, "/out/second-prepared.cue");
    launcher_model_start_prepare_disc(place, "/cd/second.cue");
    ASSERT_TRUE(place->job_running);
    release();
    ASSERT_TRUE(poll_until_collected(place, 1));
    EXPECT_STREQ(place->rom_path, "/out/second-prepared.cue");
}

TEST_F(LkJobs, missing_callbacks_and_toolchain_jobs) {
    h.prepare_disc = nullptr;
    h.rebuild = nullptr;
    h.offers_toolchain_step = 1;
    h.ensure_toolchain = [](int32_t mode, const char* zip, char* error, int32_t size, VuvaziLauncherCProgressFn,
                            void*) -> int32_t {
        std::snprintf(error, size_t(size), "mode %d zip %s", mode, zip ? zip : "(none)");
        return mode == 1;
    };
    init();
    launcher_model_start_prepare_disc(m.get(), "/cd/game.cue");
    EXPECT_FALSE(m->job_running);
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_FALSE(m->pgo_confirm_open);

    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    std::strcpy(m->toolchain_zip_path, "/dl/tools.zip");
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->job_title, "Installing build tools\xE2\x80\xA6");
    EXPECT_STREQ(m->status_text, "Installing toolchain from zip\xE2\x80\xA6");
    ASSERT_TRUE(poll_until_collected(m.get(), 0));
    EXPECT_STREQ(m->error_text, "mode 0 zip /dl/tools.zip");
    EXPECT_FALSE(m->toolchain_ready);

    m->toolchain_auto_download = true;
    launcher_model_start_ensure_toolchain(m.get());
    ASSERT_TRUE(poll_until_collected(m.get(), 0));
    EXPECT_TRUE(m->toolchain_ready);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->status_text, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
    EXPECT_STREQ(m->job_title, "");
}
