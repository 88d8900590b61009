// Writes the cartridge build/kestrun-sites plays: the layer-sites cartridge
// grown to 4 MiB, with the game data the HUD, the map screen and the
// expanded view read placed where the game keeps it: the Dance Menu's
// graphics and the dance table, the status bar's numerals and two world
// areas with their map tables, rooms and metatiles (the game fixture's
// pieces). Those features read the ROM itself, which no debug command can
// write at run time. A piece lands only on the cartridge's filler (RET), so
// no routine of it changes; a byte it needs that the cartridge already
// holds otherwise is an error.
//
// After the layer-sites start the cartridge plays like a game, in frames of
// its own (play code in home bank filler from 0x2D10): at each VBlank the
// sprite page goes out through the game's OAM-DMA shape (0x0A50, the DMA
// routine in HRAM, the HDMA at 0x0A7D), the pad is read into 0xFF8B and
// 0xFF8C; then the movement pass (0x0C4B), the heroine's code reading the
// pad with her slot in BC (she walks, one pixel a frame), the text box
// (A starts a text; each letter waits through the script dispatch at
// 0x1345 on the letter wait at 0x01:0x55F6, the box's cadence through the
// AND at 0x1A:0x70CB), every other routine of the layer-sites loop once,
// her sprite into the next shadow page, a frame of long work while Start
// is held, and the frame site 0x130B (where the layer's transformation
// buttons call the game's routines); a heal the game's routine marked is
// carried out (hearts full, ten gems). The frame-done byte 0xFF8F is 0
// while the frame runs. The loop of the layer-sites cartridge becomes the
// subroutine the frame calls: its first bytes jump to the play code, its
// calls of the sites the frame takes in its own order are taken out, and
// so are those of the file menu's save-file hooks, its closing jump
// returns.
//
// The generator input written beside it is the layer-sites input with an
// entry line for each banked routine the play code calls.
//
//   kestrun-make-sites-play-rom SITES.gbc SITES.input OUT.gbc OUT.input
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/gate.h"
#include "tests/game/fixture.h"
#include "tests/game/images.h"
#include "tests/sites_program/play_code.h"

namespace {

constexpr int kBanks = 256;
constexpr uint8_t kFiller = 0xC9;
constexpr size_t kHeaderStart = 0x100, kHeaderEnd = 0x150;

// The play code's home: bank-0 filler after the layer-sites loop (which
// grows with the sites), the tile block the game's HDMA carries first (80
// tiles, 16-aligned), then code, up to kCodeEnd.
constexpr uint16_t kTilesSize = 0x500;
constexpr uint16_t kCodeEnd = 0x3F00;

// One call of the layer-sites loop: LD A,bank; LD (0x2000),A; LDH (0x91),A;
// LD A,svbk; LDH (0x70),A; LD BC; LD DE; LD HL; CALL.
constexpr size_t kRecord = 23;

void place_pieces(gamefix::Image& im) {
    gamefix::place_dance_menu(im);
    gamefix::place_clock_font(im, 0x13);
    gamefix::place_two_areas(im);
}

bool fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// ---- A small SM83 assembler: bytes, labels and the jumps between them ----

class Asm {
public:
    explicit Asm(uint16_t base) : base_(base) {}
    uint16_t here() const { return uint16_t(base_ + code_.size()); }
    const std::vector<uint8_t>& bytes() const { return code_; }

    void b(std::initializer_list<uint8_t> bytes) { code_.insert(code_.end(), bytes); }
    void w(uint16_t v) { b({uint8_t(v), uint8_t(v >> 8)}); }
    void label(const std::string& name) { labels_[name] = here(); }
    // JP (0xC3, or a conditional 0xC2/0xCA/0xD2/0xDA) or CALL (0xCD, 0xC4...) to a label.
    void to(uint8_t opcode, const std::string& name) {
        code_.push_back(opcode);
        fixes_.push_back({code_.size(), name, false});
        w(0);
    }
    // JR (0x18, or 0x20 NZ, 0x28 Z, 0x30 NC, 0x38 C) to a label.
    void jr(uint8_t opcode, const std::string& name) {
        code_.push_back(opcode);
        fixes_.push_back({code_.size(), name, true});
        code_.push_back(0);
    }
    // The address of a label, as the operand of the instruction just begun.
    void ref(const std::string& name) {
        fixes_.push_back({code_.size(), name, false});
        w(0);
    }
    void call(uint16_t at) { b({0xCD, uint8_t(at), uint8_t(at >> 8)}); }
    void ld_a(uint8_t v) { b({0x3E, v}); }
    void ldh_put(uint8_t port) { b({0xE0, port}); }  // LDH (port),A
    void ldh_get(uint8_t port) { b({0xF0, port}); }  // LDH A,(port)
    void put(uint16_t at) { b({0xEA, uint8_t(at), uint8_t(at >> 8)}); }  // LD (nn),A
    void get(uint16_t at) { b({0xFA, uint8_t(at), uint8_t(at >> 8)}); }  // LD A,(nn)
    void rom_bank(uint8_t bank) {  // as the game keeps it: the MBC and its copy at 0xFF91
        ld_a(bank);
        put(0x2000);
        ldh_put(0x91);
    }
    void wram_bank(uint8_t bank) {
        ld_a(bank);
        ldh_put(0x70);
    }
    // HL = BC + offset (a field of the object in BC).
    void field(uint8_t offset) { b({0x21, offset, 0x00, 0x09}); }
    void inc16(uint16_t at) {
        b({0x21, uint8_t(at), uint8_t(at >> 8), 0x7E, 0xC6, 0x01, 0x22, 0x7E, 0xCE, 0x00, 0x77});
    }
    void copy16(uint16_t from, uint16_t to) {
        get(from);
        put(to);
        get(uint16_t(from + 1));
        put(uint16_t(to + 1));
    }

