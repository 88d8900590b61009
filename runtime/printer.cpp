// Game Boy Printer emulation and the serial routing in front of it.
//
// A printer packet is: 0x88 0x33, command, compression, length (LE), data,
// checksum (2), then two bytes on which the printer answers 0x81 ("printer
// present") and its status. Print data arrives as bands of 40 2bpp tiles
// (20 across, 2 down) and is rendered through the print command's palette.
#include "runtime/printer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/link.h"
#include "runtime/picture_dump.h"

namespace {

// Drives a packet state machine one byte at a time, collects uncompressed tile data in the
// printer's buffer, and acts on a packet only when its last byte arrives. A print command turns
// the buffered bands into pixels appended to a pending picture, which outlives the packet so that
// successive prints join up. The picture is written out when a print asks for a margin or the
// height limit is reached. The serial callback offers each byte to the link first, names the
// output once a ROM is present, then feeds the installed printer.
constexpr uint32_t kShadeColour[4] = {0xFFFFFFFFu, 0xFFAAAAAAu, 0xFF555555u, 0xFF000000u};

enum : uint8_t {
    kCmdInit = 1,
    kCmdPrint = 2,
    kCmdData = 4,
};

GBPrinter* s_printer;
bool s_output_ready;

// The printer answers at once: the byte is finished with the reply, and the
// deferred mark keeps the clock from overwriting it with 0xFF.
void answer(GBContext* ctx, uint8_t reply) {
    // Without a context the state machine still advances; only the reply is lost.
    if (!ctx) return;
    gb_serial_complete_transfer(ctx, reply);
    ctx->serial_transfer.deferred = 1;
}

// Largest "<prefix>_<number>.png" in the folder, 0 when there is none.
uint32_t largest_number(const char* folder, const char* prefix) {
    DIR* dir = opendir(*folder ? folder : ".");
    if (!dir) return 0;
    const size_t plen = std::strlen(prefix);
    uint32_t best = 0;
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strncmp(name, prefix, plen) != 0 || name[plen] != '_') continue;
        const char* digits = name + plen + 1;
        const char* p = digits;
        while (*p >= '0' && *p <= '9') ++p;
        // Accepts one to nine digits followed by exactly ".png", so the value fits 32 bits:
        // print_0012.png gives 12, while print_12a.png is passed over.
        if (p == digits || p - digits > 9 || std::strcmp(p, ".png") != 0) continue;
        const uint32_t n = (uint32_t)std::strtoul(digits, nullptr, 10);
        if (n > best) best = n;
    }
    closedir(dir);
    return best;
}

// Writes the pending picture and empties it whether or not the write succeeds, so the next band
// starts a new picture.
void flush_pending_image(GBPrinter* p) {
    if (p->image_rows <= 0 || !p->image) return;
    // One level only; a folder that cannot be made shows as a failed write.
    if (p->folder[0]) mkdir(p->folder, 0755);
    // The folder is scanned once per output setting; after that the number is counted in memory.
    if (!p->folder_scanned) {
        p->next_number = largest_number(p->folder, p->prefix) + 1;
        p->folder_scanned = 1;
    }
    // The longest path is 511 + 1 + 63 + 1 + 10 + 4 = 590 characters, which fits.
    char path[640];
    std::snprintf(path, sizeof(path), "%s/%s_%04u.png", p->folder, p->prefix, p->next_number);
    if (gbrt_picture_write_png(path, p->image, GB_PRINTER_WIDTH, p->image_rows, GB_PRINTER_WIDTH)) {
        std::fprintf(stderr, "[PRINTER] Saved %s (%dx%d)\n", path, GB_PRINTER_WIDTH, (int)p->image_rows);
        // Advances only after a successful write, so a failed number is tried again by the next
        // picture.
        p->next_number++;
        p->saved_count++;
    } else {
        std::fprintf(stderr, "[PRINTER] Failed to save %s\n", path);
    }
    std::free(p->image);
    p->image = nullptr;
    p->image_rows = 0;
}

