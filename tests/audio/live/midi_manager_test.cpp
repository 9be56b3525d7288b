// MIDI step: words into tables, per-step note stacks, queries, callbacks, bad words dropped, note/frequency conversions.
#include <cmath>
#include <limits>

#include "tests/audio/live/live_fixture.h"

namespace live_test {
namespace {

using Sonivo::MidiManager;
using Sonivo::MidiMessage;

// Queues raw MIDI words, runs Update and reads back the manager's answers. A word lands in the
// table of its own channel, numbered 1 to 16 from the low status bits plus one, and in table 0,
// which mixes all channels. Held velocities, controller values and bends last across steps, while
// the note-on and note-off lists cover just the latest Update. Queries about received notes
// therefore have to come before the next Update.
TEST_F(LiveTest, NoteOnIsHeldOnItsChannelAndTableZeroAndOnlyReceivedForOneStep) {
  Send(0x90, 60, 100);
  Midi().Update();
  EXPECT_EQ(Midi().GetNoteVelocity(60, 1), 100);
  EXPECT_EQ(Midi().GetNoteVelocity(60, 0), 100);
  EXPECT_EQ(Midi().GetNoteVelocity(60, 2), 0);
  EXPECT_TRUE(Midi().IsNoteOn(60, 0));
  EXPECT_TRUE(Midi().IsNoteOn(60, 1));
  EXPECT_FALSE(Midi().IsNoteOn(60, 2));
  Midi().Update();
  EXPECT_FALSE(Midi().IsNoteOn(60, 0));
  EXPECT_TRUE(Midi().IsNoteHolding(60, 1));

  // Both forms of release.
  for (std::uint8_t status : {std::uint8_t{0x80}, std::uint8_t{0x90}}) {
    // The note is pressed again on each pass, so the second form of release also has something to
    // end.
    Send(0x90, 60, 100);
    Midi().Update();
    // A note-on with velocity 0 has to act as a note-off, as the MIDI standard lets devices send
    // either.
    Send(status, 60, 0);
    Midi().Update();
    EXPECT_EQ(Midi().GetNoteVelocity(60, 1), 0) << int(status);
    EXPECT_TRUE(Midi().IsNoteOff(60, 0));
    EXPECT_EQ(Midi().GetNoteOff(0)->DataByte1, 60);
  }
}

TEST_F(LiveTest, HeldNotesControllersAndPitchBend) {
  Send(0x92, 64, 50);  // channel 3
  Send(0x92, 40, 70);
  Send(0x91, 72, 90);  // channel 2
  Send(0xB2, 7, 99);
  Midi().Update();
  EXPECT_EQ(Midi().GetLowestNoteHolding(3), 40);
  // Table 0 spans channels: its highest note, 72, comes from channel 2, while channel 3 alone
  // would give 64.
  EXPECT_EQ(Midi().GetHighestNoteHolding(0), 72);
  EXPECT_EQ(Midi().GetHighestNoteHolding(5), MidiManager::kNone);
  // Held notes come in ascending order, not in the order of arrival (64, 40, 72).
  EXPECT_EQ(Midi().GetAllNotesHolding(0), (std::vector<std::uint8_t>{40, 64, 72}));
  EXPECT_EQ(Midi().GetControlValue(7, 3), 99);
  EXPECT_EQ(Midi().GetControlValue(7, 0), 99);
  EXPECT_EQ(Midi().GetControlValue(7, 1), 0);

  // A note-off on another channel clears table 0 while channel 3 still holds the note.
  Send(0x81, 64, 0);
  Midi().Update();
  // Table 0 keeps one velocity per note and does not count the channels holding it, so one release
  // is enough to clear it.
  EXPECT_EQ(Midi().GetNoteVelocity(64, 0), 0);
  EXPECT_EQ(Midi().GetNoteVelocity(64, 3), 50);

  const struct {
    std::uint8_t lsb, msb;
    // The value is msb * 128 + lsb - 8192: 0x40 and 0x00 give 0, 0x7F twice gives 8191, and two
    // zeros give -8192.
    int value;
  } bends[] = {{0x00, 0x40, 0}, {0x7F, 0x7F, 8191}, {0x00, 0x00, -8192}};
  for (const auto& b : bends) {
    Send(0xE4, b.lsb, b.msb);
    Midi().Update();
    EXPECT_EQ(Midi().GetPitchBend(5), b.value);
    EXPECT_EQ(Midi().GetPitchBend(0), b.value);
    EXPECT_EQ(Midi().GetPitchBend(6), 0);
  }
}

TEST_F(LiveTest, NoteOnQueriesPickNewestForAllChannelsAndOldestForOne) {
  Send(0x92, 60, 10);
  Send(0x92, 61, 20);
  Send(0x92, 62, 30);
  Midi().Update();
  EXPECT_FALSE(Midi().GetNoteOn(5).has_value());
  // The list runs from newest to oldest. Channel 0 answers with its head, 62, and a single channel
  // with its last match, 60.
  EXPECT_EQ(Midi().GetNoteOn(0)->DataByte1, 62);
  EXPECT_EQ(Midi().GetNoteOn(3)->DataByte1, 60);
  const auto all = Midi().GetAllNotesOn(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].DataByte1, 62);
  EXPECT_EQ(all[2].DataByte1, 60);
  EXPECT_TRUE(Midi().GetAllNotesOn(4).empty());
}

TEST_F(LiveTest, CallbacksRunAfterTheTablesTookTheMessage) {
  std::vector<std::string> seen;
  Midi().NoteOnCallback = Core::CallBack<MidiMessage>::Lambda([&](MidiMessage m) {
    // The callback asks the manager itself, so it would read 0 here if it ran before the table was
    // written.
    seen.push_back("on " + std::to_string(m.DataByte1) + " held " +
                   std::to_string(Midi().GetNoteVelocity(m.DataByte1, m.Channel())));
  });
  Midi().NoteOffCallback =
      Core::CallBack<MidiMessage>::Lambda([&](MidiMessage m) { seen.push_back("off " + std::to_string(m.DataByte1)); });
  Midi().ControlChangeCallback = Core::CallBack<MidiMessage>::Lambda(
      [&](MidiMessage m) { seen.push_back("cc " + std::to_string(Midi().GetControlValue(m.DataByte1, 0))); });
  Midi().PitchBendCallback = Core::CallBack<MidiMessage>::Lambda(
      [&](MidiMessage m) { seen.push_back("bend " + std::to_string(m.PitchBendValue())); });
  Send(0x90, 60, 100);
  Send(0xB0, 1, 64);
  Send(0xE0, 0, 0x40);
  Send(0x90, 60, 0);
  // One Update handles all four words in queue order, and the last, a note-on with velocity 0,
  // goes to the note-off callback.
  Midi().Update();
  EXPECT_EQ(seen, (std::vector<std::string>{"on 60 held 100", "cc 64", "bend 0", "off 60"}));
}

TEST_F(LiveTest, MalformedWordsAndOutOfRangeQueriesChangeNothing) {
  int calls = 0;
  auto count = Core::CallBack<MidiMessage>::Lambda([&](MidiMessage) { ++calls; });
  Midi().NoteOnCallback = count;
  Midi().NoteOffCallback = count;
  Midi().ControlChangeCallback = count;
  // No row is a pitch bend, so the three counted callbacks cover the message kinds that could
  // wrongly fire.
  const std::uint64_t words[] = {
      platform::MidiInput::Word(0x90, 200, 100),  // note past 127
      platform::MidiInput::Word(0x90, 60, 128),   // velocity past 127
      platform::MidiInput::Word(0x80, 255, 0),
      platform::MidiInput::Word(0xB0, 130, 1),  // controller past 127
      platform::MidiInput::Word(0xB0, 1, 255),
      platform::MidiInput::Word(0xF8, 60, 100),  // clock: not applied
      platform::MidiInput::Word(0xA0, 60, 100),  // aftertouch: not applied
      platform::MidiInput::Word(0x30, 60, 100),  // no status bit
      0xFF00000000000000ull | platform::MidiInput::Word(0x90, 200, 200),
  };
  for (auto w : words) platform::MidiInput::Enqueue(w);
  Midi().Update();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Midi().GetAllNotesHolding(0).empty());
  EXPECT_FALSE(Midi().GetNoteOn(0).has_value());
  // Rejected words are still taken off the queue, so they cannot hold up later ones.
  EXPECT_EQ(platform::MidiInput::pending(), 0u);
  // A bend with high bits set counts by its seven-bit parts.
  Send(0xE0, 0xFF, 0xFF);
  Midi().Update();
  // 0xFF masked to seven bits is 127, and 127 * 128 + 127 - 8192 = 8191.
  EXPECT_EQ(Midi().GetPitchBend(1), 8191);

