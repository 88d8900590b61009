// How often each site of the read hooks that is keyed on the program counter
// recognised its read: the ROM bank, the program counter and the address all
// matched, whatever the feature then decided. Translated code and the
// interpreter must agree on every count, since they must hand the layer the
// same program counter during a read; the co-simulation of translated code
// compares them. Emulation thread only.
#pragma once

#include <cstdint>

enum VelloraSite : int {
    // World capture (view/capture.cpp).
    kSiteBackground,
    kSiteSprite,
    kSiteCommit,
    kSiteBuiltDx,
    kSiteBuiltDy,
    kSiteCommittedX,
    kSiteCommittedY,
    kSiteLoadRecord,
    // Simulation widening (view/widen.cpp).
    kSiteSpawnBlock,
    kSiteRetention,
    kSiteLoadSkip,
    kSiteActivation,
    kSiteSpawnWindow,
    kSiteSpawnFlag,
    kSiteSpawnSectors,
    // Object groups (view/groups.cpp).
    kSiteBudget,
    kSiteGroupCount,
    kSitePartner,
    kSiteEyeOut,
    kSiteEyeKey,
    kSiteSocket,
    kSiteSocketCheck,
    kSiteEyeWindow,
    kSiteEyeBoxes,
    // Extended object slots (slots.cpp).
    kSiteTableAside,
    kSiteTableBack,
    kSiteExtraDraw,
    kSiteNodeRead,
    kSiteDrawCount,
    kSiteDrawEntry,
    kSiteChildFreed,
    kVelloraSiteCount
};

extern "C" {
void vellora_site_hit(int site);
// The counts since the start or the last reset, kVelloraSiteCount of them.
const uint64_t* vellora_site_counts(void);
const char* vellora_site_name(int site);
void vellora_site_counts_reset(void);
}
