// How often each site of the read hooks that is keyed on the program counter
// recognised its read: the ROM bank, the program counter and the address all
// matched, whatever the feature then decided (the pad tap and the script
// positions are keyed otherwise, as their entries say). Translated code and the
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
    // The transformation module's pad tap (forms.cpp): a read of 0xFF8B or
    // 0xFF8C, keyed on the object in BC rather than the program counter.
    kSitePad,
    // Draw lists 1-7 (list 0 is kSiteDrawCount, kSiteDrawEntry) and partner
    // words 1-7 (word 0 is kSitePartner), one site each.
    kSiteDrawCountMore,
    kSiteDrawEntryMore = kSiteDrawCountMore + 7,
    kSitePartnerMore = kSiteDrawEntryMore + 7,
    // Script positions at the script dispatch (frame_timing.cpp, routing.cpp),
    // keyed on the operation in A, the ROM bank and DE: the eight letter
    // waits, the fourteen signal positions, the script flag at 0x0C:0x6D56
    // and the place written when DE is 0x5714 in bank 0x12.
    kSiteLetterWait = kSitePartnerMore + 7,
    kSiteSignal = kSiteLetterWait + 8,
    kSiteScriptFlag = kSiteSignal + 14,
    kSitePlace,
    kVelloraSiteCount
};

// The site of draw list j, list entry of list j, partner word k (0-7).
inline int vellora_draw_count_site(int j) { return j ? kSiteDrawCountMore + j - 1 : kSiteDrawCount; }
inline int vellora_draw_entry_site(int j) { return j ? kSiteDrawEntryMore + j - 1 : kSiteDrawEntry; }
inline int vellora_partner_site(int k) { return k ? kSitePartnerMore + k - 1 : kSitePartner; }

// The places where the layer moves the translated code on itself: the step
// hook's two injected calls, and the dispatch override's transfers. Each
// count is how often the layer took the transfer there.
enum VelloraTransfer : int {
    kTransferButtonCall,   // step hook at 0x130D: the heal 0x0E:0x4421 called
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
    kTransferFormRoutine,  // the crawler's routine 0x13:0x4CA0, at her slot's stub
    kTransferSlotStub,     // the two JP nn stubs of an object slot
    kTransferFixedStub,    // the game's stub at 0xC374
    kTransferDmaRoutine,   // the OAM-DMA routine in HRAM
    kTransferFormSwitch,   // step hook at 0x130D: the transformation 0x06:0x4015 called
    kTransferFlierRoutine,  // the flier's routine 0x0D:0x751F steered, or moved on to 0x7526
    kTransferFlierGlide,    // the flier's routine 0x0D:0x6D3A moved on to 0x7526
    kTransferChargerRoutine,  // the charger's routine 0x0D:0x5F1E turned
    kTransferStubC385,     // the game's fixed stubs, one each (0xC374 is kTransferFixedStub)
    kTransferStubFFA1,
    kTransferStubFFA3,
    kTransferStubE374,     // the echoes of 0xC374 and 0xC385
    kTransferStubE385,
    kTransferNodeStub,     // the four JP nn stubs of a list node
    kTransferEchoStub,     // a slot's or node's stub reached through echo RAM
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
