// IPS, IPS32 and BPS appliers: format detection, record kinds, the IPS size
// extension and its edges, BPS actions and every refusal with its reason.
#include <gtest/gtest.h>

#include "patch_encoder.h"

namespace {

using namespace patchtest;

// The BPS mark is four bytes long, the other two are five, and what follows the mark is not looked
// at. PATC and BPS are each one byte short, so they match nothing.
TEST(PatchFormat, detected_by_first_bytes) {
    struct Case {
        std::string bytes;
        int format;
    } cases[] = {
        {"PATCH", GB_PATCH_IPS},       {"PATCHxx", GB_PATCH_IPS},   {"IPS32", GB_PATCH_IPS32},
        {"BPS1", GB_PATCH_BPS},        {"BPS1....", GB_PATCH_BPS}, {"PATC", GB_PATCH_NONE},
        {"BPS", GB_PATCH_NONE},        {"UPS1xxxx", GB_PATCH_NONE}, {"", GB_PATCH_NONE},
    };
    for (const Case& c : cases) {
        Bytes b = bytes_of(c.bytes);
        EXPECT_EQ(gb_patch_format(b.data(), b.size()), c.format) << c.bytes;
    }
    // A null pointer must give no format even with a nonzero length, so the length alone may not
    // lead to a read.
    EXPECT_EQ(gb_patch_format(nullptr, 10), GB_PATCH_NONE);
}

TEST(PatchCrc32, is_the_ieee_check_value) {
    const Bytes check = bytes_of("123456789");
    EXPECT_EQ(bps_crc32(check.data(), check.size()), 0xCBF43926u);
    // The checksum of no bytes is 0, and a null pointer is accepted when the length is 0.
    EXPECT_EQ(bps_crc32(nullptr, 0), 0u);
}

// Without both output pointers there is nowhere to put the result, so the call returns 1 before
// doing anything else. The second call shows the order: it hands an IPS patch to the BPS applier,
// and the reason still does not become a complaint about the format.
TEST(PatchApply, missing_outputs_fail_without_touching_reason) {
    Bytes patch = Ips().end();
    Bytes source = bytes_of("abcd");
    char reason[32] = "untouched";
    size_t length;
    uint8_t* out;
    EXPECT_EQ(gb_patch_apply(patch.data(), patch.size(), source.data(), source.size(), nullptr, &length, reason,
                             sizeof reason),
              1);
    EXPECT_EQ(gb_bps_apply(patch.data(), patch.size(), source.data(), source.size(), &out, nullptr, reason,
                           sizeof reason),
              1);
    EXPECT_STREQ(reason, "untouched");
}

// A patch, the image it is applied to and the full image expected afterwards, so a wrong length
// fails as well as a wrong byte.
struct IpsCase {
    const char* name;
    Bytes patch;
    Bytes source;
    Bytes expected;
};

Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }

