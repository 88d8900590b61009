// Fallback accounting: the entry log on the error stream and in
// "interp_fallbacks.log", the logged-site set, the hot-spot table, the
// dispatcher fallback counters and the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/runtime/cpu_fixture.h"

namespace {

using cpu_test::Machine;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs in a fresh temporary folder, because the entry log is written to the
// working folder.
class InterpLog : public ::testing::Test {
protected:
    // mkdtemp() fills in the X's in place, so the pattern has to be a writable array. The old
    // folder is saved before the switch so that TearDown() can go back. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override {
        char pattern[] = "/tmp/kestrun_interp_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        // The log state belongs to the process, not to a context, so entries from earlier tests
        // would otherwise shift the numbering.
        gbrt_interp_log_reset();
        gbrt_set_interp_fallback_logging(1);
    }
    void TearDown() override {
        gbrt_interp_log_reset();
        std::remove((dir + "/interp_fallbacks.log").c_str());
        EXPECT_EQ(::chdir(old_cwd), 0);
        ::rmdir(dir.c_str());
    }
    std::string dir;
    char old_cwd[4096] = {};
};

TEST_F(InterpLog, stderr_shows_the_first_200_entries_then_one_suppression_line_and_the_file_has_all) {
    Machine m(cpu_test::make_rom({0xC3, 0x50, 0x01}));  // JP 0x0150: each call is one entry
    testing::internal::CaptureStderr();
    for (int i = 0; i < 202; ++i) gb_interpret(m.ctx, 0x0150);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[INTERP] bank:0 addr:0x0150 (entry #1)\n"), std::string::npos);
    EXPECT_NE(err.find("[INTERP] bank:0 addr:0x0150 (entry #200)\n"), std::string::npos);
    EXPECT_EQ(err.find("(entry #201)"), std::string::npos);
    EXPECT_EQ(count_of(err, "[INTERP] (further entries suppressed on stderr, see interp_fallbacks.log)\n"), 1u);
    EXPECT_EQ(count_of(err, "[INTERP] bank:"), 200u);

    // Repeats at a known site stay in the buffer, so the file is sure to be complete only after
    // this flush.
    gbrt_flush_interp_log();
    std::ifstream log("interp_fallbacks.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // Two heading lines and 202 entries, so entry n is at index n + 1: the last one, 202, is at
    // index 203.
    ASSERT_EQ(lines.size(), 204u);
    EXPECT_EQ(lines[0], "# Interpreter fallback log");
    EXPECT_EQ(lines[1], "# bank addr count");
    EXPECT_EQ(lines[2], "0 0x0150 1");
    EXPECT_EQ(lines[203], "0 0x0150 202");
}

TEST_F(InterpLog, the_file_is_flushed_when_a_new_site_is_met) {
    std::vector<uint8_t> rom = cpu_test::make_rom({0xC3, 0x50, 0x01}, 1, 0x19);
    rom[0x4000 * 1 + 0x0150] = 0xC3;  // bank 1 at 0x4150: JP 0x4150
    rom[0x4000 * 1 + 0x0151] = 0x50;
    rom[0x4000 * 1 + 0x0152] = 0x41;
    Machine m(rom);
    // Opens the file anew on each call, so it counts just what has been flushed. The two heading
    // lines count as well: 2 + 1 = 3 after the first entry.
    auto file_lines = [] {
        std::ifstream log("interp_fallbacks.log");
        size_t n = 0;
        for (std::string line; std::getline(log, line);) ++n;
        return n;
    };
    testing::internal::CaptureStderr();
    gb_interpret(m.ctx, 0x0150);
    EXPECT_EQ(file_lines(), 3u);  // new site: flushed
    gb_interpret(m.ctx, 0x0150);
    EXPECT_EQ(file_lines(), 3u);  // same site: still buffered
    gb_interpret(m.ctx, 0x4150);
    EXPECT_EQ(file_lines(), 5u);  // a new site flushes both lines
    testing::internal::GetCapturedStderr();
}

TEST(InterpSites, the_site_set_tells_new_sites_until_it_is_full) {
    gbrt_interp_log_reset();
    EXPECT_EQ(gbrt_note_interp_log_site(0, 0x1234), 1);
    EXPECT_EQ(gbrt_note_interp_log_site(0, 0x1234), 0);
    EXPECT_EQ(gbrt_note_interp_log_site(1, 0x1234), 1);  // the bank is part of the site
    // Adds 8190 sites, 0x8002 to 0x9FFF in bank 0, to the two already stored, which makes 8192 and
    // fills the set. None of them equals a site used in the checks.
    for (uint32_t i = 2; i < 8192; ++i) gbrt_note_interp_log_site((uint8_t)(i >> 16), (uint16_t)(0x8000 + i));
    EXPECT_EQ(gbrt_note_interp_log_site(0, 0x1234), 0);  // still found in a full set
    EXPECT_EQ(gbrt_note_interp_log_site(7, 0x7777), 1);  // full: every other site is new
    // A site that found no room was not stored, so the same one is reported as new again.
    EXPECT_EQ(gbrt_note_interp_log_site(7, 0x7777), 1);
    gbrt_interp_log_reset();
}

TEST(InterpSites, sessions_fill_a_sorted_table_and_the_weakest_entry_makes_room) {
    GBContext ctx{};
    ctx.frame_count = 41;
    // Cycles rise from 100 to 250 in steps of 10, so the sites arrive weakest first and the table
    // has to come out in reverse: index 0 holds 250 and index 15 holds 100.
    for (int i = 0; i < 16; ++i)
        gbrt_note_interpreter_session(&ctx, 1, (uint16_t)(0x4000 + i), 10, (uint64_t)(100 + 10 * i));
    EXPECT_EQ(ctx.total_entries, 16u);
    EXPECT_EQ(ctx.total_instructions, 160u);
    EXPECT_EQ(ctx.frame_interp_instr, 160u);
    GBInterpSite sites[16];
    gbrt_interpreter_sites_in_order(&ctx, sites);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(sites[i].used, 1);
        EXPECT_EQ(sites[i].cycles, (uint64_t)(250 - 10 * i)) << i;
        // Frames are stored plus one: frame_count 41 is reported as 42.
        EXPECT_EQ(sites[i].last_frame, 42u);
    }
    // A 17th site replaces the one with the fewest cycles (0x4000, 100).
    gbrt_note_interpreter_session(&ctx, 2, 0x5000, 1, 5);
    // The newcomer has 5 cycles, fewer than the 110 of the weakest site left, yet it still gets in
    // and takes the last place.
    gbrt_interpreter_sites_in_order(&ctx, sites);
    EXPECT_EQ(sites[15].bank, 2);
    EXPECT_EQ(sites[15].addr, 0x5000);
    EXPECT_EQ(sites[15].entries, 1u);
    for (const GBInterpSite& s : sites) EXPECT_NE(s.addr, 0x4000);
    // A known site accumulates and moves up.
    gbrt_note_interpreter_session(&ctx, 2, 0x5000, 1, 1000);
    gbrt_interpreter_sites_in_order(&ctx, sites);
    EXPECT_EQ(sites[0].addr, 0x5000);
    EXPECT_EQ(sites[0].cycles, 1005u);
    EXPECT_EQ(sites[0].entries, 2u);
    gbrt_note_interpreter_session(nullptr, 0, 0, 1, 1);  // ignored
}

TEST(InterpSites, equal_sites_order_by_entries_then_instructions_then_bank_and_address) {
    // All four sites tie on 50 cycles and one entry, so instructions, then the lower bank, then
    // the lower address decide. They are recorded in the exact reverse of the expected order, so
    // insertion order cannot pass for a sort.
    GBContext ctx{};
    gbrt_note_interpreter_session(&ctx, 3, 0x4100, 5, 50);
    gbrt_note_interpreter_session(&ctx, 1, 0x4200, 5, 50);
    gbrt_note_interpreter_session(&ctx, 1, 0x4100, 5, 50);
    gbrt_note_interpreter_session(&ctx, 9, 0x4300, 9, 50);
    GBInterpSite sites[16];
    gbrt_interpreter_sites_in_order(&ctx, sites);
    EXPECT_EQ(sites[0].bank, 9);  // more instructions
    EXPECT_EQ(sites[1].addr, 0x4100);
    EXPECT_EQ(sites[1].bank, 1);
    EXPECT_EQ(sites[2].addr, 0x4200);
    EXPECT_EQ(sites[3].bank, 3);
    EXPECT_EQ(sites[4].used, 0);
}

// The table as a plain model keeps it: sorted after every session. Many
// sites churn through it, some coming back often, across two contexts that
// share the lookup hints; the table reported must match the model's, entry
// for entry, every time it is asked for.
TEST(InterpSites, the_reported_table_matches_one_kept_sorted_at_every_session) {
    struct Model {
        std::vector<GBInterpSite> sites;
        void note(uint8_t bank, uint16_t addr, uint64_t instructions, uint64_t cycles, uint64_t frame) {
            // Bank and address together are unique in the list, so no two sites compare equal and
            // the order is fully determined.
            auto before = [](const GBInterpSite& a, const GBInterpSite& b) {
                if (a.cycles != b.cycles) return a.cycles > b.cycles;
                if (a.entries != b.entries) return a.entries > b.entries;
                if (a.instructions != b.instructions) return a.instructions > b.instructions;
                if (a.bank != b.bank) return a.bank < b.bank;
                return a.addr < b.addr;
            };
            GBInterpSite* site = nullptr;
            for (GBInterpSite& s : sites)
                if (s.bank == bank && s.addr == addr) site = &s;
            if (!site) {
                // The list is sorted, so the last element is the weakest. It is dropped before the
                // new site is added, even if that site turns out weaker.
                if (sites.size() == 16) sites.pop_back();
                sites.push_back(GBInterpSite{1, bank, addr, 0, 0, 0, 0, 0});
                site = &sites.back();
            }
            site->entries += 1;
            site->instructions += instructions;
            site->cycles += cycles;
            site->last_frame = frame + 1;
            // Sorting moves the elements, so site must not be used after this.
            std::stable_sort(sites.begin(), sites.end(), before);
        }
    };
    GBContext a{}, b{};
    Model ma, mb;
    uint32_t seed = 12345;
    // A fixed seed makes each run repeat the same sessions. The arithmetic wraps at 32 bits, and
    // the shift drops the low bits, which repeat with short periods in such a generator.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int i = 0; i < 20000; ++i) {
        const uint32_t r = next();
        // A few hot sites, a crowd of rare ones.
        const uint16_t addr = (uint16_t)(0x4000 + ((r & 3) ? (r >> 4) % 12 : (r >> 4) % 300));
        // About three draws in four pick one of 12 addresses; with three banks that is up to 36
        // hot sites for 16 places, so even these push each other out.
        const uint8_t bank = (uint8_t)((r >> 12) % 3);
        const uint64_t instructions = 1 + (r >> 16) % 7, cycles = 4 * (1 + (r >> 20) % 9);
        const bool second = (r >> 24) & 1;
        GBContext& ctx = second ? b : a;
        ctx.frame_count = (uint64_t)i / 500;
        gbrt_note_interpreter_session(&ctx, bank, addr, instructions, cycles);
        (second ? mb : ma).note(bank, addr, instructions, cycles, ctx.frame_count);
        // Compares at every 97th session and at the last, so many sessions pass between two reads
        // of the table.
        if (i % 97 != 0 && i != 19999) continue;
        for (auto [ctx_p, m] : {std::pair<GBContext*, Model*>{&a, &ma}, {&b, &mb}}) {
            GBInterpSite sites[16];
            gbrt_interpreter_sites_in_order(ctx_p, sites);
            for (size_t k = 0; k < 16; ++k) {
                SCOPED_TRACE(testing::Message() << "session " << i << " entry " << k);
                // The model may hold fewer than 16 sites, as after the first session. The rest of
                // the table must then be unused, and the continue keeps the index inside the
                // model's list.
                if (k >= m->sites.size()) {
                    EXPECT_EQ(sites[k].used, 0);
                    continue;
                }
                const GBInterpSite& want = m->sites[k];
                EXPECT_EQ(sites[k].used, 1);
                EXPECT_EQ(sites[k].bank, want.bank);
                EXPECT_EQ(sites[k].addr, want.addr);
                EXPECT_EQ(sites[k].entries, want.entries);
                EXPECT_EQ(sites[k].instructions, want.instructions);
                EXPECT_EQ(sites[k].cycles, want.cycles);
                EXPECT_EQ(sites[k].last_frame, want.last_frame);
            }
        }
    }
}

