// Runtime preferences and the per-game layer.
#include "frontend/prefs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_prefs_file.h"
#include "host/host_text.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "runtime/cheats.h"
#include "runtime/game_interface.h"

namespace {

// The type picks the branch in apply_key, write_key and the default reset. It must agree with the
// member pointer in the row's PrefField, because as_int, as_bool and as_text follow that pointer
// without checking it.
enum PrefType : uint8_t { kBool, kInt, kText };

// Per-key rules for reading and writing. For ints apply_key tests kBoolRule, kSpeed, kClamp and
// kClampUpper in that order and the first one set decides; with none of them a number outside
// lo..hi is ignored and the field keeps its value.
enum PrefFlags : uint32_t {
    kReset = 1u << 0,          // restored to its default before every read
    kClamp = 1u << 1,          // out-of-range numbers are clamped, not ignored
    kSpeed = 1u << 2,          // 0 or lo..hi; 0 means unlimited; non-numbers ignored
    // A value below zero gets no line, so the default -1 stands for "not chosen" and stays out of
    // the file.
    kOmitNegative = 1u << 3,
    kOmitEmpty = 1u << 4,
    // Printed with %u instead of %d.
    kUnsignedOut = 1u << 5,
    kBoolRule = 1u << 6,       // an int read by the boolean rule, stored 0/1
    kClampUpper = 1u << 7,     // below lo ignored, above hi clamped
    // Reading the key also raises slang_load_pending.
    kSlangPath = 1u << 8,
    // An accepted value is handed on to the on_window_scale hook.
    kWindowScale = 1u << 9,
    // Reading the key calls on_widescreen_request as well as storing the bool.
    kWidescreen = 1u << 10,
    // Written only while the custom border is on, under the name the selected_border_file hook
    // gives when there is one.
    kBorderFile = 1u << 11,
};

// The value a key stands for: a field of the preferences section, or of
// video's slang preferences, which are saved in the same file.
struct PrefField {
    // Each constructor sets one of the five pointers and leaves the others null; the accessors
    // test for null to tell which struct holds the field.
    bool GBPrefsState::*b = nullptr;
    int32_t GBPrefsState::*i = nullptr;
    std::string GBPrefsState::*t = nullptr;
    bool GBSlangPrefs::*slang_b = nullptr;
    std::string GBSlangPrefs::*slang_t = nullptr;
    constexpr PrefField(bool GBPrefsState::*p) : b(p) {}
    constexpr PrefField(int32_t GBPrefsState::*p) : i(p) {}
    constexpr PrefField(std::string GBPrefsState::*p) : t(p) {}
    constexpr PrefField(bool GBSlangPrefs::*p) : slang_b(p) {}
    constexpr PrefField(std::string GBSlangPrefs::*p) : slang_t(p) {}
};

// One row per key of the file. A new setting needs its field and a row here; reading, resetting,
// writing and dropping stale lines all work from the table.
struct PrefKey {
    const char* key;
    PrefType type;
    PrefField var;
    // Applied only to rows with kReset. The other rows keep what their field held before the load,
    // so for them the default here has no effect on a read.
    int32_t def;
    const char* def_text;
    // Inclusive bounds for ints; bools, texts and kBoolRule rows do not look at them.
    int32_t lo, hi;
    uint32_t flags;
    size_t max_len;  // text: at most this many characters stored (0 no limit)
};

// Serves as the upper bound where a key has no practical limit, and as the reset value of
// speed.max_percent.
constexpr int32_t kIntMax = 2147483647;

// Lines are gathered for a save in this order. As an example of the flags,
// audio.volume_percent=250 is stored as 200 through kClampUpper, while -5 is ignored and the reset
// value 100 stays.
const PrefKey kPrefKeys[] = {
    {"audio.enabled", kBool, &GBPrefsState::audio_enabled, 1, nullptr, 0, 0, kReset, 0},
    {"audio.muted", kBool, &GBPrefsState::audio_muted, 0, nullptr, 0, 0, kReset, 0},
    {"audio.latency_ms", kInt, &GBPrefsState::audio_latency_ms, 80, nullptr, 1, kIntMax, kReset | kUnsignedOut, 0},
    {"audio.volume_percent", kInt, &GBPrefsState::audio_volume_percent, 100, nullptr, 0, 200,
     kReset | kUnsignedOut | kClampUpper, 0},
    {"audio.device_name", kText, &GBPrefsState::audio_device_name, 0, "", 0, 0, kReset, 0},
    {"audio.fast_forward", kInt, &GBPrefsState::audio_fast_forward, 1, nullptr, 0, 2, kReset, 0},
    {"speed.fast_forward_percent", kInt, &GBPrefsState::speed_fast_forward_percent, 250, nullptr, 110, 1000,
     kReset | kSpeed, 0},
    {"speed.max_percent", kInt, &GBPrefsState::speed_max_percent, kIntMax, nullptr, 110, 1000, kReset | kSpeed, 0},
    {"speed.fast_forward_frameskip", kBool, &GBPrefsState::speed_fast_forward_frameskip, 1, nullptr, 0, 0, kReset, 0},
    {"window.scale", kInt, &GBPrefsState::window_scale, 5, nullptr, 1, 8, kWindowScale, 0},
    {"video.fullscreen", kInt, &GBPrefsState::video_fullscreen, 0, nullptr, 0, 2, kClamp, 0},
    {"video.linear_filter", kBool, &GBPrefsState::video_linear_filter, 0, nullptr, 0, 0, 0, 0},
    {"video.scaling_mode", kInt, &GBPrefsState::video_scaling_mode, 0, nullptr, 0, 3, kReset, 0},
    {"video.vsync", kBool, &GBPrefsState::video_vsync, 0, nullptr, 0, 0, kReset, 0},
    {"video.smooth_slow_frames", kBool, &GBPrefsState::video_smooth_slow_frames, 1, nullptr, 0, 0, kReset, 0},
    {"video.palette", kInt, &GBPrefsState::video_palette, 0, nullptr, 0, 4, 0, 0},
    {"video.widescreen", kBool, &GBPrefsState::video_widescreen, 0, nullptr, 0, 0, kWidescreen, 0},
    {"emulation.preemptive_frames", kInt, &GBPrefsState::emulation_preemptive_frames, -1, nullptr, 0, 4,
     kReset | kOmitNegative, 0},
    {"emulation.rewind", kBool, &GBPrefsState::emulation_rewind, 1, nullptr, 0, 0, kReset, 0},
    {"emulation.rewind_granularity", kInt, &GBPrefsState::emulation_rewind_granularity, 1, nullptr, 1, 32, kReset, 0},
    {"emulation.rewind_buffer_mb", kInt, &GBPrefsState::emulation_rewind_buffer_mb, 20, nullptr, 1, 1024, kReset, 0},
    {"ui.theme", kInt, &GBPrefsState::ui_theme, 0, nullptr, 0, 2, 0, 0},
    {"ui.pause_in_menu", kBool, &GBPrefsState::ui_pause_in_menu, 1, nullptr, 0, 0, kReset, 0},
    {"ui.menu_dim", kInt, &GBPrefsState::ui_menu_dim, 60, nullptr, 0, 100, kReset, 0},
    {"ui.menu_opacity", kInt, &GBPrefsState::ui_menu_opacity, 100, nullptr, 0, 100, kReset, 0},
    {"savestate.slot", kInt, &GBPrefsState::savestate_slot, 0, nullptr, 0, 9, kReset, 0},
    {"notify.save_load", kBool, &GBPrefsState::notify_save_load, 1, nullptr, 0, 0, kReset, 0},
    {"notify.slot", kBool, &GBPrefsState::notify_slot, 1, nullptr, 0, 0, kReset, 0},
    {"notify.rewind", kBool, &GBPrefsState::notify_rewind, 1, nullptr, 0, 0, kReset, 0},
    {"notify.fast_forward", kBool, &GBPrefsState::notify_fast_forward, 1, nullptr, 0, 0, kReset, 0},
    {"border.enabled", kBool, &GBPrefsState::border_enabled, 0, nullptr, 0, 0, 0, 0},
    {"sgb.colors", kBool, &GBPrefsState::sgb_colors, 1, nullptr, 0, 0, 0, 0},
    {"sgb.cart_border", kBool, &GBPrefsState::sgb_cart_border, 1, nullptr, 0, 0, 0, 0},
    {"diag.show_fps", kBool, &GBPrefsState::diag_show_fps, 0, nullptr, 0, 0, 0, 0},
    {"diag.show_overlay", kBool, &GBPrefsState::diag_show_overlay, 0, nullptr, 0, 0, kReset, 0},
    {"launcher.skip", kInt, &GBPrefsState::launcher_skip, -1, nullptr, 0, 1, kReset | kBoolRule | kOmitNegative, 0},
    {"rom.patch_enabled", kInt, &GBPrefsState::rom_patch_enabled, -1, nullptr, 0, 1,
     kReset | kBoolRule | kOmitNegative, 0},
    {"rom.patch_file", kText, &GBPrefsState::rom_patch_file, 0, "", 0, 0, kReset | kOmitEmpty, 0},
    {"shader.active", kText, &GBPrefsState::shader_active, 0, "sharp", 0, 0, kOmitEmpty, 0},
    {"shader.slang", kText, &GBSlangPrefs::slang_preset_pref, 0, "", 0, 0, kSlangPath, 0},
    {"shader.slang_dir", kText, &GBSlangPrefs::slang_dir_pref, 0, "", 0, 0, kOmitEmpty, 0},
    {"shader.slang_builder_origin", kText, &GBSlangPrefs::slang_builder_origin, 0, "", 0, 0,
     kReset | kOmitEmpty, 0},
    {"shader.slang_fill_window", kBool, &GBSlangPrefs::slang_fill_window, 0, nullptr, 0, 0, 0, 0},
    {"lan.enabled", kBool, &GBPrefsState::lan_enabled, 0, nullptr, 0, 0, 0, 0},
    {"lan.uuid", kText, &GBPrefsState::lan_uuid, 0, "", 0, 0, kOmitEmpty, 0},
    {"lan.nickname", kText, &GBPrefsState::lan_nickname, 0, "", 0, 0, kOmitEmpty, 0},
    {"link.port", kInt, &GBPrefsState::link_port, 1989, nullptr, 1, 65535, 0, 0},
    {"relay.url", kText, &GBPrefsState::relay_url, 0, "", 0, 0, 0, 255},
    {"relay.code", kText, &GBPrefsState::relay_code, 0, "", 0, 0, 0, 32},
    {"border.file", kText, &GBPrefsState::border_file, 0, "", 0, 0, kBorderFile, 0},
};

// Old names are accepted on reading only. The next save writes the value under the new key and
// drops the old line, since owned_key counts these names as the store's own.
const struct { const char* legacy; const char* key; } kLegacyKeys[] = {
    {"savestate.notify_save_load", "notify.save_load"},
    {"savestate.notify_slot", "notify.slot"},
    {"sgb.enabled", "sgb.colors"},
};

// What follows the prefix is the shader parameter's name, so the keys are open-ended and cannot be
// rows of kPrefKeys.
constexpr const char* kSlangParamPrefix = "shader.slang_param.";

// Bool and text rows may live in either struct, so the accessor falls back to the slang
// preferences when the row has no GBPrefsState pointer.
bool& as_bool(GBPrefsState& prefs, const PrefKey& k) {
    return k.var.b ? prefs.*k.var.b : gb_slang_prefs().*k.var.slang_b;
}
// There is no slang counterpart for ints: a kInt row must point into GBPrefsState, or a null
// member pointer would be followed.
int32_t& as_int(GBPrefsState& prefs, const PrefKey& k) { return prefs.*k.var.i; }
std::string& as_text(GBPrefsState& prefs, const PrefKey& k) {
    return k.var.t ? prefs.*k.var.t : gb_slang_prefs().*k.var.slang_t;
}

// The leading decimal integer (optional sign), saturated to 64 bits; false
// when the value does not start with one.
bool leading_integer(const char* text, long long* out) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // strtoll stops at the first character that does not belong to the number, so "80ms" gives 80,
    // while "ms" converts nothing and is refused here.
    if (end == text) return false;
    // strtoll skips every kind of white space but this second look skips only blanks and tabs, so
    // a number behind a vertical tab, for instance, is refused.
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    *out = v;
    return true;
}

