// Voice events: gates, clip choice by logic, the probability draw, limiter refusal, end, texts.
#include "containers_fixture.h"

namespace audio_test {
namespace {

using Sonivo::VoiceEvent;
using Sonivo::VoicePlayLogic;

// Builds voice events from generated clips, plays them on the global emitter or a named object,
// and checks the returned clip name, the number of end callbacks and the components left behind.
// An empty returned name means that nothing plays. Tests that play one event repeatedly call
// StopAll(0) between plays, so each result stands for a fresh start. Where removal of an instance
// is checked, frames are stepped first, because an instance can outlive the call that ends it.
class VoiceTest : public ContainersTest {
 protected:
  // Clips are named v0, v1 and so on, so a returned name tells which index was chosen. The lists
  // are filled before Init, and Clip is set only for Single with at least one clip. With a count
  // of 0 it stays null, which the missing-clip test needs.
  std::shared_ptr<VoiceEvent> Voice(VoicePlayLogic logic, int clips, int frames = 500) {
    auto v = std::make_shared<VoiceEvent>();
    v->SetName("line");
    v->PlayLogic = logic;
    for (int i = 0; i < clips; ++i) v->Clips.push_back(MakeClip("v" + std::to_string(i), frames));
    if (logic == VoicePlayLogic::Single && clips > 0) v->Clip = v->Clips.front();
    v->Init();
    return v;
  }
};

TEST_F(VoiceTest, VoiceOffPlaysNothing) {
  auto v = Voice(VoicePlayLogic::Single, 1);
  AudioManager::SetVoiceEnabled(false);
  int called = 0;
  EXPECT_EQ(v->Play(global_, 0, Counter(called)), "");
  // With voices switched off the callback does not run at all, unlike a failed draw or a limiter
  // refusal, which both call it once.
  EXPECT_EQ(called, 0);
  EXPECT_EQ(global_->GetComponent<Sonivo::VoiceEventInstance>(), nullptr);
}

TEST_F(VoiceTest, ClipChoiceByLogic) {
  auto seq = Voice(VoicePlayLogic::SequenceStep, 3);
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) {
    got.push_back(seq->Play(global_, 0, nullptr));
    EXPECT_EQ(seq->Clip->name(), got.back());
    seq->StopAll(0);
  }
  // Four plays over three clips show the step wrapping: indexes 0, 1, 2, then 0 again.
  EXPECT_EQ(got, (std::vector<std::string>{"v0", "v1", "v2", "v0"}));

  auto rnd = Voice(VoicePlayLogic::Random, 2);
  std::string last;
  for (int i = 0; i < 10; ++i) {
    const std::string a = rnd->Play(global_, 0, nullptr);
    // A random pick may not repeat the clip before it, so two clips must alternate. The first
    // comparison is against the empty string, so it also requires that something played.
    EXPECT_NE(a, last);
    last = a;
    rnd->StopAll(0);
  }

