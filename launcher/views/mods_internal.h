// What the two mod pages share between their files.
#pragma once

#include <functional>
#include <string>

#include "frontend/ui_theme.h"
#include "game/vuvazi_mods_c.h"
#include "launcher/launcher_model.h"

// The whole query, ASCII case folded, inside the haystack; empty matches.
bool mod_query_matches(const char* query, const std::string& haystack);
// The "Install <extension>" button and its flow.
void mod_install_button(LauncherModel* model);
// The search field, on the line of what came before; `hint` is the page's.
void mod_search_field(LauncherModel* model, const char* hint);
// The height of the list and detail panes: the page's rest, but never so
// little that only a row shows; on a small window the page scrolls instead.
float mod_pane_height();

// A line of text in one colour, as is and wrapped.
void mod_coloured(const LauncherColor& colour, const char* text);
void mod_coloured_wrapped(const LauncherColor& colour, const char* text);
// "Source: " and the project link (`label`, or "Project page" when empty).
void mod_source_line(const LauncherTheme& theme, const char* label, const char* url);

// The provider's choice `index` of the option being drawn; false past the
// last. Empty when the provider has no choice slot.
using ModChoiceGet = std::function<bool(int index, VuvaziLauncherCModChoice* out)>;
// One option row, its editor chosen by kind, greyed out when `disabled`, the
// description as its tooltip; `record_choices` records each open choice as
// "key=value". True when the user committed a new value (never while
// disabled), written into out_value (128 bytes).
bool draw_mod_option_row(const VuvaziLauncherCModOption& option, bool disabled, const ModChoiceGet& choice,
                         bool record_choices, char* out_value);

// A provider may fill a text field to the brim: end every one in place.
template <size_t N>
inline void mod_end(char (&s)[N]) {
    s[N - 1] = '\0';
}
inline void mod_terminate(VuvaziLauncherCModAuthorLink* links, int count) {
    for (int i = 0; i < count && i < 8; ++i) {
        mod_end(links[i].name);
        mod_end(links[i].url);
    }
}
inline void mod_terminate(VuvaziLauncherCModPackage& p) {
    mod_end(p.id), mod_end(p.version), mod_end(p.title), mod_end(p.author), mod_end(p.description);
    mod_end(p.license), mod_end(p.source_label), mod_end(p.source_url), mod_end(p.notice);
    if (p.author_link_count < 0) p.author_link_count = 0;
    if (p.author_link_count > 8) p.author_link_count = 8;
    mod_terminate(p.author_links, p.author_link_count);
}
inline void mod_terminate(VuvaziLauncherCModFeature& f) {
    mod_end(f.id), mod_end(f.package_id), mod_end(f.version), mod_end(f.package_title), mod_end(f.name);
    mod_end(f.author), mod_end(f.description), mod_end(f.source_label), mod_end(f.source_url);
    mod_end(f.group), mod_end(f.status);
    if (f.author_link_count < 0) f.author_link_count = 0;
    if (f.author_link_count > 8) f.author_link_count = 8;
    mod_terminate(f.author_links, f.author_link_count);
}
inline void mod_terminate(VuvaziLauncherCModOption& o) {
    mod_end(o.key), mod_end(o.label), mod_end(o.description), mod_end(o.group), mod_end(o.value);
    mod_end(o.default_value);
}
inline void mod_terminate(VuvaziLauncherCModOwnerFile& o) {
    mod_end(o.id), mod_end(o.title), mod_end(o.description), mod_end(o.path), mod_end(o.status);
    mod_end(o.patterns), mod_end(o.filter_label), mod_end(o.kind);
}
inline void mod_terminate(VuvaziLauncherCModIssue& i) {
    mod_end(i.resource), mod_end(i.message), mod_end(i.other_package), mod_end(i.other_feature);
}
