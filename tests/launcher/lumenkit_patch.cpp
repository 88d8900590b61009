/*
 * Feeds IPS, IPS32 and BPS patches, built byte by byte in memory, to the launcher's patch
 * appliers. Small builders write records, numbers, actions and footers; run_patch hands source and
 * patch to an applier and checks the output contract, so most tests compare only bytes or the
 * success flag. BPS pieces must be written in file order: header, actions each followed by its
 * payload or cursor move, then bps_seal, whose last CRC covers all before it. Malformed BPS bodies
 * mostly get matching CRCs, so the decoder's own checks have to refuse them.
 */
#include "launcher/lumenkit_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "launcher/lumenkit_checksums.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A literal's bytes, embedded NULs included.
template <size_t N>
Bytes lit(const char (&s)[N]) {
    // N counts the literal's closing NUL, which is dropped. "PATCH\0\0" gives seven bytes here,
    // where text() would stop after five.
    return Bytes(s, s + N - 1);
}

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Writes the low n bytes of v, highest first. Higher bits are dropped silently, so an offset or
// size has to fit its field.
void put_be(Bytes& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

void put_le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// IPS records; `wide` gives the IPS32 form.
struct Ips {
    bool wide = false;
    Bytes bytes;
    // The magic is written at once, so Ips().end() is already a whole patch with no records.
    explicit Ips(bool w = false) : wide(w), bytes(text(w ? "IPS32" : "PATCH")) {}
    // The payload needs 1 to 65535 bytes: a size field of zero would turn the record into a run.
    Ips& data(uint64_t offset, const Bytes& payload) {
        put_be(bytes, offset, wide ? 4 : 3);
        put_be(bytes, payload.size(), 2);
        append(bytes, payload);
        return *this;
    }
    // A zero size field marks a run; its length and one fill byte follow. In plain IPS, run(10, 4,
    // 0x77) becomes 00 00 0A, 00 00, 00 04, 77.
    Ips& run(uint64_t offset, uint16_t length, uint8_t fill) {
        put_be(bytes, offset, wide ? 4 : 3);
        put_be(bytes, 0, 2);
        put_be(bytes, length, 2);
        bytes.push_back(fill);
        return *this;
    }
    Ips& raw(const Bytes& b) {
        append(bytes, b);
        return *this;
    }
    // Adds the marker to a copy, leaving the builder as it was. Tests that want a patch without a
    // marker take `bytes` instead.
    Bytes end() const {
        Bytes b = bytes;
        append(b, text(wide ? "EEOF" : "EOF"));
        return b;
    }
};

// BPS number: seven bits a byte, lowest first, with the high bit set on the last byte only. The
// decrement after each continuing byte keeps a value from having two encodings: 127 is FF, and 128
// is 00 80 because the remaining 1 drops to 0.
void put_number(Bytes& b, uint64_t v) {
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            b.push_back(uint8_t(0x80 | x));
            return;
        }
        b.push_back(x);
        --v;
    }
}

// Seals a BPS body ("BPS1" onward) with its footer. The CRCs of the source
// and target default to the true ones.
Bytes bps_seal(Bytes body, const Bytes& source, const Bytes& target, std::optional<uint32_t> source_crc = {},
               std::optional<uint32_t> target_crc = {}) {
    put_le32(body, source_crc ? *source_crc : lumenkit_crc32_compute(source.data(), source.size()));
    put_le32(body, target_crc ? *target_crc : lumenkit_crc32_compute(target.data(), target.size()));
    // The patch CRC covers the body and both CRCs just added, so it must come last. It is computed
    // before put_le32 appends to the same vector.
    put_le32(body, lumenkit_crc32_compute(body.data(), body.size()));
    return body;
}

Bytes bps_header(uint64_t source_size, uint64_t target_size, const Bytes& metadata = {}) {
    Bytes b = text("BPS1");
    put_number(b, source_size);
    put_number(b, target_size);
    put_number(b, metadata.size());
    append(b, metadata);
    return b;
}

