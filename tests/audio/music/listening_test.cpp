// The listening check: a two-minute scene of music changes (a plain sequence, a transition on
// the bar, a switch cross-fade, stingers and a stop) rendered to a WAV through the engine's
// rendering setting. Set MUSIC_LISTENING_WAV to a file path to keep the result for listening.
#include "tests/audio/music/music_test_support.h"

#include <cstdlib>

#include "platform/media/audio_render.h"

namespace {

using namespace Sonivo;
using music_test::Container;
using music_test::Track;

class ListeningTest : public music_test::MusicTest {};

std::shared_ptr<MusicTrack> Tone(const std::string& name, int frames, double hz, float pickup, int loops) {
  auto t = std::make_shared<MusicTrack>();
  t->SetName(name);
  t->Clip = music_test::MakeClip(name, frames, hz);
  t->PickupBeats = pickup;
  t->ExitPosition = {4, 0};
  t->LoopCount = static_cast<std::uint8_t>(loops);
  return t;
}

TEST_F(ListeningTest, TwoMinutesOfMusicChangesRenderToAWav) {
  const char* keep = std::getenv("MUSIC_LISTENING_WAV");
  const std::string path = keep && *keep ? keep
                                         : (std::filesystem::temp_directory_path() /
                                            ("music_listening_" + std::to_string(::getpid()) + ".wav"))
                                               .string();
  // Intro (pick-up, 2 passes) then verse by the sequence; a bar-synced transition to a battle
  // switch; a cross-fade to its second child; stingers; a 2 s fade-out.
  auto intro = Tone("Intro", 456000, 220, 1, 2), verse = Tone("Verse", 408000, 330, 1, 0);
  auto seq = Container<MusicSequenceContainer>("Story", {intro, verse});
  auto calm = Tone("BattleCalm", 432000, 392, 0, 0), hot = Tone("BattleHot", 432000, 523.25, 0, 0);
  auto group = std::make_shared<AudioSwitch>();
  group->SetName("Heat");
  group->SwitchNames = {"Calm", "Hot"};
  SvAssetLoader::RegisterController(group);
  auto battle = std::make_shared<MusicSwitchContainer>();
  battle->SetName("Battle");
  battle->AudioSwitchReference = AudioSwitchReference("Heat");
  battle->SwitchEventMappings = {{"Calm", calm}, {"Hot", hot}};
  battle->SwitchImmediately = true;
  battle->CrossFadeTime = 2;
  battle->OnValidate();
  battle->Init();
  auto toBattle = std::make_shared<TransitionExitData>();
  toBattle->Interval = TransitionInterval::NextBar;
  toBattle->FadeOutTime = 2;
  verse->TransitionExitConditions = std::make_shared<std::vector<std::shared_ptr<TransitionExitData>>>(
      std::vector<std::shared_ptr<TransitionExitData>>{toBattle});
  auto hit = std::make_shared<MusicStinger>();
  hit->SetName("Hit");
  hit->TriggerSync = TransitionInterval::NextBeat;
  hit->KeyAssignments = {{MusicKey::All, music_test::MakeClip("HitClip", 9600, 880)}};

  platform::AudioRender::Start(path);
  transport->SetMusicQueue(seq, 0);
  Steps(50 * 40);  // intro passes and the verse
  // Late in a verse pass: the next bar line is the verse's exit, past the point where its loop
  // restarts, so the change lands on the next pass's first beat.
  StepUntil([&] { return transport->CurrentSample() >= 330000; }, 50 * 10);
  const std::string answer = transport->SetMusicQueue(battle, 0);
  EXPECT_EQ(answer, "Battle");
  Steps(50 * 30);
  group->SetSwitchGlobal("Hot", Tools::AudioTriggerSource::Code);
  Steps(50 * 20);
  for (int i = 0; i < 4; ++i) {
    transport->QueueStinger(hit);
    Steps(50 * 5);
  }
  transport->Stop(2);
  Steps(50 * 10);
  std::string error;
  ASSERT_TRUE(platform::AudioRender::Stop(error)) << error;

  auto rendered = platform::AudioClipFile::Load(path, error);
  ASSERT_TRUE(rendered) << error;
  EXPECT_GE(rendered->samples(), 100 * 48000);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Idle);
  EXPECT_TRUE(LogHas("Music_SequenceEnter\tName: Verse"));
  EXPECT_TRUE(LogHas("Music_TransitionEnter"));
  EXPECT_TRUE(LogHas("Music_Stinger\tName: Hit"));
  if (!(keep && *keep)) std::filesystem::remove(path);
}

}  // namespace