    bool finish() {
        for (const Fix& f : fixes_) {
            const auto at = labels_.find(f.label);
            if (at == labels_.end()) return fail(("no label " + f.label).c_str());
            if (f.relative) {
                const int delta = int(at->second) - int(base_ + f.pos + 1);
                if (delta < -128 || delta > 127) return fail(("JR too far to " + f.label).c_str());
                code_[f.pos] = uint8_t(int8_t(delta));
            } else {
                code_[f.pos] = uint8_t(at->second);
                code_[f.pos + 1] = uint8_t(at->second >> 8);
            }
        }
        return true;
    }
    uint16_t at(const std::string& name) const { return labels_.at(name); }

private:
    struct Fix {
        size_t pos;
        std::string label;
        bool relative;
    };
    uint16_t base_;
    std::vector<uint8_t> code_;
    std::map<std::string, uint16_t> labels_;
    std::vector<Fix> fixes_;
};

constexpr uint8_t JR = 0x18, JR_NZ = 0x20, JR_Z = 0x28, JR_NC = 0x30, JR_C = 0x38, JP = 0xC3, CALL = 0xCD,
                  CALL_NZ = 0xC4, RET = 0xC9, RET_Z = 0xC8, RET_NZ = 0xC0;

// ---- The shapes of the layer-sites cartridge the play code calls ----

struct Shape {
    uint8_t bank;
    uint16_t at;
    std::vector<uint8_t> bytes;
    const char* what;
};

const Shape kShapes[] = {
    {0x00, 0x0A50, {0x3E, 0x07, 0xC9}, "LD A,7 before the OAM DMA"},
    {0x00, 0x0A7D, {0x3E, 0xCF, 0xC9}, "LD A,0xCF for HDMA5"},
    {0x00, 0x0C4B, {0x3E, 0x03, 0xC9}, "the movement pass"},
    {0x00, 0x130B, {0x3E, 0x03, 0xC9}, "the frame site"},
    {0x00, 0x1345, {0x26, 0x06, 0xC9}, "the script dispatch"},
    {0x01, 0x55F6, {0x1C, 0x00, 0x01}, "the one-frame letter wait"},
    {0x1A, 0x70CB, {0xE6, 0x07, 0xC9}, "the text box's AND 7"},
    {0x0E, 0x4421, {0x3E, 0x5A, 0xEA, 0xFA, 0xCF, 0xFA, 0x82, 0xCA, 0xEA, 0x80, 0xCA, 0xC9}, "the heal"},
};

size_t rom_offset(uint8_t bank, uint16_t at) { return at < 0x4000 ? at : size_t(bank) * 0x4000 + (at - 0x4000u); }

bool shapes_hold(const std::vector<uint8_t>& rom) {
    for (const Shape& s : kShapes) {
        const size_t o = rom_offset(s.bank, s.at);
        if (o + s.bytes.size() > rom.size() || !std::equal(s.bytes.begin(), s.bytes.end(), rom.begin() + long(o))) {
            std::fprintf(stderr, "%02X:%04X is not %s\n", s.bank, s.at, s.what);
            return false;
        }
    }
    return true;
}

// ---- The layer-sites loop ----

struct Loop {
    uint16_t start = 0;
    std::vector<uint16_t> records;  // where each call's record begins
};

bool is_record(const std::vector<uint8_t>& r, size_t i) {
    const uint8_t* p = &r[i];
    return p[0] == 0x3E && p[2] == 0xEA && p[3] == 0x00 && p[4] == 0x20 && p[5] == 0xE0 && p[6] == 0x91 &&
           p[7] == 0x3E && p[9] == 0xE0 && p[10] == 0x70 && p[11] == 0x01 && p[14] == 0x11 && p[17] == 0x21 &&
           p[20] == 0xCD;
}

// The loop: records from its start to a JP back to it.
Loop find_loop(const std::vector<uint8_t>& rom) {
    for (size_t start = 0x2000; start < kCodeEnd; ++start) {
        Loop loop{uint16_t(start), {}};
        size_t i = start;
        while (i + kRecord < kCodeEnd && is_record(rom, i)) {
            loop.records.push_back(uint16_t(i));
            i += kRecord;
        }
        if (!loop.records.empty() && rom[i] == 0xC3 && size_t(rom[i + 1] | rom[i + 2] << 8) == start) return loop;
    }
    return {};
}

uint8_t record_bank(const std::vector<uint8_t>& rom, uint16_t r) { return rom[r + 1]; }
uint16_t record_target(const std::vector<uint8_t>& rom, uint16_t r) { return uint16_t(rom[r + 21] | rom[r + 22] << 8); }

// The sites the frame reaches in its own order and nowhere else: the OAM
// DMA and the HDMA, the movement pass, the frame site, the script
// dispatches, the object loop's step, the text box's cadence.
bool frame_site(uint8_t bank, uint16_t at) {
    for (uint16_t home : {0x0A50, 0x0A7D, 0x0C4B, 0x130B, 0x1345, 0x1A12, 0x1370, 0x1384})
        if (at == home) return true;
    return bank == 0x1A && at == 0x70CB;
}

// The save-file hooks of bank 4 (a file saved, erased, loaded, a new game
// begun): the game reaches them from its file menu only. A frame that ran
// them would begin a new game every frame, and the map would forget each
// frame what she explored in the one before.
bool file_site(uint8_t bank, uint16_t at) {
    return bank == 0x04 && (at == 0x4D24 || at == 0x4D4E || at == 0x4D90 || at == 0x4D99);
}

// ---- The play code ----

// The 80 tiles the game's HDMA carries to 0x8000 of VRAM bank 0: the
// text's letters (tiles 1-10), a full and an empty heart (0x10, 0x11), the
// heroine in each form (0x20-0x25, one shape, its colour the form's).
const char* const kGlyphs[] = {
    // H O L D B T U R Y P
    "#...#" "#...#" "#...#" "#####" "#...#" "#...#" "#...#",
    ".###." "#...#" "#...#" "#...#" "#...#" "#...#" ".###.",
    "#...." "#...." "#...." "#...." "#...." "#...." "#####",
    "####." "#...#" "#...#" "#...#" "#...#" "#...#" "####.",
    "####." "#...#" "#...#" "####." "#...#" "#...#" "####.",
    "#####" "..#.." "..#.." "..#.." "..#.." "..#.." "..#..",
    "#...#" "#...#" "#...#" "#...#" "#...#" "#...#" ".###.",
    "####." "#...#" "#...#" "####." "#.#.." "#..#." "#...#",
    "#...#" "#...#" ".#.#." "..#.." "..#.." "..#.." "..#..",
    "####." "#...#" "#...#" "####." "#...." "#...." "#....",
};
constexpr const char kText[] = "HOLD B TO HURRY UP";
static_assert(sizeof kText - 1 == play::kLetters);

uint8_t glyph_tile(char c) {
    const char* letters = "HOLDBTURYP";
    for (int i = 0; letters[i]; ++i)
        if (letters[i] == c) return uint8_t(i + 1);
    return 0;
}

std::vector<uint8_t> tiles() {
    std::vector<uint8_t> t(kTilesSize, 0);
    auto row = [&](int tile, int y, uint8_t low, uint8_t high) {
        t[size_t(tile * 16 + y * 2)] = low;
        t[size_t(tile * 16 + y * 2 + 1)] = high;
    };
    for (int g = 0; g < 10; ++g)
        for (int y = 0; y < 7; ++y) {
            uint8_t bits = 0;
            for (int x = 0; x < 5; ++x)
                if (kGlyphs[g][y * 5 + x] == '#') bits |= uint8_t(0x40 >> x);
            row(g + 1, y, bits, bits);  // colour 3
        }
    const uint8_t heart[8] = {0x00, 0x6C, 0xFE, 0xFE, 0x7C, 0x38, 0x10, 0x00};
    const uint8_t outline[8] = {0x00, 0x6C, 0x92, 0x82, 0x44, 0x28, 0x10, 0x00};
    for (int y = 0; y < 8; ++y) {
        row(0x10, y, 0x00, heart[y]);    // colour 2
        row(0x11, y, outline[y], 0x00);  // colour 1
    }
    const uint8_t body[8] = {0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C};
    const uint8_t edge[8] = {0x3C, 0x42, 0x81, 0x81, 0x81, 0x81, 0x42, 0x3C};
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < 8; ++y) row(0x20 + f, y, body[y], uint8_t(body[y] & ~edge[y]));  // edge 1, inside 3
    return t;
}

