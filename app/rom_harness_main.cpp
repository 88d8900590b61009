// A harness program for one translated ROM: the program entry with that
// ROM's translation linked in, so that --differential, --cosim and
// --boot-gate judge its translated code, plus the slice-mode check:
//
//   <name> --slice-check [FRAMES] [--input SCRIPT]
//       both engines through the run loop, until the ROM's serial verdict
//       (without a script) or FRAMES (default 60)
//
// The ROM comes from rom.cfg in the state folder, as for play. Unlike the
// game, test ROMs run code they copy into RAM; that code has no translation
// and goes to the interpreter here, noted as a dispatcher fallback.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/slice_check.h"
#include "runtime/dispatch.h"
#include "app/entry.h"
#include "runtime/interp.h"

namespace {

bool runs_on_interpreter(GBContext* ctx, uint16_t a) {
    if (a < 0x8000) return false;
    if (a >= 0xFF80 && a <= 0xFF89) return !gbrt_hram_holds_dma_routine(ctx);
    return true;
}

void harness_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    while (!ctx->halted) {
        if (runs_on_interpreter(ctx, ctx->pc)) {
            gbrt_note_dispatch_fallback(ctx, 0, ctx->pc);
            gb_interpret(ctx, ctx->pc);
        } else {
            gbrt_dispatch_pass(ctx);
        }
        if (ctx->single_step || ctx->stopped) return;
    }
}

int run_slice_check(uint64_t frames, const char* script) {
    GBConfig config;
    char error[128];
    if (!kestrun_resolve_config(vellora_default_config(), "auto", &config, error, sizeof error)) {
        std::fputs(error, stderr);
        return 1;
    }
    GBContext* a = gb_context_create(&config);
    GBContext* b = gb_context_create(&config);
    if (!a || !b) {
        std::fprintf(stderr, "Failed to create slice-check contexts\n");
        gb_context_destroy(a);
        gb_context_destroy(b);
        return 1;
    }
    vellora_init(a);
    vellora_init(b);
    GBSliceOptions options{};
    options.frame_limit = frames;
    options.stop_on_verdict = script ? 0 : 1;
    options.input_script = script;
    GBSliceResult result{};
    const int matched = gb_run_slice_check(a, b, &options, &result);
    std::fprintf(stderr, "[SLICE] result matched=%d frames=%llu serial=%llu%s%s\n", matched,
                 static_cast<unsigned long long>(result.frames), static_cast<unsigned long long>(result.serial_bytes),
                 matched ? "" : " msg=", matched ? "" : result.message);
    gb_context_destroy(a);
    gb_context_destroy(b);
    return matched ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    gb_set_default_dispatch(harness_dispatch, harness_dispatch);
    // No interpreter entry log in the working folder of a test run.
    gbrt_set_interp_fallback_logging(0);
    bool slice = false;
    uint64_t frames = 0;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--slice-check") == 0) {
            slice = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') frames = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
            script = argv[++i];
        }
    }
    if (slice) return run_slice_check(frames, script);
    return vellora_main(argc, argv);
}
