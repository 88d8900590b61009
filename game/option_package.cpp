// The option package: one constant provider table, the package and its
// eleven features, each feature's options and choices, and setting an option
// from the text the launcher sends.
#include "game/option_package.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/gate.h"
#include "game/layer.h"
#include "game/options.h"
#include "game/view/view_size.h"
#include "host/host_text.h"

namespace vellora_package {
namespace {

// Lookups by feature id first compare the package id with this text.
constexpr const char* kPackage = "vellora";
constexpr const char* kTitle = "Vellora options";
constexpr const char* kVersion = "1.0";

// Holds the text of the latest failure. A later success does not clear it, so it means something
// only straight after a call that failed.
char s_error[256] = "";

// The array's size comes from its type, so a text too long for a field is cut to fit and still
// terminated. The separate declaration carries the format attribute, which lets the compiler check
// the arguments against the format.
template <size_t N>
void put(char (&dst)[N], const char* fmt, ...) __attribute__((format(printf, 2, 3)));
template <size_t N>
void put(char (&dst)[N], const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(dst, N, fmt, ap);
    va_end(ap);
}

// Goes through "%s" so that percent signs in a description are copied as they are, and a null text
// becomes an empty one.
template <size_t N>
void copy(char (&dst)[N], const char* text) {
    std::snprintf(dst, N, "%s", text ? text : "");
}

// Only records the message; the caller still has to return its own failure value.
void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_error, sizeof s_error, fmt, ap);
    va_end(ap);
}

// The position is the stored mode of the HUD and of the clock: 0 off, 1 top left, up to 4 bottom
// right. The clock's option starts at position 1, because off belongs to its feature switch.
const char* const kCorners[] = {"off", "top_left", "top_right", "bottom_left", "bottom_right"};
const char* const kCornerLabels[] = {"Off", "Top left", "Top right", "Bottom left", "Bottom right"};
// The position is the native scaling mode 0 to 3; the codes -1, -2 and 4 are handled apart from
// this list.
const char* const kModes[] = {"pixel_perfect", "aspect_fit", "aspect_fill", "stretch"};
const char* const kModeLabels[] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
// The position is the stored room zoom, for reading, listing and setting alike.
const char* const kRoomZooms[] = {"off", "fill", "whole"};
const char* const kRoomZoomLabels[] = {"Off", "Fill the screen", "Whole room"};
// The position is the value vellora_whip_moving gives, which the movement code tests as 0, 1 and
// 2. Reordering these names would change what a chosen text does.
const char* const kWhips[] = {"original", "slide", "cancel"};

// ---- Numbers from texts ----

// A whole decimal number, an optional sign first and nothing after it;
// beyond the int range it saturates, for the setters to clamp.
bool whole_number(const char* text, int* out) {
    if (!text) return false;
    const char* p = text;
    bool negative = false;
    // Steps over the sign and notes in the same expression whether it was a minus.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // At least one digit is required, so an empty text or a lone sign is refused.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    // Stops growing at INT_MAX + 1, so no number of digits can overflow the long long. That one
    // extra lets "-2147483648" through exactly, while "99999999999" sticks at 2147483648 and is
    // clamped to 2147483647 below.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) v = std::min(v * 10 + (*p - '0'), INT_MAX + 1LL);
    // Text after the digits refuses the whole value, as in "240px".
    if (*p) return false;
    v = negative ? -v : v;
    *out = int(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return true;
}

// The leading decimal digits of a text (saturating), -1 when it has none;
// `rest` is what follows them.
long long leading_number(const char* text, const char** rest) {
    // "7x" gives 7 with `rest` at "x". On -1 `rest` is left untouched, so the caller must test the
    // number before it reads the rest.
    if (!text || !std::isdigit(static_cast<unsigned char>(*text))) return -1;
    long long v = 0;
    const char* p = text;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) v = std::min(v * 10 + (*p - '0'), INT_MAX + 1LL);
    if (rest) *rest = p;
    return v;
}

// The match is exact, including case; -1 stands for both a null text and an unknown one.
int index_of(const char* const* names, int count, const char* text) {
    if (!text) return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], text) == 0) return i;
    return -1;
}

// ---- Desktop and sizes ----

struct Preview {
    // The sizes are to be used only while this is true; each reader falls back on the stored size
    // or a shorter text otherwise.
    bool ok;
    int width, height, desktop_width, desktop_height;
};

Preview preview() {
    Preview p{};
    p.ok = adaptive_preview(&p.width, &p.height, &p.desktop_width, &p.desktop_height) != 0;
    return p;
}

// The aspect's label for a preset size, else "custom %s:1" with the ratio
// to two places, less needless zeros.
void shape_text(int w, int h, char (&out)[64], const char* custom_fmt) {
    // A size that matches no preset gives no aspect, which selects the ratio text: a 500 x 200
    // view without a preset is 2.5 to 1. A height of 0 gives a ratio of 0 instead of a division by
    // zero.
    const VelloraAspect* a = vellora_view_aspect_info(vellora_view_aspect_of(w, h));
    if (a)
        put(out, "%s", a->label);
    else
        put(out, custom_fmt, host_decimal_text(h > 0 ? double(w) / h : 0.0, 2).c_str());
}

// ---- Features ----

enum Feature {
    // The values are the launcher's feature indexes and also index kFeatureTexts and the names in
    // feature_name, so a new feature needs its place in all three. kFeatures is the count and
    // stays last.
    kGba, kView, kSlowdown, kInputLag, kMoves, kDance, kText, kButtons, kMap, kClock, kMarrowcart, kFeatures
};

// `options` must equal the number of rows in kOptions with this feature, since the launcher is
// given this number and then asks for the rows by index.
struct FeatureText {
    const char* id;
    const char* category;
    int options;
    const char* description;
};

