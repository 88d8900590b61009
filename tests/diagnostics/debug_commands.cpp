// The debug server's command table and machine-inspection commands on a
// synthetic colour cartridge whose ROM banks carry marker bytes: each
// request's replies are parsed as JSON and checked against the machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_client.h"
#include "diagnostics/debug_internal.h"
#include "harness_fixture.h"
#include "json_check.h"
#include "runtime/ppu.h"

using dbgtest::Server;
using jsontest::Value;

namespace {

// 128 KiB MBC5 colour cartridge with 32 KiB of RAM; byte 0x4000 of bank b
// holds 0xB0 + b.
std::vector<uint8_t> banked_cart() {
    std::vector<uint8_t> rom = fixture::counting_cart();
    rom.resize(0x20000, 0x00);
    rom[0x143] = 0x80;
    rom[0x147] = 0x19;
    rom[0x148] = 0x02;
    rom[0x149] = 0x03;
    for (int b = 1; b < 8; ++b) rom[size_t(b) * 0x4000] = uint8_t(0xB0 + b);
    rom[0x0000] = 0x31;
    return rom;
}

class debug_commands : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = fixture::machine(banked_cart());
        ASSERT_NE(ctx, nullptr);
        server = std::make_unique<Server>(ctx);
        client = server->connect();
    }
    void TearDown() override {
        client.reset();
        server.reset();
        gb_context_destroy(ctx);
    }

    // The reply lines of one request, each one a whole JSON object.
    std::vector<Value> ask(const std::string& request, size_t lines = 1) {
        client->send_raw(request + "\n");
        std::vector<Value> out;
        for (size_t i = 0; i < lines; ++i) {
            const std::string text = client->line();
            Value v;
            EXPECT_TRUE(jsontest::parse(text, &v)) << request << " -> " << text;
            out.push_back(v);
        }
        EXPECT_EQ(client->line(50), "") << request << " sent more lines";
        return out;
    }
    Value one(const std::string& request) { return ask(request)[0]; }

    GBContext* ctx = nullptr;
    std::unique_ptr<Server> server;
    std::unique_ptr<dbgtest::Client> client;
};

}  // namespace

TEST_F(debug_commands, help_lists_the_whole_table_in_order) {
    const Value help = one(R"({"cmd":"help","id":2})");
    ASSERT_EQ(help["commands"].items.size(), 45u);
    EXPECT_EQ(help["commands"].items.front()["name"].s, "ping");
    EXPECT_EQ(help["commands"].items.back()["name"].s, "quit");
    EXPECT_EQ(help["docs"].s, "kestrun/docs/DEBUG_SERVER.md");
    size_t rows = 0;
    for (const debugsrv::Command* c = debugsrv::s_commands; c->name; ++c, ++rows) {
        EXPECT_EQ(help["commands"].items[rows]["name"].s, c->name);
        EXPECT_EQ(help["commands"].items[rows]["summary"].s, c->summary);
    }
    EXPECT_EQ(rows, 45u);
    EXPECT_EQ(help.order[0], "id");
    EXPECT_EQ(help.order[1], "ok");
}

TEST_F(debug_commands, memory_reads_follow_the_bus_or_the_chosen_banks) {
    ctx->io[0x80] = 0x1F;  // IE
    ctx->wram[0x1000] = 0x77;  // bank 1 at 0xD000
    ctx->wram[0x3000] = 0x33;  // bank 3
    ctx->vram[0x1800] = 0xA0;  // bank 0 at 0x9800
    ctx->vram[0x3800] = 0xA1;  // bank 1
    ctx->vram_bank = 1;
    ctx->io[0x7E] = 0x7E;
    ctx->io[0x7F] = 0x7F;
    struct Case {
        const char* request;
        const char* hex;
    };
    const Case cases[] = {
        {R"({"cmd":"read_ram","addr":"0xFFFF","len":2})", "1f31"},
        {R"({"cmd":"read_ram","addr":"FFFF","len":"2"})", "1f31"},
        {R"({"cmd":"read_ram","addr":"0x0000","len":0})", "31"},
        {R"({"cmd":"peek","addr":"0x4000","len":1,"rom_bank":5})", "b5"},
        {R"({"cmd":"peek","addr":"0x4000","len":1,"rom_bank":2})", "b2"},
        {R"({"cmd":"peek","addr":"0xD000","len":1,"wram_bank":0})", "77"},
        {R"({"cmd":"peek","addr":"0xD000","len":1,"wram_bank":3})", "33"},
        {R"({"cmd":"peek","addr":"0xF000","len":1,"wram_bank":3})", "33"},
        {R"({"cmd":"peek","addr":"0x9800","len":1,"vram_bank":0})", "a0"},
        {R"({"cmd":"peek","addr":"0x9800","len":1})", "a1"},
        {R"({"cmd":"peek","addr":"0xFEA0","len":2})", "0000"},
        {R"({"cmd":"read_vram","addr":"0x9800","len":1})", "a0"},
        {R"({"cmd":"read_vram","addr":"0x9FFF","len":2})", "0000"},
        {R"({"cmd":"read_io","addr":"0xFF7E","len":4})", "7e7f0000"},
    };
    for (const Case& c : cases) {
        const Value v = one(c.request);
        EXPECT_TRUE(v["ok"].b) << c.request;
        EXPECT_EQ(v["hex"].s, c.hex) << c.request;
    }
    EXPECT_EQ(one(R"({"cmd":"read_ram"})")["error"].s, "missing addr");
    EXPECT_EQ(one(R"({"cmd":"read_vram","addr":"0x8000"})")["len"].n, 16);
}

