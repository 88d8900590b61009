// The slice-mode check (see slice_check.h).
#include "diagnostics/slice_check.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "diagnostics/context_diff.h"
#include "diagnostics/input_script.h"
#include "diagnostics/harness_session.h"
#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/interp.h"
#include "runtime/picture_dump.h"
#include "runtime/ppu.h"

namespace {

// Runs two contexts frame by frame on the same input, one on the dispatcher it came with and one
// on the interpreter, and stops at the first frame where they disagree. Serial bytes reach the
// comparison through a callback that picks its buffer by context pointer from file-level arrays,
// so only one check can run at a time. The dispatcher of B and the callbacks of both contexts are
// put back before the function returns.
constexpr uint64_t kDefaultFrames = 60;

GBContext* s_ctx[2] = {nullptr, nullptr};
std::string s_serial[2];

void collect_serial(GBContext* ctx, uint8_t byte) {
    for (int i = 0; i < 2; ++i)
        if (ctx == s_ctx[i]) s_serial[i].push_back(static_cast<char>(byte));
}

// The run loop's dispatcher for context B: everything on the interpreter,
// with its run-mode shortcuts, returning when the slice ends.
void interpreter_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    // A halted context returns without interpreting anything. The single-step and stop flags are
    // tested after each call, so a running context makes at least one call per dispatch.
    while (!ctx->halted) {
        gb_interpret(ctx, ctx->pc);
        if (ctx->single_step || ctx->stopped) return;
    }
}

void run_frame(GBContext* ctx) {
    gb_reset_frame(ctx);
    // The stop flag left by the previous frame must go, or the interpreter's dispatcher would
    // return at once.
    gb_set_stopped(ctx, 0);
    gb_run_cycles(ctx, 0xFFFFFFFFu);
}

// A context without a framebuffer hashes to 0, so two such contexts count as equal pictures.
uint64_t picture_hash(GBContext* ctx) {
    const uint32_t* fb = gb_get_framebuffer(ctx);
    if (!fb) return 0;
    const int width = ctx->ppu->line_width > 0 ? ctx->ppu->line_width : 160;
    return gbrt_picture_hash(fb, width, GB_PPU_HEIGHT, width);
}

// Searches the whole text so far, so a word whose letters arrive in different frames is still
// found.
bool has_verdict(const std::string& serial) {
    return serial.find("Passed") != std::string::npos || serial.find("Failed") != std::string::npos;
}

}  // namespace

extern "C" {

int gb_run_slice_check(GBContext* a, GBContext* b, const GBSliceOptions* options, GBSliceResult* result) {
    GBSliceOptions opt{};
    if (options) opt = *options;
    if (opt.frame_limit == 0) opt.frame_limit = kDefaultFrames;
    GBSliceResult local{};
    GBSliceResult* res = result ? result : &local;
    std::memset(res, 0, sizeof(*res));

    static GBInputScript script;
    bool scripted = false;
    // Fails before anything has been borrowed, so there is nothing to put back; the reason is
    // already in the result's message.
    if (!gbdiag::read_run_script("SLICE", opt.input_script, &script, &scripted, res->message)) return 0;

    gbdiag::BorrowedRun globals(true, a, b);
    gbdiag::ScriptedPair pair(a, b, scripted ? &script : nullptr);
    const GBPlatformCallbacks saved_callbacks[2] = {a->callbacks, b->callbacks};
    GBContext* ctx[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        s_ctx[i] = ctx[i];
        s_serial[i].clear();
        ctx[i]->callbacks.on_serial_byte = collect_serial;
    }
    const GBDebugSwitches saved_b = b->debug;
    gb_set_dispatch(b, interpreter_dispatch, interpreter_dispatch);

    bool matched = true;
    char message[GB_DIFF_MESSAGE_SIZE];
    for (uint64_t frame = 1; frame <= opt.frame_limit; ++frame) {
        // Frames count from 1 in messages but from 0 in scripts: an F0 entry acts during frame 1.
        script.frame_index = frame - 1;
        pair.apply();
        run_frame(a);
        run_frame(b);

        // Serial text only has to agree as far as both have got, so that a
        // translation that leaves a slice at another instruction than the
        // interpreter shows in the picture or the machine, not here.
        const std::string& sa = s_serial[0];
        const std::string& sb = s_serial[1];
        const size_t common = sa.size() < sb.size() ? sa.size() : sb.size();
        // A verdict from either side makes this the last frame, and then both texts must have the
        // same length. With "Pass" against "Passed" the common 4 bytes agree, yet the check fails
        // because one side is behind.
        const bool last = frame == opt.frame_limit || (opt.stop_on_verdict && (has_verdict(sa) || has_verdict(sb)));
        if (sa.compare(0, common, sb, 0, common) != 0 || (last && sa.size() != sb.size())) {
            // When only the lengths differ, i stops at the shorter length and the shorter side
            // prints -1 for its absent byte.
            size_t i = 0;
            while (i < common && sa[i] == sb[i]) ++i;
            std::snprintf(message, sizeof message, "frame %llu: serial output differs at byte %zu (%d != %d)",
                          static_cast<unsigned long long>(frame), i,
                          i < sa.size() ? static_cast<uint8_t>(sa[i]) : -1,
                          i < sb.size() ? static_cast<uint8_t>(sb[i]) : -1);
            matched = false;
        }
        const uint64_t pa = picture_hash(a);
        const uint64_t pb = picture_hash(b);
        // Later comparisons are skipped after a mismatch, so the message keeps the first reason:
        // serial, then picture, then machine.
        if (matched && pa != pb) {
            std::snprintf(message, sizeof message, "frame %llu: picture hash %016llX != %016llX",
                          static_cast<unsigned long long>(frame), static_cast<unsigned long long>(pa),
                          static_cast<unsigned long long>(pb));
            matched = false;
        }
        char diff[GB_DIFF_MESSAGE_SIZE];
        if (matched && opt.compare_machine && !gb_diff_compare_contexts(a, b, 1, diff)) {
            std::snprintf(message, sizeof message, "frame %llu: %.200s", static_cast<unsigned long long>(frame), diff);
            matched = false;
        }
        if (!matched) {
            std::fprintf(stderr, "[SLICE] Mismatch after frame %llu\n[SLICE] %s\n",
                         static_cast<unsigned long long>(frame), message);
            gb_diff_print_state(stderr, "Generated", a);
            gb_diff_print_state(stderr, "Interpreter", b);
            std::snprintf(res->message, sizeof res->message, "%s", message);
            break;
        }
        // Written only once the frame has passed, so after a mismatch these still describe the
        // last frame that agreed.
        res->frames = frame;
        res->picture_hash = pa;
        if (last) break;
    }
    // The count of A; on a match the length test of the last frame has shown that B sent as many.
    res->serial_bytes = s_serial[0].size();

    gb_set_dispatch(b, saved_b.dispatch, saved_b.dispatch_call);
    // Undone before the globals, the reverse of the order in which the two were set up.
    pair.restore();
    for (int i = 0; i < 2; ++i) {
        ctx[i]->callbacks = saved_callbacks[i];
        s_ctx[i] = nullptr;
    }
    globals.restore();
    if (matched) {
        res->matched = 1;
        std::snprintf(res->message, sizeof res->message, "matched");
        std::fprintf(stderr, "[SLICE] MATCHED %llu frames; serial bytes=%llu picture=%016llX\n",
                     static_cast<unsigned long long>(res->frames), static_cast<unsigned long long>(res->serial_bytes),
                     static_cast<unsigned long long>(res->picture_hash));
    }
    return matched ? 1 : 0;
}

}  // extern "C"
