// IPS, IPS32 and BPS appliers. Every length read from a patch is checked
// against the bytes that are really there before it is used, and every size
// is capped, so a hostile patch can only be refused, never read or write
// outside its buffers.
#include "runtime/patch_apply.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crc32.h"

namespace {

void fail_reason(char* reason, size_t reason_size, const char* format, ...) {
    if (!reason || reason_size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(reason, reason_size, format, args);
    va_end(args);
}

uint32_t read_be(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
}

uint32_t read_le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Grows `*buf` so that it holds at least `need` bytes, doubling the capacity;
// bytes between the old size and `need` are left for the caller to fill.
bool ips_reserve(uint8_t** buf, size_t* capacity, size_t need) {
    if (need <= *capacity) return true;
    size_t cap = *capacity;
    while (cap < need) cap *= 2;
    uint8_t* grown = static_cast<uint8_t*>(realloc(*buf, cap));
    if (!grown) return false;
    *buf = grown;
    *capacity = cap;
    return true;
}

int ips_apply(const uint8_t* patch, size_t patch_length, const uint8_t* source, size_t source_length,
              int width, const char* marker, uint8_t** out, size_t* out_length, char* reason,
              size_t reason_size) {
    const size_t marker_length = strlen(marker);
    size_t capacity = source_length ? source_length : 1;
    size_t size = source_length;
    uint8_t* buf = static_cast<uint8_t*>(malloc(capacity));
    if (!buf) {
        fail_reason(reason, reason_size, "out of memory");
        return 1;
    }
    if (source_length) memcpy(buf, source, source_length);

    size_t pos = 5;
    for (;;) {
        const size_t left = patch_length - pos;
        if (left >= marker_length && memcmp(patch + pos, marker, marker_length) == 0) {
            // Classic IPS may carry a 3-byte size after "EOF" that cuts the image.
            if (width == 3 && left - marker_length == 3) {
                size_t cut = read_be(patch + pos + marker_length, 3);
                if (cut < size) size = cut;
            }
            *out = buf;
            *out_length = size;
            return 0;
        }
        if (left < (size_t)width + 2) {
            fail_reason(reason, reason_size, "truncated patch (no %s marker)", marker);
            break;
        }
        const size_t offset = read_be(patch + pos, width);
        const size_t record_size = read_be(patch + pos + width, 2);
        pos += width + 2;

        size_t end;
        int fill = -1;
        const uint8_t* data = nullptr;
        if (record_size != 0) {
            if (patch_length - pos < record_size) {
                fail_reason(reason, reason_size, "truncated record at offset %zu", offset);
                break;
            }
            data = patch + pos;
            pos += record_size;
            end = offset + record_size;
        } else {
            if (patch_length - pos < 3) {
                fail_reason(reason, reason_size, "truncated run record");
                break;
            }
            end = offset + read_be(patch + pos, 2);
            fill = patch[pos + 2];
            pos += 3;
        }
        if (end > GB_PATCH_MAX_OUTPUT) {
            fail_reason(reason, reason_size, "record past 256 MB");
            break;
        }
        if (!ips_reserve(&buf, &capacity, end)) {
            fail_reason(reason, reason_size, "out of memory");
            break;
        }
        if (offset > size) memset(buf + size, 0, offset - size);
        if (data)
            memcpy(buf + offset, data, record_size);
        else
            memset(buf + offset, fill, end - offset);
        // A zero-length run past the end still pads the image up to its offset.
        if (end > size) size = end;
    }
    free(buf);
    return 1;
}

// BPS variable-length number. Refuses a number still open at `end` and one
// that would not fit in 64 bits, so later arithmetic cannot wrap.
bool bps_number(const uint8_t* patch, size_t end, size_t* pos, uint64_t* value) {
    uint64_t v = 0, shift = 1;
    while (*pos < end) {
        const uint8_t x = patch[(*pos)++];
        const uint64_t part = (uint64_t)(x & 0x7f);
        if (part != 0 && shift > UINT64_MAX / part) return false;
        if (v > UINT64_MAX - part * shift) return false;
        v += part * shift;
        if (x & 0x80) {
            *value = v;
            return true;
        }
        if (shift > UINT64_MAX / 128) return false;
        shift *= 128;
        if (v > UINT64_MAX - shift) return false;
        v += shift;
    }
    return false;
}

// Signed relative offset: magnitude in the upper bits, sign in bit 0. Offsets
// are bounded by twice the largest image, so anything longer is malformed.
bool bps_signed(const uint8_t* patch, size_t end, size_t* pos, int64_t* value) {
    uint64_t v;
    if (!bps_number(patch, end, pos, &v)) return false;
    if ((v >> 1) > (uint64_t)GB_PATCH_MAX_OUTPUT * 2) return false;
    const int64_t magnitude = (int64_t)(v >> 1);
    *value = (v & 1) ? -magnitude : magnitude;
    return true;
}

}  // namespace

extern "C" {

uint32_t bps_crc32(const uint8_t* bytes, size_t length) { return gb_crc32(bytes, length); }

int gb_patch_format(const uint8_t* bytes, size_t length) {
    if (!bytes) return GB_PATCH_NONE;
    if (length >= 5 && memcmp(bytes, "IPS32", 5) == 0) return GB_PATCH_IPS32;
    if (length >= 5 && memcmp(bytes, "PATCH", 5) == 0) return GB_PATCH_IPS;
    if (length >= 4 && memcmp(bytes, "BPS1", 4) == 0) return GB_PATCH_BPS;
    return GB_PATCH_NONE;
}

int gb_patch_apply(const uint8_t* patch, size_t patch_length, const uint8_t* source, size_t source_length,
                   uint8_t** out, size_t* out_length, char* reason, size_t reason_size) {
    if (!out || !out_length) return 1;
    *out = nullptr;
    *out_length = 0;
    if (!source) source_length = 0;
    switch (gb_patch_format(patch, patch_length)) {
        case GB_PATCH_IPS:
            return ips_apply(patch, patch_length, source, source_length, 3, "EOF", out, out_length, reason,
                             reason_size);
        case GB_PATCH_IPS32:
            return ips_apply(patch, patch_length, source, source_length, 4, "EEOF", out, out_length, reason,
                             reason_size);
        case GB_PATCH_BPS:
            return gb_bps_apply(patch, patch_length, source, source_length, out, out_length, reason,
                                reason_size);
        default:
            fail_reason(reason, reason_size, "not an IPS or BPS patch");
            return 1;
    }
}

int gb_bps_apply(const uint8_t* patch, size_t patch_length, const uint8_t* source, size_t source_length,
                 uint8_t** out, size_t* out_length, char* reason, size_t reason_size) {
    if (!out || !out_length) return 1;
    *out = nullptr;
    *out_length = 0;
    if (!patch || patch_length < 16 || memcmp(patch, "BPS1", 4) != 0) {
        fail_reason(reason, reason_size, "not a BPS patch");
        return 1;
    }
    if (!source) source_length = 0;

    size_t pos = 4;
    uint64_t source_size, target_size, metadata_size;
    if (!bps_number(patch, patch_length, &pos, &source_size) ||
        !bps_number(patch, patch_length, &pos, &target_size) ||
        !bps_number(patch, patch_length, &pos, &metadata_size)) {
        fail_reason(reason, reason_size, "bad header");
        return 1;
    }
    const size_t footer = patch_length - 12;
    if (pos > footer || metadata_size > footer - pos) {
        fail_reason(reason, reason_size, "truncated patch");
        return 1;
    }
    pos += metadata_size;
    if (source_size != source_length) {
        fail_reason(reason, reason_size, "source ROM size mismatch (expected %llu, got %llu)",
                    (unsigned long long)source_size, (unsigned long long)source_length);
        return 1;
    }
    if (bps_crc32(source, source_length) != read_le32(patch + footer)) {
        fail_reason(reason, reason_size, "source ROM CRC mismatch (wrong ROM for this patch)");
        return 1;
    }
    if (target_size > GB_PATCH_MAX_OUTPUT) {
        fail_reason(reason, reason_size, "target size past 256 MB");
        return 1;
    }
    uint8_t* target = static_cast<uint8_t*>(malloc(target_size ? target_size : 1));
    if (!target) {
        fail_reason(reason, reason_size, "out of memory");
        return 1;
    }

    size_t output = 0;
    int64_t source_rel = 0, target_rel = 0;
    bool ok = true;
    while (ok && pos < footer) {
        uint64_t action;
        if (!bps_number(patch, patch_length, &pos, &action)) {
            fail_reason(reason, reason_size, "bad action");
            ok = false;
            break;
        }
        const uint64_t length = (action >> 2) + 1;
        if (length > target_size - output) {
            fail_reason(reason, reason_size, "output overflow");
            ok = false;
            break;
        }
        switch (action & 3) {
            case 0:  // SourceRead: the source bytes at the same place
                if (output > source_length || length > source_length - output) {
                    fail_reason(reason, reason_size, "source read OOB");
                    ok = false;
                    break;
                }
                memcpy(target + output, source + output, length);
                output += length;
                break;
            case 1:  // TargetRead: literal bytes from the patch
                if (pos > footer || length > footer - pos) {
                    fail_reason(reason, reason_size, "target read OOB");
                    ok = false;
                    break;
                }
                memcpy(target + output, patch + pos, length);
                pos += length;
                output += length;
                break;
            case 2: {  // SourceCopy
                int64_t delta;
                if (!bps_signed(patch, patch_length, &pos, &delta)) {
                    fail_reason(reason, reason_size, "bad SourceCopy");
                    ok = false;
                    break;
                }
                source_rel += delta;
                if (source_rel < 0 || (uint64_t)source_rel >= source_length ||
                    length > source_length - (uint64_t)source_rel) {
                    fail_reason(reason, reason_size, "SourceCopy OOB");
                    ok = false;
                    break;
                }
                memcpy(target + output, source + source_rel, length);
                source_rel += (int64_t)length;
                output += length;
                break;
            }
            default: {  // TargetCopy: byte by byte, so it may repeat what it just wrote
                int64_t delta;
                if (!bps_signed(patch, patch_length, &pos, &delta)) {
                    fail_reason(reason, reason_size, "bad TargetCopy");
                    ok = false;
                    break;
                }
                target_rel += delta;
                if (target_rel < 0 || (uint64_t)target_rel >= output) {
                    fail_reason(reason, reason_size, "TargetCopy OOB");
                    ok = false;
                    break;
                }
                // The read position trails the write position by a fixed gap,
                // so checking the first byte covers the whole run.
                for (uint64_t i = 0; i < length; ++i) target[output++] = target[target_rel++];
                break;
            }
        }
    }
    if (ok && output != target_size) {
        fail_reason(reason, reason_size, "incomplete patch output");
        ok = false;
    }
    if (ok && bps_crc32(target, output) != read_le32(patch + footer + 4)) {
        fail_reason(reason, reason_size, "target CRC mismatch after apply");
        ok = false;
    }
    if (!ok) {
        free(target);
        return 1;
    }
    *out = target;
    *out_length = output;
    return 0;
}

}  // extern "C"
