// Writes the generated half of the opcode gauntlet: one test case per SM83
// opcode (every legal primary opcode and all 256 CB opcodes), the input
// vectors, and the result checksum each case must produce.
//
//   kestrun-gauntlet-gen OUT_DIR
//
// writes cases_w0.s (the cases in the home bank), cases_w1.s (the same cases
// in a switchable bank), tables.s (vectors, case kinds, expected checksums),
// names.s (disassembly of every case for the failure lines) and sweeps.s
// (exhaustive DAA and 8-bit ALU sweeps).
//
// The expected checksums come from the small SM83 model below, written from
// the documented behaviour of each instruction. It is deliberately separate
// from the runtime's interpreter: the gauntlet is the place where the two
// meet, and a case that fails names the opcode so that either side can be
// examined.
//
// How a case runs on the Game Boy (see gauntlet.s for the harness):
//   for each vector of its kind: vec_load sets AF BC DE HL (and memory),
//   the instruction runs, vec_store folds the registers (and memory) into a
//   16-bit checksum h = h * 33 + byte, starting at 0x1505.
// Kinds:
//   REG   registers only; SP is the harness stack.
//   MEM   BC, DE and HL point into a scratch page; the bytes they point at,
//         two HRAM bytes and one work-RAM byte are set per vector and folded
//         in after the instruction.
//   SPA   SP arithmetic: SP = vector HL and HL = vector BC before the
//         instruction; SP is folded in after it.
//   SPM   stack memory: SP = 0xC280 over eight vector bytes; SP and those
//         bytes are folded in after it.
//   FLOW  jumps, calls and returns: C holds a marker of the path taken.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- harness constants (must agree with gauntlet.inc)
constexpr uint16_t kCaseSp = 0xCF00;   // SP while a REG/MEM/FLOW case runs
// A PUSH from here writes 0xC27F and 0xC27E, and a POP reads 0xC280 and 0xC281. The vector bytes
// cover 0xC27C to 0xC283, so a stray access up to two bytes further out on either side changes the
// checksum too.
constexpr uint16_t kStackScratch = 0xC280;
// kHram1 has to be kHram0 + 1, because LD (FF90h),SP writes both bytes and the MEM kind folds in
// both. kWramByte lies below the 0xC1 page that the register pointers use, so no vector can make
// them meet.
constexpr uint16_t kHram0 = 0xFF90, kHram1 = 0xFF91, kWramByte = 0xC0F0;
constexpr uint16_t kHashSeed = 0x1505;

// The numbers are written out in the case_kind table, so they are part of the generated data. Zero
// also has to stay the value for no case, since main starts its table of kinds zeroed.
enum Kind : uint8_t { K_NONE = 0, K_REG = 1, K_MEM = 2, K_SPA = 3, K_SPM = 4, K_FLOW = 5 };
// Sixteen vectors are enough to walk the four flags through every combination. The REG kind adds
// eight more with a random F, and FLOW reuses the first sixteen REG vectors.
constexpr int kRegVectors = 24, kFlowVectors = 16, kMemVectors = 16, kSpmVectors = 16;

// ---- a small SM83 model: everything but control flow, HALT and STOP
struct Machine {
  uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
  uint16_t sp = 0;
  // Cells are int rather than uint8_t so that -1 can mean never written, which no byte value can.
  // Reading such a cell throws, so a checksum cannot quietly depend on memory the vectors did not
  // set.
  std::array<int, 65536> mem{};
  Machine() { mem.fill(-1); }

  uint8_t read(uint16_t addr) const {
    if (mem[addr] < 0) {
      char msg[64];
      std::snprintf(msg, sizeof msg, "model read of unset memory %04X", addr);
      throw std::runtime_error(msg);
    }
    return static_cast<uint8_t>(mem[addr]);
  }
  void write(uint16_t addr, uint8_t v) { mem[addr] = v; }
  uint16_t bc() const { return uint16_t(b << 8 | c); }
  uint16_t de() const { return uint16_t(d << 8 | e); }
  uint16_t hl() const { return uint16_t(h << 8 | l); }
  void set_hl(uint16_t v) { h = uint8_t(v >> 8), l = uint8_t(v); }
  bool fz() const { return f & 0x80; }
  bool fc() const { return f & 0x10; }
  void flags(bool z, bool n, bool hc, bool cy) {
    f = uint8_t((z ? 0x80 : 0) | (n ? 0x40 : 0) | (hc ? 0x20 : 0) | (cy ? 0x10 : 0));
  }

  // r8 index: B C D E H L (HL) A
  uint8_t get8(int r) {
    switch (r) {
      case 0: return b;
      case 1: return c;
      case 2: return d;
      case 3: return e;
      case 4: return h;
      case 5: return l;
      // Index 6 goes through the current HL, so the caller must have set that byte. LD H,(HL)
      // works because step fetches the value here before set8 changes H.
      case 6: return read(hl());
      default: return a;
    }
  }
  void set8(int r, uint8_t v) {
    switch (r) {
      case 0: b = v; break;
      case 1: c = v; break;
      case 2: d = v; break;
      case 3: e = v; break;
      case 4: h = v; break;
      case 5: l = v; break;
      case 6: write(hl(), v); break;
      default: a = v; break;
    }
  }
  // Index 3 means SP here, while PUSH and POP use the same two bits for AF. step therefore treats
  // 0xF1 and 0xF5 on their own and never sends them through this numbering.
  uint16_t get16(int rr) const {  // BC DE HL SP
    switch (rr) {
      case 0: return bc();
      case 1: return de();
      case 2: return hl();
      default: return sp;
    }
  }
  void set16(int rr, uint16_t v) {
    switch (rr) {
      case 0: b = uint8_t(v >> 8), c = uint8_t(v); break;
      case 1: d = uint8_t(v >> 8), e = uint8_t(v); break;
      case 2: set_hl(v); break;
      default: sp = v; break;
    }
  }
  // The high byte goes first, to the higher address: from SP = 0xC280 it lands at 0xC27F, the low
  // byte at 0xC27E, and SP ends at 0xC27E.
  void push16(uint16_t v) {
    write(--sp, uint8_t(v >> 8));
    write(--sp, uint8_t(v));
  }
  uint16_t pop16() {
    // Two statements fix the order of the reads. Within one expression the two increments of sp
    // would have no defined order.
    uint16_t lo = read(sp++);
    uint16_t hi = read(sp++);
    return uint16_t(hi << 8 | lo);
  }