// Stores one value by its row's rules. Bools and texts finish inside the switch; only ints go on
// to the range rules below. A refused value returns early, leaving the field as it was and the
// window-scale hook uncalled.
void apply_key(GBPrefsState& prefs, const PrefKey& k, const char* value) {
    switch (k.type) {
    case kBool:
        // Only the exact text "0" is false; "false", "00" and an empty value all count as true.
        as_bool(prefs, k) = std::strcmp(value, "0") != 0;
        // The hook runs each time the line is applied, whether or not the value changed, with 256
        // for on and 0 for off.
        if ((k.flags & kWidescreen) && prefs.hooks.on_widescreen_request)
            prefs.hooks.on_widescreen_request(as_bool(prefs, k) ? 256 : 0);
        return;
    case kText: {
        std::string v(value);
        // The limit counts bytes: a relay.code of 40 bytes keeps its first 32.
        if (k.max_len && v.size() > k.max_len) v.resize(k.max_len);
        as_text(prefs, k) = v;
        // The read only marks that a preset load is due; nothing is loaded while lines are still
        // being applied.
        if (k.flags & kSlangPath) gb_slang_prefs().slang_load_pending = true;
        return;
    }
    case kInt: break;
    }
    // Comes before the number parsing, so "yes" gives 1. A line can produce only 0 or 1, which
    // keeps the reset value -1 distinct as the sign that the file has no such line.
    if (k.flags & kBoolRule) {
        as_int(prefs, k) = std::strcmp(value, "0") != 0 ? 1 : 0;
        return;
    }
    long long n = 0;
    if (!leading_integer(value, &n)) {
        // A speed that is no number must leave here, because the fallback 0 below would otherwise
        // be taken as "unlimited". For other ints the 0 still has to pass the range: window.scale
        // ignores it (1..8), ui.theme stores it (0..2).
        if (k.flags & kSpeed) return;
        n = 0;
    }
    if (k.flags & kSpeed) {
        // For speed.max_percent, 0 selects unlimited, 200 is stored, and 50 or 2000 is ignored
        // because the range is 110..1000.
        if (n == 0) as_int(prefs, k) = kPrefUnlimitedSpeed;
        else if (n >= k.lo && n <= k.hi) as_int(prefs, k) = static_cast<int32_t>(n);
        return;
    }
    if (k.flags & kClamp) {
        // The comparison is made in 64 bits before the cast, so video.fullscreen=99999999999
        // becomes 2 instead of wrapping.
        as_int(prefs, k) = static_cast<int32_t>(n < k.lo ? k.lo : n > k.hi ? k.hi : n);
    } else if (k.flags & kClampUpper) {
        if (n < k.lo) return;
        as_int(prefs, k) = static_cast<int32_t>(n > k.hi ? k.hi : n);
    } else {
        // Out of range means ignored: audio.latency_ms=0 is below 1, so the 80 set by the reset
        // stays.
        if (n < k.lo || n > k.hi) return;
        as_int(prefs, k) = static_cast<int32_t>(n);
    }
    // Reached only with a value that was accepted; window.scale=12 has already returned above and
    // the hook does not hear of it.
    if ((k.flags & kWindowScale) && prefs.hooks.on_window_scale) prefs.hooks.on_window_scale(as_int(prefs, k));
}

