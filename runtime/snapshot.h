// In-memory snapshots of the running machine and the delta-compressed
// rewind ring. Snapshots hold the raw context, pointers included, so they are
// only valid inside the process that made them.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

enum {
    GBRT_PPU_SNAPSHOT_HEAD = 764,      // registers and timing
    GBRT_PPU_SNAPSHOT_PICTURE = 258048,
    GBRT_PPU_SNAPSHOT_TAIL = 260,
    GBRT_WIDE_VIEW_GLOBALS_SIZE = 166,
};

uint64_t gb_state_size(const GBContext* ctx);
void gb_state_save(GBContext* ctx, uint8_t* dst);
void gb_state_save_no_picture(GBContext* ctx, uint8_t* dst);
void gb_state_load(GBContext* ctx, const uint8_t* src);
void gb_state_load_no_picture(GBContext* ctx, const uint8_t* src);
void gbrt_state_save(GBContext* ctx, uint8_t* dst, int with_picture);
void gbrt_state_load(GBContext* ctx, const uint8_t* src, int with_picture);

struct GBRewindBuffer {
    uint8_t* data;
    uint64_t capacity;
    uint8_t* head;
    uint8_t* tail;
    uint8_t* this_block;
    uint8_t* next_block;
    uint64_t block_size;
    uint64_t max_entry_size;
    uint32_t entries;
    uint8_t this_block_valid;
    uint8_t has_state;
};

GBRewindBuffer* gb_rewind_new(uint64_t state_size, uint64_t capacity);
void gb_rewind_free(GBRewindBuffer* rb);
uint8_t* gb_rewind_push_where(GBRewindBuffer* rb);
void gb_rewind_push_do(GBRewindBuffer* rb);
bool gb_rewind_pop(GBRewindBuffer* rb, const uint8_t** out_state);
bool gb_rewind_has_state(const GBRewindBuffer* rb);
uint32_t gb_rewind_entries(const GBRewindBuffer* rb);
uint64_t gb_rewind_capacity(const GBRewindBuffer* rb);
uint64_t gb_rewind_used(const GBRewindBuffer* rb);

}  // extern "C"
