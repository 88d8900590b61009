// Headless test-ROM runner: loads any ROM, configures the machine from its
// header, runs it for a number of frames or until it reports a verdict, and
// reports the text and the final screen. Older test programs print their
// verdict over the serial port ("Passed" / "Failed"); newer ones keep it in
// cartridge RAM: $A001-$A003 = DE B0 61 once valid, $A000 the status (0x80
// while running, 0 passed, else the failing case), their text from $A004.
//
// The core is a library so that runners built against a ROM's translated
// code (and the benchmark) share it: `romtest_main` is a whole program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/gb_context.h"

enum RomtestEngine {
    ROMTEST_ENGINE_NATIVE = 0,  // translated code; code in RAM runs on the interpreter
    ROMTEST_ENGINE_INTERP = 1,  // the reference interpreter alone
};

enum RomtestVerdict {
    ROMTEST_NO_VERDICT = 0,
    ROMTEST_PASSED = 1,
    ROMTEST_FAILED = 2,
};

struct RomtestOptions {
    std::string rom_path;
    uint64_t frames = 10000;        // upper bound; the run stops at a verdict
    RomtestEngine engine = ROMTEST_ENGINE_INTERP;
    bool stop_on_verdict = true;
    std::string screen_path;        // PNG (or .ppm) of the final screen; empty: none
    bool full_ticks = false;        // every tick takes the clock's full path
    // Called after every frame with the machine as the frame left it.
    std::function<void(GBContext*, uint64_t frame)> on_frame;
};

struct RomtestResult {
    RomtestVerdict verdict = ROMTEST_NO_VERDICT;
    std::string serial;             // every byte sent over the serial port
    std::string memory_text;        // the text kept in cartridge RAM, when signed
    int memory_status = -1;         // $A000 once signed, else -1
    uint64_t frames = 0;            // frames run
    uint64_t cycles = 0;            // machine cycles run
    bool has_screen = false;
    uint64_t screen_hash = 0;
    std::string error;              // set when the ROM could not be run
};

// The machine configuration a ROM header asks for, with the interpreter
// allowed and the serial port working.
GBConfig romtest_config_from_header(const uint8_t* rom, size_t size);

// The verdict a blargg-style test has printed so far.
RomtestVerdict romtest_verdict_of(const std::string& serial);

// The verdict kept in cartridge RAM (`ram` holds the bytes from $A000 on):
// none until the signature is there and the status is no longer 0x80.
// `text` (may be null) receives the zero-terminated text from $A004 and
// `status` (may be null) $A000, or -1 without the signature.
RomtestVerdict romtest_memory_verdict_of(const uint8_t* ram, size_t size, std::string* text, int* status);

// Runs one ROM. Returns false (with `error` set) when it could not be loaded.
bool romtest_run(const RomtestOptions& options, RomtestResult* result);

// The command line: ROM [--frames N] [--screen OUT.png] [--engine interp|native].
// Exit code 0 passed, 1 failed, 2 no verdict, 3 unusable arguments or ROM.
int romtest_main(int argc, char** argv, RomtestEngine default_engine);
