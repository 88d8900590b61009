// The play cartridge's own code and its RAM, shared by the tool that writes
// the cartridge and by the window test that watches it play.
#pragma once

#include <cstdint>

namespace play {

// Work RAM bank 0, the cartridge's own bytes.
constexpr uint16_t kFrame = 0xCE00;      // 16-bit: game frames begun (one per frame of its own)
constexpr uint16_t kOldPad = 0xCE02;     // the pad of the frame before
constexpr uint16_t kBusyFrames = 0xCE03; // 16-bit: frames that took the long path (Start held)
constexpr uint16_t kShown = 0xCE05;      // letters of the text on screen
constexpr uint16_t kTextRunning = 0xCE06;
constexpr uint16_t kTextBegan = 0xCE07;  // 16-bit: kFrame when the text began
constexpr uint16_t kTextEnded = 0xCE09;  // 16-bit: kFrame when its last letter was shown
constexpr uint16_t kHeals = 0xCE0B;      // heals the game carried out
constexpr uint16_t kTexts = 0xCE0C;      // texts printed to the end

// The game's bytes the play code keeps.
constexpr uint16_t kHer = 0xD000;        // the heroine's slot (WRAM bank 3); x at +52, y at +55
constexpr uint16_t kTextObject = 0xD07E; // the text box's object: its byte 23 is the letter wait
constexpr uint16_t kForm = 0xCB72;
constexpr uint16_t kGems = 0xCA7D;       // 16-bit
constexpr uint16_t kHearts = 0xCA80, kHeartsMax = 0xCA82;
constexpr uint16_t kHealMark = 0xCFFA;   // where the game's heal routine (0x0E:0x4421) leaves its mark

constexpr int kLetters = 18;
constexpr uint8_t kStartX = 100, kStartY = 100;
constexpr uint8_t kMinX = 8, kMaxX = 150;
constexpr uint8_t kStartHearts = 1, kMaxHearts = 3;
constexpr uint16_t kStartGems = 25;

// The heroine's colour in each form (colour 3 of object palette `form`),
// and the background's (colour 0 of background palette 0), RGB555.
constexpr uint16_t kFormColours[6] = {0x03FF, 0x03E0, 0x001F, 0x7FE0, 0x7C1F, 0x7C00};
constexpr uint16_t kBgPalette[4] = {0x2000, 0x4210, 0x109F, 0x7FFF};

}  // namespace play