TEST(InterpSites, dispatch_fallbacks_record_first_last_and_counts) {
    GBContext ctx{};
    gbrt_note_dispatch_fallback(&ctx, 1, 0x4000);
    gbrt_note_dispatch_fallback(&ctx, 2, 0x5000);
    // Both counters take in both calls. Below, frame_first keeps the first site, while the second
    // call has overwritten frame_last and last_fallback_bank.
    EXPECT_EQ(ctx.frame_fallbacks, 2u);
    EXPECT_EQ(ctx.total_fallbacks, 2u);
    EXPECT_EQ(ctx.fallback_seen, 1);
    EXPECT_EQ(ctx.frame_first.bank, 1);
    EXPECT_EQ(ctx.frame_first.addr, 0x4000);
    EXPECT_EQ(ctx.frame_last.addr, 0x5000);
    EXPECT_EQ(ctx.last_fallback_bank, 2);
    gbrt_note_unimplemented_interpreter_opcode(&ctx, 3, 0x6000, 0xD3);
    EXPECT_EQ(ctx.unimplemented_opcode_seen, 1);
    EXPECT_EQ(ctx.unimplemented_opcode_addr, 0x6000);
    gbrt_note_dispatch_fallback(nullptr, 0, 0);
    gbrt_note_unimplemented_interpreter_opcode(nullptr, 0, 0, 0);
}