// The code after the tiles at `tiles`; `first` is the loop's first record,
// re-made inside the play code's sweep because the loop's first bytes now
// jump here.
bool play_code(Asm& a, uint16_t tiles, const std::vector<uint8_t>& first, uint16_t second, uint16_t* init) {
    using namespace play;
    // ---- Start (after the layer-sites start has built and freed the slots) ----
    *init = a.here();
    a.label("init");
    // The LCD stays on (turning it off would move the picture's frame
    // against the runtime's): video memory is written in VBlank, the tiles
    // by a general-purpose HDMA in the first, the window and the palettes
    // in the second.
    a.to(CALL, "wait_vblank");
    a.b({0xAF});
    a.ldh_put(0x4F);  // VRAM bank 0
    a.ld_a(uint8_t(tiles >> 8));
    a.ldh_put(0x51);
    a.ld_a(uint8_t(tiles));
    a.ldh_put(0x52);
    a.ld_a(0x80);
    a.ldh_put(0x53);
    a.b({0xAF});
    a.ldh_put(0x54);
    a.ld_a(uint8_t(kTilesSize / 16 - 1));
    a.ldh_put(0x55);
    a.to(CALL, "wait_vblank");
    // The window's two rows: blank tiles, attributes 0.
    for (uint8_t bank : {1, 0}) {
        a.ld_a(bank);
        a.ldh_put(0x4F);
        a.b({0x21, 0x00, 0x9C, 0x06, 64, 0xAF});  // LD HL,0x9C00; LD B,64; XOR A
        a.label(bank ? "clear_attr" : "clear_map");
        a.b({0x22, 0x05});
        a.jr(JR_NZ, bank ? "clear_attr" : "clear_map");
    }
    a.ld_a(0x80);
    a.ldh_put(0x68);
    a.to(CALL, "bg_palette");
    a.ld_a(0x80);
    a.ldh_put(0x6A);
    a.to(CALL, "obj_palettes");
    // The game's OAM-DMA routine in HRAM, copying page 0xD7.
    a.b({0x21});
    a.ref("dma_routine");
    a.b({0x0E, 0x80, 0x06, 10});  // LD C,0x80; LD B,10
    a.label("copy_dma");
    a.b({0x2A, 0xE2, 0x0C, 0x05});  // LD A,(HL+); LD (C),A; INC C; DEC B
    a.jr(JR_NZ, "copy_dma");
    // Both shadow pages (WRAM bank 7) hidden.
    a.wram_bank(7);
    a.b({0x21, 0x00, 0xD7, 0x01, 0x00, 0x02});
    a.label("clear_pages");
    a.b({0xAF, 0x22, 0x0B, 0x78, 0xB1});
    a.jr(JR_NZ, "clear_pages");
    a.ld_a(0xD8);
    a.ldh_put(0xD9);
    // The heroine: her slot in use at (100, 100), its routine stub the
    // cartridge's object routine, in the first world area; every dance
    // learned, the human form, 25 gems, one heart of three.
    a.wram_bank(3);
    a.b({0x21, uint8_t(kHer), uint8_t(kHer >> 8), 0x06, 126, 0xAF});
    a.label("clear_her");
    a.b({0x22, 0x05});
    a.jr(JR_NZ, "clear_her");
    for (const auto& [at, value] : std::initializer_list<std::pair<uint16_t, uint8_t>>{
             {kHer, 0x00}, {kHer + 52, kStartX}, {kHer + 55, kStartY}, {kHer + 25, 0x05}, {kHer + 26, 0xC3},
             {kHer + 27, 0x00}, {kHer + 28, 0x42}, {0xCA13, uint8_t(kHer)}, {0xCA14, uint8_t(kHer >> 8)},
             {0xC9F9, 0x50}, {0xC9FA, 0x30}, {0xC9DB, 0x00}, {0xC9DC, 0x00}, {0xC9DD, 0x60}, {0xC9DE, 0x01},
             {0xC9DF, 0x00}, {0xC9E0, 0x00}, {0xC9E1, 0x70}, {0xC9E2, 0x00}, {0xCB1B, 0x1F}, {kForm, 0x00},
             {kGems, uint8_t(kStartGems)}, {kGems + 1, uint8_t(kStartGems >> 8)}, {kHearts, kStartHearts},
             {kHeartsMax, kMaxHearts}, {0xC37F, 0x00}, {kHealMark, 0x00}}) {
        a.ld_a(value);
        a.put(at);
    }
    a.ld_a(0x32);
    a.ldh_put(0xDF);
    a.b({0x21, uint8_t(kFrame), uint8_t(kFrame >> 8), 0x06, 16, 0xAF});
    a.label("clear_vars");
    a.b({0x22, 0x05});
    a.jr(JR_NZ, "clear_vars");
    // The status bar's window over the bottom 16 rows; sprites on.
    a.ld_a(0x80);
    a.ldh_put(0x4A);
    a.ld_a(0x07);
    a.ldh_put(0x4B);
    a.ld_a(0xF3);
    a.ldh_put(0x40);
    a.b({0xAF});
    a.ldh_put(0x0F);

    // ---- The frame ----
    a.label("frame");
    a.ldh_get(0x0F);  // VBlank asked (a frame that ran late finds it asked already)
    a.b({0xE6, 0x01});
    a.jr(JR_Z, "frame");
    a.ldh_get(0x0F);
    a.b({0xE6, 0xFE});
    a.ldh_put(0x0F);
    a.call(0x0A50);  // A = 7 (the layer may have put the fresh page at 0xFF81)
    a.ldh_put(0x70);
    a.call(0xFF80);
    a.ld_a(uint8_t(tiles >> 8));
    a.ldh_put(0x51);
    a.ld_a(uint8_t(tiles));
    a.ldh_put(0x52);
    a.ld_a(0x80);
    a.ldh_put(0x53);
    a.b({0xAF});
    a.ldh_put(0x54);
    a.ldh_put(0x4F);
    a.call(0x0A7D);  // 0xCF: the tiles in H-Blank transfers (0x4F: at once, with early sprites)
    a.ldh_put(0x55);
    // The page filled last goes out at the next VBlank.
    a.ldh_get(0xD9);
    a.ldh_put(0x81);
    a.to(CALL, "window");
    a.to(CALL, "read_pad");
    a.inc16(kFrame);
    a.b({0xAF});
    a.ldh_put(0x8F);
    a.rom_bank(1);
    a.wram_bank(3);
    a.b({0x11, 0x00, 0xC8});  // LD DE,0xC800: where object routines note what they run for
    a.call(0x0C4B);
    a.to(CALL, "her");
    a.to(CALL, "walk");
    a.b({0x01, uint8_t(kTextObject), uint8_t(kTextObject >> 8)});
    a.to(CALL, "text");
    a.to(CALL, "sweep");
    a.wram_bank(3);
    a.to(CALL, "her");
    a.to(CALL, "sprite");
    a.ldh_get(0x8B);
    a.b({0xE6, 0x08});
    a.to(CALL_NZ, "long_work");
    a.rom_bank(1);
    a.wram_bank(3);
    a.to(CALL, "her");
    a.b({0x11, 0x00, 0xC8});
    a.call(0x130B);
    a.to(CALL, "heal");
    a.ld_a(1);
    a.ldh_put(0x8F);
    a.to(JP, "frame");

    // Until the next VBlank begins.
    a.label("wait_vblank");
    a.ldh_get(0x0F);
    a.b({0xE6, 0xFE});
    a.ldh_put(0x0F);
    a.label("wait_vblank_on");
    a.ldh_get(0x0F);
    a.b({0xE6, 0x01});
    a.jr(JR_Z, "wait_vblank_on");
    a.b({RET});

    // BC = her slot.
    a.label("her");
    a.get(0xCA13);
    a.b({0x4F});
    a.get(0xCA14);
    a.b({0x47, RET});

    // The pad: 0xFF8B held, 0xFF8C newly pressed (A 0x01, B 0x02, Select,
    // Start, Right 0x10, Left, Up, Down).
    a.label("read_pad");
    a.ld_a(0x20);
    a.ldh_put(0x00);
    a.ldh_get(0x00);
    a.ldh_get(0x00);
    a.b({0x2F, 0xE6, 0x0F, 0xCB, 0x37, 0x47});  // CPL; AND 0x0F; SWAP A; LD B,A
    a.ld_a(0x10);
    a.ldh_put(0x00);
    for (int i = 0; i < 4; ++i) a.ldh_get(0x00);
    a.b({0x2F, 0xE6, 0x0F, 0xB0, 0x47});  // CPL; AND 0x0F; OR B; LD B,A
    a.ld_a(0x30);
    a.ldh_put(0x00);
    a.get(kOldPad);
    a.b({0x2F, 0xA0});  // CPL; AND B
    a.ldh_put(0x8C);
    a.b({0x78});
    a.put(kOldPad);
    a.ldh_put(0x8B);
    a.b({RET});

    // Her code, BC = her slot: the pad read with her slot in BC (the layer
    // sees her under the player's control), a pixel a frame each way.
    a.label("walk");
    a.ldh_get(0x8B);
    a.b({0x57});  // LD D,A
    a.field(52);
    a.b({0xCB, 0x62});  // BIT 4,D: Right
    a.jr(JR_Z, "no_right");
    a.b({0x7E, 0xFE, kMaxX});
    a.jr(JR_NC, "no_right");
    a.b({0x34});
    a.label("no_right");
    a.b({0xCB, 0x6A});  // BIT 5,D: Left
    a.jr(JR_Z, "no_left");
    a.b({0x7E, 0xFE, uint8_t(kMinX + 1)});
    a.jr(JR_C, "no_left");
    a.b({0x35});
    a.label("no_left");
    a.field(55);
    a.b({0xCB, 0x72});  // BIT 6,D: Up
    a.jr(JR_Z, "no_up");
    a.b({0x7E, 0xFE, 17});
    a.jr(JR_C, "no_up");
    a.b({0x35});
    a.label("no_up");
    a.b({0xCB, 0x7A});  // BIT 7,D: Down
    a.jr(JR_Z, "no_down");
    a.b({0x7E, 0xFE, 112});
    a.jr(JR_NC, "no_down");
    a.b({0x34});
    a.label("no_down");
    a.b({RET});

    // The text box, BC = its object: A starts the text; on the frames the
    // box's AND 7 of the frame count lets through, the running wait goes
    // down by one, and each letter after it waits as the script's wait
    // operation says, through the dispatch at 0x1345.
    a.label("text");
    a.ldh_get(0x8C);
    a.b({0xE6, 0x01});
    a.jr(JR_Z, "text_on");
    a.get(kTextRunning);
    a.b({0xB7});
    a.jr(JR_NZ, "text_on");
    a.ld_a(1);
    a.put(kTextRunning);
    a.b({0xAF});
    a.put(kShown);
    a.field(23);
    a.b({0x77});
    a.copy16(kFrame, kTextBegan);
    a.label("text_on");
    a.get(kTextRunning);
    a.b({0xB7, RET_Z});
    a.rom_bank(0x1A);
    a.get(kFrame);
    a.call(0x70CB);
    a.b({0x5F});  // LD E,A
    a.rom_bank(1);
    a.b({0x7B, 0xB7, RET_NZ});
    a.field(23);
    a.b({0x7E, 0xB7});
    a.jr(JR_Z, "letter");
    a.b({0x35, RET_NZ});
    a.label("letter");
    a.get(kShown);
    a.b({0x3C});
    a.put(kShown);
    a.b({0xFE, uint8_t(kLetters)});
    a.jr(JR_NC, "text_done");
    a.get(0x55F8);  // the wait's length in frames
    a.b({0x57});
    a.field(23);
    a.b({0x72});  // LD (HL),D
    a.ld_a(0x1C);
    a.b({0x11, 0xF7, 0x55, 0xC5});  // LD DE,0x55F7; PUSH BC
    a.call(0x1345);
    a.b({0xC1});  // POP BC
    a.field(23);
    a.b({0x7E, 0xB7});
    a.jr(JR_Z, "letter");
    a.b({RET});
    a.label("text_done");
    a.b({0xAF});
    a.put(kTextRunning);
    a.copy16(kFrame, kTextEnded);
    a.get(kTexts);
    a.b({0x3C});
    a.put(kTexts);
    a.b({RET});

    // Her sprite into the shadow page the next DMA does not copy, BC = her.
    a.label("sprite");
    a.field(52);
    a.b({0x7E, 0xC6, 8, 0x5F});  // E = X
    a.field(55);
    a.b({0x7E, 0xC6, 16, 0x57});  // D = Y
    a.get(kForm);
    a.b({0xFE, 6});
    a.jr(JR_C, "form_known");
    a.b({0xAF});
    a.label("form_known");
    a.b({0x4F});  // C = form
    a.wram_bank(7);
    a.ldh_get(0x81);
    a.b({0xEE, 0x0F, 0x67, 0x2E, 0x00});  // XOR 0x0F (0xD7 <-> 0xD8); LD H,A; LD L,0
    a.b({0x7A, 0x22, 0x7B, 0x22, 0x79, 0xC6, 0x20, 0x22, 0x79, 0x77});
    a.b({0x7C});
    a.ldh_put(0xD9);
    a.wram_bank(3);
    a.b({RET});

    // A frame whose work takes about one and a half frames.
    a.label("long_work");
    a.b({0x01, 0xB2, 0x0E});  // 3762 turns of 28 cycles
    a.label("long_turn");
    a.b({0x0B, 0x78, 0xB1});
    a.jr(JR_NZ, "long_turn");
    a.inc16(kBusyFrames);
    a.b({RET});

    // The game's heal routine left its mark: hearts full, ten gems paid.
    a.label("heal");
    a.get(kHealMark);
    a.b({0xFE, 0x5A, RET_NZ, 0xAF});
    a.put(kHealMark);
    a.get(kHeartsMax);
    a.put(kHearts);
    a.get(kGems);
    a.b({0xD6, 10});
    a.put(kGems);
    a.get(uint16_t(kGems + 1));
    a.b({0xDE, 0x00});
    a.put(uint16_t(kGems + 1));
    a.get(kHeals);
    a.b({0x3C});
    a.put(kHeals);
    a.b({RET});

    // The window's cells, in VBlank: the letters shown, then the hearts.
    a.label("window");
    a.b({0xAF});
    a.ldh_put(0x4F);
    a.get(kShown);
    a.b({0x4F, 0x06, uint8_t(kLetters), 0x21, 0x01, 0x9C, 0x11});  // C = shown; B; HL = 0x9C01; DE
    a.ref("text_tiles");
    a.label("cell");
    a.b({0x1A, 0x13, 0x0C, 0x0D});  // LD A,(DE); INC DE; INC C; DEC C: Z once every letter shown is drawn
    a.jr(JR_NZ, "cell_letter");
    a.b({0xAF});
    a.jr(JR, "cell_put");
    a.label("cell_letter");
    a.b({0x0D});
    a.label("cell_put");
    a.b({0x22, 0x05});
    a.jr(JR_NZ, "cell");
    a.get(kHearts);
    a.b({0x4F});
    a.get(kHeartsMax);
    a.b({0xB7, RET_Z, 0xFE, 9});
    a.jr(JR_C, "hearts_max");
    a.ld_a(8);
    a.label("hearts_max");
    a.b({0x47, 0x21, 0x21, 0x9C});  // B = hearts at most; HL = 0x9C21
    a.label("heart");
    a.b({0x0C, 0x0D, 0x3E, 0x11});  // LD A,0x11: an empty heart
    a.jr(JR_Z, "heart_put");
    a.b({0x3E, 0x10, 0x0D});  // a full one
    a.label("heart_put");
    a.b({0x22, 0x05});
    a.jr(JR_NZ, "heart");
    a.b({RET});

    a.label("bg_palette");
    a.b({0x21});
    a.ref("bg_colours");
    a.b({0x06, 8});
    a.label("bg_loop");
    a.b({0x2A});
    a.ldh_put(0x69);
    a.b({0x05});
    a.jr(JR_NZ, "bg_loop");
    a.b({RET});
    a.label("obj_palettes");
    a.b({0x21});
    a.ref("obj_colours");
    a.b({0x06, 48});
    a.label("obj_loop");
    a.b({0x2A});
    a.ldh_put(0x6B);
    a.b({0x05});
    a.jr(JR_NZ, "obj_loop");
    a.b({RET});

    // Every other routine of the layer-sites loop, once: its first call
    // here, then the loop itself from its second.
    a.label("sweep");
    for (uint8_t byte : first) a.b({byte});
    a.b({JP, uint8_t(second), uint8_t(second >> 8)});

    // ---- Data ----
    a.label("dma_routine");
    a.b({0x3E, 0xD7, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});
    a.label("text_tiles");
    for (const char c : std::string(kText)) a.b({glyph_tile(c)});
    a.label("bg_colours");
    for (uint16_t c : kBgPalette) a.w(c);
    a.label("obj_colours");
    for (uint16_t c : kFormColours) {
        a.w(0x0000);
        a.w(0x0000);
        a.w(0x4210);
        a.w(c);
    }
    return a.finish();
}

