// State files: round trip, every refusal, crafted files, battery RAM and the
// clock record, and in-memory snapshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/apu.h"
#include "runtime/clock.h"
#include "runtime/generated_code.h"
#include "runtime/ppu.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"

namespace fs = std::filesystem;

namespace {

// These machines are synthetic cartridges (zeros, a few bytes of code) that
// run into video RAM within two frames, where this build has no code: the
// loader's first-frames trial would refuse every state. The trial is tested
// on the demo cartridge (tests/frontend_slots/demo_states.cpp).
const bool kNoTrial = (gbrt_set_state_trial_frames(0), true);

// A 64 KiB MBC5 cartridge with 32 KiB of battery RAM (or the given type).
std::vector<uint8_t> make_rom(uint8_t cart_type = 0x1B, uint8_t ram_code = 3, uint8_t fill = 0) {
    std::vector<uint8_t> rom(0x10000, fill);
    std::memcpy(&rom[0x134], "STATETEST", 9);
    rom[0x143] = 0xC0;
    rom[0x147] = cart_type;
    rom[0x148] = 1;
    rom[0x149] = ram_code;
    return rom;
}

struct Machine {
    GBContext* ctx = nullptr;
    explicit Machine(const std::vector<uint8_t>& rom, const GBConfig* cfg = vellora_default_config()) {
        ctx = gb_context_create(cfg);
        EXPECT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
        ctx->mbc_type = rom[0x147];
        gb_context_reset(ctx, 1);
    }
    ~Machine() { gb_context_destroy(ctx); }
};

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("kestrun_state_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
};

std::vector<uint8_t> read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void scribble(GBContext* ctx) {
    ctx->a = 0x12;
    ctx->b = 0x34;
    ctx->sp = 0xC123;
    ctx->pc = 0x4567;
    ctx->f_c = 1;
    ctx->ime = 1;
    ctx->rom_bank = 3;
    ctx->wram_bank = 5;
    ctx->vram_bank = 1;
    ctx->div_counter = 0xBEEF;
    ctx->rtc.s = 42;
    ctx->frame_count = 777;
    ctx->serial_transfer.active = 1;
    ctx->serial_transfer.cycles_remaining = 99;
    for (int i = 0; i < 32768; ++i) ctx->wram[i] = uint8_t(i * 7);
    for (int i = 0; i < 16384; ++i) ctx->vram[i] = uint8_t(i * 3);
    for (uint64_t i = 0; i < ctx->eram_size; ++i) ctx->eram[i] = uint8_t(i ^ 0x55);
    ctx->hram[5] = 0x99;
    ctx->oam[7] = 0x42;
    if (ctx->ppu) ctx->ppu->bg_palette_ram[3] = 0x1F;
}

void expect_same_machine(const GBContext* a, const GBContext* b) {
    uint8_t ca[GBRT_STATE_CPU_BLOCK_SIZE], cb[GBRT_STATE_CPU_BLOCK_SIZE];
    gbrt_state_build_cpu_block(a, ca);
    gbrt_state_build_cpu_block(b, cb);
    for (size_t i = 0; i < sizeof ca; ++i) EXPECT_EQ(ca[i], cb[i]) << "CPU block offset " << i;
    EXPECT_EQ(0, std::memcmp(a->wram, b->wram, 32768));
    EXPECT_EQ(0, std::memcmp(a->vram, b->vram, 16384));
    EXPECT_EQ(0, std::memcmp(a->oam, b->oam, 160));
    EXPECT_EQ(0, std::memcmp(a->hram, b->hram, 127));
    EXPECT_EQ(0, std::memcmp(a->io, b->io, 129));
    ASSERT_EQ(a->eram_size, b->eram_size);
    EXPECT_EQ(0, std::memcmp(a->eram, b->eram, a->eram_size));
    if (a->ppu && b->ppu) {
        EXPECT_EQ(0, std::memcmp(a->ppu, b->ppu, sizeof(GBPpu)));
    }
    if (a->apu && b->apu) {
        std::vector<uint8_t> x(gb_audio_state_size()), y(gb_audio_state_size());
        gb_audio_save_state(a->apu, x.data(), x.size());
        gb_audio_save_state(b->apu, y.data(), y.size());
        EXPECT_EQ(x, y);
    }
}

TEST(StateFile, round_trip_restores_the_whole_machine) {
    TempDir dir;
    const auto rom = make_rom();
    Machine src(rom), dst(rom);
    scribble(src.ctx);
    const std::string path = dir.file("game.state1");
    ASSERT_EQ(gb_context_save_state_file(src.ctx, path.c_str()), 1);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    ASSERT_EQ(gb_context_load_state_file(dst.ctx, path.c_str()), 1);
    expect_same_machine(src.ctx, dst.ctx);
}

TEST(StateFile, header_and_cpu_block_have_the_documented_layout) {
    TempDir dir;
    const auto rom = make_rom();
    Machine m(rom);
    scribble(m.ctx);
    const std::string path = dir.file("layout.state1");
    ASSERT_EQ(gb_context_save_state_file(m.ctx, path.c_str()), 1);
    const auto bytes = read_file(path);
    ASSERT_GE(bytes.size(), 1032u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "GBSV", 4));
    uint64_t hash = 0;
    std::memcpy(&hash, &bytes[8], 8);
    EXPECT_EQ(hash, gbrt_hash64(rom.data(), rom.size()));
    const uint8_t* cpu = &bytes[56];
    EXPECT_EQ(cpu[1], 0x12);                      // a
    EXPECT_EQ(cpu[0x08] | (cpu[0x09] << 8), 0xC123);  // sp
    EXPECT_EQ(cpu[0x068] | (cpu[0x069] << 8), 3);     // rom_bank
    EXPECT_EQ(cpu[0x06B], 5);                          // wram_bank
    EXPECT_EQ(cpu[0x082] | (cpu[0x083] << 8), 0xBEEF);
    EXPECT_EQ(cpu[0x0A0], 42);  // rtc.s
    uint64_t frames = 0;
    std::memcpy(&frames, cpu + 0x3C8, 8);
    EXPECT_EQ(frames, 777u);
    const size_t expected = 56 + 976 + 32768 + 32768 + 16384 + 160 + 127 + 129 +
                            (m.ctx->ppu ? sizeof(GBPpu) : 0) + (m.ctx->apu ? gb_audio_state_size() : 0);
    EXPECT_EQ(bytes.size(), expected);
}

