// The game card: box art (or a drawn cartridge), the verdict line or the
// disc verdict block, the file facts, the Browse button, the status line,
// the MSU-1 offer and the save row.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/host_shell.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"

namespace {

// Draws the game card from the model each frame and turns clicks into model or picker requests.
// The plain functions for art height, button label, dialog title and verdict text compute the
// card's choices without drawing, and draw_game_panel uses their results. It stacks artwork,
// verdict, file facts, Browse button, status text, MSU-1 offer and save row; disc media take the
// verdict block with its checklist, other media a single verdict line. Layout follows the ImGui
// cursor, so draw order is screen order, and style pushes and begun tables or children must be
// closed in the same pass.
ImU32 u32(const LauncherColor& c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }
ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
// Fixed colour of the failed-disc heading; the other verdict headings take theirs from the theme.
const LauncherColor kRed = {0.945f, 0.322f, 0.322f, 1.0f};

// Accepts a null model, and falls back to "ROM" when the host gives no media label or an empty
// one, so the callers can format the result without a check.
const char* noun(const LauncherModel* m) {
    return m && m->host.media_label && m->host.media_label[0] ? m->host.media_label : "ROM";
}

bool is_disc(const LauncherModel* m) { return m && m->profile && m->profile->media_is_disc; }

// A remembered file that is no longer there (moved, deleted, an unplugged
// drive): the card says so instead of judging contents it cannot read.
bool rom_file_missing(const LauncherModel* m) {
    // The error_code overload keeps a failed lookup from throwing; such a failure returns false
    // from exists() and so counts as missing. The path is read as UTF-8. This asks the file system
    // on every call, and drawing a cartridge card calls it each frame.
    if (!m || !m->rom_chosen) return false;
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::u8path(m->rom_path), ec);
}

// Returns 0 for "no number to show": fewer than two discs, or no disc selected. Callers add the
// number to their text only when it is above 0.
int selected_disc_number(const LauncherModel* m) {
    if (launcher_model_disc_count(m) < 2) return 0;
    const int sel = launcher_model_disc_selected(m);
    return sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
}

// ImGui adds the item spacing after the dummy, so that part is taken off first: with a spacing of
// 4, gap(10) places a 6 pixel dummy and moves the cursor by 10. A gap smaller than the spacing
// still moves by the whole spacing.
void gap(float h) { ImGui::Dummy(ImVec2(0, std::max(0.0f, h - ImGui::GetStyle().ItemSpacing.y))); }

void draw_cartridge(const LauncherTheme& t, float W, float A) {
    // The cartridge keeps its 0.72 width to height ratio until the column is narrower; then only
    // the width shrinks. With A = 300 and W = 400 it is 216 wide and starts 92 pixels in.
    const float w = std::min(W, 0.72f * A);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - w) / 2);
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + A);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, u32(t.panel_raised), 6);
    dl->AddRect(a, b, u32(t.border), 6, 0, 1);
    const float D = 0.52f * w, E = 1.04f * D;
    const float l = a.x + (w - D) / 2, top = a.y + (A - E) / 2;
    dl->AddRectFilled(ImVec2(l, top), ImVec2(l + D, top + E), u32(t.accent_dark), 0.1f * D);
    // Three bars start at 0.20, 0.44 and 0.68 of the body's width and are 0.12 wide, so the last
    // ends at 0.80 and the row is symmetric. They rise 5% above the body and reach 10% into it.
    for (int i = 0; i < 3; ++i) {
        const float x = l + (0.2f + 0.24f * i) * D;
        dl->AddRectFilled(ImVec2(x, top - 0.05f * E), ImVec2(x + 0.12f * D, top + 0.1f * E), u32(t.accent), 0.03f * D);
    }
    dl->AddRectFilled(ImVec2(l + 0.16f * D, top + 0.3f * E), ImVec2(l + D - 0.16f * D, top + E - 0.16f * E),
                      u32(t.panel), 0.04f * D);
    // Draw-list shapes do not move the layout cursor; this dummy claims their area so the next
    // item lands below the picture.
    ImGui::Dummy(ImVec2(w, A));
}

