// Picture dumps for regression checks, window shots and the game layer's
// HUD textures around the presentation. Main thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int kMaxDumpFrames = 100;
constexpr int kHudSlots = 32;

// The lists and paths asked for live in gb_frontend().dumps.
struct GBCycleDump {
    uint32_t frame;
    uint64_t target;
    uint8_t done;
};

// A frame, present or cycle dump was asked for on the command line.
bool picture_dump_requested(void);
bool frame_dump_listed(int32_t frame);
bool present_dump_listed(int32_t frame);
// Prints the hash line, then writes a binary PPM (nothing more when the
// file cannot be opened).
void save_ppm(const char* path, const uint32_t* pixels, int w, int h, int frame);
uint32_t dump_hash(const uint32_t* pixels, int w, int h);
// Presentation steps: the picture dumps, then (after the menus) the window
// shots.
void dumps_after_choice(const uint32_t* picture, int w, int h, bool new_frame);
void dumps_after_menus(bool new_frame);
void dumps_shutdown(void);
// The picture handed to gb_platform_get_presented_frame.
void dumps_set_presented(const uint32_t* pixels, int w, int h);
