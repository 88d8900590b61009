// Object-group fixes for the widened simulation: spawners' member counts,
// partner lookups and linked eye records answered as the unwidened game
// would see them.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

namespace view {

// One spawner's member count: read at `address` from `pc` in `bank` (with
// `de` in DE, 0 = any), capped at `cap`, less at most `others` released
// members whose routine (slot +25 bank, +27..+28) is one of `routines`.
struct GroupBudget {
    uint16_t bank, pc, de, address;
    uint8_t cap, others;
    uint16_t routines[14];  // ends with 0
};
extern const GroupBudget budgets[5];

struct EyeRecord {
    uint16_t key;  // the record's word at +8..+9 plus 1, as objects keep it at +100..+101
    uint8_t is_eye;
    uint8_t value;
    uint8_t tag;
    uint8_t reserved;
};
static_assert(sizeof(EyeRecord) == 6, "an eye record is 6 bytes");
constexpr int kEyeRecords = 32;

struct GroupCounts {
    int32_t budget_reads, eye_reads, eye_boxes;
};
GroupCounts& group_counts();

// The eye-record table of the current map, rebuilt when the spawn table
// changes.
void find_eye_records(GBContext* ctx);
int eye_record_count();
const EyeRecord& eye_record(int i);
// Forgets the table (tests: another image under the same key).
void forget_eye_records();
int eye_out(GBContext* ctx, int value, int number);
// 1 when slot `index` is an open socket for `value`.
int open_socket(GBContext* ctx, int index, int value);

uint8_t group_read_override(GBContext* ctx, uint16_t address, uint8_t value);
void group_read_tap(GBContext* ctx, uint16_t address);

}  // namespace view
