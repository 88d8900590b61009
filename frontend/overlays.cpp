// Windows over the game while the settings window is closed: the "Overlay"
// statistics, the frame-rate corner, the pause overlay and the corner
// messages (rewind, fast forward, the state notice, the battery files'
// notice); and the colour theme.
#include "frontend/overlays.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "runtime/interp.h"

// Turns the front end's shared state into short texts, fading opacities and small ImGui windows
// over the picture. The draw functions read gb_frontend() afresh at each call, and the test clock
// pointer is the one thing that changes here. A notice carries its text and the time it was
// posted; draw_corner_messages works out its alpha from overlays_now_ms, draws it, and clears the
// text once the alpha reaches zero. Corner messages stack upwards, because draw_corner_message
// returns the offset at which the next one starts. The draw functions need an open ImGui frame.
const char* const kThemeNames[3] = {"Classic", "Light", "Dark"};

namespace {

// Corner windows take no input and never steal focus or navigation from
// the game or a menu.
constexpr ImGuiWindowFlags kCornerFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing |
                                          ImGuiWindowFlags_NoNav;
// Also the lower bound in notice_life_ms, so raising it lengthens short state notices too.
constexpr uint64_t kNoticeLifeMs = 3000;
// Must not exceed a life handed to notice_alpha: the subtraction there is unsigned and would wrap.
constexpr uint64_t kNoticeFadeMs = 500;
const ImVec4 kNoticeBackground(0.06f, 0.06f, 0.08f, 0.92f);
const ImVec4 kNoticeText(1.0f, 1.0f, 1.0f, 1.0f);
// A save at risk is told long enough to be read, at start as well.
constexpr uint64_t kBatteryNoticeLifeMs = 12000;

const char* const kScalingNames[4] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
const char* const kJoypadNames[8] = {"Right", "Left", "Up", "Down", "A", "B", "Select", "Start"};

// Null means SDL's clock.
uint64_t (*s_clock_ms)(void) = nullptr;

// Pixel margins are multiplied by this so that they grow with the text.
float ui_scale(void) { return ImGui::GetIO().FontGlobalScale; }

}  // namespace

void overlays_set_clock_for_tests(uint64_t (*clock_ms)(void)) { s_clock_ms = clock_ms; }

uint64_t overlays_now_ms(void) { return s_clock_ms ? s_clock_ms() : SDL_GetTicks64(); }

namespace {

// Full opacity, then a straight fall over the last kNoticeFadeMs. Posted at 1000 with a life of
// 3000 and seen at 3750, the age is 2750, past the 2500 where fading starts, so the alpha is (1000
// + 3000 - 3750) / 500 = 0.5.
float notice_alpha(uint64_t posted_ms, uint64_t now_ms, uint64_t life_ms) {
    // A clock that reads earlier than the posting time counts as age 0; the unsigned difference
    // would otherwise wrap and end the notice at once.
    const uint64_t age = now_ms >= posted_ms ? now_ms - posted_ms : 0;
    if (age >= life_ms) return 0.0f;
    if (age < life_ms - kNoticeFadeMs) return 1.0f;
    return static_cast<float>(posted_ms + life_ms - now_ms) / static_cast<float>(kNoticeFadeMs);
}

}  // namespace

float state_notice_alpha(uint64_t posted_ms, uint64_t now_ms) { return notice_alpha(posted_ms, now_ms, kNoticeLifeMs); }

uint64_t notice_life_ms(const std::string& text) {
    // Ten characters give 2100, raised to 3000; fifty give 4500; from 175 on the upper bound of
    // 12000 holds. size() counts bytes, so a letter of several UTF-8 bytes earns more time.
    return std::clamp<uint64_t>(1500 + 60 * static_cast<uint64_t>(text.size()), kNoticeLifeMs, kBatteryNoticeLifeMs);
}

float state_notice_alpha(uint64_t posted_ms, uint64_t now_ms, const std::string& text) {
    return notice_alpha(posted_ms, now_ms, notice_life_ms(text));
}

float battery_notice_alpha(uint64_t posted_ms, uint64_t now_ms) {
    return notice_alpha(posted_ms, now_ms, kBatteryNoticeLifeMs);
}

// Follows the same rule as effective_speed_percent in pacing.cpp, so the two must change together.
// With a base of 100, a maximum speed of 200 and a fast forward of 300, both on, the text says
// 300%.
std::string fast_forward_notice_text(void) {
    const GBPacingState& pacing = gb_frontend().pacing;
    int32_t speed = pacing.speed_percent >= 1 ? pacing.speed_percent : 100;
    if (pacing.max_speed_mode) speed = std::max(speed, pacing.max_speed_percent);
    if (pacing.fast_forward_active) speed = std::max(speed, pacing.fast_forward_speed_percent);
    if (speed == kSpeedUnlimited) return "Fast forward (unlimited).";
    return "Fast forward (" + std::to_string(speed) + "%).";
}

