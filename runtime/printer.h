// The Game Boy Printer on the serial port: it answers the printer protocol
// byte by byte and turns printed bands into PNG pictures, and the platform's
// serial callback that routes each outgoing byte to the link cable first and
// the printer second.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

enum {
    GB_PRINTER_WIDTH = 160,
    GB_PRINTER_BUFFER_SIZE = 5760,  // nine bands of 40 tiles
    GB_PRINTER_BAND_BYTES = 640,
    GB_PRINTER_BAND_ROWS = 16,
    // A game that keeps printing without a margin would grow the pending
    // picture without end; at this height it is written out and a new one
    // begins.
    GB_PRINTER_MAX_ROWS = 4096,
};

struct GBPrinter {
    uint8_t state;  // protocol state 0..10
    uint8_t command;
    uint8_t compression;
    uint16_t data_length;
    uint16_t received;
    uint8_t args[4];  // sheets, margins, palette, exposure
    uint8_t arg_count;
    uint8_t data[GB_PRINTER_BUFFER_SIZE];
    uint32_t data_fill;
    uint32_t* image;  // pending picture, GB_PRINTER_WIDTH ARGB pixels per row
    int32_t image_rows;
    char folder[512];
    char prefix[64];
    uint32_t next_number;
    uint8_t folder_scanned;
    uint32_t saved_count;
};

GBPrinter* gb_printer_create(void);
void gb_printer_destroy(GBPrinter* printer);
// Folder and prefix are each replaced only when given and not empty.
void gb_printer_set_output(GBPrinter* printer, const char* folder, const char* prefix);
bool gb_printer_on_serial_byte(GBPrinter* printer, GBContext* ctx, uint8_t byte);
uint32_t gb_printer_print_count(const GBPrinter* printer);

// The printer the platform's serial callback feeds (null: none); installing
// one marks its output as not yet set up, so the first printer byte names it
// after the cartridge.
void gb_serial_set_printer(GBPrinter* printer);
GBPrinter* gb_serial_printer(void);
// The platform's serial callback (GBPlatformCallbacks::on_serial_byte).
void platform_on_serial_byte(GBContext* ctx, uint8_t byte);

// The output file prefix made from the cartridge title ("print" when the
// title gives nothing); `out` holds at least 17 bytes.
void gb_printer_prefix_from_rom(const GBContext* ctx, char* out, size_t cap);

}  // extern "C"
