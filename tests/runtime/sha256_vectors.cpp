// SHA-256 against the FIPS 180-4 / NIST example vectors, the padding edges
// around the 56-byte length field, chunked feeding, and file verification.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <string>
#include <unistd.h>

#include "host/sha256.h"

namespace {

std::string hex_of(const std::string& data) {
    char out[65];
    gb_sha256_hex(data.data(), data.size(), out);
    return out;
}

struct Vector {
    std::string message;
    const char* digest;
};

TEST(Sha256, nist_and_padding_edge_vectors_match) {
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Lengths where the 0x80 byte and the bit length do or do not share a block.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const Vector& v : vectors) EXPECT_EQ(hex_of(v.message), v.digest) << "length " << v.message.size();
}

TEST(Sha256, chunked_updates_equal_one_shot_and_track_bit_length) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data.push_back((char)(i * 131 + 7));
    const std::string one_shot = hex_of(data);
    for (size_t chunk : {1, 3, 63, 64, 65, 200}) {
        GBSha256Context ctx;
        gb_sha256_init(&ctx);
        for (size_t at = 0; at < data.size(); at += chunk)
            gb_sha256_update(&ctx, data.data() + at, std::min(chunk, data.size() - at));
        EXPECT_EQ(ctx.fill, data.size() % 64) << chunk;
        EXPECT_EQ(ctx.bit_length, (data.size() / 64) * 512) << chunk;
        uint8_t digest[32];
        char hex[65];
        gb_sha256_final(&ctx, digest);
        EXPECT_EQ(ctx.bit_length, data.size() * 8);
        gb_sha256_to_hex(digest, hex);
        EXPECT_EQ(std::string(hex), one_shot) << "chunk " << chunk;
    }
}

TEST(Sha256, hex_parser_takes_exactly_64_digits) {
    uint8_t digest[32];
    char back[65];
    const char* abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    ASSERT_TRUE(gb_sha256_from_hex(abc, digest));
    gb_sha256_to_hex(digest, back);
    EXPECT_STREQ(back, abc);
    EXPECT_TRUE(gb_sha256_from_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", digest));
    EXPECT_FALSE(gb_sha256_from_hex("ba7816bf", digest));
    EXPECT_FALSE(gb_sha256_from_hex("zz7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", digest));
    EXPECT_FALSE(gb_sha256_from_hex(nullptr, digest));
}

TEST(Sha256, verify_file_reports_match_nothing_compared_and_mismatch) {
    std::string templ = (std::filesystem::temp_directory_path() / "kestrun_sha256_XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    char* path = buf.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // More than one 8 KiB read chunk, not a multiple of it.
    std::string data(20000, 'q');
    ASSERT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
    close(fd);
    const std::string digest = hex_of(data);
    std::string upper = digest;
    for (char& c : upper) c = (char)toupper((unsigned char)c);

    struct Case {
        const char* path;
        const char* expected;
        int result;
    } cases[] = {
        {path, digest.c_str(), 0},
        {path, nullptr, 1},
        {path, "", 1},
        {"/nonexistent/kestrun.gbc", digest.c_str(), 1},
        {path, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 2},
        {path, upper.c_str(), 2},  // digest texts compare exactly; upper case never matches
    };
    for (const Case& c : cases)
        EXPECT_EQ(gb_sha256_verify_file(c.path, c.expected, "test ROM"), c.result)
            << c.path << " " << (c.expected ? c.expected : "(null)");
    unlink(path);
}

}  // namespace