TEST(StateFile, refusals_name_the_reason_and_leave_the_context_untouched) {
    TempDir dir;
    const auto rom = make_rom();
    Machine good(rom);
    scribble(good.ctx);
    const std::string path = dir.file("good.state1");
    ASSERT_EQ(gb_context_save_state_file(good.ctx, path.c_str()), 1);
    const auto bytes = read_file(path);

    struct Case {
        const char* name;
        std::vector<uint8_t> (*mutate)(std::vector<uint8_t>);
        const char* message;
    };
    const Case cases[] = {
        {"bad magic", [](std::vector<uint8_t> b) { b[0] = 'X'; return b; }, "invalid magic"},
        {"version", [](std::vector<uint8_t> b) { b[4] = 2; return b; }, "version mismatch"},
        {"rom hash", [](std::vector<uint8_t> b) { b[8] ^= 1; return b; }, "ROM mismatch"},
        {"rom size", [](std::vector<uint8_t> b) { b[18] ^= 1; return b; }, "ROM mismatch"},
        {"eram size", [](std::vector<uint8_t> b) { b[21] ^= 1; return b; }, "memory layout mismatch"},
        {"io size", [](std::vector<uint8_t> b) { b[40] = 128; return b; }, "memory layout mismatch"},
        {"ppu size", [](std::vector<uint8_t> b) { b[44] ^= 4; return b; }, "PPU layout mismatch"},
        {"apu size", [](std::vector<uint8_t> b) { b[48] ^= 4; return b; }, "APU layout mismatch"},
        {"short header", [](std::vector<uint8_t> b) { b.resize(30); return b; }, "Failed to read savestate header"},
        {"truncated data", [](std::vector<uint8_t> b) { b.pop_back(); return b; },
         "Failed to load savestate data"},
        {"cut after cpu block", [](std::vector<uint8_t> b) { b.resize(1032 + 100); return b; },
         "Failed to load savestate data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = dir.file("bad.state1");
        write_file(bad, c.mutate(bytes));
        Machine m(rom);
        std::vector<uint8_t> wram_before(m.ctx->wram, m.ctx->wram + 32768);
        const uint16_t pc_before = m.ctx->pc;
        testing::internal::CaptureStderr();
        EXPECT_EQ(gb_context_load_state_file(m.ctx, bad.c_str()), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("[GBRT]"), std::string::npos);
        EXPECT_EQ(m.ctx->pc, pc_before);
        EXPECT_EQ(0, std::memcmp(wram_before.data(), m.ctx->wram, 32768));
    }

    Machine m(rom);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_context_load_state_file(m.ctx, dir.file("missing.state1").c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open savestate for reading"), std::string::npos);
}

namespace {

// The game's OAM-DMA routine as it lies in HRAM once the game copied it.
void place_dma_routine(GBContext* ctx) {
    const uint8_t routine[] = {0x3E, 0xC1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    std::memcpy(ctx->hram, routine, sizeof routine);
}

// Patched code nothing was compiled for, at 0x4567 of ROM bank 3 (map 4).
int32_t s_uncompiled_bank3[VELLORA_MAP_ENTRIES];

}  // namespace

// A file that passes every layout check can still put the CPU where this
// build runs nothing (writable memory other than the HRAM routine, a
// routine's operand byte, patched code without a handler): the next
// dispatch would stop the game, so it is refused and the machine stays.
TEST(StateFile, a_cpu_record_where_nothing_can_run_is_refused_and_the_machine_kept) {
    TempDir dir;
    const auto rom = make_rom();
    s_uncompiled_bank3[0x4567 & 0x3FFF] = -1;
    vellora_patch_overrides[4] = s_uncompiled_bank3;
    GBConfig interpreting = *vellora_default_config();
    interpreting.interpreter_disabled = 0;
    struct Case {
        const char* name;
        uint16_t pc;
        void (*setup)(GBContext*);
        bool loads;
        const GBConfig* config = vellora_default_config();
    };
    const Case cases[] = {
        {"work RAM", 0xC000, nullptr, false},
        {"echo RAM", 0xE123, nullptr, false},
        {"video RAM", 0x9800, nullptr, false},
        {"cartridge RAM", 0xA000, nullptr, false},
        {"OAM", 0xFE00, nullptr, false},
        {"I/O registers", 0xFF40, nullptr, false},
        {"HRAM past the routine", 0xFF8A, place_dma_routine, false},
        {"HRAM without the routine", 0xFF80, nullptr, false},
        {"an operand of the routine", 0xFF81, place_dma_routine, false},
        {"the interrupt register", 0xFFFF, nullptr, false},
        {"patched code of the selected bank", 0x4567, [](GBContext* c) { c->rom_bank = 3; }, false},
        {"a mapper record selecting that bank", 0x4567, [](GBContext* c) { c->rom_bank = 7; }, false},
        {"the same place in another bank", 0x4567, [](GBContext* c) { c->rom_bank = 2; }, true},
        {"home bank", 0x0150, nullptr, true},
        {"the routine's start", 0xFF80, place_dma_routine, true},
        {"the routine's wait loop", 0xFF87, place_dma_routine, true},
        {"halted in the switchable bank", 0x7FF0, [](GBContext* c) { c->halted = 1; }, true},
        {"work RAM, repeated by the HALT bug, with the interpreter", 0xC000, [](GBContext* c) { c->halt_bug = 1; },
         true, &interpreting},
        {"work RAM, repeated by the HALT bug, without it", 0xC000, [](GBContext* c) { c->halt_bug = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine src(rom, c.config), dst(rom, c.config);
        scribble(src.ctx);
        if (c.setup) c.setup(src.ctx);
        src.ctx->pc = c.pc;
        const std::string path = dir.file("where.state1");
        ASSERT_EQ(gb_context_save_state_file(src.ctx, path.c_str()), 1);

        dst.ctx->wram[0x123] = 0x5A;
        uint8_t cpu_before[GBRT_STATE_CPU_BLOCK_SIZE];
        gbrt_state_build_cpu_block(dst.ctx, cpu_before);
        const std::vector<uint8_t> wram_before(dst.ctx->wram, dst.ctx->wram + 32768);
        const std::vector<uint8_t> hram_before(dst.ctx->hram, dst.ctx->hram + 127);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int loaded = gb_context_load_state_file(dst.ctx, path.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.loads ? 1 : 0) << err;
        if (c.loads) {
            EXPECT_EQ(dst.ctx->pc, c.pc);
            continue;
        }
        EXPECT_NE(err.find("[GBRT] Savestate refused"), std::string::npos) << err;
        EXPECT_EQ(out.find("Loaded state"), std::string::npos) << "never reported as loaded";
        uint8_t cpu_after[GBRT_STATE_CPU_BLOCK_SIZE];
        gbrt_state_build_cpu_block(dst.ctx, cpu_after);
        EXPECT_EQ(0, std::memcmp(cpu_before, cpu_after, sizeof cpu_before)) << "the CPU record stays";
        EXPECT_EQ(0, std::memcmp(wram_before.data(), dst.ctx->wram, 32768)) << "memory stays";
        EXPECT_EQ(0, std::memcmp(hram_before.data(), dst.ctx->hram, 127));
    }
    vellora_patch_overrides[4] = nullptr;
}


// The mapper and DMA records are judged against the cartridge as well as
// the PC: a record the cartridge's mapper cannot hold, a bank the image does
// not have, or a DMA source the console cannot copy from is refused with its
// reason and the machine kept; what the mapper can hold loads.
TEST(StateFile, mapper_and_dma_records_the_cartridge_cannot_hold_are_refused) {
    TempDir dir;
    // Three banks of 16 KiB under a header claiming four: the bank mask lets
    // the register reach bank 3, which the image does not have.
    auto short_rom = make_rom(0x1B);
    short_rom.resize(0xC000);
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;
        void (*edit)(GBContext*);
        const char* said;  // null: it loads
    } cases[] = {
        {"MBC1 bank 0", make_rom(0x03), [](GBContext* c) { c->rom_bank = 0; },
         "its mapper record selects ROM bank 0 at 4000-7FFF, which this cartridge's mapper never does"},
        {"MBC1 bank 20", make_rom(0x03), [](GBContext* c) { c->rom_bank = 0x20; },
         "its mapper record selects ROM bank 32 at 4000-7FFF, which this cartridge's mapper never does"},
        {"MBC3 bank 0", make_rom(0x13), [](GBContext* c) { c->rom_bank = 0; },
         "its mapper record selects ROM bank 0 at 4000-7FFF, which this cartridge's mapper never does"},
        {"MBC5 bank 0", make_rom(0x1B), [](GBContext* c) { c->rom_bank = 0; }, nullptr},
        {"MBC1 bank 2", make_rom(0x03), [](GBContext* c) { c->rom_bank = 2; }, nullptr},
        {"another mapper type", make_rom(0x1B), [](GBContext* c) { c->mbc_type = 0x05; },
         "its mapper record names cartridge type 05, and this cartridge is type 1B"},
        {"a bank past the image", short_rom, [](GBContext* c) { c->rom_bank = 3; },
         "its mapper record selects ROM bank 3, which the cartridge does not have"},
        {"the image's last bank", short_rom, [](GBContext* c) { c->rom_bank = 2; }, nullptr},
        {"OAM DMA from E000", make_rom(0x1B),
         [](GBContext* c) {
             c->pc = 0xFF80;
             c->dma.active = 1;
             c->dma.source_high = 0xE0;
             c->dma.cycles_remaining = 640;
         },
         "its OAM DMA record copies from E000, which the console cannot copy from"},
        {"OAM DMA from C100 under the HRAM routine", make_rom(0x1B),
         [](GBContext* c) {
             c->pc = 0xFF86;
             c->dma.active = 1;
             c->dma.source_high = 0xC1;
             c->dma.cycles_remaining = 640;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine src(c.rom);
        place_dma_routine(src.ctx);
        c.edit(src.ctx);
        const std::string path = dir.file("mapper.state1");
        ASSERT_EQ(gb_context_save_state_file(src.ctx, path.c_str()), 1);
        Machine m(c.rom);
        uint8_t before[GBRT_STATE_CPU_BLOCK_SIZE];
        gbrt_state_build_cpu_block(m.ctx, before);
        testing::internal::CaptureStderr();
        const int loaded = gb_context_load_state_file(m.ctx, path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.said) {
            EXPECT_EQ(loaded, 1) << err;
            continue;
        }
        EXPECT_EQ(loaded, 0);
        EXPECT_NE(err.find("[GBRT] Savestate refused: " + path + ": " + c.said), std::string::npos) << err;
        uint8_t after[GBRT_STATE_CPU_BLOCK_SIZE];
        gbrt_state_build_cpu_block(m.ctx, after);
        EXPECT_EQ(0, std::memcmp(before, after, sizeof before));
    }
}

TEST(StateFile, state_from_another_rom_is_refused) {
    TempDir dir;
    Machine a(make_rom(0x1B, 3, 0x00)), b(make_rom(0x1B, 3, 0x11));
    const std::string path = dir.file("a.state1");
    ASSERT_EQ(gb_context_save_state_file(a.ctx, path.c_str()), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_context_load_state_file(b.ctx, path.c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ROM mismatch"), std::string::npos);
}

TEST(StateFile, loading_keeps_the_live_configuration_and_save_id) {
    TempDir dir;
    const auto rom = make_rom();
    Machine src(rom), dst(rom);
    gb_context_set_save_id(src.ctx, "../../elsewhere");
    src.ctx->config.interpreter_disabled = 0;
    src.ctx->config.model = 0;
    const std::string path = dir.file("cfg.state1");
    ASSERT_EQ(gb_context_save_state_file(src.ctx, path.c_str()), 1);
    gb_context_set_save_id(dst.ctx, "vellora");
    const GBConfig before = dst.ctx->config;
    ASSERT_EQ(gb_context_load_state_file(dst.ctx, path.c_str()), 1);
    EXPECT_STREQ(dst.ctx->save_id, "vellora");
    EXPECT_EQ(0, std::memcmp(&before, &dst.ctx->config, sizeof before));
}

TEST(StateFile, failed_write_keeps_the_previous_good_file) {
    TempDir dir;
    const auto rom = make_rom();
    Machine m(rom);
    const std::string path = dir.file("slot.state1");
    ASSERT_EQ(gb_context_save_state_file(m.ctx, path.c_str()), 1);
    const auto good = read_file(path);
    // Block the temporary file so the next save cannot be written.
    fs::create_directory(path + ".tmp");
    m.ctx->a = 0x77;
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_context_save_state_file(m.ctx, path.c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open savestate for writing"), std::string::npos);
    EXPECT_EQ(read_file(path), good);
}

// Crafted files with every installed index out of range must load into a
// machine whose indexes are back in range (and, under ASan, touch nothing
// outside a buffer when the machine then reads its whole address space).
TEST(StateFile, crafted_indexes_are_clamped) {
    TempDir dir;
    const auto rom = make_rom();
    Machine src(rom);
    const std::string path = dir.file("crafted.state1");
    ASSERT_EQ(gb_context_save_state_file(src.ctx, path.c_str()), 1);
    auto bytes = read_file(path);
    uint8_t* cpu = &bytes[56];
    cpu[0x068] = 0xFF;  // rom_bank 0xFFFF
    cpu[0x069] = 0xFF;
    cpu[0x06A] = 0x77;  // ram_bank
    cpu[0x06B] = 0xFF;  // wram_bank
    cpu[0x06C] = 0x09;  // vram_bank
    cpu[0x072] = 0xEE;  // rtc_reg
    cpu[0x089] = 0xFF;  // dma.progress
    cpu[0x094] = 0xFF;  // hdma.blocks_remaining
    const size_t ppu_at = 56 + 976 + 32768 + 32768 + 16384 + 160 + 127 + 129;
    ASSERT_GE(bytes.size(), ppu_at + sizeof(GBPpu));
    GBPpu crafted;
    std::memcpy(&crafted, &bytes[ppu_at], sizeof crafted);
    crafted.margin_left = 1000;
    crafted.margin_right = -5;
    crafted.line_width = 99999;
    crafted.mode = 77;
    crafted.ly = 250;
    crafted.render_x = -40;
    crafted.scanline_sprite_list_count = 200;
    crafted.sprite_list[0].oam_index = 12345;
    std::memcpy(&bytes[ppu_at], &crafted, sizeof crafted);
    write_file(path, bytes);

    Machine m(rom);
    ASSERT_EQ(gb_context_load_state_file(m.ctx, path.c_str()), 1);
    EXPECT_GE(m.ctx->wram_bank, 1);
    EXPECT_LE(m.ctx->wram_bank, 7);
    EXPECT_LE(m.ctx->vram_bank, 1);
    EXPECT_LT(m.ctx->rom_bank, rom.size() / 0x4000);
    EXPECT_LT(m.ctx->ram_bank, 4);
    EXPECT_LE(m.ctx->dma.progress, 160);
    EXPECT_LE(m.ctx->ppu->margin_left, 48);
    EXPECT_GE(m.ctx->ppu->margin_right, 0);
    EXPECT_EQ(m.ctx->ppu->line_width, 160 + m.ctx->ppu->margin_left + m.ctx->ppu->margin_right);
    EXPECT_LE(m.ctx->ppu->mode, 3u);
    EXPECT_LE(m.ctx->ppu->ly, 153);
    EXPECT_LE(m.ctx->ppu->scanline_sprite_list_count, 10u);
    EXPECT_LT(m.ctx->ppu->sprite_list[0].oam_index, 40u);
}

TEST(StateFile, wram_extension_block_follows_the_file) {
    TempDir dir;
    const auto rom = make_rom();
    struct Case {
        const char* name;
        uint32_t saved_size;  // 0: saved from a context without an extension
        uint32_t live_size;
    };
    const Case cases[] = {{"file without extension clears it", 0, 64},
                          {"longer block fills and ignores the rest", 128, 64},
                          {"shorter block leaves the rest zero", 32, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine src(rom), dst(rom);
        if (c.saved_size) {
            ASSERT_EQ(gb_context_set_wram_extension(src.ctx, 3, 0, c.saved_size), 1);
            std::memset(src.ctx->wram_ext, 0xAB, c.saved_size);
        }
        ASSERT_EQ(gb_context_set_wram_extension(dst.ctx, 3, 0, c.live_size), 1);
        std::memset(dst.ctx->wram_ext, 0xCD, c.live_size);
        const std::string path = dir.file("ext.state1");
        ASSERT_EQ(gb_context_save_state_file(src.ctx, path.c_str()), 1);
        ASSERT_EQ(gb_context_load_state_file(dst.ctx, path.c_str()), 1);
        for (uint32_t i = 0; i < c.live_size; ++i) {
            const uint8_t want = i < c.saved_size ? 0xAB : 0x00;
            ASSERT_EQ(dst.ctx->wram_ext[i], want) << "byte " << i;
        }
    }
}

TEST(StateFile, serial_link_fields_survive_a_load) {
    TempDir dir;
    const auto rom = make_rom();
    Machine src(rom), dst(rom);
    src.ctx->serial_transfer.fast_clock = 1;
    src.ctx->serial_transfer.deferred = 1;
    const std::string path = dir.file("serial.state1");
    ASSERT_EQ(gb_context_save_state_file(src.ctx, path.c_str()), 1);
    dst.ctx->serial_transfer.slave_armed = 1;
    dst.ctx->serial_transfer.slave_outgoing = 0x5C;
    ASSERT_EQ(gb_context_load_state_file(dst.ctx, path.c_str()), 1);
    EXPECT_EQ(dst.ctx->serial_transfer.fast_clock, 1);
    EXPECT_EQ(dst.ctx->serial_transfer.deferred, 0);
    EXPECT_EQ(dst.ctx->serial_transfer.slave_armed, 1);
    EXPECT_EQ(dst.ctx->serial_transfer.slave_outgoing, 0x5C);
}

// ---- Battery RAM and the clock record ----

std::map<std::string, std::vector<uint8_t>> g_store;

bool store_load(GBContext*, const char* id, uint8_t* buf, size_t len) {
    auto it = g_store.find(id);
    if (it == g_store.end() || it->second.size() != len) return false;
    std::memcpy(buf, it->second.data(), len);
    return true;
}
bool store_save(GBContext*, const char* id, uint8_t* buf, size_t len) {
    g_store[id] = std::vector<uint8_t>(buf, buf + len);
    return true;
}
bool rtc_load(GBContext*, const char* id, uint8_t* buf, size_t len) {
    return store_load(nullptr, (std::string(id) + ".rtc").c_str(), buf, len);
}
bool rtc_save(GBContext*, const char* id, uint8_t* buf, size_t len) {
    return store_save(nullptr, (std::string(id) + ".rtc").c_str(), buf, len);
}

GBContext* make_persistent(const std::vector<uint8_t>& rom) {
    GBContext* ctx = gb_context_create(vellora_default_config());
    GBPlatformCallbacks cb{};
    cb.load_battery_ram = store_load;
    cb.save_battery_ram = store_save;
    cb.load_rtc = rtc_load;
    cb.save_rtc = rtc_save;
    gb_set_platform_callbacks(ctx, &cb);
    gb_context_set_save_id(ctx, "vellora");
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->mbc_type = rom[0x147];
    return ctx;
}

TEST(BatteryRam, battery_and_clock_survive_a_restart_of_the_program) {
    g_store.clear();
    gbrt_set_rtc_epoch(1000000);
    const auto rom = make_rom(0x10, 3);  // MBC3 + timer + RAM + battery
    GBContext* ctx = make_persistent(rom);
    gb_context_reset(ctx, 1);
    ctx->eram[0] = 0xA5;
    ctx->eram[8191] = 0x5A;
    ctx->rtc.h = 13;
    ctx->rtc.m = 14;
    ctx->rtc.dl = 200;
    gb_reset_frame(ctx);  // a frame of play on the way
    gb_run_cycles(ctx, 70224);
    EXPECT_EQ(ctx->eram[0], 0xA5);
    gb_context_destroy(ctx);  // saves battery RAM and the clock
    ASSERT_EQ(g_store.count("vellora"), 1u);
    ASSERT_EQ(g_store.count("vellora.rtc"), 1u);

    GBContext* again = make_persistent(rom);
    EXPECT_EQ(again->eram[0], 0xA5);
    EXPECT_EQ(again->eram[8191], 0x5A);
    EXPECT_EQ(again->rtc.h, 13);
    EXPECT_EQ(again->rtc.m, 14);
    EXPECT_EQ(again->rtc.dl, 200);
    gb_context_destroy(again);
}

TEST(BatteryRam, legacy_title_fallback_and_no_load_without_battery) {
    g_store.clear();
    const auto rom = make_rom(0x1B, 2);
    g_store["STATETEST"] = std::vector<uint8_t>(8192, 0x3C);
    GBContext* ctx = make_persistent(rom);
    EXPECT_EQ(ctx->eram[100], 0x3C);
    gb_context_destroy(ctx);

    g_store.clear();
    const auto plain = make_rom(0x1A, 2);  // MBC5 + RAM, no battery
    g_store["vellora"] = std::vector<uint8_t>(8192, 0x77);
    GBContext* nb = make_persistent(plain);
    EXPECT_EQ(nb->eram[100], 0x00);
    EXPECT_EQ(gb_context_save_ram(nb), 1);  // still saved
    EXPECT_EQ(g_store["vellora"][100], 0x00);
    gb_context_destroy(nb);
}

TEST(ClockRecord, elapsed_time_advances_the_clock_by_the_documented_rules) {
    struct Case {
        const char* name;
        uint8_t s, m, h, dl, dh;
        int64_t saved, now;
        uint8_t want_s, want_m, want_h, want_dl, want_dh;
    };
    const Case cases[] = {
        {"one second rolls day 511 over with carry", 59, 59, 23, 0xFF, 0x01, 1000, 1001, 0, 0, 0, 0, 0x80},
        {"carry stays set later", 0, 0, 0, 0, 0x80, 1000, 1000 + 86400, 0, 0, 0, 1, 0x80},
        {"halted clock does not advance", 10, 0, 0, 0, 0x40, 1000, 5000, 10, 0, 0, 0, 0x40},
        {"future wall time does not advance", 10, 0, 0, 0, 0x00, 5000, 1000, 10, 0, 0, 0, 0x00},
        {"hours and days", 30, 59, 22, 10, 0x00, 100, 100 + 3630 + 86400, 0, 0, 0, 12, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GBContext* ctx = gb_context_create(nullptr);
        ctx->rtc = GBRtc{};
        ctx->rtc.s = c.s;
        ctx->rtc.m = c.m;
        ctx->rtc.h = c.h;
        ctx->rtc.dl = c.dl;
        ctx->rtc.dh = c.dh;
        uint8_t rec[GBRT_RTC_RECORD_SIZE];
        gbrt_rtc_build_record(ctx, c.saved, rec);
        ctx->rtc = GBRtc{};
        ASSERT_TRUE(gbrt_rtc_apply_record(ctx, rec, c.now));
        EXPECT_EQ(ctx->rtc.s, c.want_s);
        EXPECT_EQ(ctx->rtc.m, c.want_m);
        EXPECT_EQ(ctx->rtc.h, c.want_h);
        EXPECT_EQ(ctx->rtc.dl, c.want_dl);
        EXPECT_EQ(ctx->rtc.dh, c.want_dh);
        EXPECT_EQ(ctx->rtc.active, (c.want_dh & 0x40) ? 0 : 1);
        gb_context_destroy(ctx);
    }
    uint8_t junk[GBRT_RTC_RECORD_SIZE] = {'C', 'T', 'R', 'X'};
    GBContext* ctx = gb_context_create(nullptr);
    EXPECT_FALSE(gbrt_rtc_apply_record(ctx, junk, 5));
    gb_context_destroy(ctx);
}

// ---- In-memory snapshots ----

TEST(Snapshot, round_trip_keeps_host_fields_of_the_live_context) {
    const auto rom = make_rom();
    Machine m(rom);
    scribble(m.ctx);
    std::vector<uint8_t> snap(gb_state_size(m.ctx));
    gb_state_save(m.ctx, snap.data());
    GBContext before = *m.ctx;
    std::vector<uint8_t> wram(m.ctx->wram, m.ctx->wram + 32768);

    m.ctx->a = 0;
    m.ctx->wram[10] ^= 0xFF;
    m.ctx->single_step = 1;
    gb_context_set_save_id(m.ctx, "changed");
    gb_state_load(m.ctx, snap.data());
    EXPECT_EQ(m.ctx->a, before.a);
    EXPECT_EQ(0, std::memcmp(m.ctx->wram, wram.data(), 32768));
    EXPECT_EQ(m.ctx->single_step, 1);
    EXPECT_STREQ(m.ctx->save_id, "changed");
    EXPECT_EQ(m.ctx->wram, before.wram);
}

TEST(Snapshot, no_picture_forms_leave_the_picture_alone) {
    const auto rom = make_rom();
    Machine m(rom);
    ASSERT_NE(m.ctx->ppu, nullptr);
    m.ctx->ppu->rgb_framebuffer[0] = 0xFF112233;
    std::vector<uint8_t> snap(gb_state_size(m.ctx), 0xEE);
    gb_state_save_no_picture(m.ctx, snap.data());
    m.ctx->ppu->rgb_framebuffer[0] = 0xFF445566;
    m.ctx->ppu->bgp = 0x1B;
    gb_state_load_no_picture(m.ctx, snap.data());
    EXPECT_EQ(m.ctx->ppu->rgb_framebuffer[0], 0xFF445566u);
    EXPECT_NE(m.ctx->ppu->bgp, 0x1B);
}

}  // namespace
