// The lobby room: seat tables with drag and drop, the memory-card glyph,
// the kick button, the player menu, country flags and the chat panel. The
// rules (drops, kicks, the glyph) are plain functions of the snapshot.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/emoji_raster.h"
#include "launcher/moderation.h"
#include "launcher/views/netplay.h"
#include "launcher/views/netplay_ui.h"

using namespace npui;

namespace {

// Time on the ImGui::GetTime() clock, in seconds, until which seat requests are declined.
// draw_lobby shows a countdown while the clock is below it, so 0 shows nothing.
double s_swap_decline_until = 0;

// The drag source and the drop target in draw_lobby_seat_row must use the same tag, and the data
// behind it is a single int32_t slot number.
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";
// The row-wide drop area, the drag handle and the centring of text and kick button all use this
// height, so they stay aligned when it changes.
constexpr float kRowH = 42;

template <size_t N>
void status(LauncherModel* m, const char (&fmt)[N]) {
    snprintf(m->np_status, sizeof m->np_status, "%s", fmt);
}

// The view and row holding slot `slot`, or false.
bool find_slot(const LobbySeatView* views, int count, int slot, int* view, int* row) {
    for (int v = 0; v < count; ++v) {
        // Slot numbers run across both tables, and a view owns the range from first_slot up to
        // first_slot + rows. With first_slot 4 and 2 rows, slot 5 gives r = 1, while slot 3 gives
        // -1 and is rejected.
        const int r = slot - views[v].first_slot;
        if (r >= 0 && r < views[v].rows) {
            *view = v;
            *row = r;
            return true;
        }
    }
    // The outputs are left untouched here, so a caller must test the result before using them.
    return false;
}

// Requests a seat for the local player: a taken row goes through request_swap, an open one through
// request_seat. A non-zero return from either is reported as a refusal in np_status. `quiet`
// silences only the "is taken" message, not the failure messages.
void ask(LauncherModel* m, const VuvaziLauncherCNetplayCallbacks* np, const LobbySeatView& tv, int row, bool quiet) {
    const int t = tv.first_slot + row;
    if (tv.taken[row]) {
        if (!np->request_swap) {
            // Rows count from 0 but are shown from 1, so row 0 of the table with prefix "P" reads
            // "P1".
            if (!quiet) snprintf(m->np_status, sizeof m->np_status, "%s%d is taken.", tv.prefix, row + 1);
            return;
        }
        if (np->request_swap(np->user_data, t) != 0)
            snprintf(m->np_status, sizeof m->np_status, "Could not ask %s to swap seats.", tv.members[row].name);
        return;
    }
    // A missing callback and a refused request end in the same message.
    if (!np->request_seat || np->request_seat(np->user_data, t) != 0)
        snprintf(m->np_status, sizeof m->np_status, "Could not move to %s%d (seat refused by the host).", tv.prefix,
                 row + 1);
}

// Moves a member by the host's authority instead of asking. `d` is the member's current slot and
// `s` serves only for the error text. move_member is called without a null check, so callers test
// it first.
void move(LauncherModel* m, const VuvaziLauncherCNetplayCallbacks* np, const NetplayMember& s, int d,
          const LobbySeatView& tv, int row) {
    if (np->move_member(np->user_data, d, tv.first_slot + row) != 0)
        snprintf(m->np_status, sizeof m->np_status, "Could not move %s to %s%d.", s.name, tv.prefix, row + 1);
}

// A missing callback counts as "no", so a room that cannot answer keeps its host out of the
// spectator table.
bool host_may_spectate(const VuvaziLauncherCNetplayCallbacks* np) {
    return np->host_may_spectate && np->host_may_spectate(np->user_data) != 0;
}

}  // namespace

double np_swap_decline_until(void) { return s_swap_decline_until; }
void np_set_swap_decline_until(double when) { s_swap_decline_until = when; }