// These values go into the low two bits of an action number, so they are fixed by the format.
enum { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

// Stores length minus one above the kind, so length must be at least 1; zero would wrap. A
// TargetCopy of 9 is (8 << 2) | 3 = 35, written as A3.
void put_action(Bytes& b, int kind, uint64_t length) { put_number(b, ((length - 1) << 2) | uint64_t(kind)); }

// The sign sits in bit 0 and the distance above it: -14 becomes (14 << 1) | 1 = 29, and 40 becomes
// 80.
void put_move(Bytes& b, int64_t delta) {
    put_number(b, delta < 0 ? (uint64_t(-delta) << 1) | 1 : uint64_t(delta) << 1);
}

struct Result {
    bool ok;
    Bytes out;
};

// Runs one applier under the contract shared by these tests: inputs stay unchanged, success gives
// a non-null buffer even for empty output, and failure gives null and size zero. Empty inputs are
// passed as null with size zero.
Result run_patch(const Bytes& source, const Bytes& patch, bool (*fn)(const uint8_t*, size_t, const uint8_t*, size_t,
                                                                 uint8_t**, size_t*) = rom_patch_apply) {
    // Deliberately wrong starting values: an applier that fails without resetting both outputs is
    // caught below.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    size_t out_size = 12345;
    const Bytes source_before = source, patch_before = patch;
    const bool ok = fn(source.empty() ? nullptr : source.data(), source.size(), patch.empty() ? nullptr : patch.data(),
                       patch.size(), &out, &out_size);
    EXPECT_EQ(source, source_before);
    EXPECT_EQ(patch, patch_before);
    Result r{ok, {}};
    if (ok) {
        EXPECT_NE(out, nullptr);
        r.out.assign(out, out + out_size);
        // The applier hands over ownership of a buffer that is released with free, so the bytes
        // are copied out first.
        std::free(out);
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(out_size, 0u);
    }
    return r;
}

// Since 13 is odd, any 256 neighbouring bytes all differ, so a copy from a wrong offset shows up
// in the comparison.
Bytes sample_source(size_t n) {
    Bytes s(n);
    for (size_t i = 0; i < n; ++i) s[i] = uint8_t(i * 13 + 5);
    return s;
}

// A patch that exercises all four BPS actions: a copy of the head, new
// bytes, a backwards and a forwards source copy and an overlapping target
// copy that repeats what was just written.
struct BpsSample {
    Bytes source = sample_source(64);
    Bytes target;
    Bytes body;
    BpsSample() {
        target.assign(source.begin(), source.begin() + 8);
        const Bytes fresh = {0xDE, 0xAD, 0xBE, 0xEF};
        append(target, fresh);
        target.insert(target.end(), source.begin() + 40, source.begin() + 44);
        target.insert(target.end(), source.begin() + 30, source.begin() + 36);
        // Each new byte repeats the one two places back. Byte 22 copies byte 20, and byte 24
        // copies byte 22, which this loop wrote itself.
        for (int i = 0; i < 9; ++i) target.push_back(target[target.size() - 2]);

        body = bps_header(source.size(), target.size(), text("{\"name\":\"sample\"}"));
        put_action(body, SourceRead, 8);
        put_action(body, TargetRead, 4);
        append(body, fresh);
        put_action(body, SourceCopy, 4);
        // The source cursor starts at 0, so this moves it to 40; the copy leaves it at 44.
        put_move(body, 40);
        put_action(body, SourceCopy, 6);
        // Moves are relative to where the last source copy ended: 44 - 14 = 30.
        put_move(body, -14);
        put_action(body, TargetCopy, 9);
        // The target cursor is separate and also starts at 0. With 22 bytes written, it goes to
        // 20, so nine bytes are copied from a source that holds only two at the start. The applier
        // has to copy forwards, byte by byte.
        put_move(body, int64_t(8 + 4 + 4 + 6 - 2));
    }
    Bytes patch() const { return bps_seal(body, source, target); }
};

}  // namespace

TEST(LumenkitPatchFormat, detects_by_magic_and_length) {
    struct Case {
        const char* bytes;
        int format;
    };
    // Formats: 0 unknown, 1 IPS, 2 IPS32, 3 BPS. The BPS magic needs four bytes and the other two
    // need five; case matters, and bytes after the magic do not.
    const Case cases[] = {
        {"", 0},      {"PAT", 0},        {"PATC", 0},     {"BPS1", 3},     {"BPS", 0},
        {"PATCH", 1}, {"PATCHxyz", 1},   {"IPS32", 2},    {"IPS3", 0},     {"BPS1abc", 3},
        {"UPS1x", 0}, {"patch", 0},
    };
    for (const Case& c : cases) {
        const Bytes b = text(c.bytes);
        EXPECT_EQ(ips_detect_format(b.data(), b.size()), c.format) << '"' << c.bytes << '"';
    }
    EXPECT_EQ(ips_detect_format(nullptr, 10), 0);
}