// Only the map's description is used as a format. A plain percent sign added to it would have to
// be doubled; in the other descriptions it would not.
const FeatureText kFeatureTexts[kFeatures] = {
    {"gba_enhanced", "Game Boy Advance", 1,
     "Boot as a Game Boy Advance, as if the cartridge were played on one: the title screen shows \"GBA Enhanced!\" "
     "and the Cindermoor secret that teaches the Gloomkin dance becomes available. Turn off to play as a plain Game "
     "Boy Color."},
    {"expanded_view", "Display", 8,
     "Show more of the world above, below, and on both sides, with the HUD at the bottom. Choose Adaptive to fill "
     "the whole screen or window, or an aspect ratio, then Zoom: Original keeps the game as large as the original "
     "and only adds to the sides; Default and taller heights show more above and below. Rooms smaller than the view "
     "zoom in to fill the screen (Room zoom). Experimental; menus and unsupported scenes use the original view."},
    {"remove_slowdown", "Gameplay", 0,
     "Give the game the extra processor time a busy frame needs, so crowded scenes (and the wider expanded views, "
     "which keep more enemies active) no longer drop to half speed. Music and screen timing stay as on the "
     "hardware. Off plays with the original slowdown."},
    {"reduce_input_lag", "Gameplay", 0,
     "Show sprites one frame sooner, and start Vellora's moves on the frame they are pressed. The game shows each "
     "frame's sprites a frame late while it uploads their graphics, and a jump or walk it starts only moves on the "
     "next frame. With this and the Esc menu's Preemptive Frames (1 by default), a press shows on the next picture. "
     "Off keeps the original timing."},
    {"smooth_moves", "Gameplay", 4,
     "Vellora keeps her momentum. Holding B runs at once, on the ground and in the air: B with a direction whips "
     "while she runs (or just runs, with Cancel), a jump moves at running speed while B is held, B and Select work "
     "the moment she lands, a landing whip no longer stops her, and B crawls at walking speed. With "
     "Transformations every form moves more freely: runs, charges, climbs and webs. Off plays as the original."},
    {"easy_dance", "Gameplay", 2,
     "Dance like entering a code. After Select, each press is a step: press them as fast as you like, a wrong "
     "button is skipped and the next right one carries on, and Down starts over. The transformation, healing or "
     "warp begins on the last step. Once an animal transformation's silhouette ends, and after turning back, she "
     "blinks and cannot be hurt for two seconds, as after a hit. Off plays as the original."},
    {"text_speed", "Gameplay", 1,
     "Hold B, or press it again and again, while dialogue prints and it prints faster: speed 1 two letters a frame, "
     "9 ten, 10 the whole text at once. A new B turns the page as before, and A is left to the game, as in shop "
     "menus. Shops keep up: no pause after Yes, and the gems come off 10 a frame. Scenes that counted on the text "
     "taking its time still play through (Morrigel locked up when hurried). Off (0) plays as the original: B held "
     "prints a letter a frame."},
    {"transform_buttons", "Gameplay", 3,
     "A button for each form whose dance she has learned: climber, charger, crawler, flier and gloomkin. She "
     "becomes it at once, standing, walking or in the air, and its button again turns her back. A form switches "
     "only where it fits (the charger stays out of the climber's passages), never in a scene, a shop or a "
     "dialogue. A sixth heals as the heal dance does, in any form: 10 gems a heart. Bind them in the in-game "
     "settings' Controls: keys 1-6, and X, Y, LB and RB on a controller. Select still dances."},
    {"map", "Gameplay", 3,
     // %s: the name of the key bound to the map (feature_get fills it in).
     "A map screen on its own button (%s; the right stick's click on a controller), the game paused while it is "
     "open: the world as cells in the published map's layout, and the area she is in drawn as its terrain from "
     "the ROM. Heart holders, fireflies (at night), warp squids, talismans, save statues and caves are marked, "
     "dimmed once taken. A sun or moon counts down to the next nightfall or daybreak. The pad moves it, A zooms, B "
     "closes it."},
    {"clock", "Gameplay", 2,
     "The sun or the moon and the minutes and seconds to the next nightfall or daybreak, in the status bar's own "
     "numerals and colors, in a corner of the picture whatever its shape, beside the transformation buttons' HUD "
     "when they share one. Dimmed while time stands still, as in scenes. Shader presets shade it on its own, as "
     "the HUD."},
    {"marrowcart_stays", "Gameplay", 0,
     "The Marrowcart stops every night between the Quillmere and Tavrock Forests, where it first stops. Off, as in "
     "the original: later in the story it moves on each night to one of four borders (Hathelby and Brimlow, Vessick "
     "and Plimmore, the forests, Drusket and Fennick), picked when she first crosses one of them that night; the "
     "map shows it there from then on."},
};

// The feature an id names within the package, else -1.
int feature_of(const char* package_id, const void* feature_id) {
    // The feature id arrives as an untyped pointer and is read as a C string. A null, another
    // package's id or an unknown feature gives -1, which the callers turn into a 0 result.
    if (!package_id || !feature_id || std::strcmp(package_id, kPackage) != 0) return -1;
    const char* id = static_cast<const char*>(feature_id);
    for (int i = 0; i < kFeatures; ++i)
        if (std::strcmp(kFeatureTexts[i].id, id) == 0) return i;
    return -1;
}

// Text speed and the clock have no switch of their own: they count as on while their value is not
// the off value 0. feature_enable has to choose a value for them for that reason.
bool feature_on(int f) {
    switch (f) {
    case kGba: return vellora_gba_enhanced();
    case kView: return vellora_expanded_view();
    case kSlowdown: return vellora_remove_slowdown();
    case kInputLag: return vellora_reduce_input_lag();
    case kMoves: return vellora_smooth_moves();
    case kDance: return vellora_easy_dance();
    case kText: return vellora_text_speed() > 0;
    case kButtons: return vellora_transform_buttons();
    case kMap: return vellora_map_on();
    case kClock: return vellora_clock_mode() != 0;
    case kMarrowcart: return vellora_marrowcart_stays();
    default: return false;
    }
}

void feature_name(int f, char (&out)[128]) {
    // The view's place is null because its name is built from the current size; the branch below
    // keeps that null from being read.
    static const char* const kNames[kFeatures] = {"GBA Enhanced mode", nullptr, "Remove slowdown",
                                                  "Reduce input lag", "Smoother movement", "Easier dancing",
                                                  "Text speed", "Transformation buttons", "Map",
                                                  "Day and night clock", "Marrowcart stays"};
    if (f != kView)
        copy(out, kNames[f]);
    else if (vellora_view_adaptive())
        copy(out, "Expanded view (adaptive)");
    else
        put(out, "Expanded view (%d x %d)", vellora_view_width(), vellora_view_height());
}

// Builds the one-line state shown with a feature from the live settings, so it follows a change at
// the next read. Stored modes are clamped before they index a word list, which keeps an odd stored
// value inside the array.
void feature_status(int f, char (&out)[256]) {
    const bool on = feature_on(f);
    switch (f) {
    case kGba:
        copy(out, !on ? "Off: plain Game Boy Color"
                 : vellora_original_colors() ? "On: GBA extras with the original GBC colors"
                                             : "On: GBA extras with the brightened GBA colors");
        break;
    case kView: {
        if (!on) {
            copy(out, "Off: original 160 x 144");
        } else if (!vellora_view_adaptive()) {
            const int w = vellora_view_width(), h = vellora_view_height();
            char shape[64];
            shape_text(w, h, shape, "custom %s:1");
            put(out, "On: %d x %d world view (%s)", w, h, shape);
        } else if (const Preview p = preview(); p.ok) {
            put(out, "On: adaptive, at least %d tall (%d x %d fullscreen on this %d x %d screen)", vellora_view_height(),
                p.width, p.height, p.desktop_width, p.desktop_height);
        } else {
            // Without a preview the fullscreen size is unknown, so only the least height is told.
            put(out, "On: adaptive, at least %d tall", vellora_view_height());
        }
        break;
    }
    case kSlowdown: copy(out, on ? "On: full speed" : "Off: original slowdown"); break;
    case kInputLag: copy(out, on ? "On: sprites and moves one frame sooner" : "Off: original timing"); break;
    case kMoves: {
        // In the order of the whip modes: 0 original, 1 slide, 2 cancel.
        static const char* const kWhipWords[] = {"stops to whip", "whip slide", "whip cancel"};
        if (!on)
            copy(out, "Off: the original moves");
        else
            put(out, "On: %s, %s air speed, %s crawl, %s", kWhipWords[std::clamp(vellora_whip_moving(), 0, 2)],
                vellora_air_speed_b() ? "B for" : "original", vellora_fast_crawl() ? "B for a faster" : "original",
                vellora_smooth_forms() ? "transformations too" : "Vellora only");
        break;
    }
    case kDance:
        if (!on)
            copy(out, "Off: the original dance");
        else
            put(out, "On: %s steps, %s after transforming", vellora_quick_steps() ? "quick" : "rhythm",
                vellora_transform_invincible() ? "invincible" : "the original");
        break;
    case kText: {
        // Speed s prints s + 1 letters a frame, so 1 shows as 2 letters and 9 as 10. Speed 10
        // leaves that rule and prints the text at once, so it is tested first.
        const int s = vellora_text_speed();
        if (s >= 10)
            copy(out, "On: B prints text at once");
        else if (s > 0)
            put(out, "On: speed %d, B prints %d letters a frame", s, s + 1);
        else
            copy(out, "Off: the original text speed");
        break;
    }
    case kButtons: {
        // 0 means the buttons work without icons, so it gets its own text and not the corner label
        // "Off".
        const int hud = std::clamp(vellora_hud_mode(), 0, 4);
        if (!on)
            copy(out, "Off: transform by dancing only");
        else if (hud)
            put(out, "On: HUD %s", kCornerLabels[hud]);
        else
            copy(out, "On: no HUD");
        break;
    }
    case kMap:
        copy(out, !on ? "Off" : vellora_map_whole() ? "On: the whole map" : "On: filled in as she explores");
        break;
    case kClock:
        if (on)
            put(out, "On: %s", kCornerLabels[std::clamp(vellora_clock_mode(), 0, 4)]);
        else
            copy(out, "Off");
        break;
    case kMarrowcart:
        copy(out, on ? "On: between the Quillmere and Tavrock Forests" : "Off: moves on, as in the original");
        break;
    default: break;
    }
}

