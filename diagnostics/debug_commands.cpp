// The debug server's vocabulary: one table, searched by exact name and
// listed by `help`, and the commands that read or write the machine
// directly (registers, memory, OAM, VRAM, I/O, picture unit, mapper).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/debug_internal.h"
#include "runtime/bus.h"
#include "runtime/dispatch.h"
#include "runtime/ppu.h"
#include "runtime/rom_patch.h"
#include "runtime/state.h"

namespace debugsrv {
namespace {

// Each handler takes a request id and the raw request line, picks its arguments out of that line
// and answers in JSON under the same id. Memory is reached in two ways: gb_read8 and gb_write8 go
// over the bus as the game does, while bank_byte turns an address and bank numbers into a pointer
// into the backing arrays. Bulk reads share hex_run, and the long ones go out in runs of
// kRunBytes, one reply line per run. The table s_commands ties names to handlers, some of them
// defined in other files, and its null entry is where cmd_help stops.
constexpr int kRunBytes = 256;

const char kHexDigits[] = "0123456789abcdef";

// Writes exactly two digits, high nibble first, and no terminator: 0x3F becomes "3f". Ending the
// string is the caller's part; hex_run writes into a string sized beforehand, and cmd_read_oam
// sets the last byte by hand.
void hex_byte(uint8_t b, char* out) {
    out[0] = kHexDigits[b >> 4];
    out[1] = kHexDigits[b & 15];
}

void reply_ok(int id) { gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Sends the error reply itself, so a caller that gets false must only return; replying again would
// answer the same id twice.
bool need_context(int id) {
    if (context()) return true;
    reply_error(id, "no context");
    return false;
}

// "len" with its default, 0 or less giving 1 and the cap above.
int len_arg(const char* line, int fallback, int cap) {
    // Compared as long long before the cast, so a number too large for an int is cut to the cap
    // instead of wrapping. With a cap of 256, 0 gives 1 and 300 gives 256.
    const long long n = arg_decimal_or(line, "len", fallback);
    return n <= 0 ? 1 : n > cap ? cap : int(n);
}

// A bank argument: -1 (the current bank) when absent or negative, else
// 0..65535; a larger number is an error reply.
bool bank_args(int id, const char* line, std::initializer_list<std::pair<const char*, int*>> banks) {
    // The outputs are filled in list order and an error stops the loop, leaving the later ones
    // unset. Callers pass uninitialised ints, so they have to return at once on false.
    for (const auto& [key, out] : banks) {
        long long n = -1;
        // There is no lower limit because any negative number means the current bank. Only the top
        // can be refused: a rom_bank of 70000 answers "rom_bank out of range".
        if (arg_decimal_in(line, key, LLONG_MIN, 0xFFFF, &n) == ArgRead::out_of_range) {
            char text[64];
            std::snprintf(text, sizeof text, "%s out of range", key);
            reply_error(id, text);
            return false;
        }
        *out = n < 0 ? -1 : int(n);
    }
    return true;
}

// One pair of hex digits of a run; digits that are no hex end the number
// early, so "G1" is 0 and "1G" is 1.
uint8_t hex_pair(const char* p) {
    // strtoul reads until the first character that is no digit, so the pair is copied out and
    // terminated; read in place it would swallow the rest of the run.
    char pair[3] = {p[0], p[1], '\0'};
    return uint8_t(std::strtoul(pair, nullptr, 16));
}

// A run of `len` bytes from `read(addr)` as hex, the address advancing
// modulo 65,536.
template <typename Read>
std::string hex_run(uint16_t start, int len, Read read) {
    // Sized once at two digits per byte, so each byte has a fixed place: byte 3 lands in
    // characters 6 and 7. The reader is called once per byte in rising order, which matters when a
    // bus read has side effects. From 0xFFFF with a length of 2 it reads 0xFFFF and then 0x0000.
    std::string out(size_t(len) * 2, '0');
    for (int i = 0; i < len; ++i) hex_byte(read(uint16_t(start + i)), &out[size_t(i) * 2]);
    return out;
}

// Without a context each byte reads as 0, so cmd_read_ram and cmd_dump_ram still answer with a
// full run of zeros.
uint8_t bus_byte(uint16_t addr) { return context() ? gb_read8(context(), addr) : 0; }

void cmd_ping(int id, const char*) {
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(frame_count()));
}

// Declared ahead because the table needs its address, while its body walks that table and comes
// after it.
void cmd_help(int id, const char*);

void cmd_get_registers(int id, const char*) {
    if (!need_context(id)) return;
    GBContext* ctx = context();
    // The flags are kept as separate fields, so F is put together here: Z is bit 7, N bit 6, H bit
    // 5, C bit 4, and the low nibble is 0. With Z and C set it is 0x90. The result is stored in
    // the context as well as printed.
    ctx->f = uint8_t((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) | (ctx->f_c ? 0x10 : 0));
    // The registers C and H go out as C_reg and H_reg, since plain C and H in the same object are
    // the carry and half-carry flags.
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"A\":\"0x%02X\",\"F\":\"0x%02X\",\"B\":\"0x%02X\",\"C_reg\":\"0x%02X\",\"D\":\"0x%02X\","
        "\"E\":\"0x%02X\",\"H_reg\":\"0x%02X\",\"L\":\"0x%02X\",\"SP\":\"0x%04X\",\"PC\":\"0x%04X\",\"Z\":%d,\"N\":%d,"
        "\"H\":%d,\"C\":%d,\"IME\":%d,\"rom_bank\":%d,\"ram_bank\":%d,\"frame\":%llu}",
        id, ctx->a, ctx->f, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, ctx->pc, ctx->f_z ? 1 : 0,
        ctx->f_n ? 1 : 0, ctx->f_h ? 1 : 0, ctx->f_c ? 1 : 0, ctx->ime, ctx->rom_bank, ctx->ram_bank,
        static_cast<unsigned long long>(frame_count()));
}

void cmd_read_ram(int id, const char* line) {
    uint16_t addr;
    if (!addr_arg(id, line, &addr)) return;
    // One reply carries at most 256 bytes, or 512 hex digits; cmd_dump_ram serves longer spans in
    // several lines.
    const int len = len_arg(line, 1, 256);
    const std::string hex = hex_run(addr, len, bus_byte);
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"len\":%d,\"hex\":\"%s\"}", id, addr, len, hex.c_str());
}

