// By-name handles posting to the facade: types from names, the post and cancel tables,
// equality, switch full names, bank loads with follow-up events and the start-up lists.
#include "audio/model/references.h"
#include "audio/model/start_up_lists.h"
#include "audio/runtime/bank_manager.h"
#include "resources/manager/resource_manager.h"

#include "../audio_test_support.h"

namespace {

using audio_test::AudioTest;
using namespace Sonivo;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;

class ReferencesTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    global_ = MakeGlobalEmitter();
    hero_ = platform::SceneObject::Create("Hero");
    sfx_ = Register("Boom");
    // These functions keep a pointer to the fixture, so they must not be called after the test
    // object is gone.
    AudioManager::MusicTransport.play = [this](const std::shared_ptr<AudioEvent>& e, float) {
      music_.push_back("play " + e->name());
      return e->name();
    };
    AudioManager::MusicTransport.stop = [this](float) { music_.push_back("stop"); };
    AudioManager::MusicTransport.active = [] { return true; };
  }
  void TearDown() override {
    // The flag is static and two tests turn it on. Putting it back here also covers a test that an
    // ASSERT ended early.
    Core::ResourceManager::IsUseAssetBundle = false;
    AudioTest::TearDown();
  }
  platform::SceneObject* global_ = nullptr;
  platform::SceneObject* hero_ = nullptr;
  std::shared_ptr<audio_test::TestEvent> sfx_;
  std::vector<std::string> music_;
};

// Only the exact prefixes Music_ and Vo_ choose a type. Everything else, the same prefix in lower
// case included, is a sound effect.
TEST_F(ReferencesTest, TypeFromThePrefixCaseSensitively) {
  const std::pair<const char*, AudioEventType> cases[] = {{"Music_Login", AudioEventType::Music},
                                                          {"Vo_Hello", AudioEventType::Voice},
                                                          {"music_login", AudioEventType::SFX},
                                                          {"vo_hello", AudioEventType::SFX},
                                                          {"Boom", AudioEventType::SFX}};
  for (const auto& [name, type] : cases) EXPECT_EQ(AudioEventReference(name).Type, type) << name;
  // A handle made from an event takes the type of that event: "Line" has no Vo_ prefix and is
  // still a voice.
  audio_test::TestEvent voice("Line", AudioObjectType::Voice);
  EXPECT_EQ(AudioEventReference(voice).Type, AudioEventType::Voice);
  EXPECT_EQ(*AudioEventReference(voice).Name, "Line");
}

// A post maps each action to one call on the given object, except Stop, which also goes to the
// global object. That second call shifts the indices below: the stops are 1 and 2, so Mute starts
// at 3.
TEST_F(ReferencesTest, PostTable) {
  PostEventReference post("Boom");
  post.FadeTime = 0.5f;
  post.Post(hero_, AudioTriggerSource::EffectSound);
  ASSERT_EQ(sfx_->calls.size(), 1u);
  EXPECT_EQ(sfx_->calls[0], "Play Hero 0.500000");
  post.Action = AudioEventAction::Stop;
  post.Post(hero_, AudioTriggerSource::EffectSound);  // on the object, then on the global object
  EXPECT_EQ(sfx_->calls[1], "Stop Hero 0.500000");
  EXPECT_EQ(sfx_->calls[2], "Stop Global Audio Emitter 0.500000");
  for (auto a : {AudioEventAction::Mute, AudioEventAction::Unmute, AudioEventAction::Pause, AudioEventAction::Resume}) {
    post.Action = a;
    post.Post(hero_, AudioTriggerSource::EffectSound);
  }
  EXPECT_EQ(sfx_->calls[3], "Mute Hero 0.500000");
  EXPECT_EQ(sfx_->calls[4], "UnMute Hero 0.500000");
  EXPECT_EQ(sfx_->calls[5], "Pause Hero 0.500000");
  EXPECT_EQ(sfx_->calls[6], "Resume Hero 0.500000");
  // SetParameters has no effect on the event, neither posted nor cancelled. The count stays at 7:
  // one play, two stops and four others.
  post.Action = AudioEventAction::SetParameters;
  post.Post(hero_, AudioTriggerSource::EffectSound);
  post.Cancel(hero_, AudioTriggerSource::EffectSound);
  EXPECT_EQ(sfx_->calls.size(), 7u);
  // A handle with an empty name posts nothing.
  PostEventReference empty("");
  empty.Post(hero_, AudioTriggerSource::Code);
  EXPECT_EQ(sfx_->calls.size(), 7u);
}

// Cancelling runs the opposite action: Play gives Stop, Stop gives Play, Pause gives Resume.
// Unlike a posted Stop, the stop that undoes a Play does not go to the global object, so three
// cancels make three calls.
TEST_F(ReferencesTest, CancelUndoesOnTheObjectOnly) {
  PostEventReference post("Boom");
  post.Cancel(hero_, AudioTriggerSource::EffectSound);  // Play: one stop on the object
  post.Action = AudioEventAction::Stop;
  post.Cancel(hero_, AudioTriggerSource::EffectSound);  // Stop: a play
  post.Action = AudioEventAction::Pause;
  post.Cancel(hero_, AudioTriggerSource::EffectSound);
  ASSERT_EQ(sfx_->calls.size(), 3u);
  EXPECT_EQ(sfx_->calls[0], "Stop Hero 0.000000");
  EXPECT_EQ(sfx_->calls[1], "Play Hero 0.000000");
  EXPECT_EQ(sfx_->calls[2], "Resume Hero 0.000000");
}