// ---- Options ----

enum Key {
    // The order must match kLabels in feature_option_get, which is indexed by these values. kKeys
    // is the count and gives that table its size.
    kColors, kAspect, kZoom, kWidth, kHeight, kOriginalView, kRoomZoom, kUiSize, kUiFit, kWhip, kAirSpeed, kCrawl,
    kTransformations, kSteps, kInvincible, kSpeed, kHud, kHudLayout, kHudSize, kMapWhole, kMapEnemies, kMapSize,
    kClockCorner, kClockSize, kKeys
};

// One row ties an option's internal key to the text key, group and default the launcher sees.
// `name` needs to be unique only within its feature, since lookups compare both.
struct OptionRow {
    Key key;
    const char* name;
    int feature;
    const char* group;
    int kind;
    const char* default_value;
    const char* description;  // null: built when read
};

// The rows of one feature are numbered in the order they stand here, so moving a row changes the
// index under which the launcher finds it. Only width and height have no description, because
// theirs depends on the adaptive setting and the screen. The defaults are reported to the
// launcher; nothing here applies them.
const OptionRow kOptions[] = {
    {kColors, "colors", kGba, "", VUVAZI_MOD_OPTION_CHOICE, "gbc",
     "On a GBA the game swaps in brighter palettes made for the original unlit GBA screen. Original GBC colors keeps "
     "the Game Boy Color palettes while every other GBA extra stays on."},
    {kAspect, "aspect", kView, "View size", VUVAZI_MOD_OPTION_CHOICE, "16:15",
     "Adaptive fills the whole screen or window, whatever its shape, and follows it when the window is resized. A "
     "ratio sets the width for that shape at the current height: NES 16:15 at 240 tall is 256 x 240, 16:9 is 426 x "
     "240. Zoom and Height keep the shape (16:9 at the Original zoom is 256 x 144); changing the width makes it "
     "custom."},
    {kZoom, "zoom", kView, "View size", VUVAZI_MOD_OPTION_CHOICE, "default",
     "Original: 144 tall like the original screen, so the game is as large as in the original and the view only "
     "adds to the sides, dialogue and towns included (16:9 is 256 x 144; a custom shape takes the screen's). "
     "Default: 240 tall, showing more above and below with everything smaller. Custom: the Height below. The title "
     "screen and menus always show the original picture, so the zoom shows once play starts."},
    {kWidth, "width", kView, "View size", VUVAZI_MOD_OPTION_INTEGER, "256", nullptr},
    {kHeight, "height", kView, "View size", VUVAZI_MOD_OPTION_INTEGER, "240", nullptr},
    {kOriginalView, "original_view", kView, "Original view", VUVAZI_MOD_OPTION_CHOICE, "scaling_mode",
     "Menus, the inventory and rooms of a single screen show the original 160 x 144 picture. By default it is "
     "presented on its own, through the shader, and scaled to the screen like the game without the expanded view "
     "(Pixel Perfect gives the largest whole scale: 7x on a 1080p screen). Pick another scaling or a whole scale "
     "for it alone, or Inside the view to keep it at the view's pixel size, centered in black."},
    {kRoomZoom, "room_zoom", kView, "Original view", VUVAZI_MOD_OPTION_CHOICE, "fill",
     "Rooms smaller than the view would sit in black at the view's pixel size. Fill zooms in until the room fills "
     "the screen (whole steps with Pixel Perfect), the rest scrolling, and fills it with a view of another shape too "
     "(NES 16:15 is shown at its width). Whole room zooms only as far as keeps every side that fits in view. The "
     "room's floor stays above the bottom UI. Never closer than the original screen. Zooms snap between rooms and "
     "ease when a room's limits change in play."},
    {kUiSize, "ui_size", kView, "Bottom UI", VUVAZI_MOD_OPTION_CHOICE, "1",
     "The status bar, dialogue boxes and the towns' name panels. 1x draws them with the view's own pixels; a "
     "multiple that many times larger, and Auto as large as in the original picture (at 1920 x 1080 on a 1080p "
     "screen, 7.5 times). Their size on screen stays the same when a room zooms in. Other sizes are drawn through "
     "the shader on their own, and the world stays above them."},
    {kUiFit, "ui_fit", kView, "Bottom UI", VUVAZI_MOD_OPTION_CHOICE, "fit",
     "The original's status bar hides the room's last rows, a dialogue box is taller still, and a bottom UI larger "
     "than 1x takes more of the picture. Fits keeps the whole room above it, from the sky to the ground under the "
     "floor: the world zooms out while a dialogue box is up, using any black around the picture first, and back in "
     "when it closes. Under it lays the bottom UI over the world's bottom, as the original does."},
    {kWhip, "whip", kMoves, "Moves", VUVAZI_MOD_OPTION_CHOICE, "slide",
     "What B does while a direction is held, standing or crouched. Slide: the whip comes out and hits as usual "
     "while she keeps moving, at running speed with B held, and a whip begun in the air carries on along the "
     "ground. Cancel: she runs (or crawls) at once without whipping, and a whip in progress ends when B and a "
     "direction are held; stand still to whip. Original: she stops for the whole whip."},
    {kAirSpeed, "air_speed", kMoves, "Moves", VUVAZI_MOD_OPTION_CHOICE, "b",
     "In the original a jump keeps the speed she left the ground with: running speed out of a run, walking speed "
     "otherwise, whatever is held. With B, she moves at running speed while B is held and at walking speed when it "
     "is released, jumping, falling or whipping in the air."},
    {kCrawl, "crawl", kMoves, "Moves", VUVAZI_MOD_OPTION_CHOICE, "b",
     "The crawl moves half a pixel a frame, and holding B makes her stand up and run. With B, she stays down and "
     "crawls at walking speed, twice as fast, for as long as B is held."},
    {kTransformations, "transformations", kMoves, "Moves", VUVAZI_MOD_OPTION_CHOICE, "smoother",
     "Like Vellora: the climber's claw and gloomkin's sword follow Whip on the move, jumps follow Air speed, B runs "
     "at once (the crawler too) and climbs faster. The flier keeps her speed and flaps through talons. Charges can "
     "be redone, turned or jumped out of; the charger charges from a turn or landing and moves right after a stomp. "
     "A takes hold of a web and jumps off it. The gloomkin has the climber's box. Original: as in the game."},
    {kSteps, "steps", kDance, "Dancing", VUVAZI_MOD_OPTION_CHOICE, "quick",
     "The original takes one step every eight beats, in rhythm: a beat with no press or two presses breaks the "
     "dance, and it begins a beat after the last step. Quick: after Select every press is a step at once. A press "
     "that goes on to no dance you know is skipped, and Down starts over (every dance begins with it)."},
    {kInvincible, "invincible", kDance, "Dancing", VUVAZI_MOD_OPTION_CHOICE, "blink",
     "In the original she is safe only until the new form's silhouette ends, or until she can move after turning "
     "back, with nothing to show it, and an enemy nearby can hit her at once. With Blink she then flashes and "
     "cannot be hurt for two more seconds, the same as after a hit. Healing and warps are unchanged."},
    {kSpeed, "speed", kText, "", VUVAZI_MOD_OPTION_INTEGER, "10",
     "How fast B prints, held or pressed again and again: speed n prints n + 1 letters a frame (a box scrolls as "
     "much sooner), and 10 the whole text at once, up to its next wait for a new B. 0 is the original, a letter a "
     "frame with B held."},
    {kHud, "hud", kButtons, "", VUVAZI_MOD_OPTION_CHOICE, "top_left",
     "The Dance Menu's icons for the buttons, in a corner of the picture whatever its shape (the original's or the "
     "expanded view's), never in the black beside it; a bottom corner sits above the status bar, or a dialogue box "
     "while one is up. The form she is now is framed in yellow; forms not yet learned are dark, and so is the heal "
     "when it would heal nothing."},
    {kHudLayout, "hud_layout", kButtons, "", VUVAZI_MOD_OPTION_CHOICE, "3",
     "How the HUD's icons are laid out: in one column down the side, two or three columns (two rows of three, the "
     "default), or all in one row across the top."},
    {kHudSize, "hud_size", kButtons, "", VUVAZI_MOD_OPTION_CHOICE, "auto",
     "Screen pixels for each of the HUD's pixels. Auto is half the original picture's at the window's size (3 on a "
     "1080p screen), the same whatever the view's shape or the room zoom. The picture's pixels: the game's own "
     "size, on their grid, so a shader preset's LCD dots or scanlines are the game's. A shader preset shades it on "
     "its own, as the bottom UI; with a preset that draws the whole window (a bezel), it is drawn into the picture "
     "at the game's pixels."},
    {kMapWhole, "map_whole", kMap, "", VUVAZI_MOD_OPTION_CHOICE, "explored",
     "As she explores: cells fill in as the camera shows them, kept with each save file (in cartridge RAM the game "
     "leaves unused) and with save states. The whole map: everything from the start."},
    {kMapEnemies, "map_enemies", kMap, "", VUVAZI_MOD_OPTION_CHOICE, "off",
     "Where enemies are placed, as small red dots, under the other markers."},
    {kMapSize, "map_size", kMap, "", VUVAZI_MOD_OPTION_CHOICE, "picture",
     "The picture's pixels (the default): the map is drawn at the game's own pixel size, on the picture's grid, so "
     "a shader preset's LCD dots or scanlines are the game's. Auto: half the original picture's at the window's "
     "size, showing more of the map at once. Or screen pixels for each of the map's."},
    {kClockCorner, "clock_corner", kClock, "", VUVAZI_MOD_OPTION_CHOICE, "top_right",
     "Where the clock is drawn; at the bottom, above the status bar or a dialogue box."},
    {kClockSize, "clock_size", kClock, "", VUVAZI_MOD_OPTION_CHOICE, "picture",
     "The picture's pixels (the default): the size of the status bar's own numerals, on the picture's pixel grid, "
     "so a shader preset's LCD dots or scanlines are the game's. Auto: the HUD's, half the original picture's at "
     "the window's size. Or screen pixels for each of the clock's."},
};

