// The game's debug commands as the debug server hands them over: request
// lines in, one captured JSON reply each, PNG files decoded back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/debug_server.h"
#include "fixture.h"
#include "game/debug_commands.h"
#include "game/hud.h"
#include "game/layer.h"
#include "game/map_screen.h"
#include "game/options.h"
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "game/view/widen.h"
#include "images.h"
#include "runtime/bus.h"
#include "runtime/game_interface.h"
#include "runtime/ppu.h"
#include "tests/support/png_shot.h"

using namespace gamefix;

// The forms the command hands on, then on to the module.
namespace {
// Shared by the whole process, so a test that reads it clears it first.
std::vector<int> g_requested;
}  // namespace
extern "C" {
// These names belong to the linker's --wrap option: calls to vellora_transform_request from other
// object files land in __wrap_, and __real_ reaches the module's own function. C linkage keeps the
// names unmangled, without which the linker could not match them.
void __real_vellora_transform_request(int form);
void __wrap_vellora_transform_request(int form) {
    // Noted before the call goes on, so the module still does its work and the test sees exactly
    // which forms got past the command.
    g_requested.push_back(form);
    __real_vellora_transform_request(form);
}
}

namespace {

// A machine with the game attached, her object live in slot 0, and HUD, clock and map switched on
// by the settings file. Tests change memory through m() and send requests through ask(); what the
// HUD and the map remember is forgotten before and after each test, because it outlives the
// machine.
struct GameDebug : ::testing::Test {
    StateDir dir;
    std::unique_ptr<Machine> mp;
    Machine& m() { return *mp; }

    void SetUp() override {
        vellora_hud_forget();
        vellora_map_forget();
        front_end = FrontEnd{};
        // The file is in place before the settings are reset, and both come before the game is
        // attached.
        dir.write("vellora.ini", "transform_buttons=1\nhud=4\nhud_columns=4\nclock=4\nmap=1\nmap_whole=1\n");
        vellora_settings_reset();
        Image im = game_image(256);
        // The place_ calls patch the image before the machine is built from it.
        place_dance_menu(im);
        place_clock_font(im, 0x13);
        place_two_areas(im);
        mp = std::make_unique<Machine>(im);
        attach_game(m().ctx);
        // Slots lie from 0xD000, in the switchable half of work RAM, so bank 3 has to be selected
        // for that address to mean the slot table.
        m().wram_bank(3);
        // The word at CA13 points to the player's object; D000 is the start of slot 0.
        m().wram16(0, 0xCA13, 0xD000);
        // Byte 0 of a slot tells its state: 0xFF is free, 0x00 here is in use. The commands that
        // need the player depend on it.
        m().slot(0, 0) = 0x00;
        // Low bytes of her x (52) and y (55).
        m().slot(0, 52) = 100, m().slot(0, 55) = 100;
        m().wram(0xC9F9) = 0x50;
        m().wram(0xC9FA) = kTables;
        m().wram(0xCB1B) = 0x1F;
    }
    void TearDown() override {
        mp.reset();
        vellora_hud_forget();
        vellora_map_forget();
    }
    // The reply to one request line.
    std::string ask(const char* cmd, int id, const std::string& line) {
        // Emptied first, so the count of one below means one reply to this request and not a
        // leftover.
        front_end.sent.clear();
        // EXPECT and not ASSERT: gtest's fatal checks return without a value and do not compile in
        // a function that returns a string.
        EXPECT_TRUE(game_handle_debug_cmd(cmd, id, line.c_str())) << cmd;
        EXPECT_EQ(front_end.sent.size(), 1u) << cmd;
        // With no reply the caller compares against an empty string, since back() on an empty
        // vector is undefined.
        return front_end.sent.empty() ? std::string() : front_end.sent.back();
    }
};

// The PNG's pixels as 0xAARRGGBB, alpha included.
std::vector<uint32_t> png(const std::string& path, int* w, int* h) {
    kestrun_test::Shot s;
    // A file that is missing or cannot be decoded gives an empty vector and leaves w and h as they
    // were, so callers check the size before they index.
    if (!kestrun_test::read_png(path, &s)) return {};
    *w = s.width;
    *h = s.height;
    return s.pixels;
}

}  // namespace