TEST_F(ReferencesTest, StoppingMusicByHandleStopsItOnceAndKeepsTheLastMusic) {
  Register("Music_Login", AudioObjectType::Music);
  Register("Music_Battle", AudioObjectType::Music);
  // Two pieces are played so that the current and an earlier one differ; otherwise replaying the
  // wrong one would go unnoticed.
  AudioManager::PlayMusic("Music_Login", 0, nullptr, AudioTriggerSource::Code);
  AudioManager::PlayMusic("Music_Battle", 0, nullptr, AudioTriggerSource::Code);
  PostEventReference stop("Music_Battle");
  stop.Action = AudioEventAction::Stop;
  stop.Post(hero_, AudioTriggerSource::Code);
  // The count covers the whole test. A stop of Stop's second target, the global object, or one
  // sent when Battle replaced Login would show up as an extra entry.
  EXPECT_EQ(std::count(music_.begin(), music_.end(), "stop"), 1);
  EXPECT_EQ(AudioManager::LastPlayedMusic(), "Music_Battle");
  AudioManager::PlayLastMusic(0);
  EXPECT_EQ(music_.back(), "play Music_Battle");
}

TEST_F(ReferencesTest, EqualityPerClassAndFullName) {
  EXPECT_TRUE(AudioEventReference("Boom").Equals(AudioEventReference("Boom")));
  EXPECT_FALSE(AudioEventReference("Boom").Equals(AudioEventReference("Music_Boom")));
  PostEventReference a("Boom"), b("Boom");
  EXPECT_TRUE(a.Equals(b));
  b.FadeTime = 1;
  EXPECT_FALSE(a.Equals(b));
  // Set back to 0 so that the next comparison differs in the action alone.
  b.FadeTime = 0;
  b.Action = AudioEventAction::Stop;
  EXPECT_FALSE(a.Equals(b));
  // Name and type match here; the class of the other handle is what makes them unequal.
  EXPECT_FALSE(a.Equals(AudioEventReference("Boom")));  // not a post handle
  // The follow-up events count towards equality, so two handles for one bank differ until their
  // lists match.
  LoadBankReference l1("Bank"), l2("Bank");
  l1.LoadFinishEvents.emplace_back("Boom");
  EXPECT_FALSE(l1.Equals(l2));
  l2.LoadFinishEvents.emplace_back("Boom");
  EXPECT_TRUE(l1.Equals(l2));
  EXPECT_EQ(SetSwitchReference("Surface", "Stone").FullName(), "Surface / Stone");
  // The separator is written even when the value is empty. Validity depends on the group name
  // alone, so an empty switch value is allowed.
  EXPECT_EQ(SetSwitchReference("Surface", "").FullName(), "Surface / ");
  EXPECT_TRUE(SetSwitchReference("Surface", "").IsValid());
  EXPECT_FALSE(SetSwitchReference("", "Stone").IsValid());
  // A handle without a name answers with an empty text or zero.
  EXPECT_EQ(AudioSwitchReference("").GetValue(hero_), "");
  EXPECT_EQ(AudioParameterReference("").GetValue(hero_), 0.0f);
}

TEST_F(ReferencesTest, BankCallbackRunsBeforeTheFollowUpEventsInOrder) {
  Core::ResourceManager::IsUseAssetBundle = true;  // banks report loaded at once
  Register("Second");
  LoadBankReference ref("Bank_UI");
  ref.LoadFinishEvents.emplace_back("Boom");
  ref.LoadFinishEvents.emplace_back("Second");
  std::vector<std::string> order;
  // With banks reporting at once, the callback runs before Load returns, so it may hold the local
  // list by reference. Its inner check proves that no follow-up event has been posted by then.
  ref.Load(hero_, AudioTriggerSource::LoadBank, Core::CallBack<>::Lambda([&] {
             order.push_back("callback");
             EXPECT_TRUE(sfx_->calls.empty());
           }));
  ASSERT_EQ(order.size(), 1u);
  ASSERT_EQ(sfx_->calls.size(), 1u);
  // Follow-up events play on the object given to Load, not on the global emitter.
  EXPECT_EQ(sfx_->calls[0], "Play Hero 0.000000");
  EXPECT_EQ(BankManager::Entry("Bank_UI")->LoadStatus, BankLoadStatus::Loaded);
}

TEST_F(ReferencesTest, StartUpListsLoadBanksBeforeEvents) {
  Core::ResourceManager::IsUseAssetBundle = true;
  AudioInitLoadData data;
  data.Banks.emplace_back("Bank_A");
  data.PostEvents = true;
  data.AudioEvents.emplace_back("Boom");
  // Set-up may have logged already. Clearing makes index 0 below the first message of
  // LoadAudioData.
  log_.Clear();
  data.LoadAudioData();
  ASSERT_EQ(sfx_->calls.size(), 1u);
  // The start-up lists name no object, so their events play on the global emitter.
  EXPECT_EQ(sfx_->calls[0], "Play Global Audio Emitter 0.000000");
  const auto messages = log_.Messages(platform::LogType::Log);
  ASSERT_GE(messages.size(), 2u);
  // The order of the log lines is the actual check: the bank load must come first and the event
  // second, both with Initialization as the trigger.
  EXPECT_NE(messages[0].find("SoundBank_Load\tName: Bank_A\tTrigger: Initialization"), std::string::npos);
  EXPECT_NE(messages[1].find("SFX_Play\tName: Boom\tTrigger: Initialization"), std::string::npos);
}

}  // namespace