void draw_boxart(const LauncherTexture& boxart, const LauncherTheme& t, float W, float A) {
    // Fits the picture to height A first and falls back to the column width if that is too wide. A
    // 512x256 picture with A = 248 and W = 300 would be 496 wide, so it becomes 300x150. The
    // caller must have checked that both picture sizes are above zero, as each is a divisor.
    float w = A * boxart.width / boxart.height, h = A;
    if (w > W) {
        w = W;
        h = W * boxart.height / boxart.width;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - w) / 2);
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddImageRounded((ImTextureID)(intptr_t)boxart.id, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    dl->AddRect(a, b, u32(t.border), 4, 0, 1);
    ImGui::Dummy(ImVec2(w, h));
}

// Centres a mark (or icon) of width `icon_w`, 6 pixels and the text in W.
void centre_line(float W, float icon_w, const char* text) {
    // The 6 must match the SameLine(0, 6) the callers put between mark and text, or the line sits
    // off centre. A line wider than W stays at the left edge instead of moving out of the card.
    const float tw = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (W - (icon_w + 6 + tw)) / 2));
}

void meta_table(LauncherModel* m, const LauncherTheme& t, bool region_row) {
    // EndTable may be called only after BeginTable returned true, hence the early return. With two
    // columns, kv_row leaves out its mark cell.
    if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // The host's region describes its game, not a file that is not there.
    if (region_row && m->host.region && m->host.region[0] && !rom_file_missing(m))
        kv_row("Region", m->host.region, t, false, false);
    kv_row("File", m->rom_chosen ? m->rom_display_name : "", t, false, false);
    ImGui::EndTable();
}

}  // namespace

// ---- the card's decisions ----

float game_card_art_height(const LauncherModel* m, float available) {
    // Reserves room for what is drawn below the art and gives the art the rest, held to 248..368.
    // A disc card with two discs and a save reserves 318 + 62 + 96 = 476, so 800 available pixels
    // leave 324. A plain cartridge card would get 602 and is capped at 368; passing 0 gives the
    // minimum of 248.
    float reserve = is_disc(m) ? 318 : 198;
    if (launcher_model_disc_count(m) > 1) reserve += 62;
    if (m && m->has_save) reserve += 96;
    if (m && m->host.password_text_path && m->host.password_text_path[0]) reserve += 96;
    // Equals the offer's height in draw_game_panel: a gap of 10 plus a child of 188. Change both
    // together.
    if (m && m->msu1_offer_pending) reserve += 198;
    return std::clamp(available - reserve, 248.0f, 368.0f);
}

std::string game_card_button_label(const LauncherModel* m) {
    // snprintf cuts a long translation to fit the buffer and still terminates it, so strlen below
    // stays under 48 and the suffix always has at least the terminator's room. A "Disc" label with
    // disc 2 selected and an SBI resolver gives "Browse For Disc 2 / SBI" in English.
    char out[48];
    const int n = selected_disc_number(m);
    const char* browse = launcher_i18n_text("Browse For");
    const char* word = launcher_i18n_text(noun(m));
    if (n > 0) snprintf(out, sizeof out, "%s %s %d", browse, word, n);
    else snprintf(out, sizeof out, "%s %s", browse, word);
    if (m && m->host.resolve_sbi) {
        const size_t len = strlen(out);
        snprintf(out + len, sizeof out - len, "%s", " / SBI");
    }
    return out;
}

// Unlike the button label, this text is not passed through translation here, and the SBI suffix
// appears only when there is no disc number.
std::string game_card_dialog_title(const LauncherModel* m) {
    char out[64];
    const int n = selected_disc_number(m);
    if (n > 0) snprintf(out, sizeof out, "Select %s %d", noun(m), n);
    else snprintf(out, sizeof out, "Select %s%s", noun(m), m && m->host.resolve_sbi ? " / SBI" : "");
    return out;
}

std::string game_card_verdict_text(const LauncherModel* m) {
    char out[64];
    // The order matters: a missing file is reported before the verified state is asked for, so an
    // earlier verification cannot hide that the file has gone.
    if (!m || !m->rom_chosen) snprintf(out, sizeof out, "No %s loaded", noun(m));
    else if (rom_file_missing(m)) snprintf(out, sizeof out, "%s file missing", noun(m));
    else if (launcher_model_rom_verified(m)) snprintf(out, sizeof out, "%s verified", noun(m));
    else snprintf(out, sizeof out, "%s not recognized", noun(m));
    return out;
}