// Searches the built-in actions and then the game's own, up to game_action_count. The game's
// actions must therefore be registered before the file is read, or their names are not found and
// -1 comes back.
int action_for_config_name(const GBInputState& input, const std::string& name) {
    const int end = GB_ACTION_GAME_FIRST + input.game_action_count;
    for (int a = 0; a < end; ++a)
        if (name == input_action_config_name(input, a)) return a;
    return -1;
}

// Takes a key of the form device.name.slot. Anything malformed, an unknown action or an unreadable
// value leaves the slot as it was, which during a load is the default.
void apply_binding_line(GBPrefsState& prefs, GBInputState& input, const std::string& key, const char* value,
                        bool keyboard) {
    const size_t prefix = keyboard ? std::strlen("keyboard.") : std::strlen("controller.");
    // The last dot splits off the slot, so an action name may itself hold dots. In
    // "keyboard.foo.1" the prefix is 9 long and the dot is at 12, giving "foo" and slot 1;
    // "keyboard.0" has its last dot at 8, before the prefix ends, and is dropped.
    const size_t dot = key.find_last_of('.');
    if (dot == std::string::npos || dot < prefix) return;
    const std::string name = key.substr(prefix, dot - prefix);
    const std::string slot_text = key.substr(dot + 1);
    if (slot_text != "0" && slot_text != "1") return;
    const int slot = slot_text[0] - '0';
    const int action = action_for_config_name(input, name);
    if (action < 0) return;
    GBInputBinding b{};
    if (binding_from_config_value(keyboard, value, &b) != GB_BINDING_PARSE_SET) return;
    (keyboard ? input.keyboard_bindings : input.controller_bindings)[action][slot] = b;
    // Marks the device (0 keyboard, 1 controller) for this game action. One named slot is enough
    // to protect both slots of that device from settle_game_action_defaults.
    if (action >= GB_ACTION_GAME_FIRST) prefs.game_action_loaded[action - GB_ACTION_GAME_FIRST][keyboard ? 0 : 1] = true;
}

