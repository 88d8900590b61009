// Weak placeholders for runtime functions whose module is still being
// written, so that every binary links in the meantime. A module's strong
// definition overrides its placeholder; delete the placeholder when the
// function lands.
#include "runtime/gb_context.h"

extern "C" {
}