  for (int note : {-1, 128, 1000}) {
    EXPECT_EQ(Midi().GetNoteVelocity(note, 0), 0);
    EXPECT_FALSE(Midi().IsNoteOn(note, 0));
    EXPECT_EQ(Midi().GetControlValue(note, 0), 0);
  }
  // Valid channels are 0 to 16, so 17 is the first one past the end.
  for (int channel : {-1, 17, 255}) {
    EXPECT_EQ(Midi().GetNoteVelocity(60, channel), 0);
    EXPECT_EQ(Midi().GetLowestNoteHolding(channel), MidiManager::kNone);
    EXPECT_FALSE(Midi().GetNoteOn(channel).has_value());
    EXPECT_TRUE(Midi().GetAllNotesOff(channel).empty());
    EXPECT_EQ(Midi().GetPitchBend(channel), 0);
  }
}

TEST_F(LiveTest, NotesAndFrequencies) {
  EXPECT_NEAR(MidiManager::NoteToFrequency(69), 440.0f, 0.001f);
  // 440 * 2^((0 - 69) / 12) = 8.1758 Hz, the lowest note.
  EXPECT_NEAR(MidiManager::NoteToFrequency(0), 8.175799f, 1e-6f);
  const struct {
    float frequency;
    int note;
  } cases[] = {{261.6256f, 60}, {440.0f, 69}, {8.175799f, 0}, {0.0f, 0}, {-5.0f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0}, {1e30f, 127}, {std::numeric_limits<float>::infinity(), 127},
               {20000.0f, 127}, {12000.0f, 126}};
  // Results are held to 0..127: 20000 Hz works out near 135 and becomes 127, while 12000 Hz is
  // about 126.2 and rounds to 126. Zero, negative and NaN input give 0.
  for (const auto& c : cases) EXPECT_EQ(MidiManager::FrequencyToNote(c.frequency), c.note) << c.frequency;
}

}  // namespace
}  // namespace live_test
