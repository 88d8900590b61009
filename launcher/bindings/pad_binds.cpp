/*
 * Keeps controller profiles, one input map per SDL joystick GUID, for the PSX and N64 through one
 * engine driven by a PadBindSpec. Calls that need a store go through ensure_init, which finds the
 * store for the spec and loads its ini file on first use or when the path changes. Functions that
 * change a profile edit the map in memory and then call write_ini, which regenerates the sections
 * owned here and carries the rest of the file over. Bindings are held as text, such as "a" or
 * "leftx-", in memory as on disk. A macro at the end stamps out the per-console functions.
 */
#include "launcher/bindings/pad_binds.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_text.h"
#include "launcher/bindings/binds_io.h"

extern "C" {

// The position is the input index used throughout, so this array and kPsxPadDefaults must stay
// parallel. Names must be lower case, because parse_input_line lowers the key from the file before
// comparing.
const char* const kPsxPadKeyName[24] = {"up",     "down",     "left",    "right",   "triangle", "circle",
                                        "cross",  "square",   "l1",      "l2",      "r1",       "r2",
                                        "l3",     "r3",       "start",   "select",  "ls_up",    "ls_down",
                                        "ls_left", "ls_right", "rs_up",  "rs_down", "rs_left",  "rs_right"};
// Each entry is an SDL button or axis name; a trailing + or - picks one half of an axis. Input 16,
// "ls_up", starts as "lefty-".
const char* const kPsxPadDefaults[24] = {
    "dpup",      "dpdown",      "dpleft",    "dpright",    "y",       "b",       "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",    "lefty+",      "leftx-",    "leftx+",     "righty-", "righty+", "rightx-", "rightx+"};
// Parallel to kN64PadDefaults in the same way: input 2 is "z" and starts as "lefttrigger+".
const char* const kN64PadKeyName[18] = {"a",        "b",        "z",          "start",     "dpad_up",   "dpad_down",
                                        "dpad_left", "dpad_right", "l",        "r",         "c_up",      "c_down",
                                        "c_left",   "c_right",  "stick_up",   "stick_down", "stick_left", "stick_right"};
const char* const kN64PadDefaults[18] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                         "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                         "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};

// Written only when a file has no lines of its own to keep. The [controller] section is not one
// that write_ini owns, so from then on it is carried over like user text.
const char kPsxSeed[] =
    "; Orvane input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";
const char kN64Seed[] =
    "; tarnwick input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// Line beginnings, ended by a null pointer, that a complete PSX file is expected to contain.
// ensure_init rewrites a file in which none appears, which adds the stick lines.
static const char* const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};

// The address of a spec identifies its store, since store_for compares pointers. Passing a copy of
// a spec would claim a second store.
const PadBindSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};
const PadBindSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

}  // extern "C"

