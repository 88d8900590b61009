// Which of the 40 objects cover a line, as a bit mask (bit i: object i),
// shared by the mode-3 length count and the renderer's object list.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// An object covers line `ly` when 0 <= ly - top < height. With `wrap_top`
// the top is taken modulo 256 (so an object starting above line 0 covers
// none of its lower rows), otherwise it is the signed Y - 16.
inline uint64_t gb_oam_line_mask(const uint8_t* oam, int ly, int height, bool wrap_top) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    // Eight objects a step: their Y bytes packed into 16-bit lanes.
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i bias = _mm_set1_epi16(wrap_top ? 240 : 0);
    const __m128i keep = _mm_set1_epi16(wrap_top ? 0xFF : -1);
    const __m128i line = _mm_set1_epi16(static_cast<short>(wrap_top ? ly : ly + 16));
    const __m128i below = _mm_set1_epi16(-1), limit = _mm_set1_epi16(static_cast<short>(height));
    for (int i = 0; i < 40; i += 8) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(oam + i * 4)), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(oam + i * 4 + 16)), low);
        // wrapped: top = (Y + 240) & 0xFF; signed: rel = ly + 16 - Y
        const __m128i y = _mm_and_si128(_mm_add_epi16(_mm_packs_epi32(a, b), bias), keep);
        const __m128i rel = _mm_sub_epi16(line, y);
        const __m128i hit = _mm_and_si128(_mm_cmpgt_epi16(rel, below), _mm_cmplt_epi16(rel, limit));
        mask |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(hit, _mm_setzero_si128()))) << i;
    }
#else
    for (int i = 0; i < 40; ++i) {
        const int y = oam[i * 4];
        const int top = wrap_top ? ((y - 16) & 0xFF) : y - 16;
        mask |= static_cast<uint64_t>(static_cast<unsigned>(ly - top) < static_cast<unsigned>(height)) << i;
    }
#endif
    return mask;
}

// gb_oam_line_mask(oam, ly, height, false), looked up in a table of every
// line, made once the same OAM bytes and height are seen on two looks in a
// row (render.cpp). The bytes are compared at each look, so a write from
// anywhere (the bus, OAM DMA, a debugger, a state load) is seen at once.
extern "C" uint64_t gb_oam_scan_line(const uint8_t* oam, int ly, int height);
