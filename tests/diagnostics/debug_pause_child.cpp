// A stand-in game process for the quit-while-paused test: a machine with
// battery RAM whose save callback writes a marker file, the debug server on
// the port given, and a frame loop of poll and wait. Its own debug command
// "inject_escape" queues an Escape key press, as a player's would arrive.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diagnostics/debug_server.h"
#include "harness_fixture.h"

namespace {

const char* s_marker = nullptr;

bool save_battery(GBContext*, const char*, uint8_t* data, size_t length) {
    FILE* f = std::fopen(s_marker, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

// The game layer's commands, replaced for this program: the one it adds.
bool inject_escape(const char* name, int id, const char*) {
    if (std::strcmp(name, "inject_escape") != 0) return false;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    event.key.keysym.sym = SDLK_ESCAPE;
    const bool queued = SDL_PushEvent(&event) == 1;
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, queued ? "true" : "false");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int port = std::atoi(argv[1]);
    s_marker = argv[2];
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 4;

    std::vector<uint8_t> rom = fixture::counting_cart();
    rom[0x147] = 0x03;  // MBC1 + RAM + battery
    rom[0x149] = 0x02;  // 8 KiB
    GBContext* ctx = fixture::machine(rom);
    if (!ctx || !ctx->eram) return 5;
    GBPlatformCallbacks callbacks = {};
    callbacks.save_battery_ram = save_battery;
    gb_set_platform_callbacks(ctx, &callbacks);
    ctx->eram[0] = 0x5A;  // written since the last autosave

    static const GBDebugGameHooks game = {inject_escape, nullptr};
    gb_debug_set_game(&game);
    gb_debug_server_set_context(ctx);
    gb_debug_server_init(port);
    // Bounded: a test that never pauses us ends with status 3.
    for (int pass = 0; pass < 10000; ++pass) {
        gb_debug_server_poll();
        gb_debug_server_wait_if_paused();
        gb_debug_server_record_frame();
        timespec ts{0, 1000000L};
        nanosleep(&ts, nullptr);
    }
    return 3;
}
