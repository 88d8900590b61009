#include "launcher/lumenkit_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/lumenkit_checksums.h"

namespace {

static_assert(sizeof(size_t) == 8, "patch sizes are handled as 64-bit values");

uint64_t load_be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The IPS output: grows by doubling from 4 KiB so a patch of many small
// records past the source's end is not one reallocation per record.
struct IpsOutput {
    uint8_t* data;
    size_t size;
    size_t room;
};

bool ips_output_reach(IpsOutput* o, uint64_t end) {
    if (end > LUMENKIT_PATCH_MAX_OUTPUT) return false;
    if (end <= o->size) return true;
    if (end > o->room) {
        size_t room = o->room < 4096 ? 4096 : o->room;
        while (room < end) {
            if (room > SIZE_MAX / 2) {
                room = size_t(end);
                break;
            }
            room *= 2;
        }
        if (room > LUMENKIT_PATCH_MAX_OUTPUT) room = size_t(end);
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(o->data, room));
        if (!grown) return false;
        o->data = grown;
        o->room = room;
    }
    // The gap between the old end and the record reads as zeros.
    std::memset(o->data + o->size, 0, size_t(end) - o->size);
    o->size = size_t(end);
    return true;
}

// BPS variable-length number: seven bits a byte, least significant first,
// with an implied +1 on every continuation so each value has one encoding.
// It must end before `end` (the footer) and fit in 64 bits.
bool bps_read_number(const uint8_t* patch, size_t* pos, size_t end, uint64_t* out) {
    uint64_t value = 0;
    uint64_t weight = 1;
    for (int i = 0; i < 10; ++i) {
        if (*pos >= end) return false;
        const uint8_t byte = patch[(*pos)++];
        uint64_t part = byte & 0x7F;
        if (part && weight > UINT64_MAX / part) return false;
        part *= weight;
        if (value > UINT64_MAX - part) return false;
        value += part;
        if (byte & 0x80) {
            *out = value;
            return true;
        }
        if (weight > UINT64_MAX / 128) return false;
        weight *= 128;
        if (value > UINT64_MAX - weight) return false;
        value += weight;
    }
    return false;
}

// A copy cursor moves by D >> 1, backwards when D's low bit is set; it may
// never leave 0..UINT64_MAX.
bool bps_move_cursor(uint64_t* cursor, uint64_t d) {
    const uint64_t delta = d >> 1;
    if (d & 1) {
        if (delta > *cursor) return false;
        *cursor -= delta;
    } else {
        if (delta > UINT64_MAX - *cursor) return false;
        *cursor += delta;
    }
    return true;
}

enum { kBpsSourceRead = 0, kBpsTargetRead = 1, kBpsSourceCopy = 2, kBpsTargetCopy = 3 };
constexpr size_t kBpsFooter = 12;

bool bps_run(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
             size_t* out_size) {
    const size_t footer = patch_size - kBpsFooter;
    const uint32_t source_crc = load_le32(patch + footer);
    const uint32_t target_crc = load_le32(patch + footer + 4);
    const uint32_t patch_crc = load_le32(patch + footer + 8);
    if (lumenkit_crc32_compute(patch, patch_size - 4) != patch_crc) return false;
    if (lumenkit_crc32_compute(source, source_size) != source_crc) return false;

    size_t pos = 4;
    uint64_t declared_source = 0, target_size = 0, metadata_size = 0;
    if (!bps_read_number(patch, &pos, footer, &declared_source)) return false;
    if (!bps_read_number(patch, &pos, footer, &target_size)) return false;
    if (!bps_read_number(patch, &pos, footer, &metadata_size)) return false;
    if (declared_source != source_size) return false;
    if (metadata_size > footer - pos) return false;
    pos += size_t(metadata_size);
    if (target_size > LUMENKIT_PATCH_MAX_OUTPUT) return false;

    uint8_t* target = static_cast<uint8_t*>(std::malloc(target_size ? size_t(target_size) : 1));
    if (!target) return false;

    size_t written = 0;
    uint64_t source_cursor = 0;
    uint64_t target_cursor = 0;
    bool ok = true;
    while (ok && written < target_size) {
        uint64_t action = 0;
        if (!bps_read_number(patch, &pos, footer, &action)) {
            ok = false;
            break;
        }
        const uint64_t length = (action >> 2) + 1;
        if (length > target_size - written) {
            ok = false;
            break;
        }
        switch (action & 3) {
            case kBpsSourceRead:
                ok = written <= source_size && length <= source_size - written;
                if (ok) std::memcpy(target + written, source + written, size_t(length));
                break;
            case kBpsTargetRead:
                ok = length <= footer - pos;
                if (ok) {
                    std::memcpy(target + written, patch + pos, size_t(length));
                    pos += size_t(length);
                }
                break;
            case kBpsSourceCopy: {
                uint64_t d = 0;
                ok = bps_read_number(patch, &pos, footer, &d) && bps_move_cursor(&source_cursor, d) &&
                     source_cursor <= source_size && length <= source_size - source_cursor;
                if (ok) {
                    std::memcpy(target + written, source + source_cursor, size_t(length));
                    source_cursor += length;
                }
                break;
            }
            case kBpsTargetCopy: {
                uint64_t d = 0;
                // Both cursors advance together, so the copy stays behind the
                // write position for its whole length once it starts behind
                // it; overlapping copies repeat the bytes just written.
                ok = bps_read_number(patch, &pos, footer, &d) && bps_move_cursor(&target_cursor, d) &&
                     target_cursor < written;
                if (ok) {
                    for (uint64_t i = 0; i < length; ++i) target[written + i] = target[target_cursor + i];
                    target_cursor += length;
                }
                break;
            }
        }
        if (ok) written += size_t(length);
    }
    if (ok) ok = pos == footer && lumenkit_crc32_compute(target, target_size) == target_crc;
    if (!ok) {
        std::free(target);
        return false;
    }
    *out = target;
    *out_size = size_t(target_size);
    return true;
}