// ---- widgets ----

void state_mark(bool ok, const LauncherTheme& t) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Maps fractions of a square one text line high to screen pixels, so the mark scales with the
    // font: at a line height of 20 the tick bends at (8, 15.2) from the corner.
    auto P = [&](float x, float y) { return ImVec2(o.x + x * h, o.y + y * h); };
    if (ok) {
        dl->AddLine(P(0.16f, 0.5f), P(0.4f, 0.76f), u32(t.success), 2);
        dl->AddLine(P(0.4f, 0.76f), P(0.84f, 0.24f), u32(t.success), 2);
    } else {
        dl->AddLine(P(0.22f, 0.26f), P(0.78f, 0.74f), u32(t.warning), 2);
        dl->AddLine(P(0.78f, 0.26f), P(0.22f, 0.74f), u32(t.warning), 2);
    }
    ImGui::Dummy(ImVec2(h, h));
    launcher_ui_record_item(ok ? "state_mark:ok" : "state_mark:bad");
}

// Must be called inside an open table. The third cell is entered only when the table has more than
// two columns, and stays empty when show_mark is false; `ok` then has no effect.
void kv_row(const char* key, const char* value, const LauncherTheme& t, bool show_mark, bool ok) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted(launcher_i18n_text(key));
    ImGui::PopStyleColor();
    char rec[96];
    // The recorded name uses the untranslated key, so it stays the same in every language. Names
    // beyond 95 bytes are cut.
    snprintf(rec, sizeof rec, "kv:%s", key);
    launcher_ui_record_item(rec);
    ImGui::TableNextColumn();
    launcher_font_note_text(value);
    ImGui::TextUnformatted(value ? value : "");
    snprintf(rec, sizeof rec, "kv:%s=%s", key, value ? value : "");
    launcher_ui_record_item(rec);
    if (ImGui::TableGetColumnCount() > 2) {
        ImGui::TableNextColumn();
        if (show_mark) state_mark(ok, t);
    }
}

bool lk_item_hovered_delayed(void) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    // The hovered-item timer runs for enabled items; a disabled one counts
    // from the moment the mouse rests on it.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // One clock is shared by all callers, and an item with a different ID restarts it. Call this
    // directly after the item in question, since it reads ImGui's last-item data.
    static ImGuiID s_id = 0;
    static double s_since = 0;
    const ImGuiID id = g.LastItemData.ID;
    if (id != s_id) {
        s_id = id;
        s_since = ImGui::GetTime();
    }
    // Either timer is enough. A disabled button first hovered at 10.0 seconds reports true from
    // about 10.4, although ImGui's own timer may not have run for it.
    return g.HoveredIdTimer >= 0.40f || ImGui::GetTime() - s_since >= 0.40;
}

void lk_link(const char* text, const char* url) {
    if (!text) return;
    // The null test comes first because the later tests read the string. A target that is refused
    // or has no colon is shown as plain text, without hover or click handling.
    if (!url || !gb_host_shell_target_allowed(url) || strchr(url, ':') == nullptr) {
        ImGui::TextUnformatted(text);
        return;
    }
    const LauncherColor hl = g_th ? g_th->highlight : LauncherColor{0.4f, 0.7f, 1, 1};
    ImGui::PushStyleColor(ImGuiCol_Text, col(hl));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    launcher_ui_record_item(text);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    // The hover and click tests refer to the text drawn above, so no other widget may be added
    // between it and here.
    if (ImGui::IsItemClicked()) gb_host_open_in_shell(url);
}

// ---- the card ----

void panel_game_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    draw_game_panel(view, m, t, view.layout.game_fill_h);
}