// The i-th option of a feature, else null.
const OptionRow* option_at(int f, int index) {
    if (index < 0) return nullptr;
    // The count goes down only on rows of this feature, because the feature test comes first. For
    // index 1 of the dance, "steps" lowers it to 0 and "invincible" is returned.
    for (const OptionRow& r : kOptions)
        if (r.feature == f && index-- == 0) return &r;
    return nullptr;
}

// The option a key names within a feature, else null.
const OptionRow* option_named(int f, const char* key) {
    if (!key) return nullptr;
    // The feature is compared too, so a key sent with the wrong feature finds nothing.
    for (const OptionRow& r : kOptions)
        if (r.feature == f && std::strcmp(r.name, key) == 0) return &r;
    return nullptr;
}

// One entry for the scaling mode, four for the named modes, one for each whole scale and one for
// inside the view. A most scale of 7 gives 13 choices.
int native_choices() { return native_most_scale() + 6; }

// Must agree with the indexes that choice accepts, since the launcher learns the range from here.
// The integer options have no list and give 0; the default covers the options with two texts.
int choice_count(Key k) {
    switch (k) {
    case kAspect: return vellora_view_aspect_count() + 2;
    case kZoom: case kRoomZoom: case kWhip: return 3;
    case kOriginalView: return native_choices();
    case kUiSize: return 9;
    case kHud: return 5;
    case kHudLayout: case kClockCorner: return 4;
    case kHudSize: case kMapSize: case kClockSize: return 10;
    case kSpeed: case kWidth: case kHeight: return 0;
    default: return 2;
    }
}

// Tells the launcher which options have no effect at the moment. feature_set_option does not ask
// it, so a value sent for a disabled option is still set.
bool disabled(Key k) {
    switch (k) {
    case kColors: return !vellora_gba_enhanced();
    // The adaptive view takes its width from the screen, so only the width is disabled with it.
    // The height stays open, since there it is the least height.
    case kWidth: return !vellora_expanded_view() || vellora_view_adaptive();
    case kAspect: case kZoom: case kHeight: case kOriginalView: case kRoomZoom: case kUiSize: case kUiFit:
        return !vellora_expanded_view();
    case kWhip: case kAirSpeed: case kCrawl: case kTransformations: return !vellora_smooth_moves();
    case kSteps: case kInvincible: return !vellora_easy_dance();
    // Speed 0 is the feature's off state, so this option has to stay usable while the feature is
    // off; setting a speed is also a way to turn it on.
    case kSpeed: return false;
    case kHud: return !vellora_transform_buttons();
    // With the HUD off there are no icons to lay out or size, even while the buttons themselves
    // are on.
    case kHudLayout: case kHudSize: return !vellora_transform_buttons() || vellora_hud_mode() == 0;
    case kMapWhole: case kMapEnemies: case kMapSize: return !vellora_map_on();
    case kClockCorner: case kClockSize: return vellora_clock_mode() == 0;
    default: return false;
    }
}

// The reverse of the column table in set_value. Six columns put all six icons in one row; a count
// that has no choice gives an empty text.
const char* layout_key(int columns) {
    switch (columns) {
    case 1: return "1";
    case 2: return "2";
    case 3: return "3";
    case 6: return "row";
    default: return "";
    }
}

