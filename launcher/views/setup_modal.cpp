// First-run setup: the modal that walks a host's player through the
// toolchain, the BIOS, the game file or discs and an optional prepare step,
// and the "Setup progress" modal shown while a background job runs. Only
// hosts that offer setup see either; the main loop calls the routine every
// frame and it returns at once otherwise.
#include <imgui.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_platform.h"
#include "launcher/launcher_view_state.h"
#include "launcher/views/cards.h"
#include "launcher/views/host_cards.h"
#include "launcher/views/host_ui.h"

using namespace hostui;

// The wizard entry polls the background job and then shows one popup at a time: the progress modal
// while a job runs, else the setup modal holding the file browser, the toolchain page or the media
// page. The pages write choices and messages into the model, start jobs through launcher_model_
// calls, and hand file choices to the view's shared picker. Since ImGui popups must be ended
// exactly once, a page that starts a job ends the popup itself and returns true, which tells the
// entry to skip its own EndPopup. The text cutting and platform matching at the top need no ImGui.
const char* const kDumpPatterns[7] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
const char* const kPsxDiscPrep[3] = {"*.cue", "*.bin", "*.car"};
const char* const kDiscPatterns[5] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car"};
const char* const kZipPatterns[1] = {"*.zip"};
const char* const kBiosPatterns[2] = {"*.bin", "*.rom"};

// Our own site: the library sends players to no third-party address.
const char kSetupSite[] = "https://lumenkit.example";
std::string setup_toolchain_url(void) { return std::string(kSetupSite) + "/tallowin-toolchains"; }
std::string setup_releases_url(void) { return std::string(kSetupSite) + "/tallowin-toolchains/releases"; }
std::string setup_dumper_url(void) { return std::string(kSetupSite) + "/redumper"; }

// Finds the needle anywhere in the text, ignoring case byte by byte. A null argument or an empty
// needle counts as not found, so an empty needle doesn't match everything.
bool setup_plat_contains_ci(const char* text, const char* needle) {
    if (!text || !needle || !needle[0]) return false;
    const size_t n = strlen(needle);
    for (const char* s = text; *s; ++s) {
        size_t i = 0;
        while (i < n && s[i] && tolower((unsigned char)s[i]) == tolower((unsigned char)needle[i])) ++i;
        // The inner loop also stops at the end of the text, so reaching n means the whole needle
        // matched.
        if (i == n) return true;
    }
    return false;
}

// Searches the title for known names and takes the first rule that hits, so the table's order
// decides if a title matches more than one. "Super Nintendo Entertainment System" gives
// SETUP_PLAT_SNES; a null or unknown title gives SETUP_PLAT_GENERIC.
int setup_platform_of(const char* title) {
    struct Rule {
        int platform;
        const char* needles[3];
    };
    static const Rule kRules[] = {
        {SETUP_PLAT_PSX, {"PLAYSTATION", "PSX", "PS1"}},
        {SETUP_PLAT_GBA, {"GAME BOY ADVANCE", "GBA", nullptr}},
        {SETUP_PLAT_SNES, {"SUPER NINTENDO", "SNES", nullptr}},
    };
    for (const Rule& r : kRules)
        for (const char* n : r.needles)
            if (n && setup_plat_contains_ci(title, n)) return r.platform;
    return SETUP_PLAT_GENERIC;
}

// Searches by halves for the longest prefix that fits together with an ellipsis. This relies on
// fits staying false for longer text once it has failed. If no prefix fits, the ellipsis alone is
// returned without having been accepted by fits.
std::string lk_cut_to_fit(const std::string& text, const std::function<bool(const std::string&)>& fits) {
    static const char kEllipsis[] = "\xE2\x80\xA6";
    if (fits(text)) return text;
    // Steps back over UTF-8 continuation bytes, so a cut after the first byte of a two-byte
    // character moves to before that character.
    auto boundary = [&](size_t n) {
        while (n > 0 && n < text.size() && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
        return n;
    };
    // The longest byte length whose prefix (moved back to a character
    // start) still fits with the ellipsis.
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        // Rounds up so that the search ends: with lo 3 and hi 4, rounding down would try 3 again
        // for ever. If 6 of 10 letters fit, it tries 5, 8, 6 and 7 and stops with lo at 6.
        const size_t mid = lo + (hi - lo + 1) / 2;
        const size_t cut = boundary(mid);
        if (fits(text.substr(0, cut) + kEllipsis)) lo = mid;
        else hi = mid - 1;
    }
    return text.substr(0, boundary(lo)) + kEllipsis;
}