TEST(InterpSummary, reports_no_activity_in_one_line) {
    GBContext ctx{};
    // The flush takes no argument: it reports on the context named here, with the number as the
    // most hot spots to list.
    gbrt_set_interpreter_summary(&ctx, 8);
    testing::internal::CaptureStderr();
    gbrt_flush_interpreter_summary();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INTERP] No interpreter fallback recorded.\n");
}

TEST(InterpSummary, lists_hotspots_up_to_the_limit_once_and_switches_itself_off) {
    GBContext ctx{};
    gbrt_note_interpreter_session(&ctx, 1, 0x4000, 3, 30);
    gbrt_note_interpreter_session(&ctx, 0, 0x0200, 2, 20);
    gbrt_note_interpreter_session(&ctx, 0, 0x0300, 1, 10);
    gbrt_note_unimplemented_interpreter_opcode(&ctx, 0, 0x0400, 0xFD);
    gbrt_set_interpreter_summary(&ctx, 2);
    ctx.run.limit_reached = gbrt_flush_interpreter_summary;
    testing::internal::CaptureStderr();
    gbrt_flush_interpreter_summary();
    // The first flush drops the context, so this one must print nothing; the exact comparison
    // below would show a second copy.
    gbrt_flush_interpreter_summary();
    const std::string err = testing::internal::GetCapturedStderr();
    // The totals cover all three sessions (3 + 2 + 1 = 6 instructions, 30 + 20 + 10 = 60 cycles),
    // while the limit of 2 leaves 0x0300 out of the list. Sessions do not count as dispatcher
    // fallbacks, so that figure is 0.
    EXPECT_EQ(err,
              "[INTERP] Summary: fallbacks=0 interpreter_entries=3 interpreter_instructions=6 interpreter_cycles=60\n"
              "[INTERP] Hotspot #1 001:4000 entries=1 instructions=3 cycles=30 last_frame=1\n"
              "[INTERP] Hotspot #2 000:0200 entries=1 instructions=2 cycles=20 last_frame=1\n"
              "[INTERP] Coverage gap: opcode=FD at 000:0400\n");
    EXPECT_EQ(gbrt_interpreter_summary_context(), nullptr);
    EXPECT_EQ(ctx.run.limit_reached, nullptr);
}

}  // namespace
