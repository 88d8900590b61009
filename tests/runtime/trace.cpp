// Developer traces: golden lines for each kind and the frame window.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/trace.h"

namespace {

// Returns everything in the stream from its start, wherever the position was. The flush and rewind
// are needed because the stream was just written to: C requires a flush or a reposition between
// writing and reading the same stream. The position is left at the end.
std::string read_all(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// Ties a fresh context to an anonymous temporary file for one scope, so a test can read back what
// the log calls wrote. The stream is put straight into the context, while the frame window goes
// through a call that takes no context and so outlives the object unless it is reset.
struct PpuTrace {
    GBContext* ctx;
    FILE* file;
    PpuTrace(uint64_t start, uint64_t end) {
        ctx = gb_context_create(nullptr);
        file = std::tmpfile();
        ctx->ppu_trace_file = file;
        gbrt_set_ppu_trace("trace.log", start, end);
    }
    ~PpuTrace() {
        // Detached before the close, so the context never holds a closed stream while it is being
        // destroyed.
        ctx->ppu_trace_file = nullptr;
        std::fclose(file);
        gb_context_destroy(ctx);
        // Clears the path and window, so the next test does not inherit this one's range.
        gbrt_set_ppu_trace(nullptr, 0, 0);
    }
};

TEST(TraceWindow, frame_window_rules) {
    struct Case {
        uint64_t start, end, frame;
        bool traced;
    };
    // The rows for 120 and for 0-50 show that both ends are inclusive: 50 is traced, 51 is not. An
    // end of 0 means no limit only when the start is 0 too.
    const Case cases[] = {
        {120, 120, 120, true}, {120, 120, 119, false}, {120, 120, 121, false},
        {100, 0, 100, false},  // "100-": start 100, end 0 traces nothing
        {0, 50, 1, true},      {0, 50, 50, true},      {0, 50, 51, false},
        {0, 0, 999999, true},  // open window
    };
    for (const Case& c : cases) {
        PpuTrace t(c.start, c.end);
        EXPECT_EQ(gbrt_ppu_trace_enabled_for_frame(t.ctx, c.frame), c.traced)
            << c.start << "-" << c.end << " frame " << c.frame;
    }
    // The window is back to 0-0 here, which the last row shows as open once a stream is attached.
    // A context with no stream must still answer false.
    GBContext* no_file = gb_context_create(nullptr);
    EXPECT_FALSE(gbrt_ppu_trace_enabled_for_frame(no_file, 1));
    gb_context_destroy(no_file);
}

TEST(TraceLines, picture_unit_lines_have_their_golden_form) {
    PpuTrace t(0, 0);
    // Printed as frame=5: the lines number frames from one, while the counter starts at zero.
    t.ctx->frame_count = 4;
    t.ctx->frame_cycles = 1234;
    t.ctx->pc = 0x4100;
    t.ctx->rom_bank = 3;
    // These bytes come back in the lines below: index 0x0F as if=E2, 0x80 as ie=03, 0x44 as ly in
    // decimal (0x10 gives 16), and the low two bits of 0x41 as the mode (0x83 gives 3).
    t.ctx->io[0x0F] = 0xE2;
    t.ctx->io[0x80] = 0x03;
    t.ctx->io[0x44] = 0x10;
    t.ctx->io[0x41] = 0x83;
    gbrt_log_ppu_register_write(t.ctx, 0xFF40, 0x91, 0x11, 0x10, 3);
    // Mode and stat come from the arguments, so the line says mode=2 stat=44 although the register
    // byte holds 0x83. A null reason is printed as a dash.
    gbrt_log_stat_irq_check(t.ctx, nullptr, 0x10, 2, 0x44, 0x4, 0x4, 0x4, 0, 1);
    // The pc passed in wins over the context's 4100. As 0150 lies in the fixed ROM area below
    // 4000, the line says bank=0 even though rom_bank is 3.
    gbrt_log_interrupt_service(t.ctx, "VBLANK", 0x40, 0x01, 0x01, 0x01, 0x0150, 0xDFF0);
    gbrt_log_vram_write(t.ctx, 0x8010, 0xAA, 0, "mode-blocked");
    // The value is the high byte of the source address, so C1 is printed as C100.
    gbrt_log_dma_start(t.ctx, 0xC1);
    const std::string out = read_all(t.file);
    EXPECT_NE(out.find("[PPU-WRITE] frame=5 cyc=1234 ly=16 mode=3 addr=FF40 old=91 new=11\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[STAT-CHECK] frame=5 cyc=1234 pc=4100 bank=3 ly=16 mode=2 stat=44 if=E2 ie=03 reason=- "
                       "state=4 enable=4 active=4 prev=0 line=1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[IRQ-SVC] frame=5 cyc=1234 pc=0150 bank=0 sp=DFF0 vec=0040 name=VBLANK bit=01 "
                       "if_before=01 ie=01\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[VRAM-WRITE] frame=5 cyc=1234 pc=4100 bank=3 rom=3 ly=16 mode=3 addr=8010 val=AA "
                       "accepted=0 reason=mode-blocked\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[DMA-START] frame=5 cyc=1234 pc=4100 bank=3 ly=16 mode=3 src=C100\n"), std::string::npos)
        << out;
}

TEST(TraceLines, oam_snapshot_lists_all_forty_entries) {
    PpuTrace t(0, 0);
    // Each entry takes four bytes in the order y, x, tile, flags. Byte 39 * 4 + 1 = 157 is
    // therefore the x of the last entry, which catches a loop that stops short.
    t.ctx->oam[39 * 4 + 1] = 0x5A;
    gbrt_log_oam_snapshot(t.ctx, "line0");
    const std::string out = read_all(t.file);
    EXPECT_NE(out.find("reason=line0\n"), std::string::npos);
    EXPECT_NE(out.find("[OAM] frame=1 idx=39 y=00 x=5A tile=00 flags=00\n"), std::string::npos) << out;
    size_t count = 0;
    // Stepping p one past each match keeps find from returning the same line for ever.
    for (size_t p = 0; (p = out.find("[OAM] ", p)) != std::string::npos; ++p) ++count;
    EXPECT_EQ(count, 40u);
}

TEST(TraceLines, lcd_transitions_count_and_print_spans) {
    GBContext* ctx = gb_context_create(nullptr);
    ctx->debug.log_lcd_transitions = 1;
    testing::internal::CaptureStderr();
    gb_set_now(ctx, 100);
    ctx->frame_cycles = 50;
    // With no earlier off there is nothing to measure from, so the spans print as 0 and no span is
    // counted.
    gbrt_note_lcd_transition(ctx, 1, 0x11, 0x91, 0, 2);  // on without an off
    gbrt_note_lcd_transition(ctx, 0, 0x91, 0x11, 144, 1);
    gb_set_now(ctx, 600);
    ctx->frame_cycles = 300;
    ctx->frame_lcd_off_cycles = 250;
    // The off was noted at 100 with 50 frame cycles, so the span is 600 - 100 = 500 and the frame
    // span 300 - 50 = 250. Mode 9 is out of range and must print as UNKNOWN.
    gbrt_note_lcd_transition(ctx, 1, 0x11, 0x91, 0, 9);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[LCD] ON cyc=100 frame_cycles=50 ly=0 mode=OAM old=11 new=91 span_cycles=0 "
                       "span_frame_cycles=0 frame_lcd_off_cycles=0 span_index=0\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[LCD] OFF cyc=100 frame_cycles=50 ly=144 mode=VBLANK old=91 new=11 transition=2\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[LCD] ON cyc=600 frame_cycles=300 ly=0 mode=UNKNOWN old=11 new=91 span_cycles=500 "
                       "span_frame_cycles=250 frame_lcd_off_cycles=250 span_index=1\n"),
              std::string::npos)
        << err;
    // Three transitions but one span, since only the last on closes an off.
    EXPECT_EQ(ctx->lcd_transitions, 3u);
    EXPECT_EQ(ctx->lcd_spans, 1u);
    EXPECT_EQ(ctx->last_lcd_off_span, 500u);
    gb_context_destroy(ctx);
}

