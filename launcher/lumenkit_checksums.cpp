#include "launcher/lumenkit_checksums.h"

#include <cstring>

#include "host/crc32.h"
#include "host/sha256.h"

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void sha1_block(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// The FIPS 180-4 message schedule: whole blocks
// straight from the input, then the tail, 0x80, zeros and the bit length
// as a big-endian u64, spilling into a second block past 55 tail bytes.
template <typename Block, typename State>
void md_hash(const uint8_t* bytes, uint64_t size, State* state, Block block) {
    uint64_t whole = size / 64;
    for (uint64_t i = 0; i < whole; ++i) block(state, bytes + i * 64);
    const size_t tail = size_t(size % 64);
    uint8_t buffer[128] = {};
    if (tail) std::memcpy(buffer, bytes + whole * 64, tail);
    buffer[tail] = 0x80;
    const size_t padded = tail > 55 ? 128 : 64;
    const uint64_t bits = size * 8;
    for (int i = 0; i < 8; ++i) buffer[padded - 1 - i] = uint8_t(bits >> (8 * i));
    block(state, buffer);
    if (padded == 128) block(state, buffer + 64);
}

}  // namespace

extern "C" {

uint32_t lumenkit_crc32_compute(const void* data, uint64_t size) {
    if (!data || size == 0) return 0;
    return gb_crc32(data, size);
}

void lumenkit_sha256_compute(const void* data, uint64_t size, uint8_t out[32]) {
    if (!out) return;
    GBSha256Context ctx;
    gb_sha256_init(&ctx);
    if (data) gb_sha256_update(&ctx, data, size);
    gb_sha256_final(&ctx, out);
}

void lumenkit_sha1_compute(const void* data, uint64_t size, uint8_t out[20]) {
    if (!out) return;
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    if (!data) size = 0;
    md_hash(static_cast<const uint8_t*>(data), size, state, sha1_block);
    for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, state[i]);
}

void lumenkit_sha1_hex(const uint8_t digest[20], char out[41]) {
    if (!out) return;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        const uint8_t b = digest ? digest[i] : 0;
        out[2 * i] = kHex[b >> 4];
        out[2 * i + 1] = kHex[b & 15];
    }
    out[40] = '\0';
}

}  // extern "C"