  // op is bits 3 to 5 of the opcode, the same for the register and the immediate forms, and kAlu
  // lists the names in this order. The sums are done in int, so a carry or borrow is still visible
  // before A is cut to eight bits.
  void alu(int op, uint8_t v) {
    const int cy = fc() ? 1 : 0;
    int r;
    switch (op) {
      case 0:  // ADD
        r = a + v;
        flags((r & 0xFF) == 0, false, (a & 0xF) + (v & 0xF) > 0xF, r > 0xFF);
        a = uint8_t(r);
        break;
      case 1:  // ADC
        r = a + v + cy;
        flags((r & 0xFF) == 0, false, (a & 0xF) + (v & 0xF) + cy > 0xF, r > 0xFF);
        a = uint8_t(r);
        break;
      case 2:  // SUB
      // CP is SUB without storing the result, so both share the flag code and only the write to A
      // depends on op.
      case 7:  // CP
        r = a - v;
        flags((r & 0xFF) == 0, true, (a & 0xF) < (v & 0xF), a < v);
        if (op == 2) a = uint8_t(r);
        break;
      case 3:  // SBC
        r = a - v - cy;
        // The carry is added to the operand before comparing, in int, so it cannot wrap. With A =
        // 10h, v = 0Fh and carry set, the result is 0: Z and H are set, but C is clear because 10h
        // is not below 0Fh + 1.
        flags((r & 0xFF) == 0, true, (a & 0xF) < (v & 0xF) + cy, a < v + cy);
        a = uint8_t(r);
        break;
      case 4:
        a &= v;
        // AND sets H, unlike XOR and OR below, which clear it.
        flags(a == 0, false, true, false);
        break;
      case 5:
        a ^= v;
        flags(a == 0, false, false, false);
        break;
      default:
        a |= v;
        flags(a == 0, false, false, false);
        break;
    }
  }

  // Corrects A to packed decimal from the flags of the addition or subtraction before it. Example
  // after an addition: A = 9Ah with H and C clear needs both 06h and 60h, 9Ah + 66h wraps to 00h,
  // and Z and C come out set.
  void daa() {
    const bool n = f & 0x40, hc = f & 0x20;
    bool cy = fc();
    uint8_t adjust = 0;
    // Both tests look at A as it was on entry, so adjust is collected first and applied once.
    // After a subtraction only the old H and C count, and the digit tests are skipped.
    if (hc || (!n && (a & 0x0F) > 9)) adjust |= 0x06;
    if (cy || (!n && a > 0x99)) {
      adjust |= 0x60;
      cy = true;
    }
    a = n ? uint8_t(a - adjust) : uint8_t(a + adjust);
    flags(a == 0, n, false, cy);
  }

  // Bits 6 and 7 pick the group, bits 3 to 5 the rotate or the bit number, bits 0 to 2 the
  // operand. Only the rotate group and BIT touch the flags; RES and SET leave F alone.
  void cb(uint8_t op) {
    const int r = op & 7, y = (op >> 3) & 7;
    uint8_t v = get8(r);
    // RL and RR shift the old carry in, so it is taken before flags overwrites F.
    const bool oldc = fc();
    switch (op >> 6) {
      case 0: {
        bool cy = false;
        switch (y) {
          case 0: cy = v & 0x80, v = uint8_t(v << 1 | (cy ? 1 : 0)); break;           // RLC
          case 1: cy = v & 1, v = uint8_t(v >> 1 | (cy ? 0x80 : 0)); break;           // RRC
          case 2: cy = v & 0x80, v = uint8_t(v << 1 | (oldc ? 1 : 0)); break;         // RL
          case 3: cy = v & 1, v = uint8_t(v >> 1 | (oldc ? 0x80 : 0)); break;         // RR
          case 4: cy = v & 0x80, v = uint8_t(v << 1); break;                          // SLA
          // Bit 7 is put back after the shift to keep the sign: 81h becomes C0h with carry set.
          case 5: cy = v & 1, v = uint8_t((v >> 1) | (v & 0x80)); break;              // SRA
          case 6: v = uint8_t(v << 4 | v >> 4); break;                                // SWAP
          default: cy = v & 1, v = uint8_t(v >> 1); break;                            // SRL
        }
        flags(v == 0, false, false, cy);
        set8(r, v);
        break;
      }
      case 1:  // BIT
        // C is kept, H is set, N is cleared, and Z is the inverse of the tested bit. Nothing is
        // written back, so BIT on (HL) only reads memory.
        f = uint8_t((f & 0x10) | 0x20 | ((v >> y) & 1 ? 0 : 0x80));
        break;
      case 2: set8(r, uint8_t(v & ~(1 << y))); break;
      default: set8(r, uint8_t(v | (1 << y))); break;
    }
  }

  // SP + signed e: flags from the unsigned low-byte addition
  uint16_t sp_plus(uint8_t e) {
    // The flags treat e as unsigned even when it is negative. For SP = C380h and e = C7h the low
    // bytes give 80h + C7h = 147h, so C is set, while the result is C380h - 39h = C347h. The
    // parameter hides the register of the same name.
    flags(false, false, (sp & 0xF) + (e & 0xF) > 0xF, (sp & 0xFF) + e > 0xFF);
    return uint16_t(sp + int8_t(e));
  }

