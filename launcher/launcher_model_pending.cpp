// Weak placeholders for operations the model calls whose own files are
// still being written, so that the model links alone in the meantime. Each
// real definition overrides its placeholder; delete the placeholder in the
// commit that lands it.
#include "launcher/launcher_model.h"

extern "C" {

#define LM_PENDING __attribute__((weak))

// The light-gun flags' writer belongs to the NES binding store.
LM_PENDING void launcher_binds_set_zapper(int, int) {}

}  // extern "C"
