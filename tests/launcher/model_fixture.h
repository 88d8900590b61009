// Shared pieces of the launcher model tests: a heap-held model, host
// records, a per-test folder and small patch builders.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/lumenkit_checksums.h"

namespace lkt {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The model is several hundred KiB: keep it off the test's stack.
struct Model {
    // Freed with this object, so a pointer from get() must not outlive it.
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    LauncherModel* operator->() { return m.get(); }
    LauncherModel* get() { return m.get(); }
};

// Zeroes all other fields. The title is kept as a pointer, so the string must outlive the record.
inline VuvaziLauncherCHostConfig host(const char* system_title) {
    VuvaziLauncherCHostConfig h;
    std::memset(&h, 0, sizeof h);
    h.system_title = system_title;
    return h;
}

inline VuvaziLauncherCSettings settings() {
    VuvaziLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    return s;
}

// Replaces what the file held; binary mode keeps line ends as given.
inline void write_file(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_text(const fs::path& p, const std::string& text) { write_file(p, Bytes(text.begin(), text.end())); }

// A missing file reads as empty, the same as a file with no bytes.
inline Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string read_text(const fs::path& p) {
    const Bytes b = read_file(p);
    return std::string(b.begin(), b.end());
}

// The i * 7 part repeats every 256 bytes; i >> 9 shifts it by one every 512, so blocks differ.
// With seed 1, byte 0 is 1 and byte 512 is 2.
inline Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 9));
    return b;
}

// Wraps the array so that it can be returned by value.
struct Digest {
    uint8_t bytes[32];
};

inline Digest sha256_of(const Bytes& b) {
    Digest d;
    lumenkit_sha256_compute(b.data(), b.size(), d.bytes);
    return d;
}

inline std::string sha1_hex_of(const Bytes& b) {
    uint8_t d[20];
    // Forty hex digits and the closing NUL.
    char hex[41];
    lumenkit_sha1_compute(b.data(), b.size(), d);
    lumenkit_sha1_hex(d, hex);
    return hex;
}

// One-record IPS patch writing `data` at `offset`.
inline Bytes ips_patch(uint32_t offset, const Bytes& data) {
    Bytes p = {'P', 'A', 'T', 'C', 'H'};
    p.push_back(uint8_t(offset >> 16));
    p.push_back(uint8_t(offset >> 8));
    p.push_back(uint8_t(offset));
    p.push_back(uint8_t(data.size() >> 8));
    p.push_back(uint8_t(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    p.insert(p.end(), {'E', 'O', 'F'});
    return p;
}

// Low seven bits first, high bit on the last byte, one taken off between bytes: 300 becomes 2C 81.
inline void bps_number(Bytes& out, uint64_t n) {
    for (;;) {
        const uint8_t x = n & 0x7F;
        n >>= 7;
        if (n == 0) {
            out.push_back(uint8_t(0x80 | x));
            return;
        }
        out.push_back(x);
        --n;
    }
}

inline void put_le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A BPS patch that writes the whole target from its own bytes, declaring
// `source_crc` as the CRC-32 of its source.
inline Bytes bps_patch(const Bytes& source, const Bytes& target, uint32_t source_crc) {
    Bytes p = {'B', 'P', 'S', '1'};
    bps_number(p, source.size());
    bps_number(p, target.size());
    bps_number(p, 0);
    bps_number(p, ((target.size() - 1) << 2) | 1);  // TargetRead of the whole image
    p.insert(p.end(), target.begin(), target.end());
    put_le32(p, source_crc);
    put_le32(p, lumenkit_crc32_compute(target.data(), target.size()));
    // Covers everything before it, both other CRCs included, so it goes last.
    put_le32(p, lumenkit_crc32_compute(p.data(), p.size()));
    return p;
}

class Folder : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, suite and test name keep parallel runs apart.
        dir = fs::temp_directory_path() /
              ("lk_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        // Clears anything an earlier run left under the same name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Only builds the path; nothing is created.
    std::string at(const std::string& name) const { return (dir / name).string(); }
};

}  // namespace lkt
