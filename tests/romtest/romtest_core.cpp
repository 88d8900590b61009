// The test-ROM runner's core (see romtest.h).
#include "tests/romtest/romtest.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/interp.h"
#include "runtime/picture_dump.h"

namespace {

// Loads a ROM file, builds a machine from its header and runs it frame by frame until a verdict or
// the frame bound, then hashes the last picture. Serial bytes reach the result through one
// file-wide pointer, which romtest_run sets before the first frame and clears after the last, so
// two runs must not overlap. After a frame the verdict is sought in cartridge RAM first and in the
// serial text second. The engine option only decides which dispatch loop the machine is given.
// romtest_main wraps a run in arguments, printed output and exit codes.
constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 144;

// The callback is handed no pointer of ours, so the target is kept here. It points into the
// caller's result, is not owned, and while it is null bytes are dropped.
std::string* s_serial = nullptr;

void collect_serial(GBContext*, uint8_t byte) {
    if (s_serial) s_serial->push_back((char)byte);
}

// Code in writable memory has no translation except the game's HRAM DMA
// routine; the test ROMs copy code to RAM, so that goes to the interpreter.
bool runs_on_interpreter(GBContext* ctx, uint16_t a) {
    if (a < 0x8000) return false;
    // These ten bytes count as translated only while they really hold the DMA routine; if the ROM
    // has put other code there, it is interpreted. Code at 0xC000 is always interpreted, code at
    // 0x4000 never.
    if (a >= 0xFF80 && a <= 0xFF89) return !gbrt_hram_holds_dma_routine(ctx);
    return true;
}

// The engine is chosen afresh from ctx->pc on every turn, so a program may jump from ROM into RAM
// and back within one call. The loop ends on halt, on stop, or after one turn when
// single-stepping.
void native_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    while (!ctx->halted) {
        if (runs_on_interpreter(ctx, ctx->pc))
            gb_interpret(ctx, ctx->pc);
        else
            gbrt_dispatch_pass(ctx);
        if (ctx->single_step || ctx->stopped) return;
    }
}

// The same loop and exits as native_dispatch, but ROM addresses go to the interpreter as well.
void interp_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    while (!ctx->halted) {
        gb_interpret(ctx, ctx->pc);
        if (ctx->single_step || ctx->stopped) return;
    }
}

// Appends to `out`, which may hold part of the file when the read fails; `error` is set on each
// failing path.
bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the file is closed.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) *error = "cannot read " + path;
    return !bad;
}

bool parse_count(const char* text, uint64_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // errno catches overflow, and *end catches trailing text such as "12x". The minus needs its
    // own check because strtoull would turn "-1" into 18446744073709551615.
    if (errno || *end || text[0] == '-') return false;
    *out = v;
    return true;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s ROM [--frames N] [--screen OUT.png] [--engine interp|native]\n", program);
    return 3;
}

}  // namespace

GBConfig romtest_config_from_header(const uint8_t* rom, size_t size) {
    GBConfig c{};
    // A ROM too short to hold the flag counts as 0, a plain DMG game. 0x80 sets model and
    // rom_supports_cgb, and 0xC0 sets rom_cgb_only besides.
    const uint8_t cgb_flag = size > 0x143 ? rom[0x143] : 0;
    c.model = (cgb_flag & 0x80) ? 1 : 0;
    c.rom_supports_cgb = (cgb_flag & 0x80) ? 1 : 0;
    c.rom_cgb_only = cgb_flag == 0xC0 ? 1 : 0;
    c.rom_supports_sgb = (size > 0x146 && rom[0x146] == 0x03) ? 1 : 0;
    c.reserved1 = 1;
    c.serial_enabled = 1;
    c.interpreter_disabled = 0;
    c.reserved2 = 100;
    return c;
}

