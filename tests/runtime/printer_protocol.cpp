// The Game Boy Printer: protocol answers, bands rendered through the print
// palette into PNG files of the right size and name, pending rows across
// prints, file numbering, the cap on the pending picture, and the serial
// routing that names the output after the cartridge.
#include "link_fixture.h"

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

using link_test::Machine;

// Pixels are stored row by row as 0xAARRGGBB, so `at` finds (x, y) at y * width + x. It checks no
// bounds: callers test the size with EXPECT, which carries on after a mismatch.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[(size_t)y * width + x]; }
};

// Asking stb_image for 4 channels gives RGBA bytes whatever the file holds, so `n`, the file's own
// channel count, goes unused. The alpha byte is replaced by 0xFF, which lets tests compare whole
// words such as 0xFFAAAAAA. On failure `out` is left as it was.
bool load_png(const fs::path& path, Picture* out) {
    int w, h, n;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) return false;
    out->width = w;
    out->height = h;
    out->argb.resize((size_t)w * h);
    for (size_t i = 0; i < out->argb.size(); ++i)
        out->argb[i] = 0xFF000000u | ((uint32_t)px[i * 4] << 16) | ((uint32_t)px[i * 4 + 1] << 8) | px[i * 4 + 2];
    stbi_image_free(px);
    return true;
}

// Builds the magic bytes, command, compression flag, length (low byte first), data, checksum (low
// byte first) and two zero bytes that clock out the printer's closing answers. The checksum is a
// 16-bit sum of everything between the magic bytes and itself. Nine bands are 5760 bytes, or
// 0x1680, so the length goes out as 0x80, 0x16.
std::vector<uint8_t> packet(uint8_t command, const std::vector<uint8_t>& data, uint8_t compression = 0) {
    std::vector<uint8_t> p = {0x88, 0x33, command, compression, (uint8_t)data.size(), (uint8_t)(data.size() >> 8)};
    p.reserve(p.size() + data.size() + 4);
    for (uint8_t b : data) p.push_back(b);
    uint16_t sum = (uint16_t)(command + compression + (data.size() & 0xFF) + (data.size() >> 8));
    for (uint8_t b : data) sum = (uint16_t)(sum + b);
    p.push_back((uint8_t)sum);
    p.push_back((uint8_t)(sum >> 8));
    p.push_back(0x00);
    p.push_back(0x00);
    return p;
}

// One band whose every tile row shows colour indexes 0,1,2,3,0,1,2,3 across,
// except tile `marked`, which is all colour 3.
std::vector<uint8_t> band(int marked = -1) {
    std::vector<uint8_t> b(GB_PRINTER_BAND_BYTES);
    for (int t = 0; t < 40; ++t)
        for (int r = 0; r < 8; ++r) {
            b[t * 16 + r * 2] = t == marked ? 0xFF : 0x55;      // low plane: 0 1 0 1 ...
            b[t * 16 + r * 2 + 1] = t == marked ? 0xFF : 0x33;  // high plane: 0 0 1 1 ...
        }
    return b;
}

// Joins unmarked bands, each 40 tiles of 16 bytes: 160 pixels wide and 16 rows high.
std::vector<uint8_t> bands(int count) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> b = band();
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// The four data bytes of a print packet. The low nibble of `margins` decides whether the picture
// is finished: 0x13, 0x02 and 0x01 write a file, while 0x10 and 0x00 leave the rows pending.
std::vector<uint8_t> print_args(uint8_t margins, uint8_t palette = 0xE4) { return {1, margins, palette, 0x40}; }

// Drives a printer directly with bytes, past the serial port, and sends its pictures to a
// temporary directory of the test's own.
class Printer : public ::testing::Test {
protected:
    Machine m;
    GBPrinter* printer = nullptr;
    fs::path dir;