// Writes the setting as the same text that choice lists and set_value reads, so the launcher can
// find the current choice by comparing. A new option needs its case in all three.
void current_value(Key k, char (&out)[128]) {
    switch (k) {
    case kColors: copy(out, vellora_original_colors() ? "gbc" : "gba"); break;
    case kAspect: {
        const VelloraAspect* a = vellora_view_aspect_info(vellora_view_aspect_of(vellora_view_width(), vellora_view_height()));
        // Adaptive is tested first, because the stored size may also match a preset while the view
        // follows the screen.
        copy(out, vellora_view_adaptive() ? "adaptive" : a ? a->key : "custom");
        break;
    }
    case kZoom: copy(out, zoom_value()); break;
    case kWidth: {
        const Preview p = preview();
        // While adaptive, the width shown is the one the preview gives for this screen; the stored
        // width stands in when there is no preview.
        put(out, "%d", vellora_view_adaptive() && p.ok ? p.width : vellora_view_width());
        break;
    }
    case kHeight: put(out, "%d", vellora_view_height()); break;
    case kOriginalView: {
        // The codes are -1 for the general scaling mode, -2 for inside the view, 0 to 3 for the
        // named modes and 4 for a whole scale, whose factor is stored separately.
        const int mode = vellora_native_scaling();
        if (mode == -1)
            copy(out, "scaling_mode");
        else if (mode == -2)
            copy(out, "in_view");
        else if (mode == 4)
            put(out, "%dx", vellora_native_scale());
        else
            copy(out, kModes[std::clamp(mode, 0, 3)]);
        break;
    }
    case kRoomZoom: copy(out, kRoomZooms[std::clamp(vellora_room_zoom(), 0, 2)]); break;
    case kUiSize:
        // Scale 0 is stored for Auto, and other values are the multiple itself.
        if (vellora_ui_scale() == 0)
            copy(out, "auto");
        else
            put(out, "%d", vellora_ui_scale());
        break;
    case kUiFit: copy(out, vellora_ui_fit() ? "fit" : "cover"); break;
    case kWhip: copy(out, kWhips[std::clamp(vellora_whip_moving(), 0, 2)]); break;
    case kAirSpeed: copy(out, vellora_air_speed_b() ? "b" : "original"); break;
    case kCrawl: copy(out, vellora_fast_crawl() ? "b" : "original"); break;
    case kTransformations: copy(out, vellora_smooth_forms() ? "smoother" : "original"); break;
    case kSteps: copy(out, vellora_quick_steps() ? "quick" : "rhythm"); break;
    case kInvincible: copy(out, vellora_transform_invincible() ? "blink" : "original"); break;
    case kSpeed: put(out, "%d", vellora_text_speed()); break;
    case kHud: copy(out, kCorners[std::clamp(vellora_hud_mode(), 0, 4)]); break;
    case kHudLayout: copy(out, layout_key(vellora_hud_columns())); break;
    case kHudSize: size_value(vellora_hud_size(), out); break;
    case kMapWhole: copy(out, vellora_map_whole() ? "whole" : "explored"); break;
    case kMapEnemies: copy(out, vellora_map_enemies() ? "on" : "off"); break;
    case kMapSize: size_value(vellora_map_size(), out); break;
    // A clock that is off has no corner, so position 2, top_right, is reported. That is also the
    // corner feature_enable gives it when it is switched on.
    case kClockCorner: copy(out, kCorners[vellora_clock_mode() == 0 ? 2 : std::clamp(vellora_clock_mode(), 1, 4)]); break;
    case kClockSize: size_value(vellora_clock_size(), out); break;
    default: break;
    }
}

void description(const OptionRow& r, char (&out)[512]) {
    // A fixed text is used as it stands. What remains below is width and height, whose texts name
    // the current screen or explain what the number means while the view is adaptive.
    if (r.description) {
        copy(out, r.description);
        return;
    }
    const bool adaptive = vellora_view_adaptive();
    if (r.key == kWidth) {
        // Asked for at each read, so that the screen size named in the text is the present one.
        const Preview p = preview();
        if (adaptive && p.ok)
            put(out,
                "Adaptive: the width follows the screen or window. Fullscreen on this %d x %d screen it is %d. Choose "
                "Custom to set it yourself.",
                p.desktop_width, p.desktop_height, p.width);
        else if (adaptive)
            copy(out, "Adaptive: the width follows the screen or window. Choose Custom to set it yourself.");
        else
            put(out, "Game pixels across, %d to %d. The original screen is 160 wide.", 160, 8192);
    } else if (adaptive) {
        // The limits 144 and 8192 are repeated as the minimum and maximum in feature_option_get,
        // and have to change together.
        put(out,
            "Game pixels tall at the least, %d to %d, including the 16-pixel status bar. With Pixel Perfect scaling "
            "the view takes the largest whole-pixel scale that shows this much and fills the rest of the screen: 240 "
            "on a 1080p screen shows 480 x 270, on 1440p 426 x 240. A screen shorter than this shows one game pixel "
            "per screen pixel. Other scaling modes keep this height exactly and match the screen's shape.",
            144, 8192);
    } else {
        put(out,
            "Game pixels tall, %d to %d, including the 16-pixel status bar; an aspect ratio keeps its shape. 144, the "
            "original screen's height (Zoom: Original), keeps its zoom and only adds to the sides, dialogue and towns "
            "included. For sharp pixels with pixel-perfect scaling, pick a height that divides your screen height "
            "evenly: 240 for 720p, 1440p and 4K; 270 for 1080p and 4K; 360 for all four.",
            144, 8192);
    }
}

// The size choices: 0 the picture's pixels (9), 1 auto (0), k size k - 1.
bool size_choice(int index, VuvaziLauncherCModChoice* out) {
    if (index < 0 || index > 9) return false;
    // Shifted by one because the picture's pixels come first in the list: index 1 is size 0
    // (auto), index 2 is size 1 and index 9 is size 8.
    const int size = index == 0 ? VELLORA_SIZE_PICTURE : index - 1;
    size_value(size, out->value);
    size_label(size, out->label);
    return true;
}

bool named_choice(int index, int count, const char* const* values, const char* const* labels,
                  VuvaziLauncherCModChoice* out) {
    // `values` and `labels` run in parallel, and `count` must not be more than either holds.
    if (index < 0 || index >= count) return false;
    copy(out->value, values[index]);
    copy(out->label, labels[index]);
    return true;
}

