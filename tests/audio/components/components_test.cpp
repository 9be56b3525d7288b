// Scene audio components: the deferred first enable, the emptiness record, where 3D emitters sound (own, follower, global), the follower's life, periodic posts, listeners.
#include "audio/components/audio_listener_3d.h"
#include "audio/components/emitter_sound.h"
#include "audio/components/scene_sounds.h"
#include "platform/assets/camera.h"
#include "platform/base/random.h"

#include "../audio_test_support.h"

namespace {

using audio_test::AudioTest;
using namespace Sonivo;
using namespace Sonivo::Components;

// The fixture gives each test a global emitter and the events "Fire" and "Wind". The tests build a
// component with Place, step the engine by hand and then read the calls the test events recorded,
// or the log and scene objects. Nothing advances between steps, so a check placed before a step
// sees only what happened at activation.
class ComponentsTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    global_ = MakeGlobalEmitter();
    fire_ = Register("Fire");
    Register("Wind");
  }
  // A component configured before its creation step, as a loaded scene has it.
  template <class T, class F>
  T* Place(const std::string& name, F configure) {
    // The object is inactive before the component is added, so the creation step waits for
    // SetActive(true). By then configure has filled the fields; on an active object the step would
    // see the defaults.
    auto* obj = platform::SceneObject::Create(name);
    obj->SetActive(false);
    auto* c = obj->AddComponent<T>();
    configure(*c);
    obj->SetActive(true);
    return c;
  }
  platform::SceneObject* global_ = nullptr;
  std::shared_ptr<audio_test::TestEvent> fire_;
};

TEST_F(ComponentsTest, EffectSoundPostsItsEnableEventsInTheStartStepAndOnRealChangesOnly) {
  auto* fx = Place<EffectSound>("Torch", [](EffectSound& c) {
    // Both lists name the same event and differ only in the action, so starts and stops land in
    // one call list in the order they were posted.
    c.EnableEvents = {PostEventReference("Fire")};
    c.DisableEvents = {PostEventReference("Fire")};
    c.DisableEvents[0].Action = AudioEventAction::Stop;
  });
  EXPECT_TRUE(fire_->calls.empty());  // not before the start step
  platform::Engine::Step(0.02f);
  ASSERT_EQ(fire_->calls.size(), 1u);
  // rfind with position 0 is a starts-with test: it pins the action and the object name and leaves
  // the rest of the entry open.
  EXPECT_EQ(fire_->calls[0].rfind("Play Torch", 0), 0u) << fire_->calls[0];
  fx->SetEnabled(true);  // already enabled: nothing
  EXPECT_EQ(fire_->calls.size(), 1u);
  fx->SetEnabled(false);
  // (the facade's stop also reaches the global object: only the first stop is ours to check)
  ASSERT_GE(fire_->calls.size(), 2u);
  EXPECT_EQ(fire_->calls[1].rfind("Stop Torch", 0), 0u) << fire_->calls[1];
  fx->SetEnabled(true);
  // The stop may have added more than one entry, so the new play is read from the back and not at
  // a fixed index.
  EXPECT_EQ(fire_->calls.back().rfind("Play Torch", 0), 0u) << ::testing::PrintToString(fire_->calls);
}

TEST_F(ComponentsTest, EmptyComponentsWarnAndDisabledAudioDestroysThemAtCreation) {
  Place<SetSwitch>("Door", [](SetSwitch&) {});
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning,
                            "AudioWarning: Component_Activate\tName: SetSwitch\tTrigger: Initialization\tGameObject: Door\t"
                            "Message: Component is empty"));
  // The flag is static and is read at creation, so it is set before Place. The checks below are
  // EXPECTs, which do not leave the test on failure, so the reset at the end is still reached.
  AudioManager::DisableAudio = true;
  auto* fx = Place<EffectSound>("Torch", [](EffectSound& c) { c.EnableEvents = {PostEventReference("Fire")}; });
  // The component is expected to be gone after the step. The handle can still be asked about it
  // then, where fx itself must not be touched.
  platform::Handle<EffectSound> h(fx);
  platform::Engine::Step(0.02f);
  EXPECT_FALSE(h.Alive());
  EXPECT_TRUE(fire_->calls.empty());
  AudioManager::DisableAudio = false;
}