void cmd_dump_ram(int id, const char* line) {
    uint16_t addr;
    if (!addr_arg(id, line, &addr)) return;
    const int len = len_arg(line, 256, 8192);
    // Each run is a complete reply line with the same id, told apart by its offset. A length of
    // 600 gives offsets 0, 256 and 512 with lengths 256, 256 and 88. The total is not in the line
    // and no closing line follows, so a client counts the bytes itself.
    for (int offset = 0; offset < len; offset += kRunBytes) {
        const int run = len - offset < kRunBytes ? len - offset : kRunBytes;
        const std::string hex = hex_run(uint16_t(addr + offset), run, bus_byte);
        gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"offset\":%d,\"len\":%d,\"hex\":\"%s\"}", id,
                                 unsigned(addr) + unsigned(offset), offset, run, hex.c_str());
    }
}

void cmd_peek(int id, const char* line) {
    if (!need_context(id)) return;
    uint16_t addr;
    if (!addr_arg(id, line, &addr)) return;
    const int len = len_arg(line, 256, 8192);
    int rom, ram, wram, vram;
    if (!bank_args(id, line, {{"rom_bank", &rom}, {"ram_bank", &ram}, {"wram_bank", &wram}, {"vram_bank", &vram}})) return;
    // Reads the arrays without the bus, so looking does not disturb the machine. An address with
    // no array behind it reads as 0, which keeps the dump going but looks the same as a stored
    // zero.
    auto read = [&](uint16_t a) -> uint8_t {
        const uint8_t* p = bank_byte(a, rom, ram, wram, vram);
        return p ? *p : 0;
    };
    for (int offset = 0; offset < len; offset += kRunBytes) {
        const int run = len - offset < kRunBytes ? len - offset : kRunBytes;
        // Cut to 16 bits so that the reported address is the one really read: from 0xFF80 with a
        // length of 512, the second run starts at 0x0080.
        const uint16_t at = uint16_t(addr + offset);
        const std::string hex = hex_run(at, run, read);
        gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"offset\":%d,\"len\":%d,\"total\":%d,\"hex\":\"%s\"}",
                                 id, at, offset, run, len, hex.c_str());
    }
}