  // Runs one instruction from code[pc...], returns its length.
  size_t step(const uint8_t* code) {
    const uint8_t op = code[0];
    // The two bytes after the opcode are read whatever its length, so the caller must make sure
    // they exist. run pads the code for this.
    const uint8_t n = code[1];
    const uint16_t nn = uint16_t(code[1] | code[2] << 8);
    // Source and target are the two three-bit fields: 66h has target 4 and source 6, LD H,(HL).
    // 76h would be a load from (HL) to (HL) in this scheme but is HALT, so it is kept out.
    if (op >= 0x40 && op < 0x80 && op != 0x76) {
      set8((op >> 3) & 7, get8(op & 7));
      return 1;
    }
    if (op >= 0x80 && op < 0xC0) {
      alu((op >> 3) & 7, get8(op & 7));
      return 1;
    }
    if ((op & 0xC7) == 0xC6) {
      alu((op >> 3) & 7, n);
      return 2;
    }
    if ((op & 0xC7) == 0x06) {
      set8((op >> 3) & 7, n);
      return 2;
    }
    if ((op & 0xC7) == 0x04 || (op & 0xC7) == 0x05) {
      const int r = (op >> 3) & 7;
      const uint8_t v = get8(r);
      const bool inc = (op & 7) == 4;
      const uint8_t res = inc ? uint8_t(v + 1) : uint8_t(v - 1);
      // INC and DEC keep C from before. H reports a carry out of the low nibble, 0Fh to 10h, or a
      // borrow into it, 10h to 0Fh.
      f = uint8_t((f & 0x10) | (res == 0 ? 0x80 : 0) | (inc ? 0 : 0x40) |
                  ((inc ? (v & 0xF) == 0xF : (v & 0xF) == 0) ? 0x20 : 0));
      set8(r, res);
      return 1;
    }
    if ((op & 0xCF) == 0x01) {
      set16(op >> 4, nn);
      return 3;
    }
    if ((op & 0xCF) == 0x03) {
      set16(op >> 4, uint16_t(get16(op >> 4) + 1));
      return 1;
    }
    if ((op & 0xCF) == 0x0B) {
      set16(op >> 4, uint16_t(get16(op >> 4) - 1));
      return 1;
    }
    if ((op & 0xCF) == 0x09) {
      const uint16_t x = hl(), y = get16(op >> 4);
      // Z survives a 16-bit add. H is the carry out of bit 11 and C out of bit 15: 0FFFh + 0001h
      // sets H and leaves C clear.
      f = uint8_t((f & 0x80) | (((x & 0xFFF) + (y & 0xFFF)) > 0xFFF ? 0x20 : 0) |
                  (x + y > 0xFFFF ? 0x10 : 0));
      set_hl(uint16_t(x + y));
      return 1;
    }
    if ((op & 0xCF) == 0xC1) {
      const uint16_t v = pop16();
      // The low four bits of F do not exist on the CPU, so they are dropped here. If they stayed,
      // a later PUSH AF or the fold of F would show them.
      if (op == 0xF1) a = uint8_t(v >> 8), f = uint8_t(v & 0xF0);
      else set16(op >> 4 & 3, v);
      return 1;
    }
    if ((op & 0xCF) == 0xC5) {
      push16(op == 0xF5 ? uint16_t(a << 8 | f) : get16(op >> 4 & 3));
      return 1;
    }
    switch (op) {
      case 0x00: case 0xF3: case 0xFB: return 1;
      case 0x02: write(bc(), a); return 1;
      case 0x12: write(de(), a); return 1;
      case 0x22: write(hl(), a); set_hl(uint16_t(hl() + 1)); return 1;
      case 0x32: write(hl(), a); set_hl(uint16_t(hl() - 1)); return 1;
      case 0x0A: a = read(bc()); return 1;
      case 0x1A: a = read(de()); return 1;
      case 0x2A: a = read(hl()); set_hl(uint16_t(hl() + 1)); return 1;
      case 0x3A: a = read(hl()); set_hl(uint16_t(hl() - 1)); return 1;
      // The four one-byte rotates of A always clear Z, even for a zero result, which sets them
      // apart from the same rotates under the CB prefix. RLA and RRA below read the old carry
      // before flags replaces it.
      case 0x07: { bool cy = a & 0x80; a = uint8_t(a << 1 | (cy ? 1 : 0)); flags(false, false, false, cy); return 1; }
      case 0x0F: { bool cy = a & 1; a = uint8_t(a >> 1 | (cy ? 0x80 : 0)); flags(false, false, false, cy); return 1; }
      case 0x17: { bool cy = a & 0x80; a = uint8_t(a << 1 | (fc() ? 1 : 0)); flags(false, false, false, cy); return 1; }
      case 0x1F: { bool cy = a & 1; a = uint8_t(a >> 1 | (fc() ? 0x80 : 0)); flags(false, false, false, cy); return 1; }
      case 0x27: daa(); return 1;
      // CPL sets N and H and leaves Z and C as they were.
      case 0x2F: a = uint8_t(~a); f |= 0x60; return 1;
      case 0x37: f = uint8_t((f & 0x80) | 0x10); return 1;
      case 0x3F: f = uint8_t((f & 0x80) | (fc() ? 0 : 0x10)); return 1;
      // Low byte first. With SP at 0xCF00 the case for this opcode leaves 00h at FF90 and CFh at
      // FF91.
      case 0x08: write(nn, uint8_t(sp)); write(uint16_t(nn + 1), uint8_t(sp >> 8)); return 3;
      case 0xE0: write(uint16_t(0xFF00 | n), a); return 2;
      case 0xF0: a = read(uint16_t(0xFF00 | n)); return 2;
      case 0xE2: write(uint16_t(0xFF00 | c), a); return 1;
      case 0xF2: a = read(uint16_t(0xFF00 | c)); return 1;
      case 0xEA: write(nn, a); return 3;
      case 0xFA: a = read(nn); return 3;
      case 0xE8: sp = sp_plus(n); return 2;
      case 0xF8: set_hl(sp_plus(n)); return 2;
      case 0xF9: sp = hl(); return 1;
      case 0xCB: cb(n); return 2;
      default: break;
    }
    // Jumps, calls, returns, HALT, STOP and illegal opcodes end up here. A FLOW opcode given
    // another kind by mistake thus stops the generator instead of producing a wrong checksum.
    char msg[48];
    std::snprintf(msg, sizeof msg, "model has no opcode %02X", op);
    throw std::runtime_error(msg);
  }

  void run(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> padded = code;
    // step looks two bytes past the opcode, so a one-byte instruction at the end of the code would
    // read outside the vector without this padding. The loop still stops at the original size, so
    // the zeros never run as NOPs.
    padded.resize(code.size() + 3, 0);
    for (size_t i = 0; i < code.size();) i += step(padded.data() + i);
  }
};

// ---- vectors
struct Lcg {
  uint32_t s;
  uint8_t next() {
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    s = s * 1103515245u + 12345u;
    return uint8_t(s >> 16);
  }
};

// Edge values that make carries, half carries and zero results likely.
const uint8_t kPool[] = {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0xFF, 0x99, 0x9A, 0xF0, 0x0A, 0x5A, 0xA5, 0x3C, 0x08, 0x90};

// The eight bytes of a vector are F A C B E D L H, the order in which POP takes them from memory.
// All generators share one rng, so one draw more or less here changes all vectors made after it,
// and with them the expected checksums.
std::vector<std::array<uint8_t, 8>> make_reg_vectors(Lcg& rng) {
  std::vector<std::array<uint8_t, 8>> out;
  for (int i = 0; i < kRegVectors; ++i) {
    std::array<uint8_t, 8> v{};
    // About half of the bytes come from the edge values. Either branch uses two draws, so the
    // choice itself does not shift the sequence.
    for (auto& x : v) x = (rng.next() & 1) ? kPool[rng.next() & 15] : rng.next();
    // the first sixteen walk every flag combination (the low nibble is junk
    // that POP AF must drop)
    v[0] = i < 16 ? uint8_t(i << 4 | (rng.next() & 0x0F)) : rng.next();
    out.push_back(v);
  }
  return out;
}

std::vector<std::array<uint8_t, 16>> make_mem_vectors(Lcg& rng) {
  std::vector<std::array<uint8_t, 16>> out;
  for (int i = 0; i < kMemVectors; ++i) {
    std::array<uint8_t, 16> v{};
    v[0] = uint8_t(i << 4 | (rng.next() & 0x0F));
    v[1] = (rng.next() & 1) ? kPool[rng.next() & 15] : rng.next();
    // Gives 01h to FEh. LD A,(HL+) and LD A,(HL-) can then move HL by one and stay in the scratch
    // page: C1FEh goes to C1FFh at most.
    auto low = [&] { return uint8_t(1 + rng.next() % 0xFE); };
    v[3] = v[5] = v[7] = 0xC1;
    // Written as separate assignments so the draws happen in a fixed order. The overlaps for
    // vectors 0 and 1 replace values afterwards and do not save a draw.
    v[2] = low(), v[4] = low(), v[6] = low();
    if (i == 0) v[4] = v[6] = v[2];   // all three pointers on one byte
    if (i == 1) v[4] = v[2];          // BC and DE alike
    for (int k = 8; k < 14; ++k) v[k] = (rng.next() & 1) ? kPool[rng.next() & 15] : rng.next();
    out.push_back(v);
  }
  return out;
}

