// The launcher's main loop, header, view router and its own two prompts.
#include "launcher/launcher_backend.h"

#include <GLES2/gl2.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/ui_keys.h"
#include "host/host_files.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_views.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/mods.h"

namespace {

bool s_pad_nav_armed = false;
std::atomic<int> s_frames_drawn{0};  // also read by a thread watching the window
bool s_nav_always = false;

const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};

// SDL's user-quit event of the host (a second way to close the window).
constexpr Uint32 kHostQuitEvent = 0x7ffffff0u;

ImVec4 col(const LauncherColor& c, float alpha = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }
ImU32 u32(const LauncherColor& c, float alpha = 1.0f) { return ImGui::ColorConvertFloat4ToU32(col(c, alpha)); }

std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

LauncherTexture load_pad_picture(const std::string& path) {
    return launcher_pad_picture_is_32bit(path.c_str()) ? launcher_texture_load(path.c_str())
                                                       : launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_pictures(LauncherPictures& pics, const LauncherModel* m) {
    const char* boxart = m->host.boxart_path && m->host.boxart_path[0] ? m->host.boxart_path : "assets/img/boxart.tga";
    pics.boxart = launcher_texture_load(asset(boxart).c_str());
    pics.pad = load_pad_picture(launcher_pad_image_path(m));
    const LauncherSystemProfile* prof = m->profile;
    if (prof && prof->pad_image_analog && prof->pad_image_analog[0])
        pics.pad_analog = launcher_texture_load(img(prof->pad_image_analog).c_str());
    if (prof && prof->pad_image_digital && prof->pad_image_digital[0])
        pics.pad_digital = launcher_texture_load(img(prof->pad_image_digital).c_str());
    const std::string brand = launcher_brand_image_path(m);
    if (!brand.empty()) pics.brand = launcher_texture_load(brand.c_str());
    if (prof && prof->wordmark_image && prof->wordmark_image[0])
        pics.wordmark = launcher_texture_load(img(prof->wordmark_image).c_str());
    if (m->host.tpak_port_count > 0)
        for (int i = 0; i < 5; ++i) pics.cart[i] = launcher_texture_load(img(kCartFiles[i]).c_str());
    pics.verdict_ok = launcher_texture_load(img("verdict_ok.tga").c_str());
    pics.verdict_warn = launcher_texture_load(img("verdict_warn.tga").c_str());
    pics.verdict_bad = launcher_texture_load(img("verdict_bad.tga").c_str());
    pics.verdict_none = launcher_texture_load(img("verdict_none.tga").c_str());
    pics.memcard = launcher_texture_load(img("memcard.tga").c_str());
    if (!vuvazi_emoji_flags_load(img("flags.png").c_str()))
        fprintf(stderr, "[lkv] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void free_pictures(LauncherPictures& pics) {
    for (LauncherTexture* t : {&pics.boxart, &pics.pad, &pics.pad_analog, &pics.pad_digital, &pics.brand,
                               &pics.wordmark, &pics.memcard, &pics.verdict_ok, &pics.verdict_warn, &pics.verdict_bad,
                               &pics.verdict_none})
        launcher_texture_free(t), *t = LauncherTexture{};
    for (LauncherTexture& t : pics.cart) launcher_texture_free(&t), t = LauncherTexture{};
}

bool capture_running(const LauncherModel* m) {
    return m->capturing || m->hotkey_capturing || m->camera_capturing;
}

// Step 5: a controller capture by polling (D-pad rows of PlayStation
// players, whose D-pad may arrive as buttons the event filter misses).
void poll_pad_capture(LauncherModel* m) {
    if (!m->capturing || !m->capture_pad) return;
    const int player = std::clamp(m->selected_player, 0, VUVAZI_PLAYERS - 1);
    const int id = m->pad_instance_id[player];
    if (m->map_all_pad) {
        if (!launcher_input_gamepad_at_rest(id)) return;
        m->map_all_pad = false;
        return;
    }
    const bool psx = m->profile && m->profile->id && strcmp(m->profile->id, "psx") == 0;
    if (m->capture_row < 0 || m->capture_row > 3 || !psx || id < 0) return;
    const int button = 11 + m->capture_row;  // D-pad up, down, left, right
    if (!(launcher_input_gamepad_button_mask(id) & (1u << button))) return;
    launcher_binds_set_pad_button(m, player + 1, m->capture_row, 1, button, 0);
    if (m->map_all) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

// ---- header ----

void header_button(const char* label, float x, float y, int view, LauncherModel* m) {
    ImGui::SetCursorPos(ImVec2(x, y));
    if (lk_button(label, ImVec2(110, 34))) {
        if (view == -1) {
            // "< Back": the netplay pages step back to the mode page.
            const int to = launcher_back_view(m->view);
            launcher_model_set_view(m, to < 0 ? LAUNCHER_VIEW_DASHBOARD : to);
        } else {
            launcher_model_set_view(m, view);
        }
    }
}

// The Mods summary of the lobby header.
void lobby_mods_summary(const LauncherModel* m, char* out, size_t size) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    if (!mods) {
        snprintf(out, size, "LOBBY");
        return;
    }
    int enabled = 0;
    char first[128] = "";
    const int count = mods->feature_count ? mods->feature_count(mods->user_data) : 0;
    for (int i = 0; i < count && mods->feature_get; ++i) {
        VuvaziLauncherCModFeature f;
        memset(&f, 0, sizeof f);
        if (!mods->feature_get(mods->user_data, i, &f) || !f.enabled) continue;
        if (enabled++ == 0) snprintf(first, sizeof first, "%s", f.name);
    }
    if (enabled == 0) snprintf(out, size, "Mods: vanilla match");
    else if (enabled == 1) snprintf(out, size, "Mods: %s", first);
    else snprintf(out, size, "Mods: %s +%d more", first, enabled - 1);
}

void draw_header(const LauncherPictures& pics, LauncherModel* m, const LauncherTheme& t) {
    const ImVec2 start = ImGui::GetCursorPos();
    const float y0 = start.y;
    const float line = ImGui::GetTextLineHeight();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const LauncherSystemProfile* prof = m->profile;
    if (pics.brand.id && pics.brand.width > 0) {
        float bw = 44, bh = 33;
        if (prof && prof->brand_image && pics.brand.height > 0) {
            bh = 32;
            bw = std::min(130.0f, pics.brand.width * 32.0f / pics.brand.height);
        }
        const float f = std::min(bw / pics.brand.width, bh / std::max(1, pics.brand.height));
        const float fh = pics.brand.height * f;
        ImGui::SetCursorPos(ImVec2(start.x, y0 + (1.55f * line + spacing + line - fh) / 2));
        image_fit(pics.brand.id, pics.brand.width, pics.brand.height, bw, bh);
        ImGui::SameLine(0, 12);
        ImGui::SetCursorPosY(y0);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    // Host texts are shown as text, never read as formats.
    ImGui::TextUnformatted(m->host.title ? m->host.title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    launcher_ui_record_item("##title");
    if (pics.wordmark.id) {
        ImGui::Dummy(ImVec2(1, 2));
        image_fit(pics.wordmark.id, pics.wordmark.width, pics.wordmark.height, 240, 20);
    } else if (m->host.system_title && m->host.system_title[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::TextUnformatted(m->host.system_title);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    const float header_bottom = ImGui::GetCursorPosY();

    // Right-aligned buttons, right edge on the content edge.
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float by = y0 + 6;
    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        struct Entry {
            const char* label;
            int view;
        } entries[4];
        int n = 0;
        entries[n++] = {"Settings", LAUNCHER_VIEW_SETTINGS};
        if (m->host.mods) entries[n++] = {"Mods", LAUNCHER_VIEW_MODS};
        if (m->host.assist_is_global) entries[n++] = {"Assist Tools", LAUNCHER_VIEW_ASSIST_TOOLS};
        if (m->host.credits_text && m->host.credits_text[0]) entries[n++] = {"Credits", LAUNCHER_VIEW_CREDITS};
        float x = right - n * 110 - (n - 1) * 6;
        for (int i = 0; i < n; ++i, x += 116) header_button(entries[i].label, x, by, entries[i].view, m);
    } else if (m->view == LAUNCHER_VIEW_LOBBY) {
        char summary[160];
        lobby_mods_summary(m, summary, sizeof summary);
        const float w = ImGui::CalcTextSize(summary).x;
        ImGui::SetCursorPos(ImVec2(right - w, by + 8));
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.highlight));
        ImGui::TextUnformatted(summary);
        ImGui::PopStyleColor();
    } else {
        const float back_x = right - 110;
        if ((m->view == LAUNCHER_VIEW_NETPLAY || m->view == LAUNCHER_VIEW_NETPLAY_MODE) && m->netplay_enabled) {
            ImGui::SetCursorPos(ImVec2(back_x - 6 - 170, by));
            const char* name = np_effective_name(m);
            char shown[96];
            if (name && name[0]) emoji_display(name, shown, sizeof shown);
            else snprintf(shown, sizeof shown, "Set player name");
            char label[128];
            snprintf(label, sizeof label, "%s##np_player", shown);
            if (ImGui::Button(label, ImVec2(170, 34))) np_open_player_modal(m);
            launcher_ui_record_item("##np_player");
        }
        header_button("< Back", back_x, by, -1, m);
    }

    // The rule under the header, with its glow.
    ImGui::SetCursorPos(ImVec2(start.x, std::max(header_bottom, by + 34) + 8));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 3; i >= 1; --i) {
        const float g = 2.0f * i;
        dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(a.x + w / 2 + g, a.y + 2 + g),
                          u32(t.highlight, (4 - i) * 0.05f / 3), g);
    }
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 2), u32(t.highlight, 0.9f), u32(t.highlight, 0.15f),
                                u32(t.highlight, 0.15f), u32(t.highlight, 0.9f));
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(1, 12 - ImGui::GetStyle().ItemSpacing.y));
}

