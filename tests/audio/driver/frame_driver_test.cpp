// The global emitter's per-frame pass: its order, the parked switch instances, the distance pass
// every 30th frame, the emitter keys and the listener that wins.
#include "audio/components/audio_listener_3d.h"
#include "audio/components/emitter_sound.h"

#include "../audio_test_support.h"

namespace {

using audio_test::AudioTest;
using audio_test::TestClipInstance;
using namespace Sonivo;

// Steps the engine with a global emitter in the scene and reads what its pass did from counters,
// an order list and the emitter manager's name lists. The counting emitter records stop and post
// calls and does nothing else, so its triggered flag changes only when a test or the manager sets
// it. Sounds, music and emitters take part once they are added to the manager; switch instances
// join as they are created. One step is one pass, which lets the tests count frames exactly.
class CountingEmitter : public EmitterSound {
 public:
  void StopSound() override { ++stops; }
  void PostEvents3D(Tools::AudioTriggerSource) override { ++posts; }
  int stops = 0, posts = 0;
};

class FrameDriverTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    global_ = MakeGlobalEmitter();
  }
  // A plain pointer, which dangles once a test makes a second emitter or destroys this one. Tests
  // that ask about survival use a handle instead.
  platform::SceneObject* global_ = nullptr;
};

TEST_F(FrameDriverTest, ReplacesAnEarlierEmitterAndSurvivesSceneLoads) {
  platform::Handle<platform::SceneObject> first(global_);
  auto* second = MakeGlobalEmitter();
  EXPECT_FALSE(first.Alive());  // at once
  // The static reference must already point to the new emitter, since other code finds the global
  // object through it.
  EXPECT_EQ(GlobalAudioEmitter::GlobalObject.Get(), second);
  platform::Handle<platform::SceneObject> kept(second);
  platform::Engine::LoadScene("Other");
  EXPECT_TRUE(kept.Alive());
}

TEST_F(FrameDriverTest, PassOrderActionsListenerSoundsSwitchesSlewAndMusicOnlyWhenLive) {
  std::vector<std::string> order;
  // Both hooks append to the same list, so its content shows their order as well as their number.
  GlobalAudioEmitter::_audioUpdate = Core::CallBack<>::Lambda([&] { order.push_back("action"); });
  EmitterManager::UpdateMusicPlayback = [&] { order.push_back("music"); };
  auto* obj = platform::SceneObject::Create("Hero");
  auto* sound = obj->AddComponent<TestClipInstance>();
  EmitterManager::AddSoundInstance(sound);
  platform::Engine::Step(0.02f);
  EXPECT_EQ(order, std::vector<std::string>{"action"});  // no music live: no transport update
  EXPECT_EQ(sound->updates, 1);

  // An empty subclass is enough, because the pass only has to find a live music instance before it
  // calls the music hook.
  class Track : public MusicTrackInstance {};
  auto* track = obj->AddComponent<Track>();
  EmitterManager::AddMusicInstance(track);
  platform::Engine::Step(0.02f);
  // The first action is left from the earlier step; the second step adds an action and then the
  // music.
  EXPECT_EQ(order, (std::vector<std::string>{"action", "action", "music"}));
  EXPECT_EQ(EmitterManager::GetSoundInstances(), std::vector<std::string>{"clip @ Hero"});
  // The instance is destroyed without being removed from the manager first, which leaves a dead
  // entry in the list. The step at the end must pass over it.
  platform::Engine::DestroyImmediate(sound);
  EXPECT_TRUE(EmitterManager::GetSoundInstances().empty());  // a destroyed entry is skipped
  platform::Engine::Step(0.02f);
}

TEST_F(FrameDriverTest, EverySwitchInstanceCreatedDuringTheSwitchStepIsAppendedAfterIt) {
  auto sw = std::make_shared<AudioSwitch>();
  sw->SetName("Surface");
  sw->SwitchNames = {"Grass", "Stone", "Water"};
  sw->CooldownTime = 1;
  sw->Init();
  auto* a = platform::SceneObject::Create("A");
  auto* b = platform::SceneObject::Create("B");
  auto* c = platform::SceneObject::Create("C");
  sw->SetSwitch("Stone", a, Tools::AudioTriggerSource::Code);  // the first change never waits
  sw->SetSwitch("Water", a, Tools::AudioTriggerSource::Code);  // waits for the cooldown
  auto* instA = sw->GetSwitchInstance(a);
  // When the pass applies A's waiting switch, its listener makes two new instances, each with a
  // switch of its own waiting for the cooldown.
  instA->OnSwitchChanged = Core::CallBack<platform::SceneObject*>::Lambda([&](platform::SceneObject*) {
    // B and C get Stone at once and Water as a waiting change. Both instances are made while the
    // pass is walking the switch list, so they have to be held back until the walk is over.
    for (auto* obj : {b, c}) {
      sw->SetSwitch("Stone", obj, Tools::AudioTriggerSource::Code);
      sw->SetSwitch("Water", obj, Tools::AudioTriggerSource::Code);
    }
  });
  // 60 frames are 1.2 s, just past A's cooldown of 1 s. B and C were created at about 1 s, so
  // their own Water waits until about 2 s and they still show Stone.
  platform::Engine::StepFrames(60, 0.02f);
  EXPECT_EQ(instA->CurrentSwitch, "Water");
  ASSERT_TRUE(sw->GetSwitchInstance(b));
  EXPECT_EQ(sw->GetSwitchInstance(b)->CurrentSwitch, "Stone");
  // Now 2.4 s have passed. If only one of the held instances had been added, the other would stay
  // at Stone for good, because nothing would update it.
  platform::Engine::StepFrames(60, 0.02f);
  // Both parked instances joined the list, so both waiting switches are applied.
  ASSERT_TRUE(sw->GetSwitchInstance(b) && sw->GetSwitchInstance(c));
  EXPECT_EQ(sw->GetSwitchInstance(b)->CurrentSwitch, "Water");
  EXPECT_EQ(sw->GetSwitchInstance(c)->CurrentSwitch, "Water");
  EXPECT_EQ(EmitterManager::GetSwitchInstances(),
            (std::vector<std::string>{"Surface @ A", "Surface @ B", "Surface @ C"}));
}