TEST_F(ComponentsTest, EmittersSoundOnTheirObjectAFollowerOrTheGlobalObject) {
  const struct {
    bool update, stopOnDestroy;
    // StopOnDestroy keeps the sound on the object itself whatever the position flag says. Without
    // it the sound must outlive the object: it goes to a follower if the position is tracked,
    // otherwise to the global object.
    const char* soundsOn;
  } cases[] = {
      {true, true, "Torch"}, {false, true, "Torch"}, {true, false, "Torch (AudioSource)"}, {false, false, "Global Audio Emitter"}};
  for (const auto& c : cases) {
    // Clearing also drops whatever the destruction in the previous round added, so calls[0] is
    // this round's play.
    fire_->calls.clear();
    auto* fx = Place<EffectSound>("Torch", [&](EffectSound& e) {
      e.IsUpdatePosition = c.update;
      e.StopOnDestroy = c.stopOnDestroy;
      e.EnableEvents = {PostEventReference("Fire")};
    });
    platform::Engine::Step(0.02f);
    ASSERT_EQ(fire_->calls.size(), 1u);
    EXPECT_EQ(fire_->calls[0].rfind(std::string("Play ") + c.soundsOn + " ", 0), 0u) << fire_->calls[0];
    platform::Engine::DestroyImmediate(&fx->gameObject());
    platform::Engine::Step(0.02f);
  }
}

TEST_F(ComponentsTest, AFollowerOutlivesItsMasterAndGoesWithoutVoices) {
  auto* fx = Place<EffectSound>("Torch", [](EffectSound& e) {
    e.StopOnDestroy = false;
    e.EnableEvents = {PostEventReference("Fire"), PostEventReference("Unknown")};
  });
  fx->gameObject().transform().SetPosition({3, 0, 0});
  platform::Engine::Step(0.02f);
  // The follower is a separate object, found by the master's name plus a suffix.
  platform::SceneObject* follower = platform::Engine::Find("Torch (AudioSource)");
  ASSERT_NE(follower, nullptr);
  EXPECT_EQ(follower->GetComponent<AudioTransformFollower>()->VoiceCount, 1);  // the refused play is no voice
  // The step between this move and the destruction lets the follower copy the new position. It is
  // therefore expected to rest at 5 and not at the 3 it started from.
  fx->gameObject().transform().SetPosition({5, 0, 0});
  platform::Engine::Step(0.02f);
  platform::Engine::Destroy(&fx->gameObject());
  // 60 frames of 0.02 s are 1.2 s, more than twice the 0.5 s after which a follower without voices
  // goes.
  platform::Engine::StepFrames(60, 0.02f);
  platform::Handle<platform::SceneObject> kept(follower);
  ASSERT_TRUE(kept.Alive());  // it has a voice: kept past 0.5 s, at the last position
  EXPECT_EQ(follower->transform().position().x, 5);

  // Only refused plays: gone after 0.5 s.
  auto* lonely = Place<EffectSound>("Lamp", [](EffectSound& e) {
    e.StopOnDestroy = false;
    e.EnableEvents = {PostEventReference("Unknown")};
  });
  (void)lonely;
  platform::Engine::Step(0.02f);
  platform::Handle<platform::SceneObject> empty(platform::Engine::Find("Lamp (AudioSource)"));
  ASSERT_TRUE(empty.Alive());
  // 20 frames are 0.4 s, still inside the 0.5 s; the 10 after them make 0.6 s, which is past it.
  platform::Engine::StepFrames(20, 0.02f);
  EXPECT_TRUE(empty.Alive());
  platform::Engine::StepFrames(10, 0.02f);
  EXPECT_FALSE(empty.Alive());
}