RomtestVerdict romtest_verdict_of(const std::string& serial) {
    // Failure is looked for first, so a text that holds both words is a failure. The whole text is
    // searched on each call, so a word split over two frames is found once its end arrives.
    if (serial.find("Failed") != std::string::npos) return ROMTEST_FAILED;
    if (serial.find("Passed") != std::string::npos) return ROMTEST_PASSED;
    return ROMTEST_NO_VERDICT;
}

RomtestVerdict romtest_memory_verdict_of(const uint8_t* ram, size_t size, std::string* text, int* status) {
    if (text) text->clear();
    if (status) *status = -1;
    // The size check comes before the signature bytes are read; an unsigned RAM leaves the cleared
    // text and the -1 in place.
    if (!ram || size < 5 || ram[1] != 0xDE || ram[2] != 0xB0 || ram[3] != 0x61) return ROMTEST_NO_VERDICT;
    if (status) *status = ram[0];
    if (text) {
        // A text that runs off the end of the RAM is cut there.
        for (size_t i = 4; i < size && ram[i]; ++i) text->push_back((char)ram[i]);
    }
    if (ram[0] == 0x80) return ROMTEST_NO_VERDICT;
    return ram[0] == 0 ? ROMTEST_PASSED : ROMTEST_FAILED;
}

namespace {

// The verdict so far from either channel: a signed cartridge-RAM report
// decides; without one, the serial text.
RomtestVerdict current_verdict(const GBContext* ctx, RomtestResult* result) {
    // Only the first 0x2000 bytes are looked at, the size of the window from $A000 to $BFFF, even
    // when the cartridge has more RAM.
    const RomtestVerdict memory = romtest_memory_verdict_of(
        ctx->eram, (size_t)(ctx->eram_size < 0x2000 ? ctx->eram_size : 0x2000), &result->memory_text,
        &result->memory_status);
    // A status of 0 or more means the signature was there. A signed report still at 0x80 therefore
    // gives no verdict, even if "Passed" has already gone over the serial port.
    if (result->memory_status >= 0) return memory;
    return romtest_verdict_of(result->serial);
}

}  // namespace

// True means that the ROM ran, not that it passed. A picture that could not be written also
// returns true, with `error` set.
bool romtest_run(const RomtestOptions& options, RomtestResult* result) {
    *result = RomtestResult{};
    std::vector<uint8_t> rom;
    if (!read_file(options.rom_path, &rom, &result->error)) return false;
    // This also keeps the later read of rom[0x147] inside the file.
    if (rom.size() < 0x150) {
        result->error = options.rom_path + " is too small for a cartridge header";
        return false;
    }

    const GBConfig config = romtest_config_from_header(rom.data(), rom.size());
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) {
        result->error = "cannot create the machine";
        return false;
    }
    // The header decides the machine, not a game's default.
    ctx->hardware_mode = config.model ? 3 : 1;
    if (!gb_context_load_rom(ctx, rom.data(), rom.size())) {
        gb_context_destroy(ctx);
        result->error = "cannot load " + options.rom_path;
        return false;
    }
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);

    GBPlatformCallbacks callbacks{};
    callbacks.on_serial_byte = collect_serial;
    gb_set_platform_callbacks(ctx, &callbacks);

    // The logging switch outlives this machine, so its old value is put back at the end.
    const int saved_logging = gbrt_interp_fallback_logging_on();
    gbrt_set_interp_fallback_logging(0);
    s_serial = &result->serial;
    ctx->debug.fast_path_disabled = options.full_ticks ? 1 : 0;
    if (options.engine == ROMTEST_ENGINE_INTERP)
        gb_set_dispatch(ctx, interp_dispatch, interp_dispatch);
    else
        gb_set_dispatch(ctx, native_dispatch, native_dispatch);

    uint32_t last_cycles = gb_now(ctx);
    for (uint64_t f = 0; f < options.frames; ++f) {
        gb_reset_frame(ctx);
        // The dispatch loops return at once while this is set, so a stop left over from the last
        // frame would keep the next one from running any code.
        ctx->stopped = 0;
        gb_run_cycles(ctx, 0xFFFFFFFFu);
        // The 32-bit difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 it
        // gives 0x200, or 512 cycles.
        result->cycles += (uint32_t)(gb_now(ctx) - last_cycles);
        last_cycles = gb_now(ctx);
        ++result->frames;
        if (options.on_frame) options.on_frame(ctx, result->frames);
        if (options.stop_on_verdict) {
            result->verdict = current_verdict(ctx, result);
            if (result->verdict != ROMTEST_NO_VERDICT) break;
        }
    }
    // Needed for runs that do not stop at a verdict and for a bound of 0 frames, where the loop
    // has not asked.
    result->verdict = current_verdict(ctx, result);

    if (const uint32_t* fb = gb_get_framebuffer(ctx)) {
        result->has_screen = true;
        result->screen_hash = gbrt_picture_hash(fb, kScreenWidth, kScreenHeight, kScreenWidth);
        if (!options.screen_path.empty() && !gbrt_picture_dump(ctx, options.screen_path.c_str()))
            result->error = "cannot write " + options.screen_path;
    }

    s_serial = nullptr;
    gbrt_set_interp_fallback_logging(saved_logging);
    gb_context_destroy(ctx);
    return true;
}