namespace {

// Static storage starts zeroed, so a null spec marks a free store. A claimed store is never
// released, which keeps pointers to it valid for the life of the program.
PadBindStore s_stores[LKV_PAD_MAX_STORES];

const char kEllipsis[] = "\xE2\x80\xA6";

// Limits loops to the size of the map arrays even if a spec declares more inputs than they can
// hold.
int inputs(const PadBindSpec* spec) { return std::clamp(spec->count, 0, (int)LKV_PAD_MAX_INPUTS); }

// Cuts text that is too long and terminates the result; a null text counts as empty. The text must
// not overlap the destination, because snprintf does not allow that.
void copy(char* out, size_t size, const char* text) {
    if (!out || !size) return;
    snprintf(out, size, "%s", text ? text : "");
}

void lower(char* s) {
    // The cast matters: tolower is undefined for negative values, which plain char can give for
    // non-ASCII bytes.
    for (; *s; ++s) *s = (char)tolower((unsigned char)*s);
}

bool empty(const char* s) { return !s || !s[0]; }

// Finds the store for a spec or claims a free one. Null comes back for a null spec or when every
// store is taken, so callers must check the result.
PadBindStore* store_for(const PadBindSpec* spec) {
    if (!spec) return nullptr;
    for (PadBindStore& s : s_stores)
        if (s.spec == spec) return &s;
    // Claiming waits until the first loop has looked at every store; otherwise a spec could end up
    // with two.
    for (PadBindStore& s : s_stores)
        if (!s.spec) {
            memset(&s, 0, sizeof s);
            s.spec = spec;
            return &s;
        }
    fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise LKV_PAD_MAX_STORES\n", (const void*)spec);
    return nullptr;
}

// The comparison is exact. GUIDs read from the file are lower-cased, so callers need the
// lower-case form that SDL's own GUID strings have.
PadDeviceMap* find_map(PadBindStore* st, const char* guid) {
    if (empty(guid)) return nullptr;
    for (PadDeviceMap& d : st->maps)
        if (d.in_use && strcmp(d.guid, guid) == 0) return &d;
    return nullptr;
}

// Returns the existing map unchanged, or starts a new one with defaults; null means that all slots
// are taken. An empty GUID is not refused here, so the public functions test for it before
// calling.
PadDeviceMap* alloc_map(PadBindStore* st, const char* guid) {
    if (PadDeviceMap* d = find_map(st, guid)) return d;
    for (PadDeviceMap& d : st->maps) {
        if (d.in_use) continue;
        memset(&d, 0, sizeof d);
        d.in_use = 1;
        d.deadzone = st->spec->default_deadzone;
        copy(d.guid, sizeof d.guid, guid);
        // The built-in default goes in first, then any non-empty value from [mapping] replaces it.
        // The values are copied at this moment, so a later change to default_map does not reach a
        // device that already has a map.
        for (int i = 0; i < inputs(st->spec); ++i) {
            copy(d.map[i], sizeof d.map[i], st->spec->defaults ? st->spec->defaults[i] : "");
            if (st->default_map[i][0]) copy(d.map[i], sizeof d.map[i], st->default_map[i]);
        }
        return &d;
    }
    return nullptr;
}

// A source value: cut to 47, cut at the first comma, trimmed, lower-cased;
// "none" and "disabled" are unbound.
void parse_source(const char* value, char out[48]) {
    // " LeftTrigger+ , b" becomes "lefttrigger+". The lower case lets heal_cardinals compare
    // sources with strcmp.
    char v[48];
    copy(v, sizeof v, value);
    if (char* comma = strchr(v, ',')) *comma = '\0';
    char* s = trim_ascii(v);
    lower(s);
    if (strcmp(s, "none") == 0 || strcmp(s, "disabled") == 0) s[0] = '\0';
    copy(out, 48, s);
}

// Serves the shared map and the device maps alike, since both are rows of 48 characters. A key
// that is not in the spec is ignored.
void parse_input_line(const PadBindSpec* spec, char (*map)[48], const char* key, const char* value) {
    char k[32];
    copy(k, sizeof k, key);
    lower(k);
    for (int i = 0; i < inputs(spec); ++i)
        if (strcmp(spec->keys[i], k) == 0) {
            parse_source(value, map[i]);
            return;
        }
}

// A section name as this file compares it: at most 95 characters,
// lower-cased.
std::string folded(std::string name) {
    if (name.size() > 95) name.resize(95);
    for (char& c : name) c = (char)tolower((unsigned char)c);
    return name;
}
// The folded section name of "[name]" (or "[name" to the end).
std::string section_name(const std::string& line) { return folded(binds_section_name(line)); }

// 1 read, 0 absent, -1 present but unreadable.
int load_ini(PadBindStore* st) {
    const PadBindSpec* spec = st->spec;
    // Everything is reset before the file is opened, so the store holds usable defaults even when
    // this returns 0 or -1.
    memset(st->default_map, 0, sizeof st->default_map);
    for (int i = 0; i < inputs(spec); ++i) copy(st->default_map[i], 48, spec->defaults ? spec->defaults[i] : "");
    memset(st->maps, 0, sizeof st->maps);
    std::string text;
    bool exists = false;
    if (!binds_read_text(st->path, &text, &exists)) return exists ? -1 : 0;
    const auto entry = [&](const std::string& named, const std::string& key, const std::string& value) {
        const std::string section = folded(named);
        if (section == "mapping") {
            parse_input_line(spec, st->default_map, key.c_str(), value.c_str());
        } else if (section.rfind("mapping.", 0) == 0) {
            // 8 is the length of "mapping.", so the search gets the GUID alone. Nothing is found
            // if the GUID is empty or there was no free slot, and the line is then dropped.
            PadDeviceMap* d = find_map(st, section.c_str() + 8);
            if (!d) return;
            char k[32];
            copy(k, sizeof k, key.c_str());
            lower(k);
            // Out-of-range values are pulled in, so 250 loads as 100; text that is not a number
            // loads as 0.
            if (strcmp(k, "deadzone") == 0) d->deadzone = std::clamp(atoi(value.c_str()), 0, 100);
            else if (strcmp(k, "name_custom") == 0) d->name_custom = atoi(value.c_str()) != 0;
            else if (strcmp(k, "name") == 0) {
                // A name here only fills a gap, while a [gamepads] line overwrites. The [gamepads]
                // name therefore wins whichever section comes first.
                if (!d->name[0]) copy(d->name, sizeof d->name, value.c_str());
            } else parse_input_line(spec, d->map, key.c_str(), value.c_str());
        } else if (section == "gamepads") {
            // An SDL GUID string has 32 characters, so it fits without being cut.
            char guid[40];
            copy(guid, sizeof guid, key.c_str());
            lower(guid);
            if (PadDeviceMap* d = alloc_map(st, guid)) copy(d->name, sizeof d->name, value.c_str());
        }
    };
    // A device's section makes its map even when it holds no line.
    binds_each_ini_entry(text, entry, [&](const std::string& named) {
        const std::string section = folded(named);
        // The size test turns away "[mapping.]", which would otherwise make a map with an empty
        // GUID.
        if (section.rfind("mapping.", 0) == 0 && section.size() > 8) alloc_map(st, section.c_str() + 8);
    });
    return 1;
}

// Repairs a map in which one input of the cardinal group has taken the source of another that
// still holds it. If the defaults of i and j are "a" and "b" and both now hold "b", i goes back to
// "a". A true swap, with i on "b" and j on "a", is left alone because j no longer holds its own
// default.
bool heal_cardinals(const PadBindSpec* spec, char (*map)[48]) {
    const int first = std::max(0, (int)spec->cardinal_first);
    // The end of the group is held within both the spec's count and the array size.
    const int end = std::min({(int)spec->count, (int)LKV_PAD_MAX_INPUTS, first + (int)spec->cardinal_count});
    bool healed = false;
    for (int i = first; i < end; ++i) {
        const char* def_i = spec->defaults[i];
        // An unbound input or one already on its default has nothing to repair.
        if (!map[i][0] || strcmp(map[i], def_i) == 0) continue;
        for (int j = first; j < end; ++j) {
            if (j == i || strcmp(spec->defaults[j], map[i]) != 0 || strcmp(map[j], spec->defaults[j]) != 0) continue;
            copy(map[i], 48, def_i);
            healed = true;
            break;
        }
    }
    return healed;
}

// Tells which sections write_ini regenerates; all others belong to the user or the runner. Expects
// a name that section_name has already lower-cased.
bool managed(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
}

// Copies the lines outside the managed sections first, then appends those sections built from
// memory. Comments placed inside a managed section are therefore lost on the next write.
void write_ini(PadBindStore* st) {
    const PadBindSpec* spec = st->spec;
    const int n = inputs(spec);
    int width = spec->key_width;
    if (width <= 0) {
        // 11 is the length of "name_custom", the longest fixed key, so the equals signs line up
        // even if all the input names are shorter.
        width = 11;
        for (int i = 0; i < n; ++i) width = std::max(width, (int)strlen(spec->keys[i]));
    }
    std::string old, out;
    bool exists = false;
    if (!binds_read_text(st->path, &old, &exists) && exists) return;  // never replace what we cannot read
    bool inside = false, kept = false;
    for (const std::string& line : binds_split_lines(old)) {
        // Blank lines are dropped because the generated sections bring their own; keeping them
        // would let the file grow with each save.
        if (line.empty()) continue;
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '[') {
            // Each header decides anew whether the lines below it are skipped, up to the next
            // header.
            inside = managed(section_name(line.substr(first)));
            if (inside) continue;
        } else if (inside) {
            continue;
        }
        out += line;
        out += '\n';
        kept = true;
    }
    // The opening text is used only if nothing was carried over, so it is not repeated on later
    // saves, when its own lines count as kept.
    if (!kept && spec->header) out += spec->header;
    bool named = false;
    // The [gamepads] section is left out when no device has a name.
    for (const PadDeviceMap& d : st->maps) named = named || (d.in_use && d.name[0]);
    if (named) {
        out += "[gamepads]\n";
        for (const PadDeviceMap& d : st->maps)
            if (d.in_use && d.name[0]) out += binds_format("%s = %s\n", d.guid, d.name);
        out += "\n";
    }
    auto input_lines = [&](const char (*map)[48]) {
        // An unbound input is written as "none", which parse_source turns back into an empty
        // string; leaving the line out would bring the default back on the next load.
        for (int i = 0; i < n; ++i) out += binds_format("%-*s = %s\n", width, spec->keys[i], map[i][0] ? map[i] : "none");
    };
    out += "[mapping]\n";
    input_lines(st->default_map);
    out += "\n";
    for (const PadDeviceMap& d : st->maps) {
        if (!d.in_use) continue;
        out += binds_format("[mapping.%s]\n", d.guid);
        // This line and the next share the device section with the inputs, so no spec may use
        // "deadzone", "name" or "name_custom" as an input key.
        out += binds_format("%-*s = %d\n", width, "deadzone", std::clamp((int)d.deadzone, 0, 100));
        out += binds_format("%-*s = %d\n", width, "name_custom", d.name_custom ? 1 : 0);
        input_lines(d.map);
        out += "\n";
    }
    binds_replace_file(st->path, out);
}