namespace {

using M = LauncherModel;
using T = LauncherTheme;

const char* game_title(const M* m) { return m->host.title && m->host.title[0] ? m->host.title : "this game"; }
const char* noun(const M* m) { return m->host.media_label && m->host.media_label[0] ? m->host.media_label : "ROM"; }
bool has_prepare(const M* m) { return m->host.prepare_disc || m->host.prepare_alt; }
bool disc_profile(const M* m) { return m->profile && m->profile->media_is_disc; }
// A chosen path is not enough: a size label of "--" counts as a file that could not be read.
bool readable_game(const M* m) { return m->rom_chosen && m->rom_path[0] && strcmp(m->rom_size_label, "--") != 0; }
// Skipping the update switches the toolchain page back to its ordinary install wording, even
// though a newer pack is still known.
bool update_mode(const M* m) {
    return m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
}

// The format may hold at most two %s. Formats with one or none are fine, as printf ignores surplus
// arguments, and finish_blocker's texts count on that. The result is cut at 639 bytes.
std::string fmt(const char* f, const char* a, const char* b = "") {
    char buf[640];
    snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

void heading(const T& t, const char* s) { text_col(t.accent, s); }

// Ends with SameLine, so whatever the caller draws next stands beside the word.
void status_word(const T& t, bool ok) {
    text_col(ok ? t.success : t.warning, ok ? "OK" : "Needed");
    ImGui::SameLine();
}

// A path elided from the left to `w` pixels, or the placeholder.
void path_or(const T& t, const char* path, float w, const char* placeholder) {
    if (path && path[0]) {
        char shown[600];
        elide_left(path, w, shown, sizeof shown);
        text_col(t.text, shown);
    } else {
        text_col(t.text_secondary, placeholder);
    }
}

// Gives the button wider padding than the theme's; tip_off is the tooltip for when it is disabled.
bool framed_button(const char* label, const ImVec2& size, bool enabled = true, const char* tip_off = nullptr) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    const bool pressed = button(label, size, enabled, nullptr, tip_off);
    ImGui::PopStyleVar();
    return pressed;
}

// Starting a job closes setup for the job's length; the progress modal
// shows in the same frame.
bool job_started_close(M* m, const T& t) {
    // On false the popup is still open and its EndPopup stays with the caller.
    if (!m->job_running) return false;
    ImGui::CloseCurrentPopup();
    // Setup has to be ended before the progress modal begins, or that modal would be nested inside
    // it. After this, callers must pass the true upwards, because a second EndPopup would be
    // unbalanced.
    ImGui::EndPopup();
    draw_setup_progress_modal(m, t);
    return true;
}

// ---- toolchain page ----

// Returns true when the popup was ended here.
bool toolchain_page(LauncherViewState& view, M* m, const T& t) {
    const bool upd = update_mode(m);
    heading(t, upd ? "Toolchain update" : "Build tools");
    wrapped(t.text_secondary,
            fmt(upd ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install "
                      "for this session, or install from an offline zip."
                    : "%s builds game sources on your machine. Install the portable cmake/clang pack (cmake-clang-v1), "
                      "or provide a matching zip for offline setup.",
                game_title(m)));
    gap(12);
    text("1. Portable toolchain");
    wrapped(t.text_secondary,
            "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
            "from the repo below).");
    // The version line shows up once there is something to say; a side that isn't known is shown
    // as a dash.
    if (upd || m->toolchain_installed[0] || m->toolchain_latest[0]) {
        const char* dash = "\xE2\x80\x94";
        char line[200];
        snprintf(line, sizeof line, "Installed: %s   Latest: %s", m->toolchain_installed[0] ? m->toolchain_installed : dash,
                 m->toolchain_latest[0] ? m->toolchain_latest : dash);
        text_col(upd ? t.warning : t.success, line);
    }
    const std::string site = setup_toolchain_url(), releases = setup_releases_url();
    text_col(t.text_secondary, "Source / manual download:");
    ImGui::SameLine();
    lk_link("Fenwarden/tallowin-toolchains", site.c_str());
    // ImGui edits a local copy, and the model is written when the box was clicked.
    bool autodl = m->toolchain_auto_download;
    if (ImGui::Checkbox(upd ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &autodl)) {
        m->toolchain_auto_download = autodl;
        // Choosing the download clears the error text, which would otherwise stay on the page
        // below.
        if (autodl) m->error_text[0] = '\0';
    }
    launcher_ui_record_item("Download toolchain##tc");
    if (!m->toolchain_auto_download) {
        text("Toolchain zip");
        text_col(t.text_secondary, "Select a cmake-clang-v1-*.zip from Fenwarden/tallowin-toolchains releases.");
        lk_link("Open tallowin-toolchains releases", releases.c_str());
        status_word(t, m->toolchain_zip_path[0] != 0);
        path_or(t, m->toolchain_zip_path, 320, "(none selected)");
        if (framed_button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32)))
            request_file_picker(view.picker, m, PICK_TOOLCHAIN, "Select cmake-clang-v1 toolchain zip", kZipPatterns,
                                1, "Toolchain zip archives", true);
        // Browse may just have opened the embedded browser. The rest of the page is left out for
        // this frame, and the next frame shows the browser in its place.
        if (view.picker.browser.open) return false;
    }
    if (m->status_text[0]) wrapped(t.success, m->status_text);
    if (m->error_text[0]) wrapped(t.warning, m->error_text);
    gap(14);
    // The label before ## is what the player sees; the part after it goes into the ID. The last
    // argument explains the button while it is disabled.
    if (button(upd ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), launcher_model_can_advance_toolchain(m),
               nullptr, "Enable automatic download or select a toolchain zip")) {
        launcher_model_start_ensure_toolchain(m);
        // If no job is running after the start, the page stays up and can show the error text on
        // the next frame.
        if (job_started_close(m, t)) return true;
    }
    if (upd) {
        ImGui::SameLine();
        if (button("Skip for now##tc_skip", ImVec2(140, 34), true, "Keep the installed toolchain for this session."))
            launcher_model_skip_toolchain_update(m);
    }
    ImGui::SameLine();
    // Quitting just sets the exit code. The page is still finished normally, so the popup gets its
    // EndPopup.
    if (button("Quit", ImVec2(100, 34))) m->exit_code = LAUNCHER_EXIT_QUIT;
    return false;
}

