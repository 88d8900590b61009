// Writes three 32 KiB cartridges that never leave a tight loop, each with its
// generator input, for the test that runs them for many frames on their
// translated code:
//   loop_self     JR to itself
//   loop_pair     two functions jumping to each other with JP
//   loop_forward  a loop through a forwarding wrapper: a function jumps into
//                 an entry that lies inside a larger block, which jumps back
// and a fourth whose input names immediate-override sites in both windows:
//   overrides     LD A,n, CP n, LD B,n, ADD A,n, LD (HL),n at listed sites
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

    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the loop cartridges into %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