TEST(IpsApply, records_runs_gaps_and_size_extension) {
    Bytes src = bytes_of("ABCDEFGH");
    Bytes gap = src;
    // The source ends at 8 and the record starts at 12, so bytes 8 to 11 are zero and the new byte
    // becomes the thirteenth.
    gap.resize(12, 0);
    gap.push_back('x');
    Bytes zero_run_pad = src;
    // The run at offset 20 writes nothing, but it still makes the image 20 bytes long.
    zero_run_pad.resize(20, 0);
    std::vector<IpsCase> cases = {
        {"data record overwrites", Ips().record(2, bytes_of("xy")).end(), src, bytes_of("ABxyEFGH")},
        {"run record fills", Ips().run(1, 3, '-').end(), src, bytes_of("A---EFGH")},
        {"record past the end fills the gap with zeros", Ips().record(12, bytes_of("x")).end(), src, gap},
        {"zero-length run past the end pads to its offset", Ips().run(20, 0, 0x55).end(), src, zero_run_pad},
        {"record straddling the end grows the image", Ips().record(6, bytes_of("1234")).end(), src,
         bytes_of("ABCDEF1234")},
        {"later records win", Ips().record(0, bytes_of("11")).record(1, bytes_of("2")).end(), src,
         bytes_of("12CDEFGH")},
        {"size after EOF cuts the image", Ips().record(0, bytes_of("z")).end_truncating(3), src, bytes_of("zBC")},
        {"size after EOF larger than the image is ignored", Ips().end_truncating(100), src, src},
        {"IPS32 carries 4-byte offsets", Ips(true).record(9, bytes_of("q")).end(), src,
         [&] {
             Bytes b = src;
             b.resize(9, 0);
             b.push_back('q');
             return b;
         }()},
        {"IPS32 has no size extension", [&] {
             // In a plain IPS patch these three bytes after the marker would cut the image to 2
             // bytes. Here the source must come out whole.
             Bytes p = Ips(true).end();
             p.insert(p.end(), {0x00, 0x00, 0x02});
             return p;
         }(), src, src},
        {"empty source grows from nothing", Ips().record(0, bytes_of("hi")).end(), Bytes(), bytes_of("hi")},
        {"an offset spelling EOF is the end marker", [&] {
             // Read as an offset, these letters would be 0x454F46, but the marker wins and no
             // record is written. The three bytes left over are then taken as a size, 0x00017A =
             // 378, which is larger than the 8-byte image and so has no effect.
             Bytes p = Ips().data;
             p.insert(p.end(), {'E', 'O', 'F', 0x00, 0x01, 'z'});
             return p;
         }(), src, src},
    };
    for (const IpsCase& c : cases) {
        Applied r = apply_patch(c.patch, c.source);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.reason;
        EXPECT_EQ(r.output, c.expected) << c.name;
        EXPECT_TRUE(r.source_unchanged) << c.name;
    }
}

TEST(IpsApply, eof_size_truncates_to_one_mebibyte_but_ips32_does_not) {
    // Two mebibytes, so that a cut to 0x100000 halves the image and cannot be mistaken for an
    // ignored size.
    const Bytes source = filled(2 << 20, 0xAB);
    Applied ips = apply_patch(Ips().end_truncating(0x100000), source);
    ASSERT_EQ(ips.status, 0) << ips.reason;
    EXPECT_EQ(ips.output.size(), 0x100000u);

    Bytes ips32_patch = Ips(true).end();
    // The same size in the same three bytes as in the IPS patch above, most significant byte
    // first.
    ips32_patch.insert(ips32_patch.end(), {0x10, 0x00, 0x00});
    Applied ips32 = apply_patch(ips32_patch, source);
    ASSERT_EQ(ips32.status, 0) << ips32.reason;
    EXPECT_EQ(ips32.output.size(), source.size());
}

// The largest offset that three bytes can hold limits where a record starts, not where it ends.
// Two bytes at 0xFFFFFF give an image of 0x1000001 bytes, and everything between the two source
// bytes and the record is zero.
TEST(IpsApply, record_at_the_last_three_byte_offset) {
    Applied r = apply_patch(Ips().record(0xFFFFFF, bytes_of("\x5a\x5b")).end(), bytes_of("AB"));
    ASSERT_EQ(r.status, 0) << r.reason;
    ASSERT_EQ(r.output.size(), 0x1000001u);
    EXPECT_EQ(r.output[0], 'A');
    EXPECT_EQ(r.output[2], 0);
    EXPECT_EQ(r.output[0xFFFFFE], 0);
    EXPECT_EQ(r.output[0xFFFFFF], 0x5a);
    EXPECT_EQ(r.output[0x1000000], 0x5b);
}