void cmd_poke(int id, const char* line) {
    if (!need_context(id)) return;
    char addr_text[64];
    // Room for 1023 digits and the terminator, so one request can write at most 511 bytes.
    char hex[1024];
    if (!json_get_str(line, "addr", addr_text, sizeof addr_text) || !json_get_str(line, "hex", hex, sizeof hex)) {
        reply_error(id, "missing addr or hex");
        return;
    }
    // Checked before the cast to 16 bits, which would otherwise turn 1C000 into C000 and write to
    // the wrong place.
    if (arg_hex(addr_text) > 0xFFFF) {
        reply_error(id, "addr out of range (0 to FFFF)");
        return;
    }
    uint16_t addr = uint16_t(arg_hex(addr_text));
    int ram, wram, vram;
    // No rom_bank is read here, because addresses below 0x8000 are refused in the loop.
    if (!bank_args(id, line, {{"ram_bank", &ram}, {"wram_bank", &wram}, {"vram_bank", &vram}})) return;
    const size_t n = std::strlen(hex);
    // Only whole pairs are taken: "A1B" writes A1 and leaves the odd digit out.
    for (size_t i = 0; i + 1 < n; i += 2, addr = uint16_t(addr + 1)) {
        // ROM and the I/O registers are not poked: the I/O bytes only mean
        // something through the bus, which write_ram goes through.
        uint8_t* p = addr >= 0x8000 && !(addr >= 0xFF00 && addr <= 0xFF7F) ? bank_byte(addr, -1, ram, wram, vram) : nullptr;
        // Null also comes back from bank_byte for 0xFEA0 to 0xFEFF, for 0xFFFF and for arrays the
        // machine does not have, so one reply covers them all. Bytes before the refused one stay
        // written: two bytes from 0xFE9F change the first and stop at 0xFEA0.
        if (!p) {
            reply_error(id, "not RAM");
            return;
        }
        *p = hex_pair(hex + i);
    }
    reply_ok(id);
}

void cmd_write_ram(int id, const char* line) {
    uint16_t addr;
    if (!addr_arg(id, line, &addr)) return;
    char hex[1024];
    char val[64];
    // When a request has both keys, hex wins and val is not looked at.
    if (json_get_str(line, "hex", hex, sizeof hex)) {
        const size_t n = std::strlen(hex);
        for (size_t i = 0; i + 1 < n; i += 2, addr = uint16_t(addr + 1)) {
            // Each byte is a separate bus write in rising address order, so registers react to it
            // as they would to the game's own write, unlike in cmd_poke.
            if (context()) gb_write8(context(), addr, hex_pair(hex + i));
        }
    } else if (json_get_str(line, "val", val, sizeof val)) {
        // The value is read as hex and only its low byte is kept, so "1FF" writes 0xFF.
        if (context()) gb_write8(context(), addr, uint8_t(arg_hex(val)));
    } else {
        reply_error(id, "missing hex or val");
        return;
    }
    reply_ok(id);
}

void cmd_read_oam(int id, const char* line) {
    GBContext* ctx = context();
    if (!ctx || !ctx->oam) {
        reply_error(id, "no context");
        return;
    }
    // Absent gives -1, which falls through to the full dump below, as does any index outside 0 to
    // 39.
    const long long index = arg_decimal_or(line, "index", -1);
    if (index >= 0 && index < 40) {
        // A sprite is four bytes in the order Y, X, tile, flags, so index 5 starts at byte 20. Y
        // and X go out as stored, which on this hardware is 16 and 8 more than the screen
        // position.
        const uint8_t* s = ctx->oam + index * 4;
        gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"index\":%d,\"y\":%d,\"x\":%d,\"tile\":%d,\"flags\":\"0x%02X\"}", id,
                                 int(index), s[0], s[1], s[2], s[3]);
        return;
    }
    // 160 bytes at two digits each, plus the terminator that hex_byte does not write.
    char hex[321];
    for (int i = 0; i < 160; ++i) hex_byte(ctx->oam[i], hex + i * 2);
    hex[320] = '\0';
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":40,\"hex\":\"%s\"}", id, hex);
}

