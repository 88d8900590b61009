#include "launcher/lumenkit_memcard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "host/host_files.h"

namespace {

constexpr size_t kFrame = LUMENKIT_MEMCARD_FRAME;

// Block 0's frames carry the XOR of bytes 0..126 in byte 127; the console's
// BIOS rejects a directory frame whose checksum does not match.
void seal_frame(uint8_t* frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < kFrame - 1; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void format_image(uint8_t* image) {
    std::memset(image, 0xFF, LUMENKIT_MEMCARD_SIZE);

    uint8_t* header = image;
    std::memset(header, 0, kFrame);
    header[0] = 'M';
    header[1] = 'C';
    seal_frame(header);

    // Directory: one free entry per save block, with no next block.
    for (int i = 1; i <= 15; ++i) {
        uint8_t* f = image + i * kFrame;
        std::memset(f, 0, kFrame);
        put_le32(f, 0x000000A0);
        f[8] = 0xFF;
        f[9] = 0xFF;
        seal_frame(f);
    }
    // Broken-sector list: twenty unused entries.
    for (int i = 16; i <= 35; ++i) {
        uint8_t* f = image + i * kFrame;
        std::memset(f, 0, kFrame);
        put_le32(f, 0xFFFFFFFFu);
        f[8] = 0xFF;
        f[9] = 0xFF;
        seal_frame(f);
    }
    std::memset(image + 36 * kFrame, 0, 27 * kFrame);
    // The last frame of block 0 is the write-test frame, a copy of the header.
    std::memcpy(image + 63 * kFrame, header, kFrame);
}

}  // namespace

extern "C" {

int lumenkit_memcard_format_file(const char* path) {
    if (!path || !path[0]) return -1;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(LUMENKIT_MEMCARD_SIZE));
    if (!image) return -1;
    format_image(image);

    // Written beside the target and renamed over it, so a failed write never
    // leaves a half card where the player's old card was.
    const int rc = host_write_file(path, image, LUMENKIT_MEMCARD_SIZE) ? 0 : -1;
    std::free(image);
    return rc;
}

}  // extern "C"