std::string held_buttons_text(uint8_t dpad, uint8_t buttons) {
    std::string held;
    for (int i = 0; i < 8; ++i) {
        // Names 0 to 3 come from the direction byte and 4 to 7 from the button byte. The bit
        // number restarts for the second group: i = 4, "A", tests bit 0 of `buttons`. So 0xFE in
        // both bytes gives "Held: Right + A".
        const uint8_t lines = i < 4 ? dpad : buttons;
        if (lines & (1u << (i & 3))) continue;  // active low: a set bit is released
        if (!held.empty()) held += " + ";
        held += kJoypadNames[i];
    }
    return "Held: " + (held.empty() ? std::string("nothing") : held);
}

std::string pause_overlay_text(void) {
    const GBInputState& bindings = gb_frontend().input;
    const GBPacingState& pacing = gb_frontend().pacing;
    std::string first = "Paused - ";
    first += action_hint_label(bindings, GB_ACTION_PAUSE);
    first += ": resume, ";
    first += action_hint_label(bindings, GB_ACTION_FRAME_ADVANCE);
    first += ": advance";
    // The step back is offered only while the rewind preference is on.
    if (gb_frontend().prefs.emulation_rewind) {
        first += ", ";
        first += action_hint_label(bindings, GB_ACTION_REWIND);
        first += ": back";
    }
    const uint8_t* lines = input_joypad_lines(gb_frontend().run.registered_ctx);
    // Directions in the low four bits, buttons in the high four. run_hold_loop in pacing.cpp packs
    // pause_input the same way; if the two differed, the comparison below would not match.
    const uint8_t input = static_cast<uint8_t>((lines[0] & 0x0F) | ((lines[1] & 0x0F) << 4));
    // Once the held buttons differ from those of the last advanced frame the count shows 0, until
    // another advance starts a new one.
    const int32_t frames = input == pacing.pause_input ? pacing.pause_input_frames : 0;
    return first + "\n" + held_buttons_text(lines[0], lines[1]) + "\nFrames run with this input: " +
           std::to_string(frames);
}

void apply_imgui_theme(int theme) {
    // Without a context there is no style to write to, as when ImGui was not started.
    if (!ImGui::GetCurrentContext()) return;
    // Any stored value other than 1 or 2 falls through to Classic.
    if (theme == 1) ImGui::StyleColorsLight();
    else if (theme == 2) ImGui::StyleColorsDark();
    else ImGui::StyleColorsClassic();
    // Set after the theme, because the StyleColors call has just rewritten this colour.
    ImGui::GetStyle().Colors[ImGuiCol_NavHighlight] = ImVec4(0.45f, 0.65f, 0.95f, 0.65f);
}

void draw_overlay_window(void) {
    GBAudioOutState& audio = gb_frontend().audio;
    GBWindowState& window = gb_frontend().window;
    const GBPresentState& present = gb_frontend().present;
    const GBRunState& run = gb_frontend().run;
    const GBSettingsState& settings = gb_frontend().settings;
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
    ImGui::SetNextWindowBgAlpha(0.35f);
    // Unlike kCornerFlags this leaves out NoInputs and NoMove, so the window can take the mouse;
    // the position set above is applied again at each draw.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("Overlay", nullptr, flags)) {
        update_audio_stats_from_ring(audio);
        // ImGui's own smoothed rate of drawn frames, whereas draw_fps_corner shows guest_fps.
        ImGui::Text("FPS: %.1f", static_cast<double>(ImGui::GetIO().Framerate));
        ImGui::TextUnformatted("Press ESC for Menu");
        ImGui::TextUnformatted("Use F1 or a shortcut binding for Overlay");
        ImGui::Text("Viewport: %d x %d (%s)", window.game_viewport[2], window.game_viewport[3],
                    kScalingNames[std::clamp(window.render_scaling_mode, 0, 3)]);
        const uint32_t timed = pacing_timed_frames();
        // Zero after pacing_reset, when the averages below would divide by zero.
        if (timed > 0) {
            // Averages over the frames timed since the last reset; the line after it shows the
            // latest frame alone.
            ImGui::Text("Render: %.1fms, VSync: %.1fms", present.timing_render_total / timed, pacing_vsync_total_ms() / timed);
            ImGui::Text("Upload: %.2f Compose: %.2f Present: %.2f", run.last_timing.upload_ms, run.last_timing.compose_ms,
                        run.last_timing.present_ms);
            ImGui::Text("AudioBuf: %u/%u, Underruns:%u", audio_ring_fill_samples(), kAudioRingFrames,
                        audio.audio_underruns.load());
            ImGui::Text("Smooth Slow Frames: %s", settings.smooth_lcd_transitions ? "On" : "Off");
            ImGui::TextUnformatted(audio_stats_get_summary());
        }
        // No machine may be attached, and the block stays hidden until the interpreter has
        // something to report.
        if (const GBContext* ctx = run.registered_ctx) {
            if (ctx->total_fallbacks || ctx->total_entries || ctx->unimplemented_opcode_seen) {
                ImGui::Separator();
                ImGui::Text("Interp: frame %u total %llu entries %llu", ctx->frame_fallbacks,
                            static_cast<unsigned long long>(ctx->total_fallbacks),
                            static_cast<unsigned long long>(ctx->total_entries));
                GBInterpSite sites[16];
                gbrt_interpreter_sites_in_order(ctx, sites);
                // Only the first site in the order is shown, and nothing if that slot is unused or
                // has no entries.
                const GBInterpSite& site = sites[0];
                if (site.used && site.entries)
                    ImGui::Text("Hotspot: %03X:%04X (%llu hits)", site.bank, site.addr,
                                static_cast<unsigned long long>(site.entries));
            }
        }
    }
    // ImGui wants End for every Begin, even one that returned false.
    ImGui::End();
}