TEST_F(ComponentsTest, PeriodicEmitterPostsAfterTheInitialDelayThenEveryFiveToTenSeconds) {
  // A fixed seed makes the random intervals the same in each run.
  platform::Random::Seed(7);
  Place<EmitterSound>("River", [](EmitterSound& e) {
    e.PlayMode = EventPlayMode::PeriodTrigger;
    e.InitialDelay = 2;
    e.AudioEvents = {PostEventReference("Wind")};
  });
  auto wind = std::static_pointer_cast<audio_test::TestEvent>(SvAssetLoader::GetAudioEvent("Wind"));
  std::vector<int> posts;  // the frame (of 0.1 s) of each post
  for (int frame = 0; frame < 600; ++frame) {
    // Comparing the size before and after the step ties a post to its frame. Several calls in one
    // frame would count as one post.
    const std::size_t before = wind->calls.size();
    platform::Engine::Step(0.1f);
    if (wind->calls.size() > before) posts.push_back(frame);
  }
  // 600 frames are 60 s. Even with the longest gaps the posts fall at 2, 12, 22, 32, 42 and 52 s,
  // which makes six.
  ASSERT_GE(posts.size(), 6u);
  EXPECT_NEAR(posts[0], 20, 1);
  for (std::size_t i = 1; i < posts.size(); ++i) {
    // 5 to 10 s are 50 to 100 frames. One frame of slack at each end allows for summing 0.1 s
    // steps in floating point.
    EXPECT_GE(posts[i] - posts[i - 1], 49) << i;
    EXPECT_LE(posts[i] - posts[i - 1], 101) << i;
  }
}

TEST_F(ComponentsTest, ListenersRegisterWithRecordsAndMoveByFieldOfView) {
  auto* obj = platform::SceneObject::Create("Main Camera");
  // The camera and the listener's settings are in place before activation, when the listener
  // registers.
  obj->SetActive(false);
  auto* cam = obj->AddComponent<platform::Camera>();
  cam->fieldOfView = 45;
  auto* l = obj->AddComponent<AudioListener3D>();
  // The camera's 45 lies halfway between 30 and 60, so the offset is half of MaxOffset: 0.5 * 10 =
  // 5.
  l->MoveZAxisByCameraFOV = true;
  l->MinFOV = 30;
  l->MaxFOV = 60;
  l->MaxOffset = 10;
  l->PositionOffset = {1, 0, 0};
  obj->SetActive(true);
  platform::Engine::Step(0.02f);
  EXPECT_TRUE(log_.Contains("Listener_Activate\tName: Add 3D Listener\tTrigger: AudioListener3D\tGameObject: Main Camera"));
  // The camera stands at the origin, so x is PositionOffset alone and z is the field of view
  // offset alone.
  const platform::Vector3 p = l->Position();
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.z, 5);
  EXPECT_FLOAT_EQ(l->DisFromCam(), 5);
  platform::Engine::Step(0.02f);
  // The global emitter is carried along to the listener's position, including the offset.
  EXPECT_FLOAT_EQ(global_->transform().position().z, 5);
  l->SetEnabled(false);
  EXPECT_TRUE(log_.Contains("Listener_Deactivate\tName: Remove 3D Listener"));

  // The default empty range gives no offset rather than NaN.
  auto* plain = platform::SceneObject::Create("Cam2");
  plain->AddComponent<platform::Camera>();
  auto* l2 = plain->AddComponent<AudioListener3D>();
  l2->MoveZAxisByCameraFOV = true;
  platform::Engine::Step(0.02f);
  // NaN is unequal to every number, so this comparison also fails if the empty range was divided
  // by.
  EXPECT_EQ(l2->Position().z, 0);
}

}  // namespace
