#include "launcher/gb_launcher_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/look_kind.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_prefs_file.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch_check.h"
#include "launcher/launcher_rom.h"
#include "runtime/game_interface.h"
#include "runtime/rom_patch.h"
#include "runtime/rom_select.h"

namespace {

// The digests handed to the host record: this game's own first, then the
// known builds'. The record points here, so they outlive the run.
uint8_t s_known_sha256[33][32];

GbLauncherRunWindowFn s_runner = nullptr;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The DS row's assist actions: Tab on the keyboard, axis 4 positive and
// button 0 on a controller.
const char* const kDsAssistNames[] = {"Virtual Stylus", "Virtual Stylus Tap"};
const int32_t kDsAssistKeys[] = {43, 0};
const int32_t kDsAssistPads[] = {109, 1};

struct PlatformRow {
    const char* keys[5];
    const char* system_title;
    const char* system_id;
    const char* media;
    void (*extra)(VuvaziLauncherCHostConfig* h);
};

void psx_extra(VuvaziLauncherCHostConfig* h) {
    int32_t* flags[] = {&h->offers_pad_mode, &h->per_player_pad_mode, &h->offers_window_size, &h->offers_renderer,
                        &h->offers_supersampling, &h->offers_antialiasing, &h->offers_texture_filter,
                        &h->offers_screen_model, &h->offers_spu_hq, &h->reserved_33, &h->offers_bios,
                        &h->offers_deadzone_pct, &h->offers_rewind, &h->offers_vsync, &h->offers_fmv_filter};
    for (int32_t* f : flags) *f = 1;
}
void snes_extra(VuvaziLauncherCHostConfig* h) { h->offers_widescreen = 1; }
void gba_extra(VuvaziLauncherCHostConfig* h) {
    h->player_count = 1;
    h->offers_screen_model = 1;
    h->offers_bios = 1;
}
void n64_extra(VuvaziLauncherCHostConfig* h) {
    h->offers_renderer = h->offers_supersampling = h->offers_antialiasing = 1;
}
void nes_extra(VuvaziLauncherCHostConfig* h) { h->offers_renderer = h->offers_integer_scale = h->offers_hd_pack = 1; }
void genesis_extra(VuvaziLauncherCHostConfig* h) {
    h->offers_widescreen = h->offers_pad_mode = h->per_player_pad_mode = 1;
}
void gb_extra(VuvaziLauncherCHostConfig* h) {
    h->player_count = 1;
    h->offers_screen_model = 1;
}
void nds_extra(VuvaziLauncherCHostConfig* h) {
    h->player_count = 1;
    h->offers_supersampling = h->offers_antialiasing = h->offers_bios = h->offers_virtual_stylus = 1;
    h->host_binds = 1;
    h->assist_action_names = kDsAssistNames;
    h->assist_action_count = 2;
    h->assist_default_keys = kDsAssistKeys;
    h->assist_default_pads = kDsAssistPads;
}

const PlatformRow kPlatforms[] = {
    {{"psx", "ps1", "playstation"}, "PLAYSTATION", "psx", "Disc", psx_extra},
    {{"snes", "sfc", "supernintendo"}, "SUPER NINTENDO", nullptr, "ROM", snes_extra},
    {{"gba", "gameboyadvance"}, "GAME BOY ADVANCE", "gba", "ROM", gba_extra},
    {{"n64", "nintendo64"}, "NINTENDO 64", "n64", "ROM", n64_extra},
    {{"nes", "famicom", "nintendoentertainmentsystem"}, "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", nes_extra},
    {{"genesis", "megadrive", "md", "segagenesis"}, "SEGA GENESIS", "genesis", "ROM", genesis_extra},
    {{"gbc", "gameboycolor", "cgb"}, "GAME BOY COLOR", "gbc", "ROM", gb_extra},
    {{"gb", "gameboy", "dmg"}, "GAME BOY", "gb", "ROM", gb_extra},
    {{"nds", "nintendods", "ds"}, "NINTENDO DS", "nds", "ROM", nds_extra},
    {{"smsgg", "sms", "gg"}, "MASTER SYSTEM", nullptr, "ROM", nullptr},
    {{"vb", "virtualboy"}, "VIRTUAL BOY", nullptr, "ROM", nullptr},
};

void put_int(const char* prefs, const char* key, int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    seam_upsert(prefs, key, text);
}

// Through the host's reader: a FIFO in rom.cfg's place would stop a plain
// open before any window, a device would feed it without end.
void read_first_line(const char* path, char* out, size_t size) {
    out[0] = 0;
    std::string text, why;
    if (!host_read_file(path, kHostTextFileMax, text, &why)) {
        if (why != "not found") launcher_file_not_read(path, why.c_str());
        return;
    }
    const size_t end = text.find_first_of("\r\n");
    snprintf(out, size, "%s", text.substr(0, end).c_str());
}

// The values the game takes from these lines (its preference reader's
// ranges), so that the launcher shows, and PLAY writes back, what the game
// will use rather than a value outside the launcher's lists.
int game_window_scale(int stored) { return stored >= 1 && stored <= 8 ? stored : 5; }  // else ignored: 5
int game_fullscreen(int stored) { return stored < 0 ? 0 : stored > 2 ? 2 : stored; }   // clamped
int game_volume(int stored) { return stored < 0 ? 100 : stored > 200 ? 200 : stored; }  // below 0 ignored

// Whether the game's window will frame its picture in a custom border as it
// starts, by the front-end's rules (frontend/borders.cpp): borders on, the
// first "borders" folder holding PNG files (here, the state folder's, the
// asset folder's), the file named (the first when none is) among them and
// 256 x 224 by its header. The window's size follows, so the launcher names
// the scale that fits with it.
bool custom_border_at_start(const char* prefs) {
    namespace fs = std::filesystem;
    if (seam_read_int(prefs, "border.enabled", 0) == 0) return false;
    char named[512] = "";
    launcher_pref_last_text(prefs, "border.file", named, sizeof named);
    std::vector<std::string> folders{"borders"};
    for (const char* dir : {gb_host_state_dir(), gb_host_asset_dir()})
        if (dir && dir[0]) folders.push_back(std::string(dir) + "borders");
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<std::string> names;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            std::string ext = it->path().extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (it->is_regular_file(fec) && ext == ".png") names.push_back(it->path().filename().string());
        }
        if (names.empty()) continue;
        std::sort(names.begin(), names.end());
        const std::string name = named[0] ? named : names.front();
        if (std::find(names.begin(), names.end(), name) == names.end()) return false;
        std::string bytes;
        if (!host_read_file((folder + "/" + name).c_str(), kHostPictureFileMax, bytes, nullptr)) return false;
        // The signature, then the IHDR chunk: its width and height, big-endian.
        static const char kSignature[] = "\x89PNG\r\n\x1a\n";
        if (bytes.size() < 24 || bytes.compare(0, 8, kSignature, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0)
            return false;
        auto word = [&bytes](size_t at) {
            uint32_t v = 0;
            for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        return word(16) == 256 && word(20) == 224;
    }
    return false;
}

}  // namespace

