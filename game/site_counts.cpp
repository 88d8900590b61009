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

}  // namespace

extern "C" {

void vellora_site_hit(int site) {
    if (site >= 0 && site < kVelloraSiteCount) ++s_counts[site];
}

const uint64_t* vellora_site_counts(void) { return s_counts; }

const char* vellora_site_name(int site) { return site >= 0 && site < kVelloraSiteCount ? kNames[site] : "?"; }

void vellora_site_counts_reset(void) { std::memset(s_counts, 0, sizeof s_counts); }

}  // extern "C"
