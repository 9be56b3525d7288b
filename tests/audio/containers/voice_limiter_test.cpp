// Voice limiter: admission, the four removal rules, the kind fallback, a limit of 0, clean-up.
#include "containers_fixture.h"

namespace audio_test {
namespace {

using Sonivo::SoundClip;
using Sonivo::VoiceLimiter;
using Sonivo::VoiceRemovalRule;

// Plays looping sounds and voice events that share one limiter, then checks who keeps a place, who
// is told that it ended, and what the log names. The leaf or event asks the limiter during Play,
// so a refusal shows at once as an empty name and one callback. An admitted voice may push out
// another, which leaves the limiter's list immediately but keeps its component until its fade is
// over. Tests therefore step frames before they look for components that should be gone.
class LimiterTest : public ContainersTest {
 protected:
  // The limit is stored in eight bits, so max must lie between 0 and 255.
  std::shared_ptr<VoiceLimiter> Limiter(VoiceRemovalRule rule, int max) {
    auto l = std::make_shared<VoiceLimiter>();
    l->SetName("limiter");
    l->VoiceRemovalRule = rule;
    l->MaxVoicesLimit = static_cast<std::uint8_t>(max);
    return l;
  }
  // A looping leaf on the limiter, with room in its own counts.
  std::shared_ptr<SoundClip> Sound(const std::string& name, const std::shared_ptr<VoiceLimiter>& l, int priority = 127) {
    // Both of the leaf's own limits are raised to 255 before Init, so in these tests a refusal can
    // only come from the shared limiter.
    auto leaf = Leaf(name);
    leaf->Loop = true;
    leaf->VoiceLimiter = l;
    leaf->VoiceLimitGlobal = 255;
    leaf->VoiceLimitGameObject = 255;
    leaf->Priority = static_cast<std::uint8_t>(priority);
    leaf->Init();
    return leaf;
  }
  std::shared_ptr<Sonivo::VoiceEvent> Voice(const std::string& name, const std::shared_ptr<VoiceLimiter>& l) {
    auto v = std::make_shared<Sonivo::VoiceEvent>();
    v->SetName(name);
    // A clip of 5000 frames keeps the voice sounding while the test fills the limiter. The event's
    // own limits are raised as for the sounds.
    v->Clip = MakeClip(name + ".wav", 5000);
    v->EnableVoiceLimit = true;
    v->VoiceLimitGlobal = v->VoiceLimitGameObject = 255;
    v->VoiceLimiter = l;
    v->Init();
    return v;
  }
};

TEST_F(LimiterTest, OldestGivesWayOverTheLimitersFade) {
  auto l = Limiter(VoiceRemovalRule::Oldest, 16);
  auto leaf = Sound("engine", l);
  std::vector<platform::SceneObject*> objs;
  for (int i = 0; i < 16; ++i) {
    objs.push_back(Object("car" + std::to_string(i)));
    ASSERT_EQ(leaf->Play(objs.back(), 0, nullptr), "engine.wav");
    // One frame between plays gives each voice its own start time, which makes car0 the single
    // oldest.
    Frames(1);
  }
  int firstEnded = 0;
  platform::SceneObject* late = Object("late");
  EXPECT_EQ(leaf->Play(late, 0, Counter(firstEnded)), "engine.wav");
  EXPECT_TRUE(log_.Contains("SFX_VoiceLimit\tName: engine\tTrigger: Code\tGameObject: car0\tMessage: Voice limit of 16 "
                            "reached, oldest voice stops"));
  // Seventeen instances exist at this point, but the list holds 16: the one that is stopping has
  // already given its place to the newcomer.
  EXPECT_EQ(l->voices().size(), 16u);
  auto* oldest = objs[0]->GetComponent<Sonivo::SoundClipInstance>();
  ASSERT_NE(oldest, nullptr);
  // The old voice is faded and not cut, so its component is still there with the status Stopping.
  EXPECT_EQ(oldest->PlayingStatus, Sonivo::PlayingStatus::Stopping);
  EXPECT_NE(late->GetComponent<platform::AudioSource>()->isPlaying(), false);
  Frames(8);  // 0.13 s: the fade is over
  EXPECT_EQ(objs[0]->GetComponent<Sonivo::SoundClipInstance>(), nullptr);
  // The end of the faded instance must not remove a second entry; the 16 admitted voices still
  // hold their places.
  EXPECT_EQ(l->voices().size(), 16u);
  // Instances that end leave the list.
  leaf->StopAll(0);
  // The list is checked after a frame, when the stopped instances have ended and withdrawn their
  // entries.
  Frames(1);
  EXPECT_TRUE(l->voices().empty());
}

TEST_F(LimiterTest, RulesThatRefuseTheNewVoice) {
  struct Case {
    const char* what;
    VoiceRemovalRule rule;
    int oldPriority, newPriority;
    bool farther;  // the new voice is farther from the listener than the playing one
    bool admitted;
    const char* record;  // null: no VoiceLimit record
  };
  // Each case lets one new voice meet one playing voice at a limit of 1. Priorities are equal in
  // the distance cases and decide alone in the last two. The records also fix whom the log names:
  // the playing object under DiscardNew, and the voice that loses under LowestPriority, which is
  // the new one at 127 against 10 and the old one at 10 against 127.
  const std::vector<Case> cases = {
      {"discard new", VoiceRemovalRule::DiscardNew, 127, 127, false, false,
       "GameObject: near\tMessage: Voice limit of 1 reached, new voices won't play"},
      {"farthest, new one farther", VoiceRemovalRule::Farthest, 127, 127, true, false, nullptr},
      {"farthest, new one nearer", VoiceRemovalRule::Farthest, 127, 127, false, true, "farthest voice stops"},
      {"lower priority new", VoiceRemovalRule::LowestPriority, 127, 10, false, false,
       "GameObject: new\tMessage: Voice limit of 1 reached, voice with lowest priority stops"},
      {"higher priority new", VoiceRemovalRule::LowestPriority, 10, 127, false, true,
       "GameObject: near\tMessage: Voice limit of 1 reached, voice with lowest priority stops"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset clears the scene of the previous case, including its global emitter, so a new one
    // is made before anything plays.
    platform::Engine::Reset();
    global_ = MakeGlobalEmitter();
    log_.Clear();
    auto l = Limiter(c.rule, 1);
    auto oldOne = Sound("old", l, c.oldPriority);
    auto newOne = Sound("new", l, c.newPriority);
    platform::SceneObject* near = Object("near");
    platform::SceneObject* other = Object("new");
    // The global emitter stands in for the listener, so the two objects are 5 and 50 units away,
    // swapped by the case.
    near->transform().SetPosition({c.farther ? 5.0f : 50.0f, 0, 0});
    other->transform().SetPosition({c.farther ? 50.0f : 5.0f, 0, 0});
    ASSERT_EQ(oldOne->Play(near, 0, nullptr), "old.wav");
    int& called = NewCounter();
    EXPECT_EQ(newOne->Play(other, 0, Counter(called)).empty(), !c.admitted);
    // A refused voice calls back once within Play. An admitted one loops, so its callback has not
    // run yet.
    EXPECT_EQ(called, c.admitted ? 0 : 1);
    if (c.record) {
      EXPECT_TRUE(log_.Contains(c.record)) << c.record;
    } else {
      EXPECT_FALSE(log_.Contains("VoiceLimit"));
    }
    Frames(1);
    EXPECT_EQ(other->GetComponent<Sonivo::SoundClipInstance>() != nullptr, c.admitted);
    // Whichever voice wins, exactly one place is taken.
    EXPECT_EQ(l->voices().size(), 1u);
  }
}

TEST_F(LimiterTest, PlainStereoCountsAsDistanceZero) {
  auto l = Limiter(VoiceRemovalRule::Farthest, 1);
  auto far2d = Sound("far2d", l);
  far2d->SpatialBlend = 0;
  auto near3d = Sound("near3d", l);
  platform::SceneObject* a = Object("a");
  // At 500 units this object would lose by position alone. The blend of 0 makes its distance count
  // as 0, so the voice at 1 unit is the farthest and is refused.
  a->transform().SetPosition({500, 0, 0});
  platform::SceneObject* b = Object("b");
  b->transform().SetPosition({1, 0, 0});
  ASSERT_EQ(far2d->Play(a, 0, nullptr), "far2d.wav");
  EXPECT_EQ(near3d->Play(b, 0, nullptr), "");  // 1 is farther than 0
}

TEST_F(LimiterTest, KindFallsBackToTheFirstEntry) {
  // Both places go to voice events and the newcomer is a sound, so the list has no entry of the
  // newcomer's kind. The first entry, the hero's, then gives way.
  auto l = Limiter(VoiceRemovalRule::Oldest, 2);
  auto v1 = Voice("line1", l), v2 = Voice("line2", l);
  platform::SceneObject* hero = Object("hero");
  platform::SceneObject* villain = Object("villain");
  ASSERT_EQ(v1->Play(hero, 0, nullptr), "line1.wav");
  Frames(1);
  ASSERT_EQ(v2->Play(villain, 0, nullptr), "line2.wav");
  auto sound = Sound("boom", l);
  EXPECT_EQ(sound->Play(global_, 0, nullptr), "boom.wav");
  // Typed SFX even for a voice, named by the voice's object.
  EXPECT_TRUE(log_.Contains("AudioNotification: SFX_VoiceLimit\tName: hero\tTrigger: Code\tGameObject: hero"));
  EXPECT_EQ(hero->GetComponent<Sonivo::VoiceEventInstance>()->PlayingStatus, Sonivo::PlayingStatus::Stopping);
}

TEST_F(LimiterTest, LimitOfZeroAdmitsNothing) {
  auto l = Limiter(VoiceRemovalRule::Oldest, 0);
  auto leaf = Sound("x", l);
  int called = 0;
  EXPECT_EQ(leaf->Play(global_, 0, Counter(called)), "");
  // Even with nothing to push out, the refusal follows the usual path: an empty name, one
  // callback, no component a frame later and a leaf count back at 0.
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "VoiceLimiter limiter has a limit of 0 voices"));
  Frames(1);
  EXPECT_EQ(global_->GetComponent<Sonivo::SoundClipInstance>(), nullptr);
  EXPECT_EQ(leaf->CurrentVoicesGlobal(), 0);
}

TEST_F(LimiterTest, EntryLeavesWhenTheLeafIsGone) {
  auto l = Limiter(VoiceRemovalRule::Oldest, 4);
  auto leaf = Sound("gone", l);
  ASSERT_EQ(leaf->Play(global_, 0, nullptr), "gone.wav");
  ASSERT_EQ(l->voices().size(), 1u);
  leaf.reset();  // unloaded while it sounds
  // The instance is destroyed directly, with its leaf already released. Its clean-up must still
  // find the limiter's entry and the emitter manager's entry without help from the leaf.
  platform::Engine::Destroy(global_->GetComponent<Sonivo::SoundClipInstance>());
  Frames(1);
  EXPECT_TRUE(l->voices().empty());
  EXPECT_TRUE(Sonivo::EmitterManager::GetSoundInstances().empty());
}

}  // namespace
}  // namespace audio_test
