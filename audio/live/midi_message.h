// MidiMessage: one received MIDI message, read from one 64-bit word of the engine's MIDI input
// (device in bits 0-31, status byte 32-39, first data byte 40-47, second 48-55).
// A value type; any thread. Failure: none (a word is taken as it is; MidiManager drops the
// words it cannot use).
#pragma once

#include <cstdint>

namespace Sonivo {

struct MidiMessage {
  MidiMessage() = default;
  explicit MidiMessage(std::uint64_t word)
      : Device(static_cast<std::uint32_t>(word)),
        StatusByte(static_cast<std::uint8_t>(word >> 32)),
        DataByte1(static_cast<std::uint8_t>(word >> 40)),
        DataByte2(static_cast<std::uint8_t>(word >> 48)) {}

  std::uint32_t Device = 0;
  std::uint8_t StatusByte = 0;
  std::uint8_t DataByte1 = 0;
  std::uint8_t DataByte2 = 0;

  int Channel() const { return (StatusByte & 15) + 1; }  // 1..16
  int StatusCode() const { return StatusByte >> 4; }     // 8 off, 9 on, 11 control, 14 bend
  // -8192..8191; only the low seven bits of each data byte count.
  int PitchBendValue() const { return (((DataByte2 & 0x7F) << 7) | (DataByte1 & 0x7F)) - 8192; }
};

}  // namespace Sonivo
