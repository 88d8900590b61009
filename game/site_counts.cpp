// The read hooks' site counts.
#include "game/site_counts.h"

#include <cstring>

namespace {

// Indexed by VelloraSite and zero from the start.
uint64_t s_counts[kVelloraSiteCount];

// The position alone ties a name to its site, so a new site needs its name at the same place.
// Numbered sites take consecutive entries: kSiteSignal + 2 is "signal 0C:51B8", the third of the
// fourteen signals.
constexpr const char* kNames[] = {
    "background",  "sprite",        "commit",         "built dx",     "built dy",   "committed x", "committed y",
    "load record", "spawn block",   "retention",      "load skip",    "activation", "spawn window", "spawn flag",
    "spawn sectors", "budget",      "group count",    "partner",      "eye out",    "eye key",     "socket",
    "socket check", "eye window",   "eye boxes",      "table aside",  "table back", "extra draw",  "node read",
    "draw count",  "draw entry",    "child freed",
    "pad",
    "draw count 1", "draw count 2", "draw count 3", "draw count 4", "draw count 5", "draw count 6", "draw count 7",
    "draw entry 1", "draw entry 2", "draw entry 3", "draw entry 4", "draw entry 5", "draw entry 6", "draw entry 7",
    "partner 1", "partner 2", "partner 3", "partner 4", "partner 5", "partner 6", "partner 7",
    "letter wait 01:55F6", "letter wait 01:5602", "letter wait 01:5757", "letter wait 01:575B",
    "letter wait 1A:765E", "letter wait 1A:76F1", "letter wait 1A:76F5", "letter wait 1A:6FD7",
    "signal 0C:5140", "signal 0C:5168", "signal 0C:51B8", "signal 0C:518E", "signal 0C:52AE",
    "signal 0C:52C3", "signal 0C:52DC", "signal 11:5599", "signal 11:55B5", "signal 11:55F6",
    "signal 11:559F", "signal 11:56F0", "signal 11:5736", "signal 11:5755",
    "script flag 0C:6D56", "place 12:5714",
};

// Catches a missing or extra name, but not two names in the wrong order.
static_assert(sizeof kNames / sizeof *kNames == kVelloraSiteCount, "a name for every site");

uint64_t s_transfers[kVelloraTransferCount];

// In the order of VelloraTransfer, with the same rule as kNames.
constexpr const char* kTransferNames[] = {
    "button call", "button back",  "early move",   "move back",     "object loop",
    "extra draw",  "spawn check",  "spawn skip",   "dance",         "sector fill",
    "load kept",   "form routine", "slot stub",    "fixed stub",    "dma routine",
    "form switch", "flier routine", "flier glide", "charger routine",
    "fixed stub C385", "fixed stub FFA1", "fixed stub FFA3", "fixed stub E374", "fixed stub E385",
    "node stub", "echo stub",
};

static_assert(sizeof kTransferNames / sizeof *kTransferNames == kVelloraTransferCount, "a name for every transfer");

}  // namespace

extern "C" {

void vellora_site_hit(int site) {
    // A number outside the table is dropped, so a caller can't write past it.
    if (site >= 0 && site < kVelloraSiteCount) ++s_counts[site];
}

// Hands out the live table, not a copy: the numbers go on changing as sites are hit and fall to 0
// on a reset, so a caller comparing two moments must copy them.
const uint64_t* vellora_site_counts(void) { return s_counts; }

const char* vellora_site_name(int site) { return site >= 0 && site < kVelloraSiteCount ? kNames[site] : "?"; }

void vellora_transfer_hit(int transfer) {
    // Kept apart from the sites, since both enumerations start at 0.
    if (transfer >= 0 && transfer < kVelloraTransferCount) ++s_transfers[transfer];
}

const uint64_t* vellora_transfer_counts(void) { return s_transfers; }

const char* vellora_transfer_name(int transfer) {
    // The same bounds as the counter, so an unknown number gives "?" rather than a read past the
    // names.
    return transfer >= 0 && transfer < kVelloraTransferCount ? kTransferNames[transfer] : "?";
}

void vellora_site_counts_reset(void) {
    // The sizes are those of the whole arrays in bytes, which holds only while they are arrays and
    // not pointers.
    std::memset(s_counts, 0, sizeof s_counts);
    std::memset(s_transfers, 0, sizeof s_transfers);
}

}  // extern "C"
