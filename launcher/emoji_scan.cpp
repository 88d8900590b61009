// Emoji cluster scanner: elements (pictographs, VS16 forms, keycaps, flag
// pairs, skin tones, tag sequences) joined by ZERO WIDTH JOINER.
#include "launcher/emoji_scan.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t kVs16 = 0xFE0F, kZwj = 0x200D, kKeycap = 0x20E3, kCancelTag = 0xE007F;

struct Range {
    uint32_t lo, hi;
};

// Emoji by default: a picture even without VS16.
constexpr Range kClassP[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Emoji only when VS16 follows.
constexpr Range kClassT[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

template <size_t N>
bool in_table(const Range (&table)[N], uint32_t cp) {
    const Range* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                       [](uint32_t v, const Range& r) { return v < r.lo; });
    return it != std::begin(table) && cp <= (it - 1)->hi;
}

bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool tag_char(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point at `at`, or none at the end.
struct Cursor {
    const unsigned char* p;
    size_t n;
    bool peek(size_t at, Utf8Decoded* out) const {
        if (at >= n) return false;
        *out = utf8_decode(p + at, n - at);
        return true;
    }
};

}  // namespace

Utf8Decoded utf8_decode(const unsigned char* b, size_t n) {
    if (n == 0) return {0xFFFD, 1};
    const unsigned char c = b[0];
    if (c < 0x80) return {c, 1};
    if (c >= 0xC0 && c <= 0xDF && n >= 2 && continuation(b[1])) return {((c & 0x1Fu) << 6) | (b[1] & 0x3Fu), 2};
    if (c >= 0xE0 && c <= 0xEF && n >= 3 && continuation(b[1]) && continuation(b[2]))
        return {((c & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu), 3};
    if (c >= 0xF0 && c <= 0xF7 && n >= 4 && continuation(b[1]) && continuation(b[2]) && continuation(b[3]))
        return {((c & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu), 4};
    return {0xFFFD, 1};
}

size_t scan_element(const unsigned char* bytes, size_t length) {
    const Cursor c{bytes, length};
    Utf8Decoded first, next;
    if (!c.peek(0, &first)) return 0;
    size_t at = first.used;
    const uint32_t b = first.code_point;
    if (regional(b)) {
        if (c.peek(at, &next) && regional(next.code_point)) at += next.used;
        return at;
    }
    if (keycap_base(b)) {
        if (c.peek(at, &next) && next.code_point == kVs16) at += next.used;
        if (!c.peek(at, &next) || next.code_point != kKeycap) return 0;
        return at + next.used;
    }
    if (in_table(kClassP, b)) {
        if (c.peek(at, &next) && next.code_point == kVs16) at += next.used;
        if (!skin_tone(b) && c.peek(at, &next) && skin_tone(next.code_point)) at += next.used;
        // A tag run counts only when CANCEL TAG closes it.
        size_t t = at;
        bool any = false;
        while (c.peek(t, &next) && tag_char(next.code_point)) {
            t += next.used;
            any = true;
        }
        if (any && c.peek(t, &next) && next.code_point == kCancelTag) at = t + next.used;
        return at;
    }
    if (in_table(kClassT, b)) {
        if (!c.peek(at, &next) || next.code_point != kVs16) return 0;
        at += next.used;
        if (c.peek(at, &next) && skin_tone(next.code_point)) at += next.used;
        return at;
    }
    return 0;
}

extern "C" int vuvazi_emoji_scan(const char* text, size_t length, size_t from, size_t* out_start, size_t* out_length) {
    if (!text || !out_start || !out_length) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t at = from; at < length;) {
        size_t len = scan_element(p + at, length - at);
        if (len == 0) {
            at += utf8_decode(p + at, length - at).used;
            continue;
        }
        // Extend over ZWJ while an element follows the joiner.
        for (;;) {
            const size_t z = at + len;
            if (z >= length) break;
            const Utf8Decoded j = utf8_decode(p + z, length - z);
            if (j.code_point != kZwj) break;
            const size_t more = scan_element(p + z + j.used, length - z - j.used);
            if (more == 0) break;
            len += j.used + more;
        }
        *out_start = at;
        *out_length = len;
        return 1;
    }
    return 0;
}