std::vector<std::array<uint8_t, 16>> make_spm_vectors(Lcg& rng) {
  std::vector<std::array<uint8_t, 16>> out;
  for (int i = 0; i < kSpmVectors; ++i) {
    std::array<uint8_t, 16> v{};
    for (auto& x : v) x = rng.next();
    // The high nibble counts through all sixteen flag combinations, while the random low nibble
    // stays as junk. Bytes 8 to 15 of the vector are the stack bytes.
    v[0] = uint8_t(i << 4 | (v[0] & 0x0F));
    out.push_back(v);
  }
  return out;
}

// ---- checksum
struct Hash {
  uint16_t h = kHashSeed;
  // Arithmetic is modulo 65536 and the order of bytes counts. From the seed 5381, adding 01h gives
  // 5381 * 33 + 1 = 177574, which is kept as 46502, B5A6h.
  void add(uint8_t b) { h = uint16_t(h * 33 + b); }
};

// ---- the case list
enum class Flow { None, Jr, JrCc, Jp, JpCc, Call, CallCc, Ret, RetCc, Reti, JpHl, Rst };

struct Case {
  int id = 0;                    // 0x000-0x0FF primary, 0x100-0x1FF CB
  Kind kind = K_NONE;
  std::string name;
  // pre, op and post run back to back, in the model and in the emitted code alike. For FLOW cases
  // they are not used: emit_flow_body writes the transfer as mnemonics.
  std::vector<uint8_t> pre, op, post;
  Flow flow = Flow::None;
  // Uses the opcode's own two condition bits, so this index works for both kCc and cond_true. It
  // has no meaning for unconditional transfers.
  int cond = 0;                  // NZ Z NC C
  uint8_t rst = 0;
};

const char* kR8[] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* kR16[] = {"BC", "DE", "HL", "SP"};
const char* kR16s[] = {"BC", "DE", "HL", "AF"};
const char* kAlu[] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
const char* kCc[] = {"NZ", "Z", "NC", "C"};
const char* kCbRot[] = {"RLC ", "RRC ", "RL ", "RR ", "SLA ", "SRA ", "SWAP ", "SRL "};

std::string hex2(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02X", v & 0xFF);
  return t;
}
std::string hex4(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%04X", v & 0xFFFF);
  return t;
}

bool is_illegal(int op) {
  switch (op) {
    case 0xD3: case 0xDB: case 0xDD: case 0xE3: case 0xE4: case 0xEB:
    case 0xEC: case 0xED: case 0xF4: case 0xFC: case 0xFD: return true;
    default: return false;
  }
}

// Immediates used by the cases: fixed, but different per opcode so that an
// operand fetched from the wrong place shows.
uint8_t imm8_for(int op) { return uint8_t(0x3B + op * 7); }
// Multiplying by 0101h moves both bytes with the opcode: opcode 11h gets 1234h + 1111h = 2345h, so
// swapped or misplaced operand bytes show up.
uint16_t imm16_for(int op) { return uint16_t(0x1234 + op * 0x0101); }

