// ROM selection and verification: the remembered path in rom.cfg or an
// open-file dialog, the SHA-256 identity check against the build's expected
// digest and the accepted list, and the enhancement patch that turns a near
// image into the expected one (saved as an extended copy in the state
// folder). These are the game-side half of the launcher's host interface,
// run from the game's start-up; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum {
    GB_ROM_MAX_FILE_SIZE = 8 * 1024 * 1024,  // the largest Game Boy cartridge (MBC5, 512 banks)
    GB_ROM_MAX_ACCEPTED = 32,
};

void launcher_init(void);
void launcher_set_expected_sha256(const char* hex);
void launcher_set_patch_file(const char* name);
void launcher_add_accepted_sha256(const char* hex);
const char* launcher_accepted_sha256(int32_t index);
const char* launcher_identity_sha256(void);
int launcher_image_matches_sha256(const uint8_t* bytes, uint32_t length, const char* hex);
int launcher_apply_patch_in_memory(const char* patch_name, const uint8_t* source, uint32_t source_length,
                                   uint8_t** out, uint32_t* out_length, const char* expected_hex);
// The accepted ROM path, or null when the player cancelled the dialog.
const char* launcher_get_rom_path(void);
// The file the launcher's PLAY chose in this process: launcher_get_rom_path
// checks it in place of rom.cfg's line, so that the game plays the file the
// launcher showed even when rom.cfg could not be rewritten. `note` (may be
// null) is what the player is to be told at start about the choice. 0, and
// nothing kept, when the path is empty or longer than 511 characters.
int launcher_hand_over_rom(const char* path, const char* note);
// The note handed over with the ROM; empty when none.
const char* launcher_handover_note(void);
// The whole file in a buffer the caller frees with free(), or null.
uint8_t* launcher_load_rom(const char* path, uint32_t* size);
const char* launcher_last_error(void);

// Forgets the accepted path, the handed-over ROM and its note, the digests,
// the patch name and the last error, so that a host (or a test) can run the
// selection again in one process.
void launcher_reset(void);

}  // extern "C"