// Call only when the spec has probes, as the list is read without a null check. A line in any
// section counts as a match.
bool has_probe_line(const PadBindStore* st) {
    std::string text;
    if (!binds_read_text(st->path, &text, nullptr)) return true;  // nothing to bring up to date
    for (const std::string& raw : binds_split_lines(text)) {
        const char* s = raw.c_str();
        while (isspace((unsigned char)*s)) ++s;
        for (const char* const* p = st->spec->probes; *p; ++p)
            if (strncmp(s, *p, strlen(*p)) == 0) return true;
    }
    return false;
}

// Returns the loaded store at once if the path is the same; a new path replaces everything in
// memory with that file's content. A null path stands for "input.ini" and is loaded again on each
// call.
PadBindStore* ensure_init(const PadBindSpec* spec, const char* path) {
    PadBindStore* st = store_for(spec);
    if (!st) return nullptr;
    if (st->loaded && path && st->path[0] && strcmp(st->path, path) == 0) return st;
    copy(st->path, sizeof st->path, path ? path : "input.ini");
    const int read = load_ini(st);
    bool healed = heal_cardinals(spec, st->default_map);
    // heal_cardinals stands on the left of the || so that it runs for every device; the other way
    // round, the first repair would stop the rest from being checked.
    for (PadDeviceMap& d : st->maps)
        if (d.in_use) healed = heal_cardinals(spec, d.map) || healed;
    // A file is written when it is absent, when a repair changed something, or when it has no
    // probe line. With -1, a file that exists but could not be read, neither branch writes.
    if (read == 0 || (read == 1 && healed)) write_ini(st);
    else if (read == 1 && spec->probes && !has_probe_line(st)) write_ini(st);
    st->loaded = 1;
    return st;
}

