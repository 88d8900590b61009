// The harness modes as a developer starts them: build/kestrun (the demo
// cartridge's translation) with --cosim, --differential and --boot-gate, run
// with an argument vector in a state folder of its own, judged by exit
// status and log lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_kestrun.h"

namespace {

using kestrun_test::RunResult;

class Kestrun : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(KESTRUN_DEMO_ROM).empty()) GTEST_SKIP() << "demo cartridge not built (no sdcc)";
        char pattern[] = "/tmp/kestrun-diag-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    }
    void TearDown() override {
        for (const std::string& f : files_) ::unlink(f.c_str());
        ::unlink((dir_ + "/rom.cfg").c_str());
        ::unlink((dir_ + "/run.log").c_str());
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }

    std::string write_file(const std::string& name, size_t size) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(size, '\x18');
        files_.push_back(path);
        return path;
    }

    RunResult run(const std::vector<std::string>& args) { return kestrun_test::run_kestrun(args, dir_); }

    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(Kestrun, cosim_of_the_translated_demo_matches_with_scripted_input) {
    const RunResult r = run({"--cosim", "--cosim-frames", "90", "--cosim-audit", "1000", "--input",
                       "F20:R:15,F40:A:3,F50:B:3,F60:T:2,F70:S:2"});
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_NE(r.log.find("[COSIM] start pair=(generated vs interpreter) stride=456 audit=1000 inject=0@0\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("[COSIM] result matched=1 checkpoints="), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(" frames=90 chain="), std::string::npos);
}

TEST_F(Kestrun, each_injected_divergence_fails_at_its_checkpoint_with_its_message) {
    struct Case {
        const char* word;
        const char* subsystem;
        const char* message;
    } cases[] = {
        {"wram", "wram", "WRAM mismatch at offset 0x123: "},
        {"ppu", "ppu", "PPU field mode_cycles mismatch: "},
        {"apu", "apu", "APU internal state mismatch: "},
        {"cpu", "cpu", "b mismatch: "},
        {"timer", "timer", "div_counter mismatch: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const RunResult r = run({"--cosim", "--cosim-inject", c.word, "--cosim-inject-at", "7"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.log.find("[COSIM] FIRST DIVERGENCE at checkpoint 7 cyc="), std::string::npos) << r.log;
        EXPECT_NE(r.log.find(std::string(" subsystem=") + c.subsystem + "\n[COSIM] " + c.message), std::string::npos)
            << r.log;
        EXPECT_NE(r.log.find(std::string("[COSIM] result matched=0 checkpoints=7 frames=0 chain=")), std::string::npos);
        EXPECT_NE(r.log.find(std::string(" msg=") + c.message), std::string::npos);
    }
}

TEST_F(Kestrun, the_pair_words_choose_the_engines) {
    const RunResult bb = run({"--cosim", "--cosim-pair", "bb", "--cosim-checkpoints", "200"});
    EXPECT_EQ(bb.code, 0);
    EXPECT_NE(bb.log.find("pair=(interpreter vs interpreter)"), std::string::npos);
    EXPECT_NE(bb.log.find("[COSIM] result matched=1 checkpoints=200 "), std::string::npos) << bb.log;
    const RunResult aa = run({"--cosim", "--cosim-pair", "aa", "--cosim-checkpoints", "200"});
    EXPECT_EQ(aa.code, 0);
    EXPECT_NE(aa.log.find("pair=(generated vs generated)"), std::string::npos);
}

TEST_F(Kestrun, differential_of_the_translated_demo_matches) {
    const RunResult r = run({"--differential", "--differential-frames", "10", "--differential-log", "0", "--input",
                       "F3:D:4,F6:A:2"});
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_NE(r.log.find(" steps / 10 frames\n"), std::string::npos) << r.log;
    const RunResult bad = run({"--differential", "50", "--input", "F1:A:0"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.log.find("[DIFF] invalid input script token: F1\n"), std::string::npos) << bad.log;
}

TEST_F(Kestrun, boot_gate_verdicts_and_refusals) {
    if (std::string(KESTRUN_BOOT_CGB_ROM).empty()) GTEST_SKIP() << "boot programs not built (no sdcc)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string line;
    } cases[] = {
        {"no image named", {"--boot-gate"}, 1, "[BOOTGATE] --boot-gate requires --boot-rom PATH\n"},
        {"image that cannot be opened", {"--boot-gate", "--boot-rom", dir_ + "/missing.bin"}, 1,
         "[BOOTGATE] cannot open boot ROM: " + dir_ + "/missing.bin\n"},
        {"image of 300 bytes", {"--boot-gate", "--boot-rom", write_file("short.bin", 300)}, 1,
         "[BOOTGATE] bad boot ROM size 300 (need 256 or 2304)\n"},
        {"image longer than a colour boot ROM", {"--boot-gate", "--boot-rom", write_file("long.bin", 3000)}, 1,
         "[BOOTGATE] bad boot ROM size 3000 (need 256 or 2304)\n"},
        {"empty image", {"--boot-gate", "--boot-rom", write_file("empty.bin", 0)}, 1,
         "[BOOTGATE] bad boot ROM size 0 (need 256 or 2304)\n"},
        {"our colour boot program", {"--boot-gate", "--boot-rom", KESTRUN_BOOT_CGB_ROM}, 0,
         "[BOOTGATE] 0 CPU-handoff diff(s). HLE post-boot CPU state MATCHES the real BIOS handoff.\n"},
        {"its variant with another C", {"--boot-gate", "--boot-rom", KESTRUN_BOOT_CGB_WRONG_ROM}, 1,
         "[BOOTGATE] 1 CPU-handoff diff(s). HLE CPU state differs from the real BIOS handoff (see DIFFs above).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
    }
}

}  // namespace
