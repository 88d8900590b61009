// Hook routing: the three points where the layer reaches the translated
// code. The immediate router answers the operand of the instrumented
// instructions and uses its fixed visits as points in the game's frame; the
// step hook injects calls of game routines at two return points; the
// dispatch override performs some transfers itself (feature dispatchers, JP
// stubs in writable memory, the OAM-DMA routine in HRAM).
#include "game/layer.h"
#include "game/memory.h"
#include "game/options.h"
#include "game/site_counts.h"
#include "runtime/cpu.h"

namespace {

// Sentinels under the return address of an injected frame; the return
// points are the instructions right after the sites that arm them.
constexpr uint16_t kButtonReturn = 0x130D, kButtonSentinel = 0x5AA7;
constexpr uint16_t kMoveReturn = 0x1386, kMoveSentinel = 0x5AA5;

// Written over the game's four bytes at 0xD719 when script 0x32 runs at
// 0x12:0x5714.
constexpr uint8_t place[4] = {0x08, 0x08, 0x08, 0x02};

uint32_t s_button_routine;  // bits 0-15 address, 16-23 ROM bank; 0 = none
constexpr uint32_t kFormSwitch = 0x064015;  // the game's transformation routine

void script_place(GBContext* ctx) {
    vellora_site_hit(kSitePlace);
    for (int i = 0; i < 4; ++i) gb_write8(ctx, uint16_t(0xD719 + i), place[i]);
}

uint16_t pair(uint8_t hi, uint8_t lo) { return uint16_t(hi << 8 | lo); }

uint16_t af_word(GBContext* ctx) { return pair(ctx->a, uint8_t(gb_pack_flags(ctx) & 0xF0)); }

void restore_af(GBContext* ctx, uint16_t af) {
    ctx->a = uint8_t(af >> 8);
    ctx->f = uint8_t(af & 0xF0);
    gb_unpack_flags(ctx);
}

uint16_t bank_word(GBContext* ctx) { return pair(hram(ctx, 0xFF91), ctx->wram_bank); }

void select_rom_bank(GBContext* ctx, uint8_t bank) {
    hram(ctx, 0xFF91) = bank;
    gb_write8(ctx, 0x2000, bank);
}

void restore_banks(GBContext* ctx, uint16_t word) {
    select_rom_bank(ctx, uint8_t(word >> 8));
    gb_write8(ctx, 0xFF70, uint8_t(word));
}

// Counts a transfer the layer took; the override's answer.
int took(int transfer) {
    vellora_transfer_hit(transfer);
    return 1;
}

bool frame_on_top(GBContext* ctx, uint16_t return_point, uint16_t sentinel) {
    return ctx->pc == return_point && peek16(ctx, ctx->sp) == sentinel;
}

void per_frame_pass(GBContext* ctx) {
    vellora_text_pass(ctx);
    s_button_routine = vellora_transform_pass(ctx);
    // Leave the translated code right after this instruction, at 0x130D,
    // where the step hook injects the routine.
    if (s_button_routine) gb_yield_request(ctx);
    vellora_lag_player_capture(ctx);
    vellora_forms_script_pass(ctx);
}

// Sites every module leaves alone reach the slot module, which hands back
// the ROM's own byte unless the site is one of its own.
uint8_t common_tail(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate) {
    if (bank == 0x00 && address == 0x1384 && immediate == 0x7E) {
        vellora_lag_arm_early_move(ctx);
    } else if (bank == 0x03 && address == 0x730E && immediate == 0xF8) {
        vellora_lag_camera_capture(ctx);
    } else if (bank == 0x04 && immediate == 0x00) {
        if (address == 0x4D24) vellora_map_file_saved(ctx);
        else if (address == 0x4D90) vellora_map_file_loaded(ctx, 1);
        else if (address == 0x4D99) vellora_map_file_loaded(ctx, 0);
        else if (address == 0x4D4E) vellora_map_file_erased(ctx);
    }
    return vellora_slots_imm(ctx, bank, address, immediate);
}

uint8_t home_bank(GBContext* ctx, uint16_t address, uint8_t immediate) {
    switch (address) {
    case 0x1CB6:
        if (vellora_original_colors()) return 0xFF;
        break;
    case 0x1345:
    case 0x1A12:
        if (immediate != 0x06) break;
        vellora_script_op(ctx);
        if (ctx->a == 0x32 && pair(ctx->d, ctx->e) == 0x5714 && hram(ctx, 0xFF91) == 0x12) script_place(ctx);
        break;
    case 0x0C4B:
        if (immediate != 0x03) break;
        vellora_moves_tick(ctx);
        vellora_transform_movement_pass(ctx);
        break;
    case 0x130B:
        if (immediate != 0x03) break;
        vellora_moves_tick(ctx);
        per_frame_pass(ctx);
        break;
    case 0x0A50:
        if (immediate == 0x07) vellora_lag_early_copy(ctx);
        break;
    case 0x0A7D: {
        uint8_t out;
        if (immediate == 0xCF && vellora_lag_sprite_shift(ctx, &out)) return out;
        break;
    }
    default:
        return common_tail(ctx, 0x00, address, immediate);
    }
    return vellora_slots_imm(ctx, 0x00, address, immediate);
}

bool follow_stub(GBContext* ctx, uint16_t address) {
    if (gb_read8(ctx, address) != 0xC3) return false;
    // With the HALT bug the opcode byte is read again as the first operand.
    const uint16_t from = ctx->halt_bug ? address : uint16_t(address + 1);
    const uint16_t target = pair(gb_read8(ctx, uint16_t(from + 1)), gb_read8(ctx, from));
    ctx->halt_bug = 0;
    ctx->pc = target;
    gb_tick(ctx, 16);
    return true;
}

// The JP nn stubs of an object slot (two) and of a list node (four): the
// transfer each is counted as, or 0 for no stub.
int stub_kind(GBContext* ctx, uint16_t address) {
    if (ctx->wram_bank == 3) {
        const int f = vellora_slot_field(ctx, address);
        if (f == 26 || f == 41) return kTransferSlotStub;
    }
    const int n = vellora_node_field(ctx, address);
    return n == 2 || n == 5 || n == 8 || n == 11 ? kTransferNodeStub : 0;
}

bool is_stub(GBContext* ctx, uint16_t address) { return stub_kind(ctx, address) != 0; }

// The game's stubs at fixed places in work RAM (and their echoes) and HRAM:
// the transfer each is counted as, or 0 elsewhere.
int fixed_stub(uint16_t address) {
    switch (address) {
    case 0xC374: return kTransferFixedStub;
    case 0xC385: return kTransferStubC385;
    case 0xFFA1: return kTransferStubFFA1;
    case 0xFFA3: return kTransferStubFFA3;
    case 0xE374: return kTransferStubE374;
    case 0xE385: return kTransferStubE385;
    default: return 0;
    }
}

// One instruction of the game's OAM-DMA routine, run natively so that the
// loop in HRAM costs no trip through the one-instruction path.
int dma_routine(GBContext* ctx, uint16_t address) {
    const uint8_t h = ctx->halt_bug ? 1 : 0;
    const uint8_t op = gb_read8(ctx, address);
    switch (address) {
    case 0xFF80:
    case 0xFF84:
        if (op != 0x3E) return 0;
        ctx->halt_bug = 0;
        ctx->a = gb_read8(ctx, uint16_t(address + 1 - h));
        ctx->pc = uint16_t(address + 2 - h);
        gb_tick(ctx, 8);
        return 1;
    case 0xFF82:
        if (op != 0xE0 || gb_read8(ctx, 0xFF83) != 0x46) return 0;
        ctx->halt_bug = 0;
        ctx->pc = uint16_t(0xFF84 - h);
        // As the runtime places it: the whole count, then the write.
        gb_tick(ctx, 12);
        gb_write8(ctx, h ? 0xFFE0 : 0xFF46, ctx->a);
        return 1;
    case 0xFF86:
        if (op != 0x3D) return 0;
        ctx->halt_bug = 0;
        ctx->a = gb_dec8(ctx, ctx->a);
        ctx->pc = uint16_t(0xFF87 - h);
        gb_tick(ctx, 4);
        return 1;
    case 0xFF87:
        if (op != 0x20 || gb_read8(ctx, 0xFF88) != 0xFD) return 0;
        ctx->halt_bug = 0;
        if (!ctx->f_z) {
            ctx->pc = h ? 0xFFA8 : 0xFF86;
            gb_tick(ctx, 12);
        } else {
            ctx->pc = uint16_t(0xFF89 - h);
            gb_tick(ctx, 8);
        }
        return 1;
    case 0xFF89:
        if (op != 0xC9) return 0;
        ctx->halt_bug = 0;
        gb_ret_timed(ctx, 16);
        return 1;
    default:
        return 0;
    }
}

// Whether dma_routine takes the instruction at `address`: its own opcode
// checks, on HRAM as it lies.
bool dma_routine_runs(GBContext* ctx, uint16_t address) {
    const uint8_t op = hram(ctx, address);
    switch (address) {
    case 0xFF80:
    case 0xFF84:
        return op == 0x3E;
    case 0xFF82:
        return op == 0xE0 && hram(ctx, 0xFF83) == 0x46;
    case 0xFF86:
        return op == 0x3D;
    case 0xFF87:
        return op == 0x20 && hram(ctx, 0xFF88) == 0xFD;
    case 0xFF89:
        return op == 0xC9;
    default:
        return false;
    }
}

// The JP opcode follow_stub needs, where it can be read without the bus
// (work RAM and HRAM); elsewhere the stub's place is taken on trust.
bool looks_like_jump(GBContext* ctx, uint16_t address) {
    if ((address >= 0xC000 && address < 0xE000) || (address >= 0xFF80 && address < 0xFFFF))
        return peek8(ctx, address) == 0xC3;
    return true;
}

}  // namespace