// dst must have room for 64 bytes; longer names are cut to 63. The name becomes part of a single
// ini line, which is why control characters are dealt with before it is stored.
void take_name(char* dst, const char* name) {
    copy(dst, 64, name);
    binds_blank_controls(dst);
}

}  // namespace

extern "C" {

PadBindStore* lkv_pad_binds_init(const PadBindSpec* spec, const char* path) {
    PadBindStore* st = store_for(spec);
    if (!st) return nullptr;
    // Clearing the flag makes ensure_init read the file again even for the same path, which drops
    // the maps in memory.
    st->loaded = 0;
    return ensure_init(spec, path);
}

// Records a pad that has been seen, making its profile on first sight. It never undoes a choice of
// the user: a custom name stays unless it is blank, and a negative deadzone keeps the stored one.
void lkv_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                            int deadzone) {
    PadBindStore* st = ensure_init(spec, path);
    if (!st || empty(guid)) return;
    PadDeviceMap* d = alloc_map(st, guid);
    if (!d) return;
    // "Gamepad" is treated as a placeholder and never replaces a better name.
    const bool usable = !empty(name) && strcmp(name, "Gamepad") != 0;
    if (usable && (!d->name_custom || !d->name[0])) take_name(d->name, name);
    if (deadzone >= 0) d->deadzone = std::min(deadzone, 100);
    write_ini(st);
}

