// Writes the cartridge the game layer's translated-code test runs: the
// game's gate instructions, and at the game's own banks and addresses the
// reads its pc-keyed hook sites expect (through HL+, absolute and HRAM
// reads, the two halves of a word two bytes apart), each a small routine
// ending in RET; an instruction with an immediate at every site of the
// input file's `override` lines (the game's own immediate where the layer
// looks for one), sites a few bytes apart run in one routine; and the
// instructions after which the layer moves the code on itself (the step
// hook's return points, the dispatch override's places). A loop at 0x2000
// calls the routines over and over, so each frame reaches their sites many
// times; the routines whose sites make the layer take a transfer the
// interpreter never offers it are left out of the loop, and the test calls
// them itself. A HALT at 0x3FF0 is where those calls return. Everything
// else is 0xC9 (RET), so the game's input file finds one-instruction blocks
// at its entries.
//
// The image is translated with the game's input file and nothing more: each
// call into a switchable bank selects its bank first (LD A,n; LD (2000),A),
// the shape the generator follows; the routines only the test calls are
// called that way behind a branch of the start that is never taken, which
// ends at the HALT.
//
//   kestrun-make-sites-rom OUT.gbc GAME.input
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/gate.h"
#include "game/hud.h"
#include "tests/game/hud_pieces.h"

