// The demo cartridge on its translated code in the front-end's real window,
// run a frame at a time as app/entry.cpp runs it, for tests that drive
// the window with injected keys, clicks and the wheel as a player would and
// judge it by PNG window shots. KESTRUN_DEMO_ROM names the cartridge.
// Include in one test file only (png_shot.h carries the decoder privately).
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "frontend/platform_internal.h"
#include "runtime/clock.h"
#include "tests/support/demo_cartridge.h"
#include "tests/support/png_shot.h"

namespace kestrun_test {

struct DemoWindow : DemoCartridge {
    std::string state;
    bool running = true;  // false once the pump has ended the game

    // After gb_platform_init: the demo loaded (see demo_cartridge.h) with
    // `state_dir` as its state folder. Call through ASSERT_NO_FATAL_FAILURE.
    void start(const char* state_dir, const char* save_id = nullptr) {
        state = state_dir;
        load_demo(save_id);
    }
    void stop(void) {
        kestrun_attach(nullptr);
        gb_context_destroy(ctx);
        ctx = nullptr;
        kestrun_detach();
        gb_platform_shutdown();
    }

    // One frame, presented; false once the pump has ended the game.
    bool frame(void) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        while (!ctx->frame_done && running) {
            gb_run_cycles(ctx, kFrameCyclesDefault);
            running = kestrun_frame_ticks(ctx);
        }
        if (!running) return false;
        kestrun_frame_done_ticks(ctx);
        gb_platform_render_machine_frame(ctx);
        gb_platform_vsync(ctx->frame_cycles);
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n && running; ++i) frame();
    }
    // A key pressed for the frame that sees it, let go at the next one.
    void tap(const char* name) {
        ASSERT_TRUE(gb_platform_inject_key(name, -1));
        frame();
    }
    // Down in one frame, up in the next: ImGui sees a key only while it is
    // down across a frame.
    void key(const char* name) {
        ASSERT_TRUE(gb_platform_inject_key(name, 1));
        frame();
        ASSERT_TRUE(gb_platform_inject_key(name, 0));
        frame();
    }
    // The pointer moved to (x, y) and a frame drawn with it there.
    void point(int x, int y) {
        ASSERT_TRUE(gb_platform_inject_mouse(x, y, 0, 0));
        frame();
    }
    // A press and release at (x, y), then `settle` frames.
    void click(int x, int y, int settle) {
        ASSERT_TRUE(gb_platform_inject_mouse(x, y, 1, -1));
        frames(settle);
    }
    // The mouse wheel turned by `notches` (negative: down the list), seen
    // from the next frame on.
    void wheel(int notches) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = SDL_GetWindowID(gb_frontend().window.window);
        event.wheel.y = notches;
        SDL_PushEvent(&event);
    }

    // A file of the state folder, whole.
    std::string text(const std::string& name) const {
        std::ifstream in(state + "/" + name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string prefs(void) const { return text("runtime_prefs.ini"); }

    // The window as the next frame presents it, shot to `name`.png in the
    // state folder and read back; copied to KESTRUN_KEEP_SHOTS when that
    // names a folder. Empty when it could not be taken.
    Shot shot(const std::string& name) {
        const std::string path = state + "/" + name + ".png";
        Shot out;
        EXPECT_TRUE(gb_platform_request_window_shot(path.c_str()));
        frame();
        EXPECT_TRUE(read_png(path, &out)) << path;
        if (const char* keep = std::getenv("KESTRUN_KEEP_SHOTS")) {
            std::ifstream in(path, std::ios::binary);
            std::ofstream(std::string(keep) + "/" + name + ".png", std::ios::binary) << in.rdbuf();
        }
        return out;
    }
};

}  // namespace kestrun_test
