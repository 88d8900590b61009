// The emoji scanner: clusters found in UTF-8 text, as a table of texts and
// the cluster each scan reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/emoji_scan.h"

namespace {

// Checks which byte ranges of a UTF-8 text the emoji scanner reports. Code points are encoded to
// bytes here, clusters() calls the scanner until it answers 0, and the resulting (offset, length)
// pairs are compared with a table. Offsets and lengths count bytes, so each scan can resume at
// start + len. The other tests call the scanner and its decoder directly, with null pointers, a
// start inside a character and malformed bytes.
std::string u8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) {
            s += (char)c;
        } else if (c < 0x800) {
            s += (char)(0xC0 | (c >> 6));
            s += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For example 0x263A becomes E2 98 BA: the top 4 bits go in the lead byte, then two
            // groups of 6 bits.
            s += (char)(0xE0 | (c >> 12));
            s += (char)(0x80 | ((c >> 6) & 0x3F));
            s += (char)(0x80 | (c & 0x3F));
        } else {
            s += (char)(0xF0 | (c >> 18));
            s += (char)(0x80 | ((c >> 12) & 0x3F));
            s += (char)(0x80 | ((c >> 6) & 0x3F));
            s += (char)(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Every cluster of the text, scanning on from the end of each.
std::vector<std::pair<size_t, size_t>> clusters(const std::string& s) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t from = 0, start = 0, len = 0;
    // Ends only when the scanner answers 0. A reported length of 0 would leave from where it was
    // and repeat forever.
    while (vuvazi_emoji_scan(s.data(), s.size(), from, &start, &len)) {
        out.emplace_back(start, len);
        from = start + len;
    }
    return out;
}

constexpr uint32_t VS16 = 0xFE0F, ZWJ = 0x200D, KEYCAP = 0x20E3;

}  // namespace

TEST(EmojiScan, clusters_of_each_kind) {
    using C = std::vector<std::pair<size_t, size_t>>;
    const struct {
        const char* what;
        std::string text;
        // Byte offset and byte length of each cluster. The joined family is three 4-byte
        // characters and two 3-byte joiners, so 3 * 4 + 2 * 3 = 18.
        C want;
    } cases[] = {
        {"text-style smiley alone", u8({0x263A}), {}},
        {"text-style smiley with VS16", u8({0x263A, VS16}), {{0, 6}}},
        {"with VS16 and a skin tone", u8({0x263A, VS16, 0x1F3FD}), {{0, 10}}},
        {"number sign alone", u8({'#'}), {}},
        {"number sign and VS16 only", u8({'#', VS16}), {}},
        {"keycap with VS16", u8({'#', VS16, KEYCAP}), {{0, 7}}},
        {"keycap without VS16", u8({'5', KEYCAP}), {{0, 4}}},
        {"flag pair", u8({0x1F1EF, 0x1F1F5}), {{0, 8}}},
        {"three indicators", u8({0x1F1EF, 0x1F1F5, 0x1F1FA}), {{0, 8}, {8, 4}}},
        {"family joined", u8({0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F467}), {{0, 18}}},
        {"joiner before a letter", u8({0x1F468, ZWJ, 'a'}), {{0, 4}}},
        {"subdivision flag", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F}), {{0, 28}}},
        {"tag run without its end", u8({0x1F3F4, 0xE0067, 0xE0062}), {{0, 4}}},
        {"thumbs up with a tone", u8({0x1F44D, 0x1F3FB}), {{0, 8}}},
        {"two tones alone", u8({0x1F3FB, 0x1F3FB}), {{0, 4}, {4, 4}}},
        {"star without VS16", u8({0x2B50}), {{0, 3}}},
        {"star with VS16", u8({0x2B50, VS16}), {{0, 6}}},
        {"letters then a face", u8({'a', 'b', 0x1F600}), {{2, 4}}},
        {"invalid byte inside", std::string("\xFF") + u8({0x1F600}), {{1, 4}}},
        {"only invalid bytes", std::string("\xFF\xFE\x80\xC3"), {}},
        {"cut-off sequence", std::string("\xF0\x9F\x98"), {}},
        {"class-T symbol at the end", u8({'x', 0x00A9}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clusters(c.text), c.want);
    }
}

TEST(EmojiScan, null_inputs_and_offsets) {
    size_t s = 0, n = 0;
    const std::string face = u8({0x1F600});
    EXPECT_EQ(vuvazi_emoji_scan(nullptr, 4, 0, &s, &n), 0);
    EXPECT_EQ(vuvazi_emoji_scan(face.data(), face.size(), 0, nullptr, &n), 0);
    EXPECT_EQ(vuvazi_emoji_scan(face.data(), face.size(), 0, &s, nullptr), 0);
    // From inside the cluster the scan steps over undecodable continuation bytes.
    EXPECT_EQ(vuvazi_emoji_scan(face.data(), face.size(), 1, &s, &n), 0);
}

TEST(EmojiScan, decoder_reads_each_length_and_replaces_bad_input) {
    const struct {
        std::string bytes;
        uint32_t cp;
        // Bad input uses exactly 1 byte, so a caller can step on and find the next good character.
        // In C3 41 the 'A' is not swallowed with the broken lead byte.
        size_t used;
    } cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x98\xBA", 0x263A, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80", 0xFFFD, 1},
        {"\xF8\x80\x80\x80", 0xFFFD, 1},
        {"\xE2\x98", 0xFFFD, 1},
        {"\xC3\x41", 0xFFFD, 1},
    };
    for (const auto& c : cases) {
        // The size passed is the true length, so a sequence cut off by the end of the text must be
        // noticed from it.
        const Utf8Decoded d = utf8_decode(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(d.code_point, c.cp) << c.bytes.size();
        EXPECT_EQ(d.used, c.used);
    }
}