TEST(LumenkitIps, applies_data_and_run_records) {
    const Bytes source = sample_source(32);
    const Bytes patch = Ips().data(2, {1, 2, 3}).run(10, 4, 0x77).end();
    Bytes expected = source;
    expected[2] = 1;
    expected[3] = 2;
    expected[4] = 3;
    for (int i = 10; i < 14; ++i) expected[i] = 0x77;
    const Result r = run_patch(source, patch);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, expected);
}

TEST(LumenkitIps, ends_without_marker_and_ignores_one_or_two_stray_bytes) {
    const Bytes source = sample_source(16);
    Bytes expected = source;
    expected[5] = 0xAA;
    // One or two bytes cannot hold a three-byte offset, so they end the patch like a missing
    // marker does. The last tail is the start of "EOF".
    for (const Bytes& tail : {Bytes{}, Bytes{0x00}, Bytes{0x45, 0x4F}}) {
        Bytes patch = Ips().data(5, {0xAA}).bytes;
        append(patch, tail);
        const Result r = run_patch(source, patch);
        ASSERT_TRUE(r.ok) << tail.size() << " stray bytes";
        EXPECT_EQ(r.out, expected);
    }
}

TEST(LumenkitIps, record_past_the_end_extends_with_a_zero_filled_gap) {
    const Bytes source = sample_source(8);
    // Bytes 8 to 11 and 14 to 19 are written by no record and must be zero; the run ends at 23,
    // which becomes the output size.
    const Result r = run_patch(source, Ips().data(12, {9, 9}).run(20, 3, 0x55).end());
    ASSERT_TRUE(r.ok);
    Bytes expected = source;
    expected.resize(23, 0);
    expected[12] = expected[13] = 9;
    expected[20] = expected[21] = expected[22] = 0x55;
    EXPECT_EQ(r.out, expected);

    // From nothing, across several doublings of the output's room.
    const Result grown = run_patch({}, Ips().data(0, {1}).data(70000, {2}).end());
    ASSERT_TRUE(grown.ok);
    ASSERT_EQ(grown.out.size(), 70001u);
    EXPECT_EQ(grown.out[0], 1);
    EXPECT_EQ(grown.out[69999], 0);
    EXPECT_EQ(grown.out[70000], 2);

    // No source and no records still count as success; run_patch checks that the buffer is
    // non-null even so.
    const Result empty = run_patch({}, Ips().end());
    ASSERT_TRUE(empty.ok);
    EXPECT_TRUE(empty.out.empty());
}

TEST(LumenkitIps, ips32_uses_four_byte_offsets_and_the_eeof_marker) {
    const Bytes source = sample_source(16);
    Bytes expected = source;
    // 0x01000000 is the first offset that does not fit plain IPS's three bytes, so reading only
    // three would put the data elsewhere.
    expected.resize(0x01000002, 0);
    expected[0x01000000] = 0x11;
    expected[0x01000001] = 0x22;
    const Result r = run_patch(source, Ips(true).data(0x01000000, {0x11, 0x22}).end());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, expected);

    // "EOF" is only the plain IPS marker: here it is the start of an offset,
    // and the record it starts is cut short.
    EXPECT_TRUE(run_patch(source, lit("IPS32EEOF")).ok);
    EXPECT_FALSE(run_patch(source, lit("IPS32EOF\x01")).ok);
    // And "EEOF" in plain IPS is the offset 0x45454F.
    EXPECT_FALSE(run_patch(source, lit("PATCHEEOF")).ok);
}

