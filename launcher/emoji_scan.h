// Finds emoji clusters in UTF-8 text. The launcher's font has no colour
// emoji, so texts are scanned and every cluster found is drawn as a picture.
// The code-point tables are a coarse cut of the Unicode emoji data: whole
// blocks count, and some neighbouring symbols with them. No state: any
// thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8Decoded {
    uint32_t code_point;
    size_t used;  // bytes taken, at least 1
};

// One code point at the start of `bytes`; undecodable input gives U+FFFD
// and one byte. Overlong forms and surrogates are let through.
Utf8Decoded utf8_decode(const unsigned char* bytes, size_t length);
// Byte length of the emoji element starting exactly at `bytes`, or 0.
size_t scan_element(const unsigned char* bytes, size_t length);

extern "C" {
// 1 with the byte offset and length of the first cluster at or after `from`.
int vuvazi_emoji_scan(const char* text, size_t length, size_t from, size_t* out_start, size_t* out_length);
}