// Decodes the opcode by its bit fields, from the regular groups down to a switch for the single
// ones. A case left at K_NONE is dropped by main, so the kind decides both whether an opcode is
// tested and which state is folded in.
Case primary_case(int op) {
  Case c;
  c.id = op;
  c.op = {uint8_t(op)};
  const int y = (op >> 3) & 7, z = op & 7, p = (op >> 4) & 3;
  auto mem_if = [&](bool m) { c.kind = m ? K_MEM : K_REG; };
  // HALT and STOP have cases of their own; the prefix belongs to the CB
  // cases; the eleven illegal opcodes lock the CPU up and are never run
  if (op == 0x76 || op == 0x10 || op == 0xCB || is_illegal(op)) return c;
  if (op >= 0x40 && op < 0x80) {
    c.name = std::string("LD ") + kR8[y] + "," + kR8[z];
    mem_if(y == 6 || z == 6);
  } else if (op >= 0x80 && op < 0xC0) {
    c.name = std::string(kAlu[y]) + kR8[z];
    mem_if(z == 6);
  } else if ((op & 0xC7) == 0xC6) {
    c.op.push_back(imm8_for(op));
    c.name = std::string(kAlu[y]) + hex2(c.op[1]) + "h";
    c.kind = K_REG;
  } else if ((op & 0xC7) == 0x06) {
    c.op.push_back(imm8_for(op));
    c.name = std::string("LD ") + kR8[y] + "," + hex2(c.op[1]) + "h";
    mem_if(y == 6);
  } else if ((op & 0xC7) == 0x04 || (op & 0xC7) == 0x05) {
    c.name = std::string(z == 4 ? "INC " : "DEC ") + kR8[y];
    mem_if(y == 6);
  } else if ((op & 0xCF) == 0x01) {
    // LD SP,nn gets a value of its own and the SPA kind, because the REG kind does not fold in SP
    // and would miss a wrong load.
    const uint16_t v = p == 3 ? uint16_t(0xC2A7) : imm16_for(op);
    c.op.push_back(uint8_t(v)), c.op.push_back(uint8_t(v >> 8));
    c.name = std::string("LD ") + kR16[p] + "," + hex4(v) + "h";
    c.kind = p == 3 ? K_SPA : K_REG;
  } else if ((op & 0xCF) == 0x03 || (op & 0xCF) == 0x0B || (op & 0xCF) == 0x09) {
    c.name = std::string((op & 0xCF) == 0x03 ? "INC " : (op & 0xCF) == 0x0B ? "DEC " : "ADD HL,") + kR16[p];
    // Register pair 3 is SP, so INC SP, DEC SP and ADD HL,SP need the kind that loads SP from a
    // vector.
    c.kind = p == 3 ? K_SPA : K_REG;
  } else if ((op & 0xCF) == 0xC1 || (op & 0xCF) == 0xC5) {
    c.name = std::string((op & 0xCF) == 0xC1 ? "POP " : "PUSH ") + kR16s[p];
    c.kind = K_SPM;
  } else if (op == 0x18 || (op & 0xE7) == 0x20) {
    c.flow = op == 0x18 ? Flow::Jr : Flow::JrCc;
    c.cond = (op >> 3) & 3;
    c.name = op == 0x18 ? "JR e" : std::string("JR ") + kCc[c.cond] + ",e";
    c.kind = K_FLOW;
  } else if (op == 0xC3 || (op & 0xE7) == 0xC2) {
    c.flow = op == 0xC3 ? Flow::Jp : Flow::JpCc;
    c.cond = (op >> 3) & 3;
    c.name = op == 0xC3 ? "JP nn" : std::string("JP ") + kCc[c.cond] + ",nn";
    c.kind = K_FLOW;
  } else if (op == 0xCD || (op & 0xE7) == 0xC4) {
    c.flow = op == 0xCD ? Flow::Call : Flow::CallCc;
    c.cond = (op >> 3) & 3;
    c.name = op == 0xCD ? "CALL nn" : std::string("CALL ") + kCc[c.cond] + ",nn";
    c.kind = K_FLOW;
  } else if (op == 0xC9 || (op & 0xE7) == 0xC0) {
    c.flow = op == 0xC9 ? Flow::Ret : Flow::RetCc;
    c.cond = (op >> 3) & 3;
    c.name = op == 0xC9 ? "RET" : std::string("RET ") + kCc[c.cond];
    c.kind = K_FLOW;
  } else if ((op & 0xC7) == 0xC7) {
    c.flow = Flow::Rst;
    c.rst = uint8_t(op & 0x38);
    c.name = "RST " + hex2(c.rst) + "h";
    c.kind = K_FLOW;
  } else {
    c.kind = K_REG;
    switch (op) {
      case 0x00: c.name = "NOP"; break;
      case 0x02: c.name = "LD (BC),A"; c.kind = K_MEM; break;
      case 0x12: c.name = "LD (DE),A"; c.kind = K_MEM; break;
      case 0x22: c.name = "LD (HL+),A"; c.kind = K_MEM; break;
      case 0x32: c.name = "LD (HL-),A"; c.kind = K_MEM; break;
      case 0x0A: c.name = "LD A,(BC)"; c.kind = K_MEM; break;
      case 0x1A: c.name = "LD A,(DE)"; c.kind = K_MEM; break;
      case 0x2A: c.name = "LD A,(HL+)"; c.kind = K_MEM; break;
      case 0x3A: c.name = "LD A,(HL-)"; c.kind = K_MEM; break;
      case 0x07: c.name = "RLCA"; break;
      case 0x0F: c.name = "RRCA"; break;
      case 0x17: c.name = "RLA"; break;
      case 0x1F: c.name = "RRA"; break;
      case 0x27: c.name = "DAA"; break;
      case 0x2F: c.name = "CPL"; break;
      case 0x37: c.name = "SCF"; break;
      case 0x3F: c.name = "CCF"; break;
      case 0x08:
        // Writes two bytes, FF90 and FF91, and the MEM kind checks both.
        c.op = {0x08, uint8_t(kHram0), uint8_t(kHram0 >> 8)};
        c.name = "LD (FF90h),SP";
        c.kind = K_MEM;
        break;
      case 0xE0: c.op = {0xE0, uint8_t(kHram0)}; c.name = "LDH (90h),A"; c.kind = K_MEM; break;
      case 0xF0: c.op = {0xF0, uint8_t(kHram0)}; c.name = "LDH A,(90h)"; c.kind = K_MEM; break;
      case 0xE2:
        // 0Eh is LD C,n. The vector's own C is half of a pointer into the scratch page, so it is
        // replaced with 91h to make the port address FF91, a byte that the vector sets.
        c.pre = {0x0E, uint8_t(kHram1)};
        c.name = "LD (C),A";
        c.kind = K_MEM;
        break;
      case 0xF2:
        c.pre = {0x0E, uint8_t(kHram1)};
        c.name = "LD A,(C)";
        c.kind = K_MEM;
        break;
      case 0xEA: c.op = {0xEA, uint8_t(kWramByte), uint8_t(kWramByte >> 8)}; c.name = "LD (C0F0h),A"; c.kind = K_MEM; break;
      case 0xFA: c.op = {0xFA, uint8_t(kWramByte), uint8_t(kWramByte >> 8)}; c.name = "LD A,(C0F0h)"; c.kind = K_MEM; break;
      case 0xE8: c.op = {0xE8, 0xC7}; c.name = "ADD SP,-39h"; c.kind = K_SPA; break;
      case 0xF8: c.op = {0xF8, 0x2D}; c.name = "LD HL,SP+2Dh"; c.kind = K_SPA; break;
      case 0xF9: c.name = "LD SP,HL"; c.kind = K_SPA; break;
      case 0xF3: c.name = "DI"; break;
      // EI takes effect only after the instruction that follows it, so a DI placed there keeps
      // interrupts from ever being accepted.
      case 0xFB: c.name = "EI"; c.post = {0xF3}; break;
      case 0xD9: c.name = "RETI"; c.flow = Flow::Reti; c.kind = K_FLOW; break;
      case 0xE9: c.name = "JP HL"; c.flow = Flow::JpHl; c.kind = K_FLOW; break;
      default: c.kind = K_NONE; break;  // HALT, STOP, the CB prefix, illegal
    }
  }
  // The order matters: SP must take HL before H and L are overwritten. Without the new HL, ADD
  // HL,SP would always add a number to itself and LD SP,HL would change nothing.
  if (c.kind == K_SPA) c.pre = {0xF9, 0x60, 0x69};  // SP = HL, HL = BC
  // 31h is LD SP,nn. It replaces the harness stack just before the instruction, after vec_load has
  // returned.
  if (c.kind == K_SPM) c.pre = {0x31, uint8_t(kStackScratch), uint8_t(kStackScratch >> 8)};
  return c;
}

// Every CB opcode is legal, so each of the 256 gives a case. Its id starts at 100h to keep it
// apart from the primary opcode with the same second byte.
Case cb_case(int op) {
  Case c;
  c.id = 0x100 + op;
  c.op = {0xCB, uint8_t(op)};
  const int y = (op >> 3) & 7, z = op & 7;
  switch (op >> 6) {
    case 0: c.name = std::string(kCbRot[y]) + kR8[z]; break;
    case 1: c.name = "BIT " + std::to_string(y) + "," + kR8[z]; break;
    case 2: c.name = "RES " + std::to_string(y) + "," + kR8[z]; break;
    default: c.name = "SET " + std::to_string(y) + "," + kR8[z]; break;
  }
  c.kind = z == 6 ? K_MEM : K_REG;
  return c;
}

struct Vectors {
  std::vector<std::array<uint8_t, 8>> reg;
  std::vector<std::array<uint8_t, 16>> mem, spm;
};

void load_regs(Machine& m, const uint8_t* v) {
  // Drops the low nibble of F as POP AF does, so the model starts from the state the CPU would
  // have.
  m.f = v[0] & 0xF0, m.a = v[1], m.c = v[2], m.b = v[3], m.e = v[4], m.d = v[5], m.l = v[6], m.h = v[7];
}
// Same order as in the vectors. It is part of the checksum, so vec_store has to fold in the same
// sequence.
void fold_regs(Hash& hash, const Machine& m) {
  for (uint8_t x : {m.f, m.a, m.c, m.b, m.e, m.d, m.l, m.h}) hash.add(x);
}

bool cond_true(const Machine& m, int cond) {
  switch (cond) {
    case 0: return !m.fz();
    case 1: return m.fz();
    case 2: return !m.fc();
    default: return m.fc();
  }
}