// ---- views ----

void draw_mods_view(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (m->host.offers_rom_patch) {
        draw_rom_patch(view.picker, m, t);
        ImGui::Dummy(ImVec2(1, 8));
    }
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    if (!mods) return;
    if (mods->failed_package_count && mods->failed_package_get) {
        const int failed = mods->failed_package_count(mods->user_data);
        if (failed > 0) {
            char head[96];
            snprintf(head, sizeof head, failed == 1 ? "%d mod package could not be loaded###mods_failed"
                                                    : "%d mod packages could not be loaded###mods_failed",
                     failed);
            if (ImGui::CollapsingHeader(head, ImGuiTreeNodeFlags_DefaultOpen)) {
                ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
                ImGui::TextWrapped("%s", "These are not installed. Fix the manifest and restart, or run: tavelk "
                                         "validate <path>");
                ImGui::PopStyleColor();
                for (int i = 0; i < failed; ++i) {
                    VuvaziLauncherCModIssue issue;
                    memset(&issue, 0, sizeof issue);
                    if (!mods->failed_package_get(mods->user_data, i, &issue)) continue;
                    issue.message[sizeof issue.message - 1] = '\0';
                    issue.resource[sizeof issue.resource - 1] = '\0';
                    ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
                    ImGui::TextUnformatted(issue.message);
                    ImGui::PopStyleColor();
                    if (issue.resource[0]) ImGui::TextWrapped("%s", issue.resource);
                }
            }
            ImGui::Separator();
            ImGui::Spacing();
        }
    }
    if (!mod_features_provided(mods)) {
        draw_mod_packages(m, t);
        return;
    }
    if (ImGui::RadioButton("Features", m->mods_tab == 0)) m->mods_tab = 0;
    launcher_ui_record_item("Features");
    ImGui::SameLine();
    if (ImGui::RadioButton("Installed packages", m->mods_tab == 1)) m->mods_tab = 1;
    launcher_ui_record_item("Installed packages");
    if (m->mods_tab == 1) draw_mod_packages(m, t);
    else draw_mod_features(m, t);
}