  auto sw = Voice(VoicePlayLogic::Switch, 0);
  sw->AudioSwitchReference = Sonivo::AudioSwitchReference("Mood");
  sw->SwitchClipMappings = {{"Calm", MakeClip("calm")}, {"Angry", MakeClip("angry")}};
  // The event was made with no clips; OnValidate fills Clips from the two mappings.
  sw->OnValidate();
  EXPECT_EQ(sw->Clips.size(), 2u);
  EXPECT_EQ(sw->Play(global_, 0, nullptr), "calm");  // switch not loaded
  sw->StopAll(0);
  auto mood = std::make_shared<Sonivo::AudioSwitch>();
  mood->SetName("Mood");
  mood->SwitchNames = {"Calm", "Angry", "Sad"};
  Sonivo::SvAssetLoader::RegisterController(mood);
  mood->SetSwitch("Angry", global_, Sonivo::Tools::AudioTriggerSource::Code);
  EXPECT_EQ(sw->Play(global_, 0, nullptr), "angry");
  sw->StopAll(0);
  // Sad is a valid switch name without a mapping, so the choice falls back to the first mapping,
  // as it does when the switch is not loaded.
  mood->SetSwitch("Sad", global_, Sonivo::Tools::AudioTriggerSource::Code);
  EXPECT_EQ(sw->Play(global_, 0, nullptr), "calm");
}

TEST_F(VoiceTest, ProbabilityDrawWithoutFadeOnly) {
  auto v = Voice(VoicePlayLogic::Single, 1);
  v->Probability = 0;
  int sounded = 0, zeroDraws = 0;
  for (int seed = 0; seed < 300; ++seed) {
    // The seed is set twice: once to look at the first draw from 0 to 99, and again so that Play
    // meets the same draw. With a Probability of 0 only a draw of 0 lets the voice sound.
    platform::Random::Seed(seed);
    const bool zero = platform::Random::Range(0, 100) == 0;
    zeroDraws += zero;
    platform::Random::Seed(seed);
    int& called = NewCounter();
    const bool played = !v->Play(global_, 0, Counter(called)).empty();
    sounded += played;
    EXPECT_EQ(played, zero) << seed;
    EXPECT_EQ(called, played ? 0 : 1);  // a failed draw ends the voice at once
    v->StopAll(0);
  }
  // Guards against an empty proof: if no seed gave 0, the loop would have tested refusals only.
  EXPECT_GT(zeroDraws, 0);
  EXPECT_EQ(sounded, zeroDraws);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(v->Play(global_, 0.5f, nullptr), "v0");  // a fade-in always sounds
    v->StopAll(0);
  }
  Frames(1);
  EXPECT_TRUE(Sonivo::EmitterManager::GetVoiceInstances().empty());
}

TEST_F(VoiceTest, LimiterRefusalCallsBackOnce) {
  auto l = std::make_shared<Sonivo::VoiceLimiter>();
  l->VoiceRemovalRule = Sonivo::VoiceRemovalRule::DiscardNew;
  l->MaxVoicesLimit = 1;
  auto v = Voice(VoicePlayLogic::Single, 1);
  v->EnableVoiceLimit = true;
  v->VoiceLimiter = l;
  ASSERT_EQ(v->Play(Object("a"), 0, nullptr), "v0");
  int called = 0;
  platform::SceneObject* b = Object("b");
  EXPECT_EQ(v->Play(b, 0, Counter(called)), "");
  // The voice on the first object holds the single place, so the refused caller is told at once
  // that its voice is over.
  EXPECT_EQ(called, 1);
  Frames(1);
  EXPECT_EQ(b->GetComponent<Sonivo::VoiceEventInstance>(), nullptr);
  EXPECT_EQ(v->CurrentVoicesGlobal(), 1);
}

TEST_F(VoiceTest, EndOfAVoice) {
  // A longer and a very short clip must end the same way, with one callback and one log record.
  // Forty frames are enough for both.
  for (int frames : {500, 5}) {
    SCOPED_TRACE(frames);
    auto v = Voice(VoicePlayLogic::Single, 1, frames);
    log_.Clear();
    int called = 0;
    ASSERT_EQ(v->Play(global_, 0, Counter(called)), "v0");
    EXPECT_EQ(global_->GetComponent<Sonivo::VoiceEventInstance>()->PlayingStatus, Sonivo::PlayingStatus::Idle);
    Frames(40);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(log_.Count(platform::LogType::Log, "Voice_End\tName: v0"), 1u);
    EXPECT_EQ(global_->GetComponent<Sonivo::VoiceEventInstance>(), nullptr);
    EXPECT_EQ(global_->GetComponent<platform::AudioSource>(), nullptr);
    EXPECT_TRUE(v->PlayingInstances().empty());
  }
}

TEST_F(VoiceTest, MissingClipsAreReported) {
  auto single = Voice(VoicePlayLogic::Single, 0);
  // The error is logged while the helper builds the event, before any Play.
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "AudioClip of VoiceEvent line is missing!"));
  EXPECT_EQ(single->Play(global_, 0, nullptr), "");
  auto random = Voice(VoicePlayLogic::Random, 0);
  EXPECT_EQ(random->Play(global_, 0, nullptr), "");
  // A list holding only a null entry counts as missing clips too, both in CleanUp and in Play.
  random->Clips = {nullptr};
  log_.Clear();
  random->CleanUp();
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "AudioClips of VoiceEvent line is missing!"));
  EXPECT_EQ(random->Play(global_, 0, nullptr), "");
}

}  // namespace
}  // namespace audio_test