// Decides what dropping slot `d` on a row of a table does. Somebody else's row can be moved only
// by the host. The local player's own row becomes a move or a request, depending on who hosts and
// which tables are involved. Outcomes other than a silent return go through ask, move or a status
// line.
void np_lobby_drop(LauncherModel* m, const LobbySeatView* views, int count, bool local_host, int d, int to_view,
                   int to_row) {
    const auto* np = np_table(m);
    // The view index is checked before it is used to read that view's row count, so the order of
    // these tests matters.
    if (!np || to_view < 0 || to_view >= count || to_row < 0 || to_row >= views[to_view].rows) return;
    const LobbySeatView& tv = views[to_view];
    const int t = tv.first_slot + to_row;
    int sv = 0, sr = 0;
    // The payload names a slot, not a person, so the member is looked up again at drop time. A
    // drop on the same slot, or from a seat that is empty by then, does nothing.
    if (d == t || !find_slot(views, count, d, &sv, &sr) || !views[sv].taken[sr]) return;
    const NetplayMember& s = views[sv].members[sr];
    const bool s_spec = views[sv].spectator_table, t_spec = tv.spectator_table;
    // A guest dropping another player's row gets no message; np_lobby_row_draggable does not offer
    // that drag in the first place.
    if (!s.is_self) {
        if (local_host && np->move_member) move(m, np, s, d, tv, to_row);
        return;
    }
    const char* no_host_spectating = "This room cannot run the match with the host in the spectator table.";
    if (local_host) {
        // Any drop by the host that starts or ends in the spectator table comes here. If the room
        // lets the host spectate, a direct move is preferred and a request is the fallback.
        if (s_spec || t_spec) {
            if (host_may_spectate(np)) {
                if (np->move_member) move(m, np, s, d, tv, to_row);
                else ask(m, np, tv, to_row, false);
            } else if (t_spec) {
                // Only the way into the spectator table is refused. A host who already sits there
                // may still ask for a player seat through the branch below.
                snprintf(m->np_status, sizeof m->np_status, "%s", no_host_spectating);
            } else {
                ask(m, np, tv, to_row, false);
            }
        } else {
            // Between two player seats the host asks like anybody else. `quiet` is set, so a taken
            // seat without swap support leaves the status line alone.
            ask(m, np, tv, to_row, true);
        }
        return;
    }
    // From here on the local player is a guest dragging their own row.
    if (s_spec) {
        if (!tv.taken[to_row]) {
            ask(m, np, tv, to_row, false);
        } else if (tv.members[to_row].is_host) {
            // Swapping with the host would put the host in the spectator seat this player leaves,
            // so the room must allow that first.
            if (host_may_spectate(np)) ask(m, np, tv, to_row, false);
            else snprintf(m->np_status, sizeof m->np_status, "%s", no_host_spectating);
        } else {
            ask(m, np, tv, to_row, false);
        }
    } else {
        // A player aiming at a taken spectator seat is told so when swaps are missing; between
        // player seats the same case stays silent.
        ask(m, np, tv, to_row, !t_spec);
    }
}

// Mirrors the rules in np_lobby_drop, so a row offers a drag only if some callback could act on
// it. Change the two together.
bool np_lobby_row_draggable(const LauncherModel* m, const LobbySeatView& v, int row, bool local_host) {
    const auto* np = np_table(m);
    if (!np || row < 0 || row >= v.rows || !v.taken[row]) return false;
    if (!v.members[row].is_self) return local_host && np->move_member;
    // Any one of the three callbacks is enough for the player's own row, because np_lobby_drop may
    // choose between moving, swapping and asking for an open seat.
    return np->request_seat || np->request_swap || (local_host && np->move_member);
}

// The first test that fails supplies the tooltip. Hosting is tested first, so a guest reads the
// same reason on every row.
NpKickButton np_lobby_kick_button(const LauncherModel* m, const LobbySeatView& v, int row, bool local_host) {
    const auto* np = np_table(m);
    // The range check is part of `taken`, which lets the code below read members[row] once the
    // open-seat case has returned.
    const bool taken = row >= 0 && row < v.rows && v.taken[row];
    if (!local_host) return {false, "Only the host can kick"};
    if (!taken) return {false, v.spectator_table ? "Open seat" : "Open slot"};
    if (v.members[row].is_host) return {false, "Cannot kick the host"};
    if (!np || !np->kick_member) return {false, "Kick unavailable"};
    // An active result implies that the table and kick_member are both present;
    // draw_lobby_seat_row relies on this and calls it without checks.
    return {true, "Kick player"};
}