// Sends one line of the file to its place: the table first, then shader parameters, per-game
// values and bindings. A key that fits none of them is passed over here, and a save leaves its
// line in the file.
void apply_line(GBPrefsState& prefs, GBInputState& input, const std::string& key, const char* value) {
    std::string k = key;
    // Renaming comes first so that the code below deals only with current names: sgb.enabled=0
    // turns sgb_colors off.
    for (const auto& l : kLegacyKeys)
        if (k == l.legacy) k = l.key;
    for (const PrefKey& pk : kPrefKeys) {
        if (k == pk.key) {
            apply_key(prefs, pk, value);
            return;
        }
    }
    // rfind with position 0 can match only at the start, so this is a prefix test without a search
    // through the whole key.
    if (k.rfind(kSlangParamPrefix, 0) == 0) {
        const std::string name = k.substr(std::strlen(kSlangParamPrefix));
        char* end = nullptr;
        const float f = std::strtof(value, &end);
        // end stays at value when no number was read; such a line is dropped rather than stored as
        // 0.
        if (!name.empty() && end != value) gb_slang_prefs().slang_param_prefs[name] = f;
        return;
    }
    if (k.rfind("game.", 0) == 0) {
        // The first dot after "game." ends the id: "game.ab.palette" has it at 7, giving id "ab"
        // and key "palette". The key may hold further dots, the id may not.
        const size_t dot = k.find('.', 5);
        if (dot == std::string::npos) return;
        const std::string id = k.substr(5, dot - 5);
        const std::string game_key = k.substr(dot + 1);
        if (id.empty() || game_key.empty()) return;
        // Kept as raw text for each game, not just the active one, so that a save can write them
        // all back. gb_platform_set_game_id checks the values when it uses them.
        prefs.per_game[id][game_key] = value;
        return;
    }
    if (k.rfind("keyboard.", 0) == 0) apply_binding_line(prefs, input, k, value, true);
    else if (k.rfind("controller.", 0) == 0) apply_binding_line(prefs, input, k, value, false);
}

