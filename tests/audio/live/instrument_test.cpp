// Sampled instruments: key zones, one-shot and sustained voices fed by the MIDI step, and a real MIDI file played through the input queue from its own thread.
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "audio/live/instrument_loader.h"
#include "audio/live/music_instrument.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/global_audio_emitter.h"
#include "platform/engine/scene_object.h"
#include "tests/audio/live/live_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace live_test {
namespace {

using Sonivo::InstrumentSampleType;
using Sonivo::KeyboardMapping;
using Sonivo::MusicInstrument;

// Drives sampled instruments by hand: Send queues MIDI words, Midi().Update() turns them into note
// state, and the next engine step lets the instrument's instance act on that state. Since Frame()
// steps the engine before the MIDI manager, a note sent just before a Frame sounds one Frame
// later. The tests therefore either call Midi().Update() first or run two Frames. rack_ is the
// scene object that carries the instrument's components, and Make supplies the same two mappings
// to the tests that need an instrument.
class InstrumentTest : public LiveTest {
 protected:
  void SetUp() override {
    // The base set-up resets the engine, so the rack has to be created after it.
    LiveTest::SetUp();
    rack_ = platform::SceneObject::Create("Midi Input");
  }
  // A zone 48..60 around 54 and a single note 72, one clip each.
  std::shared_ptr<MusicInstrument> Make(InstrumentSampleType type, int voices = 4) {
    auto inst = std::make_shared<MusicInstrument>();
    inst->SampleType = type;
    inst->MaxPolyphonicVoices = static_cast<std::uint8_t>(voices);
    // With a release time of 0, a voice is expected to be silent in the same frame that handles
    // its note-off.
    inst->Release = 0;
    // Ten-second clips: a voice sounds until released.
    inst->KeyboardMappings.push_back({true, 48, 54, 60, {Clip("zone", 441000)}});
    // With the flag false the two bounds play no part: they stay 0, yet note 72 is still found
    // through its centre.
    inst->KeyboardMappings.push_back({false, 0, 72, 0, {Clip("single", 441000)}});
    return inst;
  }
  // One frame: the instruments play the previous step's notes, then the MIDI step runs.
  void Frame() {
    platform::Engine::Step(1.0f / 60);
    Midi().Update();
  }
  platform::SceneObject* rack_ = nullptr;
};

TEST_F(InstrumentTest, KeyZonesGivePitchesBySemitone) {
  auto inst = Make(InstrumentSampleType::OneShotTrigger);
  // Key lookup needs no scene object, so a null rack is enough here.
  inst->Init(0, nullptr);
  // The upper bound is exclusive: the loop ends at 59, and 60 is checked below as having no clip.
  for (int n = 48; n < 60; ++n) {
    ASSERT_EQ(inst->GetClip(static_cast<std::uint8_t>(n)).NoteClips.size(), 1u) << n;
    // Equal temperament around the centre: 48 gives 2^(-6/12) = 0.707, 54 gives 1, and 59 gives
    // 2^(5/12) = 1.335.
    EXPECT_FLOAT_EQ(inst->GetClip(static_cast<std::uint8_t>(n)).Pitch, std::pow(2.0f, (n - 54) / 12.0f)) << n;
  }
  EXPECT_TRUE(inst->GetClip(60).NoteClips.empty());
  EXPECT_TRUE(inst->GetClip(47).NoteClips.empty());
  // A note past 127 still fits the byte parameter, so the lookup has to answer it with an empty
  // entry.
  EXPECT_TRUE(inst->GetClip(200).NoteClips.empty());
  EXPECT_FLOAT_EQ(inst->GetClip(72).Pitch, 1.0f);
  EXPECT_EQ(inst->GetClip(72).NoteClips[0]->name(), "single");
  // A zone whose top is past 127 stops at 127; a new centre note appends a mapping.
  inst->KeyboardMappings.push_back({true, 100, 110, 255, {Clip("top")}});
  // Init runs again so that the key lookup takes in the mapping just pushed.
  inst->Init(0, nullptr);
  EXPECT_EQ(inst->GetClip(126).NoteClips[0]->name(), "top");
  // Comparing addresses shows that an existing centre is returned by reference and not copied.
  // This comes before the call for note 30, because that call grows the vector and may move its
  // elements.
  EXPECT_EQ(&inst->GetMappingByCenterNote(72), &inst->KeyboardMappings[1]);
  inst->GetMappingByCenterNote(30);
  // Three mappings existed (54, 72 and 110). No centre is 30, so the call makes a fourth.
  EXPECT_EQ(inst->KeyboardMappings.size(), 4u);
}

TEST_F(InstrumentTest, SustainedVoicesTakeTheNewestNotesAndAreNeverStolen) {
  auto inst = Make(InstrumentSampleType::SustainLooping, 4);
  inst->Init(1, rack_);
  const auto& voices = inst->instance()->voices();
  ASSERT_EQ(voices.size(), 4u);
  // Six notes compete for four voices. The velocity is the note plus 20, so the volume check below
  // can tell which note a voice took.
  for (std::uint8_t n = 50; n < 56; ++n) Send(0x90, n, static_cast<std::uint8_t>(n + 20));
  Send(0x91, 72, 127);  // channel 2: not this instrument's
  // Taking the words now lets the engine step inside the next Frame start the voices; with that
  // Frame alone they would still be waiting.
  Midi().Update();
  Frame();
  std::vector<int> notes;
  for (const auto& v : voices) {
    ASSERT_TRUE(v.AudioSource->isPlaying());
    EXPECT_TRUE(v.AudioSource->loop());
    notes.push_back(v.Note);
    // Voice 0 plays 55: its volume is 75 / 127 = 0.59 and its pitch 2^(1/12) = 1.06.
    EXPECT_FLOAT_EQ(v.AudioSource->volume(), (v.Note + 20) / 127.0f);
    EXPECT_FLOAT_EQ(v.AudioSource->pitch(), std::pow(2.0f, (v.Note - 54) / 12.0f));
  }
  // Voices fill from the newest note down, so 50 and 51 find none free and are left out.
  EXPECT_EQ(notes, (std::vector<int>{55, 54, 53, 52}));

  // Releasing 53 frees one voice; a later note takes it. A second release of 53 while that voice
  // plays another note must not stop it.
  Send(0x80, 53, 0);
  Frame();  // the MIDI step takes the note-off
  EXPECT_TRUE(voices[2].AudioSource->isPlaying());
  Frame();  // the instrument releases the voice
  EXPECT_FALSE(voices[2].AudioSource->isPlaying());
  Send(0x90, 58, 100);
  // The first Frame takes the note-on, and the engine step of the second gives 58 to the free
  // voice.
  Frame();
  Frame();
  EXPECT_EQ(voices[2].Note, 58);
  Send(0x80, 53, 0);
  Frame();
  Frame();
  // A release has to match the note a voice plays now. Voice 2 has moved on from 53 to 58, so it
  // goes on sounding.
  EXPECT_TRUE(voices[2].AudioSource->isPlaying());

  inst->Dispose();
  // The components are looked up after one more frame, which gives their removal time to take
  // effect.
  platform::Engine::StepFrames(1);
  EXPECT_EQ(rack_->GetComponent<Sonivo::MusicInstrumentInstance>(), nullptr);
  EXPECT_EQ(rack_->GetComponent<platform::AudioSource>(), nullptr);
}

TEST_F(InstrumentTest, OneShotsPlayOnTheSingleSourceScaledByVelocity) {
  auto inst = Make(InstrumentSampleType::OneShotTrigger);
  // Velocity is scaled to 0..1 before the curve: 127 becomes 1, which this line maps to 0.5.
  inst->VelocityCurve = platform::AnimationCurve::Linear(0, 0, 1, 0.5f);
  // Channel 0 listens to all channels, which is why the note sent on channel 4 (0x93) is played
  // too.
  inst->Init(0, rack_);
  Send(0x90, 54, 127);
  Send(0x93, 72, 127);
  Send(0x90, 61, 100);  // outside every zone
  Midi().Update();
  Frame();
  const auto* source = inst->instance()->source();
  // Three notes arrive but 61 has no clip, as it lies above the zone and is not 72. The two
  // one-shots share one source, so they also share its pitch.
  ASSERT_EQ(source->oneShots().size(), 2u);
  EXPECT_EQ(source->oneShots()[0].clip->name(), "single");  // newest first
  EXPECT_FLOAT_EQ(source->oneShots()[0].volumeScale, 0.5f);
  EXPECT_FLOAT_EQ(source->pitch(), 1.0f);  // the last processed note (54, the oldest) sets it
}

// csvmidi's text form of a file: a tempo track and one note track.
std::string MakeMidiFile(const std::string& dir) {
  const std::string csv = dir + "/song.csv", mid = dir + "/song.mid";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before csvmidi reads it.
  std::ofstream(csv) << "0, 0, Header, 1, 2, 480\n"
                        "1, 0, Start_track\n1, 0, Tempo, 250000\n1, 0, End_track\n"
                        "2, 0, Start_track\n"
                        "2, 0, Note_on_c, 0, 50, 90\n"
                        "2, 0, Note_on_c, 0, 52, 70\n"
                        "2, 240, Pitch_bend_c, 0, 16383\n"
                        "2, 240, Control_c, 0, 7, 33\n"
                        "2, 480, Note_off_c, 0, 50, 0\n"
                        "2, 960, Note_on_c, 0, 57, 110\n"
                        "2, 960, End_track\n"
                        "0, 0, End_of_file\n";
  const std::string cmd = "csvmidi " + csv + " " + mid;
  // An empty path tells the caller that the tool failed or is not installed.
  return std::system(cmd.c_str()) == 0 ? mid : std::string();
}

TEST_F(InstrumentTest, AMidiFilePlayedFromItsOwnThreadReachesTheVoices) {
  test_support::TempDir dir("rt_midi_");
  const std::string mid = MakeMidiFile(dir.path());
  ASSERT_FALSE(mid.empty()) << "csvmidi is needed";
  std::vector<platform::MidiFileEvent> events;
  std::string error;
  ASSERT_TRUE(platform::MidiFile::Read(mid, events, error)) << error;
  // Four note events, one bend and one controller; the tempo and end-of-track entries are not
  // handed out as events.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_DOUBLE_EQ(events[2].seconds, 240 * 0.25 / 480);  // 0.125 s at 240 beats a minute
  EXPECT_DOUBLE_EQ(events[5].seconds, 0.5);

  auto inst = Make(InstrumentSampleType::SustainSingle, 2);
  inst->Init(1, rack_);
  platform::MidiFilePlayer player(events);
  player.Start(0);
  // Drain while the player's thread fills the queue.
  ASSERT_TRUE(test_support::WaitUntil([&] {
    Frame();
    // Both conditions are needed: a finished player may leave words in the queue, and an empty
    // queue may just mean the next event is not due yet. Asking finished() first means nothing can
    // be added after the queue is found empty.
    return player.finished() && platform::MidiInput::pending() == 0;
  }));
  // The last Update may have only just taken note 57, so one more engine step is needed to start
  // its voice.
  Frame();
  // The file's 16383 is the top of the 14-bit range; less the centre 8192 it gives 8191.
  EXPECT_EQ(Midi().GetPitchBend(1), 8191);
  EXPECT_EQ(Midi().GetControlValue(7, 1), 33);
  EXPECT_EQ(Midi().GetAllNotesHolding(1), (std::vector<std::uint8_t>{52, 57}));
  EXPECT_EQ(Midi().GetNoteVelocity(57, 1), 110);
  const auto& voices = inst->instance()->voices();
  int playing = 0;
  for (const auto& v : voices)
    if (v.AudioSource->isPlaying()) {
      ++playing;
      // Which voice holds which note depends on how the thread's words fell into steps, so either
      // order passes.
      EXPECT_TRUE(v.Note == 52 || v.Note == 57) << int(v.Note);
      EXPECT_FALSE(v.AudioSource->loop());
    }
  EXPECT_EQ(playing, 2);
}

TEST_F(InstrumentTest, FilesThatAreNotMidiAreRefusedWithOneLine) {
  // The smallest useful file: format 0, one track, division 0x01E0 = 480. The track's 8 bytes are
  // one note-on and the end-of-track event, so one event comes out.
  const std::vector<std::uint8_t> good = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0,
                                          'M', 'T', 'r', 'k', 0, 0, 0, 8, 0, 0x90, 60, 100, 0, 0xFF, 0x2F, 0};
  std::vector<platform::MidiFileEvent> events;
  std::string error;
  ASSERT_TRUE(platform::MidiFile::Parse(good.data(), good.size(), events, error)) << error;
  ASSERT_EQ(events.size(), 1u);
  // A row pairs damaged bytes with a phrase the error must contain. The third, for instance, cuts
  // 6 bytes off the good file, leaving 2 of the 8 the track announces.
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* what;
  } bad[] = {
      {{}, "no header"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "no header"},
      {std::vector<std::uint8_t>(good.begin(), good.end() - 6), "past the end"},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x80, 0}, "SMPTE"},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 2, 0, 1, 0, 96}, "format 2"},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 2, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0}, "2 tracks announced"},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 2, 0, 60}, "without a status"},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 3, 0, 0x90, 60}, "ends inside"},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x51, 9}, "meta event"},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       "delta"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(platform::MidiFile::Parse(c.bytes.data(), c.bytes.size(), events, error)) << c.what;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    // events still holds the good file's note when the first row is parsed, so this shows that a
    // refusal clears the output.
    EXPECT_TRUE(events.empty());
  }
}