namespace {

constexpr int kBanks = 0x40;  // 1 MiB: the sites reach bank 0x21

constexpr uint16_t kLoop = 0x2000, kLoopEnd = 0x3F00;
constexpr uint16_t kReturnSpot = 0x3FF0;  // HALT: where the test's calls come back to

std::vector<uint8_t> g_rom(size_t(kBanks) * 0x4000, 0xC9);
std::vector<bool> g_placed(g_rom.size());

size_t offset(uint8_t bank, uint16_t address) {
    return address < 0x4000 ? address : size_t(bank) * 0x4000 + (address - 0x4000u);
}

bool placed(uint8_t bank, uint16_t address) { return g_placed.at(offset(bank, address)); }

// Two routines must not share a byte with different values.
void place(uint8_t bank, uint16_t address, std::initializer_list<uint8_t> bytes) {
    size_t at = offset(bank, address);
    for (uint8_t b : bytes) {
        if (g_placed.at(at) && g_rom[at] != b) {
            std::fprintf(stderr, "%02X:%04X placed twice\n", bank, unsigned(address + (at - offset(bank, address))));
            std::exit(1);
        }
        g_placed[at] = true;
        g_rom[at++] = b;
    }
}

// The routines the loop calls, with the registers each needs.
struct Call {
    uint8_t bank;  // ROM bank selected before the call
    uint16_t at;
    uint16_t bc, de, hl;
    uint8_t svbk;  // work RAM bank during the call
    bool looped;   // false: only the test calls it
};

// The game's immediates where the layer looks for them (the forms' table,
// the moves', the slots' and the cartridge RAM's); 0x00 elsewhere.
struct Immediate {
    uint8_t bank;
    uint16_t at;
    uint8_t value;
};
// Where the game's instruction is no LD A,n: its opcode.
struct Instruction {
    uint8_t bank;
    uint16_t at;
    uint8_t opcode, value;
};
constexpr uint8_t AND_N = 0xE6, CP_N = 0xFE;
constexpr Instruction kInstructions[] = {
    {0x06, 0x4AD6, AND_N, 0x02}, {0x06, 0x509C, AND_N, 0x02}, {0x06, 0x60EF, AND_N, 0x02},
    {0x06, 0x64D3, AND_N, 0x02}, {0x06, 0x5637, CP_N, 0x00},  {0x06, 0x5663, CP_N, 0x00},
    {0x06, 0x6D37, CP_N, 0x00},  {0x06, 0x6D63, CP_N, 0x00},  {0x06, 0x5A0D, AND_N, 0x01},
    {0x06, 0x5A0F, CP_N, 0x01},  {0x06, 0x6515, AND_N, 0x20}, {0x06, 0x653F, 0x3E, 0x44},
    {0x06, 0x6542, 0x3E, 0x60},  {0x06, 0x6DA4, 0x3E, 0xCB},  {0x06, 0x6DA7, 0x3E, 0x5D},
    {0x06, 0x6DC3, 0x3E, 0x81},  {0x06, 0x6DC6, 0x3E, 0x66},  {0x0E, 0x4D48, AND_N, 0x04},
    {0x0E, 0x4D54, CP_N, 0x00},  {0x13, 0x478D, CP_N, 0x64},  {0x1C, 0x5D69, CP_N, 0x64},
};
constexpr Immediate kImmediates[] = {
    {0x0D, 0x4578, 0x02}, {0x0D, 0x4894, 0x02}, {0x1C, 0x4C43, 0x02}, {0x1C, 0x4E63, 0x02}, {0x0D, 0x4E48, 0x00},
    {0x0D, 0x4E74, 0x00}, {0x1C, 0x5518, 0x00}, {0x1C, 0x5544, 0x00}, {0x1C, 0x5724, 0x00}, {0x1C, 0x5750, 0x00},
    {0x0D, 0x4F89, 0x01}, {0x0D, 0x4F91, 0x00}, {0x0D, 0x4B73, 0xFF}, {0x0D, 0x4B76, 0xFE}, {0x0D, 0x4B79, 0xFF},
    {0x0D, 0x4B8F, 0x00}, {0x0D, 0x4B92, 0x01}, {0x0D, 0x4B95, 0x00}, {0x0D, 0x4B81, 0x40}, {0x0D, 0x4B9D, 0x40},
    {0x1C, 0x5135, 0xFF}, {0x1C, 0x5138, 0xFE}, {0x1C, 0x513B, 0xFF}, {0x1C, 0x5151, 0x00}, {0x1C, 0x5154, 0x01},
    {0x1C, 0x5157, 0x00}, {0x1C, 0x5143, 0x40}, {0x1C, 0x515F, 0x40}, {0x0D, 0x4FCC, 0x00}, {0x0D, 0x4FCF, 0x00},
    {0x0D, 0x4FD2, 0x00}, {0x1C, 0x57B0, 0x00}, {0x1C, 0x57B3, 0x00}, {0x1C, 0x57B6, 0x00}, {0x13, 0x4C32, 0xFF},
    {0x13, 0x4C35, 0xFE}, {0x13, 0x4C38, 0xFF}, {0x13, 0x4C47, 0x00}, {0x13, 0x4C4A, 0x01}, {0x13, 0x4C4D, 0x00},
    {0x13, 0x528B, 0xFF}, {0x13, 0x528E, 0xFE}, {0x13, 0x5291, 0xFF}, {0x13, 0x52A0, 0x00}, {0x13, 0x52A3, 0x01},
    {0x13, 0x52A6, 0x00}, {0x13, 0x60DE, 0x01}, {0x13, 0x60F9, 0x01}, {0x13, 0x611A, 0x01}, {0x13, 0x6135, 0x01},
    {0x13, 0x6156, 0x01}, {0x13, 0x6171, 0x01}, {0x13, 0x6192, 0x01}, {0x13, 0x61AD, 0x01}, {0x1C, 0x616D, 0x01},
    {0x1C, 0x6188, 0x01}, {0x1C, 0x61A9, 0x01}, {0x1C, 0x61C4, 0x01}, {0x1C, 0x61E5, 0x01}, {0x1C, 0x6200, 0x01},
    {0x1C, 0x6221, 0x01}, {0x1C, 0x623C, 0x01}, {0x1C, 0x625D, 0x40}, {0x13, 0x61CE, 0x80}, {0x13, 0x60F0, 0x02},
    {0x13, 0x612C, 0x02}, {0x13, 0x6168, 0x02}, {0x13, 0x61A4, 0x02}, {0x1C, 0x617F, 0x02}, {0x1C, 0x61BB, 0x02},
    {0x1C, 0x61F7, 0x02}, {0x1C, 0x6233, 0x02}, {0x13, 0x478D, 0x64}, {0x1C, 0x5D69, 0x64}, {0x0D, 0x5C57, 0x00},
    {0x0D, 0x5C5A, 0x00}, {0x0D, 0x5C5D, 0x00}, {0x0D, 0x6D86, 0x00}, {0x0D, 0x6D89, 0x00}, {0x0D, 0x6D8C, 0x00},
    {0x0D, 0x5E43, 0xE6}, {0x0D, 0x5E46, 0x5B},
    {0x06, 0x4AD6, 0x02}, {0x06, 0x56BB, 0xC2}, {0x06, 0x56BE, 0x59}, {0x06, 0x56C1, 0x06}, {0x06, 0x5A0D, 0x01},
    {0x06, 0x5A0F, 0x01}, {0x06, 0x5A86, 0x64}, {0x06, 0x5A89, 0x53}, {0x06, 0x5A8C, 0x06}, {0x06, 0x6515, 0x20},
    {0x06, 0x6575, 0x7F}, {0x06, 0x6578, 0xFF}, {0x06, 0x657B, 0xFF}, {0x06, 0x6595, 0x80}, {0x06, 0x6598, 0x00},
    {0x06, 0x659B, 0x00}, {0x0E, 0x4260, 0x01}, {0x00, 0x1312, 0x20}, {0x01, 0x7186, 0x40}, {0x04, 0x4CA8, 0x0A},
    {0x04, 0x4CE8, 0x0A}, {0x04, 0x4D30, 0x0A}, {0x04, 0x4D5A, 0x0A}, {0x01, 0x4CD1, 0x20},
};

uint8_t game_immediate(uint8_t bank, uint16_t at) {
    for (const Immediate& i : kImmediates)
        if (i.bank == bank && i.at == at) return i.value;
    return 0x00;
}

// Sites whose routine the loop leaves to the test: the table build (once,
// before the loop), the sites after which the layer takes a transfer of its
// own whenever the slots are extended, and the object loop's step, which the
// loop reaches through 0x1370.
bool left_out(uint8_t bank, uint16_t at) {
    const uint32_t key = uint32_t(bank) << 16 | at;
    return key == 0x014CD1 || key == 0x014CFE || key == 0x09495A || key == 0x09499D || key == 0x001384;
}

constexpr uint8_t LD_A_HLI = 0x2A, LD_H_HL = 0x66, LD_D_HL = 0x56, LD_E_A = 0x5F, LD_A_HL = 0x7E, LD_A_BC = 0x0A,
                  RET = 0xC9;

// A room's spawn table (page 0x40 of bank 0x3E, as 0xC39A and 0xC39B name
// it) whose first sector lists an eye (key 0x1234, value 7, tag 1) and a
// socket (key 0x2234, value 7, tag 0), the records the eye reads look up.
void place_eye_records() {
    place(0x3E, 0x4000, {0x00, 0x50, 0x3E});  // the sector's list at 0x3E:0x5000
    place(0x3E, 0x5000, {2});
    const uint8_t records[2][17] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0x33, 0x12, 0x38, 0x41, 0x0A, 7, 1, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0x33, 0x22, 0x3C, 0x41, 0x0A, 7, 0, 0, 0},
    };
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 17; ++i) place(0x3E, uint16_t(0x5001 + 17 * k + i), {records[k][i]});
}