int romtest_main(int argc, char** argv, RomtestEngine default_engine) {
    RomtestOptions options;
    options.engine = default_engine;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            if (!parse_count(argv[++i], &options.frames)) return usage(argv[0]);
        } else if (arg == "--screen" && i + 1 < argc) {
            options.screen_path = argv[++i];
        } else if (arg == "--engine" && i + 1 < argc) {
            const std::string e = argv[++i];
            if (e == "interp") options.engine = ROMTEST_ENGINE_INTERP;
            else if (e == "native") options.engine = ROMTEST_ENGINE_NATIVE;
            else return usage(argv[0]);
        } else if (!arg.empty() && arg[0] != '-' && options.rom_path.empty()) {
            options.rom_path = arg;
        } else {
            // An option without its value also ends here: a final "--frames" fails the i + 1 <
            // argc test and, starting with a dash, is not taken as the ROM. So does a second ROM
            // name.
            return usage(argv[0]);
        }
    }
    if (options.rom_path.empty()) return usage(argv[0]);

    RomtestResult result;
    if (!romtest_run(options, &result)) {
        std::fprintf(stderr, "[ROMTEST] %s\n", result.error.c_str());
        return 3;
    }
    // fwrite rather than a %s format, since serial output may contain zero bytes. Only the test's
    // own text goes to stdout; the runner's lines go to stderr.
    std::fwrite(result.serial.data(), 1, result.serial.size(), stdout);
    if (!result.serial.empty() && result.serial.back() != '\n') std::fputc('\n', stdout);
    std::fwrite(result.memory_text.data(), 1, result.memory_text.size(), stdout);
    if (!result.memory_text.empty() && result.memory_text.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
    const char* verdict = result.verdict == ROMTEST_PASSED ? "Passed"
                          : result.verdict == ROMTEST_FAILED ? "Failed"
                                                              : "no verdict";
    if (result.has_screen)
        std::fprintf(stderr, "[ROMTEST] %s after %llu frames; screen %016llx\n", verdict,
                     (unsigned long long)result.frames, (unsigned long long)result.screen_hash);
    else
        std::fprintf(stderr, "[ROMTEST] %s after %llu frames\n", verdict, (unsigned long long)result.frames);
    // Reached after a run that worked but whose picture could not be written; the exit code still
    // follows the verdict.
    if (!result.error.empty()) std::fprintf(stderr, "[ROMTEST] %s\n", result.error.c_str());
    return result.verdict == ROMTEST_PASSED ? 0 : result.verdict == ROMTEST_FAILED ? 1 : 2;
}