// Values typed into the menus may hold line breaks; written raw they would
// end the line early and the rest would be read back as a key of its own.
std::string one_line(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

// Two empty bindings with equal codes also compare equal, so callers must rule out an empty
// binding before asking.
bool same_binding(const GBInputBinding& a, const GBInputBinding& b) { return a.kind == b.kind && a.code == b.code; }

// A game action's default that another action already uses gives way,
// unless the file named the game action's binding itself.
void settle_game_action_defaults(const GBPrefsState& prefs, GBInputState& input) {
    // Runs in index order and sees slots already cleared. If two game actions share a default and
    // the file names neither, the first gives way and the second keeps it, because by then nothing
    // else holds it.
    const int end = GB_ACTION_GAME_FIRST + input.game_action_count;
    for (int i = 0; i < input.game_action_count; ++i) {
        const int a = GB_ACTION_GAME_FIRST + i;
        for (int device = 0; device < 2; ++device) {
            if (prefs.game_action_loaded[i][device]) continue;
            auto& table = device == 0 ? input.keyboard_bindings : input.controller_bindings;
            for (int s = 0; s < 2; ++s) {
                if (table[a][s].kind == GB_BINDING_NONE) continue;
                bool taken = false;
                for (int other = 0; other < end && !taken; ++other)
                    if (other != a)
                        taken = same_binding(table[a][s], table[other][0]) || same_binding(table[a][s], table[other][1]);
                if (taken) table[a][s] = GBInputBinding{};
            }
        }
    }
}

// A key bound to a Game Boy button and also to a shortcut (the launcher of
// an older build, or a file edited by hand) would do both in the game:
// Start on P would pause it. The button's binding wins and the shortcut
// slot is cleared; the text names each key and shortcut, empty when none.
std::string settle_shortcut_clashes(GBInputState& input) {
    std::string told;
    // Relies on the order of the action numbers: shortcuts run from GB_ACTION_FAST_FORWARD up to
    // the first game action, the joypad from RIGHT to START. Game actions are not touched here.
    for (int a = GB_ACTION_FAST_FORWARD; a < GB_ACTION_GAME_FIRST; ++a) {
        for (int s = 0; s < 2; ++s) {
            GBInputBinding& b = input.keyboard_bindings[a][s];
            if (b.kind != GB_BINDING_KEY) continue;
            bool joypad = false;
            for (int j = GB_ACTION_RIGHT; j <= GB_ACTION_START && !joypad; ++j)
                joypad = same_binding(b, input.keyboard_bindings[j][0]) || same_binding(b, input.keyboard_bindings[j][1]);
            if (!joypad) continue;
            if (!told.empty()) told += ", ";
            // b refers to the slot itself, so its label has to be taken before the slot is
            // cleared.
            told += std::string(binding_display_label(input, b)) + " (" + input.input_action_names[a] + ")";
            b = GBInputBinding{};
        }
    }
    return told;
}

// The note of the latest load. It is compared with the next one to avoid logging the same clash
// twice, and handed out by runtime_preferences_shortcut_note.
std::string s_shortcut_note;

void write_int(FILE* f, GBPrefsState& prefs, const PrefKey& k) {
    int32_t v = as_int(prefs, k);
    // The reverse of the kSpeed rule in apply_key, which reads 0 as unlimited.
    if ((k.flags & kSpeed) && v == kPrefUnlimitedSpeed) v = 0;
    if (k.flags & kUnsignedOut) std::fprintf(f, "%s=%u\n", k.key, static_cast<uint32_t>(v));
    else std::fprintf(f, "%s=%d\n", k.key, v);
}

// Writes one line for the key or none. Writing none has an effect of its own:
// runtime_preferences_write_file then removes the key's old line from the file.
void write_key(FILE* f, GBPrefsState& prefs, const PrefKey& k) {
    switch (k.type) {
    case kBool: std::fprintf(f, "%s=%d\n", k.key, as_bool(prefs, k) ? 1 : 0); break;
    case kInt:
        if ((k.flags & kOmitNegative) && as_int(prefs, k) < 0) return;
        write_int(f, prefs, k);
        break;
    case kText: {
        if (k.flags & kBorderFile) {
            // With the custom border off, border.file gets no line and disappears from the file at
            // the next save; the field in memory is left alone.
            if (!prefs.border_enabled) return;
            const char* name = prefs.hooks.selected_border_file ? prefs.hooks.selected_border_file()
                                                                  : prefs.border_file.c_str();
            if (!name || !name[0]) return;
            std::fprintf(f, "%s=%s\n", k.key, one_line(name).c_str());
            return;
        }
        const std::string& v = as_text(prefs, k);
        // Without kOmitEmpty an empty text is still written, as relay.url= for example.
        if ((k.flags & kOmitEmpty) && v.empty()) return;
        std::fprintf(f, "%s=%s\n", k.key, one_line(v).c_str());
        break;
    }
    }
}

// Both slots of every action get a line, empty slots included, under the names
// action_for_config_name looks up again when reading.
void write_bindings(FILE* f, const GBInputState& input, bool keyboard) {
    const int end = GB_ACTION_GAME_FIRST + input.game_action_count;
    auto& table = keyboard ? input.keyboard_bindings : input.controller_bindings;
    char text[64];
    for (int a = 0; a < end; ++a)
        for (int s = 0; s < 2; ++s) {
            binding_to_config_value(table[a][s], text);
            std::fprintf(f, "%s.%s.%d=%s\n", keyboard ? "keyboard" : "controller", input_action_config_name(input, a), s, text);
        }
}

// Keys this store holds whole once the file is loaded: a save drops their
// lines when it no longer writes them (an emptied setting, a renamed key, a
// forgotten per-game value or shader parameter).
bool owned_key(const std::string& key) {
    for (const PrefKey& k : kPrefKeys)
        if (key == k.key) return true;
    for (const auto& l : kLegacyKeys)
        if (key == l.legacy) return true;
    return key.rfind(kSlangParamPrefix, 0) == 0 || key.rfind("game.", 0) == 0;
}

}  // namespace

