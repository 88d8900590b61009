// The launcher library's in-memory ROM patch applier: IPS, its 32-bit
// offset variant IPS32, and BPS. Patches are outside input: every offset,
// length and size is checked against the buffers before use. The appliers
// report success or failure only; callers word their own messages. Inputs
// are never changed; the output is a new malloc'd buffer the caller frees.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum LumenkitPatchFormat {
    LUMENKIT_PATCH_UNKNOWN = 0,
    LUMENKIT_PATCH_IPS = 1,
    LUMENKIT_PATCH_IPS32 = 2,
    LUMENKIT_PATCH_BPS = 3,
};

// No ROM of any system the launcher serves comes near this; a patch that
// asks for a larger image (an IPS32 offset near 4 GiB, a BPS target size
// from a damaged header) is refused instead of being allocated and filled.
enum : uint64_t { LUMENKIT_PATCH_MAX_OUTPUT = 256ull << 20 };

// 0 unknown, 1 IPS ("PATCH"), 2 IPS32 ("IPS32"), 3 BPS ("BPS1").
int ips_detect_format(const uint8_t* data, size_t size);

// IPS and IPS32 only.
bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);

bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);

// Chooses the applier by the patch's magic; anything else fails.
bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     uint8_t** out, size_t* out_size);

}  // extern "C"