extern "C" {

int seam_sha256_bytes(const char* text, uint8_t out[32]) {
    if (!text) return 0;
    for (int k = 0; k < 32; ++k) {
        const int hi = hex_digit(text[2 * k]);
        if (hi < 0) return 0;
        const int lo = hex_digit(text[2 * k + 1]);
        if (lo < 0) return 0;
        out[k] = (uint8_t)(hi << 4 | lo);
    }
    return text[64] == '\0';
}

int lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return 0;
        if (!x) return 1;
    }
}

int gb_launcher_fill_platform(VuvaziLauncherCHostConfig* h, const char* key) {
    h->media_label = "ROM";
    for (const PlatformRow& row : kPlatforms) {
        for (const char* k : row.keys) {
            if (!k || !lps_streq_ci(k, key)) continue;
            h->system_title = row.system_title;
            h->system_id = row.system_id;
            h->media_label = row.media;
            if (row.extra) row.extra(h);
            return 1;
        }
    }
    return 0;
}

void gb_launcher_set_window_runner(GbLauncherRunWindowFn fn) { s_runner = fn; }

int gb_launcher_preboot(void) {
    static char dir[1024], prefs[1152], romcfg[1152];
    snprintf(dir, sizeof dir, "%s", gb_host_state_dir());
    snprintf(prefs, sizeof prefs, "%s%s", dir, kHostPrefsFileName);
    snprintf(romcfg, sizeof romcfg, "%srom.cfg", dir);
    if (!launcher_window_wanted(prefs)) return 0;

    static VuvaziLauncherCSettings s;
    memset(&s, 0, sizeof s);
    s.video_backend = 2;
    s.window_scale = game_window_scale(seam_read_int(prefs, "window.scale", 5));
    s.fullscreen = game_fullscreen(seam_read_int(prefs, "video.fullscreen", 0));
    s.linear_filter = seam_read_int(prefs, "video.linear_filter", 0);
    s.widescreen = seam_read_int(prefs, "video.widescreen", 0);
    s.reserved_7 = 1;
    s.sample_rate = 44100;  // the rate the game's audio output opens at
    s.volume = game_volume(seam_read_int(prefs, "audio.volume_percent", 100));
    s.source[0] = 1;
    s.skip_launcher = 0;
    // The game's own defaults for keys it has not written yet, so that a
    // first start through the launcher keeps the look a start without it
    // shows (the Super Game Boy's colours with their border).
    const LookKeys look{seam_read_int(prefs, "video.palette", 0), seam_read_int(prefs, "sgb.colors", 1) != 0,
                        seam_read_int(prefs, "sgb.cart_border", 1) != 0};
    s.screen_model = look_kind_of(look);
    s.rom_patch_enabled = seam_read_int(prefs, "rom.patch_enabled", 0);
    launcher_pref_last_text(prefs, "rom.patch_file", s.rom_patch_path, sizeof s.rom_patch_path);

    static VuvaziLauncherCHostConfig h;
    memset(&h, 0, sizeof h);
    const GBGameHooks* game = gb_game_hooks();
    const char* platform = game->get_platform();
    gb_launcher_fill_platform(&h, platform && platform[0] ? platform : "gbc");
    // A build made without the game plays the demo cartridge: the card says
    // so, and names no region (a dash, where the game's row stands).
    const bool game_build = game->plays_game() != 0;
    h.title = game_build ? game->get_name() : "Kestrun demo cartridge";
    h.region = game_build ? "USA" : "\xE2\x80\x94";
    if (!game_build) h.media_label = "Demo ROM";
    int32_t crc_count = 0;
    const uint32_t* crcs = game->get_valid_crcs(&crc_count);
    if (crcs && crc_count > 0) {
        h.expected_crc32 = crcs[0];
        h.check_crc32 = 1;
    } else if (const uint32_t crc = game->get_expected_crc32()) {
        h.expected_crc32 = crc;
        h.check_crc32 = 1;
    }
    if (!h.check_crc32) {
        // Without a decodable identity digest the host names no digests at all.
        uint64_t count = 0;
        if (seam_sha256_bytes(launcher_identity_sha256(), s_known_sha256[0])) {
            count = 1;
            for (int32_t i = 0; count < 33; ++i) {
                const char* hex = launcher_accepted_sha256(i);
                if (!hex) break;
                if (seam_sha256_bytes(hex, s_known_sha256[count])) ++count;
            }
            h.sha256_list = s_known_sha256;
            h.sha256_count = count;
        }
    }
    h.offers_widescreen = (uint16_t)game->max_view_width() > 160 ? 1 : h.offers_widescreen;
    if (custom_border_at_start(prefs)) launcher_model_set_framed_size(256, 224);
    else launcher_model_set_framed_size(0, 0);
    h.binds_path = prefs;
    h.binds_path2 = prefs;
    h.boxart_path = "assets/img/boxart.tga";
    h.mods = game->get_mods(nullptr);
    LauncherPatchCard card;
    const bool patches = launcher_rom_patch_card(&card) != 0;
    if (patches) {
        h.offers_rom_patch = 1;
        h.patch_help = card.help;
        h.patch_check = (VuvaziLauncherCPatchCheckFn)card.check;
    }

    static char rom[1024];
    read_first_line(romcfg, rom, sizeof rom);
    char title[256];
    const char* name = game->get_name();
    snprintf(title, sizeof title, "%s \xE2\x80\x94 Launcher", name ? name : "Game Boy");
    static char out[1024];
    out[0] = 0;
    const int r = (s_runner ? s_runner : vuvazi_launcher_run_window)(title, &s, &h, dir, rom, out, sizeof out);
    if (r == 1) return 1;
    if (r != 0) return 2;

    put_int(prefs, "window.scale", s.window_scale < 1 ? 5 : s.window_scale);
    put_int(prefs, "video.fullscreen", s.fullscreen < 0 ? 0 : (s.fullscreen > 2 ? 2 : s.fullscreen));
    put_int(prefs, "video.linear_filter", s.linear_filter ? 1 : 0);
    const LookKeys chosen = look_keys_for(s.screen_model, look);
    // The Super Game Boy's kinds leave "video.palette" as it was.
    if (!chosen.sgb_colors) put_int(prefs, "video.palette", chosen.palette);
    put_int(prefs, "sgb.colors", chosen.sgb_colors ? 1 : 0);
    put_int(prefs, "sgb.cart_border", chosen.sgb_border ? 1 : 0);
    put_int(prefs, "audio.volume_percent", s.volume);
    put_int(prefs, "video.widescreen", s.widescreen ? 1 : 0);
    put_int(prefs, "launcher.skip", s.skip_launcher ? 1 : 0);
    if (patches) {
        put_int(prefs, "rom.patch_enabled", s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0);
        seam_upsert(prefs, "rom.patch_file", s.rom_patch_path);
    }
    if (out[0]) {
        // The game starts the file the launcher showed, whatever rom.cfg
        // still names; only the next start depends on the file, and the
        // game window says when it cannot.
        char why[256];
        std::string note;
        if (!launcher_remember_rom_at_why(romcfg, out, why, sizeof why) && strcmp(out, rom) != 0)
            note = std::string("Not saved: ") + romcfg + " could not be written (" + why +
                   "). The chosen ROM plays now, but the next start will not remember it.";
        launcher_hand_over_rom(out, note.c_str());
    }
    return 0;
}

}  // extern "C"
