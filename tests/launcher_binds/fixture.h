// Temporary state folders and Game Boy models for the binding tests.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/bindings/binds_hub.h"
#include "launcher/launcher_model.h"

namespace lkbinds {

// Gives each binding test a folder of its own, a dummy SDL video driver and a Game Boy model bound
// to a preferences file in that folder. SetUp fills the paths before gb_model() hands them to the
// host. No preferences file is created here, so a test that needs one writes it first. A file that
// cannot be opened reads as an empty string.
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

constexpr const char* kEightLines =
    "keyboard.up.0=key:82\nkeyboard.down.0=key:81\nkeyboard.left.0=key:80\nkeyboard.right.0=key:79\n"
    "keyboard.a.0=key:29\nkeyboard.b.0=key:27\nkeyboard.start.0=key:40\nkeyboard.select.0=key:42\n";

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-binds-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        prefs = dir + "/runtime_prefs.ini";
        // Scancode names come from SDL's keyboard, which comes with video.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        std::string cmd_dir = dir;
        // Just these three names are deleted, and rmdir refuses a folder that still holds
        // anything, so a test that creates another file must remove it itself.
        for (const char* f : {"/runtime_prefs.ini", "/config.ini", "/keys.ini"}) std::remove((dir + f).c_str());
        ::rmdir(dir.c_str());
    }
    // A model of the Game Boy host whose bindings live in `prefs`.
    LauncherModel* gb_model(const char* system_title = "GAME BOY COLOR") {
        // Starts from a cleared host, so a second call keeps nothing from the first.
        host = VuvaziLauncherCHostConfig{};
        host.title = "Vellora";
        host.system_title = system_title;
        host.system_id = "gbc";
        host.player_count = 1;
        host.binds_path = prefs.c_str();
        host.binds_path2 = prefs.c_str();
        launcher_model_init(&model, nullptr, &host, nullptr);
        return &model;
    }
    std::string dir, prefs;
    VuvaziLauncherCHostConfig host{};
    // One model serves all tests of the program; gb_model() initialises it again on each call.
    static inline LauncherModel model;
};

}  // namespace lkbinds
