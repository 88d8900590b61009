// SHA-256 (FIPS 180-4): the digest that identifies ROM images and patches.
// Digest texts are 64 lower-case hexadecimal digits and are compared as exact
// text, so a digest written in upper case never matches a computed one.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct GBSha256Context {
    uint8_t block[64];   // bytes waiting for a full block
    uint32_t fill;       // 0..63 bytes in `block`
    uint64_t bit_length; // data hashed so far, in bits
    uint32_t state[8];
};
static_assert(sizeof(GBSha256Context) == 112, "GBSha256Context layout");

enum { GB_SHA256_DIGEST_SIZE = 32, GB_SHA256_HEX_SIZE = 65 };

void gb_sha256_init(GBSha256Context* ctx);
void gb_sha256_update(GBSha256Context* ctx, const void* bytes, uint64_t length);
void gb_sha256_final(GBSha256Context* ctx, uint8_t out[32]);
// One-shot digest as 64 lower-case hexadecimal digits and a NUL.
void gb_sha256_hex(const void* bytes, uint64_t length, char out[65]);
// 0 match; 1 nothing compared (no expected text, or the file does not open);
// 2 mismatch, after a warning on the error stream naming `label` (or the path).
int gb_sha256_verify_file(const char* path, const char* expected_hex, const char* label);

// Digest bytes to text (65 chars incl. NUL) and back; the parser takes only
// exactly 64 hexadecimal digits of either case and returns 1 on success.
void gb_sha256_to_hex(const uint8_t digest[32], char out[65]);
int gb_sha256_from_hex(const char* hex, uint8_t out[32]);

}  // extern "C"
