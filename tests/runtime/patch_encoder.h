// A tiny IPS/IPS32/BPS encoder for tests: fixtures are built in code so that
// every byte of a test patch is visible in the test that uses it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/patch_apply.h"

namespace patchtest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Ips {
    Bytes data;
    int width;
    explicit Ips(bool ips32 = false) : width(ips32 ? 4 : 3) {
        const char* magic = ips32 ? "IPS32" : "PATCH";
        data.assign(magic, magic + 5);
    }
    void put_be(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) data.push_back((uint8_t)(v >> (8 * i)));
    }
    Ips& record(uint32_t offset, const Bytes& bytes) {
        put_be(offset, width);
        put_be((uint32_t)bytes.size(), 2);
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Ips& run(uint32_t offset, uint16_t length, uint8_t fill) {
        put_be(offset, width);
        put_be(0, 2);
        put_be(length, 2);
        data.push_back(fill);
        return *this;
    }
    Bytes end() const {
        Bytes out = data;
        const char* marker = width == 3 ? "EOF" : "EEOF";
        out.insert(out.end(), marker, marker + strlen(marker));
        return out;
    }
    // Classic IPS extension: three more bytes after "EOF" give the final size.
    Bytes end_truncating(uint32_t size) const {
        Bytes out = end();
        for (int i = 2; i >= 0; --i) out.push_back((uint8_t)(size >> (8 * i)));
        return out;
    }
};

inline void bps_number(Bytes& out, uint64_t v) {
    for (;;) {
        uint8_t x = v & 0x7f;
        v >>= 7;
        if (v == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        --v;
    }
}

inline void bps_signed(Bytes& out, int64_t v) {
    bps_number(out, (uint64_t)(v < 0 ? -v : v) << 1 | (v < 0 ? 1 : 0));
}

inline void put_le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

struct Bps {
    Bytes body;  // actions only
    void action(int kind, uint64_t length) { bps_number(body, ((length - 1) << 2) | (uint64_t)kind); }
    Bps& source_read(uint64_t length) {
        action(0, length);
        return *this;
    }
    Bps& target_read(const Bytes& literal) {
        action(1, literal.size());
        body.insert(body.end(), literal.begin(), literal.end());
        return *this;
    }
    Bps& source_copy(uint64_t length, int64_t delta) {
        action(2, length);
        bps_signed(body, delta);
        return *this;
    }
    Bps& target_copy(uint64_t length, int64_t delta) {
        action(3, length);
        bps_signed(body, delta);
        return *this;
    }
    // The complete patch. The target CRC is computed from `target` unless a
    // value is forced; the patch CRC is that of everything before it.
    Bytes build(const Bytes& source, uint64_t target_size, const Bytes& target, const std::string& metadata = "",
                const uint32_t* force_source_crc = nullptr, const uint32_t* force_target_crc = nullptr) const {
        Bytes out = {'B', 'P', 'S', '1'};
        bps_number(out, source.size());
        bps_number(out, target_size);
        bps_number(out, metadata.size());
        out.insert(out.end(), metadata.begin(), metadata.end());
        out.insert(out.end(), body.begin(), body.end());
        put_le32(out, force_source_crc ? *force_source_crc : bps_crc32(source.data(), source.size()));
        put_le32(out, force_target_crc ? *force_target_crc : bps_crc32(target.data(), target.size()));
        put_le32(out, bps_crc32(out.data(), out.size()));
        return out;
    }
};

// Applies a patch held in buffers of exactly their own size, so that the
// address sanitizer sees any read past either end.
struct Applied {
    int status = -1;
    Bytes output;
    bool output_null = true;
    std::string reason;
    bool source_unchanged = true;
};

inline Applied apply_patch(const Bytes& patch, const Bytes& source, bool bps_only = false, size_t reason_size = 192) {
    Applied r;
    uint8_t* p = static_cast<uint8_t*>(malloc(patch.size() ? patch.size() : 1));
    uint8_t* s = static_cast<uint8_t*>(malloc(source.size() ? source.size() : 1));
    if (!patch.empty()) memcpy(p, patch.data(), patch.size());
    if (!source.empty()) memcpy(s, source.data(), source.size());
    std::vector<char> reason(reason_size ? reason_size : 1, '\0');
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    size_t out_length = 12345;
    r.status = bps_only ? gb_bps_apply(p, patch.size(), s, source.size(), &out, &out_length, reason.data(), reason_size)
                        : gb_patch_apply(p, patch.size(), s, source.size(), &out, &out_length, reason.data(),
                                         reason_size);
    r.source_unchanged = source.empty() || memcmp(s, source.data(), source.size()) == 0;
    r.output_null = out == nullptr;
    if (out) {
        r.output.assign(out, out + out_length);
        free(out);
    } else {
        r.output.clear();
        if (out_length != 0) r.output_null = false;  // a failed call must report length 0 too
    }
    r.reason = reason.data();
    free(p);
    free(s);
    return r;
}

}  // namespace patchtest