std::vector<Call> place_sites() {
    std::vector<Call> calls;
    auto call = [&](uint8_t bank, uint16_t at, uint16_t bc = 0, uint16_t de = 0, uint16_t hl = 0, uint8_t svbk = 1) {
        calls.push_back({bank, at, bc, de, hl, svbk, true});
    };
    // ---- World capture ----
    place(0x01, 0x4F17, {0xF0, 0xBD, RET});  // LDH A,(0xBD) -> pc 0x4F19: background
    call(0x01, 0x4F17);
    place(0x00, 0x1DC2, {0x21, 0x00, 0x41, LD_A_HLI, RET});  // LD HL,0x4100; LD A,(HL+) -> pc 0x1DC6: sprite
    call(0x05, 0x1DC2);
    // Its descriptor at 0x4100 of bank 5: two parts, and the graphics word
    // eight bytes after the return address 0x5000 the test's call leaves.
    place(0x05, 0x4120, {2});
    place(0x05, 0x5008, {0x00, 0x60});
    place(0x01, 0x667C, {0xF0, 0xD7, RET});  // -> pc 0x667E: commit
    call(0x01, 0x667C);
    // The camera words: one through HL+ (low byte at pc 0x725B), one absolute.
    place(0x03, 0x7257, {0x21, 0xD2, 0xC9, LD_A_HLI, LD_H_HL, RET});
    place(0x03, 0x7268, {0xFA, 0xD4, 0xC9, RET});
    place(0x03, 0x72ED, {0x21, 0xD2, 0xC9, LD_A_HLI, RET});
    place(0x03, 0x72FE, {0xFA, 0xD4, 0xC9, RET});
    for (uint16_t at : {0x7257, 0x7268, 0x72ED, 0x72FE}) call(0x03, at);
    place(0x00, 0x0A57, {0xFA, 0xFB, 0xC9, 0x00, 0x00, 0xFA, 0xFD, 0xC9, RET});  // pc 0x0A5A and 0x0A5F
    call(0x02, 0x0A57);
    place(0x00, 0x1AE8, {0x01, 0x00, 0x40, LD_A_BC, RET});  // LD BC,0x4000; LD A,(BC) -> pc 0x1AEC
    call(0x06, 0x1AE8);
    // ---- Simulation widening ----
    place(0x00, 0x1118, {0xFA, 0xF8, 0xC9, RET});                   // -> pc 0x111B: spawn block
    place(0x00, 0x11CD, {0x21, 0xB5, 0xFF, LD_A_HLI, LD_H_HL, RET});  // the window's word at pc 0x11D1, 0x11D2
    place(0x00, 0x1246, {0xF0, 0xB7, RET});                         // -> pc 0x1248
    place(0x00, 0x1000, {0x21, 0xC5, 0xFF, LD_A_HLI, LD_A_HLI, RET});  // the spawn window at pc 0x1004, 0x1005
    place(0x00, 0x1051, {0x21, 0x00, 0xC1, LD_A_HLI, RET});         // the spawn flag at HL, pc 0x1055
    place(0x00, 0x1130, {0xF0, 0xC6, RET});                         // -> pc 0x1132: a sector number
    for (uint16_t at : {0x1118, 0x11CD, 0x1246, 0x1000, 0x1051, 0x1130}) call(0x01, at, 0xD000);
    // ---- Object groups ----
    // -> pc 0x1905: the group count, or a budget in bank 0x21; the object
    // (BC) on the stack at the read, as the game keeps it there.
    place(0x00, 0x1902, {0xC5, 0x00, LD_A_HL, 0xC1, RET});  // PUSH BC; NOP; LD A,(HL); POP BC
    call(0x01, 0x1902, 0, 0, 0xCC2E);
    call(0x21, 0x1902, 0xD000, 0x5BF1, 0xC000);
    place(0x21, 0x4D7E, {0xFA, 0x00, 0xC0, RET});
    call(0x21, 0x4D7E, 0xD000);
    place(0x0B, 0x6850, {0xFA, 0x00, 0xC0, RET});
    place(0x0B, 0x4696, {0xFA, 0x80, 0xC0, RET});
    place(0x0B, 0x4BAE, {0xFA, 0x80, 0xC0, RET});
    for (uint16_t at : {0x6850, 0x4696, 0x4BAE}) call(0x0B, at, 0xD000);
    // Partner words: the low byte through HL+ at pc 0x4C50 + 0x30k, the
    // high byte two bytes later.
    // The object (BC) is on the stack, as the game keeps it there.
    place(0x0C, 0x4C4B, {0xC5, 0x21, 0x04, 0xC0, LD_A_HLI, LD_E_A, LD_D_HL, 0xC1, RET});
    place(0x0C, 0x4C7B, {0xC5, 0x21, 0x06, 0xC0, LD_A_HLI, LD_E_A, LD_D_HL, 0xC1, RET});
    call(0x0C, 0x4C4B, 0xD000);
    call(0x0C, 0x4C7B, 0xD000);
    // Eye tables, the same word shape.
    place(0x14, 0x5C29, {0xFA, 0x22, 0xC0, RET});
    place(0x14, 0x5FA0, {0xFA, 0x23, 0xC0, RET});
    place(0x14, 0x5E68, {0x21, 0x2A, 0xC0, LD_A_HLI, LD_E_A, LD_D_HL, RET});
    place(0x14, 0x5B1C, {0x21, 0x3A, 0xC0, LD_A_HLI, LD_E_A, LD_D_HL, RET});
    place(0x14, 0x5A57, {0x21, 0x3C, 0xC0, LD_A_HLI, LD_E_A, LD_D_HL, RET});
    place(0x14, 0x5900, {0x21, 0x82, 0xC0, LD_A_HLI, LD_D_HL, RET});
    place(0x14, 0x5E4D, {LD_A_HL, RET});  // HL = BC + 0x67 -> pc 0x5E4E: eye boxes
    for (uint16_t at : {0x5C29, 0x5FA0, 0x5E68, 0x5B1C, 0x5A57, 0x5900}) call(0x14, at, 0xD000);
    call(0x14, 0x5E4D, 0xD000, 0, 0xD067);
    // ---- Extended object slots ----
    place(0x05, 0x6D10, {0xFA, 0x00, 0xD0, RET});  // the table set aside, pc 0x6D13
    place(0x05, 0x6D28, {0xFA, 0x00, 0xD0, RET});  // and put back, pc 0x6D2B
    call(0x05, 0x6D10);
    call(0x05, 0x6D28);
    // Node bytes at HL in WRAM bank 7 (the game's nodes, or the extension's
    // from 0xE000), pc 0x720E and 0x7227.
    place(0x01, 0x720B, {0x00, 0x00, LD_A_HL, RET});
    place(0x01, 0x7224, {0x00, 0x00, LD_A_HL, RET});
    call(0x01, 0x720B, 0, 0, 0xDD40, 7);
    call(0x01, 0x7224, 0, 0, 0xDD41, 7);
    // Draw lists: the count of lists 0 and 1, then a list word through HL+
    // (low byte at pc 0x4E72, high byte at 0x4E74).
    place(0x01, 0x4E97, {0xFA, 0x40, 0xD3, RET});
    place(0x01, 0x4EA6, {0xFA, 0x82, 0xD3, RET});
    place(0x01, 0x4E6E, {0x21, 0x41, 0xD3, LD_A_HLI, LD_E_A, LD_H_HL, RET});
    call(0x01, 0x4E97, 0, 0, 0, 7);
    call(0x01, 0x4E6E, 0, 0, 0, 7);
    call(0x01, 0x4EA6, 0, 0, 0, 7);
    call(0x01, 0x4E6E, 0, 0, 0, 7);
    place(0x11, 0x78B6, {0x21, 0x63, 0xD0, LD_A_HLI, LD_A_HL, RET});  // slot fields 99 and 100, pc 0x78BA, 0x78BB
    call(0x11, 0x78B6, 0, 0, 0, 3);
    // ---- Immediate sites of the router ----
    place(0x00, 0x1CB8, {RET});  // after CP 0x03 at 0x1CB6
    call(0x01, 0x1CB6);
    place(0x03, 0x7310, {RET});  // after AND 0xF8 at 0x730E
    call(0x03, 0x730E);
    place(0x1A, 0x70CD, {RET});  // after AND 0x07 at 0x70CB
    call(0x1A, 0x70CB);
    place(0x1A, 0x78E2, {0x3E, 0x01, RET});  // LD A,0x01: the view's shot rule
    call(0x1A, 0x78E2, 0xD000);
    // ---- Where the layer moves the code on ----
    // The extra-draw read: the draw registration follows at 0x4484.
    place(0x13, 0x4481, {0xFA, 0x42, 0xDF, RET});
    calls.push_back({0x13, 0x4481, 0, 0, 0, 7, false});
    // The object loop's step at 0x1384 finds its flag byte 1 at SP, and
    // 0x1386, the early move's return point, drops it again.
    place(0x00, 0x1370, {0x21, 0x01, 0x00, 0xE5, 0xC3, 0x84, 0x13});  // LD HL,1; PUSH HL; JP 0x1384
    place(0x00, 0x1386, {0x33, 0x33, RET});                           // INC SP; INC SP; RET
    call(0x01, 0x1370);
    // The spawner goes on after its two spawn points (0x09:0x495C, 0x499F)
    // only when the game spawns: a mark at 0xCFFB (0xCFFC) says it did.
    place(0x09, 0x495C, {0x21, 0xFB, 0xCF, 0x36, 0x5A, RET});  // LD HL,0xCFFB; LD (HL),0x5A
    place(0x09, 0x499F, {0x21, 0xFC, 0xCF, 0x36, 0x5A, RET});
    place(0x06, 0x72D2, {RET});  // the invincibility the dance skips, to 0x7265
    // The spawner's return point, and its sector routine at 0x0FA9: each
    // sector's entry (HL) noted at DE on.
    place(0x00, 0x1143, {RET});
    place(0x00, 0x0FA9, {0x7D, 0x12, 0x13, 0x7C, 0x12, 0x13, RET});  // LD A,L; LD (DE),A; INC DE; LD A,H; ...
    place(0x00, 0x1AFA, {RET});  // after the graphics copy at 0x1AEC
    // An object's routine: its slot (BC) noted at DE on.
    place(0x05, 0x4200, {0x79, 0x12, 0x13, 0x78, 0x12, 0x13, RET});  // LD A,C; LD (DE),A; INC DE; LD A,B; ...
    // A text's one-frame letter wait: the operation, its operand, length 1.
    place(0x01, 0x55F6, {0x1C, 0x00, 0x01});
    // The heal the transformation buttons call: a mark at 0xCFFA, and the
    // heart counter 0xCA80 filled up to 0xCA82.
    place(0x0E, 0x4421, {0x3E, 0x5A, 0xEA, 0xFA, 0xCF, 0xFA, 0x82, 0xCA, 0xEA, 0x80, 0xCA, RET});
    place(0x00, 0x1E00, {0xF0, 0x8B, RET});  // LDH A,(0x8B): the game reads the pad in her code
    // A background record of 3 by 2 tiles (tile i, attributes i & 7) for
    // the capture's background site.
    place(0x06, 0x6000, {3, 2, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5});
    place(0x00, kReturnSpot, {0x76, 0x00, 0x18, 0xFC});  // HALT; NOP; JR back to the HALT
    place_eye_records();
    return calls;
}