void render_band(const GBPrinter* p, const uint8_t* band, uint32_t* rows) {
    const uint8_t palette = p->args[2];
    for (int t = 0; t < 40; ++t) {
        const uint8_t* tile = band + t * 16;
        // Tile 20 starts the second row of tiles: y0 is 8 and x0 is 0.
        const int y0 = (t / 20) * 8;
        const int x0 = (t % 20) * 8;
        for (int r = 0; r < 8; ++r) {
            const uint8_t lo = tile[r * 2];
            const uint8_t hi = tile[r * 2 + 1];
            uint32_t* row = rows + (size_t)(y0 + r) * GB_PRINTER_WIDTH + x0;
            for (int k = 0; k < 8; ++k) {
                // Bit 7 is the leftmost pixel, and the second byte supplies the high bit of the
                // colour number. With lo 0x00 and hi 0x80 the first pixel has c = 2; palette 0xE4
                // maps that to shade 2, 0xFF555555.
                const int c = (((hi >> (7 - k)) & 1) << 1) | ((lo >> (7 - k)) & 1);
                row[k] = kShadeColour[(palette >> (2 * c)) & 3];
            }
        }
    }
}

void render_print(GBPrinter* p) {
    // Whole bands only: 1300 buffered bytes give two bands, and the last 20 bytes are not drawn.
    const uint32_t bands = p->data_fill / GB_PRINTER_BAND_BYTES;
    for (uint32_t b = 0; b < bands; ++b) {
        // 256 bands fill the limit exactly; the next one saves them first and then starts at row
        // 0.
        if (p->image_rows + GB_PRINTER_BAND_ROWS > GB_PRINTER_MAX_ROWS) {
            std::fprintf(stderr, "[PRINTER] Pending picture reached %d rows; saving it\n", (int)p->image_rows);
            flush_pending_image(p);
        }
        const int32_t rows = p->image_rows + GB_PRINTER_BAND_ROWS;
        // After a flush the pointer is null, so this allocates afresh. On failure the old block
        // stays valid and the rows already drawn remain pending.
        void* grown = std::realloc(p->image, (size_t)rows * GB_PRINTER_WIDTH * sizeof(uint32_t));
        if (!grown) {
            std::fprintf(stderr, "[PRINTER] OOM growing pending image to %dx%d\n", GB_PRINTER_WIDTH, (int)rows);
            return;
        }
        p->image = static_cast<uint32_t*>(grown);
        render_band(p, p->data + (size_t)b * GB_PRINTER_BAND_BYTES,
                    p->image + (size_t)p->image_rows * GB_PRINTER_WIDTH);
        // Raised only once the band is drawn, so image_rows never counts unwritten rows.
        p->image_rows = rows;
    }
}

void finish_packet(GBPrinter* p) {
    if (p->command == kCmdInit) {
        p->data_fill = 0;
    } else if (p->command == kCmdPrint) {
        render_print(p);
        p->data_fill = 0;
        // The low four bits decide: 0x13 saves the picture now, 0x10 leaves it pending so that the
        // next print continues below it.
        if (p->args[1] & 0x0F) flush_pending_image(p);
    }
}

void set_up_output(GBPrinter* p, const GBContext* ctx) {
    char cwd[400];
    char folder[sizeof(p->folder)];
    // A working directory that cannot be read into the buffer falls back to the relative folder
    // "prints".
    const int n = getcwd(cwd, sizeof(cwd)) ? std::snprintf(folder, sizeof(folder), "%s/prints", cwd) : -1;
    if (n < 0 || (size_t)n >= sizeof(folder)) std::snprintf(folder, sizeof(folder), "prints");
    char prefix[20];
    gb_printer_prefix_from_rom(ctx, prefix, sizeof(prefix));
    gb_printer_set_output(p, folder, prefix);
    std::fprintf(stderr, "[PRINTER] Output: %s/%s_NNNN.png\n", p->folder, p->prefix);
}

}  // namespace

