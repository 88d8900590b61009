// Writes three 32 KiB cartridges that never leave a tight loop, each with its
// generator input, for the test that runs them for many frames on their
// translated code:
//   loop_self     JR to itself
//   loop_pair     two functions jumping to each other with JP
//   loop_forward  a loop through a forwarding wrapper: a function jumps into
//                 an entry that lies inside a larger block, which jumps back
// and a fourth whose input names immediate-override sites in both windows:
//   overrides     LD A,n, CP n, LD B,n, ADD A,n, LD (HL),n at listed sites
// and one that is no loop: it reads ROM, WRAM, VRAM, HRAM and OAM while
// OAM DMA runs, from code in ROM, WRAM and HRAM, and sends what each read
// returned over the serial port:
//   dma_bus       see the table in dma_bus.cpp
// and one whose code is too long for one function: runs of 1,200 INC B,
// each followed by a call that sends B over the serial port, five times
// round a loop that jumps back across the cuts of its block:
//   long_runs
//
//   kestrun-make-loop-roms OUTPUT_DIR
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rom {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(0x8000, 0x00);
    void put(unsigned at, std::initializer_list<unsigned> code) {
        for (unsigned b : code) bytes[at++] = static_cast<unsigned char>(b);
    }
};

Rom base(const char* title) {
    Rom r;
    r.put(0x0100, {0x00, 0xC3, 0x50, 0x01});  // NOP; JP $0150
    for (unsigned i = 0; title[i] && i < 15; ++i) r.bytes[0x134 + i] = static_cast<unsigned char>(title[i]);
    unsigned char sum = 0;
    for (unsigned i = 0x134; i <= 0x14C; ++i) sum = static_cast<unsigned char>(sum - r.bytes[i] - 1);
    r.bytes[0x14D] = sum;
    r.put(0x0150, {0xF3, 0x31, 0xFE, 0xDF});  // DI; LD SP,$DFFE
    return r;
}

