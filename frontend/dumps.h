// Picture dumps for regression checks, window shots and the game layer's
// HUD textures around the presentation. Main thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int kMaxDumpFrames = 100;
constexpr int kHudSlots = 32;

struct GBCycleDump {
    uint32_t frame;
    uint64_t target;
    uint8_t done;
};

// The frame, present and cycle dumps and the window shot asked for: the
// front-end record's dumps section.
struct GBDumpState {
    char screenshot_prefix[64] = "screenshot";
    int32_t dump_frames[kMaxDumpFrames]{};
    int32_t dump_count = 0;
    int32_t dump_present_frames[kMaxDumpFrames]{};
    int32_t dump_present_count = 0;
    std::string window_shot_path;
    GBCycleDump cycle_dumps[kMaxDumpFrames]{};
    int32_t cycle_dump_count = 0;
    uint64_t cycle_dump_max_target = 0;
};

struct GBPresentState;
struct GBWindowState;

// A frame, present or cycle dump was asked for on the command line.
bool picture_dump_requested(const GBDumpState& dumps);
bool frame_dump_listed(const GBDumpState& dumps, int32_t frame);
bool present_dump_listed(const GBDumpState& dumps, int32_t frame);
// Prints the hash line, then writes a binary PPM (nothing more when the
// file cannot be opened).
void save_ppm(const char* path, const uint32_t* pixels, int w, int h, int frame);
uint32_t dump_hash(const uint32_t* pixels, int w, int h);
// Presentation steps: the picture dumps, then (after the menus) the window
// shots.
void dumps_after_choice(const GBDumpState& dumps, const GBPresentState& present, const uint32_t* picture, int w, int h,
                        bool new_frame);
void dumps_after_menus(GBDumpState& dumps, const GBPresentState& present, const GBWindowState& window, bool new_frame);
void dumps_shutdown(GBDumpState& dumps, const GBWindowState& window);
// The picture handed to gb_platform_get_presented_frame.
void dumps_set_presented(const uint32_t* pixels, int w, int h);
