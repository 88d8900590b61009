// Mutated and random patches: every call either succeeds with an image or is
// refused with a reason and no image; inputs are never changed. Run under
// the address sanitizer (-DKESTRUN_SANITIZE=ON) this also proves that no
// patch makes an applier read or write outside its buffers. The seed is
// fixed and the iteration count bounded, so a failure always reproduces.
#include <gtest/gtest.h>

#include <random>

#include "patch_encoder.h"

namespace {

using namespace patchtest;

struct Seeds {
    Bytes source;
    std::vector<Bytes> patches;
};

Seeds make_seeds() {
    Seeds s;
    for (int i = 0; i < 512; ++i) s.source.push_back((uint8_t)(i * 37 + (i >> 3)));
    s.patches.push_back(Ips().record(3, bytes_of("hello")).run(100, 40, 0xEE).record(600, bytes_of("x")).end());
    s.patches.push_back(Ips().record(0x1000, bytes_of("edge")).end_truncating(700));
    s.patches.push_back(Ips(true).record(0x10, bytes_of("abc")).run(0x200, 8, 1).end());
    Bytes target = s.source;
    target.resize(700);
    for (size_t i = 512; i < 700; ++i) target[i] = target[i - 3];
    memcpy(target.data() + 20, "literal", 7);
    Bps bps;
    bps.source_read(20).target_read(bytes_of("literal")).source_copy(485, 7).target_copy(188, 509);
    s.patches.push_back(bps.build(s.source, target.size(), target, "meta"));
    return s;
}

// Rewrites a BPS footer's source CRC so that a mutated patch gets past the
// CRC check and into the action decoder.
void fix_source_crc(Bytes& patch, const Bytes& source) {
    if (patch.size() < 16 || memcmp(patch.data(), "BPS1", 4) != 0) return;
    const uint32_t crc = bps_crc32(source.data(), source.size());
    for (int i = 0; i < 4; ++i) patch[patch.size() - 12 + i] = (uint8_t)(crc >> (8 * i));
}

Bytes mutate(const Bytes& seed, const Bytes& source, std::mt19937& rng) {
    Bytes p = seed;
    auto pick = [&](size_t n) { return n ? (size_t)(rng() % n) : 0; };
    const int edits = 1 + (int)pick(4);
    for (int e = 0; e < edits; ++e) {
        switch (pick(7)) {
            case 0:  // flip a byte
                if (!p.empty()) p[pick(p.size())] ^= (uint8_t)(1 + pick(255));
                break;
            case 1:  // truncate
                p.resize(pick(p.size() + 1));
                break;
            case 2:  // insert random bytes
            {
                size_t at = pick(p.size() + 1);
                Bytes junk(1 + pick(16));
                for (auto& b : junk) b = (uint8_t)rng();
                p.insert(p.begin() + at, junk.begin(), junk.end());
                break;
            }
            case 3:  // an over-long BPS number somewhere after the magic
            {
                size_t at = 4 + pick(p.size() > 4 ? p.size() - 4 : 1);
                if (at > p.size()) at = p.size();
                Bytes run(1 + pick(12), (uint8_t)(pick(2) ? 0x7f : 0x00));
                run.push_back(0x80 | (uint8_t)rng());
                p.insert(p.begin() + at, run.begin(), run.end());
                break;
            }
            case 4:  // a large big-endian field (IPS offsets and sizes)
                if (p.size() > 9) {
                    size_t at = 5 + pick(p.size() - 9);
                    for (int i = 0; i < 4; ++i) p[at + i] = (uint8_t)(pick(2) ? 0xFF : rng());
                }
                break;
            case 5:  // delete a span
                if (!p.empty()) {
                    size_t at = pick(p.size());
                    p.erase(p.begin() + at, p.begin() + std::min(p.size(), at + 1 + pick(8)));
                }
                break;
            default:
                break;
        }
    }
    if (pick(2)) fix_source_crc(p, source);
    return p;
}

void check_clean(const Applied& r, const Bytes& patch) {
    ASSERT_TRUE(r.status == 0 || r.status == 1);
    ASSERT_TRUE(r.source_unchanged);
    if (r.status == 1) {
        ASSERT_TRUE(r.output_null) << "a refusal left an image behind";
        ASSERT_FALSE(r.reason.empty()) << "refusal without a reason, patch of " << patch.size() << " bytes";
    } else {
        ASSERT_LE(r.output.size(), (size_t)GB_PATCH_MAX_OUTPUT);
    }
}

TEST(PatchFuzz, mutated_patches_apply_or_are_refused_cleanly) {
    const Seeds seeds = make_seeds();
    std::mt19937 rng(0x4b657374);
    int refused = 0, applied = 0;
    for (int i = 0; i < 6000; ++i) {
        const Bytes& seed = seeds.patches[i % seeds.patches.size()];
        Bytes patch = mutate(seed, seeds.source, rng);
        // Now and then a source of the wrong size, or none at all.
        Bytes source = seeds.source;
        if (i % 17 == 0) source.resize(rng() % 600);
        Applied r = apply_patch(patch, source, i % 5 == 0);
        check_clean(r, patch);
        (r.status ? refused : applied)++;
    }
    // Both roads must actually have been walked.
    EXPECT_GT(refused, 500);
    EXPECT_GT(applied, 100);
}

TEST(PatchFuzz, random_bytes_behind_each_magic_are_refused_or_applied_cleanly) {
    std::mt19937 rng(20240601);
    const Bytes source = bytes_of("0123456789abcdef");
    const char* magics[] = {"PATCH", "IPS32", "BPS1"};
    for (int i = 0; i < 6000; ++i) {
        Bytes patch = bytes_of(magics[i % 3]);
        size_t n = rng() % 40;
        for (size_t k = 0; k < n; ++k) {
            // Mostly small values so that IPS offsets stay near the image.
            uint32_t r = rng();
            patch.push_back((uint8_t)((r & 0x300) ? (r & 0x1f) : (r >> 24)));
        }
        if (i % 3 == 2) fix_source_crc(patch, source);
        Applied r = apply_patch(patch, source);
        check_clean(r, patch);
    }
}

}  // namespace
