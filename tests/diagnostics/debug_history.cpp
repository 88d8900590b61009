// The debug server's frame history, input override, run control and
// watchpoints, driven as the front-end drives them (a record and a
// watchpoint check per presented frame) with a client on a loopback socket.
#include <gtest/gtest.h>

#include <string>

#include "debug_client.h"
#include "diagnostics/debug_internal.h"
#include "harness_fixture.h"
#include "runtime/bus.h"

using dbgtest::Server;

namespace {

// The record comes first and raises the frame count, so a watchpoint event carries the count after
// its frame: a change seen by the third call reports frame 3.
void present_frames(int n) {
    for (int i = 0; i < n; ++i) {
        gb_debug_server_record_frame();
        gb_debug_server_check_watchpoints();
    }
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits would count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(debug_history, the_ring_keeps_the_last_36000_frames) {
    Server server;
    auto c = server.connect();
    // One frame more than the ring holds: frames 0 to 36000 are recorded and frame 0 is
    // overwritten.
    present_frames(36001);
    // "count" is the total ever recorded, not the number still held, which is why it is one above
    // "newest".
    EXPECT_EQ(c->request(R"({"cmd":"history","id":1})"), R"({"id":1,"ok":true,"count":36001,"oldest":1,"newest":36000})");
    EXPECT_EQ(c->request(R"({"cmd":"get_frame","frame":0})"), R"({"id":0,"ok":false,"error":"frame not in buffer"})");
    EXPECT_EQ(c->request(R"({"cmd":"get_frame","frame":36001})"), R"({"id":0,"ok":false,"error":"frame not in buffer"})");
    EXPECT_EQ(c->request(R"({"cmd":"get_frame"})"), R"({"id":0,"ok":false,"error":"missing frame"})");
    // A negative frame gets the answer of an absent one, not "frame not in buffer".
    EXPECT_EQ(c->request(R"({"cmd":"get_frame","frame":-2})"), R"({"id":0,"ok":false,"error":"missing frame"})");
    // rfind from position 0 can only match at the start, so this checks the reply's prefix and
    // leaves the machine values open.
    EXPECT_EQ(c->request(R"({"cmd":"get_frame","frame":36000})").rfind(R"({"id":0,"ok":true,"frame":36000,"cpu":)", 0), 0u);
    EXPECT_EQ(c->request("ping"), R"({"id":0,"ok":true,"frame":36001})");
}

TEST(debug_history, a_record_holds_the_machine_with_f_rebuilt_from_the_flags) {
    GBContext* ctx = fixture::machine(fixture::counting_cart());
    ASSERT_NE(ctx, nullptr);
    {
    // The inner block ends the client and the server before the context they work on is destroyed
    // below.
    Server server(ctx);
    auto c = server.connect();
    ctx->a = 0x12;
    // F is stale on purpose while the separate flags are set. Z, H and C are 0x80, 0x20 and 0x10,
    // so the rebuilt value is 0xB0.
    ctx->f = 0;
    ctx->f_z = 1;
    ctx->f_h = 1;
    ctx->f_c = 1;
    ctx->sp = 0xDFF0;
    ctx->pc = 0x0150;
    ctx->io[0x40] = 0x91;
    // The reply gives WX as the decimal 7, while LCDC just before it comes as a hexadecimal
    // string.
    ctx->io[0x4B] = 0x07;
    ctx->rom_bank = 1;
    gb_set_now(ctx, 1234);
    present_frames(1);
    // Recording also writes the rebuilt value back into the machine and not just into the record.
    EXPECT_EQ(ctx->f, 0xB0);
    const std::string reply = c->request(R"({"cmd":"get_frame","frame":0,"id":4})");
    EXPECT_NE(reply.find(R"("cpu":{"A":"0x12","F":"0xB0",)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("SP":"0xDFF0","PC":"0x0150",)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("ppu":{"LCDC":"0x91",)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("WX":7},"rom_bank":1,"ram_bank":0,)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"j("cycles":1234,"game_data":"00000000000000000000000000000000","last_func":"(none)"})j"),
              std::string::npos)
        << reply;
    }
    gb_context_destroy(ctx);
}

TEST(debug_history, spans_list_at_most_200_frames) {
    Server server;
    auto c = server.connect();
    present_frames(300);
    // Both ends are included, so 10 to 209 is exactly 200 frames and 10 to 210 is one too many.
    const std::string range = c->request(R"({"cmd":"frame_range","start":10,"end":209})");
    EXPECT_EQ(count_of(range, R"("frame":)"), 200u);
    EXPECT_EQ(range.rfind(R"({"id":0,"ok":true,"frames":[{"frame":10,"bank":0,"joy":"0x00","game_data":")", 0), 0u) << range;
    EXPECT_EQ(c->request(R"({"cmd":"frame_range","start":10,"end":210})"),
              R"({"id":0,"ok":false,"error":"max 200 frames per request"})");
    // An end before the start is an empty span and not an error.
    EXPECT_EQ(c->request(R"({"cmd":"frame_range","start":10,"end":5})"), R"({"id":0,"ok":true,"frames":[]})");
    EXPECT_EQ(c->request(R"({"cmd":"frame_range","start":10})"), R"({"id":0,"ok":false,"error":"missing start/end"})");
    // Frames 0 to 299 exist. A frame outside the history is listed as unavailable and does not
    // fail the whole span.
    EXPECT_EQ(c->request(R"({"cmd":"frame_range","start":299,"end":300})"),
              R"({"id":0,"ok":true,"frames":[{"frame":299,"bank":0,"joy":"0x00","game_data":"00000000000000000000000000000000"},{"frame":300,"available":false}]})");
    const std::string ts = c->request(R"({"cmd":"frame_timeseries","start":298,"end":300})");
    // Frames 298 and 299 give entries. Frame 300 gives the null that the next check finds in the
    // last seven characters.
    EXPECT_EQ(count_of(ts, R"({"f":)"), 2u) << ts;
    EXPECT_EQ(ts.substr(ts.size() - 7), ",null]}") << ts;
    EXPECT_EQ(c->request(R"({"cmd":"frame_timeseries","start":0,"end":200})"),
              R"({"id":0,"ok":false,"error":"max 200 frames per request"})");
}

TEST(debug_history, button_masks_take_letters_before_hexadecimal) {
    struct Case {
        const char* text;
        int mask;
    };
    // The letters RLUDABTS stand for bits 0 to 7: "DA" is 0x08 and 0x10, so 0x18, and a repeated
    // letter adds nothing. Text that is not all capital button letters is read as hexadecimal, so
    // "AB" is 0x30 but "ab" is 0xAB. Values above a byte keep their low eight bits, and text that
    // is neither gives -1.
    const Case cases[] = {{"", 0},     {"-", 0},      {"AB", 0x30},   {"DA", 0x18}, {"1A", 0x1A}, {"FF", 0xFF},
                          {"ab", 0xAB}, {"0x1FF", 0xFF}, {"RLUDABTS", 0xFF}, {"AA", 0x10}, {"XYZ", -1}, {"0x", -1},
                          {"A B", -1},  {"0", 0}};
    for (const Case& c : cases) EXPECT_EQ(debugsrv::parse_button_mask(c.text), c.mask) << '"' << c.text << '"';
}

TEST(debug_history, input_commands_force_hold_release_and_count_down) {
    Server server;
    auto c = server.connect();
    EXPECT_EQ(c->request(R"({"cmd":"press","buttons":"A","frames":3})"),
              R"({"id":0,"ok":true,"cmd":"press","buttons":"A","mask":16,"frames":3,"frame":0})");
    for (int i = 0; i < 2; ++i) {
        // The count goes down once per recorded frame: after the first two the button is still
        // forced, and after the third the override is gone.
        present_frames(1);
        EXPECT_EQ(gb_debug_server_get_input_override(), 0x10) << i;
    }
    present_frames(1);
    EXPECT_EQ(gb_debug_server_get_input_override(), -1);

    EXPECT_EQ(c->request(R"({"cmd":"hold","buttons":"U"})"),
              R"({"id":0,"ok":true,"cmd":"hold","buttons":"U","mask":4,"frames":0,"frame":3})");
    // Hold adds to what is already held: U is 4 and A is 16, so the mask becomes 20.
    EXPECT_EQ(c->request(R"({"cmd":"hold","buttons":"A"})"),
              R"({"id":0,"ok":true,"cmd":"hold","buttons":"UA","mask":20,"frames":0,"frame":3})");
    // Releasing the last held button ends the override: the mask is -1 and not 0.
    EXPECT_EQ(c->request(R"({"cmd":"release","buttons":"UA"})"),
              R"({"id":0,"ok":true,"cmd":"release","buttons":"-","mask":-1,"frames":0,"frame":3})");

    EXPECT_EQ(c->request(R"({"cmd":"set_input","buttons":"0x1FF"})"),
              R"({"id":0,"ok":true,"cmd":"set_input","buttons":"RLUDABTS","mask":255,"frames":0,"frame":3})");
    // Lower case is read as hexadecimal: 0xAB is 171, with the bits of R, L, D, B and S.
    EXPECT_EQ(c->request(R"({"cmd":"set_input","buttons":"ab"})"),
              R"({"id":0,"ok":true,"cmd":"set_input","buttons":"RLDBS","mask":171,"frames":0,"frame":3})");
    EXPECT_EQ(c->request(R"({"cmd":"set_input","buttons":"XYZ"})"), R"({"id":0,"ok":false,"error":"bad buttons"})");
    EXPECT_EQ(gb_debug_server_get_input_override(), 0xAB) << "an error changes nothing";
    EXPECT_EQ(c->request(R"({"cmd":"set_input","buttons":"-"})"),
              R"({"id":0,"ok":true,"cmd":"set_input","buttons":"-","mask":0,"frames":0,"frame":3})");
    // 0 means that no button is pressed whatever the player does; -1 means that the player's own
    // input counts.
    EXPECT_EQ(gb_debug_server_get_input_override(), 0) << "everything released is still an override";
    EXPECT_EQ(c->request(R"({"cmd":"press"})"), R"({"id":0,"ok":false,"error":"missing buttons"})");
    EXPECT_EQ(c->request(R"({"cmd":"clear_input"})"),
              R"({"id":0,"ok":true,"cmd":"clear_input","buttons":"-","mask":-1,"frames":0,"frame":3})");
}

TEST(debug_history, step_and_run_to_frame_pause_again_with_one_event) {
    Server server;
    auto c = server.connect();
    present_frames(5);
    EXPECT_EQ(c->request(R"({"cmd":"pause"})"), R"({"id":0,"ok":true,"paused":true,"frame":5})");
    // Counted from frame 5, two steps end at frame 7. The first frame must stay silent and the
    // second sends the event and pauses again.
    EXPECT_EQ(c->request(R"({"cmd":"step","count":2})"), R"({"id":0,"ok":true,"stepping":2})");
    EXPECT_FALSE(debugsrv::paused());
    present_frames(1);
    EXPECT_EQ(c->line(100), "");
    present_frames(1);
    EXPECT_EQ(c->line(), R"({"event":"step_done","frame":7})");
    EXPECT_TRUE(debugsrv::paused());
    // The helper records frames without asking whether the game is paused, so the count rises to
    // 10. The refusals below depend on that.
    present_frames(3);
    EXPECT_EQ(c->line(100), "") << "one event only";

    // The current count is 10, so a target equal to it is already passed; the earliest one
    // possible is 11.
    EXPECT_EQ(c->request(R"({"cmd":"run_to_frame","frame":10})"), R"({"id":0,"ok":false,"error":"target frame already passed"})");
    EXPECT_EQ(c->request(R"({"cmd":"run_to_frame","frame":9})"), R"({"id":0,"ok":false,"error":"target frame already passed"})");
    EXPECT_TRUE(debugsrv::paused()) << "an error changes nothing";
    EXPECT_EQ(c->request(R"({"cmd":"run_to_frame","frame":12})"), R"({"id":0,"ok":true,"running_to":12})");
    EXPECT_FALSE(debugsrv::paused());
    present_frames(2);
    EXPECT_EQ(c->line(), R"({"event":"run_to_done","frame":12})");
    EXPECT_TRUE(debugsrv::paused());

    EXPECT_EQ(c->request(R"({"cmd":"step"})"), R"({"id":0,"ok":true,"stepping":1})");
    EXPECT_EQ(c->request(R"({"cmd":"continue"})"), R"({"id":0,"ok":true,"paused":false})");
    // Two frames go past the single step that was still pending, so an event would have shown up
    // by now.
    present_frames(2);
    EXPECT_EQ(c->line(100), "") << "continue cancels the step";
}

TEST(debug_history, watchpoints_report_each_change_once_per_frame_and_slot) {
    GBContext* ctx = fixture::machine(fixture::counting_cart());
    ASSERT_NE(ctx, nullptr);
    {
        Server server(ctx);
        auto c = server.connect();
        // Written before the watch is set, so 0x11 is the value that later checks compare with.
        gb_write8(ctx, 0xC0A0, 0x11);
        EXPECT_EQ(c->request(R"({"cmd":"watch","addr":"C0A0"})"), R"({"id":0,"ok":true,"slot":0,"addr":"0xC0A0"})");
        gb_write8(ctx, 0xC0A0, 0x11);  // rewritten, unchanged
        present_frames(2);
        EXPECT_EQ(c->line(100), "");
        gb_write8(ctx, 0xC0A0, 0x22);
        present_frames(1);
        EXPECT_EQ(c->line(), R"({"event":"watchpoint","addr":"0xC0A0","old":"0x11","new":"0x22","frame":3})");
        gb_write8(ctx, 0xC0A0, 0x33);
        present_frames(1);
        EXPECT_EQ(c->line(), R"({"event":"watchpoint","addr":"0xC0A0","old":"0x22","new":"0x33","frame":4})");
        // Values are compared only at the check after a frame, so a change undone before then is
        // not seen.
        gb_write8(ctx, 0xC0A0, 0x44);  // changed and changed back between frames
        gb_write8(ctx, 0xC0A0, 0x33);
        present_frames(1);
        EXPECT_EQ(c->line(100), "");

        // The same address may be watched twice. It takes a second slot with its own old value,
        // which is why the next change sends two equal events. The address is read in either case,
        // with or without 0x.
        EXPECT_EQ(c->request(R"({"cmd":"watch","addr":"0xc0a0"})"), R"({"id":0,"ok":true,"slot":1,"addr":"0xC0A0"})");
        gb_write8(ctx, 0xC0A0, 0x55);
        present_frames(1);
        EXPECT_EQ(c->line(), R"({"event":"watchpoint","addr":"0xC0A0","old":"0x33","new":"0x55","frame":6})");
        EXPECT_EQ(c->line(), R"({"event":"watchpoint","addr":"0xC0A0","old":"0x33","new":"0x55","frame":6})");

        // Slots 0 and 1 are taken; six more fill all eight.
        for (int i = 2; i < 8; ++i) c->request(R"({"cmd":"watch","addr":"0xFF80"})");
        EXPECT_EQ(c->request(R"({"cmd":"watch","addr":"0xFF81"})"),
                  R"j({"id":0,"ok":false,"error":"all watchpoint slots full (max 8)"})j");
        EXPECT_EQ(c->request(R"({"cmd":"unwatch","addr":"0xC0A0"})"), R"({"id":0,"ok":true})");
        // The unwatch above freed slot 0, and a new watch takes it again.
        EXPECT_EQ(c->request(R"({"cmd":"watch","addr":"0xFF81"})"), R"({"id":0,"ok":true,"slot":0,"addr":"0xFF81"})");
        EXPECT_EQ(c->request(R"({"cmd":"unwatch","addr":"0x1234"})"), R"({"id":0,"ok":false,"error":"watchpoint not found"})");
        EXPECT_EQ(c->request(R"({"cmd":"unwatch"})"), R"({"id":0,"ok":false,"error":"missing addr"})");
    }
    gb_context_destroy(ctx);
}

// Each number a command takes is checked before use: spans at the top of the
// 64-bit range answer instead of overflowing their loop, and counts and
// frames that do not fit are refused rather than cut or wrapped.
TEST(debug_history, numbers_outside_what_a_command_can_use_are_refused) {
    Server server;
    auto c = server.connect();
    // Frames 0 to 2 exist, so a number that wrapped round to one of them would return real data
    // and show up as a wrong reply.
    present_frames(3);
    struct Case {
        const char* request;
        const char* reply;
    };
    // Several of these would look valid if cut: 4294967298 would be frame 2, 18446744073709551617
    // would wrap to 1, 4294967297 would press for one frame and 4294967396 would run to frame 100.
    // 2147483648 is one more than a 32-bit int holds. Spans allow the full 64-bit range, while
    // step, press and run_to_frame stop at 32 bits.
    const Case cases[] = {
        {R"({"cmd":"frame_range","start":9223372036854775807,"end":9223372036854775807})",
         R"({"id":0,"ok":true,"frames":[{"frame":9223372036854775807,"available":false}]})"},
        {R"({"cmd":"frame_timeseries","start":9223372036854775807,"end":9223372036854775807})",
         R"({"id":0,"ok":true,"ts":[null]})"},
        {R"({"cmd":"frame_range","start":9223372036854775806,"end":9223372036854775807})",
         R"({"id":0,"ok":true,"frames":[{"frame":9223372036854775806,"available":false},{"frame":9223372036854775807,"available":false}]})"},
        {R"({"cmd":"frame_range","start":4294967298,"end":4294967298})",
         R"({"id":0,"ok":true,"frames":[{"frame":4294967298,"available":false}]})"},
        {R"({"cmd":"frame_range","start":99999999999999999999,"end":99999999999999999999})",
         R"({"id":0,"ok":false,"error":"start/end out of range"})"},
        {R"({"cmd":"frame_timeseries","start":1,"end":18446744073709551617})",
         R"({"id":0,"ok":false,"error":"start/end out of range"})"},
        {R"({"cmd":"frame_range","start":-99999999999999999999,"end":2})",
         R"({"id":0,"ok":false,"error":"start/end out of range"})"},
        {R"({"cmd":"step","count":2147483648})", R"({"id":0,"ok":false,"error":"count out of range"})"},
        {R"({"cmd":"press","buttons":"A","frames":4294967297})", R"({"id":0,"ok":false,"error":"frames out of range"})"},
        {R"({"cmd":"run_to_frame","frame":4294967396})", R"({"id":0,"ok":false,"error":"frame out of range"})"},
        {R"({"cmd":"run_to_frame","frame":-4294967296})", R"({"id":0,"ok":false,"error":"frame out of range"})"},
    };
    for (const Case& k : cases) EXPECT_EQ(c->request(k.request), k.reply) << k.request;
    EXPECT_FALSE(debugsrv::paused()) << "no refused request changed run control";
    EXPECT_EQ(gb_debug_server_get_input_override(), -1) << "nor the input";
    // The largest values that fit still work.
    EXPECT_EQ(c->request(R"({"cmd":"step","count":2147483647})"), R"({"id":0,"ok":true,"stepping":2147483647})");
    // This replaces the step still under way. The continue that follows ends the run, so the test
    // does not leave a target behind.
    EXPECT_EQ(c->request(R"({"cmd":"run_to_frame","frame":2147483647})"), R"({"id":0,"ok":true,"running_to":2147483647})");
    EXPECT_EQ(c->request(R"({"cmd":"continue"})"), R"({"id":0,"ok":true,"paused":false})");
}