extern "C" {

GBPrinter* gb_printer_create(void) {
    // Zeroed memory is the valid starting point: state 0, no buffered data, no pending picture.
    GBPrinter* p = static_cast<GBPrinter*>(std::calloc(1, sizeof(GBPrinter)));
    if (!p) return nullptr;
    std::snprintf(p->folder, sizeof(p->folder), "prints");
    std::snprintf(p->prefix, sizeof(p->prefix), "print");
    return p;
}

void gb_printer_destroy(GBPrinter* printer) {
    if (!printer) return;
    // Uninstalls the printer first, so the serial callback cannot reach freed memory. A picture
    // still pending is discarded, not saved.
    if (s_printer == printer) s_printer = nullptr;
    std::free(printer->image);
    std::free(printer);
}

void gb_printer_set_output(GBPrinter* printer, const char* folder, const char* prefix) {
    if (!printer) return;
    if (folder && *folder) std::snprintf(printer->folder, sizeof(printer->folder), "%s", folder);
    if (prefix && *prefix) std::snprintf(printer->prefix, sizeof(printer->prefix), "%s", prefix);
    // Numbering depends on folder and prefix, so the next save scans again.
    printer->folder_scanned = 0;
}

// Returns true when the byte was taken and answered. False leaves the transfer untouched, as for
// an idle printer receiving anything but 0x88.
bool gb_printer_on_serial_byte(GBPrinter* p, GBContext* ctx, uint8_t byte) {
    if (!p) return false;
    uint8_t reply = 0x00;
    switch (p->state) {
    case 0:
        if (byte != 0x88) return false;
        p->state = 1;
        break;
    case 1:
        if (byte == 0x33) {
            p->state = 2;
            p->arg_count = 0;
        } else if (byte != 0x88) {
            p->state = 0;
        }
        break;
    case 2: p->command = byte; p->state = 3; break;
    case 3: p->compression = byte; p->state = 4; break;
    case 4: p->data_length = byte; p->state = 5; break;
    case 5:
        p->data_length = (uint16_t)(p->data_length | (byte << 8));
        p->received = 0;
        // A packet without data goes straight to the checksum; state 6 would take a checksum byte
        // as data.
        p->state = p->data_length ? 6 : 7;
        break;
    case 6:
        if (p->command == kCmdData && !p->compression) {
            // Data packets append to one another until an init or print empties the buffer; bytes
            // past its end are dropped.
            if (p->data_fill < GB_PRINTER_BUFFER_SIZE) p->data[p->data_fill++] = byte;
        } else if (p->command == kCmdPrint) {
            if (p->arg_count < 4) p->args[p->arg_count++] = byte;
        }
        // Counts dropped bytes too, which keeps the state machine aligned with the checksum.
        if (++p->received >= p->data_length) p->state = 7;
        break;
    case 7: p->state = 8; break;  // checksum, not verified
    case 8: p->state = 9; break;
    case 9: reply = 0x81; p->state = 10; break;
    default:
        finish_packet(p);  // status 0: never busy, no error
        p->state = 0;
        break;
    }
    answer(ctx, reply);
    return true;
}

uint32_t gb_printer_print_count(const GBPrinter* printer) { return printer ? printer->saved_count : 0; }

void gb_serial_set_printer(GBPrinter* printer) {
    s_printer = printer;
    s_output_ready = false;
}

GBPrinter* gb_serial_printer(void) { return s_printer; }

void gb_printer_prefix_from_rom(const GBContext* ctx, char* out, size_t cap) {
    if (!out || cap == 0) return;
    size_t n = 0;
    // The title's 16 bytes end at offset 0x143, which is 323, so the ROM must be longer than that.
    if (ctx && ctx->rom && ctx->rom_size > 323) {
        for (size_t i = 0; i < 16 && n + 1 < cap; ++i) {
            const uint8_t c = ctx->rom[0x134 + i];
            if (c == 0) break;
            if (c >= 'A' && c <= 'Z')
                out[n++] = (char)(c - 'A' + 'a');
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out[n++] = (char)c;
            else
                out[n++] = '_';
        }
        while (n > 0 && out[n - 1] == '_') --n;
    }
    out[n] = '\0';
    if (n == 0) std::snprintf(out, cap, "print");
}

void platform_on_serial_byte(GBContext* ctx, uint8_t byte) {
    gb_serial_link_on_serial_byte(ctx, byte);
    // A deferred transfer already has an owner, so the printer must not answer it.
    if (ctx && ctx->serial_transfer.deferred) return;
    GBPrinter* p = s_printer;
    if (!p) return;
    // Waits for a ROM, since the prefix comes from its title; until then the printer keeps its
    // current names.
    if (!s_output_ready && ctx && ctx->rom && ctx->rom_size) {
        set_up_output(p, ctx);
        s_output_ready = true;
    }
    gb_printer_on_serial_byte(p, ctx, byte);
}

}  // extern "C"