// The sites keyed beyond the program counter and the places the layer
// moves the code to at the heroine's stub and the button routine's return:
// the pad read its tap watches; draw lists 1-7 and partner words 2-7 at the
// game's addresses of each (the lists' entries reached with HL at the
// list); every script position of the text and signal rules, the
// operation's bytes at the game's bank and address, run by small routines
// that load the operation into A and go on to the script dispatch at 0x1345;
// the transformation routine and the flier's, charger's and crawler's form
// routines, each leaving a mark or noting BC.
constexpr uint16_t kCounted = 0xCE00;  // the word p of the counting operations (0x7C)
constexpr uint8_t kCountedAt = 30;     // their counted byte: p + 30

void place_added_sites(std::vector<Call>& calls) {
    auto call = [&](uint8_t bank, uint16_t at, uint16_t bc = 0, uint16_t de = 0, uint16_t hl = 0, uint8_t svbk = 1) {
        calls.push_back({bank, at, bc, de, hl, svbk, true});
    };
    // The pad tap: LDH A,(0x8C).
    place(0x00, 0x1E10, {0xF0, 0x8C, RET});
    call(0x01, 0x1E10);
    // Draw list j's length byte read at 0x4E9A + 15j, then its first entry
    // through the list's HL+ read at 0x4E71 (pc 0x4E72 and 0x4E74).
    for (int j = 1; j < 8; ++j) {
        const uint16_t list = uint16_t(0xD340 + 66 * j), at = uint16_t(0x4E97 + 15 * j);
        place(0x01, at, {0xFA, uint8_t(list), uint8_t(list >> 8), RET});
        call(0x01, at, 0, 0, 0, 7);
        call(0x01, 0x4E71, 0, 0, uint16_t(list + 1), 7);
    }
    // Partner word k read at 0x4C50 + 0x30k and 0x4C52 + 0x30k, the object
    // on the stack.
    for (int k = 2; k < 8; ++k) {
        const uint16_t word = uint16_t(0xC004 + 2 * k), at = uint16_t(0x4C4B + 0x30 * k);
        place(0x0C, at, {0xC5, 0x21, uint8_t(word), uint8_t(word >> 8), LD_A_HLI, LD_E_A, LD_D_HL, 0xC1, RET});
        call(0x0C, at, 0xD000);
    }
    // LD A,op; JP 0x1345: the script dispatch with the operation in A and
    // DE after its byte, as the game's script interpreter reaches it.
    constexpr uint8_t kOps[] = {0x1C, 0x30, 0x7C, 0x94, 0x32};
    auto op_routine = [&](uint8_t op) {
        return uint16_t(0x1E20 + 5 * (std::find(std::begin(kOps), std::end(kOps), op) - std::begin(kOps)));
    };
    for (uint8_t op : kOps) place(0x00, op_routine(op), {0x3E, op, 0xC3, 0x45, 0x13});
    struct Position {
        uint8_t bank;
        uint16_t at;
        uint8_t op;
    };
    constexpr Position kPositions[] = {
        {0x01, 0x55F6, 0x1C}, {0x01, 0x5602, 0x1C}, {0x01, 0x5757, 0x1C}, {0x01, 0x575B, 0x1C},
        {0x1A, 0x765E, 0x1C}, {0x1A, 0x76F1, 0x1C}, {0x1A, 0x76F5, 0x1C}, {0x1A, 0x6FD7, 0x1C},
        {0x0C, 0x5140, 0x30}, {0x0C, 0x5168, 0x30}, {0x0C, 0x51B8, 0x30}, {0x0C, 0x518E, 0x30},
        {0x0C, 0x52AE, 0x7C}, {0x0C, 0x52C3, 0x7C}, {0x0C, 0x52DC, 0x7C}, {0x11, 0x5599, 0x30},
        {0x11, 0x55B5, 0x30}, {0x11, 0x55F6, 0x30}, {0x11, 0x559F, 0x30}, {0x11, 0x56F0, 0x7C},
        {0x11, 0x5736, 0x7C}, {0x11, 0x5755, 0x7C}, {0x0C, 0x6D56, 0x94},
    };
    for (const Position& p : kPositions) {
        // A letter wait of one frame; a counting operation's pointer to p
        // and the offset of its counted byte.
        if (p.op == 0x1C) place(p.bank, p.at, {0x1C, 0x00, 0x01});
        else if (p.op == 0x7C) place(p.bank, p.at, {0x7C, uint8_t(kCounted), uint8_t(kCounted >> 8), kCountedAt});
        else place(p.bank, p.at, {p.op});
        call(p.bank, op_routine(p.op), 0, uint16_t(p.at + 1), 0, 3);
    }
    // Script 0x32 with DE at 0x5714 in bank 0x12; the place it writes lies
    // in work RAM bank 2 here.
    place(0x12, 0x5713, {0x32});
    call(0x12, op_routine(0x32), 0, 0x5714, 0, 2);
    // The transformation routine the form buttons call: a mark at 0xCFF8.
    place(0x06, 0x4015, {0x3E, 0x5A, 0xEA, 0xF8, 0xCF, RET});
    // The form routines at her stub note BC; the flier's way on at 0x7526
    // leaves a mark at 0xCFF9.
    const std::initializer_list<uint8_t> note_bc = {0x79, 0x12, 0x13, 0x78, 0x12, 0x13, RET};
    place(0x0D, 0x751F, note_bc);
    place(0x0D, 0x6D3A, note_bc);
    place(0x0D, 0x5F1E, note_bc);
    place(0x13, 0x4CA0, note_bc);
    place(0x0D, 0x7526, {0x3E, 0x5A, 0xEA, 0xF9, 0xCF, RET});
}