// ---- media page ----

struct BiosTexts {
    const char* title;
    const char* help;
    const char* placeholder;
    const char* picker;
};

// The returned pointers are to string literals, so they can be kept without copying.
// SETUP_PLAT_SNES has no case of its own and gets the general texts.
BiosTexts bios_texts(int plat) {
    switch (plat) {
    case SETUP_PLAT_GBA:
        return {"1. GBA BIOS (required)",
                "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game "
                "Boy Advance). Setup packages do not ship a redistributable GBA BIOS.",
                "(none selected)", "Select GBA BIOS (gba_bios.bin)"};
    case SETUP_PLAT_PSX:
        return {"1. PlayStation BIOS (optional)",
                "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).",
                "OpenBIOS", "Select PlayStation BIOS (SCPH1001.BIN)"};
    default:
        return {"1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)", "Select BIOS file"};
    }
}

// A needed rebuild comes before the confirm-only wording, so when both hold the player reads about
// the rebuild.
void media_heading(M* m, const T& t, int plat, bool regen, bool confirm_only) {
    const char* g = game_title(m);
    const char* n = noun(m);
    if (regen) {
        heading(t, "Rebuild required for this BIOS");
        wrapped(t.text_secondary,
                fmt("%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                    "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
                    g));
        return;
    }
    if (confirm_only) {
        heading(t, fmt(m->host.offers_bios ? "Confirm BIOS and %s" : "Confirm %s", n).c_str());
        std::string body;
        if (m->host.offers_bios && plat == SETUP_PLAT_PSX)
            body = fmt("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                       "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were "
                       "cleared from settings.",
                       g);
        else if (m->host.offers_bios)
            body = fmt("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                       "picks were cleared from settings.",
                       n);
        else
            body = fmt("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                       "cleared from settings.",
                       n);
        wrapped(t.text_secondary, body);
        return;
    }
    heading(t, "Setup required");
    // The first condition that holds picks the text, so the case without a BIOS must leave out
    // SETUP_PLAT_SNES, which has its own sentence. The formats all take the game title first and
    // the media noun second, in the order the call below passes them.
    const char* f;
    if (!m->host.offers_bios && plat != SETUP_PLAT_SNES)
        f = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
    else if (plat == SETUP_PLAT_PSX)
        f = "%s needs a %s to launch. You must legally own the dumps.";
    else if (plat == SETUP_PLAT_GBA)
        f = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you must "
            "legally own these dumps).";
    else if (plat == SETUP_PLAT_SNES)
        f = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally own "
            "this dump).";
    else
        f = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own these "
            "dumps).";
    wrapped(t.text_secondary, fmt(f, g, n));
}