TEST_F(FrameDriverTest, DistancePassEveryThirtiethFrameAt65Units) {
  auto* near = platform::SceneObject::Create("Near");
  auto* far = platform::SceneObject::Create("Far");
  // The two positions sit on either side of the limit: 64.9 is near and posts, while exactly 65
  // already counts as far and stops.
  near->transform().SetPosition({64.9f, 0, 0});
  far->transform().SetPosition({0, 65, 0});
  auto* n = near->AddComponent<CountingEmitter>();
  auto* f = far->AddComponent<CountingEmitter>();
  ASSERT_TRUE(EmitterManager::AddEmitter("Amb1", n));
  ASSERT_TRUE(EmitterManager::AddEmitter("Amb2", f));
  EXPECT_FALSE(EmitterManager::AddEmitter("Amb1", f));  // the first registration stays
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "Amb1"));
  // No frame has run since set-up, so the thirtieth step is the first distance pass.
  platform::Engine::StepFrames(29, 0.02f);
  EXPECT_EQ(n->posts + f->stops, 0);
  platform::Engine::Step(0.02f);  // the 30th
  EXPECT_EQ(n->posts, 1);
  EXPECT_EQ(f->stops, 1);
  // The counting emitter does not mark itself as triggered when it posts, so the flag is set by
  // hand.
  n->isTriggered = true;
  platform::Engine::StepFrames(30, 0.02f);
  EXPECT_EQ(n->posts, 1);  // triggered: not posted again
  // Stopping has no such guard: a far emitter is stopped again on every distance pass, here at
  // frames 30 and 60.
  EXPECT_EQ(f->stops, 2);
  platform::Engine::DestroyImmediate(global_);  // no global object: distance 1000
  EXPECT_EQ(ListenerManager::GetListenerDistance(near), 1000.0f);
}

TEST_F(FrameDriverTest, SoundInstancesTriggerTheirEmitterByKey) {
  auto* obj = platform::SceneObject::Create("Torch");
  auto* e = obj->AddComponent<CountingEmitter>();
  e->AudioEvents.emplace_back("Fire_Loop");
  // The key joins the event name with the object's instance id, so the same event on two objects
  // gives two different keys.
  const std::string key = EmitterManager::EmitterKey("Fire_Loop", *obj);
  EXPECT_EQ(key, "Fire_Loop" + std::to_string(obj->GetInstanceID()));
  EmitterManager::AddEmitter(key, e);
  // This sound is on the same object but has another name, so its key matches no emitter and the
  // flag stays down.
  auto* other = obj->AddComponent<TestClipInstance>("Other");
  EmitterManager::AddSoundInstance(other);
  EXPECT_FALSE(e->isTriggered);
  auto* fire = obj->AddComponent<TestClipInstance>("Fire_Loop");
  EmitterManager::AddSoundInstance(fire);
  EXPECT_TRUE(e->isTriggered);
  EmitterManager::RemoveSoundInstance(fire, "Fire_Loop");
  EXPECT_FALSE(e->isTriggered);
  // Without an instance there is no object to build a key from, so the call only warns.
  EmitterManager::RemoveSoundInstance(nullptr, "Fire_Loop");
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "EmitterManager RemoveSoundInstance instance is null:Fire_Loop"));
}

TEST_F(FrameDriverTest, TheLastRegisteredListenerWins) {
  auto* l1 = platform::SceneObject::Create("Cam1")->AddComponent<AudioListener3D>();
  auto* l2 = platform::SceneObject::Create("Cam2")->AddComponent<AudioListener3D>();
  l1->gameObject().transform().SetPosition({1, 0, 0});
  l2->gameObject().transform().SetPosition({2, 0, 0});
  ListenerManager::AssignAudioListener(l1);
  ListenerManager::AssignAudioListener(l2);
  // Assigning a listener that is already in the list does not move it to the end, so the second
  // one still wins.
  ListenerManager::AssignAudioListener(l1);  // already there
  // The winner's position is copied to the global emitter in the pass, so a change of listener
  // shows after the next step.
  platform::Engine::Step(0.02f);
  EXPECT_EQ(global_->transform().position().x, 2);
  ListenerManager::RemoveAudioListener(l2);
  platform::Engine::Step(0.02f);
  EXPECT_EQ(global_->transform().position().x, 1);
}

}  // namespace