// Reduces the member's card flags and the host's switch to what the glyph needs: `has` is a card
// that could be brought, `in` is one that is in use, and the tooltip explains the state to this
// particular viewer.
NpMemcardGlyph np_lobby_memcard_glyph(const LauncherModel* m, const NetplayMember& mb, bool local_host) {
    NpMemcardGlyph g{};
    const auto* np = np_table(m);
    // Without a callback to ask, guest cards count as allowed.
    g.allowed = !np || !np->guest_memcards_allowed || np->guest_memcards_allowed(np->user_data) != 0;
    g.has = mb.memcard_capable && mb.memcard_present;
    g.in = g.has && g.allowed && mb.memcard_offered;
    const bool own = mb.is_self != 0;
    // Owners can click whenever they have a card. The host can click to lift the ban, with or
    // without a card present, or to turn off an offered card. With a card present, allowed but not
    // offered, the host's click is dead, because only the owner can offer it.
    g.clickable = (g.has && (own || (local_host && (!g.allowed || mb.memcard_offered)))) ||
                  (!g.has && local_host && !g.allowed);
    const char* name = mb.name;
    if (g.in) {
        snprintf(g.tooltip, sizeof g.tooltip,
                 "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                 "match. The host's slot-2 card is not used.%s",
                 name, g.clickable ? "\nClick to turn it off." : "");
    } else if (!g.allowed) {
        // The ban is explained before the card itself, so a capable guest without a card also
        // reads about the host's switch. Only the host gets the extra line about clicking.
        if (mb.memcard_capable)
            snprintf(g.tooltip, sizeof g.tooltip,
                     "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices "
                     "only.%s",
                     local_host ? "\nClick to allow P2's card." : "");
        else
            snprintf(g.tooltip, sizeof g.tooltip, "%s's launcher cannot bring a memory card (older build).", name);
    } else if (!mb.memcard_capable) {
        snprintf(g.tooltip, sizeof g.tooltip, "%s's launcher cannot bring a memory card (older build).", name);
    } else if (g.has) {
        // Reached when a card is present and allowed but not offered: the owner is invited to turn
        // it on, everyone else is told who can.
        if (own)
            snprintf(g.tooltip, sizeof g.tooltip, "%s",
                     "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for "
                     "games like Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
        else
            snprintf(g.tooltip, sizeof g.tooltip,
                     "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name, name);
    } else if (own) {
        snprintf(g.tooltip, sizeof g.tooltip, "%s",
                 "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
    } else {
        snprintf(g.tooltip, sizeof g.tooltip, "%s has no slot-1 memory card to bring.", name);
    }
    return g;
}

// The same click means two things: owners flip their own offer, while the host flips the room-wide
// permission. Pass the glyph that was drawn, since its `clickable` and `in` decide the action.
void np_lobby_memcard_click(LauncherModel* m, const NetplayMember& mb, const NpMemcardGlyph& g, bool local_host) {
    const auto* np = np_table(m);
    if (!np || !g.clickable) return;
    if (mb.is_self) {
        if (np->set_local_memcard) {
            const int has = np_local_memcard_has_card(m);
            // Any result of the card query that is not above 0 is sent as "no card". The last
            // argument is the new offer, the opposite of the current one: an offered card sends 0.
            np->set_local_memcard(np->user_data, has > 0 ? 1 : 0, mb.memcard_offered ? 0 : 1);
        }
    } else if (local_host && np->set_guest_memcards_allowed) {
        // For the host, a clickable glyph that is not `in` means guest cards are turned off, so
        // sending 1 allows them again.
        np->set_guest_memcards_allowed(np->user_data, g.in ? 0 : 1);
    }
}

// Trims the typed line, runs it through emoji_restore and copies it to `out`, returning false when
// nothing is left to send. Trailing blanks are cut from the editor itself; leading ones are only
// skipped. From "  hi " the editor keeps "  hi" and `out` gets "hi".
bool np_chat_prepare(char editor[256], char* out, size_t out_size) {
    // Guarantees an end for strlen, whatever the caller's buffer holds.
    editor[255] = 0;
    size_t n = strlen(editor);
    while (n && (editor[n - 1] == ' ' || editor[n - 1] == '\t')) editor[--n] = 0;
    const char* p = editor;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return false;
    char restored[EMOJI_RESTORE_SIZE];
    emoji_restore(p, restored);
    // Text longer than out_size is cut, not rejected.
    snprintf(out, out_size, "%s", restored);
    return out[0] != 0;
}

// ---- drawing ----

void np_draw_country_flag(const LauncherTheme& t, const char* code) {
    // The second character is read only if the first is a letter, so an empty string is not read
    // past its end. The casts matter because isalpha is undefined for negative char values.
    if (!code || !isalpha((unsigned char)code[0]) || !isalpha((unsigned char)code[1])) return;
    const char a = (char)toupper((unsigned char)code[0]), b = (char)toupper((unsigned char)code[1]);
    // The sheet draws flags; a rasteriser without text shaping (FreeType
    // here) cannot join two indicators into a flag, so it is not asked.
    if (vuvazi_emoji_flags_has(a, b)) {
        // Each letter becomes a four-byte sequence whose last byte is 0xA6 plus its place in the
        // alphabet. "DE" gives 0xA9 and 0xAA, and Z ends at 0xBF.
        const char cluster[9] = {'\xF0', '\x9F', '\x87', (char)(0xA6 + (a - 'A')),
                                 '\xF0', '\x9F', '\x87', (char)(0xA6 + (b - 'A')), 0};
        char shown[32];
        emoji_display(cluster, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        const char tag[8] = {'f', 'l', 'a', 'g', ':', a, b, 0};
        record(tag);
    } else {
        char text[8];
        snprintf(text, sizeof text, "[%c%c]", a, b);
        plain(text, t.text_secondary);
    }
    if (ImGui::IsItemHovered()) {
        char tip[4] = {a, b, 0, 0};
        tooltip(tip);
    }
    // Leaves the cursor beside the flag for the name that follows. With an unusable code the
    // function returned earlier, so the name starts at the column's edge.
    ImGui::SameLine(0, 6);
}

// Right-click menu for the item drawn just before the call, so call it directly after the name.
// The popup's ID is fixed, which means the caller needs its own PushID per row or line to keep
// menus apart.
void np_player_menu(LauncherModel* m, const LauncherTheme& t, const char* account, const char* name,
                    const char* message_id) {
    if (!m || m->np_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
    remote(name && name[0] ? name : "Player", t.text_secondary, 96);
    ImGui::Separator();
    if (account && account[0]) {
        // Levels as used here: 0 is no action, 1 is ignored, 2 is blocked.
        const int level = vuvazi_moderation_level(account);
        const bool blocked = level == 2;
        char shown_name[64];
        snprintf(shown_name, sizeof shown_name, "%s", name ? name : "");
        ImGui::BeginDisabled(blocked);
        // Ticked at level 1 and 2, since blocking includes ignoring. The entry is disabled while
        // blocked; otherwise it toggles between 0 and 1.
        if (ImGui::MenuItem(launcher_i18n_text("Ignore Player"), nullptr, level != 0))
            vuvazi_moderation_set(account, shown_name, level == 0 ? 1 : 0);
        launcher_ui_record_item("Ignore Player");
        ImGui::EndDisabled();
        // ImGui's plain IsItemHovered reports false for a disabled item, yet one of these two
        // texts is meant for exactly that state.
        if (hovered_any())
            tooltip(blocked ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
        // Unblocking goes to level 0, so a player who was ignored before being blocked does not
        // return to ignored.
        if (ImGui::MenuItem(launcher_i18n_text("Block Player"), nullptr, blocked))
            vuvazi_moderation_set(account, shown_name, blocked ? 0 : 2);
        launcher_ui_record_item("Block Player");
        if (ImGui::IsItemHovered())
            tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
        const auto* np = np_table(m);
        // Reporting needs a message to point at. Seat rows pass a null id, so this entry appears
        // only for chat lines.
        if (np && message_id && message_id[0] && np->report_messages) {
            ImGui::Separator();
            const bool report = ImGui::MenuItem(launcher_i18n_text("Report Message..."));
            launcher_ui_record_item("Report Message...");
            if (report) {
                // The id and name are copied because the dialog outlives this menu and the chat
                // line. Note, error and reason are reset so that nothing carries over from an
                // earlier report.
                snprintf(m->np_report_message_id, sizeof m->np_report_message_id, "%.39s", message_id);
                snprintf(m->np_report_name, sizeof m->np_report_name, "%.63s", name && name[0] ? name : "Player");
                m->np_report_note[0] = 0;
                m->np_report_error[0] = 0;
                m->np_report_reason = 0;
                m->np_report_modal_open = true;
            }
            if (ImGui::IsItemHovered())
                tooltip("Send this line to the server's moderation queue. The server records what IT relayed, not "
                        "text from here.");
        }
        ImGui::Separator();
        if (ImGui::MenuItem(launcher_i18n_text("Moderation list..."))) m->np_moderation_modal_open = true;
    } else {
        // Moderation is stored per account, so without one there is nothing to attach a level to.
        label("Signed-out players cannot be ignored:", t.text_secondary);
        label("there is no account to remember.", t.text_secondary);
    }
    ImGui::EndPopup();
}

// Draws a scrolling log above an input line. Messages come through `io`, while the caller keeps
// `editor`, `serial` and `focus` between frames: the text being typed, the last message scrolled
// to, and a request to focus the input.
void draw_chat_panel(LauncherModel* m, const LauncherTheme& t, const ChatPanelIo& io, const char* id,
                     const char* caption, const char* empty_text, const char* hint, const char* failure_text,
                     char editor[256], uint32_t* serial, bool* focus) {
    ImGui::PushID(id);
    label(caption, t.highlight);
    const ImGuiStyle& st = ImGui::GetStyle();
    // Leaves room for the input line plus 10 pixels. With 320 available and a 20 pixel frame the
    // log gets 290; in a very short panel it stays at 80.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (10 + ImGui::GetFrameHeight()));
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
    ImGui::PushTextWrapPos(0.0f);
    const int count = io.count ? io.count(io.user_data) : 0;
    uint32_t last_serial = *serial;
    bool any = false;
    if (count < 1) {
        label(empty_text, t.text_secondary);
    } else {
        for (int i = 0; i < count; ++i) {
            NetplayChatMessage c;
            // Fields the callback does not fill then read as empty or zero.
            memset(&c, 0, sizeof c);
            if (!io.get || !io.get(io.user_data, i, &c)) continue;
            // Ends every string by force, since a callback may fill an array to its last byte.
            c.sender[sizeof c.sender - 1] = c.text[sizeof c.text - 1] = 0;
            c.sender_account[sizeof c.sender_account - 1] = c.message_id[sizeof c.message_id - 1] = 0;
            // Taken before the ignore test, so a line from an ignored player still counts as new
            // and moves the log to the end.
            last_serial = c.serial;
            any = true;
            // Gives each line its own ID scope; without it all player menus in the log would share
            // one popup.
            ImGui::PushID(i);
            if (c.is_system) {
                remote(c.text, t.text_secondary, 640);
            } else if (c.is_self || !vuvazi_moderation_is_ignored(c.sender_account)) {
                remote(c.sender[0] ? c.sender : "?", c.is_self ? t.success : t.accent, 128);
                // Must stay between the name and the message text, because the menu attaches to
                // the last item drawn.
                if (!c.is_self) np_player_menu(m, t, c.sender_account, c.sender, c.message_id);
                ImGui::SameLine(0, 6);
                char shown[1024];
                emoji_display(c.text, shown, sizeof shown);
                // Chat text is passed unformatted, so a percent sign in it is not taken as a
                // format directive.
                ImGui::TextUnformatted(shown);
                record(c.text);
            }
            ImGui::PopID();
        }
    }
    // Scrolls only when the newest readable message changed, which leaves a reader who scrolled up
    // in peace. Comparing for inequality also covers serials that start over at a lower number.
    if (any && last_serial != *serial) {
        ImGui::SetScrollHereY(1.0f);
        *serial = last_serial;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    (void)st;
    // Reserves the 72 pixel Send button and its 8 pixel gap.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    // SetKeyboardFocusHere acts on the next item, so this has to come right before the input. The
    // flag is cleared so that focus is taken once, not every frame.
    if (*focus) {
        ImGui::SetKeyboardFocusHere();
        *focus = false;
    }
    // The 256 here must match the size of `editor`.
    const bool enter = ImGui::InputTextWithHint("##chat_edit", launcher_i18n_text(hint), editor, 256,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                                emoji_input_callback);
    launcher_ui_record_item("##chat_edit");
    // Enter ends editing in ImGui, so focus is requested for the next frame and the user can keep
    // typing.
    if (enter) *focus = true;
    ImGui::SameLine(0, 8);
    const bool send = lk_button("Send", ImVec2(72, 0));
    if (enter || send) {
        char text[EMOJI_RESTORE_SIZE];
        if (np_chat_prepare(editor, text, sizeof text) && io.send) {
            // The input is cleared only after a successful send. On failure the text stays for
            // another try.
            if (io.send(io.user_data, text) != 0) snprintf(m->np_status, sizeof m->np_status, "%s", failure_text);
            else editor[0] = 0;
        }
    }
    ImGui::PopID();
}

namespace {

void draw_grip(ImDrawList* dl, ImVec2 p0, ImVec2 size, ImU32 c) {
    // Three lines, 14 pixels wide and 4 apart, around the centre of the given area.
    const float cx = p0.x + size.x / 2, cy = p0.y + size.y / 2;
    for (int i = -1; i <= 1; ++i)
        dl->AddLine(ImVec2(cx - 7, cy + i * 4.0f), ImVec2(cx + 7, cy + i * 4.0f), c, 1.5f);
}

void draw_memcard_glyph(LauncherModel* m, const LauncherTheme& t, const NetplayMember& mb, bool local_host) {
    // Drawing and click handling share this one result, so a click acts on the state that was
    // shown.
    const NpMemcardGlyph g = np_lobby_memcard_glyph(m, mb, local_host);
    ImGui::SameLine(0, 10);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size(26, 18);
    // The invisible button reserves the space and takes the mouse; the card is painted over it
    // through the draw list, which adds no items of its own.
    ImGui::InvisibleButton("##memcard", size);
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemClicked();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = size.y * 0.18f;
    const ImVec2 q(p.x + size.x, p.y + size.y);
    ImU32 outline;
    if (g.in) {
        dl->AddRectFilled(p, q, col32(t.accent, hovered ? 0.55f : 0.35f), r);
        outline = col32(t.accent);
    } else if (hovered && g.clickable) {
        // Only a glyph that reacts to clicks lights up under the mouse. A card that is present, or
        // one held back by the host, gets the middle shade, and the rest are faint.
        outline = col32(t.text);
    } else if (g.has || (mb.memcard_capable && !g.allowed)) {
        outline = col32(t.text_secondary);
    } else {
        outline = col32(t.border);
    }
    dl->AddRect(p, q, outline, r, 0, 1.5f);
    // The label strip of a memory card.
    dl->AddRect(ImVec2(p.x + 4, p.y + 3), ImVec2(q.x - 4, p.y + size.y * 0.45f), outline, 1.0f, 0, 1.0f);
    // The tooltip also appears on a dead glyph, where it gives the reason.
    if (hovered) {
        if (g.clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        tooltip(g.tooltip);
    }
    if (clicked) np_lobby_memcard_click(m, mb, g, local_host);
}

}  // namespace

// Draws one row of six columns and must run inside the table opened by draw_lobby_seats. `mb` is
// null for an open seat, and each column handles that case itself. All views are passed in because
// a drop may come from the other table.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme& t, const LobbySeatView* views, int view_count,
                         int vi, int row, bool local_host, float line_h) {
    const LobbySeatView& v = views[vi];
    const auto* np = np_table(m);
    const int slot = v.first_slot + row;
    const bool taken = v.taken[row];
    const NetplayMember* mb = taken ? &v.members[row] : nullptr;
    const float pad = (kRowH - line_h) / 2;
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, kRowH);

    ImGui::TableSetColumnIndex(0);
    // Kept so the drag handle can later be placed on top of the row-wide item.
    const ImVec2 row_start = ImGui::GetCursorScreenPos();
    // Spans all columns so a drop anywhere on the row counts. It is submitted first and allows
    // overlap; otherwise it would take the mouse from the handle, glyph and kick button above it.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, kRowH));
    ImGui::SetItemAllowOverlap();
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload)) {
            // The size is checked before copying, so a payload of another shape is ignored.
            if (p->DataSize == (int)sizeof(int32_t)) {
                int32_t from = 0;
                memcpy(&from, p->Data, sizeof from);
                np_lobby_drop(m, views, view_count, local_host, from, vi, row);
            }
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorScreenPos(row_start);
    const bool draggable = np_lobby_row_draggable(m, v, row, local_host);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(30, kRowH));
    draw_grip(ImGui::GetWindowDrawList(), row_start, ImVec2(30, kRowH), col32(draggable ? t.text_secondary : t.border));
    // A draggable row is a taken one, so `mb` is not null in this block.
    if (draggable) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Attaches to the handle button above. What is drawn up to EndDragDropSource becomes the
        // preview that follows the mouse.
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
            const int32_t s = slot;
            // ImGui copies the data, so pointing at a local variable is fine. Its type must match
            // the size test on the drop side.
            ImGui::SetDragDropPayload(kPayload, &s, sizeof s);
            char tag[16];
            snprintf(tag, sizeof tag, "%s%d", v.prefix, row + 1);
            ImGui::TextUnformatted(tag);
            remote(mb->name, t.text, 64);
            label(mb->is_host ? "Host" : v.spectator_table ? "Watching" : "Connected", t.success);
            ImGui::EndDragDropSource();
        }
    }

    // Enters a column and moves down so a text line sits in the middle of the row: with an 18
    // pixel line, pad is 12.
    auto cell = [&](int column) {
        ImGui::TableSetColumnIndex(column);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
    };
    cell(1);
    char tag[16];
    snprintf(tag, sizeof tag, "%s%d", v.prefix, row + 1);
    ImGui::TextUnformatted(tag);

    cell(2);
    if (mb) {
        np_draw_country_flag(t, mb->country);
        remote(mb->name, t.text, 64);
        // Follows the name directly because the menu belongs to the last item. Players get no menu
        // on their own row.
        if (!mb->is_self) np_player_menu(m, t, mb->account_id, mb->name, nullptr);
        // Slot 1 is the second player seat, P2, the only one whose card can be brought. The glyph
        // is also left out when the local card query answers -1.
        if (!v.spectator_table && slot == 1 && np && np->set_local_memcard && np_local_memcard_has_card(m) != -1)
            draw_memcard_glyph(m, t, *mb, local_host);
    } else {
        label(v.spectator_table ? "Open seat" : "Open slot", t.text_secondary);
    }

    cell(3);
    if (mb) {
        if (mb->is_host) label("Host", t.success);
        else if (v.spectator_table) label("Watching", t.text_secondary);
        else label("Connected", t.success);
        if (ImGui::IsItemHovered()) {
            // The test on is_host lets a spectating host fall through to the BIOS tooltip.
            if (!mb->is_host && v.spectator_table) {
                tooltip("Runs the match in sync. Its controllers do not reach the game.");
            } else if (mb->bios_known) {
                char tip[96];
                snprintf(tip, sizeof tip, "BIOS: %s%s", mb->bios_openbios ? "OpenBIOS" : "SCPH-1001",
                         mb->bios_scph1001 ? "" : " (no SCPH dump)");
                tooltip(tip);
            }
        }
    } else {
        label("Waiting", t.text_secondary);
    }

    cell(4);
    // A negative latency is shown as a dash, as is the player's own row.
    if (mb && !mb->is_self && mb->latency_ms >= 0) {
        char ms[24];
        snprintf(ms, sizeof ms, "%d ms", mb->latency_ms);
        ImGui::TextUnformatted(ms);
    } else {
        plain("—", t.text_secondary);
    }

    ImGui::TableSetColumnIndex(5);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowH - 34) / 2);
    const float cw = ImGui::GetContentRegionAvail().x;
    // Centres the 34 pixel button: a 48 pixel cell shifts it by 7. A narrower cell is skipped,
    // since the offset would turn negative.
    if (cw > 34) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (cw - 34) / 2);
    const NpKickButton kick = np_lobby_kick_button(m, v, row, local_host);
    const char* boot = "\xF0\x9F\xA5\xBE";
    char boot_shown[32];
    emoji_display(boot, boot_shown, sizeof boot_shown);
    // Read before the button is submitted, which moves the cursor; the icon is painted at this
    // spot afterwards.
    const ImVec2 bp = ImGui::GetCursorScreenPos();
    const ImVec2 ts = ImGui::CalcTextSize(boot_shown);
    const ImVec2 centre(bp.x + (34 - ts.x) / 2, bp.y + (34 - ts.y) / 2);
    if (kick.active) {
        if (lk_button("##kick", ImVec2(34, 34))) np->kick_member(np->user_data, slot);
        ImGui::GetWindowDrawList()->AddText(centre, col32(t.text), boot_shown);
    } else {
        // Takes the same space as the button, so both states line up and the tooltip below has an
        // item to test.
        ImGui::Dummy(ImVec2(34, 34));
        ImGui::GetWindowDrawList()->AddRect(bp, ImVec2(bp.x + 34, bp.y + 34),
                                            ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
        ImGui::GetWindowDrawList()->AddText(centre, col32(t.text, 0.35f), boot_shown);
    }
    if (hovered_any()) tooltip(kick.tooltip);
    ImGui::PopID();
}