// An immediate instruction (the game's own where the gate or the table above
// names it, else LD A,n)
// at each of `sites` (bank << 16 | address, sorted); sites two or three
// bytes apart run in one routine, each routine ends in RET.
void place_immediates(const std::vector<uint32_t>& sites, std::vector<Call>& calls) {
    for (size_t i = 0; i < sites.size();) {
        const uint8_t bank = uint8_t(sites[i] >> 16);
        size_t j = i;
        while (j + 1 < sites.size() && sites[j + 1] >> 16 == bank && sites[j + 1] - sites[j] >= 2 &&
               sites[j + 1] - sites[j] <= 3)
            ++j;
        for (size_t k = i; k <= j; ++k) {
            const uint16_t at = uint16_t(sites[k]);
            if (!placed(bank, at)) {
                uint8_t opcode = 0x3E, value = game_immediate(bank, at);
                for (const Instruction& g : kInstructions)
                    if (g.bank == bank && g.at == at) opcode = g.opcode, value = g.value;
                place(bank, at, {opcode, value});
            }
            if (k < j && sites[k + 1] - sites[k] == 3 && !placed(bank, uint16_t(at + 2)))
                place(bank, uint16_t(at + 2), {0x00});  // NOP
        }
        const uint16_t end = uint16_t(uint16_t(sites[j]) + 2);
        if (!placed(bank, end)) place(bank, end, {RET});
        const uint16_t start = uint16_t(sites[i]);
        const uint8_t selected = bank ? bank : 0x01;
        bool known = false;
        for (const Call& c : calls) known = known || (c.at == start && (start < 0x4000 || c.bank == bank));
        if (!known) calls.push_back({selected, start, 0, 0, 0, 1, !left_out(bank, start)});
        i = j + 1;
    }
}