    void SetUp() override {
        printer = gb_printer_create();
        ASSERT_NE(printer, nullptr);
        // mkdtemp replaces the six X characters in place, so it needs this writable string, which
        // afterwards holds the real path.
        std::string tmpl = ::testing::TempDir() + "kestrun_printer_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The `out` directory does not exist yet; the printer makes it when it saves a picture.
        gb_printer_set_output(printer, (dir / "out").c_str(), "test");
    }
    void TearDown() override {
        // The serial code must let go of its printer before one is destroyed, or it would keep a
        // dangling pointer into the next test.
        gb_serial_set_printer(nullptr);
        gb_printer_destroy(printer);
        // With an error code, remove_all reports trouble here instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Feeds bytes to the printer and returns its answers.
    std::vector<uint8_t> feed(const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> replies;
        for (uint8_t b : bytes) {
            // 0xEE is put back before every byte, so a byte the printer failed to answer shows as
            // 0xEE and not as the previous answer.
            m.ctx->io[0x01] = 0xEE;
            EXPECT_TRUE(gb_printer_on_serial_byte(printer, m.ctx, b));
            replies.push_back(m.sb());
        }
        return replies;
    }
    // Sends initialize, data and print packets in that order. The initialize packet does not
    // discard rows left pending by an earlier print, which is what lets pictures grow over several
    // calls.
    void print(const std::vector<uint8_t>& data, uint8_t margins, uint8_t palette = 0xE4) {
        feed(packet(1, {}));
        feed(packet(4, data));
        feed(packet(2, print_args(margins, palette)));
    }
    fs::path file(unsigned n) const {
        char name[32];
        std::snprintf(name, sizeof(name), "test_%04u.png", n);
        return dir / "out" / name;
    }
};

TEST_F(Printer, each_byte_is_answered_at_once_with_printer_present_and_status_at_the_end) {
    const std::vector<uint8_t> bytes = packet(0x0F, {});
    const std::vector<uint8_t> replies = feed(bytes);
    ASSERT_EQ(replies.size(), 10u);
    // With no data the packet is six header bytes, two checksum bytes and the two zeros, so index
    // 8 is the first zero. It is answered with 0x81, printer present, and the last one with the
    // status, 0.
    for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i], i == 8 ? 0x81 : 0x00) << "byte " << i;
    EXPECT_FALSE(m.transfer_running());
    EXPECT_TRUE(m.ctx->serial_transfer.deferred) << "so the clock does not overwrite the answer";
    EXPECT_EQ(printer->state, 0);

    // Outside a packet anything but the magic byte is left unanswered.
    m.ctx->io[0x01] = 0xEE;
    EXPECT_FALSE(gb_printer_on_serial_byte(printer, m.ctx, 0x12));
    EXPECT_EQ(m.sb(), 0xEE);
    // A repeated 0x88 keeps waiting for 0x33; another byte starts over.
    feed({0x88, 0x88});
    EXPECT_EQ(printer->state, 1);
    feed({0x00});
    EXPECT_EQ(printer->state, 0);
}

TEST_F(Printer, print_with_a_margin_writes_the_bands_through_the_palette) {
    struct Case {
        uint8_t palette;
        uint32_t shade_of_index[4];
    };
    // Colour index i takes bits 2i and 2i+1 of the palette, from 0 for white to 3 for black. 0x1B
    // is 00 01 10 11 in binary, so index 0 gets shade 3, black, and index 3 gets shade 0, white.
    const Case cases[] = {
        {0xE4, {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000}},
        {0x1B, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
        {0x00, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.palette);
        std::vector<uint8_t> data = band(21);  // tile 21: second tile row, column 1
        std::vector<uint8_t> more = band();
        data.insert(data.end(), more.begin(), more.end());
        print(data, 0x13, c.palette);
        ++n;
        Picture pic;
        ASSERT_TRUE(load_png(file(n), &pic));
        EXPECT_EQ(pic.width, 160);
        // Two bands of 16 rows. The margin nibble of 3 finishes the picture but adds no blank rows
        // to it.
        EXPECT_EQ(pic.height, 32);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pic.at(x, 0), c.shade_of_index[x & 3]) << x;
        EXPECT_EQ(pic.at(159, 31), c.shade_of_index[3]);
        // Twenty tiles span the 160 pixels, so tile 21 starts at x 8, y 8. The pixel above it
        // belongs to tile 1, whose first column has index 0.
        EXPECT_EQ(pic.at(8, 8), c.shade_of_index[3]) << "marked tile, first pixel";
        EXPECT_EQ(pic.at(8, 7), c.shade_of_index[0]) << "row above the marked tile";
    }
    EXPECT_EQ(gb_printer_print_count(printer), 3u);
    EXPECT_EQ(gb_printer_print_count(nullptr), 0u);
}