void bios_block(LauncherViewState& view, M* m, const T& t, int plat) {
    const BiosTexts bt = bios_texts(plat);
    gap(10);
    text(bt.title);
    wrapped(t.text_secondary, bt.help);
    status_word(t, m->bios_ready);
    path_or(t, m->settings.bios_path, 300, bt.placeholder);
    if (framed_button("Browse BIOS##setup", ImVec2(120, 32)))
        request_file_picker(view.picker, m, PICK_BIOS, bt.picker, kBiosPatterns, 2, "BIOS image (.bin .rom)", true);
    if (plat == SETUP_PLAT_PSX) {
        ImGui::SameLine();
        // The button works while a BIOS path is set; with none, OpenBIOS is what is in use and the
        // disabled tooltip says so.
        const bool set = m->settings.bios_path[0] != 0;
        if (button("Use OpenBIOS##setup", ImVec2(128, 32), set, "Switch to bundled OpenBIOS (no rebuild).",
                   "OpenBIOS is already selected."))
            launcher_model_request_bios_path(m, "");
    }
    // The status takes the warning colour for a pending rebuild too, even when the check itself
    // gave no warning.
    if (m->bios_status[0])
        wrapped(m->bios_warning || m->bios_needs_rebuild ? t.warning : t.text_secondary, m->bios_status);
    gap(12);
}

const char kRereleaseNote[] = " (the .car image of the digital store edition)";