// Unlike remember, this replaces the name even if it was custom, and a negative deadzone selects
// the spec's default instead of keeping the old value. An empty name leaves the old one; the input
// map is not touched.
void lkv_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                                int name_custom, int deadzone) {
    PadBindStore* st = ensure_init(spec, path);
    if (!st || empty(guid)) return;
    PadDeviceMap* d = alloc_map(st, guid);
    if (!d) return;
    if (!empty(name)) take_name(d->name, name);
    d->name_custom = name_custom != 0;
    d->deadzone = std::clamp(deadzone < 0 ? (int)spec->default_deadzone : deadzone, 0, 100);
    write_ini(st);
}

void lkv_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid, const char* name) {
    PadBindStore* st = ensure_init(spec, path);
    if (!st || empty(guid) || empty(name)) return;
    // An unknown GUID gets a profile with default inputs, so a pad can be named before anything
    // else about it is stored.
    PadDeviceMap* d = alloc_map(st, guid);
    if (!d) return;
    take_name(d->name, name);
    // Protects the new name from the one the device reports in later remember calls.
    d->name_custom = 1;
    write_ini(st);
}

void lkv_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* st = ensure_init(spec, path);
    if (!st || empty(guid)) return;
    PadDeviceMap* d = find_map(st, guid);
    if (!d) return;
    // Zeroing clears in_use, which frees the slot, and write_ini then leaves out both the device's
    // section and its name line. If the pad is remembered again it starts from the defaults.
    memset(d, 0, sizeof *d);
    write_ini(st);
}

void lkv_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, int index, int kind, int code,
                       int direction) {
    PadBindStore* st = ensure_init(spec, path);
    if (!st || empty(guid) || index < 0 || index >= inputs(spec)) return;
    PadDeviceMap* d = alloc_map(st, guid);
    if (!d) return;
    char* entry = d->map[index];
    // Cleared first, so a kind other than 1 or 2, or a button SDL has no name for, leaves the
    // input unbound.
    entry[0] = '\0';
    if (kind == 1) {
        const char* n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)code);
        copy(entry, 48, n ? n : "");
    } else if (kind == 2) {
        const char* n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)code);
        // Axis 4 with direction 1 gives "lefttrigger+"; a direction of 0 also counts as plus.
        snprintf(entry, 32, "%s%c", n ? n : "axis", direction < 0 ? '-' : '+');
    }
    write_ini(st);
}

