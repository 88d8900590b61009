// The mods provider table through which the launcher lists and edits a
// game's mod packages and built-in option packages, and its records. The
// launcher owns no mod data: it zero-fills a record before every call and
// the provider writes what it knows. Any slot may be null. It lives beside
// its provider (option_package.cpp): the launcher includes it from here, so
// the game layer includes nothing of the launcher.
#pragma once

#include <cstdint>

extern "C" {

struct VuvaziLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

struct VuvaziLauncherCModPackage {
    char id[96];
    char version[32];
    char title[128];
    char author[96];
    VuvaziLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_label[128];
    char source_url[256];
    char notice[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t show_notice;
};

struct VuvaziLauncherCModFeature {
    char id[96];
    char package_id[96];
    char version[32];
    char package_title[128];
    char name[128];
    char author[96];
    VuvaziLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t warning;
    int32_t camera_input;
    int32_t hidden_when_off;
    int32_t stability;
};

enum { VUVAZI_MOD_OPTION_TOGGLE = 0, VUVAZI_MOD_OPTION_CHOICE = 1, VUVAZI_MOD_OPTION_INTEGER = 2,
       VUVAZI_MOD_OPTION_TEXT = 3 };

struct VuvaziLauncherCModOption {
    char key[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t kind;
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
};

struct VuvaziLauncherCModChoice {
    char value[128];
    char label[128];
};

struct VuvaziLauncherCModVersion {
    char version[32];
    int32_t current;
};

struct VuvaziLauncherCModIssue {
    int32_t severity;
    char resource[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
};

struct VuvaziLauncherCModOwnerFile {
    char id[96];
    char title[128];
    char description[512];
    char path[1024];
    char status[256];
    char patterns[128];
    char filter_label[132];
    int32_t ok;
    char kind[64];
};

// Slots in this order; every function takes user_data first. A feature is
// named by its package id and a pointer to its record (the id comes first).
struct VuvaziLauncherCModCallbacks {
    void* user_data;
    int32_t (*package_count)(void* user);
    int32_t (*package_get)(void* user, int32_t index, VuvaziLauncherCModPackage* out);
    int32_t (*package_option_get)(void* user, const VuvaziLauncherCModPackage* package, int32_t index,
                                  VuvaziLauncherCModOption* out);
    int32_t (*package_choice_get)(void* user, const VuvaziLauncherCModPackage* package,
                                  const VuvaziLauncherCModOption* option, int32_t index,
                                  VuvaziLauncherCModChoice* out);
    int32_t (*version_count)(void* user, const VuvaziLauncherCModPackage* package);
    int32_t (*version_get)(void* user, const VuvaziLauncherCModPackage* package, int32_t index,
                           VuvaziLauncherCModVersion* out);
    int32_t (*install_archive)(void* user, const char* path);
    int32_t (*remove_package)(void* user, const VuvaziLauncherCModPackage* package, const char* version);
    int32_t (*set_package_enabled)(void* user, const VuvaziLauncherCModPackage* package, int32_t enabled);
    int32_t (*select_version)(void* user, const VuvaziLauncherCModPackage* package,
                              const VuvaziLauncherCModVersion* version);
    int32_t (*set_package_option)(void* user, const VuvaziLauncherCModPackage* package,
                                  const VuvaziLauncherCModOption* option, const char* value);
    int32_t (*prepare_for_play)(void* user, const char* game_path);
    const char* (*last_error)(void* user);
    int32_t (*feature_count)(void* user);
    int32_t (*feature_get)(void* user, int32_t index, VuvaziLauncherCModFeature* out);
    int32_t (*feature_option_get)(void* user, const char* package_id, const void* feature_id, int32_t index,
                                  VuvaziLauncherCModOption* out);
    int32_t (*feature_choice_get)(void* user, const char* package_id, const void* feature_id,
                                  const char* option_key, int32_t index, VuvaziLauncherCModChoice* out);
    int32_t (*feature_enable)(void* user, const char* package_id, const void* feature_id, int32_t enabled);
    int32_t (*feature_set_option)(void* user, const char* package_id, const void* feature_id,
                                  const char* option_key, const char* value);
    int32_t (*validation_count)(void* user, const char* package_id, const VuvaziLauncherCModFeature* feature);
    int32_t (*validation_get)(void* user, const char* package_id, const VuvaziLauncherCModFeature* feature,
                              int32_t index, VuvaziLauncherCModIssue* out);
    const char* extension;
    const char* file_type_label;
    int32_t (*prepare_lobby)(void* user, const char* game_path);
    int32_t (*owner_file_count)(void* user, const char* package_id, const VuvaziLauncherCModFeature* feature);
    int32_t (*owner_file_get)(void* user, const char* package_id, const VuvaziLauncherCModFeature* feature,
                              int32_t index, VuvaziLauncherCModOwnerFile* out);
    int32_t (*owner_file_set)(void* user, const char* package_id, const VuvaziLauncherCModFeature* feature,
                              const VuvaziLauncherCModOwnerFile* file, const char* path);
    int32_t (*failed_package_count)(void* user);
    int32_t (*failed_package_get)(void* user, int32_t index, VuvaziLauncherCModIssue* out);
};

static_assert(sizeof(VuvaziLauncherCModCallbacks) == 30 * sizeof(void*));
static_assert(sizeof(VuvaziLauncherCModOption) % 8 == 0);

}  // extern "C"
