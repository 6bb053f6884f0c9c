// The PC's standard ports and the values written there by name, with the ports of the output
// card the sound kit plays through: one list for the devices that decode them, the BIOS that
// drives them, and the DOS program.
#pragma once

#include <cstdint>

namespace pc {

// 8259 interrupt controller.
inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint16_t kPicDataPort = 0x21;            // the interrupt mask
inline constexpr uint8_t kEndOfInterrupt = 0x20;          // non-specific, to the command port
inline constexpr uint8_t kSpecificEndOfInterrupt = 0x60;  // plus the line
// 8253 timer.
inline constexpr uint16_t kPitChannel0Port = 0x40;
inline constexpr uint16_t kPitChannel2Port = 0x42;  // the speaker's tone
inline constexpr uint16_t kPitControlPort = 0x43;
inline constexpr uint8_t kPitChannel0Mode3 = 0x36;  // channel 0, low then high byte, square wave
inline constexpr uint8_t kPitChannel2Mode3 = 0xB6;  // channel 2, low then high byte, square wave
// System control port B: bit 0 gates timer channel 2, bit 1 drives the speaker.
inline constexpr uint16_t kSystemControlPort = 0x61;
inline constexpr uint8_t kSpeakerOn = 0x03;  // the gate and the speaker's data bit
// Keyboard controller.
inline constexpr uint16_t kKeyboardDataPort = 0x60;
inline constexpr uint16_t kKeyboardStatusPort = 0x64;
// VGA: the adapter decodes 3C0h-3DFh.
inline constexpr uint16_t kVgaFirstPort = 0x3C0;
inline constexpr uint16_t kVgaLastPort = 0x3DF;
inline constexpr uint16_t kAttributeWrite = 0x3C0;  // index, then data, in turn
inline constexpr uint16_t kAttributeRead = 0x3C1;
inline constexpr uint16_t kSequencerIndex = 0x3C4;
inline constexpr uint16_t kSequencerData = 0x3C5;
inline constexpr uint8_t kMapMaskRegister = 0x02;  // sequencer register 2
inline constexpr uint16_t kDacReadIndex = 0x3C7;
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kGraphicsIndex = 0x3CE;
inline constexpr uint16_t kGraphicsData = 0x3CF;
inline constexpr uint16_t kCrtcIndex = 0x3D4;
inline constexpr uint16_t kCrtcData = 0x3D5;
inline constexpr uint8_t kCursorStartRegister = 0x0A;  // CRTC: the cursor's first scan line
inline constexpr uint8_t kCursorOff = 0x20;            // in the cursor start register
inline constexpr uint8_t kCursorEndRegister = 0x0B;    // CRTC: its last scan line
inline constexpr uint8_t kCursorLocationHigh = 0x0E;   // CRTC: the cursor's cell, row * 80 + column
inline constexpr uint8_t kCursorLocationLow = 0x0F;
inline constexpr uint16_t kInputStatus = 0x3DA;
inline constexpr uint8_t kRetraceBit = 0x08;  // input status: vertical retrace
// The output card the sound kit's devices play through: word registers (see DmaDac).
inline constexpr uint16_t kDacRatePort = 0x2A0;     // frames a second
inline constexpr uint16_t kDacControlPort = 0x2A2;  // byte: 1 plays, 0 stops
inline constexpr uint16_t kDacSegmentPort = 0x2A4;  // the next block's segment
inline constexpr uint16_t kDacFramesPort = 0x2A6;   // the block's frames: writing it queues it

}  // namespace pc