void lkv_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* st = ensure_init(spec, path);
    if (!st || empty(guid)) return;
    PadDeviceMap* d = alloc_map(st, guid);
    if (!d) return;
    // Goes back to the spec's defaults, not to the [mapping] section of the file. The name and
    // deadzone stay as they are.
    for (int i = 0; i < inputs(spec); ++i) copy(d->map[i], 48, spec->defaults[i]);
    write_ini(st);
}

void lkv_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, int index, char* out,
                         size_t size) {
    if (!out || !size) return;
    out[0] = '\0';
    PadBindStore* st = ensure_init(spec, path);
    const char* text = "(unbound)";
    if (st && index >= 0 && index < inputs(spec)) {
        // The text comes from the first level that has one: the device's map, then the file's
        // [mapping], then the spec's default. An unknown or null GUID starts at the second level.
        const PadDeviceMap* d = find_map(st, guid);
        if (d && d->map[index][0]) text = d->map[index];
        else if (st->default_map[index][0]) text = st->default_map[index];
        else if (!empty(spec->defaults[index])) text = spec->defaults[index];
    }
    copy(out, size, text);
}

// Gives the range for lkv_pad_binds_known_at, which accepts n from 0 to this count minus 1.
int lkv_pad_binds_known_count(const PadBindSpec* spec, const char* path) {
    PadBindStore* st = ensure_init(spec, path);
    int n = 0;
    if (st)
        for (const PadDeviceMap& d : st->maps) n += d.in_use ? 1 : 0;
    return n;
}

// Numbers the used slots in storage order, so deleting a profile shifts the numbers of those after
// it. Returns 0 and leaves the outputs alone when n is out of range.
int lkv_pad_binds_known_at(const PadBindSpec* spec, const char* path, int n, char* guid_out, size_t guid_size,
                           char* name_out, size_t name_size) {
    PadBindStore* st = ensure_init(spec, path);
    if (!st || n < 0) return 0;
    for (const PadDeviceMap& d : st->maps) {
        // n drops only on used slots, because the left test ends the condition for free ones. With
        // slots 0 and 2 in use and n = 1, slot 0 lowers n to 0, slot 1 is passed over and slot 2
        // is chosen.
        if (!d.in_use || n-- > 0) continue;
        if (guid_out && guid_size) copy(guid_out, guid_size, d.guid);
        if (name_out && name_size) {
            // A pad without a real name is shown with the last eight characters of its GUID, which
            // helps tell several unnamed pads apart.
            const size_t len = strlen(d.guid);
            if (d.name[0] && strcmp(d.name, "Gamepad") != 0) copy(name_out, name_size, d.name);
            else if (len >= 8) snprintf(name_out, name_size, "Controller %s%s", kEllipsis, d.guid + len - 8);
            else copy(name_out, name_size, "Controller");
        }
        return 1;
    }
    return 0;
}

// Gives an empty string for an unknown or unnamed device; unlike known_at, it makes up no
// substitute.
void lkv_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, size_t size) {
    if (out && size) out[0] = '\0';
    PadBindStore* st = ensure_init(spec, path);
    const PadDeviceMap* d = st ? find_map(st, guid) : nullptr;
    if (d && d->name[0]) copy(out, size, d->name);
}

int lkv_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* st = ensure_init(spec, path);
    const PadDeviceMap* d = st ? find_map(st, guid) : nullptr;
    return d && d->name_custom ? 1 : 0;
}

int lkv_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid) {
    PadBindStore* st = ensure_init(spec, path);
    const PadDeviceMap* d = st ? find_map(st, guid) : nullptr;
    // Clamped again because the value may have come straight from the spec's default.
    if (d) return std::clamp((int)d->deadzone, 0, 100);
    return spec ? spec->default_deadzone : 0;
}