void place(uint8_t bank, uint16_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) place(bank, uint16_t(address + i), {bytes[i]});
}

// What the HUD reads of the game: the Dance Menu behind its two loader calls
// at 5:0x6547 and 5:0x6552 (the tile image in bank 0x11, two colour sets and
// a 20 x 18 tile map whose icon cells show a 4 x 4 block of colour 3 on
// colour 1 of palette 2), the dance table (the climber, charger, crawler,
// flier and the heal, 1-6-7, learned by bits 0-4 of 0xCB1B), and the status
// bar's numerals behind the loader call at 4:0x4DFB, their tiles in bank
// 0x13. The same pieces as the HUD's fixture images (tests/game/hud_pieces.h).
void place_hud_pieces() {
    const auto to_rom = [](uint8_t bank, uint16_t address, const std::vector<uint8_t>& bytes) {
        place(bank, address, bytes);
    };
    hud_pieces::dance_menu(to_rom);
    hud_pieces::numerals(to_rom, 0x13);
}

// The game's instructions at the gate's sites.
void place_gate() {
    place(0x00, 0x0A50, {0x3E, 0x07});
    place(0x00, 0x0A7D, {0x3E, 0xCF});
    place(0x00, 0x0C4B, {0x3E, 0x03});
    place(0x00, 0x130B, {0x3E, 0x03});
    place(0x00, 0x1345, {0x26, 0x06});
    place(0x00, 0x1A12, {0x26, 0x06});
    place(0x00, 0x1384, {0xC6, 0x7E});
    place(0x00, 0x1CB6, {0xFE, 0x03});
    place(0x03, 0x730E, {0xE6, 0xF8});
    place(0x04, 0x4D24, {0x3E, 0x00});
    place(0x04, 0x4D4E, {0x3E, 0x00});
    place(0x04, 0x4D90, {0x3E, 0x00});
    place(0x04, 0x4D99, {0x3E, 0x00});
    place(0x12, 0x4260, {0xFE, 0x06});
    place(0x1A, 0x70CB, {0xE6, 0x07});
}

