// The launcher library's digests over whole in-memory buffers: CRC-32 (the
// zlib/PNG one) and SHA-256 through the host layer's, SHA-1 as published.
// No streaming form; every caller has the whole file in memory already.
#pragma once

#include <cstdint>

extern "C" {

// Reflected CRC-32, polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF.
// An empty buffer gives 0.
uint32_t lumenkit_crc32_compute(const void* data, uint64_t size);

void lumenkit_sha256_compute(const void* data, uint64_t size, uint8_t out[32]);
void lumenkit_sha1_compute(const void* data, uint64_t size, uint8_t out[20]);

// 40 lower-case hexadecimal digits and a NUL.
void lumenkit_sha1_hex(const uint8_t digest[20], char out[41]);

}  // extern "C"