TEST(LumenkitIps, malformed_patches_fail_without_output) {
    const Bytes source = sample_source(16);
    struct Case {
        const char* why;
        Bytes patch;
    };
    // The raw records all start with offset 1 and stop inside a later field. In the "good record"
    // case the closing "EOF" counts as payload, yet nine bytes are promised and four remain. The
    // last IPS32 run ends at 0x10000FFFE, which would wrap to a harmless-looking 0xFFFE in 32
    // bits.
    const Case cases[] = {
        {"PATCH alone", lit("PATCH")},
        {"PATCH shorter than eight bytes", lit("PATCH\0\0")},
        {"IPS32 shorter than nine bytes", lit("IPS32EEO")},
        {"size field cut short", Ips().raw({0, 0, 1, 0}).bytes},
        {"data past the patch end", Ips().raw({0, 0, 1, 0, 4, 1, 2, 3}).bytes},
        {"run record without its fill byte", Ips().raw({0, 0, 1, 0, 0, 0, 4}).bytes},
        {"run record without run length", Ips().raw({0, 0, 1, 0, 0}).bytes},
        {"good record then a cut-short one", Ips().data(0, {1}).raw({0, 0, 2, 0, 9, 1}).end()},
        {"IPS32 offset beyond the output limit", Ips(true).data(0x7FFFFFFF, {1}).end()},
        {"IPS32 run beyond the output limit", Ips(true).run(0xFFFFFFFF, 0xFFFF, 1).end()},
        {"unknown magic", lit("PATCX\0\0\0EOF")},
    };
    for (const Case& c : cases) EXPECT_FALSE(run_patch(source, c.patch).ok) << c.why;
    // The MSU-1 path calls the IPS applier directly: BPS is not its format.
    EXPECT_FALSE(run_patch(BpsSample().source, BpsSample().patch(), ips_apply).ok);
}

TEST(LumenkitBps, applies_all_four_actions_and_skips_metadata) {
    const BpsSample s;
    const Result r = run_patch(s.source, s.patch());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, s.target);
    // The same patch must work through the BPS applier directly, not only through the entry point
    // that picks the format.
    EXPECT_TRUE(run_patch(s.source, s.patch(), bps_apply).ok);
}

TEST(LumenkitBps, empty_target_from_empty_source) {
    // The smallest whole BPS patch: four bytes of magic, three one-byte numbers and twelve bytes
    // of footer, 19 in all.
    const Result r = run_patch({}, bps_seal(bps_header(0, 0), {}, {}));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.out.empty());
}