// Runs the case in the model over each vector of its kind and folds the results into one hash.
// Each vector starts with a new Machine, so memory from one cannot leak into the next, while the
// hash carries on across all of them.
uint16_t case_hash(const Case& c, const Vectors& vec) {
  Hash hash;
  std::vector<uint8_t> code = c.pre;
  code.insert(code.end(), c.op.begin(), c.op.end());
  code.insert(code.end(), c.post.begin(), c.post.end());
  switch (c.kind) {
    case K_REG:
      for (const auto& v : vec.reg) {
        Machine m;
        load_regs(m, v.data());
        m.sp = kCaseSp;
        m.run(code);
        fold_regs(hash, m);
      }
      break;
    case K_MEM:
      for (const auto& v : vec.mem) {
        Machine m;
        load_regs(m, v.data());
        m.sp = kCaseSp;
        // The addresses are saved because the instruction may change the registers. In the LD
        // (C),A case C becomes 91h, and BC read afterwards would point at C191h, which may never
        // have been set and would then throw.
        const uint16_t bc = m.bc(), de = m.de(), hl = m.hl();
        m.write(bc, v[8]);
        m.write(de, v[9]);
        // When pointers coincide, the last write wins. In vector 0 all three are equal, so the
        // byte holds v[10], and the harness must store in the same order to agree.
        m.write(hl, v[10]);
        m.write(kHram0, v[11]);
        m.write(kHram1, v[12]);
        m.write(kWramByte, v[13]);
        m.run(code);
        fold_regs(hash, m);
        for (uint16_t a : {bc, de, hl, kHram0, kHram1, kWramByte}) hash.add(m.read(a));
      }
      break;
    case K_SPA:
      for (const auto& v : vec.reg) {
        Machine m;
        load_regs(m, v.data());
        m.sp = kCaseSp;
        m.run(code);
        fold_regs(hash, m);
        hash.add(uint8_t(m.sp));
        hash.add(uint8_t(m.sp >> 8));
      }
      break;
    case K_SPM:
      for (const auto& v : vec.spm) {
        Machine m;
        load_regs(m, v.data());
        m.sp = kCaseSp;
        // Places four bytes below the scratch SP and four from it upwards, so there is known data
        // on both sides for PUSH and POP.
        for (int k = 0; k < 8; ++k) m.write(uint16_t(kStackScratch - 4 + k), v[8 + k]);
        m.run(code);
        fold_regs(hash, m);
        hash.add(uint8_t(m.sp));
        hash.add(uint8_t(m.sp >> 8));
        for (int k = 0; k < 8; ++k) hash.add(m.read(uint16_t(kStackScratch - 4 + k)));
      }
      break;
    case K_FLOW:
      // No instruction runs in the model here. The expected result is the vector's registers with
      // C replaced by the marker, so a transfer that disturbs any other register or the flags
      // fails too.
      for (int i = 0; i < kFlowVectors; ++i) {
        Machine m;
        load_regs(m, vec.reg[i].data());
        bool taken = true;
        if (c.flow == Flow::JrCc || c.flow == Flow::JpCc || c.flow == Flow::CallCc || c.flow == Flow::RetCc)
          taken = cond_true(m, c.cond);
        m.c = taken ? 0xA5 : 0x5A;
        // The handler sets its own marker, so landing in the wrong one shows: RST 38h must give
        // A0h + 7 = A7h.
        if (c.flow == Flow::Rst) m.c = uint8_t(0xA0 + (c.rst >> 3));
        // Matches the LD HL,1234h that the emitted code runs after the jump. The real target
        // address differs between the two banks and cannot be part of a shared checksum.
        if (c.flow == Flow::JpHl) m.set_hl(0x1234);
        fold_regs(hash, m);
      }
      break;
    default: break;
  }
  return hash.h;
}

// ---- assembly output
void emit_bytes(std::ostream& out, const std::vector<uint8_t>& bytes) {
  // An empty pre or post must write nothing, since a .db without values would not be a valid line.
  if (bytes.empty()) return;
  out << "\t.db ";
  for (size_t i = 0; i < bytes.size(); ++i) out << (i ? ", " : "") << "0x" << hex2(bytes[i]);
  out << "\n";
}

std::string case_label(const std::string& prefix, const Case& c) {
  // hex2 keeps only the low byte, so id 1A3h becomes _cbA3. The prefix names the bank whose copy
  // of the case this is.
  return prefix + (c.id >= 0x100 ? "_cb" + hex2(c.id) : "_op" + hex2(c.id));
}

// The marker protocol of the FLOW cases: C = 0x5A before the transfer, 0xA5
// once the taken path has run (0xA0 + n / 8 from the handler of RST n).
void emit_flow_body(std::ostream& out, const std::string& prefix, const Case& c) {
  const std::string cc = kCc[c.cond];
  const std::string low = cc == "NZ" ? "nz" : cc == "Z" ? "z" : cc == "NC" ? "nc" : "c";
  // LD does not touch the flags, so a conditional transfer still sees those of the vector.
  out << "\tld c,#0x5A\n";
  switch (c.flow) {
    case Flow::Jr:
      // a forward jump over the marker, then a backward one onto it
      out << "\tjr 3$\n2$:\tld c,#0xA5\n\tjr 4$\n3$:\tjr 2$\n\tld c,#0x11\n4$:\n";
      break;
    case Flow::JrCc: out << "\tjr " << low << ",2$\n\tjr 3$\n2$:\tld c,#0xA5\n3$:\n"; break;
    case Flow::Jp: out << "\tjp 2$\n\tld c,#0x11\n2$:\tld c,#0xA5\n"; break;
    case Flow::JpCc: out << "\tjp " << low << ",2$\n\tjr 3$\n2$:\tld c,#0xA5\n3$:\n"; break;
    case Flow::Call: out << "\tcall 2$\n\tjr 3$\n2$:\tld c,#0xA5\n\tret\n3$:\n"; break;
    case Flow::CallCc: out << "\tcall " << low << ",2$\n\tjr 3$\n2$:\tld c,#0xA5\n\tret\n3$:\n"; break;
    // The marker is set in the caller, after the return, so it proves that RET came back to the
    // right place. The 11h load after RET is reached only if RET falls through.
    case Flow::Ret: out << "\tcall 2$\n\tld c,#0xA5\n\tjr 3$\n2$:\tret\n\tld c,#0x11\n3$:\n"; break;
    case Flow::RetCc:
      // not taken: drop the return address and go on with the marker unset
      out << "\tcall 2$\n\tld c,#0xA5\n\tjr 3$\n2$:\tret " << low << "\n\tinc sp\n\tinc sp\n3$:\n";
      break;
    // RETI also enables interrupts, so DI follows soon after the return, before the harness goes
    // on.
    case Flow::Reti: out << "\tcall 2$\n\tld c,#0xA5\n\tdi\n\tjr 3$\n2$:\treti\n3$:\n"; break;
    case Flow::JpHl:
      out << "\tld hl,#" << prefix << "_jphl_target\n\tjp (hl)\n\tld c,#0x11\n"
          << prefix << "_jphl_target::\n\tld c,#0xA5\n\tld hl,#0x1234\n";
      break;
    case Flow::Rst: out << "\trst 0x" << hex2(c.rst) << "\n"; break;
    default: break;
  }
}

