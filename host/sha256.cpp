// SHA-256 as FIPS 180-4 defines it: 64-byte blocks, big-endian words, the
// message padded with 0x80, zeros and its bit length.
#include "host/sha256.h"

#include <cstdio>
#include <cstring>

#include "host/host_files.h"

namespace {

const uint32_t k_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const uint32_t k_initial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256_transform(uint32_t state[8], const uint8_t block[64]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)block[i * 4] << 24 | (uint32_t)block[i * 4 + 1] << 16 |
               (uint32_t)block[i * 4 + 2] << 8 | (uint32_t)block[i * 4 + 3];
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k_round[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

const char k_hex_digits[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" {

void gb_sha256_init(GBSha256Context* ctx) {
    memset(ctx->block, 0, sizeof ctx->block);
    ctx->fill = 0;
    ctx->bit_length = 0;
    memcpy(ctx->state, k_initial, sizeof ctx->state);
}

void gb_sha256_update(GBSha256Context* ctx, const void* bytes, uint64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (!p) return;
    while (length > 0) {
        if (ctx->fill == 0 && length >= 64) {
            sha256_transform(ctx->state, p);
            ctx->bit_length += 512;
            p += 64;
            length -= 64;
            continue;
        }
        uint32_t take = 64 - ctx->fill;
        if (take > length) take = (uint32_t)length;
        memcpy(ctx->block + ctx->fill, p, take);
        ctx->fill += take;
        p += take;
        length -= take;
        if (ctx->fill == 64) {
            sha256_transform(ctx->state, ctx->block);
            ctx->bit_length += 512;
            ctx->fill = 0;
        }
    }
}

void gb_sha256_final(GBSha256Context* ctx, uint8_t out[32]) {
    uint64_t total_bits = ctx->bit_length + (uint64_t)ctx->fill * 8;
    ctx->bit_length = total_bits;
    uint32_t i = ctx->fill;
    ctx->block[i++] = 0x80;
    if (i > 56) {
        memset(ctx->block + i, 0, 64 - i);
        sha256_transform(ctx->state, ctx->block);
        i = 0;
    }
    memset(ctx->block + i, 0, 56 - i);
    for (int b = 0; b < 8; ++b) ctx->block[56 + b] = (uint8_t)(total_bits >> (56 - 8 * b));
    sha256_transform(ctx->state, ctx->block);
    ctx->fill = 0;
    for (int w = 0; w < 8; ++w) {
        out[w * 4] = (uint8_t)(ctx->state[w] >> 24);
        out[w * 4 + 1] = (uint8_t)(ctx->state[w] >> 16);
        out[w * 4 + 2] = (uint8_t)(ctx->state[w] >> 8);
        out[w * 4 + 3] = (uint8_t)ctx->state[w];
    }
}

void gb_sha256_to_hex(const uint8_t digest[32], char out[65]) {
    for (int i = 0; i < 32; ++i) {
        out[i * 2] = k_hex_digits[digest[i] >> 4];
        out[i * 2 + 1] = k_hex_digits[digest[i] & 15];
    }
    out[64] = '\0';
}

int gb_sha256_from_hex(const char* hex, uint8_t out[32]) {
    if (!hex || strlen(hex) != 64) return 0;
    uint8_t tmp[32];
    for (int i = 0; i < 32; ++i) {
        int hi = hex_value(hex[i * 2]), lo = hex_value(hex[i * 2 + 1]);
        if (hi < 0 || lo < 0) return 0;
        tmp[i] = (uint8_t)(hi << 4 | lo);
    }
    memcpy(out, tmp, 32);
    return 1;
}

void gb_sha256_hex(const void* bytes, uint64_t length, char out[65]) {
    GBSha256Context ctx;
    uint8_t digest[32];
    gb_sha256_init(&ctx);
    gb_sha256_update(&ctx, bytes, length);
    gb_sha256_final(&ctx, digest);
    gb_sha256_to_hex(digest, out);
}

int gb_sha256_verify_file(const char* path, const char* expected_hex, const char* label) {
    if (!expected_hex || !expected_hex[0] || !path) return 1;
    FILE* file = host_open_read(path, size_t(64) << 20);
    if (!file) return 1;
    GBSha256Context ctx;
    gb_sha256_init(&ctx);
    uint8_t chunk[8192];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) gb_sha256_update(&ctx, chunk, got);
    fclose(file);
    uint8_t digest[32];
    char hex[65];
    gb_sha256_final(&ctx, digest);
    gb_sha256_to_hex(digest, hex);
    if (strcmp(hex, expected_hex) == 0) return 0;
    fprintf(stderr,
            "[LAUNCH] WARNING: %s sha256 %s does not match expected %s\n"
            "         The cart may not behave as expected; verify your ROM dump.\n",
            label ? label : path, hex, expected_hex);
    return 2;
}

}  // extern "C"