void header() {
    std::memset(&g_rom[0x100], 0x00, 0x50);
    place(0x00, 0x0100, {0x00, 0xC3, 0x50, 0x01});  // NOP; JP 0x0150
    place(0x00, 0x0150, {0xC3, uint8_t(kLoop), uint8_t(kLoop >> 8)});
    std::memcpy(&g_rom[0x134], "VELLORASITES", 12);
    g_rom[0x143] = 0xC0;  // colour only
    g_rom[0x147] = 0x1B;  // MBC5 + RAM + battery
    g_rom[0x148] = 0x05;  // 64 banks
    g_rom[0x149] = 0x03;  // 32 KiB of cartridge RAM
}

void main_loop(const std::vector<Call>& calls) {
    std::vector<uint8_t> code = {
        0xF3,              // DI
        // XOR A; JP NZ to the test's calls: never taken, but the generator
        // follows both ways.
        0xAF, 0xC2, uint8_t(kLoopEnd), uint8_t(kLoopEnd >> 8),
        0x31, 0xF0, 0xCF,  // LD SP,0xCFF0
        0x3E, 0xD7,        // LD A,0xD7: the shadow OAM page the sprite site wants
        0xE0, 0xD9,        // LDH (0xD9),A
        0x3E, 0x01,        // LD A,0x01
        0xEA, 0x00, 0x20,  // LD (0x2000),A
        0xCD, 0xD1, 0x4C,  // CALL 0x4CD1: the object table's size, asked of the router once
        0x3E, 0x01,        // LD A,0x01
        0xEA, 0x00, 0x20,  // LD (0x2000),A
        0xCD, 0xFE, 0x4C,  // CALL 0x4CFE
        // Every slot free, as the game's own table build leaves them: byte 0
        // of slots 0-92 from 0xD000 (work RAM bank 3, then echo RAM), of
        // slots 93-156 from 0xA000.
        0x3E, 0x03, 0xE0, 0x70,  // SVBK 3
        0x11, 0x7E, 0x00,        // LD DE,126
        0x21, 0x00, 0xD0,        // LD HL,0xD000
        0x06, 93,                // LD B,93
        0x36, 0xFF, 0x19, 0x05, 0x20, 0xFA,  // LD (HL),0xFF; ADD HL,DE; DEC B; JR NZ
        0x21, 0x00, 0xA0,        // LD HL,0xA000
        0x06, 64,                // LD B,64
        0x36, 0xFF, 0x19, 0x05, 0x20, 0xFA,
    };
    place(0x01, 0x4CD1, {0x3E, 0x20, RET});
    place(0x01, 0x4CFE, {0x3E, 0x00, RET});
    const size_t loop = kLoop + code.size();
    auto le = [&](uint16_t v) {
        code.push_back(uint8_t(v));
        code.push_back(uint8_t(v >> 8));
    };
    for (const Call& c : calls) {
        if (!c.looped) continue;
        code.insert(code.end(), {0x3E, c.bank, 0xEA, 0x00, 0x20, 0xE0, 0x91});  // the bank, as the game keeps it
        code.insert(code.end(), {0x3E, c.svbk, 0xE0, 0x70});
        code.push_back(0x01);
        le(c.bc);
        code.push_back(0x11);
        le(c.de);
        code.push_back(0x21);
        le(c.hl);
        code.push_back(0xCD);
        le(c.at);
    }
    code.push_back(0xC3);
    le(uint16_t(loop));
    if (kLoop + code.size() > kLoopEnd) {
        std::fprintf(stderr, "the loop runs into the return spot\n");
        std::exit(1);
    }
    for (size_t i = 0; i < code.size(); ++i) place(0x00, uint16_t(kLoop + i), {code[i]});
}