void draw_credits(const LauncherModel* m, const LauncherTheme& t) {
    ImGui::BeginChild("credits_page", ImVec2(0, 0), true);
    eyebrow("CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
    const char* text = m->host.credits_text && m->host.credits_text[0]
                           ? m->host.credits_text
                           : "Credits have not been supplied for this title.";
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

void draw_view(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    switch (m->view) {
    case LAUNCHER_VIEW_DASHBOARD: draw_dashboard(view, m, t, ImGui::GetMainViewport()->Size.x); break;
    case LAUNCHER_VIEW_SETTINGS: draw_settings(view, m, t); break;
    case LAUNCHER_VIEW_CONTROLLER:
        if (const LauncherPanel* p =
                find_composed(m->profile ? m->profile->controller_panels : nullptr, "controller_config", m))
            launcher_panel_draw(p, view, m, t);
        break;
    case LAUNCHER_VIEW_NETPLAY: draw_netplay(m, t); break;
    case LAUNCHER_VIEW_MODS: draw_mods_view(view, m, t); break;
    case LAUNCHER_VIEW_ASSIST_TOOLS: draw_assist_tools(m, t); break;
    case LAUNCHER_VIEW_CREDITS: draw_credits(m, t); break;
    case LAUNCHER_VIEW_LOBBY: draw_lobby(m, t); break;
    case LAUNCHER_VIEW_NETPLAY_MODE: draw_netplay_mode_page(m, t); break;
    case LAUNCHER_VIEW_NETPLAY_SIGNIN: draw_netplay_signin_page(m, t); break;
    default: break;
    }
}

// ---- the launcher's own prompts ----

void centre_next_popup() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

// Opens the popup while the flag is set; true while it is drawn.
bool begin_flag_modal(const char* name, bool open) {
    if (open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    if (!open) return false;
    centre_next_popup();
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void draw_skip_prompt(LauncherModel* m) {
    if (!begin_flag_modal("Skip the launcher on boot?", m->skip_prompt_open)) return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26);
    ImGui::TextUnformatted(launcher_skip_prompt_text());
    ImGui::PopTextWrapPos();
    if (lk_button("Cancel", ImVec2(120, 0))) launcher_model_skip_cancel(m);
    ImGui::SameLine();
    if (lk_button("Skip on Boot", ImVec2(140, 0))) launcher_model_skip_confirm(m);
    if (lk_dialog_cancel_key()) launcher_model_skip_cancel(m);
    if (!m->skip_prompt_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_restore_prompt(LauncherModel* m) {
    if (!begin_flag_modal("Restore default settings?", m->restore_prompt_open)) return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26);
    ImGui::TextUnformatted("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                           "and save states are not changed.");
    ImGui::PopTextWrapPos();
    if (lk_button("Cancel", ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
    ImGui::SameLine();
    if (lk_button("Restore Defaults", ImVec2(150, 0))) launcher_model_restore_defaults(m);
    if (lk_dialog_cancel_key()) launcher_model_cancel_restore_defaults(m);
    if (!m->restore_prompt_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Netplay view following: the lobby view while in a lobby.
void follow_netplay(LauncherModel* m) {
    if (!m->netplay_enabled) return;
    const VuvaziLauncherCNetplayCallbacks* np = m->host.netplay;
    bool in_lobby = false;
    if (np && np->in_lobby) in_lobby = np->in_lobby(np->user_data) != 0;
    if (in_lobby && m->view != LAUNCHER_VIEW_LOBBY) {
        launcher_model_set_view(m, LAUNCHER_VIEW_LOBBY);
    } else if (!in_lobby && m->view == LAUNCHER_VIEW_LOBBY) {
        np_clear_lobby_state(m);
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    }
}

// Driver operations on the real model.
const LauncherDebugOps kModelOps = {
    [](void* m) { return (int)((LauncherModel*)m)->exit_code; },
    [](void* m, int code) { ((LauncherModel*)m)->exit_code = code; },
    [](void* m, int view) {
        auto* model = (LauncherModel*)m;
        if (view == LAUNCHER_VIEW_NETPLAY) model->np_list_requested = false;
        launcher_model_set_view(model, view);
    },
    [](void* m, int player) { ((LauncherModel*)m)->selected_player = player; },
    [](void* m, int row) { launcher_model_begin_capture((LauncherModel*)m, row); },
    [](void* m, int hotkey) { launcher_model_begin_hk_capture((LauncherModel*)m, hotkey); },
};

}  // namespace

// ---- pure rules ----

void launcher_scale_mouse_event(SDL_Event* e, float ratio) {
    if (!e || ratio == 1.0f || ratio <= 0) return;
    if (e->type == SDL_MOUSEMOTION) {
        e->motion.x = (Sint32)(e->motion.x / ratio);
        e->motion.y = (Sint32)(e->motion.y / ratio);
        e->motion.xrel = (Sint32)(e->motion.xrel / ratio);
        e->motion.yrel = (Sint32)(e->motion.yrel / ratio);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        e->button.x = (Sint32)(e->button.x / ratio);
        e->button.y = (Sint32)(e->button.y / ratio);
    }
}

size_t launcher_frame_event_count(const SDL_Event* events, size_t count) {
    if (!events) return 0;
    // The events come between two frames, and what was held back last frame
    // comes first: the rule over this frame's events alone is the whole rule.
    UiKeyTaps taps;
    for (size_t i = 0; i < count; ++i)
        if (!ui_key_taps_offer(taps, events[i], UiKeyClock{})) return i;
    return count;
}

bool launcher_event_arms_pad_nav(const SDL_Event* e) {
    return e && (e->type == SDL_JOYBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONDOWN);
}

bool launcher_pad_nav_wanted(bool armed, const LauncherModel* m) {
    return armed && m && !capture_running(m) && !m->map_all;
}

std::string launcher_brand_image_path(const LauncherModel* m) {
    const LauncherSystemProfile* prof = m ? m->profile : nullptr;
    if (!prof || !prof->brand_image) return img("brand_mark.tga");
    if (!prof->brand_image[0]) return "";
    return img(prof->brand_image);
}

std::string launcher_pad_image_path(const LauncherModel* m) {
    const LauncherSystemProfile* prof = m ? m->profile : nullptr;
    return img(prof && prof->pad_image && prof->pad_image[0] ? prof->pad_image : "pad.tga");
}

bool launcher_pad_picture_is_32bit(const char* path) {
    FILE* f = path ? host_open_read(path, ~size_t(0)) : nullptr;
    if (!f) return false;
    unsigned char header[18];
    const bool read = fread(header, 1, sizeof header, f) == sizeof header;
    fclose(f);
    return read && header[16] == 32;
}

const char* launcher_skip_prompt_text(void) {
    return "The launcher will no longer appear - the game boots straight in. To open it again, choose \"Return to "
           "launcher\" on the System page of the game's menu (Esc), or start the game with KESTRUN_LAUNCHER=1 in the "
           "environment. To show it on every boot again, untick this box there, or set launcher.skip=0 in "
           "runtime_prefs.ini.";
}

void launcher_nav_start(void) {
    // The toolkit starts with its focus highlight off and, while it is off,
    // lets no key press the focused control; PLAY shows its ring from the
    // first frame, so the keys must press it from the first frame too.
    if (ImGui::GetCurrentContext()) GImGui->NavDisableHighlight = false;
}

namespace {

int s_tab_step = 0;             // +1 next control, -1 previous, taken from this frame's keys
UiKeyMods s_key_mods;           // the modifiers as the key events went
bool s_focus_alive = false;     // the focused control was drawn last frame
ImGuiID s_tab_landing_from = 0;  // the control a step started from
bool s_tab_landing = false;
int s_tab_landing_frame = 0;
int s_tab_skips = 0;            // disabled controls stepped over by this step
// Frames left in which the control a step landed on is scrolled into view
// again. The toolkit scrolls to it once, within the page's height as the
// frame before measured it; a card out of sight was drawn short then (its
// controls skipped), so that scroll stops before the control on a small
// screen.
int s_follow_frames = 0;
ImGuiID s_follow_id = 0;

// A list (a combo's, a menu's) is open over the page or dialog: the arrows
// are its own.
bool list_open() {
    ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.Size == 0) return false;
    const ImGuiWindow* top = g.OpenPopupStack.back().Window;
    return top && !(top->Flags & ImGuiWindowFlags_Modal);
}

// Takes a key the step uses from the toolkit for this frame; true when it
// was down.
bool take_key(ImGuiIO& io, int index) {
    if (index < 0 || index >= (int)IM_ARRAYSIZE(io.KeysDown) || !io.KeysDown[index]) return false;
    io.KeysDown[index] = false;
    return true;
}

}  // namespace

void launcher_nav_keys(ImGuiIO& io) {
    // Return and keypad Enter press the focused control as Space does (the
    // toolkit keeps them for text fields only); a field being typed into
    // keeps them.
    if (!io.WantTextInput && (io.KeysDown[SDL_SCANCODE_RETURN] || io.KeysDown[SDL_SCANCODE_KP_ENTER]))
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    s_tab_step = 0;
    if (!ImGui::GetCurrentContext()) return;
    s_focus_alive = GImGui->NavId != 0 && GImGui->NavIdIsAlive;
    if (io.WantTextInput) return;
    // Tab and Shift+Tab step to the next and the previous control (this
    // toolkit's own Tab visits text fields and sliders only, and hides the
    // focus). Each press (and each repeat the keyboard makes) is one step.
    if (take_key(io, SDL_SCANCODE_TAB)) s_tab_step = io.KeyShift ? -1 : 1;
    // The arrows step through the controls in the same order: the
    // toolkit's own arrows keep to the card that has the focus. An open list
    // keeps its arrows, and so does a slider being moved (Left, Right).
    if (list_open()) return;
    const bool tweaking = GImGui->ActiveId != 0;
    if (take_key(io, io.KeyMap[ImGuiKey_DownArrow])) s_tab_step = 1;
    if (take_key(io, io.KeyMap[ImGuiKey_UpArrow])) s_tab_step = -1;
    if (!tweaking && take_key(io, io.KeyMap[ImGuiKey_RightArrow])) s_tab_step = 1;
    if (!tweaking && take_key(io, io.KeyMap[ImGuiKey_LeftArrow])) s_tab_step = -1;
}

namespace {

// The window the keys move in: the open dialog, else the launcher's.
ImGuiWindow* focus_root() {
    if (ImGuiWindow* modal = ImGui::GetTopMostPopupModal()) return modal;
    return ImGui::FindWindowByName("##launcher");
}

// Starts a step from the focused control, or, when it is gone (a page
// left, a click on empty space), from the first or the last control.
void submit_step(int dir, bool from_focus) {
    ImGuiContext& g = *GImGui;
    if (!from_focus || !g.NavWindow || !g.NavWindow->WasActive) {
        if (ImGuiWindow* root = focus_root()) g.NavWindow = root;
    }
    if (!g.NavWindow) return;
    // A slider being moved by the keys lets go as the focus leaves it.
    if (g.ActiveId != 0 && g.ActiveId == g.NavId) ImGui::ClearActiveID();
    // The toolkit's focus order (the order the controls are drawn in, which
    // is reading order here) over every control, not only text fields and
    // sliders; past the last one it comes round to the first.
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, dir > 0 ? ImGuiDir_Down : ImGuiDir_Up,
                                ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi,
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    g.NavTabbingDir = dir;
    // Forward, counting starts at the focused control; without one the
    // first control is the step's end. Backward, the last control before
    // the focused one (or the last of all) is.
    g.NavTabbingCounter = from_focus || dir < 0 ? -1 : 1;
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    s_tab_landing_from = from_focus ? g.NavId : 0;
    s_tab_landing = true;
    s_tab_landing_frame = g.FrameCount;
}

// The control a step landed on was drawn disabled, or asked to be passed by.
bool landed_on_disabled() {
    ImGuiContext& g = *GImGui;
    for (const ImGuiNavItemData* r : {&g.NavMoveResultLocal, &g.NavTabbingResultFirst})
        if (r->ID != 0 && r->ID == g.NavId) return (r->InFlags & (ImGuiItemFlags_Disabled | ImGuiItemFlags_NoNav)) != 0;
    return false;
}

int s_landing_dir = 0;

// The focus a page had when another was opened from it.
struct LeftFocus {
    int view;
    ImGuiID id, window, focus_scope;
    ImGuiNavLayer layer;
};
std::vector<LeftFocus> s_pages_left;
int s_nav_view = -1;
// A page stepped back to: its focus goes back at the next frame's start.
// The window it sat in may not have been drawn this frame, and the toolkit
// moves the focus off a window not drawn as the next frame starts.
bool s_focus_back = false;
LeftFocus s_focus_back_to{};
bool s_focus_back_shown = false;

// The page's focus back on its control; true when it was.
bool give_focus_back() {
    if (!s_focus_back) return false;
    s_focus_back = false;
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::FindWindowByID(s_focus_back_to.window);
    if (!window || !s_focus_back_to.id) return false;
    g.NavWindow = window;
    g.NavId = s_focus_back_to.id;
    g.NavLayer = s_focus_back_to.layer;
    g.NavFocusScopeId = s_focus_back_to.focus_scope;
    window->NavLastIds[s_focus_back_to.layer] = s_focus_back_to.id;
    g.NavInitRequest = false;
    g.NavDisableHighlight = !s_focus_back_shown;
    return true;
}

}  // namespace

void launcher_nav_view(int view) {
    if (!ImGui::GetCurrentContext() || view == s_nav_view) return;
    ImGuiContext& g = *GImGui;
    const int from = s_nav_view;
    s_nav_view = view;
    s_focus_back = false;
    if (from < 0) return;
    for (size_t i = s_pages_left.size(); i-- > 0;) {
        if (s_pages_left[i].view != view) continue;
        s_focus_back_to = s_pages_left[i];
        s_pages_left.resize(i);
        s_focus_back = true;
        s_focus_back_shown = !ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        return;
    }
    // Pages are opened a few deep at most; the oldest is let go past that.
    if (s_pages_left.size() >= 8) s_pages_left.erase(s_pages_left.begin());
    s_pages_left.push_back({from, g.NavId, g.NavWindow ? g.NavWindow->ID : 0, g.NavFocusScopeId, g.NavLayer});
}

void launcher_nav_tab(void) {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiContext& g = *GImGui;
    // A step round the page's end takes the toolkit a second frame; one
    // that found nothing is forgotten.
    if (s_tab_landing && g.FrameCount - s_tab_landing_frame > 4) s_tab_landing = false;
    // A step landed this frame: the focus it landed on is where the next
    // step starts, though it was not drawn yet when the keys were read (a
    // second Tab a frame after the first on a page with no focus).
    bool landed = false;
    if (s_tab_landing && g.NavId != s_tab_landing_from) {
        landed = g.NavId != 0;
        // The control a step landed on is only focused, not started: a
        // slider does not turn into a text field, a text field waits for
        // Return.
        if (g.NavActivateInputId == g.NavId) g.NavActivateInputId = 0;
        if (g.ActiveId != 0 && g.ActiveId == g.NavId) ImGui::ClearActiveID();
        s_tab_landing = false;
        // A disabled control is stepped over (a page of them all ends the
        // search).
        if (landed_on_disabled() && s_tab_skips++ < 64) {
            submit_step(s_landing_dir, true);
            return;
        }
    }
    const bool focus_back = give_focus_back();
    // The control a step landed on, or the one a page gave the focus back
    // to (the page it is on opens scrolled to its top), is kept in view.
    if (landed || focus_back) {
        s_follow_frames = 3;
        s_follow_id = g.NavId;
    }
    if (s_follow_frames > 0) {
        --s_follow_frames;
        ImGuiWindow* w = g.NavWindow;
        if (w && g.NavId == s_follow_id && g.NavLayer == ImGuiNavLayer_Main)
            ImGui::ScrollToRect(w, ImGui::WindowRectRelToAbs(w, w->NavRectRel[g.NavLayer]),
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    }
    if (!s_tab_step) return;
    s_tab_skips = 0;
    s_landing_dir = s_tab_step;
    submit_step(s_tab_step, s_focus_alive || focus_back || landed);
    s_tab_step = 0;
}

const char* launcher_backend_name(void) { return "Dear ImGui"; }
int launcher_backend_frames_drawn(void) { return s_frames_drawn; }

void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
    if (model) launcher_debug_step_ops(platform, &kModelOps, model);
}

// ---- the frame ----

void launcher_frame_body(LauncherModel* m, const LauncherTheme& t) {
    LauncherViewState& view = launcher_view_state();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    follow_netplay(m);
    draw_header(view.pictures, m, t);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92);
    // The keys move from control to control across the pages' cards and
    // columns, never onto a card as a whole.
    ImGui::BeginChild("body", ImVec2(ImGui::GetContentRegionAvail().x, body_h), false, ImGuiWindowFlags_NavFlattened);
    draw_view(view, m, t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_footer(m, t);
    draw_setup_wizard(view, m, t);
    draw_bios_confirm_modal(m, t);
    draw_bios_play_prompt(m, t);
    draw_pgo_confirm_modal(m, t);
    draw_fmv_timing_confirm_modal(m, t);
    draw_builtin_rom_picker(view.picker, m, t);
    draw_skip_prompt(m);
    draw_netplay_modals(m, t);
    draw_restore_prompt(m);
    if (m->host.tpak_port_count > 0) draw_tpak_dialog(view, m, t);
    ImGui::End();
}

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& theme) {
    if (!p || !m || !p->window || !p->gl_context) return 2;
    launcher_boot_timing_mark("lkv:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    const char* nav_always = SDL_getenv("LNG_NAV_ALWAYS");
    s_nav_always = nav_always && nav_always[0] == '1';
    launcher_nav_start();
    s_pad_nav_armed = false;
    s_key_mods = UiKeyMods{};
    s_pages_left.clear();
    s_nav_view = -1;
    s_focus_back = false;
    g_th = &theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 100");
    // The back-end's set-up probes desktop-only state on an ES context.
    while (glGetError() != GL_NO_ERROR) {
    }
    launcher_boot_timing_mark("lkv:imgui_gl_ready");
    LauncherViewState& view = launcher_view_state();
    load_pictures(view.pictures, m);
    launcher_boot_timing_mark("lkv:textures_loaded");
    const std::string fonts[4] = {asset("assets/fonts/LatoLatin-Regular.ttf"),
                                  launcher_japanese_font(asset("assets/fonts/NotoSansJP-Subset.ttf").c_str()),
                                  asset("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                                  asset("assets/fonts/OpenMoji-black-glyf.ttf")};
    launcher_debug_init();
    vuvazi_moderation_load(asset("").c_str());
    const char* smoke = SDL_getenv("LNG_SMOKE_FRAMES");
    const int frame_limit = smoke ? atoi(smoke) : 0;

    int frames = 0;
    s_frames_drawn = 0;
    float built_scale = -1;
    bool swapped = false;
    std::vector<SDL_Event> held_back;
    if (m->exit_code == 0) {
        while (!p->quit_requested) {
            if (frame_limit > 0 && ++frames > frame_limit) {
                m->exit_code = 2;
                break;
            }
            // The events held back last frame come first; with some held
            // back the loop does not wait for new ones.
            std::vector<SDL_Event> events;
            events.swap(held_back);
            SDL_Event e;
            if (!events.empty() ? SDL_PollEvent(&e) : SDL_WaitEventTimeout(&e, 16)) {
                do events.push_back(e);
                while (SDL_PollEvent(&e));
            }
            const size_t now = launcher_frame_event_count(events.data(), events.size());
            held_back.assign(events.begin() + (std::ptrdiff_t)now, events.end());
            for (size_t i = 0; i < now; ++i) {
                SDL_Event& ev = events[i];
                launcher_scale_mouse_event(&ev, p->mouse_ratio);
                if (ev.type == SDL_QUIT || ev.type == kHostQuitEvent) p->quit_requested = true;
                ui_keys_arrived(s_key_mods, ev);
                if (try_capture(m, &ev)) {
                    // A key let go still reaches the toolkit: the Return that
                    // started a capture would otherwise stay held there, and
                    // the next Return would press nothing.
                    if (ev.type == SDL_KEYUP) {
                        ImGui_ImplSDL2_ProcessEvent(&ev);
                        ui_keys_took_event(ev, io);
                    }
                    continue;
                }
                if (launcher_event_arms_pad_nav(&ev)) s_pad_nav_armed = true;
                ImGui_ImplSDL2_ProcessEvent(&ev);
                ui_keys_took_event(ev, io);
            }
            launcher_platform_refresh_metrics(p);
            if (!launcher_platform_window_room(p, &m->game_room_w, &m->game_room_h)) m->game_room_w = m->game_room_h = 0;
            if (p->ui_scale != built_scale || emoji_atlas_dirty() || launcher_font_glyphs_dirty()) {
                apply_scale(theme, p->ui_scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(),
                            fonts[3].c_str());
                built_scale = p->ui_scale;
                if (!swapped) launcher_boot_timing_mark("lkv:fonts_built");
            }
            LauncherGamepads& pads = view.gamepads;
            pads.count = launcher_input_poll(pads.pads, LAUNCHER_MAX_GAMEPADS, m->host.offers_gyro ? 1 : 0);
            launcher_binds_sync_psx_pad_sources(m, pads.pads, pads.count);
            launcher_binds_hydrate_snes_pad_names(m, pads.pads, pads.count);
            poll_pad_capture(m);

            ImGui_ImplOpenGL3_NewFrame();
            if (launcher_pad_nav_wanted(s_pad_nav_armed, m)) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
            else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
            ImGui_ImplSDL2_NewFrame();
            ui_keys_begin_frame(s_key_mods, io);
            launcher_nav_keys(io);
            if (p->mouse_ratio != 1.0f && p->ui_width > 0 && p->ui_height > 0) {
                if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
                    io.DisplaySize = ImVec2(0, 0);
                } else {
                    io.DisplaySize = ImVec2((float)p->ui_width, (float)p->ui_height);
                    io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
                    const char* driver = SDL_GetCurrentVideoDriver();
                    bool global = false;
                    for (const char* d : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
                        global = global || (driver && strncmp(driver, d, strlen(d)) == 0);
                    if (global && SDL_GetKeyboardFocus() == p->window) {
                        int gx = 0, gy = 0, wx = 0, wy = 0;
                        SDL_GetGlobalMouseState(&gx, &gy);
                        SDL_GetWindowPosition(p->window, &wx, &wy);
                        io.MousePos = ImVec2((gx - wx) / p->mouse_ratio, (gy - wy) / p->mouse_ratio);
                    }
                }
            }
            ImGui::NewFrame();
            launcher_nav_tab();
            if (s_nav_always) GImGui->NavDisableHighlight = false;
            launcher_frame_body(m, theme);
            launcher_nav_view(m->view);
            ImGui::Render();
            glViewport(0, 0, p->drawable_width, p->drawable_height);
            glClearColor(theme.clear.r, theme.clear.g, theme.clear.b, theme.clear.a);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            launcher_debug_step(p, m);
            launcher_platform_present(p);
            ++s_frames_drawn;
            if (!swapped) {
                swapped = true;
                launcher_boot_timing_mark("lkv:first_swap");
            }
            if (m->exit_code != 0) break;
        }
    }

    launcher_input_shutdown();
    free_pictures(view.pictures);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    if (p->quit_requested && m->exit_code == 0) m->exit_code = 2;
    if (m->exit_code == 1 || m->exit_code == 3)
        launcher_binds_prepare_psx_launch(m, view.gamepads.pads, view.gamepads.count);
    return m->exit_code;
}