void draw_fps_corner(void) {
    const float s = ui_scale();
    // The pivot (1, 0) pins the window's top right corner, so a wider number grows to the left.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - 8.0f * s, 8.0f * s), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowBgAlpha(0.55f);
    if (ImGui::Begin("##fps_overlay", nullptr, kCornerFlags)) ImGui::Text("%.1f FPS", gb_frontend().present.guest_fps);
    ImGui::End();
}

void draw_pause_overlay(void) {
    const float s = ui_scale();
    ImGui::SetNextWindowPos(ImVec2(8.0f * s, 8.0f * s));
    ImGui::SetNextWindowBgAlpha(0.55f);
    if (ImGui::Begin("##pause_overlay", nullptr, kCornerFlags)) ImGui::TextUnformatted(pause_overlay_text().c_str());
    ImGui::End();
}

float draw_corner_message(const char* id, const char* text, float alpha, float offset) {
    const float s = ui_scale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (0, 1) pins the bottom left corner, so a wrapped text grows upwards from `offset`.
    ImGui::SetNextWindowPos(ImVec2(8.0f * s, display.y - 8.0f * s - offset), ImGuiCond_Always, ImVec2(0, 1));
    // White on near-black, whatever the theme and the picture under it: a
    // see-through grey box left grey text on the game's own colours.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kNoticeBackground);
    ImGui::PushStyleColor(ImGuiCol_Text, kNoticeText);
    // The style's alpha multiplies background and text alike, so both fade together.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
    float height = 0.0f;
    if (ImGui::Begin(id, nullptr, kCornerFlags)) {
        // A long notice (a preset's failure) wraps inside the window.
        ImGui::PushTextWrapPos(std::max(display.x - 32.0f * s, 64.0f * s));
        // Unformatted, so a percent sign in a notice is printed as it stands.
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        height = ImGui::GetWindowHeight();
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    // With a scale of 1, an offset of 0 and a height of 30 the next message starts at 34. A window
    // that was not drawn takes no room.
    return height > 0.0f ? offset + height + 4.0f * s : offset;
}

// From the bottom up: battery, rewind, fast forward, state notice. A message that is not shown
// leaves its place to the next.
void draw_corner_messages(void) {
    const GBPrefsState& prefs = gb_frontend().prefs;
    GBSlotState& slots = gb_frontend().slots;
    const GBPacingState& pacing = gb_frontend().pacing;
    float offset = 0.0f;
    GBBatteryFileState& battery = gb_frontend().battery;
    if (!battery.notice.empty()) {
        const float alpha = battery_notice_alpha(battery.notice_ms, overlays_now_ms());
        // Expiry happens here, at drawing time, so a notice that nobody draws keeps its text until
        // the next call.
        if (alpha <= 0.0f) battery.notice.clear();
        else offset = draw_corner_message("##battery_notice", battery.notice.c_str(), alpha, offset);
    }
    if (prefs.notify_rewind && rewind_requested() && (slots.rewind_status == 1 || slots.rewind_status == 2))
        offset = draw_corner_message("##rewind_overlay",
                                     slots.rewind_status == 1 ? "Rewinding." : "Reached end of rewind buffer.", 1.0f, offset);
    if (prefs.notify_fast_forward && (pacing.max_speed_mode || pacing.fast_forward_active))
        offset = draw_corner_message("##fast_forward_overlay", fast_forward_notice_text().c_str(), 1.0f, offset);
    // Topmost in the stack, so the offset returned for it is not needed.
    if (!slots.state_notice.empty()) {
        const float alpha =
            state_notice_alpha(slots.state_notice_ms, overlays_now_ms(), slots.state_notice);
        if (alpha <= 0.0f) slots.state_notice.clear();
        else draw_corner_message("##state_notice", slots.state_notice.c_str(), alpha, offset);
    }
}