// The routine the start's branch never takes: it calls each banked routine
// that only the test calls, and the cartridge's own places the
// test's calls run through (the object routine its slots' stubs name, the
// pad read, the sprite draw's return address, the web grab tests' callers,
// the flier's and the charger's routines her stub names), then stops at the
// HALT the test's calls return to.
void test_calls(const std::vector<Call>& calls) {
    struct Place {
        uint8_t bank;
        uint16_t at;
    };
    std::vector<Place> places;
    std::set<uint32_t> done;
    for (const Call& c : calls)
        if (!c.looped && c.at >= 0x4000 && done.insert(uint32_t(c.bank) << 16 | c.at).second)
            places.push_back({c.bank, c.at});
    for (const Place p : {Place{0x05, 0x4200}, Place{0x01, 0x1E00}, Place{0x05, 0x5000}, Place{0x13, 0x5192},
                          Place{0x1C, 0x5456}, Place{0x0D, 0x751F}, Place{0x0D, 0x5F1E}})
        places.push_back(p);
    std::vector<uint8_t> code;
    for (const Place& p : places)
        code.insert(code.end(), {0x3E, p.bank, 0xEA, 0x00, 0x20, 0xE0, 0x91, 0xCD, uint8_t(p.at), uint8_t(p.at >> 8)});
    code.insert(code.end(), {0xC3, uint8_t(kReturnSpot), uint8_t(kReturnSpot >> 8)});
    if (kLoopEnd + code.size() > kReturnSpot) {
        std::fprintf(stderr, "the test's calls run into the return spot\n");
        std::exit(1);
    }
    for (size_t i = 0; i < code.size(); ++i) place(0x00, uint16_t(kLoopEnd + i), {code[i]});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrun-make-sites-rom OUT.gbc GAME.input\n");
        return 2;
    }
    header();
    place_gate();
    place_hud_pieces();
    std::vector<Call> calls = place_sites();
    place_added_sites(calls);
    std::vector<uint32_t> sites;
    {
        std::ifstream in(argv[2]);
        std::string line;
        while (std::getline(in, line)) {
            unsigned bank = 0, at = 0;
            if (std::sscanf(line.c_str(), "override %x:%x", &bank, &at) == 2) sites.push_back(bank << 16 | at);
        }
    }
    std::sort(sites.begin(), sites.end());
    if (sites.size() != 149) {
        std::fprintf(stderr, "%s: %zu override lines, 149 expected\n", argv[2], sites.size());
        return 1;
    }
    place_immediates(sites, calls);
    main_loop(calls);
    test_calls(calls);
    if (!vellora_rom_is_game(g_rom.data(), g_rom.size())) {
        std::fprintf(stderr, "the image does not pass the game gate\n");
        return 1;
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(g_rom.data(), 1, g_rom.size(), f) == g_rom.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