void cmd_read_vram(int id, const char* line) {
    GBContext* ctx = context();
    if (!ctx || !ctx->vram) {
        reply_error(id, "no context");
        return;
    }
    uint16_t addr;
    if (!addr_arg(id, line, &addr)) return;
    const int len = len_arg(line, 16, 256);
    // Always bank 0, whatever bank the game has selected.
    const std::string hex = hex_run(addr, len, [&](uint16_t a) -> uint8_t {
        // The subtraction is unsigned, so one comparison rejects both sides of the range: 0x7FFF
        // wraps to 0xFFFFFFFF and 0xA000 gives 0x2000, and both read as 0.
        const unsigned offset = unsigned(a) - 0x8000u;
        return offset < 0x2000 ? ctx->vram[offset] : 0;
    });
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"len\":%d,\"hex\":\"%s\"}", id, addr, len, hex.c_str());
}

void cmd_read_io(int id, const char* line) {
    if (!need_context(id)) return;
    uint16_t addr;
    if (!addr_arg(id, line, &addr)) return;
    // The cap is the size of the register block, so 0xFF00 with a length of 128 returns all of it.
    const int len = len_arg(line, 1, 128);
    const uint8_t* io = context()->io;
    const std::string hex = hex_run(addr, len, [&](uint16_t a) -> uint8_t {
        // Takes the stored bytes rather than going over the bus, so reading a register here
        // triggers nothing. Addresses outside the block, or a missing array, give 0.
        return io && a >= 0xFF00 && a <= 0xFF7F ? io[a - 0xFF00] : 0;
    });
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"len\":%d,\"hex\":\"%s\"}", id, addr, len, hex.c_str());
}

void cmd_ppu_state(int id, const char*) {
    GBContext* ctx = context();
    if (!ctx || !ctx->io) {
        reply_error(id, "no context");
        return;
    }
    const uint8_t* io = ctx->io;
    // The index into io is the low byte of the register's address, so 0xFF40 is io[0x40]. The
    // window registers at 0x4A and 0x4B are passed before the palettes at 0x47 to 0x49 because the
    // arguments must follow the order of the keys.
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"LCDC\":\"0x%02X\",\"STAT\":\"0x%02X\",\"SCY\":%d,\"SCX\":%d,\"LY\":%d,\"LYC\":%d,"
        "\"WY\":%d,\"WX\":%d,\"BGP\":\"0x%02X\",\"OBP0\":\"0x%02X\",\"OBP1\":\"0x%02X\"}",
        id, io[0x40], io[0x41], io[0x42], io[0x43], io[0x44], io[0x45], io[0x4A], io[0x4B], io[0x47], io[0x48], io[0x49]);
}