void draw_game_panel(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t, bool fill) {
    if (!m) return;
    // lk_end_child runs whether or not the child is visible; only the contents are skipped. Keep
    // early returns out of the body, or the child stays open.
    const bool visible = lk_begin_child("game", 0, !fill, true, 0);
    if (visible) {
        const float W = ImGui::GetContentRegionAvail().x;
        // The height is read before anything is drawn, while it still covers the whole card.
        // Without fill, 0 is passed, which selects the smallest art.
        const float A = game_card_art_height(m, fill ? ImGui::GetContentRegionAvail().y : 0);
        const LauncherTexture& boxart = view.pictures.boxart;
        if (boxart.id && boxart.width > 0 && boxart.height > 0) draw_boxart(boxart, t, W, A);
        else draw_cartridge(t, W, A);
        gap(10);
        if (is_disc(m)) {
            draw_verdict_block(view.pictures, m, t, W);
            gap(10);
            // No region row here, because the verdict block's checklist already has one.
            meta_table(m, t, false);
        } else {
            const bool v = launcher_model_rom_verified(m) != 0;
            const std::string text = game_card_verdict_text(m);
            const bool mark = m->rom_chosen ? v : false;
            centre_line(W, ImGui::GetTextLineHeight(), text.c_str());
            state_mark(mark, t);
            ImGui::SameLine(0, 6);
            ImGui::PushStyleColor(ImGuiCol_Text, col(mark ? t.success : t.warning));
            ImGui::TextUnformatted(text.c_str());
            ImGui::PopStyleColor();
            launcher_ui_record_item(text.c_str());
            gap(10);
            meta_table(m, t, true);
        }
        gap(12);
        const std::string label = game_card_button_label(m);
        if (lk_button(label.c_str(), ImVec2(W, 34))) {
            const std::string title = game_card_dialog_title(m);
            const LauncherSystemProfile* p = m->profile;
            // Pattern list, count and type label are passed together or not at all, so the picker
            // never gets a label or count without its patterns.
            const bool pats = p && p->file_patterns && p->file_pattern_count > 0;
            request_file_picker(view.picker, m, PICK_GAME_FILE, title.c_str(), pats ? p->file_patterns : nullptr,
                                pats ? p->file_pattern_count : 0, pats ? p->file_type_label : nullptr, false);
        }
        if (m->status_text[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
            // A wrap position of 0 wraps at the window's right edge, and the pop must follow
            // before other text is drawn.
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(m->status_text);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
        if (m->msu1_offer_pending) {
            gap(10);
            // Both colours are pushed before BeginChild, which paints the child's background and
            // border with them, and are popped together after EndChild.
            ImGui::PushStyleColor(ImGuiCol_ChildBg, col(t.panel_raised));
            ImGui::PushStyleColor(ImGuiCol_Border, col(t.warning));
            ImGui::BeginChild("msu1_patch_block", ImVec2(W, 198 - 10), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
            ImGui::TextUnformatted("MSU-1 patch available");
            ImGui::PopStyleColor();
            ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(m->host.msu1_help && m->host.msu1_help[0]
                                       ? m->host.msu1_help
                                       : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                         "original is never modified)?");
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            gap(8);
            if (lk_button("Patch ROM", ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
            gap(t.gap_small);
            if (lk_button("Skip (Play Unpatched)", ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
            ImGui::EndChild();
            ImGui::PopStyleColor(2);
        }
        if (m->has_save || (m->host.password_text_path && m->host.password_text_path[0]) ||
            (m->host.password_record_path && m->host.password_record_path[0])) {
            gap(8);
            ImGui::PushStyleColor(ImGuiCol_Separator, col(t.border));
            ImGui::Separator();
            ImGui::PopStyleColor();
            gap(6);
            draw_save_row(view.saves, m, t);
        }
    }
    lk_end_child();
}

// Needs a non-null model, which draw_game_panel guarantees. X is the width in which the heading,
// disc list, table and note are laid out.
void draw_verdict_block(const LauncherPictures& pictures, LauncherModel* m, const LauncherTheme& t, float X) {
    const VuvaziLauncherCDiscInfo& d = m->disc_identity;
    struct Header {
        const char* text;
        const LauncherTexture* icon;
        LauncherColor color;
    } h;
    // Tested before the verdict, so identity data left in the model is not shown when no disc is
    // chosen. Any verdict other than 1, 2 or 3 reads as not recognized.
    if (!m->rom_chosen) h = {"No disc selected", &pictures.verdict_none, t.text_secondary};
    else if (d.verdict == 1) h = {"Disc verified", &pictures.verdict_ok, t.success};
    else if (d.verdict == 2) h = {"Disc verified (warnings)", &pictures.verdict_warn, t.warning};
    else if (d.verdict == 3) h = {"Disc verification failed", &pictures.verdict_bad, kRed};
    else h = {"Disc not recognized", &pictures.verdict_none, t.warning};
    const char* text = launcher_i18n_text(h.text);
    const float ih = 1.35f * ImGui::GetTextLineHeight();
    // Checking the height as well as the id guards the division below. A 40x20 picture at a line
    // height of 20 is drawn 27 high and 54 wide; without a picture the width is taken as square.
    const bool tex = h.icon->id && h.icon->height > 0;
    const float iw = tex ? ih * h.icon->width / h.icon->height : ih;
    centre_line(X, iw, text);
    // Without a picture, a chosen disc gets a drawn tick for verdict 1 and a cross otherwise. With
    // no disc, a blank of the same size keeps the text in place.
    if (tex) ImGui::Image((ImTextureID)(intptr_t)h.icon->id, ImVec2(iw, ih));
    else if (m->rom_chosen) state_mark(d.verdict == 1, t);
    else ImGui::Dummy(ImVec2(iw, ih));
    ImGui::SameLine(0, 6);
    ImGui::PushStyleColor(ImGuiCol_Text, col(h.color));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    launcher_ui_record_item(h.text);
    gap(8);

    const int discs = launcher_model_disc_count(m);
    if (discs > 1) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::TextUnformatted(launcher_i18n_text("Disc Selection"));
        ImGui::PopStyleColor();
        gap(4);
        const int sel = launcher_model_disc_selected(m);
        ImGui::SetNextItemWidth(X);
        // No selection is a negative index, which must not reach the label lookup; the list then
        // shows an empty preview.
        const char* preview = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
        if (ImGui::BeginCombo("##disc_selection", preview ? preview : "")) {
            for (int i = 0; i < discs; ++i) {
                // The index as ID keeps entries apart when two discs have the same label.
                ImGui::PushID(i);
                const char* l = launcher_model_disc_label(m, i);
                if (ImGui::Selectable(l ? l : "", i == sel)) launcher_model_select_disc(m, i);
                if (i == sel) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        gap(10);
    }
    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(X, 0))) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + 18));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    static const char kDash[] = "\xE2\x80\x94";
    // Placeholder rows without marks keep the checklist in view before a disc is chosen. The table
    // has to be ended on this path too.
    if (!m->rom_chosen) {
        for (const char* k : {"Serial", "Region", "ISO header", "SBI File"}) kv_row(k, kDash, t, false, false);
        ImGui::EndTable();
        return;
    }
    // An empty serial or region shows the dash with a warning mark, so a filled field is what
    // counts as good here.
    kv_row("Serial", d.serial[0] ? d.serial : kDash, t, true, d.serial[0] != 0);
    kv_row("Region", d.region[0] ? d.region : kDash, t, true, d.region[0] != 0);
    kv_row("ISO header", d.identified ? "OK" : "Mismatch", t, true, d.identified != 0);
    // 2 means OK and 1 means missing, which gets the warning mark. 0 reads "N/A" with no mark; any
    // other value also reads "N/A" but with the warning mark.
    if (d.disc_extra == 2) kv_row("SBI File", "OK", t, true, true);
    else if (d.disc_extra == 1) kv_row("SBI File", "Missing", t, true, false);
    else kv_row("SBI File", "N/A", t, d.disc_extra != 0, false);
    if (m->netplay_enabled) {
        char n[16];
        snprintf(n, sizeof n, "%d", d.verdict_detail);
        // A positive count is shown as a number; otherwise the row appears with a dash only if
        // there is a note. With neither, there is no row.
        if (d.verdict_detail > 0) kv_row("Tracks", n, t, true, d.check_flags != 0);
        else if (d.disc_note[0]) kv_row("Tracks", kDash, t, true, d.check_flags != 0);
    }
    ImGui::EndTable();
    // Drawn after EndTable so the note can span the full block instead of one cell. It explains
    // the unmet track check, so it is left out once check_flags is set.
    if (m->netplay_enabled && d.disc_note[0] && d.check_flags == 0) {
        gap(4);
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
        // Wrap positions are measured in window coordinates, so the cursor's offset is added to
        // make the text X pixels wide.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + X);
        ImGui::TextUnformatted(d.disc_note);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}
