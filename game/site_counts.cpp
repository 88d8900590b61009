// The read hooks' site counts.
#include "game/site_counts.h"

#include <cstring>

namespace {

uint64_t s_counts[kVelloraSiteCount];

constexpr const char* kNames[kVelloraSiteCount] = {
    "background",  "sprite",        "commit",         "built dx",     "built dy",   "committed x", "committed y",
    "load record", "spawn block",   "retention",      "load skip",    "activation", "spawn window", "spawn flag",
    "spawn sectors", "budget",      "group count",    "partner",      "eye out",    "eye key",     "socket",
    "socket check", "eye window",   "eye boxes",      "table aside",  "table back", "extra draw",  "node read",
    "draw count",  "draw entry",    "child freed",
};

uint64_t s_transfers[kVelloraTransferCount];

constexpr const char* kTransferNames[kVelloraTransferCount] = {
    "button call", "button back",  "early move",   "move back",     "object loop",
    "extra draw",  "spawn check",  "spawn skip",   "dance",         "sector fill",
    "load kept",   "form routine", "slot stub",    "fixed stub",    "dma routine",
};

}  // namespace

extern "C" {

void vellora_site_hit(int site) {
    if (site >= 0 && site < kVelloraSiteCount) ++s_counts[site];
}

const uint64_t* vellora_site_counts(void) { return s_counts; }

const char* vellora_site_name(int site) { return site >= 0 && site < kVelloraSiteCount ? kNames[site] : "?"; }

void vellora_transfer_hit(int transfer) {
    if (transfer >= 0 && transfer < kVelloraTransferCount) ++s_transfers[transfer];
}

const uint64_t* vellora_transfer_counts(void) { return s_transfers; }

const char* vellora_transfer_name(int transfer) {
    return transfer >= 0 && transfer < kVelloraTransferCount ? kTransferNames[transfer] : "?";
}

void vellora_site_counts_reset(void) {
    std::memset(s_counts, 0, sizeof s_counts);
    std::memset(s_transfers, 0, sizeof s_transfers);
}

}  // extern "C"