void cmd_hw_state(int id, const char*) {
    if (!need_context(id)) return;
    GBContext* ctx = context();
    const uint32_t model = ctx->config.model;
    const bool cgb = model == 1;
    const GBBody* body = gb_body_active();
    const GBPpu* ppu = ctx->ppu;
    // 64 bytes at two digits each, plus a terminator. Both start empty and stay so when the model
    // is not CGB, which keeps the two keys in the reply for each model.
    char bg[129] = "", obj[129] = "";
    if (cgb && ppu) {
        for (int i = 0; i < 64; ++i) {
            // Each snprintf also writes a terminator, which the next pair overwrites; the last one
            // lands on index 128, the spare byte.
            std::snprintf(bg + i * 2, 3, "%02X", ppu->bg_palette_ram[i]);
            std::snprintf(obj + i * 2, 3, "%02X", ppu->obj_palette_ram[i]);
        }
    }
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"model\":\"%s\",\"cgb\":%d,\"cgb_compat\":%d,\"body\":\"%s\",\"rom_size\":%u,"
        "\"mbc\":\"0x%02X\",\"bgpi\":\"0x%02X\",\"obpi\":\"0x%02X\",\"bg_palette\":\"%s\",\"obj_palette\":\"%s\"}",
        id, cgb ? "cgb" : model == 2 ? "sgb" : "dmg", cgb ? 1 : 0, ctx->config.cgb_compatibility_mode,
        body && body->id ? body->id : "", unsigned(ctx->rom_size), ctx->mbc_type, ppu ? ppu->bgpi : 0, ppu ? ppu->obpi : 0,
        bg, obj);
}

void cmd_interp_fallbacks(int id, const char*) {
    if (!need_context(id)) return;
    const GBContext* ctx = context();
    char sites[4096];
    size_t n = 0;
    sites[0] = '\0';
    for (const GBInterpSite& s : ctx->sites) {
        // A site with no entries has nothing to report and is left out.
        if (s.entries == 0) continue;
        char one[256];
        const int len = std::snprintf(one, sizeof one,
                                      "%s{\"bank\":%u,\"addr\":\"0x%04X\",\"entries\":%llu,\"instructions\":%llu,\"cycles\":%llu,"
                                      "\"last_frame\":%llu}",
                                      n ? "," : "", unsigned(s.bank), unsigned(s.addr), static_cast<unsigned long long>(s.entries),
                                      static_cast<unsigned long long>(s.instructions),
                                      static_cast<unsigned long long>(s.cycles), static_cast<unsigned long long>(s.last_frame));
        // snprintf returns the length it needed. The list ends before the first site that would
        // not fit with its terminator, so it holds whole objects only, and the totals in the reply
        // do not depend on this cut.
        if (len < 0 || n + size_t(len) >= sizeof sites) break;
        // The extra byte is the terminator, so sites is a finished string after each round; the
        // next entry overwrites it.
        std::memcpy(sites + n, one, size_t(len) + 1);
        n += size_t(len);
    }
    // The bank in frame_first and frame_last is hex, while the one in the sites list is decimal:
    // bank 26 appears as 01A in the first two and as 26 in the list.
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total_fallbacks\":%llu,\"total_entries\":%llu,\"total_instructions\":%llu,"
        "\"total_cycles\":%llu,\"frame_fallbacks\":%u,\"frame_first\":\"%03X:%04X\",\"frame_last\":\"%03X:%04X\","
        "\"unimplemented_opcode\":%u,\"sites\":[%s]}",
        id, static_cast<unsigned long long>(ctx->total_fallbacks), static_cast<unsigned long long>(ctx->total_entries),
        static_cast<unsigned long long>(ctx->total_instructions), static_cast<unsigned long long>(ctx->total_cycles),
        ctx->frame_fallbacks, unsigned(ctx->frame_first.bank), unsigned(ctx->frame_first.addr), unsigned(ctx->frame_last.bank),
        unsigned(ctx->frame_last.addr), ctx->unimplemented_opcode_seen ? unsigned(ctx->unimplemented_opcode) : 0u, sites);
}

void cmd_rom_patch_info(int id, const char*) {
    uint64_t ran = 0, positions = 0;
    gb_rom_patch_counts(&ran, &positions);
    // A file name may hold any byte: escaped whole, cut between escapes.
    char name[kEscapeOutSize];
    json_escape_cut(gb_rom_patch_active(), name, 298);
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"patch\":\"%s\",\"ran\":%llu,\"positions\":%llu}", id, name,
                             static_cast<unsigned long long>(ran), static_cast<unsigned long long>(positions));
}

void cmd_mapper_state(int id, const char*) {
    if (!need_context(id)) return;
    const GBContext* ctx = context();
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rom_bank\":%d,\"ram_bank\":%d,\"mbc_type\":%d,\"ram_enabled\":%d,\"mbc_mode\":%d}",
                             id, ctx->rom_bank, ctx->ram_bank, ctx->mbc_type, ctx->ram_enabled, ctx->mbc_mode);
}