TEST(LumenkitBps, malformed_patches_fail_without_output) {
    const BpsSample s;
    const Bytes src = s.source;
    struct Case {
        const char* why;
        Bytes patch;
    };
    std::vector<Case> cases;
    // Seals a faulty body with CRCs that match src and the given target, so a checksum cannot be
    // what hides a missing bounds check. Where a lenient decoder could produce output, the target
    // is often what it would write.
    auto with = [&](const char* why, Bytes body, const Bytes& target) {
        cases.push_back({why, bps_seal(std::move(body), src, target)});
    };
    const Bytes t4 = Bytes(src.begin(), src.begin() + 4);

    cases.push_back({"BPS1 alone", lit("BPS1")});
    const Bytes good = s.patch();
    // One byte below the 19-byte minimum.
    cases.push_back({"eighteen bytes", Bytes(good.begin(), good.begin() + 18)});
    // Here and in the next case the patch CRC is computed over the false value, so it holds and
    // only the named CRC is wrong.
    cases.push_back({"wrong source CRC", bps_seal(s.body, src, s.target, 0x12345678u)});
    cases.push_back({"wrong target CRC", bps_seal(s.body, src, s.target, std::nullopt, 0x12345678u)});
    {
        Bytes p = s.patch();
        p[p.size() - 1] ^= 1;
        cases.push_back({"wrong patch CRC", p});
        p = s.patch();
        // Byte 10 is inside the metadata, which starts at byte 7. The decoded output would not
        // change, so only the patch CRC can notice.
        p[10] ^= 0x40;
        cases.push_back({"changed byte under a good footer", p});
    }
    with("declared source size differs", [&] {
        Bytes b = bps_header(src.size() + 1, 4);
        put_action(b, SourceRead, 4);
        return b;
    }(), t4);
    with("metadata runs into the footer", [&] {
        Bytes b = text("BPS1");
        put_number(b, src.size());
        put_number(b, 4);
        // Only the twelve footer bytes follow this number, so thirteen bytes of metadata would
        // even pass the end of the patch.
        put_number(b, 13);
        return b;
    }(), t4);
    with("action longer than the target", [&] {
        Bytes b = bps_header(src.size(), 4);
        put_action(b, SourceRead, 5);
        return b;
    }(), t4);
    with("source read past the source", [&] {
        // The declared target has room for all 80 bytes; it is the 64-byte source that runs out.
        Bytes b = bps_header(src.size(), 80);
        put_action(b, SourceRead, 80);
        return b;
    }(), Bytes(80, 0));
    with("target read past the footer", [&] {
        Bytes b = bps_header(src.size(), 8);
        put_action(b, TargetRead, 8);
        // One payload byte plus the twelve footer bytes would cover the eight asked for, so the
        // limit must be the footer's start, not the patch's end.
        b.push_back(1);
        return b;
    }(), Bytes(8, 1));
    with("source cursor moved below zero", [&] {
        Bytes b = bps_header(src.size(), 4);
        put_action(b, SourceCopy, 4);
        put_move(b, -1);
        return b;
    }(), t4);
    with("source copy past the source end", [&] {
        Bytes b = bps_header(src.size(), 4);
        put_action(b, SourceCopy, 4);
        // The cursor lands at 62, inside the source, but the four bytes would reach 66 of 64.
        put_move(b, int64_t(src.size()) - 2);
        return b;
    }(), t4);
    with("source cursor moved far past the source", [&] {
        Bytes b = bps_header(src.size(), 8);
        put_action(b, SourceCopy, 4);
        put_move(b, 4);
        put_action(b, SourceCopy, 4);
        // Bit 0 is clear, so this is a forward move of 2^63 - 1. Added to the cursor at 8 it
        // overflows a signed 64-bit sum, which must not slip past the range check.
        put_number(b, UINT64_MAX & ~uint64_t(1));
        return b;
    }(), Bytes(8, 0));
    with("target copy before anything was written", [&] {
        Bytes b = bps_header(src.size(), 4);
        put_action(b, TargetCopy, 4);
        put_move(b, 0);
        return b;
    }(), t4);
    with("target copy reading the byte being written", [&] {
        Bytes b = bps_header(src.size(), 8);
        put_action(b, SourceRead, 4);
        put_action(b, TargetCopy, 4);
        // Four bytes are written, so offset 4 is the very byte to be produced next; the last
        // usable offset is 3.
        put_move(b, 4);
        return b;
    }(), Bytes(8, 0));
    with("target copy from past the bytes written", [&] {
        Bytes b = bps_header(src.size(), 8);
        put_action(b, SourceRead, 4);
        put_action(b, TargetCopy, 4);
        put_move(b, 1000);
        return b;
    }(), Bytes(8, 0));
    with("source read once the output is past the source's end", [&] {
        Bytes b = bps_header(src.size(), 74);
        // SourceRead takes its bytes from the output position, not from a cursor. After 70 new
        // bytes it would start at 70 in a 64-byte source.
        put_action(b, TargetRead, 70);
        b.insert(b.end(), 70, 0x33);
        put_action(b, SourceRead, 4);
        return b;
    }(), Bytes(74, 0x33));
    with("actions end before the footer", [&] {
        Bytes b = bps_header(src.size(), 4);
        put_action(b, SourceRead, 4);
        // 80 is the number zero, a SourceRead of one byte, which comes when the target is already
        // full.
        b.push_back(0x80);
        return b;
    }(), t4);
    with("actions stop short of the target", [&] {
        Bytes b = bps_header(src.size(), 8);
        put_action(b, SourceRead, 4);
        return b;
    }(), Bytes(src.begin(), src.begin() + 8));
    with("an eleven-byte number", [&] {
        Bytes b = text("BPS1");
        // Takes the place of the source size: ten continuing bytes already carry 70 bits, more
        // than 64.
        b.insert(b.end(), 10, 0x00);
        b.push_back(0x80);
        put_number(b, 4);
        put_number(b, 0);
        return b;
    }(), t4);
    with("a ten-byte number above 2^64", [&] {
        Bytes b = text("BPS1");
        // The digits alone give exactly 2^64 - 1, which still fits; the amounts added for the
        // continuing bytes push the value over. A check on byte count or shifts alone would miss
        // it.
        b.insert(b.end(), 9, 0x7F);
        b.push_back(0x81);
        put_number(b, 4);
        put_number(b, 0);
        return b;
    }(), t4);
    with("a number running into the footer", [&] {
        Bytes b = text("BPS1");
        // No byte has the stop bit, so the number would go on into the footer's CRCs.
        b.insert(b.end(), 3, 0x00);
        return b;
    }(), t4);
    with("target size over the output limit", [&] {
        Bytes b = bps_header(src.size(), uint64_t(LUMENKIT_PATCH_MAX_OUTPUT) + 1);
        put_action(b, SourceRead, 4);
        return b;
    }(), t4);
    with("target size near 2^64", [&] {
        // A size this large wraps if anything is added to it, so the limit has to be compared
        // without such sums.
        Bytes b = bps_header(src.size(), UINT64_MAX);
        put_action(b, SourceRead, 4);
        return b;
    }(), t4);

    for (const Case& c : cases) EXPECT_FALSE(run_patch(src, c.patch).ok) << c.why;
}