TEST(TraceLines, entry_trace_and_final_register_dump) {
    const std::string entries = testing::TempDir() + "kestrun_entries.log";
    const std::string regs = testing::TempDir() + "kestrun_regs.log";
    // Must come before the context is created: creation is what announces the trace, as the
    // captured message shows.
    gbrt_set_trace_file(entries.c_str());
    testing::internal::CaptureStderr();
    GBContext* ctx = gb_context_create(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[GBRT] Tracing entry points to"), std::string::npos);
    // Clearing the path affects later contexts only; this one goes on logging to the file it
    // already has, as the two lines read back below prove.
    gbrt_set_trace_file(nullptr);
    gbrt_log_trace(ctx, 2, 0x4abc);
    gbrt_log_trace(ctx, 0, 0x0150);

    setenv("GBRT_REGS_LOG", regs.c_str(), 1);
    // A deliberately stale packed value. The dump must ignore it and build F from the flag bytes:
    // Z gives 0x80 and C gives 0x10, together 0x90.
    ctx->f = 0x0F;
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 1;
    ctx->a = 0x12;
    ctx->sp = 0xFFFE;
    ctx->pc = 0x0100;
    gbrt_dump_final_regs(ctx);
    unsetenv("GBRT_REGS_LOG");
    gb_context_destroy(ctx);

    // Read only after the context is gone, so the check does not depend on each line being flushed
    // as it is logged.
    std::ifstream in(entries);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "2:4abc\n0:0150\n");
    std::ifstream r(regs);
    std::string line;
    std::getline(r, line);
    EXPECT_EQ(line.substr(0, 10), "A=12 F=90 ");  // F rebuilt from the flag bytes, low nibble 0
    EXPECT_NE(line.find("SP=FFFE PC=0100"), std::string::npos);
    std::remove(entries.c_str());
    std::remove(regs.c_str());
}