TEST_F(debug_commands, long_dumps_stream_in_lines_of_256_bytes) {
    const std::vector<Value> dump = ask(R"({"cmd":"dump_ram","addr":"0xC000","len":600,"id":5})", 3);
    const int offsets[] = {0, 256, 512}, lens[] = {256, 256, 88};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dump[i]["id"].n, 5);
        EXPECT_EQ(dump[i]["offset"].n, offsets[i]);
        EXPECT_EQ(dump[i]["len"].n, lens[i]);
        EXPECT_EQ(dump[i]["hex"].s.size(), size_t(lens[i]) * 2);
    }
    EXPECT_EQ(dump[2]["addr"].s, "0xC200");
    EXPECT_EQ(ask(R"({"cmd":"dump_ram","addr":"0xC000","len":0})")[0]["len"].n, 1);
    // The reported address is the start plus the offset, not wrapped.
    const std::vector<Value> high = ask(R"({"cmd":"dump_ram","addr":"0xFF80","len":300})", 2);
    EXPECT_EQ(high[1]["addr"].s, "0x10080");
    const std::vector<Value> peek = ask(R"({"cmd":"peek","addr":"0xFF80","len":300})", 2);
    EXPECT_EQ(peek[1]["addr"].s, "0x0080");
    EXPECT_EQ(peek[1]["total"].n, 300);
}

TEST_F(debug_commands, poke_writes_ram_only_and_stops_at_the_first_other_byte) {
    const uint8_t rom_byte = ctx->rom[0x7FFF];
    EXPECT_EQ(one(R"({"cmd":"poke","addr":"0x7FFF","hex":"55"})")["error"].s, "not RAM");
    EXPECT_EQ(ctx->rom[0x7FFF], rom_byte);
    const uint8_t lcdc = ctx->io[0x40];
    EXPECT_EQ(one(R"({"cmd":"poke","addr":"0xFF40","hex":"00"})")["error"].s, "not RAM");
    EXPECT_EQ(ctx->io[0x40], lcdc);

    ctx->wram[3] = 0xEE;
    EXPECT_TRUE(one(R"({"cmd":"poke","addr":"0xC000","hex":"0102030"})")["ok"].b);
    EXPECT_EQ(ctx->wram[0], 0x01);
    EXPECT_EQ(ctx->wram[1], 0x02);
    EXPECT_EQ(ctx->wram[2], 0x03);
    EXPECT_EQ(ctx->wram[3], 0xEE) << "the odd digit is ignored";

    EXPECT_TRUE(one(R"({"cmd":"poke","addr":"0xD000","hex":"99G1","wram_bank":4})")["ok"].b);
    EXPECT_EQ(ctx->wram[0x4000], 0x99);
    EXPECT_EQ(ctx->wram[0x4001], 0x00) << "letters past F end the number";

    // The bytes before an unwritable one stay written.
    EXPECT_EQ(one(R"({"cmd":"poke","addr":"0xFEFF","hex":"1122"})")["error"].s, "not RAM");
    EXPECT_EQ(one(R"({"cmd":"poke","addr":"0xFE9F","hex":"4455"})")["error"].s, "not RAM");
    EXPECT_EQ(ctx->oam[159], 0x44);
    EXPECT_EQ(one(R"({"cmd":"poke","addr":"0xC000"})")["error"].s, "missing addr or hex");
}

