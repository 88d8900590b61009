// Whether an image is the game this layer was written for. Every hook of the
// layer acts on fixed addresses of that game's code and memory; on any other
// cartridge (the demo, a test ROM) they would rewrite unrelated instructions,
// so the layer stays off there.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// 1 when the image reaches ROM bank 0x1A and holds the game's own
// instructions at the sites the hook router handles itself.
int vellora_rom_is_game(const uint8_t* image, size_t size);

// The generator's answer for the image the build translated (emitted with
// the game data; 0 without a translated game).
int vellora_build_is_game(void);

}  // extern "C"
