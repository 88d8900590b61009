// Shared fixture pieces: a private state folder and a game-action table the
// tests can change.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "host/host_paths.h"
#include "runtime/game_interface.h"

inline GBGameAction g_test_actions[4];
inline int g_test_action_count = 0;

inline const GBGameAction* test_game_actions(int* count) {
    if (count) *count = g_test_action_count;
    return g_test_action_count ? g_test_actions : nullptr;
}
// The game's table, installed while the program starts: these tests take
// no composition that would install another.
inline const bool g_test_game_installed = [] {
    GBGameHooks game{};
    game.get_actions = test_game_actions;
    gb_set_game_hooks(&game);
    return true;
}();

inline std::string make_state_dir() {
    char tmpl[] = "/tmp/kestrun_prefs_XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    std::string s = dir ? dir : "/tmp";
    ::setenv("KESTRUN_STATE_DIR", s.c_str(), 1);
    gb_host_paths_reset();
    return s + "/";
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