TEST_F(debug_commands, write_ram_goes_through_the_bus) {
    EXPECT_TRUE(one(R"({"cmd":"write_ram","addr":"0x2000","val":"0x03"})")["ok"].b);
    EXPECT_EQ(ctx->rom_bank, 3) << "a mapper register write switches the bank";
    EXPECT_TRUE(one(R"({"cmd":"write_ram","addr":"0xC010","hex":"a1b2"})")["ok"].b);
    EXPECT_EQ(ctx->wram[0x10], 0xA1);
    EXPECT_EQ(ctx->wram[0x11], 0xB2);
    EXPECT_EQ(one(R"({"cmd":"write_ram","addr":"0xC010"})")["error"].s, "missing hex or val");
    EXPECT_EQ(one(R"({"cmd":"mapper_state"})")["rom_bank"].n, 3);
}

TEST_F(debug_commands, oam_registers_and_hardware_summaries) {
    for (int i = 0; i < 160; ++i) ctx->oam[i] = uint8_t(i);
    const Value all = one(R"({"cmd":"read_oam","index":40})");
    EXPECT_EQ(all["count"].n, 40);
    EXPECT_EQ(all["hex"].s.size(), 320u);
    EXPECT_EQ(all["hex"].s.substr(0, 8), "00010203");
    const Value sprite = one(R"({"cmd":"read_oam","index":2})");
    EXPECT_EQ(sprite["y"].n, 8);
    EXPECT_EQ(sprite["x"].n, 9);
    EXPECT_EQ(sprite["tile"].n, 10);
    EXPECT_EQ(sprite["flags"].s, "0x0B");

    ctx->a = 0x42;
    ctx->f_z = 1;
    ctx->f_c = 1;
    ctx->h = 0x99;
    const Value regs = one(R"({"cmd":"get_registers"})");
    EXPECT_EQ(regs["A"].s, "0x42");
    EXPECT_EQ(regs["F"].s, "0x90");
    EXPECT_EQ(regs["H_reg"].s, "0x99");
    EXPECT_EQ(regs["Z"].n, 1);
    EXPECT_EQ(regs["N"].n, 0);
    EXPECT_EQ(ctx->f, 0x90);

    ctx->io[0x40] = 0x91;
    ctx->io[0x4A] = 12;
    const Value ppu = one(R"({"cmd":"ppu_state"})");
    EXPECT_EQ(ppu["LCDC"].s, "0x91");
    EXPECT_EQ(ppu["WY"].n, 12);

    ctx->ppu->bg_palette_ram[0] = 0xAB;
    const Value cgb = one(R"({"cmd":"hw_state"})");
    EXPECT_EQ(cgb["model"].s, "cgb");
    EXPECT_EQ(cgb["rom_size"].n, 0x20000);
    EXPECT_EQ(cgb["mbc"].s, "0x19");
    EXPECT_EQ(cgb["bg_palette"].s.size(), 128u);
    EXPECT_EQ(cgb["bg_palette"].s.substr(0, 2), "AB");

    GBContext* dmg = fixture::machine(fixture::counting_cart());
    ASSERT_NE(dmg, nullptr);
    gb_debug_server_set_context(dmg);
    const Value mono = one(R"({"cmd":"hw_state"})");
    EXPECT_EQ(mono["model"].s, "dmg");
    EXPECT_EQ(mono["cgb"].n, 0);
    EXPECT_EQ(mono["bg_palette"].s, "");
    EXPECT_EQ(mono["obj_palette"].s, "");
    gb_debug_server_set_context(ctx);
    gb_context_destroy(dmg);

    ctx->sites[3].entries = 2;
    ctx->sites[3].bank = 1;
    ctx->sites[3].addr = 0xC123;
    ctx->total_fallbacks = 2;
    ctx->frame_first = {1, 0xC123};
    const Value fallbacks = one(R"({"cmd":"interp_fallbacks"})");
    ASSERT_EQ(fallbacks["sites"].items.size(), 1u);
    EXPECT_EQ(fallbacks["sites"].items[0]["addr"].s, "0xC123");
    EXPECT_EQ(fallbacks["frame_first"].s, "001:C123");
    EXPECT_EQ(fallbacks["total_fallbacks"].n, 2);

    const Value patch = one(R"({"cmd":"rom_patch_info"})");
    EXPECT_EQ(patch["patch"].s, "");
    EXPECT_EQ(patch["ran"].n, 0);
}