TEST(IpsApply, records_may_end_at_256_mib_but_not_past_it) {
    const Bytes source = bytes_of("S");
    // One byte at 0x0FFFFFFF ends exactly at 0x10000000, which is 268,435,456 bytes, the largest
    // image allowed.
    Applied at_limit = apply_patch(Ips(true).run(0x0FFFFFFF, 1, 7).end(), source);
    ASSERT_EQ(at_limit.status, 0) << at_limit.reason;
    ASSERT_EQ(at_limit.output.size(), 268435456u);
    EXPECT_EQ(at_limit.output.back(), 7);
    EXPECT_EQ(at_limit.output[0], 'S');
    // Drops the 256 MiB result before the remaining cases run, so that it is not held alongside
    // their buffers.
    at_limit.output = Bytes();

    struct Case {
        const char* name;
        Bytes patch;
    } past[] = {
        {"run one byte past", Ips(true).run(0x0FFFFFFF, 2, 7).end()},
        {"data one byte past", Ips(true).record(0x0FFFFFFF, bytes_of("ab")).end()},
        {"offset far past", Ips(true).record(0xFFFFFFFF, bytes_of("a")).end()},
        {"run with largest offset and length", Ips(true).run(0xFFFFFFF0, 0xFFFF, 1).end()},
    };
    // The last case needs a sum wider than 32 bits: 0xFFFFFFF0 + 0xFFFF would wrap to 0xFFEF, look
    // like a small image and get past the limit.
    for (const Case& c : past) {
        Applied r = apply_patch(c.patch, source);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.reason, "record past 256 MB") << c.name;
        EXPECT_TRUE(r.output_null) << c.name;
    }
}

// Each patch breaks at a different point, and the reason tells which. The 16 in the record message
// is the offset the record writes to, not a position in the patch. A header cut to two bytes is
// too short even for the marker, so it is reported as a missing marker.
TEST(IpsApply, malformed_patches_are_refused_with_their_reason) {
    const Bytes src = bytes_of("ABCDEFGH");
    // Drops the last bytes of a patch. The minimum keeps the erase from starting before the first
    // byte.
    auto cut = [](Bytes b, size_t drop) {
        b.erase(b.end() - (ptrdiff_t)std::min(drop, b.size()), b.end());
        return b;
    };
    struct Case {
        const char* name;
        Bytes patch;
        const char* reason;
    } cases[] = {
        {"no marker at all", Ips().data, "truncated patch (no EOF marker)"},
        {"IPS32 without its marker", Ips(true).record(1, bytes_of("a")).data, "truncated patch (no EEOF marker)"},
        {"IPS32 ending in a plain EOF", cut(Ips(true).end(), 1), "truncated patch (no EEOF marker)"},
        {"record header cut short", cut(Ips().record(1, bytes_of("abc")).data, 6), "truncated patch (no EOF marker)"},
        {"record data cut short", cut(Ips().record(16, bytes_of("abc")).data, 1), "truncated record at offset 16"},
        {"run record cut short", cut(Ips().run(2, 4, 'x').data, 1), "truncated run record"},
        {"not a patch", bytes_of("HELLO WORLD"), "not an IPS or BPS patch"},
    };
    for (const Case& c : cases) {
        Applied r = apply_patch(c.patch, src);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
        EXPECT_TRUE(r.output_null) << c.name;
        EXPECT_TRUE(r.source_unchanged) << c.name;
    }
}

TEST(BpsApply, source_and_target_copies_with_repeats) {
    const Bytes source = bytes_of("ABCDEFGH");
    const Bytes expected = bytes_of("ABCDxyGHHHHHHABCBCBCBC");
    // Source and target copies each keep their own position, and offsets are relative to where
    // that kind of copy last ended. The first target copy reads bytes 7 to 11 while writing 8 to
    // 12, and so leaves its position at 12. Copying has to go byte by byte, because later bytes of
    // an overlapping copy are produced by the same copy.
    Bps bps;
    bps.source_read(4)         // ABCD
        .target_read(bytes_of("xy"))
        .source_copy(2, 6)     // GH, source-relative position now 8
        .target_copy(5, 7)     // one byte behind the output: H repeated
        .source_copy(3, -8)    // back to the start: ABC
        .target_copy(6, 2);    // target-relative 12 -> 14, two behind: "BC" over itself
    // The metadata text has to be skipped: the first action starts after it, and none of it may
    // appear in the output.
    Bytes patch = bps.build(source, expected.size(), expected, "{\"title\":\"t\"}");
    for (bool direct : {false, true}) {
        Applied r = apply_patch(patch, source, direct);
        ASSERT_EQ(r.status, 0) << r.reason;
        EXPECT_EQ(std::string(r.output.begin(), r.output.end()), std::string(expected.begin(), expected.end()));
        EXPECT_TRUE(r.source_unchanged);
    }
}