TEST_F(Printer, print_without_a_margin_keeps_rows_for_the_next_print) {
    print(bands(3), 0x10);
    EXPECT_FALSE(fs::exists(file(1)));
    EXPECT_EQ(printer->image_rows, 48);
    print(bands(2), 0x02);
    Picture pic;
    ASSERT_TRUE(load_png(file(1), &pic));
    // The 48 rows kept from the first print plus 32 new ones, in one file.
    EXPECT_EQ(pic.height, 80);
    EXPECT_EQ(printer->image_rows, 0);
    EXPECT_FALSE(fs::exists(file(2)));
}

TEST_F(Printer, partial_bands_and_compressed_data_print_nothing) {
    std::vector<uint8_t> data = bands(1);
    data.resize(GB_PRINTER_BAND_BYTES + 100);
    print(data, 0x01);
    Picture pic;
    ASSERT_TRUE(load_png(file(1), &pic));
    EXPECT_EQ(pic.height, 16) << "the 100-byte remainder is dropped";

    feed(packet(1, {}));
    // The bytes are plain band data; the compression flag alone makes the printer ignore them. The
    // print that follows then has no rows, so it neither writes a file nor raises the count.
    feed(packet(4, bands(1), /*compression*/ 1));
    feed(packet(2, print_args(0x01)));
    EXPECT_FALSE(fs::exists(file(2)));
    EXPECT_EQ(gb_printer_print_count(printer), 1u);
}

TEST_F(Printer, numbering_continues_after_the_largest_picture_of_the_prefix) {
    fs::create_directories(dir / "out");
    // The files are empty, so the names alone decide. Only 0007 and 0003 have the prefix, a number
    // and a final .png; the rest each miss one of these. The largest is 7, so the next picture is
    // 8.
    for (const char* name : {"test_0007.png", "test_0003.png", "test_12.txt", "other_0099.png", "test_x.png",
                             "test_0050.png.bak", "testing_0060.png"})
        std::fclose(std::fopen((dir / "out" / name).c_str(), "wb"));
    print(bands(1), 0x01);
    EXPECT_TRUE(fs::exists(file(8)));
    print(bands(1), 0x01);
    EXPECT_TRUE(fs::exists(file(9)));

    // A new output is scanned afresh.
    gb_printer_set_output(printer, (dir / "other").c_str(), nullptr);
    // The null name above kept the prefix `test`, and the new directory has no pictures, so
    // numbering restarts at 1.
    print(bands(1), 0x01);
    EXPECT_TRUE(fs::exists(dir / "other" / "test_0001.png"));
}

TEST_F(Printer, a_picture_that_reaches_the_row_cap_is_saved_and_a_new_one_begins) {
    // 29 full buffers of nine bands without a margin: 261 bands, five more
    // than the cap holds.
    for (int i = 0; i < 29; ++i) print(bands(9), 0x00);
    Picture first;
    ASSERT_TRUE(load_png(file(1), &first));
    EXPECT_EQ(first.height, GB_PRINTER_MAX_ROWS);
    // After 28 prints 252 bands are pending. The 29th adds four to reach the cap of 256, which is
    // saved, and its other five start the next picture.
    EXPECT_EQ(printer->image_rows, 5 * 16);
    // An empty data packet adds no rows; the margin alone flushes the 80 that are pending.
    print({}, 0x01);
    Picture second;
    ASSERT_TRUE(load_png(file(2), &second));
    EXPECT_EQ(second.height, 80);
}

