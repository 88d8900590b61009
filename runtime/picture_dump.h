// Dumps of the guest picture (0xAARRGGBB pixels) for tests, the test-ROM
// runner and developers: PNG or binary PPM files and a picture hash.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

// Each returns 1 on success, 0 when the arguments are bad or the file cannot
// be written. `stride` is the row length in pixels (at least `width`).
int gbrt_picture_write_png(const char* path, const uint32_t* argb, int width, int height, int stride);
int gbrt_picture_write_ppm(const char* path, const uint32_t* argb, int width, int height, int stride);

// The context's current guest picture (line width x 144); PPM when the path
// ends in ".ppm", PNG otherwise.
int gbrt_picture_dump(GBContext* ctx, const char* path);

// 64-bit hash of the picture's red, green and blue bytes row by row (alpha
// and the stride's unused tail ignored), so equal pictures hash equally.
uint64_t gbrt_picture_hash(const uint32_t* argb, int width, int height, int stride);

}  // extern "C"