// A target of zero bytes with no actions is complete, so it must succeed and not be reported as
// incomplete output.
TEST(BpsApply, empty_target_is_a_valid_image) {
    const Bytes source = bytes_of("AB");
    Applied r = apply_patch(Bps().build(source, 0, Bytes()), source);
    ASSERT_EQ(r.status, 0) << r.reason;
    EXPECT_TRUE(r.output.empty());
}

TEST(BpsApply, footer_checksums_source_and_target_refuse_patch_crc_is_not_checked) {
    const Bytes source = bytes_of("ABCDEFGH");
    const Bytes target = bytes_of("ABCDxyGH");
    Bps bps;
    bps.source_read(4).target_read(bytes_of("xy")).source_copy(2, 6);
    const uint32_t wrong = 0x12345678;

    // The same length as the right source, so the size check passes and only the checksum can tell
    // the two apart.
    Bytes same_size_other_rom = bytes_of("ABCDEFGX");
    Applied other_rom = apply_patch(bps.build(source, target.size(), target), same_size_other_rom);
    EXPECT_EQ(other_rom.status, 1);
    EXPECT_EQ(other_rom.reason, "source ROM CRC mismatch (wrong ROM for this patch)");

    Applied bad_source_crc = apply_patch(bps.build(source, target.size(), target, "", &wrong), source);
    EXPECT_EQ(bad_source_crc.reason, "source ROM CRC mismatch (wrong ROM for this patch)");

    // The target checksum can be compared only once the output has been built, so this refusal
    // must also discard a finished image.
    Applied bad_target_crc = apply_patch(bps.build(source, target.size(), target, "", nullptr, &wrong), source);
    EXPECT_EQ(bad_target_crc.status, 1);
    EXPECT_EQ(bad_target_crc.reason, "target CRC mismatch after apply");
    EXPECT_TRUE(bad_target_crc.output_null);

    Bytes bad_patch_crc = bps.build(source, target.size(), target);
    // The footer ends with the patch's own checksum, so this damages only that field. The patch
    // still applies and gives the full target.
    bad_patch_crc.back() ^= 0xFF;
    Applied patch_crc = apply_patch(bad_patch_crc, source);
    EXPECT_EQ(patch_crc.status, 0) << patch_crc.reason;
    EXPECT_EQ(patch_crc.output, target);

    // Both size and checksum are wrong here; the message shows that the size is compared first.
    Applied longer = apply_patch(bps.build(source, target.size(), target), bytes_of("ABCDEFGHI"));
    EXPECT_EQ(longer.reason, "source ROM size mismatch (expected 8, got 9)");
}

