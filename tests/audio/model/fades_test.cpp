// Event instances: the six fades on the fixed-tick clock, the base stop/mute/pause control and
// the end of an instance.
#include "audio/model/audio_event_instance.h"
#include "audio/model/audio_source_extension.h"

#include "../audio_test_support.h"

namespace {

using audio_test::AudioTest;
using audio_test::TestClipInstance;
using Sonivo::PlayingStatus;

// Runs the fades of an event instance on a clock stepped by hand, 0.02 s per frame, so a fade of
// 0.1 s takes about five frames. Attach puts a source and an instance on one object and links them
// through handles. The tests then start a fade, step with Volumes, and look at the source's volume
// and flags and the instance's status. The source starts at 0.8, which is the level that the fades
// have to ramp to or bring back.
class FadesTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    emitter_ = platform::SceneObject::Create("Hero");
    Attach(emitter_);
  }
  void Attach(platform::SceneObject* obj) {
    // source_ and instance_ follow the latest call, so a test that attaches to another object
    // works with the new pair from then on.
    source_ = obj->AddComponent<platform::AudioSource>();
    // 100000 frames at 1000 Hz last 100 s, so no test here reaches the clip's natural end.
    source_->SetClip(std::make_shared<platform::AudioClip>("c", 1000, 1, 100000, std::vector<std::int16_t>(100000, 1)));
    source_->SetVolume(0.8f);
    instance_ = obj->AddComponent<TestClipInstance>();
    instance_->AudioSource = platform::Handle<platform::AudioSource>(source_);
    instance_->Emitter = platform::Handle<platform::SceneObject>(obj);
  }
  // Steps frames of 0.02 s (one fixed tick each) and answers the volume after each.
  std::vector<float> Volumes(int frames) {
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
      platform::Engine::Step(0.02f);
      out.push_back(source_->volume());
    }
    return out;
  }
  platform::SceneObject* emitter_ = nullptr;
  platform::AudioSource* source_ = nullptr;
  TestClipInstance* instance_ = nullptr;
};

TEST_F(FadesTest, FadeInRampsLinearlyAndEndsExactlyAtTheTarget) {
  instance_->StartCoroutine(Sonivo::AudioSourceExtension::Play(instance_->AudioSource, 0.1f));
  EXPECT_TRUE(source_->isPlaying());
  // The coroutine runs up to its first wait inside StartCoroutine, so the volume is already 0
  // before any frame is stepped.
  EXPECT_EQ(source_->volume(), 0.0f);
  const auto v = Volumes(6);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_GT(v[i], v[i - 1]);
  // One tick of five: 0.8 * 0.02 / 0.1 = 0.16.
  EXPECT_NEAR(v[0], 0.16f, 1e-4);
  EXPECT_EQ(v.back(), 0.8f);  // exactly the target
  // A fade time of 0 or less ends at once.
  source_->Stop();
  source_->SetVolume(0.3f);
  instance_->StartCoroutine(Sonivo::AudioSourceExtension::Play(instance_->AudioSource, 0));
  EXPECT_TRUE(source_->isPlaying());
  EXPECT_EQ(source_->volume(), 0.3f);
}

TEST_F(FadesTest, FadedMuteAndPauseKeepTheVolumeForTheWayBack) {
  source_->Play();
  instance_->Mute(0.1f);
  Volumes(8);
  EXPECT_TRUE(source_->mute());
  // The mute fade pulls the volume to 0, sets the flag and puts 0.8 back, so a later fade-in can
  // read its target from the source.
  EXPECT_EQ(source_->volume(), 0.8f);  // restored under the mute flag
  instance_->UnMute(0.1f);
  // The flag is cleared at once, otherwise the ramp upwards could not be heard.
  EXPECT_FALSE(source_->mute());
  EXPECT_EQ(Volumes(8).back(), 0.8f);  // back at its own level, not near 0

  instance_->Pause(0.1f);
  Volumes(8);
  EXPECT_TRUE(source_->isPaused());
  EXPECT_EQ(source_->volume(), 0.8f);
  instance_->Resume(0);
  EXPECT_FALSE(source_->isPaused());
  instance_->UnMute(0);  // not muted: nothing changes
  EXPECT_FALSE(source_->mute());
}