TEST_F(debug_commands, without_a_machine_the_machine_commands_say_so) {
    gb_debug_server_set_context(nullptr);
    for (const char* cmd : {"get_registers", "peek", "poke", "read_oam", "read_vram", "read_io", "ppu_state", "hw_state",
                            "interp_fallbacks", "mapper_state"}) {
        const Value v = one(std::string(R"({"cmd":")") + cmd + R"(","addr":"0xC000","hex":"00"})");
        EXPECT_EQ(v["error"].s, "no context") << cmd;
    }
    // Bus commands read 0 and write nothing, and still answer.
    EXPECT_EQ(one(R"({"cmd":"read_ram","addr":"0xC000","len":2})")["hex"].s, "0000");
    EXPECT_TRUE(one(R"({"cmd":"write_ram","addr":"0xC000","val":"1"})")["ok"].b);
    gb_debug_server_set_context(ctx);
}

TEST_F(debug_commands, escaped_names_are_cut_between_escapes) {
    char out[debugsrv::kEscapeOutSize];
    std::string name(297, 'n');
    name += "\x01tail";
    debugsrv::json_escape_cut(name.c_str(), out, 298);
    EXPECT_EQ(std::string(out), std::string(297, 'n')) << "the six-character escape does not fit";
    debugsrv::json_escape_cut("a\"b\x1f", out, 298);
    EXPECT_STREQ(out, "a\\\"b\\u001f");
    Value v;
    EXPECT_TRUE(jsontest::parse(std::string("{\"patch\":\"") + out + "\"}", &v));
    EXPECT_EQ(v["patch"].s, "a\"b\x1f");
}

TEST_F(debug_commands, quit_replies_then_saves_battery_ram_and_exits_0) {
    dbgtest::ChildGame game;
    ASSERT_TRUE(game.client) << "the child game did not start serving";
    EXPECT_EQ(game.request(R"({"cmd":"quit","id":9})"), R"({"id":9,"ok":true})");
    EXPECT_EQ(game.exit_status(), 0);
    const std::vector<uint8_t> saved = game.saved_battery();
    ASSERT_EQ(saved.size(), 0x2000u) << "battery RAM was saved before the exit";
    EXPECT_EQ(saved[0], 0x5A);
}

TEST_F(debug_commands, a_bank_beyond_16_bits_is_refused_not_cut_to_another_bank) {
    ctx->wram[0x7000] = 0x44;  // bank 7 at 0xD000
    struct Case {
        const char* request;
        const char* error;
    };
    const Case cases[] = {
        {R"({"cmd":"peek","addr":"0x4000","len":1,"rom_bank":65541})", "rom_bank out of range"},
        {R"({"cmd":"peek","addr":"0xD000","len":1,"wram_bank":99999999999999999999})", "wram_bank out of range"},
        {R"({"cmd":"poke","addr":"0xD000","hex":"99","wram_bank":4294967303})", "wram_bank out of range"},
        {R"({"cmd":"poke","addr":"0xA000","hex":"99","ram_bank":65536})", "ram_bank out of range"},
        {R"({"cmd":"poke","addr":"0x8000","hex":"99","vram_bank":65537})", "vram_bank out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(one(c.request)["error"].s, c.error) << c.request;
    EXPECT_EQ(ctx->wram[0x7000], 0x44) << "no refused poke wrote a byte";
    EXPECT_EQ(ctx->vram[0x0000], 0x00);
    EXPECT_EQ(one(R"({"cmd":"peek","addr":"0x4000","len":1,"rom_bank":65535})")["hex"].s, "00")
        << "the largest bank still reads (nothing there)";
    EXPECT_EQ(one(R"({"cmd":"peek","addr":"0x4000","len":1,"rom_bank":-7})")["hex"].s, "b1")
        << "a negative bank is the current one";
}

TEST_F(debug_commands, an_address_beyond_16_bits_is_refused_not_cut_to_another_byte) {
    ctx->wram[0x0000] = 0x21;
    const char* requests[] = {
        R"({"cmd":"watch","addr":"0x10000"})",
        R"({"cmd":"watch","addr":"1C000"})",
        R"({"cmd":"unwatch","addr":"0x10000"})",
        R"({"cmd":"read_ram","addr":"0x1C000","len":1})",
        R"({"cmd":"dump_ram","addr":"0x10000","len":1})",
        R"({"cmd":"peek","addr":"0xFFFFFFFFFFFFFFFFFFFF","len":1})",
        R"({"cmd":"poke","addr":"0x1C000","hex":"99"})",
        R"({"cmd":"write_ram","addr":"0x1C000","hex":"99"})",
    };
    for (const char* request : requests) EXPECT_EQ(one(request)["error"].s, "addr out of range (0 to FFFF)") << request;
    EXPECT_EQ(ctx->wram[0x0000], 0x21) << "no refused write reached 0xC000";
    const Value watch = one(R"({"cmd":"watch","addr":"0xFFFF"})");
    EXPECT_TRUE(watch["ok"].b);
    EXPECT_EQ(watch["addr"].s, "0xFFFF");
}