// Draws one row for each disc of the set, with a shared search for the missing ones. The counts
// are read at the top of the frame, so a disc found by the search shows in the totals on the next
// draw.
void disc_set_block(LauncherViewState& view, M* m, const T& t, const char* step) {
    const int n = launcher_model_disc_count(m);
    const int located = launcher_model_discs_ready_count(m);
    char line[160];
    snprintf(line, sizeof line, "%s. Disc images (%d)", step, n);
    text(line);
    // With one of three discs found this reads "1 of 3 located" in the warning colour; the success
    // colour needs all three.
    snprintf(line, sizeof line, "%d of %d located", located, n);
    text_col(located < n ? t.warning : t.success, line);
    ImGui::SameLine();
    text_col(t.text_secondary, "- all discs are required.");
    ImGui::SameLine();
    text_col(t.text_secondary, "(?)");
    if (ImGui::IsItemHovered()) {
        const std::string help = std::string("orvane games require a .cue + .bin dump of the disc, or an official "
                                             "re-release image") +
                                 kRereleaseNote +
                                 ".\n\nA single-track .bin or .iso cannot be converted to multitrack. Redump-style "
                                 "dumps are the usual source; you can make your own from the original disc with "
                                 "redumper (" +
                                 setup_dumper_url() + ").\n\nAlways point Generate at the .cue when one exists.";
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted(help.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
        // The tooltip is built by hand to wrap at 32 font sizes, so its text has to be recorded
        // separately.
        record_tip(help.c_str());
    }
    const ImGuiStyle& st = ImGui::GetStyle();
    // Padding plus one framed row per disc, so the list is as tall as its content and can do
    // without a scrollbar.
    const float h = 2 * st.WindowPadding.y + n * ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < n; ++i) {
        // The rows share the Browse label, so the index keeps their IDs apart.
        ImGui::PushID(i);
        ImGui::AlignTextToFramePadding();
        text_col(t.text, launcher_model_disc_label(m, i));
        ImGui::SameLine(72);
        // Holds back the 88-pixel button and a gap from the path, but leaves the text at least 40
        // pixels.
        const float w = std::max(40.0f, ImGui::GetContentRegionAvail().x - 88 - t.gap);
        // A located disc shows its path, a missing one shows the file name to look for, and
        // without a suggestion a plain placeholder stands there.
        if (launcher_model_disc_ready(m, i)) {
            char shown[600];
            elide_left(launcher_model_disc_path(m, i), w, shown, sizeof shown);
            text_col(t.text, shown);
            tip(launcher_model_disc_path(m, i));
        } else if (const char* s = launcher_model_disc_suggested_name(m, i); s && s[0]) {
            text_col(t.text_secondary, s);
            if (ImGui::IsItemHovered()) {
                ImGui::SetTooltip("Look for a file named:\n%s", s);
                record_tip(s);
            }
        } else {
            text_col(t.text_secondary, "(not selected)");
        }
        ImGui::SameLine();
        align_right(88);
        if (button("Browse", ImVec2(88, 0))) {
            // One picker serves the whole list, so the row that asked is noted before the request
            // is made.
            view.picker.disc_slot_target = i;
            char title[96];
            snprintf(title, sizeof title, "Select %s (.cue/.bin/.car)", launcher_model_disc_label(m, i));
            request_file_picker(view.picker, m, PICK_DISC, title, kDiscPatterns, 5,
                                "Disc image (.cue .bin .img .iso .car)", true);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The search starts from a disc already located and is pointless once the set is complete:
    // with three discs it is offered at one or two located. The tooltip covers the case of none.
    const bool can_find = located >= 1 && located < n;
    if (button("Find other discs", ImVec2(150, 28), can_find, nullptr,
               located == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0) snprintf(m->status_text, sizeof m->status_text, "Located %d more disc image(s).", found);
        else
            snprintf(m->status_text, sizeof m->status_text, "%s",
                     "No sibling disc images found next to the one you picked -- browse for them.");
    }
}

// Handles a game with one file. The state word, the path and the disc verdict all come from the
// model, so a new pick shows here without anything being kept in this function.
void single_file_block(LauncherViewState& view, M* m, const T& t, int plat, const char* step) {
    char line[160];
    snprintf(line, sizeof line, "%s. %s image", step, noun(m));
    text(line);
    if (plat == SETUP_PLAT_PSX) {
        const std::string url = setup_dumper_url();
        wrapped(t.text_secondary,
                std::string("NOTE: orvane games require a .cue + .bin dump of the disc, or an official re-release "
                            "image") +
                    kRereleaseNote +
                    ". Note the number of tracks required by this project; multitrack discs are often "
                    "Redump-formatted dumps. You can generate your own from the original disc with redumper (" +
                    url + "). You cannot convert a single-track .bin or .iso to multitrack.");
        lk_link("Open redumper", url.c_str());
    } else {
        wrapped(t.text_secondary, plat == SETUP_PLAT_GBA    ? "Select your verified Game Boy Advance ROM (.gba)."
                                  : plat == SETUP_PLAT_SNES ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                            : "Select your game ROM file.");
    }
    // A file counts as needed while none is chosen or its size could not be read. On disc profiles
    // the verdicts 0 and 3 keep it needed as well, even with a readable file.
    const bool needed = !m->rom_chosen || !m->rom_path[0] || strcmp(m->rom_size_label, "--") == 0 ||
                        (disc_profile(m) && (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3));
    status_word(t, !needed);
    {
        char shown[600];
        if (m->rom_chosen && m->rom_path[0]) {
            elide_left(m->rom_path, 360, shown, sizeof shown);
            text_col(t.text, shown);
        } else {
            text_col(t.text, "(none selected)");
        }
    }
    char label[96], title[96];
    snprintf(label, sizeof label, "Browse %s##setup", noun(m));
    snprintf(title, sizeof title, plat == SETUP_PLAT_PSX ? "Select %s (.cue/.bin/.car)" : "Select %s", noun(m));
    if (framed_button(label, ImVec2(128, 32))) {
        // Without a profile the picker is asked with null patterns, a count of zero and a null
        // type label.
        const LauncherSystemProfile* p = m->profile;
        request_file_picker(view.picker, m, PICK_GAME_FILE, title, p ? p->file_patterns : nullptr,
                            p ? p->file_pattern_count : 0, p ? p->file_type_label : nullptr, true);
    }
    if (disc_profile(m)) draw_verdict_block(view.pictures, m, t, ImGui::GetContentRegionAvail().x);
    if (plat == SETUP_PLAT_PSX && m->rom_chosen) {
        // Looks at the text from the last dot and ignores case, so "GAME.BIN" is caught and ".BIN"
        // is quoted in the message. This is advice and doesn't block setup.
        const char* dot = strrchr(m->rom_path, '.');
        if (dot && (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0))
            wrapped(t.warning, fmt("You picked a track image (%s). Prefer the matching .cue in the same folder so "
                                   "multitrack discs are handled correctly.",
                                   dot));
    }
}

// Returns true when the popup was ended here (a job started).
bool prepare_block(M* m, const T& t, int plat) {
    gap(12);
    // The number continues the media page's steps: with a BIOS that is 1 and the game 2, without
    // it the game is 1.
    const char* step = m->host.offers_bios ? "3" : "2";
    std::string title;
    if (m->host.prepare_heading && m->host.prepare_heading[0])
        title = fmt("%s. %s", step, m->host.prepare_heading);
    else title = fmt(plat == SETUP_PLAT_PSX ? "%s. Generate from disc" : "%s. Convert raw dump (optional)", step);
    text(title);
    wrapped(t.text_secondary,
            m->host.prepare_note && m->host.prepare_note[0] ? m->host.prepare_note
            : plat == SETUP_PLAT_PSX
                ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                  "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                  "exists."
                : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                  "written next to the game.");
    // The host's own label wins. Next comes the rebuild wording, which needs both
    // prepare_generates_build and a rebuild hook, and then the platform's default.
    const char* label = m->host.prepare_button_label && m->host.prepare_button_label[0] ? m->host.prepare_button_label
                        : m->host.prepare_generates_build && m->host.rebuild ? "Generate & rebuild\xE2\x80\xA6"
                        : plat == SETUP_PLAT_PSX                             ? "Prepare disc\xE2\x80\xA6"
                                                                             : "Convert raw dump\xE2\x80\xA6";
    // Such a host prepares the game file already chosen above, so the button waits for a readable
    // one. For other hosts the button is enabled and asks for its own input file.
    if (m->host.setup_needs_disc_id) {
        const std::string off = fmt("Select a verified %s first", noun(m));
        if (button(label, ImVec2(240, 32), readable_game(m), nullptr, off.c_str())) {
            // Copied first so that the path handed over does not point into the model that the
            // same call may change.
            const std::string game = m->rom_path;
            launcher_model_start_prepare_disc(m, game.c_str());
        }
    } else if (button(label, ImVec2(240, 32))) {
        char path[512] = {0};
        const bool psx = plat == SETUP_PLAT_PSX;
        // The counts 3 and 7 are the lengths of the two pattern arrays and have to change along
        // with them.
        if (launcher_pick_file(psx ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert",
                               psx ? kPsxDiscPrep : kDumpPatterns, psx ? 3 : 7,
                               psx ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump", path, sizeof path))
            launcher_model_start_prepare_disc(m, path);
    }
    return job_started_close(m, t);
}

// Names the first reason that setup can't be finished, or null if it finds none. The result is a
// format: the caller fills in the media noun, which just the first text uses. It explains the
// disabled button, while launcher_model_can_finish_setup decides whether the button is enabled.
const char* finish_blocker(const M* m) {
    if (!m->rom_chosen || !m->rom_path[0]) return "Select a %s first";
    if (m->job_running) return "Wait for the current job to finish";
    if (m->host.offers_bios && m->bios_needs_rebuild)
        return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (m->host.offers_bios && !m->bios_ready) return "BIOS check required";
    // Applies to disc games with netplay enabled: the disc must be identified and its check_flags
    // must not be zero.
    if (m->netplay_enabled && disc_profile(m) && !(m->disc_identity.identified && m->disc_identity.check_flags))
        return "Disc mount / track layout not accepted";
    return nullptr;
}

// Returns true when the popup was ended here.
bool media_page(LauncherViewState& view, M* m, const T& t, int plat) {
    // Both answers are taken once at the top, so the heading, the prepare step and the buttons
    // agree within a frame.
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    const bool regen = launcher_model_setup_needs_bios_regen(m);
    media_heading(m, t, plat, regen, confirm_only);
    if (m->host.offers_bios) bios_block(view, m, t, plat);
    // A Browse press in the BIOS block may have opened the browser, and the page stops here so
    // that nothing below is drawn in the same frame. The same check follows the game block.
    if (view.picker.browser.open) return false;
    const char* step = m->host.offers_bios ? "2" : "1";
    if (launcher_model_disc_count(m) > 1) disc_set_block(view, m, t, step);
    else single_file_block(view, m, t, plat, step);
    if (view.picker.browser.open) return false;
    // The prepare step is left out when the player merely confirms files for a finished build. On
    // true the popup has already ended, so nothing more may be drawn into it.
    if (!confirm_only && has_prepare(m) && prepare_block(m, t, plat)) return true;

    if (m->status_text[0]) {
        gap(8);
        wrapped(t.success, m->status_text);
    }
    if (m->error_text[0]) {
        gap(6);
        wrapped(t.warning, m->error_text);
    }
    gap(14);
    bool first = true;
    // Puts each button after the first on the same line. Which one comes first varies, since Back
    // appears just for hosts with a toolchain step.
    auto next = [&] {
        if (!first) ImGui::SameLine();
        first = false;
    };
    if (m->host.offers_toolchain_step) {
        next();
        if (button("Back", ImVec2(100, 34))) {
            m->setup_step = 0;
            // Going back also forgets a skipped update, so an available one is offered again. The
            // old messages are cleared because both pages show the same two texts.
            m->toolchain_update_skipped = false;
            m->error_text[0] = '\0';
            m->status_text[0] = '\0';
        }
    }
    // The rebuild button belongs here when the prepare step isn't drawn above, either because
    // files are merely being confirmed or because the host has no prepare hook.
    if (regen && (confirm_only || !has_prepare(m))) {
        next();
        // One value does both jobs: null enables the button, and otherwise the text is its
        // disabled tooltip.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        if (button("Generate & rebuild", ImVec2(220, 34), blocker == nullptr, nullptr, blocker)) {
            launcher_model_setup_start_bios_regen(m);
            if (job_started_close(m, t)) return true;
        }
        ImGui::SameLine();
        if (button("Use OpenBIOS", ImVec2(130, 34), true, "Play now with the bundled OpenBIOS (no rebuild)."))
            launcher_model_request_bios_path(m, "");
    } else if (m->host.setup_requires_build) {
        // Such a host gets no Continue button: setup finishes by itself on the first frame that
        // allows it. It holds off while a relaunch is pending in the exit code.
        if (launcher_model_can_finish_setup(m) && m->exit_code != LAUNCHER_EXIT_RELAUNCH) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
    } else {
        next();
        char label[64];
        if (confirm_only)
            snprintf(label, sizeof label, m->host.offers_bios ? "Confirm BIOS and %s" : "Confirm %s", noun(m));
        else
            snprintf(label, sizeof label, "%s", "Continue to launcher");
        const char* blocker = finish_blocker(m);
        // Kept in a named string because the button is given a pointer into it.
        const std::string off = blocker ? fmt(blocker, noun(m)) : std::string();
        if (button(label, ImVec2(220, 34), launcher_model_can_finish_setup(m), nullptr,
                   blocker ? off.c_str() : nullptr)) {
            launcher_model_finish_setup(m);
            // This marks the popup as closed, but the frame's EndPopup is still due, so the
            // function carries on and returns false.
            ImGui::CloseCurrentPopup();
        }
    }
    next();
    if (button("Quit", ImVec2(100, 34))) m->exit_code = LAUNCHER_EXIT_QUIT;
    return false;
}

}  // namespace

// Can be called on each frame of a job: it opens the popup if it isn't open yet and draws it from
// the model's title, status and progress. It starts and stops no job itself, and a null model
// draws nothing.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    const char* id = "Setup progress";
    // Opening is guarded because this runs each frame, and the popup should be opened once for the
    // job.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    centre_next(true);
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    // When this returns false the popup was not begun, so leaving without EndPopup is right.
    if (!ImGui::BeginPopupModal(id, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    launcher_ui_record_item(id);
    const char* head = m->job_title[0]                                                   ? m->job_title
                       : m->host.prepare_button_label && m->host.prepare_button_label[0] ? m->host.prepare_button_label
                                                                                         : "Setup";
    heading(t, head);
    wrapped(t.text_secondary, fmt("Please wait \xE2\x80\x94 %s is working. Do not close this window.", game_title(m)));
    gap(14);

    const std::string status = m->status_text[0] ? m->status_text : "Working\xE2\x80\xA6";
    // The first test matches "WARNING" at the very start of the status; the other two phrases may
    // stand anywhere in it. Case matters in all three.
    const bool warn = status.rfind("WARNING", 0) == 0 || status.find("Do not close") != std::string::npos ||
                      status.find("DO NOT") != std::string::npos;
    const float W = ImGui::GetContentRegionAvail().x;
    // Room for two lines and one spare pixel. With lines of 16 pixels that is 33, so two lines at
    // 32 fit and three at 48 do not.
    const float area = 2 * ImGui::GetTextLineHeight() + 1;
    // Each trial is measured with wrapping at the child's width, so the cut is made by wrapped
    // height and not by length.
    const std::string shown = lk_cut_to_fit(
        status, [&](const std::string& s) { return ImGui::CalcTextSize(s.c_str(), nullptr, false, W).y <= area; });
    // The fixed height stops the modal from growing and shrinking as the status text changes.
    ImGui::BeginChild("##setup_status", ImVec2(W, area), false, ImGuiWindowFlags_NoScrollbar);
    wrapped(warn ? t.warning : t.accent, shown);
    ImGui::EndChild();
    launcher_ui_record_item(("status:" + shown).c_str());

    gap(8);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, col(t.accent));
    // A negative job_progress means there is no fraction to show, and the spinner value moves the
    // bar instead. The empty overlay text keeps ImGui from printing its percentage.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_spinner, ImVec2(-1, 14), "");
    ImGui::PopStyleColor();
    if (m->error_text[0]) {
        gap(8);
        wrapped(t.warning, m->error_text);
    }
    ImGui::EndPopup();
}

namespace {
// A popup left open while it is no longer drawn would keep blocking the
// launcher as a modal: close it when its reason is gone.
void close_if_open(const char* id) {
    // ImGui closes the current popup, so it has to be begun before it can be closed. A popup that
    // isn't open is left alone.
    if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}
}  // namespace

void draw_setup_wizard_modal(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (!m || !m->host.offers_setup) return;
    // Without a setup to do or a job to show, both popups are closed, whichever of them was left
    // open.
    if (!(m->setup_needed || m->job_running)) {
        close_if_open("First-run setup");
        close_if_open("Setup progress");
        return;
    }
    // Polling can end the job or settle the setup, so both flags are read again below instead of
    // reusing the test above.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, t);
        return;
    }
    // Reached when the poll has just ended the last job and nothing is left to set up.
    if (!m->setup_needed) {
        close_if_open("Setup progress");
        return;
    }
    const char* id = "First-run setup";
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // An embedded browser is drawn inside this modal in place of the page; one that isn't embedded
    // leaves the page as it is.
    const bool picker = view.picker.browser.open && view.picker.browser.embedded;
    centre_next(true);
    ImGui::SetNextWindowSize(ImVec2(picker ? 720.0f : 640.0f, 0));
    // The height follows the content up to 92 percent of the viewport, so 920 pixels on one 1000
    // high. The size calls must stay ahead of BeginPopupModal, as they apply to the next window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
    launcher_ui_record_item(id);
    if (picker) {
        // The browser takes the whole popup for this frame, so the page is not drawn and the popup
        // is ended here.
        draw_builtin_rom_picker_contents(view.picker, m, t, false);
        ImGui::EndPopup();
        return;
    }
    const int plat = setup_platform_of(m->host.system_title);
    // Step 0 means the toolchain page, but just for hosts that offer that step; the others start
    // on the media page.
    const bool ended =
        m->host.offers_toolchain_step && m->setup_step == 0 ? toolchain_page(view, m, t) : media_page(view, m, t, plat);
    // The page has already ended this popup and drawn the progress modal, so ending it again would
    // upset ImGui's stack.
    if (ended) return;
    ImGui::EndPopup();
}

// The main loop's name for it.
void draw_setup_wizard(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    draw_setup_wizard_modal(view, m, t);
}