TEST_F(Printer, unwritable_output_is_reported_and_the_picture_dropped) {
    gb_printer_set_output(printer, (dir / "missing" / "deeper").c_str(), nullptr);
    print(bands(1), 0x01);
    // The parent `missing` does not exist, so the output directory cannot be made. A failed save
    // is not counted, and its rows must not leak into the next picture.
    EXPECT_EQ(gb_printer_print_count(printer), 0u);
    EXPECT_EQ(printer->image_rows, 0);
    EXPECT_EQ(printer->image, nullptr);
}

TEST(PrinterPrefix, cartridge_title_becomes_a_safe_lower_case_prefix) {
    struct Case {
        const char* title;  // up to 16 bytes at 0x134
        size_t rom_size;
        const char* prefix;
    };
    // Letters become lower case, and other characters except digits become underscores: the six in
    // "../../" give six. Trailing ones are dropped, and a title with nothing left falls back to
    // "print". The title field ends at 0x134 + 16 = 324, so a ROM of 323 bytes is too short to be
    // read.
    const Case cases[] = {
        {"POKEMON YELLOW", 0x8000, "pokemon_yellow"},
        {"Abc-1  ", 0x8000, "abc_1"},
        {"../../etc", 0x8000, "______etc"},
        {"___", 0x8000, "print"},
        {"", 0x8000, "print"},
        {"VELLORA", 323, "print"},
        {"VELLORA", 324, "vellora"},
        {"ABCDEFGHIJKLMNOP", 0x8000, "abcdefghijklmnop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The buffer has at least 0x150 bytes even for the short cases, so copying the title stays
        // in bounds; `rom_size` alone tells the function that the ROM is short.
        std::vector<uint8_t> rom(std::max<size_t>(c.rom_size, 0x150), 0);
        std::memcpy(&rom[0x134], c.title, std::strlen(c.title));
        GBContext ctx{};
        ctx.rom = rom.data();
        ctx.rom_size = c.rom_size;
        char out[20];
        gb_printer_prefix_from_rom(&ctx, out, sizeof(out));
        EXPECT_STREQ(out, c.prefix);
    }
    char out[20];
    gb_printer_prefix_from_rom(nullptr, out, sizeof(out));
    EXPECT_STREQ(out, "print");
}

TEST_F(Printer, serial_port_feeds_the_printer_named_after_the_cartridge_in_prints) {
    Machine cart("VELLORA DX");
    char old_cwd[1024];
    ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
    // The routed printer is given no output, so it uses `prints` under the working directory;
    // moving there keeps the files inside the temporary directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    GBPrinter* routed = gb_printer_create();
    gb_serial_set_printer(routed);

    const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> all = packet(1, {});
        std::vector<uint8_t> d = packet(4, bands(1));
        std::vector<uint8_t> p = packet(2, print_args(0x01));
        all.insert(all.end(), d.begin(), d.end());
        all.insert(all.end(), p.begin(), p.end());
        return all;
    }();
    std::vector<uint8_t> replies;
    for (uint8_t b : bytes) {
        cart.send_as_master(b);
        EXPECT_FALSE(cart.transfer_running());
        replies.push_back(cart.sb());
    }
    // Index 8 falls in the first packet, the empty initialize, at its printer-present answer.
    EXPECT_EQ(replies[8], 0x81);
    EXPECT_EQ(gb_printer_print_count(routed), 1u);
    Picture pic;
    // EXPECT carries on after a failure, so the printer is still detached and the working
    // directory restored below.
    EXPECT_TRUE(load_png(dir / "prints" / "vellora_dx_0001.png", &pic));
    EXPECT_EQ(pic.width, 160);
    EXPECT_EQ(pic.height, 16);

    // Without a printer the byte shifts in as all ones.
    gb_serial_set_printer(nullptr);
    cart.send_as_master(0x88);
    EXPECT_EQ(cart.sb(), 0xFF);
    EXPECT_TRUE(cart.serial_irq());

    gb_printer_destroy(routed);
    // The working directory belongs to the whole process, so it is restored before the teardown
    // deletes `dir` and later tests run.
    ASSERT_EQ(chdir(old_cwd), 0);
}

}  // namespace
