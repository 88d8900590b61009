// Stand-in for the developer diagnostics: the harness modes report that they
// are not available, and the debug server listens nowhere.
#include <cstdio>

#include "diagnostics/harness.h"

#define GB_STANDIN __attribute__((weak))

extern "C" {

GB_STANDIN int gb_run_differential(GBContext*, GBContext*, const GBDiffOptions*, GBDiffResult* result) {
    if (result) std::snprintf(result->message, sizeof(result->message), "differential tester not built");
    std::fprintf(stderr, "[DIFF] differential tester not built\n");
    return 0;
}
GB_STANDIN int gb_run_cosim(GBContext*, GBContext*, const GBCosimOptions*, GBCosimResult* result) {
    if (result) std::snprintf(result->message, sizeof(result->message), "co-simulation harness not built");
    return 0;
}
GB_STANDIN int gb_run_boot_gate(GBContext*, GBContext*, uint64_t, GBCosimResult* result) {
    if (result) std::snprintf(result->message, sizeof(result->message), "boot gate not built");
    std::fprintf(stderr, "[BOOTGATE] boot gate not built\n");
    return 0;
}

GB_STANDIN void gb_debug_server_set_context(GBContext*) {}
GB_STANDIN void gb_debug_server_init(int) {}
GB_STANDIN void gb_debug_server_poll(void) {}
GB_STANDIN void gb_debug_server_wait_if_paused(void) {}
GB_STANDIN int gb_debug_server_get_input_override(void) { return -1; }
GB_STANDIN void gb_debug_server_record_frame(void) {}
GB_STANDIN void gb_debug_server_check_watchpoints(void) {}
GB_STANDIN void gb_debug_server_shutdown(void) {}

}  // extern "C"
