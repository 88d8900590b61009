// A stream the game's LZSS decoder reads back as the bytes given: literals
// and matches against the decoder's ring (4096 bytes of 0x20, writing from
// 4078), overlapping ones included. Shared by the fixture library and the
// layer-sites cartridge's writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> lzss_stream(const std::vector<uint8_t>& in) {
    uint8_t ring[4096];
    std::memset(ring, 0x20, sizeof ring);
    unsigned r = 4078;
    std::vector<uint8_t> out;
    size_t i = 0;
    auto put = [&](uint8_t c) {
        ring[r] = c;
        r = (r + 1) & 0xFFF;
    };
    while (i < in.size()) {
        const size_t flag_at = out.size();
        out.push_back(0);
        uint8_t flags = 0;
        for (int bit = 0; bit < 8 && i < in.size(); ++bit) {
            size_t best = 0;
            unsigned best_pos = 0;
            // Recent positions only: enough for the test streams. A byte of
            // the match at or past the distance is one this match wrote.
            for (unsigned d = 1; d <= 256; ++d) {
                const unsigned p = (r - d) & 0xFFF;
                size_t len = 0;
                while (len < 18 && i + len < in.size()) {
                    const uint8_t b = len < d ? ring[(p + len) & 0xFFF] : in[i + len - d];
                    if (b != in[i + len]) break;
                    ++len;
                }
                if (len > best) {
                    best = len;
                    best_pos = p;
                }
            }
            if (best >= 3) {
                out.push_back(uint8_t(best_pos));
                out.push_back(uint8_t(((best_pos >> 4) & 0xF0) | (best - 3)));
                for (size_t k = 0; k < best; ++k) put(in[i + k]);
                i += best;
            } else {
                flags |= uint8_t(1u << bit);
                out.push_back(in[i]);
                put(in[i]);
                ++i;
            }
        }
        out[flag_at] = flags;
    }
    return out;
}
