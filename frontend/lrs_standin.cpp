// Stand-in for the librashader bridge until it lands: no chain is ever
// loaded, so the built-in shader pipeline draws everything. Weak, so the
// real definitions replace it; delete this file when they land.
#include "frontend/platform_internal.h"

#define GB_LRS_STANDIN __attribute__((weak))

extern "C" {

GB_LRS_STANDIN bool gb_lrs_active(void) { return false; }
GB_LRS_STANDIN unsigned gb_lrs_render(unsigned, int, int, int, int) { return 0; }
GB_LRS_STANDIN unsigned gb_lrs_render_layer(unsigned, int, int, int, int) { return 0; }
GB_LRS_STANDIN unsigned gb_lrs_render_hud(int, unsigned, int, int, int, int) { return 0; }
GB_LRS_STANDIN void gb_lrs_clear_history(void) {}
GB_LRS_STANDIN void slang_apply_pending(void) {}

}  // extern "C"