std::string runtime_preferences_path(void) {
    // The two parts are joined with no separator in between, so one of them has to supply it.
    const std::string joined = std::string(gb_host_state_dir()) + kHostPrefsFileName;
    return resolve_writable_path(joined.c_str());
}

namespace {
// The file load_runtime_preferences found but could not read, and why: it
// holds the player's settings, so nothing is written over it this run.
std::string s_refused_path;
// Goes with s_refused_path; both are emptied by a later load that succeeds, which lets saves
// through again.
std::string s_refused_why;
// Whether load_runtime_preferences has run: the bindings in use are then
// the front-end's own.
bool s_loaded = false;
}  // namespace

// Applies the file on top of the current values and resets nothing; load_runtime_preferences does
// that beforehand. No path counts as nothing to read and gives true. On a refusal no line has been
// applied.
bool runtime_preferences_read_file(const char* path, std::string* why_refused) {
    if (why_refused) why_refused->clear();
    if (!path || !path[0]) return true;
    HostPrefsFile store;
    std::string why;
    if (!store.load(path, &why)) {
        if (why_refused) *why_refused = why;
        return false;
    }
    GBFrontendState& fe = gb_frontend();
    store.for_each([&fe](const std::string& key, const std::string& value) {
        // trim_ascii is given a writable buffer, so it works on a copy and the store's text stays
        // as it is. The copy has to live until apply_line returns.
        std::string v = value;
        apply_line(fe.prefs, fe.input, key, trim_ascii(v.data()));
    });
    return true;
}

// The reference is to the live string, so its text changes with the next load; it is empty when
// the last load was not refused.
const std::string& runtime_preferences_refusal(void) { return s_refused_why; }

// Puts defaults in place, reads the file over them, then settles binding conflicts. The order
// matters: a line sets only what it names, and conflicts can be judged only once the file's
// bindings are in.
void load_runtime_preferences(void) {
    GBFrontendState& fe = gb_frontend();
    GBPrefsState& prefs = fe.prefs;
    for (const PrefKey& k : kPrefKeys) {
        if (!(k.flags & kReset)) continue;
        switch (k.type) {
        case kBool: as_bool(prefs, k) = k.def != 0; break;
        case kInt: as_int(prefs, k) = k.def; break;
        case kText: as_text(prefs, k) = k.def_text; break;
        }
    }
    // Has to come before the read, as binding lines replace single slots and leave the others at
    // their defaults.
    set_default_input_bindings(fe.input);
    // These maps are filled line by line, so without clearing them an entry removed from the file
    // would survive a second load.
    prefs.per_game.clear();
    gb_slang_prefs().slang_param_prefs.clear();
    gb_slang_prefs().slang_builder_origin.clear();
    prefs.rom_patch_file.clear();
    prefs.savestate_status_text.clear();
    prefs.audio_device_name.clear();
    if (prefs.hooks.on_toggled_max_speed_off) prefs.hooks.on_toggled_max_speed_off();
    const std::string path = runtime_preferences_path();
    std::string why;
    if (runtime_preferences_read_file(path.c_str(), &why)) {
        s_refused_path.clear();
        s_refused_why.clear();
    } else if (s_refused_path != path || s_refused_why != why) {
        // Remembering both path and reason means a repeated load logs again only when one of them
        // differs; the path also stops later saves to that file.
        s_refused_path = path;
        s_refused_why = why;
        std::fprintf(stderr,
                     "[SDL] Ignoring runtime prefs %s: %s\n"
                     "[SDL] Running with default settings; the file is left as it is, and settings changed in this "
                     "run are not saved\n",
                     path.c_str(), why.c_str());
    }
    settle_game_action_defaults(prefs, fe.input);
    // Comes after the game actions have settled. A game default equal to a clashing shortcut also
    // equals a joypad key, so it gives way whichever of the two is cleared first.
    const std::string clashes = settle_shortcut_clashes(fe.input);
    const std::string note =
        clashes.empty() ? std::string() : "Keys of Game Boy buttons are no shortcuts here: " + clashes;
    // Start-up reads the file twice (before and after the launcher): a
    // clash still there is told once.
    if (!note.empty() && note != s_shortcut_note)
        std::fprintf(stderr, "[SDL] %s; set them in the settings window's Keyboard Shortcuts\n", note.c_str());
    // Stored even when empty, so a clash that goes away and comes back is logged again.
    s_shortcut_note = note;
    s_loaded = true;
    // The bindings were just replaced, so the joypad state worked out from them is brought up to
    // date.
    update_effective_joypad_state(fe.input, fe.run.registered_ctx);
}

const std::string& runtime_preferences_shortcut_note(void) { return s_shortcut_note; }

