#include "launcher/launcher_profiles.h"

#include <cstddef>

extern "C" {

const LauncherPadButton kGbPadButtons[8] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
const LauncherPadButton kGbaPadButtons[10] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
const LauncherPadButton kSnesPadButtons[12] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
const LauncherPadButton kGenesisPadButtons[12] = {
    {"Up", 0},    {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},     {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
const LauncherPadButton kN64PadButtons[18] = {
    {"A", 0},          {"B", 1},           {"Z", 2},           {"Start", 3},       {"D-Pad Up", 4},
    {"D-Pad Down", 5}, {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},           {"R", 9},
    {"C-Up", 10},      {"C-Down", 11},     {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};
const LauncherPadButton kPsxPadButtons[24] = {
    {"Up", 0},             {"Down", 1},            {"Left", 2},            {"Right", 3},
    {"Triangle", 4},       {"Circle", 5},          {"Cross", 6},           {"Square", 7},
    {"L1", 8},             {"L2", 9},              {"R1", 10},             {"R2", 11},
    {"L3", 12},            {"R3", 13},             {"Start", 14},          {"Select", 15},
    {"L-Stick Up", 16},    {"L-Stick Down", 17},   {"L-Stick Left", 18},   {"L-Stick Right", 19},
    {"R-Stick Up", 20},    {"R-Stick Down", 21},   {"R-Stick Left", 22},   {"R-Stick Right", 23},
};
const LauncherPadMode kGenesisPadModes[2] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
const int32_t kSnesPadGridOrder[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const int32_t kN64PadGridOrder[18] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

const char* const kGbScreenKindNames[7] = {
    "DMG", "Game Boy Pocket", "Game Boy Light", "Black & White", "Amber (Phosphor)", "Super Game Boy",
    "Super Game Boy (No Border)",
};
const char* const kGbaScreenKindNames[5] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};

const char* const kGbRomPatterns[3] = {"*.gb", "*.gbc", "*.sgb"};
static const char* const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi"};
static const char* const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
static const char* const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
static const char* const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
static const char* const kNesPatterns[] = {"*.nes"};
static const char* const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
static const char* const kNdsPatterns[] = {"*.nds", "*.srl"};
static const char* const kNesRendererLabels[2] = {"Accelerated", "Software"};

const char* const kPanelsDashboardCommon[] = {"game", "controller", nullptr};
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
const char* const kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
const char* const kPanelsSettingsGb[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPanelsSettingsHotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};
const char* const kPanelsControllerCommon[] = {"controller_config", nullptr};

#define LK_COUNT(a) int32_t(sizeof(a) / sizeof((a)[0]))

// Rows in field order; fields a profile does not use stay null or zero.
// The Game Boy profiles have a fixed sample rate: the game's sound is made
// for one output rate, so the launcher offers none.
const LauncherSystemProfile kSystemProfileGbc = {
    "gbc", "GAME BOY COLOR", kGbPadButtons, 8, "pad_gbc.tga", nullptr, nullptr, 1, 0, nullptr, 0, 0, nullptr, 0, 0,
    1, 1, 0, 0, nullptr, 0, kPanelsDashboardCommon, kPanelsSettingsGb, kPanelsControllerCommon, kGbScreenKindNames,
    7, kGbRomPatterns, 3, "Game Boy Color ROM (.gbc/.gb)", nullptr, 1, "brand_gbc.tga", nullptr,
};
const LauncherSystemProfile kSystemProfileGb = {
    "gb", "GAME BOY", kGbPadButtons, 8, "pad_gb.tga", nullptr, nullptr, 1, 0, nullptr, 0, 0, nullptr, 0, 0,
    1, 1, 0, 0, nullptr, 0, kPanelsDashboardCommon, kPanelsSettingsGb, kPanelsControllerCommon, kGbScreenKindNames,
    7, kGbRomPatterns, 3, "Game Boy ROM (.gb/.gbc)", nullptr, 1, "brand_gb.tga", nullptr,
};
const LauncherSystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", kPsxPadButtons, 24, "pad.tga", "pad_analog.tga", "pad_digital.tga", 8, 2, nullptr, 0, 0,
    nullptr, 0, 0, 2, 2, 0, 1, nullptr, 0xc391, kPanelsDashboardPsx, kPanelsSettingsPsx, kPanelsControllerCommon,
    nullptr, 0, kPsxPatterns, LK_COUNT(kPsxPatterns), "PlayStation disc / SBI (.cue/.bin/.car/.sbi)", nullptr, 0,
    "brand_psx.tga", nullptr,
};
const LauncherSystemProfile kSystemProfileSnes = {
    "snes", "SUPER NINTENDO", kSnesPadButtons, 12, "pad.tga", nullptr, nullptr, 2, 1, nullptr, 0, 1,
    kSnesPadGridOrder, 3, 4, 1, 1, 0, 0, nullptr, 0xc7ff, kPanelsDashboardCommon, kPanelsSettingsHotkeys,
    kPanelsControllerCommon, nullptr, 0, kSnesPatterns, LK_COUNT(kSnesPatterns), "SNES ROM (.sfc .smc .fig .swc)",
    nullptr, 0, nullptr, nullptr,
};
const LauncherSystemProfile kSystemProfileN64 = {
    "n64", "NINTENDO 64", kN64PadButtons, 18, "pad_n64.tga", nullptr, nullptr, 4, 1, nullptr, 0, 1, kN64PadGridOrder,
    3, 6, 1, 1, 0, 0, nullptr, 0, kPanelsDashboardN64, kPanelsSettingsGb, kPanelsControllerCommon, nullptr, 0,
    kN64Patterns, LK_COUNT(kN64Patterns), "N64 ROM (.z64 .n64 .v64)", nullptr, 0, nullptr, "wordmark_n64.tga",
};
const LauncherSystemProfile kSystemProfileGba = {
    "gba", "GAME BOY ADVANCE", kGbaPadButtons, 10, "pad_gba.tga", nullptr, nullptr, 1, 0, nullptr, 0, 0, nullptr, 0,
    0, 1, 1, 0, 0, nullptr, 0x3f5, kPanelsDashboardCommon, kPanelsSettingsGba, kPanelsControllerCommon,
    kGbaScreenKindNames, 5, kGbaPatterns, LK_COUNT(kGbaPatterns), "Game Boy Advance ROM (.gba)", nullptr, 0, nullptr,
    nullptr,
};
const LauncherSystemProfile kSystemProfileNes = {
    "nes", "NINTENDO ENTERTAINMENT SYSTEM", kGbPadButtons, 8, "pad_nes.tga", nullptr, nullptr, 2, 0, nullptr, 0, 0,
    nullptr, 0, 0, 1, 1, 0, 0, nullptr, 0, kPanelsDashboardCommon, kPanelsSettingsGb, kPanelsControllerCommon,
    nullptr, 0, kNesPatterns, LK_COUNT(kNesPatterns), "NES ROM (.nes)", kNesRendererLabels, 1, "brand_nes.tga",
    nullptr,
};
const LauncherSystemProfile kSystemProfileGenesis = {
    "genesis", "SEGA GENESIS", kGenesisPadButtons, 12, "pad_genesis.tga", nullptr, nullptr, 2, 1, kGenesisPadModes,
    2, 0, nullptr, 0, 0, 1, 1, 1, 0, nullptr, 0, kPanelsDashboardCommon, kPanelsSettingsGb, kPanelsControllerCommon,
    nullptr, 0, kGenesisPatterns, LK_COUNT(kGenesisPatterns), "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0,
    "brand_genesis.tga", nullptr,
};
const LauncherSystemProfile kSystemProfileNds = {
    "nds", "NINTENDO DS", kSnesPadButtons, 12, "pad_nds.tga", nullptr, nullptr, 1, 0, nullptr, 0, 0, nullptr, 0, 0,
    0, 0, 0, 0, nullptr, 0, kPanelsDashboardNds, kPanelsSettingsNds, kPanelsControllerCommon, nullptr, 0,
    kNdsPatterns, LK_COUNT(kNdsPatterns), "Nintendo DS ROM (.nds .srl)", nullptr, 1, "brand_nds.tga", nullptr,
};
const LauncherSystemProfile kSystemProfile_smsgg = {
    "smsgg", "MASTER SYSTEM", kSnesPadButtons, 12, "pad.tga", nullptr, nullptr, 2, 0, nullptr, 0, 0, nullptr, 0, 0,
    0, 0, 0, 0, nullptr, 0x7ff, kPanelsDashboardCommon, kPanelsSettingsHotkeys, kPanelsControllerCommon, nullptr, 0,
    nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
};
const LauncherSystemProfile kSystemProfile_vb = {
    "vb", "VIRTUAL BOY", kSnesPadButtons, 12, "pad.tga", nullptr, nullptr, 2, 0, nullptr, 0, 0, nullptr, 0, 0,
    0, 0, 0, 0, nullptr, 0x7ff, kPanelsDashboardCommon, kPanelsSettingsHotkeys, kPanelsControllerCommon, nullptr, 0,
    nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
};

}  // extern "C"

namespace {

struct TitleRow {
    const char* title;
    const LauncherSystemProfile* profile;
};

// First match wins; "NINTENDO" alone means the NES.
const TitleRow kProfileTitles[] = {
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO 64", &kSystemProfileN64},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"GENESIS", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"VIRTUAL BOY", &kSystemProfile_vb},
};

bool same_ascii_case_blind(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

}  // namespace

extern "C" const LauncherSystemProfile* launcher_profile_for_title(const char* system_title) {
    if (!system_title || !system_title[0]) return nullptr;
    for (const TitleRow& row : kProfileTitles)
        if (same_ascii_case_blind(system_title, row.title)) return row.profile;
    return nullptr;
}
