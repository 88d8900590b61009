// The launcher's ROM patch card: its patch-check hook judges the image the
// launcher's own applier produced against the verified ROM, through the
// game's ROM-patch tables. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Writes the verdict sentence into `text` and returns the verdict: 0
// rejected, 1 works, 2 works until the game reaches changed code that has
// no native code.
int seam_rom_patch_check(const uint8_t* rom, size_t rom_length, const uint8_t* patched, size_t patched_length,
                         char* text, size_t text_size);

typedef int (*LauncherPatchCheckFn)(const uint8_t* rom, size_t rom_length, const uint8_t* patched,
                                    size_t patched_length, char* text, size_t text_size);

struct LauncherPatchCard {
    LauncherPatchCheckFn check;
    const char* help;
};

// The card is offered only when the game registered ROM-patch tables: 1 with
// the hook and its help text, 0 (card cleared) otherwise.
int launcher_rom_patch_card(LauncherPatchCard* out);

}  // extern "C"
