#include "launcher/lumenkit_checksums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* bytes, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 15];
    }
    return s;
}

std::string sha256_hex(const void* data, uint64_t size) {
    uint8_t d[32];
    lumenkit_sha256_compute(data, size, d);
    return hex(d, 32);
}

std::string sha1_hex(const void* data, uint64_t size) {
    uint8_t d[20];
    lumenkit_sha1_compute(data, size, d);
    char text[41];
    lumenkit_sha1_hex(d, text);
    return text;
}

const char kAbc56[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
static_assert(sizeof kAbc56 - 1 == 56);

}  // namespace

TEST(LumenkitCrc32, matches_published_check_values) {
    EXPECT_EQ(lumenkit_crc32_compute("123456789", 9), 0xCBF43926u);
    const char fox[] = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(lumenkit_crc32_compute(fox, sizeof fox - 1), 0x414FA339u);
    EXPECT_EQ(lumenkit_crc32_compute("", 0), 0u);
    EXPECT_EQ(lumenkit_crc32_compute(nullptr, 0), 0u);
}

TEST(LumenkitSha256, matches_fips_vectors_including_the_extra_padding_block) {
    EXPECT_EQ(sha256_hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(kAbc56, 56), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const std::vector<uint8_t> million(1000000, 'a');
    EXPECT_EQ(sha256_hex(million.data(), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(LumenkitSha1, matches_fips_vectors_including_the_extra_padding_block) {
    EXPECT_EQ(sha1_hex("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex(kAbc56, 56), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    const std::vector<uint8_t> million(1000000, 'a');
    EXPECT_EQ(sha1_hex(million.data(), million.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths either side of the 55/56-byte tail and the 64-byte block edges,
// over bytes (i * 7 + 1), against digests from an independent implementation.
TEST(LumenkitDigests, block_and_padding_edges_match_reference_digests) {
    struct Case {
        size_t length;
        const char* sha256;
        const char* sha1;
    };
    const Case cases[] = {
        {55, "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe",
         "04bb34aef4880b625e6b1564a014abd25fc02bfe"},
        {56, "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5",
         "83b9fcb6d3e3b20f376ab989a1b6353bcc6c0f44"},
        {63, "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3",
         "ab15090e8dbe512f3733350f9623ab11f9b5165b"},
        {64, "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b",
         "54305ee7e4c7bc5a96afc6d1994fc52d9bcb665f"},
        {65, "9f7dc47107b750a1f3d35db5d9547f24ef40da5b731b9540d4f43710a154f6c9",
         "5985422a25357371ebd2a7f6ecd7eebed43db42c"},
        {119, "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66",
         "6839d6c27f22ed884ac43ae6bd3bfcee9e04b938"},
        {120, "8e3b15d9fea7472655aa069620b7f8c2e55ee1499f763200a7515fe826e99d20",
         "8c40517a14ab8b78fd4b8958f4e31254a34c3fb0"},
        {128, "e462c130fef8c97e34f7dc3ff3ad2f8b3533ab849af21c10531552a2852387a4",
         "22485dc0d1e1d6e9e93e4a2a4667b8e979456379"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.length);
        for (size_t i = 0; i < c.length; ++i) data[i] = uint8_t(i * 7 + 1);
        EXPECT_EQ(sha256_hex(data.data(), data.size()), c.sha256) << c.length << " bytes";
        EXPECT_EQ(sha1_hex(data.data(), data.size()), c.sha1) << c.length << " bytes";
    }
}

TEST(LumenkitSha1Hex, writes_forty_lower_case_digits_and_a_nul) {
    uint8_t digest[20];
    for (int i = 0; i < 20; ++i) digest[i] = uint8_t(0xF0 + i * 0x11);
    char text[48];
    std::memset(text, 'x', sizeof text);
    lumenkit_sha1_hex(digest, text);
    EXPECT_EQ(text[40], '\0');
    EXPECT_EQ(text[41], 'x');
    EXPECT_EQ(std::strlen(text), 40u);
    EXPECT_EQ(std::string(text), hex(digest, 20));
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(std::strchr("0123456789abcdef", text[i])) << i;
}