// Each case loads its id into HL for case_begin, then loops over vec_load, the instruction and
// vec_store. The loop ends when vec_store returns with Z set. Both banks get the same case list
// and are held to the same checksums.
void emit_cases(std::ostream& out, const std::vector<Case>& cases, const std::string& prefix,
                const std::string& area) {
  out << "; Generated by kestrun-gauntlet-gen: every opcode case, run from "
      << (prefix == "w0" ? "the home bank" : "a switchable bank") << ".\n"
      << "\t.include \"gauntlet.inc\"\n\t.area " << area << "\n\n"
      << prefix << "_cases::\n";
  for (const Case& c : cases) {
    out << "\n; " << hex2(c.id >= 0x100 ? 0xCB : c.id) << (c.id >= 0x100 ? " " + hex2(c.id) : "")
        << "  " << c.name << "\n"
        << case_label(prefix, c) << ":\n"
        << "\tld hl,#0x" << hex4(c.id) << "\n\tcall case_begin\n";
    // JP HL needs a global label for its target, which ends the scope of
    // local labels, so its loop head is a named label too
    const std::string head = c.flow == Flow::JpHl ? case_label(prefix, c) + "_loop" : "1$";
    out << head << ":\tcall vec_load\n";
    if (c.kind == K_FLOW) {
      emit_flow_body(out, prefix, c);
      out << "\tcall vec_store\n\tjr nz," << head << "\n";
      continue;
    }
    emit_bytes(out, c.pre);
    emit_bytes(out, c.op);
    emit_bytes(out, c.post);
    // Stores SP right behind the eight register bytes, low byte first as the model folds it, then
    // returns to the harness stack. This must come before the call, which would otherwise push its
    // return address through the SP under test. Neither load changes the flags.
    if (c.kind == K_SPA || c.kind == K_SPM) out << "\tld (OUT+8),sp\n\tld sp,#CASE_SP\n";
    out << "\tcall vec_store\n\tjr nz,1$\n";
  }
  out << "\n\tjp case_finish\n";
}

// ---- exhaustive sweeps (one window only; they run from the special bank)
const uint8_t kSweepPool[8] = {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0xF0, 0xFF};
// Covers both signs: 01h, 0Fh, 10h and 7Fh move SP up, and the other four, from 80h (-128) to FFh
// (-1), move it down.
const uint8_t kSweepOffsets[8] = {0x01, 0x0F, 0x10, 0x7F, 0x80, 0xF0, 0xFF, 0x88};

// Walks A outside and the flags inside, 256 * 16 = 4096 steps. The loops must nest as in the
// emitted code, because the checksum depends on the order.
uint16_t daa_sweep_hash() {
  Hash hash;
  for (int a = 0; a < 256; ++a)
    for (int i = 0; i < 16; ++i) {
      Machine m;
      m.a = uint8_t(a), m.f = uint8_t(i << 4);
      m.daa();
      hash.add(m.a), hash.add(m.f);
    }
  return hash.h;
}

uint16_t alu_sweep_hash(int op) {
  Hash hash;
  for (int a = 0; a < 256; ++a)
    for (int i = 0; i < 16; ++i) {
      Machine m;
      // i carries two things: bit 0 is the carry in, the upper three bits select the operand. For
      // example i = 5 means carry set and kSweepPool[2], 0Fh.
      m.a = uint8_t(a), m.f = (i & 1) ? 0x10 : 0;
      m.alu(op, kSweepPool[i >> 1]);
      hash.add(m.a), hash.add(m.f);
    }
  return hash.h;
}

uint16_t sp_sweep_hash() {
  Hash hash;
  for (int a = 0; a < 256; ++a)
    for (uint8_t e : kSweepOffsets) {
      Machine m;
      m.sp = uint16_t(0xC300 | a);
      const uint16_t hl = m.sp_plus(e);
      hash.add(uint8_t(hl)), hash.add(uint8_t(hl >> 8)), hash.add(m.f);
      // SP is reset although sp_plus does not change it, mirroring the emitted code, which reloads
      // SP before ADD SP,e.
      m.sp = uint16_t(0xC300 | a);
      m.sp = m.sp_plus(e);
      hash.add(uint8_t(m.sp)), hash.add(uint8_t(m.sp >> 8)), hash.add(m.f);
    }
  return hash.h;
}

// Outer loop over A (sw_a 0..255), inner over sw_i 0..15, folding A and F.
void emit_sweep_loop(std::ostream& out, const std::string& label, const std::string& body,
                     uint16_t expected, const std::string& title) {
  // The body must leave its result in A and F. They are moved to D and E before hashing, so hash_a
  // has to preserve DE. The outer count needs no compare: sw_a wraps from 255 to 0 and INC sets Z,
  // which ends the loop after 256 rounds.
  out << "\n" << label << "::\n\tcall hash_reset\n\txor a\n\tld (sw_a),a\n1$:\txor a\n\tld (sw_i),a\n2$:\n"
      << body
      << "\tpush af\n\tpop de\n\tld a,d\n\tcall hash_a\n\tld a,e\n\tcall hash_a\n"
      << "\tld hl,#sw_i\n\tinc (hl)\n\tld a,(hl)\n\tcp #16\n\tjr nz,2$\n"
      << "\tld hl,#sw_a\n\tinc (hl)\n\tjr nz,1$\n"
      << "\tcall hash_get\n\tld de,#0x" << hex4(expected) << "\n\tld bc,#3$\n\tjp special_check\n"
      << "3$:\t.asciz \"" << title << "\"\n";
}