bool write(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text) {
    return write(path, std::vector<unsigned char>(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    Rom self = base("LOOP SELF");
    self.put(0x0154, {0x18, 0xFE});  // JR $0154
    ok = ok && write(dir + "/loop_self.gb", self.bytes) && write_text(dir + "/loop_self.input", "");

    Rom pair = base("LOOP PAIR");
    pair.put(0x0154, {0xC3, 0x00, 0x02});        // JP $0200
    pair.put(0x0200, {0x04, 0xC3, 0x00, 0x03});  // INC B; JP $0300
    pair.put(0x0300, {0x0C, 0xC3, 0x00, 0x02});  // INC C; JP $0200
    ok = ok && write(dir + "/loop_pair.gb", pair.bytes) &&
         write_text(dir + "/loop_pair.input", "entry 00:0200\nentry 00:0300\n");

    Rom fwd = base("LOOP FORWARD");
    fwd.put(0x0154, {0xC3, 0x00, 0x05});              // JP $0500
    fwd.put(0x0400, {0x04, 0x00, 0x0C, 0xC3, 0x00, 0x05});  // INC B; NOP; INC C; JP $0500
    fwd.put(0x0500, {0x14, 0xC3, 0x02, 0x04});        // INC D; JP $0402 (inside the block of $0400)
    ok = ok && write(dir + "/loop_forward.gb", fwd.bytes) &&
         write_text(dir + "/loop_forward.input", "entry 00:0400\nentry 00:0402\nentry 00:0500\n");

    Rom ovr = base("OVERRIDES");
    ovr.put(0x0154, {0x3E, 0x12,         // LD A,$12      (site 00:0154)
                     0xFE, 0x34,         // CP $34        (site 00:0156)
                     0xCD, 0x00, 0x40,   // CALL $4000
                     0x18, 0xF7});       // JR $0154
    ovr.put(0x4000, {0x06, 0x56,         // LD B,$56      (site 01:4000)
                     0xC6, 0x01,         // ADD A,$01     (site 01:4002)
                     0x21, 0x00, 0xC0,   // LD HL,$C000
                     0x36, 0x77,         // LD (HL),$77   (site 01:4007)
                     0xC9});             // RET
    ok = ok && write(dir + "/overrides.gb", ovr.bytes) &&
         write_text(dir + "/overrides.input",
                    "entry 01:4000\noverride 00:0154\noverride 00:0156\noverride 01:4000\noverride 01:4002\noverride 01:4007\n");

    // The probe: start a transfer from the page named by its second byte,
    // read each memory while it runs (results to $FFE0-$FFE4), wait out the
    // transfer and return. It runs from $1000, and from copies in WRAM and HRAM.
    Rom dma = base("DMA BUS");
    const std::initializer_list<unsigned> probe = {
        0x3E, 0x84,        // LD A,$84 (the source page)
        0xE0, 0x46,        // LDH ($46),A
        0x00, 0x00,        // NOP; NOP: the transfer starts
        0xFA, 0x00, 0x03,  // LD A,($0300)  ROM
        0xE0, 0xE0,        // LDH ($E0),A
        0xFA, 0x00, 0xC8,  // LD A,($C800)  WRAM
        0xE0, 0xE1,
        0xFA, 0x00, 0x88,  // LD A,($8800)  VRAM
        0xE0, 0xE2,
        0xF0, 0xF0,        // LDH A,($F0)   HRAM
        0xE0, 0xE3,
        0xFA, 0x00, 0xFE,  // LD A,($FE00)  OAM
        0xE0, 0xE4,
        0x3E, 0x28,        // LD A,40
        0x3D, 0x20, 0xFD,  // DEC A; JR NZ,-3: past the transfer's end
        0xC9,              // RET
    };
    dma.put(0x1000, probe);
    dma.put(0x0300, {0x5A});
    for (unsigned i = 0; i < 0xA0; ++i) dma.bytes[0x3000 + i] = 0x3A;
    // Main: LCD off; WRAM page $C4 and VRAM page $84 filled with their page
    // numbers; the probed bytes C800=7E, 8800=99, FFF0=42; the probe copied
    // to $C000 and $FF80; then ROM and WRAM probes from VRAM, and the HRAM
    // probe from ROM page $30, WRAM $C4, its echo $E4 (then OAM[0] is sent
    // too) and VRAM $84, each followed by its five results over serial.
    dma.put(0x0154, {
        0xAF, 0xE0, 0x40, 0x21, 0x00, 0xC4, 0x06, 0xA0, 0x3E, 0xC4, 0x22, 0x05,
        0x20, 0xFC, 0x21, 0x00, 0x84, 0x06, 0xA0, 0x3E, 0x84, 0x22, 0x05, 0x20,
        0xFC, 0x3E, 0x7E, 0xEA, 0x00, 0xC8, 0x3E, 0x99, 0xEA, 0x00, 0x88, 0x3E,
        0x42, 0xE0, 0xF0, 0x21, 0x00, 0x10, 0x11, 0x00, 0xC0, 0x06, 0x24, 0x2A,
        0x12, 0x13, 0x05, 0x20, 0xFA, 0x21, 0x00, 0x10, 0x11, 0x80, 0xFF, 0x06,
        0x24, 0x2A, 0x12, 0x13, 0x05, 0x20, 0xFA, 0xCD, 0x00, 0x10, 0xCD, 0xD3,
        0x01, 0xCD, 0x00, 0xC0, 0xCD, 0xD3, 0x01, 0x3E, 0x30, 0xE0, 0x81, 0xCD,
        0x80, 0xFF, 0xCD, 0xD3, 0x01, 0x3E, 0xC4, 0xE0, 0x81, 0xCD, 0x80, 0xFF,
        0xCD, 0xD3, 0x01, 0x3E, 0xE4, 0xE0, 0x81, 0xCD, 0x80, 0xFF, 0xCD, 0xD3,
        0x01, 0xFA, 0x00, 0xFE, 0xCD, 0xED, 0x01, 0x3E, 0x84, 0xE0, 0x81, 0xCD,
        0x80, 0xFF, 0xCD, 0xD3, 0x01, 0x18, 0xFE, 0xF0, 0xE0, 0xCD, 0xED, 0x01,
        0xF0, 0xE1, 0xCD, 0xED, 0x01, 0xF0, 0xE2, 0xCD, 0xED, 0x01, 0xF0, 0xE3,
        0xCD, 0xED, 0x01, 0xF0, 0xE4, 0xCD, 0xED, 0x01, 0xC9, 0xE0, 0x01, 0x3E,
        0x81, 0xE0, 0x02, 0xF0, 0x02, 0xE6, 0x80, 0x20, 0xFA, 0xC9
    });
    ok = ok && write(dir + "/dma_bus.gb", dma.bytes) && write_text(dir + "/dma_bus.input", "");

    Rom runs = base("LONG RUNS");
    runs.put(0x0154, {0x06, 0x00,    // LD B,0
                      0x0E, 0x05});  // LD C,5
    unsigned at = 0x0158;            // the loop
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < 1200; ++i) runs.bytes[at++] = 0x04;  // INC B
        runs.put(at, {0xCD, 0x00, 0x30});                       // CALL $3000
        at += 3;
    }
    runs.put(at, {0x0D,               // DEC C
                  0xC2, 0x58, 0x01,   // JP NZ,$0158
                  0x18, 0xFE});       // JR $ (the end)
    runs.put(0x3000, {0x78,           // LD A,B
                      0xE0, 0x01,     // LDH ($01),A
                      0x3E, 0x81,     // LD A,$81
                      0xE0, 0x02,     // LDH ($02),A: the transfer starts
                      0xF0, 0x02,     // LDH A,($02)
                      0xE6, 0x80,     // AND $80
                      0x20, 0xFA,     // JR NZ,-6: until it ends
                      0xC9});         // RET
    ok = ok && write(dir + "/long_runs.gb", runs.bytes) && write_text(dir + "/long_runs.input", "");

    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the loop cartridges into %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
