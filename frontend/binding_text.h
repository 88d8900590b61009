// The text forms of a keyboard binding in runtime_prefs.ini, shared by the
// front-end's writer and the launcher's Game Boy key store. No SDL here.
#pragma once

#include <cstddef>

// "key:<code>": a key binding (the SDL scancode in decimal).
void gb_binding_key_text(int code, char* out, size_t size);
// "none", the form of an unbound action.
const char* gb_binding_none_text(void);
