// Cheat codes: GameShark RAM writes applied at every event poll, and Game
// Genie ROM patches applied while a cheat is on and restored when it is off.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

enum {
    GB_CHEAT_MAX = 2048,
    GB_CHEAT_MAX_CODES = 32,
    GB_CHEAT_KIND_OTHER = 0,
    GB_CHEAT_KIND_GAMESHARK = 1,
    GB_CHEAT_KIND_GAMEGENIE = 2,
};

struct GBCheatOp {
    int32_t kind;
    uint8_t value;
    uint16_t address;
    int32_t compare;  // Game Genie compare byte, -1 for none
};

struct GBCheat {
    char description[128];
    int32_t code_count;
    GBCheatOp ops[GB_CHEAT_MAX_CODES];
    uint8_t enabled;
    uint8_t saved_rom[GB_CHEAT_MAX_CODES];
    uint8_t applied[GB_CHEAT_MAX_CODES];
    uint64_t applied_offset[GB_CHEAT_MAX_CODES];
};

int gb_cheats_load(const char* game_id, int load_all);
int gb_cheats_reload(GBContext* ctx);
void gb_cheats_disable_all(GBContext* ctx);
void gb_cheats_set_enabled(GBContext* ctx, int index, int on);
void gb_cheats_set_op_value(GBContext* ctx, int index, int op_index, uint8_t value);
void gb_cheats_tick(GBContext* ctx);
// Why the cheat's last switch-on was refused (it stayed off), "" when it was not.
const char* gb_cheats_refusal(int index);
int gb_cheats_count(void);
GBCheat* gb_cheats_get(int index);
const char* gb_cheats_dir(void);
const char* gb_cheats_game_id(void);

// Parses one code text ("01FF34C1", "00A-17B-C49"); false for an invalid code.
bool gb_cheat_parse_code(const char* text, GBCheatOp* out);

}  // extern "C"