bool ips_run(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, int format,
             uint8_t** out, size_t* out_size) {
    const int offset_bytes = format == LUMENKIT_PATCH_IPS ? 3 : 4;
    const char* marker = format == LUMENKIT_PATCH_IPS ? "EOF" : "EEOF";
    if (patch_size < size_t(5 + offset_bytes)) return false;
    if (source_size > LUMENKIT_PATCH_MAX_OUTPUT) return false;

    IpsOutput o{};
    o.room = source_size ? source_size : 4096;
    o.data = static_cast<uint8_t*>(std::malloc(o.room));
    if (!o.data) return false;
    if (source_size) std::memcpy(o.data, source, source_size);
    o.size = source_size;

    size_t pos = 5;
    bool ok = true;
    // Every pass starts with at least an offset's bytes left.
    for (;;) {
        if (std::memcmp(patch + pos, marker, size_t(offset_bytes)) == 0) break;
        const uint64_t offset = load_be(patch + pos, offset_bytes);
        pos += size_t(offset_bytes);
        if (patch_size - pos < 2) {
            ok = false;
            break;
        }
        const uint64_t size = load_be(patch + pos, 2);
        pos += 2;
        if (size) {
            ok = size <= patch_size - pos && ips_output_reach(&o, offset + size);
            if (!ok) break;
            std::memcpy(o.data + offset, patch + pos, size_t(size));
            pos += size_t(size);
        } else {
            if (patch_size - pos < 3) {
                ok = false;
                break;
            }
            const uint64_t run = load_be(patch + pos, 2);
            const uint8_t fill = patch[pos + 2];
            pos += 3;
            if (!ips_output_reach(&o, offset + run)) {
                ok = false;
                break;
            }
            std::memset(o.data + offset, fill, size_t(run));
        }
        // Some tools leave the end marker off, or leave a stray byte or two
        // after the last record; both end the patch.
        if (patch_size - pos < size_t(offset_bytes)) break;
    }
    if (!ok) {
        std::free(o.data);
        return false;
    }
    *out = o.data;
    *out_size = o.size;
    return true;
}

}  // namespace

extern "C" {

int ips_detect_format(const uint8_t* data, size_t size) {
    if (!data || size < 4) return LUMENKIT_PATCH_UNKNOWN;
    if (size >= 5 && std::memcmp(data, "PATCH", 5) == 0) return LUMENKIT_PATCH_IPS;
    if (size >= 5 && std::memcmp(data, "IPS32", 5) == 0) return LUMENKIT_PATCH_IPS32;
    if (std::memcmp(data, "BPS1", 4) == 0) return LUMENKIT_PATCH_BPS;
    return LUMENKIT_PATCH_UNKNOWN;
}

bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
    if (!out || !out_size) return false;
    *out = nullptr;
    *out_size = 0;
    if (source_size && !source) return false;
    const int format = ips_detect_format(patch, patch_size);
    if (format != LUMENKIT_PATCH_IPS && format != LUMENKIT_PATCH_IPS32) return false;
    return ips_run(source, source_size, patch, patch_size, format, out, out_size);
}

bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
    if (!out || !out_size) return false;
    *out = nullptr;
    *out_size = 0;
    if (source_size && !source) return false;
    // "BPS1", three one-byte numbers and the footer at the least.
    if (!patch || patch_size <= 18 || ips_detect_format(patch, patch_size) != LUMENKIT_PATCH_BPS) return false;
    return bps_run(source, source_size, patch, patch_size, out, out_size);
}

bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     uint8_t** out, size_t* out_size) {
    if (ips_detect_format(patch, patch_size) == LUMENKIT_PATCH_BPS)
        return bps_apply(source, source_size, patch, patch_size, out, out_size);
    // IPS, IPS32, and everything unrecognised, which the IPS applier refuses.
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
}

}  // extern "C"