void emit_sweeps(std::ostream& out) {
  out << "; Generated by kestrun-gauntlet-gen: exhaustive sweeps with their expected\n"
      << "; checksums (h = h * 33 + byte from 0x1505, over A and F of every step).\n"
      << "\t.include \"gauntlet.inc\"\n\t.area _BANK2\n\nsweeps::\n";
  // The sweeps run in turn and the last one is entered by a jump, so its final return goes
  // straight to the caller of sweeps.
  out << "\tcall sweep_daa\n";
  for (int k = 0; k < 8; ++k) out << "\tcall sweep_alu" << k << "\n";
  out << "\tjp sweep_sp\n";
  // DAA over every A and every flag combination (F = sw_i << 4)
  emit_sweep_loop(out, "sweep_daa",
                  "\tld a,(sw_i)\n\tswap a\n\tld e,a\n\tld a,(sw_a)\n\tld d,a\n\tpush de\n\tpop af\n\tdaa\n",
                  daa_sweep_hash(), "sweep DAA");
  for (int k = 0; k < 8; ++k) {
    // operand B from the pool by sw_i / 2; carry in from sw_i bit 0 (RRA
    // also clears Z, N and H)
    std::ostringstream body;
    // Adding the low and high address bytes separately, with ADC for the carry, lets sweep_pool
    // lie across a page boundary. The tested opcode is 80h + k * 8, the form with operand B: k = 7
    // gives B8h, CP B.
    body << "\tld a,(sw_i)\n\tsrl a\n\tadd a,#<sweep_pool\n\tld l,a\n\tld a,#>sweep_pool\n\tadc a,#0\n\tld h,a\n"
         << "\tld b,(hl)\n\tld a,(sw_i)\n\trra\n\tld a,(sw_a)\n\t.db 0x" << hex2(0x80 + k * 8) << "\t; "
         << kAlu[k] << "B\n";
    std::string title = std::string("sweep ") + kAlu[k];
    while (title.back() == ' ' || title.back() == ',') title.pop_back();
    emit_sweep_loop(out, "sweep_alu" + std::to_string(k), body.str(), alu_sweep_hash(k), title);
  }
  out << "\nsweep_pool:\n";
  emit_bytes(out, std::vector<uint8_t>(kSweepPool, kSweepPool + 8));
  // SP + e for every low byte of SP and eight offsets, both instructions.
  // The stack pointer is the operand here, so a scratch stack serves the
  // folding calls and the caller's SP is kept in sw_sp.
  out << "\nsweep_sp::\n\tld (sw_sp),sp\n\tld sp,#SWEEP_SP\n\tcall hash_reset\n\txor a\n\tld (sw_a),a\n1$:\n";
  // The offset is an immediate operand and cannot come from a variable, so the code is written out
  // once for each one. The order of folding, low byte, high byte, then F, is that of
  // sp_sweep_hash, and hash_a must preserve HL and DE for it.
  for (uint8_t e : kSweepOffsets) {
    out << "\tld a,(sw_a)\n\tld l,a\n\tld h,#0xC3\n\tld sp,hl\n\t.db 0xF8, 0x" << hex2(e) << "\t; LD HL,SP+" << hex2(e) << "h\n"
        << "\tld sp,#SWEEP_SP\n\tpush af\n\tpop de\n\tld a,l\n\tcall hash_a\n\tld a,h\n\tcall hash_a\n\tld a,e\n\tcall hash_a\n"
        << "\tld a,(sw_a)\n\tld l,a\n\tld h,#0xC3\n\tld sp,hl\n\t.db 0xE8, 0x" << hex2(e) << "\t; ADD SP," << hex2(e) << "h\n"
        << "\tld (sw_tmp),sp\n\tld sp,#SWEEP_SP\n\tpush af\n\tpop de\n\tld a,(sw_tmp)\n\tcall hash_a\n"
        << "\tld a,(sw_tmp+1)\n\tcall hash_a\n\tld a,e\n\tcall hash_a\n";
  }
  // The eight copies take about 470 bytes, beyond the 128 a JR can go back, hence JP. SP is then
  // restored through HL, as the CPU has no load of SP from memory, and only afterwards is the
  // caller's stack used again.
  out << "\tld hl,#sw_a\n\tinc (hl)\n\tjp nz,1$\n"
      << "\tld a,(sw_sp)\n\tld l,a\n\tld a,(sw_sp+1)\n\tld h,a\n\tld sp,hl\n"
      << "\tcall hash_get\n\tld de,#0x" << hex4(sp_sweep_hash()) << "\n\tld bc,#2$\n\tjp special_check\n"
      << "2$:\t.asciz \"sweep SP+e\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kestrun-gauntlet-gen OUT_DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  try {
    // A fixed seed makes every run produce the same files. The three calls below draw from it in
    // turn, so their order is part of the result as well.
    Lcg rng{0x4B455354u};
    Vectors vec;
    vec.reg = make_reg_vectors(rng);
    vec.mem = make_mem_vectors(rng);
    vec.spm = make_spm_vectors(rng);

    std::vector<Case> cases;
    for (int op = 0; op < 256; ++op) {
      Case c = primary_case(op);
      if (c.kind != K_NONE) cases.push_back(c);
    }
    for (int op = 0; op < 256; ++op) cases.push_back(cb_case(op));

    // Indexed directly by case id. Ids without a case keep kind 0 and checksum 0, so the harness
    // can look up any id without a search.
    std::array<uint8_t, 512> kinds{};
    std::array<uint16_t, 512> hashes{};
    std::array<std::string, 512> names;
    for (int op = 0; op < 256; ++op) {
      // Names only the opcodes that have no case. The empty strings are filled in by the loop
      // below.
      names[op] = is_illegal(op) ? "illegal" : op == 0x76 ? "HALT" : op == 0x10 ? "STOP" : op == 0xCB ? "CB prefix" : "";
    }
    for (const Case& c : cases) {
      kinds[c.id] = c.kind;
      hashes[c.id] = case_hash(c, vec);
      names[c.id] = c.name;
    }

    auto open = [&](const std::string& name) {
      // The stream does not create directories, so OUT_DIR must exist. Otherwise this throws and
      // the program ends with status 1.
      std::ofstream f(dir + "/" + name);
      if (!f) throw std::runtime_error("cannot write " + dir + "/" + name);
      return f;
    };
    {
      std::ofstream f = open("cases_w0.s");
      emit_cases(f, cases, "w0", "_CODE");
    }
    {
      std::ofstream f = open("cases_w1.s");
      emit_cases(f, cases, "w1", "_BANK6");
    }
    {
      std::ofstream f = open("tables.s");
      f << "; Generated by kestrun-gauntlet-gen: vectors, kinds and expected checksums.\n"
        << "\t.include \"gauntlet.inc\"\n\t.area _CODE\n\n";
      f << "; AF BC DE HL as POP reads them: F A C B E D L H\nvecs_reg::\n";
      for (const auto& v : vec.reg) emit_bytes(f, std::vector<uint8_t>(v.begin(), v.end()));
      f << "; registers, then the bytes for (BC) (DE) (HL) (FF90) (FF91) (C0F0), two spare\nvecs_mem::\n";
      for (const auto& v : vec.mem) emit_bytes(f, std::vector<uint8_t>(v.begin(), v.end()));
      f << "; registers, then the eight bytes at C27C-C283 around the scratch stack\nvecs_spm::\n";
      for (const auto& v : vec.spm) emit_bytes(f, std::vector<uint8_t>(v.begin(), v.end()));
      f << "; kind of each case id (0 = not run by the table)\ncase_kind::\n";
      for (int i = 0; i < 512; i += 16)
        emit_bytes(f, std::vector<uint8_t>(kinds.begin() + i, kinds.begin() + i + 16));
      f << "; expected checksum of each case id\ncase_hash::\n";
      // Eight words on each of 64 lines, so the checksum of an id lies at case_hash + 2 * id.
      for (int i = 0; i < 512; i += 8) {
        f << "\t.dw ";
        for (int k = 0; k < 8; ++k) f << (k ? ", " : "") << "0x" << hex4(hashes[i + k]);
        f << "\n";
      }
      f << "tables_end::\n";
    }
    {
      std::ofstream f = open("sweeps.s");
      emit_sweeps(f);
    }
    {
      std::ofstream f = open("names.s");
      f << "; Generated by kestrun-gauntlet-gen: the disassembly of every case id.\n"
        << "\t.include \"gauntlet.inc\"\n\t.area _BANK3\n\ncase_names::\n";
      // The pointers come first and are two bytes each, which lets a name of any length be found
      // at case_names + 2 * id.
      for (int i = 0; i < 512; ++i) f << "\t.dw name_" << hex4(i) << "\n";
      for (int i = 0; i < 512; ++i) f << "name_" << hex4(i) << ":\t.asciz \"" << names[i] << "\"\n";
      f << "names_end::\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "kestrun-gauntlet-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