// Replaces the file part of base: "cfg/input.cfg" with "input.ini" gives "cfg/input.ini". Both
// slash styles count as separators; with none, or a null base, the result is the file name alone.
void lkv_pad_binds_sibling_path(const char* base, const char* file, char* out, size_t size) {
    if (!out || !size) return;
    out[0] = '\0';
    if (empty(file)) return;
    const char* sep = nullptr;
    for (const char* s = base; s && *s; ++s)
        if (*s == '/' || *s == '\\') sep = s;
    if (!sep) {
        copy(out, size, file);
        return;
    }
    // The folder includes its separator. Capping it at size - 1 leaves room for the terminator,
    // and snprintf then gets only the space that remains.
    const size_t folder = std::min((size_t)(sep - base + 1), size - 1);
    memcpy(out, base, folder);
    out[folder] = '\0';
    snprintf(out + folder, size - folder, "%s", file);
}

// Each use defines a full set of functions that pass one fixed spec to the shared ones, so a new
// shared function needs a line here to reach both consoles. The label function has its own
// parameter because its name does not follow the prefix pattern for the N64.
#define LKV_PAD_WRAPPERS(prefix, spec, label_name)                                                                 \
    PadBindStore* prefix##_init(const char* path) { return lkv_pad_binds_init(&spec, path); }                     \
    void label_name(const char* path, const char* guid, int index, char* out, size_t size) {                      \
        lkv_pad_binds_label(&spec, path, guid, index, out, size);                                                   \
    }                                                                                                               \
    void prefix##_set(const char* path, const char* guid, int index, int kind, int code, int direction) {          \
        lkv_pad_binds_set(&spec, path, guid, index, kind, code, direction);                                         \
    }                                                                                                               \
    void prefix##_reset(const char* path, const char* guid) { lkv_pad_binds_reset(&spec, path, guid); }            \
    void prefix##_remember(const char* path, const char* guid, const char* name, int deadzone) {                   \
        lkv_pad_binds_remember(&spec, path, guid, name, deadzone);                                                  \
    }                                                                                                               \
    void prefix##_save_profile(const char* path, const char* guid, const char* name, int name_custom,              \
                               int deadzone) {                                                                      \
        lkv_pad_binds_save_profile(&spec, path, guid, name, name_custom, deadzone);                                 \
    }                                                                                                               \
    void prefix##_rename(const char* path, const char* guid, const char* name) {                                   \
        lkv_pad_binds_rename(&spec, path, guid, name);                                                              \
    }                                                                                                               \
    void prefix##_delete(const char* path, const char* guid) { lkv_pad_binds_delete(&spec, path, guid); }          \
    int prefix##_known_count(const char* path) { return lkv_pad_binds_known_count(&spec, path); }                  \
    int prefix##_known_at(const char* path, int n, char* guid_out, size_t guid_size, char* name_out,               \
                          size_t name_size) {                                                                       \
        return lkv_pad_binds_known_at(&spec, path, n, guid_out, guid_size, name_out, name_size);                    \
    }                                                                                                               \
    void prefix##_name(const char* path, const char* guid, char* out, size_t size) {                               \
        lkv_pad_binds_name(&spec, path, guid, out, size);                                                           \
    }                                                                                                               \
    int prefix##_name_is_custom(const char* path, const char* guid) {                                              \
        return lkv_pad_binds_name_is_custom(&spec, path, guid);                                                     \
    }                                                                                                               \
    int prefix##_deadzone(const char* path, const char* guid) { return lkv_pad_binds_deadzone(&spec, path, guid); }

// These sit inside the extern "C" block, so the generated functions get C linkage too.
LKV_PAD_WRAPPERS(lkv_psx_pad_binds, kPsxPadSpec, lkv_psx_pad_binds_label)
LKV_PAD_WRAPPERS(lkv_n64_pad_binds, kN64PadSpec, lkv_n64_pad_binds_source)

void lkv_n64_pad_binds_path(const char* base, char* out, size_t size) {
    lkv_pad_binds_sibling_path(base, "input.ini", out, size);
}

}  // extern "C"
