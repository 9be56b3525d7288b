/*
 * Turns queued MIDI words into per-channel state and answers queries about it. Update empties the
 * two event lists, then passes each nonzero word to Apply, which writes the table of the message's
 * channel together with table 0 and then runs the matching callback. Held notes, controllers and
 * bends persist from step to step, while the event lists cover one step. The queries read what the
 * last Update left, so ask them after it.
 */
#include "audio/live/midi_manager.h"

#include <cmath>

#include "audio/model/sv_engine_helper.h"
#include "platform/media/midi_input.h"

namespace Sonivo {

namespace {

// Frequency of MIDI note 0 in Hz, in equal temperament with note 69 at 440 Hz.
constexpr float kNoteZero = 8.175799f;

// 17 values pass, one for each entry of _midiChannels; 0 selects the table that collects every
// channel.
bool ValidChannel(int channel) { return channel >= 0 && channel <= 16; }
bool ValidNumber(int n) { return n >= 0 && n < 128; }

}  // namespace

MidiManager& MidiManager::Instance() {
  static MidiManager* instance = new MidiManager();  // lives to the end of the process
  return *instance;
}

// Takes the word out of the input queue, so a word fetched here no longer reaches Update, the
// tables or the callbacks.
std::uint64_t MidiManager::DequeueIncomingData() { return platform::MidiInput::Dequeue(); }

// Inline: out of line, a shared library's call to it could be interposed and would not be inlined.
inline void MidiManager::Apply(const MidiMessage& m) {
  auto& all = _midiChannels[0];
  // Channel() is 1..16 for any status byte, so this index stays in bounds and never lands on table
  // 0. Status 0x93 gives code 9 on channel 4.
  auto& own = _midiChannels[m.Channel()];
  const int code = m.StatusCode();
  const bool noteOn = code == 9 && m.DataByte2 > 0;
  // By MIDI convention a note-on with velocity 0 is a note-off: 0x90, 60, 0 releases note 60 on
  // channel 1.
  const bool noteOff = code == 8 || (code == 9 && m.DataByte2 == 0);
  // Bends (code 14) need no check: they index no table, and PitchBendValue masks their bytes.
  if (noteOn || noteOff || code == 11) {
    // Data bytes index 128-entry tables: a byte of 128 or more is no MIDI data.
    if (m.DataByte1 >= 128 || m.DataByte2 >= 128) return;
  }
  if (noteOn) {
    _noteOnEvents.push_back(m);
    // The stored velocity doubles as the "held" flag. It is above 0 here, and a note-off writes 0.
    all.NoteValues[m.DataByte1] = own.NoteValues[m.DataByte1] = m.DataByte2;
    if (!NoteOnCallback.IsEmpty()) NoteOnCallback(m);
  } else if (noteOff) {
    _noteOffEvents.push_back(m);
    all.NoteValues[m.DataByte1] = own.NoteValues[m.DataByte1] = 0;
    if (!NoteOffCallback.IsEmpty()) NoteOffCallback(m);
  } else if (code == 14) {
    all.PitchBendData = own.PitchBendData = m;
    if (!PitchBendCallback.IsEmpty()) PitchBendCallback(m);
  } else if (code == 11) {
    all.ControlChanges[m.DataByte1] = own.ControlChanges[m.DataByte1] = m.DataByte2;
    if (!ControlChangeCallback.IsEmpty()) ControlChangeCallback(m);
  }
}

void MidiManager::Update() {
  // Cleared before the queue is read, so a step without input also drops the events of the step
  // before.
  _noteOnEvents.clear();
  _noteOffEvents.clear();
  // Taken in batches (one lock per batch) until the queue is empty. A 0 word means "empty" to
  // DequeueIncomingData and is no message, so it is skipped.
  for (;;) {
    // A callback must not call Update: that would clear batch_ while the loop below is still
    // walking it.
    batch_.clear();
    if (platform::MidiInput::DequeueAll(batch_) == 0) return;
    for (const std::uint64_t word : batch_) {
      if (word == 0) continue;
      const MidiMessage m(word);
      Apply(m);
      Tools::SvEngineHelper::OutputToMidiConsole(m);
    }
  }
}

// Twelve notes double the frequency: note 69 gives 8.175799 * 2^(69/12), about 440 Hz.
float MidiManager::NoteToFrequency(std::uint8_t note) {
  return kNoteZero * std::pow(2.0f, static_cast<float>(note) / 12.0f);
}

std::uint8_t MidiManager::FrequencyToNote(float frequency) {
  const float n = 12.0f * std::log2(frequency / kNoteZero);
  if (!(n > 0)) return 0;  // NaN, zero, negative frequencies, below note 0
  if (n >= 127) return 127;
  // The fraction is cut, not rounded: 465 Hz lies at about 69.96 and gives 69. Both bounds are
  // tested first because casting NaN or an out-of-range float to an integer is undefined.
  return static_cast<std::uint8_t>(n);
}

std::uint8_t MidiManager::GetNoteVelocity(int note, int channel) const {
  if (!ValidNumber(note) || !ValidChannel(channel)) return 0;
  return _midiChannels[channel].NoteValues[note];
}

// kNone (255) lies outside the note range, so it cannot be mistaken for note 0.
std::uint8_t MidiManager::GetLowestNoteHolding(int channel) const {
  if (!ValidChannel(channel)) return kNone;
  for (int n = 0; n < 128; ++n)
    if (_midiChannels[channel].NoteValues[n] != 0) return static_cast<std::uint8_t>(n);
  return kNone;
}

std::uint8_t MidiManager::GetHighestNoteHolding(int channel) const {
  if (!ValidChannel(channel)) return kNone;
  for (int n = 127; n >= 0; --n)
    if (_midiChannels[channel].NoteValues[n] != 0) return static_cast<std::uint8_t>(n);
  return kNone;
}

std::vector<std::uint8_t> MidiManager::GetAllNotesHolding(int channel) const {
  std::vector<std::uint8_t> notes;
  if (!ValidChannel(channel)) return notes;
  for (int n = 0; n < 128; ++n)
    if (_midiChannels[channel].NoteValues[n] != 0) notes.push_back(static_cast<std::uint8_t>(n));
  return notes;
}

std::uint8_t MidiManager::GetControlValue(int controlNumber, int channel) const {
  if (!ValidNumber(controlNumber) || !ValidChannel(channel)) return 0;
  return _midiChannels[channel].ControlChanges[controlNumber];
}

// 0 is also the centre position: data bytes 0 and 64 give (64 << 7) - 8192 = 0. A channel that has
// had no bend therefore reads as centred.
int MidiManager::GetPitchBend(int channel) const {
  if (!ValidChannel(channel) || !_midiChannels[channel].PitchBendData) return 0;
  return _midiChannels[channel].PitchBendData->PitchBendValue();
}

bool MidiManager::Received(const std::vector<MidiMessage>& stack, int note, int channel) {
  if (!ValidNumber(note) || !ValidChannel(channel)) return false;
  for (const auto& m : stack)
    if (m.DataByte1 == note && (channel == 0 || m.Channel() == channel)) return true;
  return false;
}

// If notes 60 and then 64 arrive on channel 2, channel 0 answers 64 and channel 2 answers 60.
std::optional<MidiMessage> MidiManager::Pick(const std::vector<MidiMessage>& stack, int channel) {
  if (!ValidChannel(channel) || stack.empty()) return std::nullopt;
  if (channel == 0) return stack.back();
  for (const auto& m : stack)
    if (m.Channel() == channel) return m;
  return std::nullopt;
}

// Returns copies, so the result stays valid when the next Update clears the lists.
std::vector<MidiMessage> MidiManager::All(const std::vector<MidiMessage>& stack, int channel) {
  std::vector<MidiMessage> out;
  if (!ValidChannel(channel)) return out;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (channel == 0 || it->Channel() == channel) out.push_back(*it);
  return out;
}

// Words still waiting in the input queue are not touched; the next Update applies them.
void MidiManager::Reset() {
  _midiChannels = {};
  _noteOnEvents.clear();
  _noteOffEvents.clear();
  NoteOnCallback = {};
  NoteOffCallback = {};
  ControlChangeCallback = {};
  PitchBendCallback = {};
}

}  // namespace Sonivo