// Fills in the text to send back and the label to show for one position of an option's list, and
// returns false past the end. The labels of the aspect and the zoom include sizes worked out from
// the current view, so they can differ from one read to the next.
bool choice(Key k, int index, VuvaziLauncherCModChoice* out) {
    switch (k) {
    case kColors: {
        static const char* const v[] = {"gbc", "gba"};
        static const char* const l[] = {"Original GBC colors", "GBA brightened colors"};
        return named_choice(index, 2, v, l, out);
    }
    case kAspect: {
        // The presets sit between two fixed entries: 0 is Adaptive, 1 to `presets` are the presets
        // shifted by one, and the next is Custom.
        const int presets = vellora_view_aspect_count();
        if (index == 0) {
            copy(out->value, "adaptive");
            copy(out->label, "Adaptive (fill the screen)");
        } else if (index <= presets) {
            const VelloraAspect* a = vellora_view_aspect_info(index - 1);
            copy(out->value, a->key);
            copy(out->label, a->label);
        } else if (index == presets + 1) {
            int w = vellora_view_width(), h = vellora_view_height();
            // While adaptive, the label shows the shape the screen gives, which is also the shape
            // set_value freezes when Custom is chosen.
            if (const Preview p = preview(); vellora_view_adaptive() && p.ok) {
                w = p.width;
                h = p.height;
            }
            copy(out->value, "custom");
            put(out->label, "Custom (%s:1)", host_decimal_text(h > 0 ? double(w) / h : 0.0, 2).c_str());
        } else {
            return false;
        }
        return true;
    }
    case kZoom: {
        static const char* const v[] = {"original", "default", "custom"};
        static const char* const l[] = {"Original", "Default", "Custom"};
        if (index < 0 || index > 2) return false;
        const int cw = vellora_view_width(), ch = vellora_view_height();
        int w = cw, h = ch;
        // The first two labels show the size that choosing them would give; Custom keeps the
        // current one.
        if (index < 2) zoom_size(index == 0, &w, &h);
        copy(out->value, v[index]);
        // Custom is not the current zoom here, so it has no size of its own to show and the label
        // points to the Height option.
        if (index == 2 && std::strcmp(zoom_value(), "custom") != 0)
            copy(out->label, "Custom (the Height below)");
        else if (vellora_view_adaptive())
            put(out->label, "%s (%d tall)", l[index], h);
        else
            put(out->label, "%s (%d x %d)", l[index], w, h);
        return true;
    }
    case kOriginalView: {
        // The index bound is the same sum as native_choices. With a most scale of 7, indexes 5 to
        // 11 are 1x to 7x and 12 is inside the view.
        const int most = native_most_scale();
        if (index < 0 || index >= most + 6) return false;
        if (index == 0) {
            copy(out->value, "scaling_mode");
            copy(out->label, "Same as Scaling Mode");
        } else if (index <= 4) {
            copy(out->value, kModes[index - 1]);
            copy(out->label, kModeLabels[index - 1]);
        } else if (index <= 4 + most) {
            // Index 11 gives 7x, labelled with 1120 x 1008, the original 160 x 144 picture times
            // seven.
            const int n = index - 4;
            put(out->value, "%dx", n);
            put(out->label, "%dx (%d x %d)", n, 160 * n, 144 * n);
        } else {
            copy(out->value, "in_view");
            copy(out->label, "Inside the view");
        }
        return true;
    }
    case kRoomZoom: return named_choice(index, 3, kRoomZooms, kRoomZoomLabels, out);
    case kUiSize:
        if (index < 0 || index > 8) return false;
        // Here the index is the stored scale itself: 0 is Auto and 1 to 8 are multiples. Only 0
        // and 1 need words of their own.
        if (index == 0) {
            copy(out->value, "auto");
            copy(out->label, "Auto: as in the original");
        } else if (index == 1) {
            copy(out->value, "1");
            copy(out->label, "1x: the view's pixels");
        } else {
            put(out->value, "%d", index);
            put(out->label, "%dx", index);
        }
        return true;
    case kUiFit: {
        // In flag order, with 0 for the bottom UI over the world and 1 for the world above it.
        static const char* const v[] = {"cover", "fit"};
        static const char* const l[] = {"Under it, as original", "Fits above it"};
        return named_choice(index, 2, v, l, out);
    }
    case kWhip: {
        static const char* const l[] = {"Original: stop to whip", "Slide: whip and keep moving",
                                        "Cancel: B and a direction runs at once"};
        return named_choice(index, 3, kWhips, l, out);
    }
    case kAirSpeed: {
        static const char* const v[] = {"original", "b"};
        static const char* const l[] = {"Original: set when she leaves the ground", "Hold B for running speed"};
        return named_choice(index, 2, v, l, out);
    }
    case kCrawl: {
        static const char* const v[] = {"original", "b"};
        static const char* const l[] = {"Original", "Hold B for walking speed"};
        return named_choice(index, 2, v, l, out);
    }
    case kTransformations: {
        static const char* const v[] = {"original", "smoother"};
        static const char* const l[] = {"Original", "Like Vellora"};
        return named_choice(index, 2, v, l, out);
    }
    case kSteps: {
        static const char* const v[] = {"rhythm", "quick"};
        static const char* const l[] = {"Original: one step a beat, in rhythm", "Quick: press the steps at any speed"};
        return named_choice(index, 2, v, l, out);
    }
    case kInvincible: {
        static const char* const v[] = {"original", "blink"};
        static const char* const l[] = {"Original", "Blink and stay safe for two seconds"};
        return named_choice(index, 2, v, l, out);
    }
    case kHud: return named_choice(index, 5, kCorners, kCornerLabels, out);
    // These texts are repeated in layout_key and in set_value, with "row" standing for six
    // columns.
    case kHudLayout: {
        static const char* const v[] = {"1", "2", "3", "row"};
        static const char* const l[] = {"1 column", "2 columns", "3 columns", "One row"};
        return named_choice(index, 4, v, l, out);
    }
    case kHudSize: case kMapSize: case kClockSize: return size_choice(index, out);
    case kMapWhole: {
        static const char* const v[] = {"explored", "whole"};
        static const char* const l[] = {"As she explores", "The whole map"};
        return named_choice(index, 2, v, l, out);
    }
    case kMapEnemies: {
        static const char* const v[] = {"off", "on"};
        static const char* const l[] = {"Off", "On"};
        return named_choice(index, 2, v, l, out);
    }
    // Starts one place into the lists to leave out "off", so index 0 is the top left corner.
    case kClockCorner: return named_choice(index, 4, kCorners + 1, kCornerLabels + 1, out);
    default: return false;
    }
}

// ---- Setting from a text ----

// A flag from one of two texts: `on` gives 1, `off` 0.
bool flag_text(const char* value, const char* on, const char* off, void (*setter)(int)) {
    // Any other text returns false without calling the setter, so the old setting stays and the
    // caller reports the failure.
    if (std::strcmp(value, on) == 0)
        setter(1);
    else if (std::strcmp(value, off) == 0)
        setter(0);
    else
        return false;
    return true;
}

