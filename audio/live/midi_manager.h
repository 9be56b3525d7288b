// MidiManager: the per-frame MIDI step and the queries game code asks about it. Once per frame
// (the global emitter's late step, when MIDI is on) Update drains the engine's MIDI input and
// applies each message to 17 tables (entry 0 collects every channel, 1..16 are the channels):
// held-note velocities, controller values, the last pitch bend; the note-on and note-off
// messages of that step are kept for the queries and the instruments until the next step.
//
// Outside input: a word is a message from a device. A note or controller message with a data
// byte of 128 or more, and any status other than note off/on, control change and pitch bend,
// changes nothing (it is still handed to the MIDI console); a bend's bytes count by their low
// seven bits. Queries with a note or controller past 127 or a channel past 16 answer 0, 255,
// false or none.
//
// Kept as the system has it: a note-off on any channel clears the note in table 0 even while
// another channel holds it; GetNoteOn(0) answers the newest message, GetNoteOn(c) the oldest of
// channel c.
//
// Ownership: a process-wide singleton made on first use. Thread-safety: main thread only (the
// MIDI input queue itself may be filled from any thread). Callbacks run inside Update, right
// after the tables took the message. Failure: none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/live/midi_message.h"
#include "foundation/callback.h"

namespace Sonivo {

class MidiManager {
 public:
  static constexpr std::uint8_t kNone = 255;
  static MidiManager& Instance();

  Core::CallBack<MidiMessage> NoteOnCallback;
  Core::CallBack<MidiMessage> NoteOffCallback;
  Core::CallBack<MidiMessage> ControlChangeCallback;
  Core::CallBack<MidiMessage> PitchBendCallback;

  void Update();
  // The next word of the engine's MIDI input, 0 when it is empty.
  static std::uint64_t DequeueIncomingData();

  static float NoteToFrequency(std::uint8_t note);
  // 0..127; 0 for no frequency, NaN or below note 0, 127 above note 127.
  static std::uint8_t FrequencyToNote(float frequency);

  std::uint8_t GetNoteVelocity(int note, int channel) const;
  bool IsNoteHolding(int note, int channel) const { return GetNoteVelocity(note, channel) != 0; }
  std::uint8_t GetLowestNoteHolding(int channel) const;
  std::uint8_t GetHighestNoteHolding(int channel) const;
  std::vector<std::uint8_t> GetAllNotesHolding(int channel) const;
  bool IsNoteOn(int note, int channel) const { return Received(_noteOnEvents, note, channel); }
  bool IsNoteOff(int note, int channel) const { return Received(_noteOffEvents, note, channel); }
  std::optional<MidiMessage> GetNoteOn(int channel) const { return Pick(_noteOnEvents, channel); }
  std::optional<MidiMessage> GetNoteOff(int channel) const { return Pick(_noteOffEvents, channel); }
  // Newest first.
  std::vector<MidiMessage> GetAllNotesOn(int channel) const { return All(_noteOnEvents, channel); }
  std::vector<MidiMessage> GetAllNotesOff(int channel) const { return All(_noteOffEvents, channel); }
  std::uint8_t GetControlValue(int controlNumber, int channel) const;
  int GetPitchBend(int channel) const;

  // Forgets every table, message and callback (tests).
  void Reset();

 private:
  struct MidiChannelData {
    std::array<std::uint8_t, 128> NoteValues{};
    std::array<std::uint8_t, 128> ControlChanges{};
    std::optional<MidiMessage> PitchBendData;
  };
  MidiManager() = default;
  void Apply(const MidiMessage& m);
  static bool Received(const std::vector<MidiMessage>& stack, int note, int channel);
  static std::optional<MidiMessage> Pick(const std::vector<MidiMessage>& stack, int channel);
  static std::vector<MidiMessage> All(const std::vector<MidiMessage>& stack, int channel);

  std::array<MidiChannelData, 17> _midiChannels{};
  std::vector<MidiMessage> _noteOnEvents;   // oldest first: the newest is the top of the stack
  std::vector<MidiMessage> _noteOffEvents;
  std::vector<std::uint64_t> batch_;  // the words being applied
};

}  // namespace Sonivo
