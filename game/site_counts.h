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

// The places where the layer moves the translated code on itself: the step
// hook's two injected calls, and the dispatch override's transfers. Each
// count is how often the layer took the transfer there.
enum VelloraTransfer : int {
    kTransferButtonCall,   // step hook at 0x130D: a button routine called
    kTransferButtonBack,   // 0x130D: its frame unwound
    kTransferEarlyMove,    // step hook at 0x1386: the heroine's routine run early
    kTransferMoveBack,     // 0x1386: its frame unwound
    kTransferObjectLoop,   // 0x0C4D: an extra slot run
    kTransferExtraDraw,    // 0x13:0x4484: an extra slot put in a draw list
    kTransferSpawnCheck,   // 0x09:0x495C
    kTransferSpawnSkip,    // 0x09:0x499F
    kTransferDance,        // 0x06:0x72D2: the invincibility skipped
    kTransferSectorFill,   // 0x1143: a queued sector handed to the spawner
    kTransferLoadKept,     // 0x1AEC: an object's graphics copy skipped
    kTransferFormRoutine,  // the heroine's form routine, at her slot's stub
    kTransferSlotStub,     // the JP nn stubs of a slot or a list node
    kTransferFixedStub,    // the stubs at 0xC374, 0xC385, 0xFFA1, 0xFFA3 (and echoes)
    kTransferDmaRoutine,   // the OAM-DMA routine in HRAM
    kVelloraTransferCount
};

extern "C" {
void vellora_site_hit(int site);
void vellora_transfer_hit(int transfer);
const uint64_t* vellora_transfer_counts(void);
const char* vellora_transfer_name(int transfer);
// The counts since the start or the last reset, kVelloraSiteCount of them.
const uint64_t* vellora_site_counts(void);
const char* vellora_site_name(int site);
// Both tables back to 0.
void vellora_site_counts_reset(void);
}