// Draws rows first_row to first_row + row_count - 1 of view `vi` as one table. Ranges let a single
// view be split over several tables, as the linked-console layout does.
void draw_lobby_seats(LauncherModel* m, const LauncherTheme& t, const LobbySeatView* views, int view_count,
                      const char* table_id, const char* title, int vi, int first_row, int row_count) {
    if (title) label(title, t.text_secondary);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // EndTable may be called only if BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(table_id, 6, flags)) return;
    const LobbySeatView& v = views[vi];
    // The order of these six columns must match the column numbers used in draw_lobby_seat_row.
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(launcher_i18n_text("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(launcher_i18n_text(v.spectator_table ? "Spectator" : "Player"),
                            ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(launcher_i18n_text("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(launcher_i18n_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(launcher_i18n_text("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    const auto* np = np_table(m);
    const bool host = np && np->is_host && np->is_host(np->user_data) != 0;
    const float line_h = ImGui::GetTextLineHeight();
    // The range is clipped to the view: first_row 2 and row_count 2 on a view of 3 rows draws row
    // 2 alone. A count of zero or less leaves just the headers.
    for (int r = first_row; r < first_row + row_count && r < v.rows; ++r)
        draw_lobby_seat_row(m, t, views, view_count, vi, r, host, line_h);
    ImGui::EndTable();
}

void draw_lobby(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    if (!np) return;
    void* u = np->user_data;
    // Polling comes first so the checks and the snapshot below see this frame's state.
    if (np->poll) np->poll(u);
    np_ingest_last_error(m, np);
    const int card = np_local_memcard_has_card(m);
    // Repeated each frame to report whether a card is present. The last argument is -1 here, while
    // a click on the glyph sends 0 or 1 to change the offer.
    if (np->set_local_memcard && card != -1) np->set_local_memcard(u, card, -1);
    // Tried before the lobby check, so a ready launch is not held up by the "Leaving lobby"
    // return.
    if (np->launch_ready && np->launch_ready(u)) np_try_launch(m);

    // Without a callback the model's own LAN flag decides.
    const bool in_lobby = np->in_lobby ? np->in_lobby(u) != 0 : m->np_lan_lobby;
    if (!in_lobby) {
        label("Leaving lobby…", t.text_secondary);
        return;
    }
    LobbySnapshot snap;
    np_lobby_snapshot(m, np, &snap);
    const float W = ImGui::GetContentRegionAvail().x;
    // From 920 pixels the chat sits beside the seats. At exactly 920 the seat area gets 520, after
    // 380 for the chat and 20 for the gap.
    const bool wide = W >= 920;

    // Index 0 is the player table and 1 the spectator table; the draw calls below pass these
    // numbers. The views point into `snap` and are valid only while it lives.
    LobbySeatView views[2] = {
        {snap.seats, snap.seat_taken, snap.seat_count, 0, false, "P"},
        {snap.spectators, snap.spectator_taken, snap.spectator_count, snap.spectator_base, true, "S"},
    };
    // With no spectator seats the second view is left out, so drops cannot resolve to it.
    const int view_count = snap.spectator_count > 0 ? 2 : 1;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (wide) ImGui::BeginChild("lobby_seats", ImVec2(W - 380 - 20, 0), false);
    else lk_begin_growing_child("lobby_seats", W, false);
    label("PLAYERS", t.highlight);
    ImGui::SameLine();
    char seated[48];
    snprintf(seated, sizeof seated, "  %d / %d seated", snap.seated, snap.seat_count);
    plain(seated, t.text_secondary);
    if (m->np_status[0]) wrapped(m->np_status, t.warning);

    if (!snap.link_lobby) {
        draw_lobby_seats(m, t, views, view_count, "lobby_players", view_count > 1 ? "Players" : nullptr, 0, 0,
                         snap.seat_count);
    } else {
        label("RAZ-Avaz lobby", t.accent);
        ImGui::SameLine(0, 0);
        label(" — two linked consoles, 2 players each", t.text_secondary);
        label("Console A — Players 1 & 2", t.text_secondary);
        draw_lobby_seats(m, t, views, view_count, "lobby_players_a", nullptr, 0, 0, 2);
        label("Console B — Players 3 & 4", t.text_secondary);
        const int end = snap.seat_count < 4 ? snap.seat_count : 4;
        // Rows 2 and 3 belong to the second console. With 3 seats `end` is 3 and one row is drawn.
        draw_lobby_seats(m, t, views, view_count, "lobby_players_b", nullptr, 0, 2, end - 2);
        if (!snap.seat_taken[2] && !(end == 4 && snap.seat_taken[3]))
            label("Console B is empty — the match will start as a standard 2-player race.", t.text_secondary);
    }
    if ((snap.seat_count > 1 || snap.link_lobby) && snap.seat_taken[1] && np->set_local_memcard && card != -1) {
        const NetplayMember& p2 = snap.seats[1];
        // These conditions repeat those for `in` in np_lobby_memcard_glyph; keep them equal, or
        // the note and the glyph will disagree.
        const bool allowed = !np->guest_memcards_allowed || np->guest_memcards_allowed(u) != 0;
        if (p2.memcard_capable && p2.memcard_present && p2.memcard_offered && allowed) {
            char note[192];
            snprintf(note, sizeof note, "P2 (%s) brings their memory card — it is slot 2 for everyone this match.",
                     p2.name);
            plain(note, t.text_secondary);
        }
    }
    if (snap.spectator_count > 0) {
        draw_lobby_seats(m, t, views, view_count, "lobby_spectators", "Spectators", 1, 0, snap.spectator_count);
        for (int i = 0; i < snap.spectator_count; ++i)
            if (snap.spectator_taken[i] && snap.spectators[i].is_host) {
                wrapped(snap.is_host ? "You are hosting from the spectator table: you keep save states and the host "
                                       "controls; your controller is not in the game."
                                     : "The host is spectating and still runs the match.",
                        t.text_secondary);
                break;
            }
    }
    if (m->host.system_id && !strcmp(m->host.system_id, "psx") && snap.seat_count > 0) {
        bool all_agree = true, host_seated = false, use_openbios = false;
        for (int s = 0; s < snap.seat_count; ++s) {
            if (!snap.seat_taken[s]) continue;
            const NetplayMember& mb = snap.seats[s];
            // One seated player without a known SCPH1001 dump is enough to break agreement.
            // Spectators are not looked at.
            if (!mb.bios_known || !mb.bios_scph1001) all_agree = false;
            if (mb.is_host) {
                host_seated = true;
                // A host whose BIOS is not known counts as using OpenBIOS.
                use_openbios = !mb.bios_known || mb.bios_openbios;
            }
        }
        const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
        // With the host in the spectator table no BIOS line is shown, because the choice is read
        // from the host's seat.
        if (host_seated) {
            // The host's choice of OpenBIOS outranks agreement among the players. Only the third
            // case, falling back because somebody lacks the dump, is coloured as a warning.
            std::string text = use_openbios ? "Host has selected OpenBIOS for this session."
                               : all_agree  ? "All users agree on proprietary BIOS SCPH1001.bin for this session."
                                            : "1 or more users lacks proprietary BIOS, using OpenBIOS for this "
                                              "session instead.";
            wrapped((text + note).c_str(), use_openbios || all_agree ? t.success : t.warning);
        }
    }
    // 1 is a pending request, -1 a declined one that stays on screen until OK is pressed. A result
    // of 2 is cleared at once without a message.
    const int swap = np->swap_result ? np->swap_result(u) : 0;
    if (swap == 1) {
        label("Waiting for the other player to accept the seat swap…", t.text_secondary);
    } else if (swap == -1) {
        label("That player kept their seat.", t.warning);
        ImGui::SameLine();
        if (ImGui::SmallButton(launcher_i18n_text("OK##swapres")) && np->clear_swap_result) np->clear_swap_result(u);
    } else if (swap == 2 && np->clear_swap_result) {
        np->clear_swap_result(u);
    }
    const double now = ImGui::GetTime();
    if (now < s_swap_decline_until) {
        char text[96];
        // The cast drops the fraction and 1 is added, so 4.3 seconds left reads 5 and the text
        // does not reach 0 while it is visible.
        snprintf(text, sizeof text, "Declining seat requests for another %d s.", (int)(s_swap_decline_until - now) + 1);
        plain(text, t.text_secondary);
    }
    if (snap.is_host && (np->move_member || np->kick_member))
        label(view_count > 1 ? "Drag a row to move a player; drag between the tables to move somebody in or out of "
                               "play."
                             : "Drag a row to move a player to another seat.",
              t.text_secondary);
    // Must take the same branch as the opening of "lobby_seats" above, as each kind of child has
    // its own closing call.
    if (wide) ImGui::EndChild();
    else lk_end_growing_child();
    launcher_ui_record_item("lobby_seats");

    if (wide) {
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("lobby_side", ImVec2(380, 0), false);
    } else {
        ImGui::Dummy(ImVec2(0, 12));
        ImGui::BeginChild("lobby_side", ImVec2(W, 320), false);
    }
    // Sending, counting and reading are all needed; if one is missing, a short notice replaces the
    // panel.
    if (np->lobby_chat_send && np->lobby_chat_count && np->lobby_chat_get) {
        const ChatPanelIo io{u, np->lobby_chat_send, np->lobby_chat_count, np->lobby_chat_get};
        draw_chat_panel(m, t, io, "lobby_chat", "CHAT", "Say hello — everyone in the room sees this.",
                        "Message the lobby…", "Chat is not available in this room.", m->np_lobby_chat_input,
                        &m->np_lobby_chat_serial, &m->np_lobby_chat_focus);
    } else {
        label("CHAT", t.highlight);
        wrapped(launcher_i18n_text("This build does not have lobby chat."), t.text_secondary);
    }
    ImGui::EndChild();
    launcher_ui_record_item("lobby_side");
    // Popped before the dialogs are drawn, so the transparent child background does not reach
    // them.
    ImGui::PopStyleColor();
    draw_lobby_dialogs(m, t, np, snap);
}
