// The program as a player starts it with a ROM patch chosen: build/kestrun
// runs headless on the demo cartridge (its translated code is the game's in
// this build) with rom.cfg and runtime_prefs.ini in a fresh state folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_kestrun.h"

namespace {

using AppRun = kestrun_test::RunResult;

// Each run gets its own state folder, holding only the two settings files, and the folder is
// removed before the result is returned. The caller checks the exit code and the log kept in that
// result.
AppRun run_with_patch(const std::string& patch) {
    char pattern[] = "/tmp/kestrun-patch-app-XXXXXX";
    const std::string dir = ::mkdtemp(pattern) ? pattern : "";
    // EXPECT, because gtest's ASSERT macros return without a value and can't be used in a function
    // that returns one.
    EXPECT_FALSE(dir.empty());
    // Both files are closed at the end of their statements, so the program finds them complete
    // when it starts.
    std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    std::ofstream(dir + "/runtime_prefs.ini") << "launcher.skip=1\nrom.patch_enabled=1\nrom.patch_file=" << patch << "\n";
    // The frame limit lets a run that plays normally end by itself.
    const AppRun run = kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "120"}, dir);
    // The run leaves run.log in the folder too, and rmdir needs the folder empty.
    for (const char* name : {"/run.log", "/rom.cfg", "/runtime_prefs.ini"}) std::remove((dir + name).c_str());
    ::rmdir(dir.c_str());
    return run;
}

std::string patch(const char* name) { return std::string(KESTRUN_DEMO_PATCH_DIR) + "/" + name; }

TEST(RomPatchApp, chosen_patch_plays_stops_or_fails_with_its_message) {
    const std::string junk = std::string(KESTRUN_BINARY_DIR) + "/tests/rom_patch/junk.ips";
    // The text starts with neither format's magic, so it is refused before any record is read.
    std::ofstream(junk) << "not a patch";
    // One IPS record each: the cartridge header's mapper byte to MBC2, the
    // ROM-size byte and the RAM-size byte changed.
    auto header_patch = [](const char* name, uint8_t offset, uint8_t value) {
        const std::string path = std::string(KESTRUN_BINARY_DIR) + "/tests/rom_patch/" + name;
        // The offset's middle byte is fixed at 1, so the passed low byte 0x47 becomes 0x0147. The
        // array has no terminating zero, so sizeof counts exactly the 14 bytes of the patch.
        const char bytes[] = {'P', 'A', 'T', 'C', 'H', 0, 1, char(offset), 0, 1, char(value), 'E', 'O', 'F'};
        std::ofstream(path, std::ios::binary).write(bytes, sizeof bytes);
        return path;
    };
    const std::string mapper = header_patch("mapper.ips", 0x47, 0x05);
    const std::string rom_size = header_patch("rom_size.ips", 0x48, 0x02);
    const std::string ram_size = header_patch("ram_size.ips", 0x49, 0x03);
    struct Case {
        const char* name;
        std::string patch;
        int code;
        // Each entry must occur somewhere in the log, in no set order. Entries stop short of, or
        // start after, parts that may vary, such as the number of routines; a closing \n also
        // fixes where the message ends.
        std::vector<std::string> lines;
    } cases[] = {
        {"known patch", patch("demo_verdict.ips"), 0,
         {"[ROM patch] Demo self-test reporting only its verdict: 1 bytes changed,",
          " routines step through changes\n", "[ROM patch] Demo self-test reporting only its verdict: ran "}},
        {"changed code without native code", patch("demo_hack.ips"), 1,
         {"[ROM patch] The ROM patch (demo_hack.ips) changed the game's code at 00:",
          "[Dialog] ROM patch: The ROM patch (demo_hack.ips)", "[ROM patch] demo_hack.ips: ran 1 patched instructions"}},
        {"patch that does not apply", junk, 1,
         {"[ROM patch] The ROM patch junk.ips does not apply to this ROM: not an IPS or BPS patch.\n",
          "Choose another patch, or turn it off, on the launcher's Mods page."}},
        {"patch that changes the mapper", mapper, 1,
         {"[ROM patch] The ROM patch mapper.ips changes the cartridge's mapper type (0x147), which this build can't "
          "run.\n"}},
        {"patch that changes the ROM size byte", rom_size, 1,
         {"[ROM patch] The ROM patch rom_size.ips changes the cartridge's ROM size (0x148)"}},
        {"patch that changes the RAM size byte", ram_size, 1,
         {"[ROM patch] The ROM patch ram_size.ips changes the cartridge's RAM size (0x149)"}},
    };
    for (const Case& c : cases) {
        // Adds the case name to failures inside run_with_patch as well.
        SCOPED_TRACE(c.name);
        const AppRun run = run_with_patch(c.patch);
        EXPECT_EQ(run.code, c.code) << run.log;
        // Checked for every case, including those that should stop with an error.
        EXPECT_EQ(run.log.find("Uncompiled writable-memory execution"), std::string::npos) << run.log;
        for (const std::string& line : c.lines) EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    }
    // Shared by the cases above, so these go only after the loop. The checks are all EXPECT, so a
    // failed one still reaches this line.
    for (const std::string& f : {junk, mapper, rom_size, ram_size}) std::remove(f.c_str());
}

}  // namespace