TEST(GameDebugFields, json_int_reads_the_number_after_the_quoted_key) {
    struct Case {
        const char* line;
        const char* key;
        int want;
    };
    // The fallback passed is 1, which tells a key that was not found (1) from a key whose value is
    // no number (0). Values beyond an int stop at its limits: 99999999999 reads as 2147483647.
    const Case cases[] = {
        {"{\"cmd\":\"x\",\"scale\": 40}", "scale", 40},
        {"{\"scale\":-7}", "scale", -7},
        {"{\"scale\":99999999999}", "scale", 2147483647},
        {"{\"scale\":-99999999999}", "scale", -2147483647 - 1},
        {"{\"scales\":3}", "scale", 1},  // another key
        {"{\"scale\" 3}", "scale", 1},   // no colon
        {"{\"width\":abc}", "width", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(json_int(c.line, c.key, 1), c.want) << c.line;
    EXPECT_EQ(json_int(nullptr, "scale", 5), 5);
}

TEST_F(GameDebug, unknown_commands_and_a_missing_context_are_left_to_the_server) {
    EXPECT_FALSE(game_handle_debug_cmd("vellora_nothing", 1, "{}"));
    EXPECT_FALSE(game_handle_debug_cmd(nullptr, 1, "{}"));
    // Installed into another image: no context, no answer.
    Image other(0x40);
    // This second machine holds an image that is not the game's, and attaching it replaces the
    // fixture's as the current one.
    Machine demo(other);
    attach_game(demo.ctx);
    for (const char* cmd : {"vellora_hold_info", "vellora_hud", "vellora_map", "vellora_flight", "vellora_slots"})
        EXPECT_FALSE(game_handle_debug_cmd(cmd, 1, "{}")) << cmd;
    // A command that is turned down must send nothing itself, or the request would get two
    // answers.
    EXPECT_TRUE(front_end.sent.empty());
}

TEST_F(GameDebug, hold_info_reports_the_counters) {
    m().ctx->frame_hold_count = 12;
    m().ctx->frame_hold_forced_releases = 3;
    const std::string r = ask("vellora_hold_info", 4, "{\"id\":4}");
    // rfind with position 0 can match only at the start, so this tests a prefix; the fields after
    // it are free to vary.
    EXPECT_EQ(r.rfind("{\"id\":4,\"ok\":true,\"holds\":12,\"limit_hits\":3,\"fresh_sprites\":", 0), 0u) << r;
    uint64_t waits = 0, frames = 0, signals = 0;
    // Compared with the module's present counts rather than with zero; no frame runs between the
    // reply and this read, so they must agree.
    vellora_text_counts(&waits, &frames, &signals);
    EXPECT_NE(r.find("\"text_waits\":" + std::to_string(waits) + ",\"text_frames\":" + std::to_string(frames)),
              std::string::npos)
        << r;
}

TEST_F(GameDebug, hud_writes_the_pictures_it_drew) {
    const std::string hud = dir.path + "hud.png", clock = dir.path + "clock.png";
    const std::string r = ask("vellora_hud", 7, "{\"path\":\"" + hud + "\",\"clock\":\"" + clock + "\",\"scale\":40}");
    EXPECT_EQ(r, "{\"id\":7,\"ok\":true,\"drawn\":1,\"width\":107,\"height\":53,\"clock\":1}");
    std::vector<uint32_t> want(kHudMax * kHudMax);
    int w = 0, h = 0;
    // Drawn a second time directly from the same unchanged memory, as the reference for the file.
    ASSERT_EQ(vellora_hud_draw(m().ctx, want.data(), &w, &h), 1);
    int pw = 0, ph = 0;
    std::vector<uint32_t> got = png(hud, &pw, &ph);
    ASSERT_EQ(pw, 107);
    ASSERT_EQ(ph, 53);
    // Both pictures are packed in rows of w pixels, so one index serves for both.
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << i;
    // The clock at 16 times its size (40 is clamped), each pixel a 16 x 16 block.
    std::vector<uint32_t> face(kClockW * kClockH);
    ASSERT_EQ(vellora_clock_draw(m().ctx, face.data(), kClockW, kClockH), 1);
    got = png(clock, &pw, &ph);
    ASSERT_EQ(pw, kClockW * 16);
    ASSERT_EQ(ph, kClockH * 16);
    // A sample of the pixels: steps of 5 and 3 share no factor with 16, so they fall on differing
    // places inside the blocks. Pixel x 18, y 35 belongs to face column 1, row 2.
    for (int y = 0; y < ph; y += 5)
        for (int x = 0; x < pw; x += 3)
            ASSERT_EQ(got[size_t(y * pw + x)], face[size_t((y / 16) * kClockW + x / 16)]) << x << "," << y;
    // Nothing to draw: no file, drawn 0.
    vellora_set_hud_mode(0);
    // The file from the first request would otherwise still be there and be read back below as if
    // just drawn.
    std::remove(hud.c_str());
    // The clock is reported as 1 although no clock path was given: the field tells whether there
    // is a clock to draw, not whether a file was written.
    EXPECT_EQ(ask("vellora_hud", 8, "{\"path\":\"" + hud + "\"}"),
              "{\"id\":8,\"ok\":true,\"drawn\":0,\"width\":0,\"height\":0,\"clock\":1}");
    EXPECT_TRUE(png(hud, &pw, &ph).empty());
}

// A picture that could not be written is no success: the reply says so.
TEST_F(GameDebug, pictures_that_cannot_be_written_fail_the_command) {
    // The directory "missing" is never made, so opening a file in it fails.
    const std::string nowhere = dir.path + "missing/x.png";
    struct Case {
        const char* command;
        std::string args;
    } cases[] = {
        {"vellora_hud", "{\"path\":\"" + nowhere + "\"}"},
        {"vellora_hud", "{\"clock\":\"" + nowhere + "\"}"},
        {"vellora_map", "{\"path\":\"" + nowhere + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(ask(c.command, 9, c.args), "{\"id\":9,\"ok\":false,\"error\":\"write failed\"}");
    }
}

TEST_F(GameDebug, map_draws_describes_and_toggles) {
    const std::string path = dir.path + "map.png", json = dir.path + "map.json";
    std::string r = ask("vellora_map", 2,
                        "{\"path\":\"" + path + "\",\"width\":64,\"height\":48,\"zoom\":0,\"page\":0,\"x\":300,"
                        "\"y\":100,\"whole\":1,\"describe\":\"" + json + "\"}");
    EXPECT_EQ(r, "{\"id\":2,\"ok\":true,\"drawn\":1,\"open\":0,\"areas\":2,\"cells\":4,\"explored\":0,\"markers\":3}");
    std::vector<uint32_t> want(64 * 48);
    // The direct call names only a size. Page, zoom and point come from what the command left in
    // the map's state, so equal pictures also show that the request's view was taken over.
    ASSERT_EQ(vellora_map_draw(m().ctx, want.data(), 64, 48), 1);
    int pw = 0, ph = 0;
    const std::vector<uint32_t> got = png(path, &pw, &ph);
    ASSERT_EQ(pw, 64);
    ASSERT_EQ(ph, 48);
    EXPECT_EQ(got, want);
    // Only the presence of the description is checked, not its contents.
    FILE* f = std::fopen(json.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The widest and the tallest drawn, one more not.
    for (const char* size : {"\"width\":4096,\"height\":1", "\"width\":1,\"height\":4096"}) {
        r = ask("vellora_map", 3, "{\"path\":\"" + path + "\"," + size + "}");
        EXPECT_EQ(r.rfind("{\"id\":3,\"ok\":true,\"drawn\":1,", 0), 0u) << r;
    }
    for (const char* size : {"\"width\":4097,\"height\":1", "\"width\":1,\"height\":4097"}) {
        r = ask("vellora_map", 3, "{\"path\":\"" + path + "\"," + size + "}");
        EXPECT_EQ(r.rfind("{\"id\":3,\"ok\":true,\"drawn\":0,", 0), 0u) << r;
    }
    // Too wide: nothing drawn. "open" 1 opens the map, 0 closes it.
    r = ask("vellora_map", 3, "{\"path\":\"" + path + "\",\"width\":5000,\"open\":1}");
    // The size is refused for the picture alone; "open" in the same request still takes effect.
    EXPECT_EQ(r.rfind("{\"id\":3,\"ok\":true,\"drawn\":0,\"open\":1,", 0), 0u) << r;
    r = ask("vellora_map", 4, "{\"open\":0}");
    EXPECT_EQ(r.rfind("{\"id\":4,\"ok\":true,\"drawn\":0,\"open\":0,", 0), 0u) << r;
}

// A view point the map's arithmetic cannot scale is refused before the map
// changes: the open state and the view stay as they were.
TEST_F(GameDebug, map_refuses_a_view_point_beyond_any_page) {
    const std::string path = dir.path + "far.png";
    // The last point is one past the limit of 1048576 (2 to the 20th); the others lie at or beyond
    // the ends of an int.
    const char* points[] = {"\"x\":2147483647", "\"y\":-2147483648", "\"x\":99999999999999999999",
                            "\"x\":1048577,\"y\":0"};
    for (const char* point : points) {
        const std::string r =
            ask("vellora_map", 6, "{\"path\":\"" + path + "\",\"open\":1,\"page\":0," + point + "}");
        // Each request also asks for "open" 1, so a map still closed afterwards shows that the
        // refusal came before any change.
        EXPECT_EQ(r, "{\"id\":6,\"ok\":false,\"error\":\"x/y out of range\"}") << point;
        EXPECT_EQ(vellora_map_is_open(), 0) << point;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(f, nullptr) << "nothing was drawn";
    if (f) std::fclose(f);
    // Both limits themselves are accepted, with either sign.
    const std::string r = ask("vellora_map", 7, "{\"path\":\"" + path + "\",\"page\":0,\"x\":1048576,\"y\":-1048576}");
    EXPECT_EQ(r.rfind("{\"id\":7,\"ok\":true,", 0), 0u) << r;
}

TEST_F(GameDebug, transform_and_flight) {
    // Forms 1 to 6 (the heal) are asked of the module, others answered only.
    g_requested.clear();
    // 0 and 7 are the neighbours just outside the range, 1 and 6 its ends.
    for (const char* form : {"0", "1", "6", "7"})
        ask("vellora_transform", 5, std::string("{\"form\":") + form + "}");
    EXPECT_EQ(g_requested, (std::vector<int>{1, 6}));
    // The reply repeats the form asked for even when it was not handed on, so "ok" does not mean
    // that a transformation was requested.
    EXPECT_EQ(ask("vellora_transform", 5, "{\"form\":9}"), "{\"id\":5,\"ok\":true,\"form\":9}");
    EXPECT_EQ(ask("vellora_transform", 6, "{}"), "{\"id\":6,\"ok\":true,\"form\":0}");
    // The player's slot put into the flight routine 6:0x71B5.
    m().slot(0, 2) = 0x34, m().slot(0, 3) = 0x12, m().slot(0, 4) = 0x07;
    // 53248 is 0xD000, her slot. "was" gives the routine she had before: bank 7 from byte 4, then
    // 0x1234 (4660) from bytes 2 and 3, low byte first.
    EXPECT_EQ(ask("vellora_flight", 9, "{}"), "{\"id\":9,\"ok\":true,\"player\":53248,\"was\":[7,4660]}");
    // Pairs of slot offset and value. Bytes 2 and 3 hold 0x71B5 low byte first, byte 4 the bank.
    const uint8_t want[][2] = {{22, 0x80}, {23, 0x00}, {2, 0xB5}, {3, 0x71}, {4, 0x06}, {5, 0xFF}};
    for (const auto& b : want) EXPECT_EQ(m().slot(0, b[0]), b[1]) << int(b[0]);
    // Her slot free: the error names the word.
    m().slot(0, 0) = 0xFF;
    EXPECT_EQ(ask("vellora_flight", 10, "{}"),
              "{\"id\":10,\"ok\":false,\"error\":\"no player object at CA13 (D000)\"}");
    // A word that points at no slot gets the same error as a free slot, with the word's own value
    // in it.
    m().wram16(0, 0xCA13, 0x00AB);
    EXPECT_EQ(ask("vellora_flight", 11, "{}"),
              "{\"id\":11,\"ok\":false,\"error\":\"no player object at CA13 (00AB)\"}");
}

TEST_F(GameDebug, slots_walks_the_free_list) {
    const int count = vellora_slot_count(m().ctx);
    ASSERT_EQ(count, 32);
    // All slots start free and unlinked from each other by this test; only the links set per case
    // decide which of them the walk finds.
    for (int j = 0; j < count; ++j) m().slot(j, 0) = 0xFF;
    m().slot(0, 0) = 0x00;  // her
    m().slot(0, 36) = 5, m().slot(0, 52) = 0xFE, m().slot(0, 53) = 0xFF;  // x = -2
    // Writes the link word of slot `from`, low byte at 124 and high byte at 125. A negative `to`
    // writes 0, the end of the list.
    auto link = [&](int from, int to) {
        const uint16_t a = to < 0 ? 0 : Machine::slot_address(to);
        m().slot(from, 124) = uint8_t(a), m().slot(from, 125) = uint8_t(a >> 8);
    };
    struct Case {
        const char* what;
        std::vector<int> chain;  // the free list from 0xFFB3
        int end;                 // what the last link points at: -1 nothing, else a slot
        int free, cut, lost;
    };
    // With her slot live, 31 are free, and lost is those the walk did not reach. The loop 1, 2, 3,
    // 1 counts three and loses 28; 4, 5, 0 counts two and loses 29. "cut" tells why the walk
    // stopped: 0 at the end of the list, 2 at a slot already visited, 3 at a slot in use.
    const Case cases[] = {
        {"every free slot listed", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                    23, 24, 25, 26, 27, 28, 29, 30, 31}, -1, 31, 0, 0},
        {"a loop", {1, 2, 3}, 1, 3, 2, 28},
        {"into her live slot", {4, 5}, 0, 2, 3, 29},
    };
    for (const Case& c : cases) {
        m().hram16(0xFFB3, Machine::slot_address(c.chain[0]));
        for (size_t k = 0; k + 1 < c.chain.size(); ++k) link(c.chain[k], c.chain[k + 1]);
        link(c.chain.back(), c.end);
        const std::string r = ask("vellora_slots", 1, "{}");
        char want[160];
        // The one live entry is slot 0: 5 is its byte 36, -2 its x read as a signed word from
        // bytes 52 and 53, and 100 its y.
        std::snprintf(want, sizeof want,
                      "{\"id\":1,\"ok\":true,\"slots\":32,\"free\":%d,\"cut\":%d,\"lost\":%d,\"camera\":[0,0],"
                      "\"live\":[[0,0,5,0,-2,100,0,0]]}",
                      c.free, c.cut, c.lost);
        EXPECT_EQ(r, want) << c.what;
    }
    // A link to an address that is no slot start.
    m().hram16(0xFFB3, uint16_t(Machine::slot_address(1) + 3));
    // The head lies three bytes into slot 1, so the walk stops before it counts anything; cut 1
    // stands for such an address.
    EXPECT_NE(ask("vellora_slots", 1, "{}").find("\"free\":0,\"cut\":1,"), std::string::npos);
}

namespace {

// The number after the quoted key in a reply; -999 when absent.
long long field(const std::string& reply, const char* key) {
    // The opening quote is part of the search, so "slots" does not match inside "free_slots".
    const std::string k = std::string("\"") + key + "\":";
    const size_t at = reply.find(k);
    return at == std::string::npos ? -999 : std::strtoll(reply.c_str() + at + k.size(), nullptr, 10);
}

}  // namespace

TEST_F(GameDebug, view_info_reports_the_view_then_one_line_per_object) {
    // The view's state is filled in by hand, without running a frame, so each number in the reply
    // can be traced to a line here.
    view::frame().ready = 1;
    view::frame().camera_x = 300, view::frame().camera_y = 40;
    view::camera_words().commit_ly = 7;
    view::capture_counts().oam_checked = 9, view::capture_counts().oam_matched = 8;
    view::widen_state().fills = 5;
    view::SpriteList& objects = view::visible();
    objects.count = 3;
    for (int i = 0; i < 3; ++i) objects.records[i] = view::ViewSprite{10 * i, -4, 6, 0x4000 + i, 0x5000};
    VelloraSlotCounts sc{};
    vellora_slots_counts(&sc);

    // ask() does not fit here, as it expects a single reply: this command sends one for the view
    // and one for each of the three objects.
    front_end.sent.clear();
    ASSERT_TRUE(game_handle_debug_cmd("vellora_view_info", 6, "{\"id\":6}"));
    ASSERT_EQ(front_end.sent.size(), 4u);
    const std::string r = front_end.sent[0];
    EXPECT_EQ(r.rfind("{\"id\":6,\"ok\":true,\"ready\":1,\"expanded\":1,\"camera_x\":300,\"camera_y\":40,", 0), 0u) << r;
    EXPECT_EQ(field(r, "commit_ly"), 7);
    EXPECT_EQ(field(r, "count"), 3);
    EXPECT_EQ(field(r, "oam_checked"), 9);
    EXPECT_EQ(field(r, "oam_matched"), 8);
    EXPECT_EQ(field(r, "fills"), 5);
    EXPECT_EQ(field(r, "slots"), vellora_slot_count(m().ctx));
    EXPECT_EQ(field(r, "free_slots"), view::free_slots(m().ctx, nullptr));
    EXPECT_EQ(field(r, "extra_moves"), (long long)sc.extra_moves);
    EXPECT_NE(r.find(",\"native\":[160,144]}"), std::string::npos) << r;
    // The last object, i = 2: x is 10 * 2, the descriptor 0x4002 is 16386 and the graphics address
    // 0x5000 is 20480.
    EXPECT_EQ(front_end.sent[3],
              "{\"id\":6,\"ok\":true,\"index\":2,\"x\":20,\"y\":-4,\"bank\":6,\"descriptor\":16386,\"graphics\":20480}");

    // Off the game: still answered, the context's fields read 0.
    Image other(0x40);
    Machine demo(other);
    attach_game(demo.ctx);
    // The list of objects is not tied to the attached machine, so it is emptied by hand to leave
    // the view's line alone.
    objects.count = 0;
    front_end.sent.clear();
    ASSERT_TRUE(game_handle_debug_cmd("vellora_view_info", 0, "{}"));
    ASSERT_EQ(front_end.sent.size(), 1u);
    for (const char* key : {"slots", "free_slots", "town", "activated", "count"})
        EXPECT_EQ(field(front_end.sent[0], key), 0) << key;
}

// The extended table: slot 32 starts at 0xDFC0 in WRAM bank 3 and goes on at
// 0xE000 in the extension, so its link word (bytes 124-125) is not where a
// pointer to its first byte would put it. The free list runs through it.
TEST(GameDebugSlots, the_free_list_runs_through_the_slot_split_between_bank_3_and_the_extension) {
    // No fixture here: the larger table needs expanded_view in the settings before the machine is
    // built and the game attached.
    front_end = FrontEnd{};
    StateDir dir;
    dir.write("vellora.ini", "expanded_view=1\n");
    vellora_settings_reset();
    Machine m(game_image());
    attach_game(m.ctx);
    m.wram_bank(3);
    // The game's own table build: the count asked at 0x01:0x4CD1, every
    // slot chained free, the end at 0x01:0x4CFE.
    const int n = vellora_slots_imm(m.ctx, 0x01, 0x4CD1, 0x20);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 126; ++k) *slot_byte(m.ctx, i, k) = 0;
        *slot_byte(m.ctx, i, 0) = 0xFF;
        // The last slot links to 0, which ends the list.
        const uint16_t next = i + 1 < n ? slot_address(i + 1) : 0;
        *slot_byte(m.ctx, i, 124) = uint8_t(next);
        *slot_byte(m.ctx, i, 125) = uint8_t(next >> 8);
    }
    vellora_slots_imm(m.ctx, 0x01, 0x4CFE, 0x00);
    m.hram16(0xFFB3, slot_address(0));
    ASSERT_EQ(vellora_slot_count(m.ctx), 157);

    // Every byte of slot 32 as the bus shows it to the game.
    const uint16_t split = slot_address(32);
    // A slot is 126 bytes, so slot 32 starts at 0xD000 + 32 * 126 = 0xDFC0. Its bytes 0 to 63 fill
    // bank 3 up to 0xDFFF, and byte 64 is the first in the extension.
    ASSERT_EQ(split, 0xDFC0);
    // The values 0x40 to 0xBD are all different, so a byte that landed in the wrong place shows
    // up. slot_field is asked anew for each k because one pointer cannot be carried across the
    // split.
    for (int k = 0; k < 126; ++k) {
        ASSERT_NE(slot_field(m.ctx, split, k), nullptr) << k;
        *slot_field(m.ctx, split, k) = uint8_t(0x40 + k);
    }
    for (int k = 0; k < 126; ++k) EXPECT_EQ(gb_read8(m.ctx, uint16_t(split + k)), uint8_t(0x40 + k)) << k;
    // Bytes 124 and 125 hold 0xBC and 0xBD, low byte first.
    EXPECT_EQ(slot_field16(m.ctx, split, 124), 0xBDBC);
    // 125 is the last offset of a slot; 126 would already be the next slot's first byte.
    EXPECT_EQ(slot_field(m.ctx, split, 126), nullptr);
    EXPECT_EQ(slot_field(m.ctx, uint16_t(split + 1), 0), nullptr) << "no slot starts there";
    // Back to the game's table: free, linked to slot 33.
    for (int k = 0; k < 124; ++k) *slot_field(m.ctx, split, k) = k ? 0 : 0xFF;
    *slot_field(m.ctx, split, 124) = uint8_t(slot_address(33));
    *slot_field(m.ctx, split, 125) = uint8_t(slot_address(33) >> 8);

    front_end.sent.clear();
    ASSERT_TRUE(game_handle_debug_cmd("vellora_slots", 3, "{}"));
    ASSERT_EQ(front_end.sent.size(), 1u);
    // All 157 counted means the walk passed slot 32 and went on to slot 33; a link read from the
    // wrong place would have left a cut or lost slots.
    EXPECT_EQ(front_end.sent[0].rfind("{\"id\":3,\"ok\":true,\"slots\":157,\"free\":157,\"cut\":0,\"lost\":0,", 0), 0u)
        << front_end.sent[0];
    // The view counts free slots by its own call and must agree with the command.
    EXPECT_EQ(view::free_slots(m.ctx, nullptr), 157);

    // Her slot is 32: the HUD and the map see it in use.
    m.wram16(0, 0xCA13, split);
    *slot_field(m.ctx, split, 0) = 0x00;
    *slot_field(m.ctx, split, 52) = 100;
    front_end.sent.clear();
    ASSERT_TRUE(game_handle_debug_cmd("vellora_flight", 4, "{}"));
    EXPECT_EQ(front_end.sent[0].rfind("{\"id\":4,\"ok\":true,", 0), 0u) << front_end.sent[0];
    // Read over the bus, as the game would see it. The byte was 0 before, so 6 shows that the
    // command wrote the routine's bank into slot 32.
    EXPECT_EQ(gb_read8(m.ctx, uint16_t(split + 4)), 0x06);
    EXPECT_EQ(gb_read8(m.ctx, uint16_t(split + 23)), 0x00);
}