void step_hook(GBContext* ctx) {
    if (ctx->pc == kButtonReturn) {
        if (!s_button_routine || vellora_button_routine_return(ctx)) return;
        const uint32_t routine = s_button_routine;
        s_button_routine = 0;
        gb_push16(ctx, pair(ctx->b, ctx->c));
        gb_push16(ctx, af_word(ctx));
        gb_push16(ctx, pair(ctx->d, ctx->e));
        gb_push16(ctx, pair(ctx->h, ctx->l));
        gb_push16(ctx, bank_word(ctx));
        gb_push16(ctx, kButtonSentinel);
        gb_push16(ctx, kButtonReturn);
        select_rom_bank(ctx, uint8_t(routine >> 16));
        ctx->pc = uint16_t(routine);
        vellora_transfer_hit(routine == kFormSwitch ? kTransferFormSwitch : kTransferButtonCall);
    } else if (ctx->pc == kMoveReturn) {
        if (vellora_player_move_return(ctx)) return;
        const uint16_t slot = vellora_lag_early_slot(ctx);
        if (!slot || peek8(ctx, ctx->sp) != 1) return;
        vellora_lag_take_early_slot(ctx);
        gb_push16(ctx, pair(ctx->b, ctx->c));
        gb_push16(ctx, af_word(ctx));
        gb_push16(ctx, bank_word(ctx));
        gb_push16(ctx, pair(hram(ctx, 0xFF8E), hram(ctx, 0xFF8C)));
        gb_push16(ctx, kMoveSentinel);
        gb_push16(ctx, kMoveReturn);
        hram(ctx, 0xFF8C) = 0;
        hram(ctx, 0xFF8E) = 0;
        vellora_moves_tick(ctx);
        const uint8_t* bank = vellora_slot_memory(ctx, uint16_t(slot + 25));
        const uint8_t b = bank ? *bank : 0;
        gb_write8(ctx, 0xFF70, 3);  // the slots live in WRAM bank 3
        select_rom_bank(ctx, b);
        ctx->a = b;
        ctx->b = uint8_t(slot >> 8);
        ctx->c = uint8_t(slot);
        ctx->pc = uint16_t(slot + 26);  // the slot's JP nn routine stub
        vellora_transfer_hit(kTransferEarlyMove);
    }
}