namespace {

// Takes the first slot that holds a usable key; 0 means there is none, or that the index is
// outside the registered game actions.
int first_game_action_key(const GBInputState& input, int index) {
    if (index < 0 || index >= input.game_action_count) return 0;
    for (const GBInputBinding& b : input.keyboard_bindings[GB_ACTION_GAME_FIRST + index])
        if (b.kind == GB_BINDING_KEY && input_binding_usable(b)) return int(b.code);
    return 0;
}

}  // namespace

int runtime_preferences_file_game_action_key(const char* path, int index) {
    // Works on its own local state, so asking about a file changes nothing in the running
    // front-end.
    GBPrefsState prefs;
    GBInputState input;
    set_default_input_bindings(input);
    HostPrefsFile store;
    if (path && path[0] && store.load(path, nullptr)) {
        store.for_each([&](const std::string& key, const std::string& value) {
            if (key.rfind("keyboard.", 0) != 0) return;
            std::string v = value;
            apply_binding_line(prefs, input, key, trim_ascii(v.data()), true);
        });
    }
    // The same step as in the full load, so the answer matches it. Settling the shortcuts is left
    // out because it clears only shortcut slots and cannot change a game action's key.
    settle_game_action_defaults(prefs, input);
    return first_game_action_key(input, index);
}

int runtime_preferences_game_action_key(int index) {
    // Before the load (the launcher runs first) the file tells what the
    // game will start with.
    if (!s_loaded) return runtime_preferences_file_game_action_key(runtime_preferences_path().c_str(), index);
    return first_game_action_key(gb_frontend().input, index);
}

// Gathers all lines in memory, reads the file again, removes owned keys no longer written, sets
// the gathered ones and saves. Each failure before the save returns false with the reason and
// leaves the file as it was.
bool runtime_preferences_write_file(const char* path, std::string* why) {
    // Gives why a target in every case, so the code below can write to it without testing for
    // null.
    std::string unused;
    if (!why) why = &unused;
    why->clear();
    if (!path || !path[0]) {
        *why = "no file named";
        return false;
    }
    // Only the path refused at load is barred; writing the settings to another path still works.
    if (!s_refused_path.empty() && s_refused_path == path) {
        *why = "the file was not read, so it is left as it is";
        return false;
    }
    // Gathered in memory, then handed to the one writer that replaces a
    // file whole or not at all.
    char* text = nullptr;
    size_t length = 0;
    // text and length are settled only once the stream is closed, and the buffer then belongs to
    // this function, which frees it below on success and failure alike.
    FILE* f = ::open_memstream(&text, &length);
    if (!f) {
        *why = "out of memory";
        return false;
    }
    GBFrontendState& fe = gb_frontend();
    for (const PrefKey& k : kPrefKeys) {
        write_key(f, fe.prefs, k);
        // The parameters have no rows of their own, so they are hooked in after this key to keep
        // them next to the other shader lines.
        if (std::strcmp(k.key, "shader.slang_fill_window") == 0)
            for (const auto& [name, value] : gb_slang_prefs().slang_param_prefs)
                std::fprintf(f, "%s%s=%s\n", kSlangParamPrefix, one_line(name).c_str(), host_float_text(value).c_str());
    }
    for (const auto& [id, keys] : fe.prefs.per_game)
        for (const auto& [key, value] : keys)
            std::fprintf(f, "game.%s.%s=%s\n", one_line(id).c_str(), one_line(key).c_str(), one_line(value).c_str());
    write_bindings(f, fe.input, true);
    write_bindings(f, fe.input, false);
    // Closing flushes the stream, so a shortage of memory while gathering can show up here; the
    // lines are used only if it succeeded.
    const bool gathered = std::fclose(f) == 0;
    const std::string lines = gathered && text ? std::string(text, length) : std::string();
    std::free(text);
    if (!gathered) {
        *why = "out of memory";
        return false;
    }
    // The file is shared with the launcher and the game's boot step: lines
    // this store does not own (comments, keys it does not know) stay.
    HostPrefsFile store;
    // Read afresh at each save, so lines others have written since the load are kept. If it cannot
    // be read, nothing is written.
    if (!store.load(path, why)) return false;
    std::vector<std::pair<std::string, std::string>> entries;
    std::set<std::string> written;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(start, end - start);
        start = end + 1;
        // Split at the first equals sign, so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        written.insert(entries.back().first);
    }
    // For a file with sgb.enabled, that key is owned but not among the written ones, so its line
    // goes, and sgb.colors is set in the loop below.
    store.erase_if([&](const std::string& key) { return !written.count(key) && owned_key(key); });
    for (const auto& [key, value] : entries) store.set(key, value);
    return store.save(why);
}

void save_runtime_preferences(void) {
    const std::string path = runtime_preferences_path();
    // Told once at load; every change after it would say the same.
    if (path.empty() || path == s_refused_path) return;
    std::string why;
    if (!runtime_preferences_write_file(path.c_str(), &why))
        std::fprintf(stderr, "[SDL] Failed to save runtime prefs to %s: %s\n", path.c_str(), why.c_str());
}