TEST(LumenkitPatch, bad_arguments_fail) {
    const BpsSample s;
    const Bytes patch = s.patch();
    const Bytes ips = Ips().data(0, {1}).end();
    uint8_t* out = nullptr;
    size_t size = 0;
    for (auto fn : {rom_patch_apply, bps_apply, ips_apply}) {
        // ips_apply refuses BPS, so it gets an IPS patch; otherwise the format would be the reason
        // for failing, not the bad argument.
        const Bytes& p = fn == ips_apply ? ips : patch;
        EXPECT_FALSE(fn(s.source.data(), s.source.size(), p.data(), p.size(), nullptr, &size));
        EXPECT_FALSE(fn(s.source.data(), s.source.size(), p.data(), p.size(), &out, nullptr));
        // A null source is refused with a non-zero size; with size zero it stands for an empty
        // source, as run_patch passes it.
        EXPECT_FALSE(fn(nullptr, 16, p.data(), p.size(), &out, &size));
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(fn(s.source.data(), s.source.size(), nullptr, 0, &out, &size));
        EXPECT_FALSE(fn(s.source.data(), s.source.size(), nullptr, p.size(), &out, &size));
    }
}

// Outside input may be cut anywhere or carry any byte: every prefix and
// many single-byte changes of a good patch apply or fail cleanly, never
// touching memory outside the buffers (run under the sanitizer build).
TEST(LumenkitPatch, truncated_and_corrupted_patches_never_misbehave) {
    const BpsSample s;
    // The run goes well past the 64-byte source and the last record writes back inside it, so both
    // growing and overwriting are covered.
    const Bytes ips = Ips().data(3, {1, 2, 3, 4}).run(40, 300, 9).data(70, {5}).end();
    const Bytes ips32 = Ips(true).data(3, {1, 2}).run(50, 20, 7).end();
    for (const Bytes* p : {&ips, &ips32}) {
        // Success is not checked, since a prefix that ends between records is a valid patch;
        // run_patch still checks the outputs.
        for (size_t n = 0; n <= p->size(); ++n) run_patch(s.source, Bytes(p->begin(), p->begin() + n));
    }
    // BPS prefixes resealed, so each reaches the action decoder.
    for (size_t n = 4; n <= s.body.size(); ++n) {
        const Result r = run_patch(s.source, bps_seal(Bytes(s.body.begin(), s.body.begin() + n), s.source, s.target));
        // Only the whole body fills the target, so each shorter prefix must fail although its CRCs
        // are good.
        EXPECT_EQ(r.ok, n == s.body.size()) << n;
    }
    // The fixed seed gives the same changes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        Bytes body = s.body;
        // Starts after the magic, so the changed patch still reaches the BPS decoder. A change in
        // the metadata may leave it valid, hence no check of the result.
        const size_t at = 4 + rng() % (body.size() - 4);
        body[at] = uint8_t(rng());
        run_patch(s.source, bps_seal(body, s.source, s.target));
        Bytes p = (i & 1) ? ips : ips32;
        p[5 + rng() % (p.size() - 5)] = uint8_t(rng());
        run_patch(s.source, p);
    }
}
