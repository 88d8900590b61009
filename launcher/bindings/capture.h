// Binding capture: the filter that turns the next key, mouse button or
// controller input into a binding while the model has a capture armed.
// The main loop hands it every SDL event first.
#pragma once

#include <SDL2/SDL.h>

#include "launcher/launcher_model.h"

// True when the event was consumed.
int try_capture(LauncherModel* model, const SDL_Event* event);
// SDL's controller button name with the launcher's spellings ("select",
// "l3", "r3", "l1", "r1"); "button" for one without a name.
const char* settings_pad_button_label(int button);
// The label of a settings controller code (button, axis direction, chord),
// at most 47 characters.
void settings_pad_label(int code, char out[48]);
