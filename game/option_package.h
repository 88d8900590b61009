// The game's built-in options as one option package for the launcher's mods
// view: package "vellora" with eleven features, their options and choices.
// Every read reflects the options store at that moment and every change goes
// through its setters, so "vellora.ini" is written before the game starts.
#pragma once

#include "game/vuvazi_mods_c.h"
#include "runtime/game_interface.h"

// game_get_mods answers the constant provider table (`s_provider`); its
// argument is not read.

extern "C" {

// Where the package asks whether the layer runs in this build (null: the
// build's own answer). Off, every feature reads as off for this ROM, with
// a warning, whatever the store holds. For tests.
void vellora_option_package_set_layer_probe(int (*probe)(void));

}  // extern "C"

namespace vellora_package {

int32_t package_count(void* user);
int32_t package_get(void* user, int32_t index, VuvaziLauncherCModPackage* out);
int32_t install_archive(void* user, const char* path);
const char* last_error(void* user);
int32_t feature_count(void* user);
int32_t feature_get(void* user, int32_t index, VuvaziLauncherCModFeature* out);
int32_t feature_enable(void* user, const char* package_id, const void* feature_id, int32_t on);
int32_t feature_option_get(void* user, const char* package_id, const void* feature_id, int32_t index,
                           VuvaziLauncherCModOption* out);
int32_t feature_choice_get(void* user, const char* package_id, const void* feature_id, const char* key,
                           int32_t index, VuvaziLauncherCModChoice* out);
int32_t feature_set_option(void* user, const char* package_id, const void* feature_id, const char* key,
                           const char* value);

// 1 when both ids are given, the package is "vellora" and the feature is the
// one named.
int is_feature(const char* package_id, const void* feature_id);  // gba_enhanced
int is_view(const char* package_id, const void* feature_id);
int is_moves(const char* package_id, const void* feature_id);
int is_dance(const char* package_id, const void* feature_id);
int is_text(const char* package_id, const void* feature_id);
int is_buttons(const char* package_id, const void* feature_id);
int is_map(const char* package_id, const void* feature_id);
int is_clock(const char* package_id, const void* feature_id);

}  // namespace vellora_package