TEST_F(FadesTest, ANewFadeEndsTheOldOne) {
  source_->Play();
  instance_->Mute(1.0f);
  // Ten frames cover 0.2 s of the 1 s fade, so it is still running when UnMute arrives.
  Volumes(10);
  const float mid = source_->volume();
  instance_->UnMute(0.1f);  // the mute fade must not keep pulling the volume down
  const auto v = Volumes(10);
  EXPECT_FALSE(source_->mute());
  // UnMute takes the volume it finds as its target, so an interrupted mute ends at that level and
  // not at 0.8.
  EXPECT_EQ(v.back(), mid);
}

TEST_F(FadesTest, StopFadesThenEndsTheInstanceAndDestroysIt) {
  source_->Play();
  // A value other than -1, so that the reset done by Stop can be seen.
  instance_->TimeSamples = 5;
  instance_->PlayingStatus = PlayingStatus::Playing;
  instance_->Stop(0.1f);
  // Position and status change in the Stop call itself, before the fade has run.
  EXPECT_EQ(instance_->TimeSamples, -1);
  EXPECT_EQ(instance_->PlayingStatus, PlayingStatus::Stopping);
  // The handle can still be asked after the instance is destroyed, when the raw pointer may no
  // longer be used.
  platform::Handle<TestClipInstance> h(instance_);
  Volumes(4);
  // 0.08 s of the 0.1 s fade have passed; three more frames take it beyond the end.
  EXPECT_TRUE(source_->isPlaying());
  Volumes(3);
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_FALSE(h.Alive());  // destroyed at the end of the frame; the object stays
  EXPECT_TRUE(emitter_->activeInHierarchy());
}

TEST_F(FadesTest, StopAtOnceWhenTheEmitterIsInactiveOrTheFadeIsZero) {
  source_->Play();
  instance_->PlayingStatus = PlayingStatus::Playing;
  auto* other = platform::SceneObject::Create("Away");
  other->SetActive(false);
  instance_->Emitter = platform::Handle<platform::SceneObject>(other);
  // The inactive emitter overrides the 1 s fade.
  instance_->Stop(1.0f);
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_EQ(instance_->PlayingStatus, PlayingStatus::Idle);  // ended in the same call
  // No frame has been stepped, so the instance is just marked for destruction and can still be
  // read.
  EXPECT_TRUE(instance_->IsPendingDestroy());
}

TEST_F(FadesTest, StopWithoutSourceOnlyMarksItStopped) {
  instance_->AudioSource.Reset();
  instance_->Stop(0);
  EXPECT_EQ(instance_->TimeSamples, -1);
  // With no source to stop, the end is never reached: the status stays at Stopping and does not go
  // on to Idle.
  EXPECT_EQ(instance_->PlayingStatus, PlayingStatus::Stopping);
  EXPECT_FALSE(instance_->IsPendingDestroy());
}

// Records the instances handed to it and leaves them alive, so the test can see that ending one
// passes to the follower in place of destruction.
class Follower : public platform::Component, public Sonivo::AudioInstanceFollower {
 public:
  void AudioEnd(Sonivo::AudioEventInstance* i) override { ended.push_back(i); }
  std::vector<Sonivo::AudioEventInstance*> ended;
};

TEST_F(FadesTest, FollowerObjectsHandTheEndToTheirFollower) {
  // Both objects here have names ending in '(AudioSource)', unlike the plain 'Hero' of the other
  // tests, whose instance is destroyed when it ends.
  auto* withFollower = platform::SceneObject::Create("Hero(AudioSource)");
  auto* follower = withFollower->AddComponent<Follower>();
  Attach(withFollower);
  instance_->OnAudioEndOrStop();
  ASSERT_EQ(follower->ended.size(), 1u);
  EXPECT_EQ(follower->ended[0], instance_);
  EXPECT_FALSE(instance_->IsPendingDestroy());

  auto* alone = platform::SceneObject::Create("Lone(AudioSource)");
  Attach(alone);
  instance_->PlayingStatus = PlayingStatus::Playing;
  instance_->OnAudioEndOrStop();
  EXPECT_EQ(instance_->PlayingStatus, PlayingStatus::Idle);
  EXPECT_FALSE(instance_->IsPendingDestroy());  // stays in place
}

TEST_F(FadesTest, DestroyingTheInstanceEndsItsFadeWithoutTheFinalAction) {
  source_->Play();
  instance_->Stop(0.5f);
  platform::Engine::DestroyImmediate(instance_);
  // 40 frames are 0.8 s, well past the 0.5 s fade, so the source would have stopped by now if the
  // fade had outlived its instance.
  Volumes(40);
  EXPECT_TRUE(source_->isPlaying());
}

}  // namespace