TEST_F(InstrumentTest, TheLoaderAnswersMissingAndUnknownNamesWithRecords) {
  // The level is static and outlives the test. It is raised so that warnings are logged as well,
  // and put back at the end.
  Sonivo::Tools::SvEngineHelper::DebugLogLevel = Sonivo::Tools::Severity::Notification;
  EXPECT_EQ(Sonivo::InstrumentLoader::LoadInstrument("", 1), nullptr);
  EXPECT_EQ(Sonivo::InstrumentLoader::LoadInstrument("Piano", 1), nullptr);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "Instrument_Load\tName: Piano\tTrigger: Code"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "Message: Instrument not found"));
  // Unloading a name that was never loaded is a warning, whereas loading an unknown one is an
  // error.
  Sonivo::InstrumentLoader::UnloadInstrument("Piano");
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "Instrument already unloads or not found"));
  // The facade's instrument calls reach the same loader.
  AudioManager::ActivateInstrument("Organ", 2);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "Instrument_Load\tName: Organ\tTrigger: Code"));
  AudioManager::DeactivateInstrument("Organ");
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "Instrument_Unload\tName: Organ"));
  Sonivo::Tools::SvEngineHelper::DebugLogLevel = Sonivo::Tools::Severity::Error;
}

}  // namespace
}  // namespace live_test