// Ends the process as the player's quit would leave the saves: the battery
// RAM written since the last autosave and the clock record go out first.
// The reports asked for at start (the interpreter's summary, the ROM patch's
// line, an input recording) are written by their quick-exit handlers; no
// static object is torn down under the threads still running.
void cmd_quit(int id, const char*) {
    // The reply has to go out before the shutdown below, after which there is no server left to
    // send it.
    reply_ok(id);
    gb_debug_server_shutdown();
    int status = 0;
    // The result of the save becomes the exit status of the process; with no context there is
    // nothing to save and the status stays 0.
    if (GBContext* ctx = context()) status = gb_context_save_ram_for_exit(ctx);
    // quick_exit need not flush the C streams, so buffered output is pushed out here first.
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace

// Goes through the memory map from low to high, so each test needs only the upper end of its
// range. The result points into the context's own arrays: writing through it changes the machine,
// and it lasts only as long as those arrays. Null means no storage answers for that address, and
// callers must check for it. A negative bank stands for the one the game has selected.
uint8_t* bank_byte(uint16_t addr, int rom_bank, int ram_bank, int wram_bank, int vram_bank) {
    GBContext* ctx = context();
    if (!ctx) return nullptr;
    if (rom_bank < 0) rom_bank = ctx->rom_bank;
    if (ram_bank < 0) ram_bank = ctx->ram_bank;
    if (wram_bank < 0) wram_bank = ctx->wram_bank;
    if (vram_bank < 0) vram_bank = ctx->vram_bank;
    // Work RAM bank 0 cannot be selected for 0xD000 on this hardware; asking for it gives bank 1.
    // This runs after the current bank is filled in, so a selected 0 is covered too.
    if (wram_bank <= 0) wram_bank = 1;
    // The first 16 KiB stay fixed here, so rom_bank has no effect below 0x4000.
    if (addr < 0x4000) return ctx->rom && addr < ctx->rom_size ? ctx->rom + addr : nullptr;
    if (addr < 0x8000) {
        // Bank 5 at 0x4123 is offset 5 * 0x4000 + 0x123 = 0x14123. A bank beyond the end of the
        // ROM gives null and is not folded back onto a smaller one.
        const uint64_t o = uint64_t(rom_bank) * 0x4000 + (addr - 0x4000u);
        return ctx->rom && o < ctx->rom_size ? ctx->rom + o : nullptr;
    }
    // There are two VRAM banks and only the low bit counts, so asking for bank 2 returns bank 0.
    if (addr < 0xA000) return ctx->vram ? ctx->vram + size_t(vram_bank & 1) * 0x2000 + (addr - 0x8000u) : nullptr;
    if (addr < 0xC000) {
        const uint32_t i = addr - 0xA000u;
        // The start of the cartridge RAM window can be backed by the extension array instead, when
        // the work RAM bank asked for is the extended one. This is tried before ERAM; another
        // bank, or an offset past the limits, falls through to ERAM below.
        if (ctx->wram_ext && ctx->wram_ext_bank == wram_bank && i < ctx->wram_ext_cart_len) {
            const uint64_t o = uint64_t(ctx->wram_ext_cart_offset) + i;
            if (o < ctx->wram_ext_size) return ctx->wram_ext + o;
        }
        // ERAM banks are 8 KiB: bank 2 at 0xA010 is offset 0x4010.
        const uint64_t o = uint64_t(ram_bank) * 0x2000 + i;
        return ctx->eram && o < ctx->eram_size ? ctx->eram + o : nullptr;
    }
    // One test covers everything from 0xC000 to 0xFDFF. The ranges above it do not use this array
    // and check their own.
    if (!ctx->wram && addr < 0xFE00) return nullptr;
    if (addr < 0xD000) return ctx->wram + (addr - 0xC000u);
    if (addr < 0xE000) return ctx->wram + size_t(wram_bank & 7) * 0x1000 + (addr - 0xD000u);
    if (addr < 0xFE00) {
        const uint32_t i = addr - 0xE000u;
        if (ctx->wram_ext) {
            // Stands for "not in the extension": no size is larger than this, so the comparison
            // below fails and the plain echo is used.
            uint64_t o = UINT64_MAX;
            if (ctx->wram_ext_bank == wram_bank && i < ctx->wram_ext_echo_len) o = i;
            else if (ctx->wram_ext_bank2 && ctx->wram_ext_bank2 == wram_bank && i < ctx->wram_ext_bank2_len)
                o = uint64_t(ctx->wram_ext_bank2_offset) + i;
            if (o < ctx->wram_ext_size) return ctx->wram_ext + o;
        }
        // The echo repeats what lies 0x2000 lower, so 0xE123 is looked up as 0xC123 and 0xF010 as
        // 0xD010 in the chosen bank. The banks are already resolved, and the new address is below
        // 0xE000, so the call goes one level deep.
        return bank_byte(uint16_t(addr - 0x2000), rom_bank, ram_bank, wram_bank, vram_bank);
    }
    if (addr < 0xFEA0) return ctx->oam ? ctx->oam + (addr - 0xFE00u) : nullptr;
    if (addr < 0xFF00) return nullptr;
    if (addr < 0xFF80) return ctx->io ? ctx->io + (addr - 0xFF00u) : nullptr;
    // High RAM ends at 0xFFFE. The interrupt enable register at 0xFFFF has no array here, so it
    // gives null.
    if (addr < 0xFFFF) return ctx->hram ? ctx->hram + (addr - 0xFF80u) : nullptr;
    return nullptr;
}

// The order here is the order help prints. The entry with the null name marks the end, so new
// commands belong above it.
const Command s_commands[] = {
    {"ping", "connectivity check; returns the current frame", cmd_ping},
    {"help", "list every built-in command with a one-line summary", cmd_help},
    {"frame", "current frame number and last reported function", cmd_frame},
    {"get_registers", "SM83 register + flag state, bank and frame", cmd_get_registers},
    {"read_ram", "read up to 256 bytes through gb_read8 (live banks, side effects)", cmd_read_ram},
    {"dump_ram", "streamed hex dump through gb_read8, 256 bytes per line", cmd_dump_ram},
    {"peek", "read backing arrays directly with explicit ROM/ERAM/WRAM/VRAM banks", cmd_peek},
    {"poke", "write RAM's backing arrays directly with explicit ERAM/WRAM/VRAM banks", cmd_poke},
    {"write_ram", "debug poke: one byte (val) or a run (hex)", cmd_write_ram},
    {"read_oam", "one decoded sprite (index) or all 160 OAM bytes", cmd_read_oam},
    {"read_vram", "read 0x8000-0x9FFF from the current VRAM bank", cmd_read_vram},
    {"read_io", "read 0xFF00-0xFF7F I/O registers", cmd_read_io},
    {"ppu_state", "LCDC/STAT/scroll/window/palette registers", cmd_ppu_state},
    {"hw_state", "model, CGB mode, active body, MBC and CGB palette RAM", cmd_hw_state},
    {"interp_fallbacks", "always-on interpreter-fallback ring: totals and per-site counts", cmd_interp_fallbacks},
    {"rom_patch_info", "the ROM patch in use and how many of its changed instructions have run", cmd_rom_patch_info},
    {"mapper_state", "current banks, MBC type, RAM enable and mode", cmd_mapper_state},
    {"watch", "watch a byte; changes arrive as watchpoint events (max 8)", cmd_watch},
    {"unwatch", "drop a watchpoint", cmd_unwatch},
    {"set_input", "set the held button mask absolutely (letters RLUDABST or hex)", cmd_set_input},
    {"clear_input", "drop the override and hand the joypad back to the user", cmd_clear_input},
    {"press", "hold buttons for N guest frames (default 1), then auto-release", cmd_press},
    {"hold", "add buttons to the held mask", cmd_hold},
    {"release", "remove buttons from the held mask", cmd_release},
    {"save_state", "save state to {path} or the runtime's own {slot:N} file", cmd_save_state},
    {"load_state", "load state from {path} or {slot:N}, with the in-game post-load hooks", cmd_load_state},
    {"save_slot_path", "resolve the <save_id>.stateN file for a slot without touching it", cmd_save_slot_path},
    {"rewind", "hold Rewind for the next N frames (default 0); reports the rewind buffer", cmd_rewind},
    {"speed",
     "hold Fast Forward (Hold), set the Fast Forward toggle {max_speed} / V-Sync {0|1}, Speed % {percent}, shortcut speeds "
     "{fast_forward_percent,max_percent} (0 = Unlimited); reports it",
     cmd_speed},
    {"window", "resize a windowed window {width,height}, set {scaling_mode}; reports it and the presented size", cmd_window},
    {"menu",
     "open a menu {open: main|settings|shaders|none}, set {pause_in_menu} / {dim_percent} / {opacity_percent}, {leave: "
     "quit|launcher}; reports them and whether the game is held",
     cmd_menu},
    {"control_rect", "where the open settings window last drew the control {label}, a combo entry as <combo>/<entry>",
     cmd_control_rect},
    {"ui_event", "queue window input for testing menus: {key,down}, {text}, or mouse {x,y,button,down}", cmd_ui_event},
    {"window_screenshot", "write the next presented window (menus, shader) to {path} as PNG", cmd_window_screenshot},
    {"restart", "Restart Game: back to before the first frame at the next frame boundary, battery RAM kept", cmd_restart},
    {"screenshot", "write the presented frame; .png gives PNG, anything else PPM", cmd_screenshot},
    {"pause", "pause at the next frame boundary", cmd_pause},
    {"continue", "resume; also cancels a pending step / run_to_frame", cmd_continue},
    {"step", "run N frames then re-pause; emits step_done", cmd_step},
    {"run_to_frame", "resume and pause at an absolute frame; emits run_to_done", cmd_run_to_frame},
    {"history", "frame-ring window: count, oldest, newest", cmd_history},
    {"get_frame", "one historical frame record (CPU + PPU + banks + game data)", cmd_get_frame},
    {"frame_range", "a span of historical frames, max 200", cmd_frame_range},
    {"frame_timeseries", "compact per-frame timeseries over a span, max 200", cmd_frame_timeseries},
    {"quit", "reply, flush, and exit the runner", cmd_quit},
    {nullptr, nullptr, nullptr},
};

namespace {

void cmd_help(int id, const char*) {
    std::vector<char> out;
    // A failed allocation becomes an error reply instead of an exception leaving the handler.
    try {
        out.resize(16384);
    } catch (...) {
        reply_error(id, "alloc failed");
        return;
    }
    size_t n = size_t(std::snprintf(out.data(), out.size(), "{\"id\":%d,\"ok\":true,\"commands\":[", id));
    for (const Command* c = s_commands; c->name && n < out.size(); ++c) {
        // Summaries are prose: a quote or a backslash in one must not end
        // the JSON string early.
        char summary[kEscapeOutSize];
        json_escape(c->summary, summary);
        // snprintf returns the full length even when it had to cut the text, so n can pass the
        // buffer's size. The loop and the closing part test n first, because out.size() - n would
        // otherwise wrap to a huge size.
        n += size_t(std::snprintf(out.data() + n, out.size() - n, "%s{\"name\":\"%s\",\"summary\":\"%s\"}",
                                  c == s_commands ? "" : ",", c->name, summary));
    }
    if (n < out.size()) {
        std::snprintf(out.data() + n, out.size() - n,
                      "],\"docs\":\"kestrun/docs/DEBUG_SERVER.md\",\"note\":\"unknown commands fall through to "
                      "game_handle_debug_cmd()\"}");
    }
    // Sent as a plain line and not as a format: a summary may hold a percent sign, as the one for
    // speed does.
    gb_debug_server_send_line(out.data());
}

}  // namespace

}  // namespace debugsrv