// The serial log in a shape a plain open would wait on for ever (a FIFO),
// or on a disk that fills up (a file-size limit): said, and the game goes
// on. Each case runs in a child of its own, since the log is opened once
// per process; a hang ends the child by the alarm and fails the case.
TEST(TraceFiles, a_serial_log_that_cannot_be_written_is_said_and_play_goes_on) {
    const std::string fifo = testing::TempDir() + "kestrun_serial.fifo";
    const std::string capped = testing::TempDir() + "kestrun_serial.log";
    // A FIFO left by an aborted run would make mkfifo fail.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second byte checks that logging still returns after the refusal, not just on the first
    // attempt.
    EXPECT_EXIT(
        {
            ::alarm(20);
            setenv("GBRT_SERIAL_LOG", fifo.c_str(), 1);
            gbrt_log_serial_byte('A');
            gbrt_log_serial_byte('B');
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Cannot log serial output to .*kestrun_serial.fifo: not a regular file");
    // Of the 5000 bytes, 4096 fit and the rest must be dropped. Writing past the limit also raises
    // SIGXFSZ, which ends a process by default, so exit code 0 shows that the signal did not kill
    // the child either.
    EXPECT_EXIT(
        {
            ::alarm(20);
            setenv("GBRT_SERIAL_LOG", capped.c_str(), 1);
            // The limit also holds for the death test's own record of
            // this child's messages, which stay far below it.
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            for (int i = 0; i < 5000; ++i) gbrt_log_serial_byte('A');
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Serial log .*kestrun_serial.log stopped: write failed \\(File too large\\)");
    std::ifstream in(capped);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, std::string(4096, 'A')) << "every byte up to the limit, and the log left as it was";
    std::remove(fifo.c_str());
    std::remove(capped.c_str());
}

TEST(TraceFiles, the_final_registers_are_not_written_into_a_fifo_or_a_folder) {
    const std::string fifo = testing::TempDir() + "kestrun_regs.fifo";
    const std::string folder = testing::TempDir() + "kestrun_regs.dir";
    std::remove(fifo.c_str());
    ::rmdir(folder.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    GBContext* ctx = gb_context_create(nullptr);
    // Opening a FIFO for writing normally blocks until a reader appears, and there is none here,
    // so getting past the dump shows that it did not wait.
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        setenv("GBRT_REGS_LOG", path.c_str(), 1);
        testing::internal::CaptureStderr();
        gbrt_dump_final_regs(ctx);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[GBRT] Cannot write the final registers to " + path + ": is not a regular file\n"),
                  std::string::npos)
            << log;
        // lstat looks at the path itself without following links, so this proves that the FIFO or
        // folder is still there and was not replaced by a regular file.
        struct stat left {};
        EXPECT_EQ(::lstat(path.c_str(), &left), 0);
        EXPECT_FALSE(S_ISREG(left.st_mode));
    }
    unsetenv("GBRT_REGS_LOG");
    gb_context_destroy(ctx);
    std::remove(fifo.c_str());
    ::rmdir(folder.c_str());
}

}  // namespace
