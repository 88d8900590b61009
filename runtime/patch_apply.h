// ROM patch appliers: IPS ("PATCH" ... "EOF"), IPS32 ("IPS32" ... "EEOF") and
// BPS ("BPS1"). They work in memory, never change their inputs, and on
// failure free what they allocated and leave a reason text.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum {
    GB_PATCH_NONE = 0,
    GB_PATCH_IPS = 1,
    GB_PATCH_IPS32 = 2,
    GB_PATCH_BPS = 3,
};

// Largest image any applier produces (IPS record ends, BPS target size).
#define GB_PATCH_MAX_OUTPUT (256u * 1024u * 1024u)

int gb_patch_format(const uint8_t* bytes, size_t length);
// 0 success (the caller frees *out with free()), 1 failure with a reason.
int gb_patch_apply(const uint8_t* patch, size_t patch_length, const uint8_t* source, size_t source_length,
                   uint8_t** out, size_t* out_length, char* reason, size_t reason_size);
int gb_bps_apply(const uint8_t* patch, size_t patch_length, const uint8_t* source, size_t source_length,
                 uint8_t** out, size_t* out_length, char* reason, size_t reason_size);
// CRC-32 of IEEE 802.3 (reflected, initial all ones, final complement).
uint32_t bps_crc32(const uint8_t* bytes, size_t length);

}  // extern "C"
