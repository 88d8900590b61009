// What each one-instruction handler id of a translated ROM stands for, as the
// generator keyed it. Emitted for tests only (the handler-equivalence test
// rebuilds each handler's instruction bytes from it); never linked into the
// game.
#pragma once

#include <cstdint>

extern "C" {

enum GenHandlerKind : uint8_t {
    GEN_HANDLER_NORMAL = 0,
    GEN_HANDLER_BANK_END = 1,  // operands past the window end, read through the bus
    GEN_HANDLER_CB_PAGE = 2,   // ids 0-255
    GEN_HANDLER_ILLEGAL = 3,
    GEN_HANDLER_STOP = 4,
};

struct GenHandlerInfo {
    uint8_t kind;
    uint8_t halt_bug;
    uint8_t nbytes;  // key bytes: the opcode and its operands (HALT-bug: one less)
    uint8_t bytes[3];
    uint8_t override_site;
    uint8_t site_bank;
    uint16_t site_addr;
};

extern const GenHandlerInfo vellora_gen_handler_info[];
extern const uint32_t vellora_gen_handler_count;
extern const uint32_t vellora_gen_map_id_end;

}  // extern "C"

extern "C" {

// One resume case of a block: calling `wrapper` with pc = `addr` (and the
// switchable bank `bank` mapped) resumes block `block_id` there.
struct GenBlockCase {
    uint64_t (*wrapper)(struct GBContext* ctx);
    int32_t block_id;
    uint8_t bank;
    uint16_t addr;
    uint8_t override_site;  // the instruction asks gbrt_imm_override8 for its immediate
};

extern const GenBlockCase vellora_gen_block_cases[];
extern const uint32_t vellora_gen_block_case_count;
extern const uint32_t vellora_gen_block_id_count;

}  // extern "C"