TEST(BpsApply, malformed_and_hostile_patches_are_refused_with_their_reason) {
    const Bytes source = bytes_of("ABCDEFGH");
    const uint32_t source_crc = bps_crc32(source.data(), source.size());
    // A header + body + footer whose source CRC is right, so the refusal comes
    // from the part under test.
    auto raw = [&](const Bytes& header_and_body) {
        Bytes out = header_and_body;
        // Footer order is source, target and patch checksum. The last two stay zero, since the
        // cases built this way must be refused before the target checksum is compared.
        put_le32(out, source_crc);
        put_le32(out, 0);
        put_le32(out, 0);
        return out;
    };
    // The source size is the true one, so the size check passes; the target and metadata sizes are
    // what the cases vary.
    auto header = [&](uint64_t target_size, uint64_t metadata_size = 0) {
        Bytes h = {'B', 'P', 'S', '1'};
        bps_number(h, source.size());
        bps_number(h, target_size);
        bps_number(h, metadata_size);
        return h;
    };
    // Takes the first part by value, so joining pieces does not change the ones passed in.
    auto with = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes overlong(12, 0x7f);  // a number that never ends and would overflow 64 bits
    // An action number holds the length minus one above a two-bit kind: 0 source read, 1 target
    // read, 2 source copy, 3 target copy. A source read of 9 bytes is thus 8 << 2 = 32.
    auto action = [](int kind, uint64_t length) {
        Bytes b;
        bps_number(b, ((length - 1) << 2) | (uint64_t)kind);
        return b;
    };
    auto sign = [](int64_t v) {
        Bytes b;
        bps_signed(b, v);
        return b;
    };

    // Most numbers sit just past a limit. Three bytes from offset 6 end at 9 in an 8-byte source.
    // A target copy from position 2 with two bytes written would read a byte that does not exist
    // yet. A metadata size near 2^64 would wrap if simply added to the read position. The 10-byte
    // source read declares a 12-byte target, so that the source limit is met before the output
    // limit.
    struct Case {
        const char* name;
        Bytes patch;
        const char* reason;
    } cases[] = {
        {"shorter than 16 bytes", bytes_of("BPS1\x88\x88\x80"), "not a BPS patch"},
        {"wrong magic", with(bytes_of("BPS2"), Bytes(16, 0x80)), "not a BPS patch"},
        {"header number never ends", with(bytes_of("BPS1"), Bytes(12, 0x01)), "bad header"},
        {"header number overflows", raw(with(bytes_of("BPS1"), overlong)), "bad header"},
        {"metadata past the footer", raw(header(8, 1000)), "truncated patch"},
        {"metadata size near 2^64", raw(header(8, UINT64_MAX - 3)), "truncated patch"},
        {"target size past 256 MiB", raw(header(1ull << 40)), "target size past 256 MB"},
        {"action number overflows", raw(with(header(8), overlong)), "bad action"},
        {"action longer than the target", raw(with(header(8), action(0, 9))), "output overflow"},
        {"huge action length", raw(with(header(8), action(1, 1ull << 50))), "output overflow"},
        {"source read past the source", raw(with(header(12), action(0, 10))), "source read OOB"},
        {"target read into the footer", raw(with(header(8), action(1, 4))), "target read OOB"},
        {"source copy offset overflows", raw(with(with(header(8), action(2, 1)), overlong)), "bad SourceCopy"},
        {"source copy before the start", raw(with(with(header(8), action(2, 1)), sign(-1))), "SourceCopy OOB"},
        {"source copy at the end", raw(with(with(header(8), action(2, 1)), sign(8))), "SourceCopy OOB"},
        {"source copy running off the end", raw(with(with(header(8), action(2, 3)), sign(6))), "SourceCopy OOB"},
        {"source copy huge offset", raw(with(with(header(8), action(2, 1)), sign(1ll << 45))), "bad SourceCopy"},
        {"target copy offset overflows", raw(with(with(header(8), action(3, 1)), overlong)), "bad TargetCopy"},
        {"target copy of the unwritten byte", raw(with(with(header(8), action(3, 1)), sign(0))), "TargetCopy OOB"},
        {"target copy before the start",
         raw(with(with(with(header(8), action(0, 2)), action(3, 1)), sign(-1))), "TargetCopy OOB"},
        {"target copy at the output position",
         raw(with(with(with(header(8), action(0, 2)), action(3, 1)), sign(2))), "TargetCopy OOB"},
        {"too few actions", raw(with(header(8), action(0, 7))), "incomplete patch output"},
    };
    // Every refusal must leave the caller with no output image and an unmodified source, however
    // far the applier got.
    for (const Case& c : cases) {
        Applied r = apply_patch(c.patch, source, true);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
        EXPECT_TRUE(r.output_null) << c.name;
        EXPECT_TRUE(r.source_unchanged) << c.name;
    }
}

TEST(PatchApply, reasons_fit_any_buffer_and_a_null_one) {
    const Bytes source = bytes_of("ABCDEFGH");
    Bytes patch = Bps().source_read(8).build(source, 8, source);
    Applied small = apply_patch(patch, bytes_of("ABCDEFGHIJ"), false, 8);
    EXPECT_EQ(small.status, 1);
    // Eight bytes hold seven characters and the terminator, so the size mismatch message is cut
    // after the space.
    EXPECT_EQ(small.reason, "source ");
    uint8_t* out;
    size_t length;
    // A source of 2 bytes against the expected 8 forces a failure that has a reason to report but
    // no buffer for it. `out` is not initialised above, so the null check below also shows that
    // the call sets it on failure.
    EXPECT_EQ(gb_patch_apply(patch.data(), patch.size(), source.data(), 2, &out, &length, nullptr, 0), 1);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