// Turns one text into one setting. A true return means the text was accepted; a false one comes
// with a message from fail. Cases with a message of their own return directly, and the others
// break out to the common message at the end.
bool set_value(const OptionRow& r, const char* value) {
    switch (r.key) {
    case kOriginalView: {
        if (std::strcmp(value, "scaling_mode") == 0) {
            // The stored whole scale is passed along with each named mode, so picking a mode does
            // not lose it.
            vellora_set_native_scaling(-1, vellora_native_scale());
        } else if (std::strcmp(value, "in_view") == 0) {
            vellora_set_native_scaling(-2, vellora_native_scale());
        } else if (const int m = index_of(kModes, 4, value); m >= 0) {
            vellora_set_native_scaling(m, vellora_native_scale());
        } else {
            const char* rest = nullptr;
            const long long n = leading_number(value, &rest);
            // The number is tested before `rest`, which is still null when the text has no leading
            // digit. "7x" passes; "7", "7x2" and "0x" do not. The limit of 64 is fixed and does
            // not depend on this screen.
            if (n < 1 || n > 64 || std::strcmp(rest, "x") != 0) {
                fail("Unknown original view scale '%s'.", value);
                return false;
            }
            vellora_set_native_scaling(4, int(n));
        }
        return true;
    }
    case kZoom:
        if (std::strcmp(value, "original") == 0 || std::strcmp(value, "default") == 0) {
            int w = 0, h = 0;
            // Only "original" and "default" reach this point, so the first letter tells them
            // apart.
            zoom_size(value[0] == 'o', &w, &h);
            vellora_set_view_size(w, h);
            return true;
        }
        // Accepted without a change: Custom only says that the height is set by its own option,
        // and the current size stays until that is used.
        if (std::strcmp(value, "custom") == 0) return true;
        fail("Unknown zoom '%s'.", value);
        return false;
    case kRoomZoom:
        if (const int z = index_of(kRoomZooms, 3, value); z >= 0) {
            vellora_set_room_zoom(z);
            return true;
        }
        fail("Unknown room zoom '%s'.", value);
        return false;
    case kUiFit:
        if (flag_text(value, "fit", "cover", vellora_set_ui_fit)) return true;
        fail("Unknown setting for the world above the bottom UI '%s'.", value);
        return false;
    case kUiSize: {
        if (std::strcmp(value, "auto") == 0) {
            vellora_set_ui_scale(0);
            return true;
        }
        // What follows the digits is not looked at, so "2" and "2x" both mean a scale of 2.
        const long long n = leading_number(value, nullptr);
        if (n >= 1 && n <= 8) {
            vellora_set_ui_scale(int(n));
            return true;
        }
        fail("Unknown bottom UI size '%s'.", value);
        return false;
    }
    case kAspect: {
        if (std::strcmp(value, "adaptive") == 0) {
            vellora_set_view_adaptive(1);
            return true;
        }
        if (const int i = vellora_view_aspect_find(value); i >= 0) {
            // The current size goes in as the starting point and comes back fitted to the preset.
            // A fixed shape then ends the adaptive view.
            int w = vellora_view_width(), h = vellora_view_height();
            vellora_view_aspect_size(i, &w, &h);
            vellora_set_view_size(w, h);
            vellora_set_view_adaptive(0);
            return true;
        }
        if (std::strcmp(value, "custom") == 0) {
            // The preview's size is stored before adaptive is switched off, because this test
            // needs the view still adaptive. Custom then begins from the shape that was on the
            // screen and not from an older stored size.
            if (const Preview p = preview(); vellora_view_adaptive() && p.ok) vellora_set_view_size(p.width, p.height);
            vellora_set_view_adaptive(0);
            return true;
        }
        fail("Unknown aspect ratio '%s'.", value);
        return false;
    }
    case kWidth: case kHeight: {
        int n = 0;
        // A number outside the launcher's range is not refused here; only a text that is no whole
        // number is.
        if (!whole_number(value, &n)) {
            fail("'%s' is not a whole number of pixels.", value);
            return false;
        }
        if (r.key == kHeight) {
            vellora_set_view_height(n);
        } else {
            // Typing a width fixes the shape, so adaptive ends. Setting the height above leaves it
            // on.
            vellora_set_view_size(n, vellora_view_height());
            vellora_set_view_adaptive(0);
        }
        return true;
    }
    case kSpeed: {
        int n = 0;
        // Unlike the sizes in pixels, a speed outside 0 to 10 is refused and the current speed
        // stays. The message is the common one after the switch.
        if (!whole_number(value, &n) || n < 0 || n > 10) break;
        vellora_set_text_speed(n);
        return true;
    }
    case kWhip:
        if (const int m = index_of(kWhips, 3, value); m >= 0) {
            vellora_set_whip_moving(m);
            return true;
        }
        break;
    case kAirSpeed:
        if (flag_text(value, "b", "original", vellora_set_air_speed_b)) return true;
        break;
    case kCrawl:
        if (flag_text(value, "b", "original", vellora_set_fast_crawl)) return true;
        break;
    case kTransformations:
        if (flag_text(value, "smoother", "original", vellora_set_smooth_forms)) return true;
        break;
    case kSteps:
        if (flag_text(value, "quick", "rhythm", vellora_set_quick_steps)) return true;
        break;
    case kInvincible:
        if (flag_text(value, "blink", "original", vellora_set_transform_invincible)) return true;
        break;
    case kClockCorner:
        // The list is searched without "off", so the position is one less than the mode:
        // "top_right" is found at 1 and stored as 2.
        if (const int c = index_of(kCorners + 1, 4, value); c >= 0) {
            vellora_set_clock_mode(c + 1);
            return true;
        }
        break;
    case kMapWhole:
        if (flag_text(value, "whole", "explored", vellora_set_map_whole)) return true;
        break;
    case kMapEnemies:
        if (flag_text(value, "on", "off", vellora_set_map_enemies)) return true;
        break;
    case kClockSize: case kMapSize: case kHudSize: {
        // A negative result marks a text that is no size; 0 is a real size, Auto, and must pass.
        const int size = size_parse(value);
        if (size >= 0) {
            (r.key == kClockSize ? vellora_set_clock_size : r.key == kMapSize ? vellora_set_map_size
                                                                              : vellora_set_hud_size)(size);
            return true;
        }
        if (r.key == kHudSize) {
            fail("Unknown HUD size '%s'.", value);
            return false;
        }
        break;
    }
    case kHud:
        // Searched with "off" included, so the position is the mode itself and the HUD can be
        // turned off from its own option.
        if (const int c = index_of(kCorners, 5, value); c >= 0) {
            vellora_set_hud_mode(c);
            return true;
        }
        break;
    case kHudLayout: {
        static const char* const v[] = {"1", "2", "3", "row"};
        // Runs in parallel with the texts above.
        static const int columns[] = {1, 2, 3, 6};
        if (const int i = index_of(v, 4, value); i >= 0) {
            vellora_set_hud_columns(columns[i]);
            return true;
        }
        break;
    }
    case kColors:
        // The flag means the original colors, so "gbc" gives 1 and "gba" gives 0.
        if (flag_text(value, "gbc", "gba", vellora_set_original_colors)) return true;
        fail("Unknown color setting '%s'.", value);
        return false;
    default: return false;
    }
    // Reached by the cases that break, with the option's own key in the message.
    fail("Unknown setting '%s' for '%s'.", value, r.name);
    return false;
}

// The table is constant and lives as long as the program, so the pointer given out by
// game_get_mods stays valid. Fields not assigned here stay zero, so a callback left out is null.
const VuvaziLauncherCModCallbacks s_provider = [] {
    VuvaziLauncherCModCallbacks t{};
    t.package_count = package_count;
    t.package_get = package_get;
    t.install_archive = install_archive;
    t.last_error = last_error;
    t.feature_count = feature_count;
    t.feature_get = feature_get;
    t.feature_option_get = feature_option_get;
    t.feature_choice_get = feature_choice_get;
    t.feature_enable = feature_enable;
    t.feature_set_option = feature_set_option;
    t.extension = ".gbmod";
    t.file_type_label = "Kestrun mod package (.gbmod)";
    return t;
}();

bool is(const char* package_id, const void* feature_id, int f) { return feature_of(package_id, feature_id) == f; }

}  // namespace

// Answers for the GBA feature alone, not for any feature of the package.
int is_feature(const char* p, const void* f) { return is(p, f, kGba); }
int is_view(const char* p, const void* f) { return is(p, f, kView); }
int is_moves(const char* p, const void* f) { return is(p, f, kMoves); }
int is_dance(const char* p, const void* f) { return is(p, f, kDance); }
int is_text(const char* p, const void* f) { return is(p, f, kText); }
int is_buttons(const char* p, const void* f) { return is(p, f, kButtons); }
int is_map(const char* p, const void* f) { return is(p, f, kMap); }
int is_clock(const char* p, const void* f) { return is(p, f, kClock); }

int32_t package_count(void*) { return 1; }

int32_t package_get(void*, int32_t index, VuvaziLauncherCModPackage* out) {
    // There is one package, so index 0 is the only one that exists. Clearing the structure below
    // leaves the fields not filled in at zero.
    if (index != 0 || !out) return 0;
    *out = VuvaziLauncherCModPackage{};
    copy(out->id, kPackage);
    copy(out->version, kVersion);
    copy(out->title, kTitle);
    copy(out->description, "Built-in options of the Vellora recompilation.");
    copy(out->notice, "Built in");
    // The package itself has no switch; only its features can be turned on and off.
    out->enabled = 1;
    return 1;
}