extern "C" {

uint8_t vellora_imm_override(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate) {
    uint8_t out = immediate;
    switch (bank) {
    case 0x00:
        return home_bank(ctx, address, immediate);
    case 0x06:
        if (vellora_moves_imm(ctx, address, immediate, &out)) return out;
        break;
    case 0x0D:
    case 0x13:
    case 0x1C:
        if (vellora_forms_imm(ctx, bank, address, immediate, &out)) return out;
        break;
    case 0x1A:
        if (vellora_view_imm(ctx, bank, address, immediate, &out)) return out;
        if (address == 0x70CB && immediate == 0x07 && vellora_text_hurry(ctx)) return 0;
        break;
    case 0x0E:
        if (vellora_dance_imm(ctx, address, immediate, &out)) return out;
        break;
    case 0x12:
        if (address == 0x4260) {
            if (immediate == 0x06) return vellora_map_marrowcart_roll(ctx, 0x06);
            return vellora_slots_imm(ctx, bank, address, immediate);
        }
        break;
    default:
        break;
    }
    return common_tail(ctx, bank, address, immediate);
}

int vellora_button_routine_return(GBContext* ctx) {
    if (!frame_on_top(ctx, kButtonReturn, kButtonSentinel)) return 0;
    gb_pop16(ctx);
    const uint16_t banks = gb_pop16(ctx);
    const uint16_t hl = gb_pop16(ctx), de = gb_pop16(ctx), af = gb_pop16(ctx), bc = gb_pop16(ctx);
    ctx->h = uint8_t(hl >> 8);
    ctx->l = uint8_t(hl);
    ctx->d = uint8_t(de >> 8);
    ctx->e = uint8_t(de);
    restore_af(ctx, af);
    ctx->b = uint8_t(bc >> 8);
    ctx->c = uint8_t(bc);
    restore_banks(ctx, banks);
    return took(kTransferButtonBack);
}

int vellora_player_move_return(GBContext* ctx) {
    if (!frame_on_top(ctx, kMoveReturn, kMoveSentinel)) return 0;
    gb_pop16(ctx);
    const uint16_t pad = gb_pop16(ctx), banks = gb_pop16(ctx), af = gb_pop16(ctx), bc = gb_pop16(ctx);
    restore_af(ctx, af);
    ctx->b = uint8_t(bc >> 8);
    ctx->c = uint8_t(bc);
    restore_banks(ctx, banks);
    hram(ctx, 0xFF8C) = uint8_t(pad);
    hram(ctx, 0xFF8E) = uint8_t(pad >> 8);
    return took(kTransferMoveBack);
}

int vellora_player_move_early(GBContext* ctx) {
    return peek16(ctx, ctx->sp) == kMoveReturn && peek16(ctx, uint16_t(ctx->sp + 2)) == kMoveSentinel;
}

int game_dispatch_override(GBContext* ctx, uint16_t address) {
    if (!vellora_game_enabled()) return 0;
    if (address == kMoveReturn) {
        vellora_player_move_return(ctx);
        return 0;
    }
    if (address == kButtonReturn) {
        vellora_button_routine_return(ctx);
        return 0;
    }
    if (address == 0x72D2 && vellora_dance_dispatch(ctx, 0x72D2)) return took(kTransferDance);
    if (vellora_slots_dispatch(ctx, address)) return 1;
    if (vellora_view_dispatch(ctx, address)) return 1;
    if (address < 0xA000) return 0;
    // The form module counts its own routines.
    if (vellora_forms_dispatch(ctx, address)) return 1;
    if (const int stub = stub_kind(ctx, address)) return follow_stub(ctx, address) && took(stub);
    if (address < 0xC000) return 0;
    if (address >= 0xE000 && address < 0xFE00) {
        // Echo RAM is slot or node space while the extension answers there.
        if ((ctx->wram_bank == 3 && vellora_slot_memory(ctx, address)) || vellora_node_field(ctx, address) >= 0)
            return 0;
        if (const int fixed = fixed_stub(address)) return follow_stub(ctx, address) && took(fixed);
        if (stub_kind(ctx, uint16_t(address - 0x2000))) return follow_stub(ctx, address) && took(kTransferEchoStub);
        return 0;
    }
    if (const int fixed = fixed_stub(address)) return follow_stub(ctx, address) && took(fixed);
    if (address >= 0xFF80 && address <= 0xFF89) return dma_routine(ctx, address) && took(kTransferDmaRoutine);
    return 0;
}

int game_runs_code_at(GBContext* ctx, uint16_t address) {
    if (!vellora_game_enabled() || address < 0xA000) return 0;
    if (address >= 0xFF80 && address <= 0xFF89) return dma_routine_runs(ctx, address) ? 1 : 0;
    // The same choice as game_dispatch_override's, for its stubs.
    bool stub;
    if (is_stub(ctx, address)) {
        stub = true;
    } else if (address < 0xC000) {
        stub = false;
    } else if (address >= 0xE000 && address < 0xFE00) {
        stub = !((ctx->wram_bank == 3 && vellora_slot_memory(ctx, address)) || vellora_node_field(ctx, address) >= 0) &&
               (fixed_stub(address) || is_stub(ctx, uint16_t(address - 0x2000)));
    } else {
        stub = fixed_stub(address) != 0;
    }
    return stub && looks_like_jump(ctx, address) ? 1 : 0;
}

void vellora_routing_reset(void) { s_button_routine = 0; }

}  // extern "C"
