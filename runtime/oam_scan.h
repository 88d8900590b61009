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
    // Four objects a step: each 32-bit lane holds one object, Y in its low byte.
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i bias = _mm_set1_epi32(wrap_top ? 240 : 0);
    const __m128i line = _mm_set1_epi32(wrap_top ? ly : ly + 16);
    const __m128i below = _mm_set1_epi32(-1), limit = _mm_set1_epi32(height);
    for (int i = 0; i < 40; i += 4) {
        __m128i y = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(oam + i * 4)), low);
        // wrapped: top = (Y + 240) & 0xFF; signed: rel = ly + 16 - Y
        y = _mm_and_si128(_mm_add_epi32(y, bias), wrap_top ? low : _mm_set1_epi32(-1));
        const __m128i rel = _mm_sub_epi32(line, y);
        const __m128i hit = _mm_and_si128(_mm_cmpgt_epi32(rel, below), _mm_cmplt_epi32(rel, limit));
        mask |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(hit))) << i;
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