int32_t install_archive(void*, const char*) {
    // Refuses whatever path is given and leaves the reason for last_error.
    fail("Vellora's options are built in; there are no mod packages to install.");
    return 0;
}

// The text belongs to this module and the next failure overwrites it, so a caller that wants to
// keep it must copy it.
const char* last_error(void*) { return s_error; }

// Whether the layer runs in this build (the image it was translated from is
// the game); tests put their own answer in.
static int (*s_layer_on)(void) = vellora_build_is_game;
// Takes the place of a feature's status, together with the warning mark, while the layer is off.
constexpr char kOffForThisRom[] = "Off for this ROM: the enhancements act on Vellora's own code only";

int32_t feature_count(void*) { return kFeatures; }

int32_t feature_get(void*, int32_t index, VuvaziLauncherCModFeature* out) {
    // Indexes follow the Feature enum. A bad index or a null target returns 0 with nothing
    // written.
    if (index < 0 || index >= kFeatures || !out) return 0;
    const FeatureText& t = kFeatureTexts[index];
    *out = VuvaziLauncherCModFeature{};
    copy(out->id, t.id);
    copy(out->package_id, kPackage);
    copy(out->version, kVersion);
    copy(out->package_title, kTitle);
    feature_name(index, out->name);
    // The key's name is looked up at each read, so a new binding shows the next time the launcher
    // asks.
    if (index == kMap)
        std::snprintf(out->description, sizeof out->description, t.description,
                      vellora_action_key_name(vellora_map_action()).c_str());
    else
        copy(out->description, t.description);
    copy(out->group, t.category);
    feature_status(index, out->status);
    out->enabled = feature_on(index) ? 1 : 0;
    out->option_count = t.options;
    // Has to come after feature_status, whose text it replaces.
    if (!s_layer_on()) {
        // The layer stays off on any other cartridge (the run logs that the
        // enhancements are for Vellora). The box still shows the stored
        // setting, so that a click can switch it either way; the warning
        // says that it acts on nothing here.
        out->warning = 1;
        copy(out->status, kOffForThisRom);
    }
    return 1;
}

int32_t feature_enable(void*, const char* package_id, const void* feature_id, int32_t on) {
    const int f = feature_of(package_id, feature_id);
    // Any value but 0 switches on, and the setters receive exactly 1 or 0.
    const int flag = on ? 1 : 0;
    switch (f) {
    case kGba: vellora_set_gba_enhanced(flag); break;
    case kView: vellora_set_expanded_view(flag); break;
    case kSlowdown: vellora_set_remove_slowdown(flag); break;
    case kInputLag: vellora_set_reduce_input_lag(flag); break;
    case kMoves: vellora_set_smooth_moves(flag); break;
    case kDance: vellora_set_easy_dance(flag); break;
    case kButtons: vellora_set_transform_buttons(flag); break;
    case kMap: vellora_set_map_on(flag); break;
    case kMarrowcart: vellora_set_marrowcart_stays(flag); break;
    // Switching on keeps a corner or a speed already chosen.
    case kClock:
        // Off is stored as corner 0, so the old corner is gone after switching off. Switching on
        // again gives 2, top right, the option's default.
        if (!flag)
            vellora_set_clock_mode(0);
        else if (vellora_clock_mode() == 0)
            vellora_set_clock_mode(2);
        break;
    case kText:
        // The same rule as the clock: off stores 0, and on from 0 gives 10, the option's default
        // and its fastest speed.
        if (!flag)
            vellora_set_text_speed(0);
        else if (vellora_text_speed() == 0)
            vellora_set_text_speed(10);
        break;
    default: return 0;
    }
    return 1;
}

int32_t feature_option_get(void*, const char* package_id, const void* feature_id, int32_t index,
                           VuvaziLauncherCModOption* out) {
    const int f = feature_of(package_id, feature_id);
    // An unknown feature stops here, before its -1 could be used to look for rows.
    const OptionRow* r = f >= 0 ? option_at(f, index) : nullptr;
    if (!r || !out) return 0;
    *out = VuvaziLauncherCModOption{};
    copy(out->key, r->name);
    // The same stored height means two things: the exact height of a fixed view, or the least
    // height of an adaptive one.
    if (r->key == kHeight)
        copy(out->label, vellora_view_adaptive() ? "Least height (pixels)" : "Height (pixels)");
    else {
        // Indexed by Key. The height's place is null because its label is picked just above.
        static const char* const kLabels[kKeys] = {
            "Colors", "Aspect ratio", "Zoom", "Width (pixels)", nullptr, "Original view scale", "Room zoom",
            "Bottom UI size", "World", "Whip on the move", "Air speed", "Crawl", "Transformations", "Dance steps",
            "After transforming", "Speed (0 original, 10 instant)", "Buttons HUD", "HUD layout", "HUD size", "Shown",
            "Enemies", "Map size", "Corner", "Clock size"};
        copy(out->label, kLabels[r->key]);
    }
    description(*r, out->description);
    copy(out->group, r->group);
    current_value(r->key, out->value);
    copy(out->default_value, r->default_value);
    out->kind = r->kind;
    if (r->kind == VUVAZI_MOD_OPTION_INTEGER) {
        // The lower limits are the original screen's 160 x 144; speed runs from 0 to 10, the range
        // that set_value accepts.
        out->min = r->key == kSpeed ? 0 : r->key == kWidth ? 160 : 144;
        out->max = r->key == kSpeed ? 10 : 8192;
        out->step = 1;
    } else {
        // Only options with a list get a count, which tells the launcher how many times to ask
        // feature_choice_get.
        out->choice_count = choice_count(r->key);
    }
    out->disabled = disabled(r->key) ? 1 : 0;
    return 1;
}

int32_t feature_choice_get(void*, const char* package_id, const void* feature_id, const char* key, int32_t index,
                           VuvaziLauncherCModChoice* out) {
    const int f = feature_of(package_id, feature_id);
    const OptionRow* r = f >= 0 ? option_named(f, key) : nullptr;
    // Integer options have no choices to give, so they are refused before the index is looked at.
    if (!r || !out || r->kind != VUVAZI_MOD_OPTION_CHOICE) return 0;
    // Filled in a local first, so the caller's structure stays as it was when the index is past
    // the end.
    VuvaziLauncherCModChoice c{};
    if (!choice(r->key, index, &c)) return 0;
    *out = c;
    return 1;
}

int32_t feature_set_option(void*, const char* package_id, const void* feature_id, const char* key,
                           const char* value) {
    const int f = feature_of(package_id, feature_id);
    const OptionRow* r = f >= 0 ? option_named(f, key) : nullptr;
    // The feature and the key must both be known, and the key must belong to that feature, before
    // a value is looked at.
    if (!r) return 0;
    // set_value compares the text without testing for null, so a null is made an empty text here.
    if (!value) value = "";
    return set_value(*r, value) ? 1 : 0;
}

}  // namespace vellora_package

// C linkage gives the launcher a plain symbol to call; it always returns the same table.
extern "C" const VuvaziLauncherCModCallbacks* game_get_mods(void*) { return &vellora_package::s_provider; }

extern "C" void vellora_option_package_set_layer_probe(int (*probe)(void)) {
    // A null probe puts the normal check back, so a test can undo its own answer.
    vellora_package::s_layer_on = probe ? probe : vellora_build_is_game;
}
