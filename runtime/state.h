// Persistent machine data: "GBSV" state files, battery RAM and the "CTRG"
// clock record, plus the 64-bit hash that ties a state file to its ROM.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

// FNV-1a over 64 bits with the published prime but this system's own offset
// basis. The same value is used for state files, co-simulation hashes and the
// shader program-cache names, so it must never change.
#define GBRT_HASH64_BASIS 0x4b657374726e3634ull  // "Kestrn64"
#define GBRT_HASH64_PRIME 0x100000001b3ull

uint64_t gbrt_hash64(const void* data, size_t length);
uint64_t gbrt_hash64_continue(uint64_t hash, const void* data, size_t length);

enum {
    GBRT_STATE_HEADER_SIZE = 56,
    GBRT_STATE_CPU_BLOCK_SIZE = 976,
    GBRT_STATE_VERSION = 1,
    GBRT_RTC_RECORD_SIZE = 40,
};

int gb_context_save_state_file(GBContext* ctx, const char* path);
// Loads a state file into `ctx`, or refuses it (0) with the live machine as
// it was: a file that is no state of this ROM, a record the cartridge or this
// build cannot run, or a state whose first gbrt_state_trial_frames() frames,
// run in a child process first (here, on a copy put back afterwards, when no
// child can tell), end in code this build cannot run. A state that loads
// runs its first frames under a watch: code this build cannot run in them
// puts the machine back as it was before the load (its hooks.state_went_back).
int gb_context_load_state_file(GBContext* ctx, const char* path);
// The frames a state is tried and watched for (0: neither; 16 unless set),
// and how long the child's trial may take before it is judged untold (250
// ms unless set): the process's settings, for every machine.
int gbrt_state_trial_frames(void);
int gbrt_state_trial_timeout_ms(void);
void gbrt_set_state_trial_frames(int frames);
void gbrt_set_state_trial_timeout_ms(int ms);
// The trial's child first runs the machine's hooks.trial_child.
// Whether `ctx` is the machine whose loaded state is being watched (one at a
// time in the process); gb_run_cycles then runs its slice through
// gbrt_state_guarded_run.
bool gbrt_state_guarded(const GBContext* ctx);
uint32_t gbrt_state_guarded_run(GBContext* ctx, uint32_t budget, uint32_t (*run)(GBContext*, uint32_t));
// Called before the program stops at code it cannot run, with `fault` the
// "[NATIVE]" line. Returns only when no watched run is under way; otherwise
// it leaves that run with `fault` as the reason. In the trial's child it ends
// the child with `fault` said.
void gbrt_state_guard_escape(GBContext* ctx, const char* fault);
// A context going away is no longer watched.
void gbrt_state_guard_forget(GBContext* ctx);
// After a watched state was taken back (the log says why) the machine's
// hooks.state_went_back runs, so the host can drop what it derived from the
// loaded machine.
// Whether the last load refused its file because the game could not run from
// it (its records or its first frames), not for its layout or its ROM.
bool gbrt_state_last_load_unrunnable(void);
int gb_context_save_ram(GBContext* ctx);
// For an ending that leaves without the normal shutdown: writes the battery
// RAM and the clock record, and gives the exit status that ending should
// have (1 when the cartridge's RAM could not be written).
int gb_context_save_ram_for_exit(GBContext* ctx);
// Called by gb_context_save_ram_for_exit when the write failed, to say what
// is lost on quitting (the front-end's line); null says nothing more.
void gb_set_unsaved_report(int (*report)(void));
void gb_context_try_load_battery_ram(GBContext* ctx);
void gb_context_try_load_rtc(GBContext* ctx);
bool gbrt_read_exact(FILE* file, void* buffer, uint64_t length);
bool gbrt_write_exact(FILE* file, const void* data, uint64_t length);

// The CPU and system block and the clock record on their own, so the
// harness and the tests can build and inspect them without a file.
void gbrt_state_build_cpu_block(const GBContext* ctx, uint8_t out[GBRT_STATE_CPU_BLOCK_SIZE]);
void gbrt_state_apply_cpu_block(GBContext* ctx, const uint8_t block[GBRT_STATE_CPU_BLOCK_SIZE]);
void gbrt_rtc_build_record(const GBContext* ctx, int64_t wall_seconds, uint8_t out[GBRT_RTC_RECORD_SIZE]);
// Returns false when the record is not a version-1 "CTRG" record.
bool gbrt_rtc_apply_record(GBContext* ctx, const uint8_t record[GBRT_RTC_RECORD_SIZE], int64_t now_seconds);

// Whether the loaded ROM's header names a clock cartridge (MBC3 + timer +
// battery). Read from the header, because mbc_type is only set after loading.
bool gbrt_rom_has_clock(const GBContext* ctx);
bool gbrt_rom_has_battery(const GBContext* ctx);

}  // extern "C"