// Video keeps the slang preset preferences; they are saved with the rest of
// the file, so video saves through this store.
namespace {
// The constant exists only for its initialiser, which installs the callback at program start; the
// comma expression then yields true.
const bool kSlangSaverInstalled = (gb_slang_prefs().save = save_runtime_preferences, true);
}  // namespace

// ---- Per-game preferences ----

void set_active_game_pref(const char* key, const char* value) {
    GBPrefsState& prefs = gb_frontend().prefs;
    // Without an active game the value is dropped, so gb_platform_set_game_id has to come first.
    if (prefs.active_game_id.empty() || !key || !key[0]) return;
    // Changes memory only; the file follows at the next save. A null value is stored as empty text
    // and does not remove the entry.
    prefs.per_game[prefs.active_game_id][key] = value ? value : "";
}

void set_active_game_pref_int(const char* key, int value) {
    char text[16];
    // The longest int, -2147483648, takes 11 characters and the terminator, so 16 bytes are
    // enough.
    std::snprintf(text, sizeof(text), "%d", value);
    set_active_game_pref(key, text);
}

void set_active_game_pref_bool(const char* key, bool value) { set_active_game_pref(key, value ? "1" : "0"); }

// Text that is no number counts as 0, which is in range for the palette and colour-correction keys
// and so selects their entry 0.
static long long per_game_number(const std::string& text) {
    long long n = 0;
    return leading_integer(text.c_str(), &n) ? n : 0;
}

// Makes a game the active one and lays its stored values over the general settings. The
// preferences must have been loaded, since per_game is filled by the read. The overrides go into
// the same fields the general keys use.
extern "C" void gb_platform_set_game_id(GBContext* ctx, const char* game_id) {
    auto& prefs = gb_frontend().prefs;
    if (!game_id || !game_id[0]) return;
    prefs.active_game_id = game_id;
    // A default from the game layer within 1..4 wins over the cartridge's own flags; any other
    // number means the flags decide.
    uint32_t mode = gb_game_hooks()->default_hardware_mode();
    if (mode < 1 || mode > 4) {
        if (!ctx) mode = 1;
        else if (ctx->config.rom_cgb_only) mode = 3;
        else if (ctx->config.rom_supports_sgb) mode = 2;
        else if (ctx->config.rom_supports_cgb) mode = 3;
        else mode = 1;
    }
    // A game with no stored values skips the whole block, including the colour correction that
    // would follow from its mode.
    const auto entry = prefs.per_game.find(prefs.active_game_id);
    if (entry != prefs.per_game.end()) {
        const auto& keys = entry->second;
        auto get = [&keys](const char* k) -> const std::string* {
            const auto it = keys.find(k);
            return it == keys.end() ? nullptr : &it->second;
        };
        // The words stand for modes 1 to 4 in order, so "cgb" at index 2 gives 3. An unknown word
        // leaves the mode chosen above.
        if (const std::string* v = get("hardware_mode")) {
            static const char* const kModes[] = {"dmg", "sgb", "cgb", "gba"};
            for (uint32_t m = 0; m < 4; ++m)
                if (*v == kModes[m]) mode = m + 1;
        }
        if (const std::string* v = get("palette")) {
            const long long n = per_game_number(*v);
            if (n >= 0 && n <= 4) prefs.video_palette = static_cast<int32_t>(n);
        }
        if (const std::string* v = get("cgb_palette")) {
            const long long n = per_game_number(*v);
            // This value lives in the machine, not in the preferences, so without a context it is
            // passed over.
            if (ctx && n >= -1 && n <= 11) ctx->cgb_palette = static_cast<int32_t>(n);
        }
        // Worked out after hardware_mode has been read, so it follows the player's mode: 2 for
        // mode 4, 1 for mode 3, otherwise 0.
        int correction = mode == 4 ? 2 : mode == 3 ? 1 : 0;
        if (const std::string* v = get("color_correction")) {
            const long long n = per_game_number(*v);
            // A number outside 0..2 turns into -1, which skips the hook and leaves the correction
            // as it was.
            correction = n >= 0 && n <= 2 ? static_cast<int>(n) : -1;
        }
        if (correction >= 0 && prefs.hooks.set_color_correction) prefs.hooks.set_color_correction(correction);
        if (const std::string* v = get("shader")) {
            prefs.shader_active = *v;
            if (prefs.hooks.select_shader) prefs.hooks.select_shader(v->c_str());
        }
        if (const std::string* v = get("custom_border")) prefs.border_enabled = *v != "0";
        if (const std::string* v = get("custom_border_file")) prefs.border_file = *v;
    }
    // Set only now, because the stored hardware_mode may have replaced the mode first chosen.
    prefs.active_hardware_mode = static_cast<int32_t>(mode);
    if (ctx) ctx->hardware_mode = mode;
    if (prefs.hooks.load_cart_border_cache) prefs.hooks.load_cart_border_cache(prefs.active_game_id.c_str());
    // Runs with or without stored values for the game, since cheats are looked up by its id.
    gb_cheats_load(prefs.active_game_id.c_str(), 0);
}