bool write_input(const char* from, const char* to, const std::set<uint32_t>& banked) {
    std::ifstream in(from);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", from);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::set<uint32_t> listed;
    {
        std::istringstream lines(text.str());
        std::string line;
        unsigned bank = 0, at = 0;
        while (std::getline(lines, line))
            if (std::sscanf(line.c_str(), "entry %x:%x", &bank, &at) == 2) listed.insert(bank << 16 | at);
    }
    text << "\n# The banked routines the play cartridge's frame calls.\n";
    for (uint32_t key : banked) {
        if (listed.count(key)) continue;
        char line[32];
        std::snprintf(line, sizeof line, "entry %02X:%04X\n", unsigned(key >> 16), unsigned(key & 0xFFFF));
        text << line;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: write failed\n", to);
        return false;
    }
    return true;
}

// The play code over filler of bank 0, the loop made the frame's sweep.
bool grow_the_code(std::vector<uint8_t>& rom, std::set<uint32_t>* banked) {
    if (!shapes_hold(rom)) return false;
    const Loop loop = find_loop(rom);
    if (loop.records.size() < 2) return fail("the layer-sites loop is not where the play code expects it");
    const size_t end = loop.records.back() + kRecord;
    const uint16_t tiles_at = uint16_t((end + 3 + 15) & ~size_t(15));
    const uint16_t code_at = uint16_t(tiles_at + kTilesSize);
    if (code_at >= kCodeEnd) return fail("the layer-sites loop leaves no room for the play code");
    for (size_t i = end + 3; i < kCodeEnd; ++i)
        if (rom[i] != kFiller) return fail("the play code's place in bank 0 is not filler");

    std::vector<uint8_t> first(rom.begin() + loop.records[0], rom.begin() + loop.records[0] + kRecord);
    Asm a(code_at);
    uint16_t init = 0;
    if (!play_code(a, tiles_at, first, loop.records[1], &init)) return false;
    if (code_at + a.bytes().size() > kCodeEnd) return fail("the play code does not fit");
    const std::vector<uint8_t> t = tiles();
    std::copy(t.begin(), t.end(), rom.begin() + tiles_at);
    std::copy(a.bytes().begin(), a.bytes().end(), rom.begin() + code_at);

    // The sweep's own copy of the first record, the loop's record beside
    // it; the file menu's hooks out of the frame altogether.
    auto take_out = [&](uint16_t record) {
        const uint8_t bank = record_bank(rom, record);
        const uint16_t target = record_target(rom, record);
        if (frame_site(bank, target) || file_site(bank, target))
            std::fill(rom.begin() + long(record + 20), rom.begin() + long(record + 23), 0x00);  // NOPs
    };
    take_out(a.at("sweep"));
    for (size_t i = 1; i < loop.records.size(); ++i) take_out(loop.records[i]);
    // The banked routines the frame calls: the sweep's, the text box's
    // AND, and the object routine the slots' stubs name (the heroine's, and
    // whichever slot a test brings to life with it).
    for (const uint16_t r : loop.records) {
        const uint16_t target = record_target(rom, r);
        if (target >= 0x4000 && target < 0x8000 && rom[r + 20] == CALL)
            banked->insert(uint32_t(record_bank(rom, r)) << 16 | target);
    }
    banked->insert(0x1A70CB);
    banked->insert(0x054200);
    rom[end] = RET;
    rom[end + 1] = rom[end + 2] = 0x00;
    rom[loop.start] = JP;
    rom[loop.start + 1] = uint8_t(init);
    rom[loop.start + 2] = uint8_t(init >> 8);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kestrun-make-sites-play-rom SITES.gbc SITES.input OUT.gbc OUT.input\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || rom.size() < 0x8000 || rom.size() > size_t(kBanks) * 0x4000) {
        std::fprintf(stderr, "%s: not a cartridge this tool can grow\n", argv[1]);
        return 1;
    }
    std::set<uint32_t> banked;
    if (!grow_the_code(rom, &banked)) return 1;
    rom.resize(size_t(kBanks) * 0x4000, kFiller);
    rom[0x148] = 0x07;  // 256 banks
    // The pieces placed once over zeros and once over filler: the bytes
    // they set are those both images agree on.
    gamefix::Image zeros(kBanks), filler(kBanks);
    std::fill(filler.bytes.begin(), filler.bytes.end(), kFiller);
    place_pieces(zeros);
    place_pieces(filler);
    size_t placed = 0;
    for (size_t i = 0; i < rom.size(); ++i) {
        if ((i >= kHeaderStart && i < kHeaderEnd) || zeros.bytes[i] != filler.bytes[i]) continue;
        const uint8_t want = filler.bytes[i];
        if (rom[i] != kFiller && rom[i] != want) {
            std::fprintf(stderr, "%02zX:%04zX holds 0x%02X of the cartridge, the game data needs 0x%02X\n",
                         i / 0x4000, i < 0x4000 ? i : 0x4000 + i % 0x4000, rom[i], want);
            return 1;
        }
        rom[i] = want;
        ++placed;
    }
    if (!placed || !vellora_rom_is_game(rom.data(), rom.size())) {
        std::fprintf(stderr, "the grown cartridge does not pass the game gate\n");
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: write failed\n", argv[3]);
        return 1;
    }
    return write_input(argv[2], argv[4], banked) ? 0 : 1;
}
