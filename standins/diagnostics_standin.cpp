// Stand-in for the debug server of the developer diagnostics: it listens
// nowhere. (The harness modes are the real ones, in diagnostics/.)
#include "diagnostics/harness.h"

#define GB_STANDIN __attribute__((weak))

extern "C" {

GB_STANDIN void gb_debug_server_set_context(GBContext*) {}
GB_STANDIN void gb_debug_server_init(int) {}
GB_STANDIN void gb_debug_server_poll(void) {}
GB_STANDIN void gb_debug_server_wait_if_paused(void) {}
GB_STANDIN int gb_debug_server_get_input_override(void) { return -1; }
GB_STANDIN void gb_debug_server_record_frame(void) {}
GB_STANDIN void gb_debug_server_check_watchpoints(void) {}
GB_STANDIN void gb_debug_server_shutdown(void) {}

}  // extern "C"
