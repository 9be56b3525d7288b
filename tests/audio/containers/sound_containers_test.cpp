// Sound containers: play logic of the four kinds, probability, voice counts, fan-outs, authoring.
#include <functional>
#include <set>

#include "containers_fixture.h"

namespace audio_test {
namespace {

using Sonivo::SoundBlendContainer;
using Sonivo::SoundContainer;
using Sonivo::SoundRandomContainer;
using Sonivo::SoundSequenceContainer;
using Sonivo::SoundSwitchContainer;

using ContainerTest = ContainersTest;

// Makes n leaves named c0, c1 and so on. A container answers Play with the chosen leaf's name, so
// the distinct names let a test read the order of choices from the answers alone.
std::vector<std::shared_ptr<SoundContainer>> Leaves(int n) {
  std::vector<std::shared_ptr<SoundContainer>> out;
  for (int i = 0; i < n; ++i) out.push_back(ContainersTest::Leaf("c" + std::to_string(i)));
  return out;
}

TEST_F(ContainerTest, PlayLogicChoosesChildrenInItsOrder) {
  struct Case {
    const char* what;
    // A factory, so each container is built inside its own round.
    std::function<std::shared_ptr<SoundContainer>()> make;
    std::vector<std::string> expected;  // empty: only the alternation is checked
  };
  const std::vector<Case> cases = {
      {"cyclic random", [] { auto r = Node<SoundRandomContainer>("r", Leaves(3)); r->random = false; return r; },
       {"c0", "c1", "c2", "c0", "c1"}},
      {"sequence", [] { return Node<SoundSequenceContainer>("s", Leaves(3)); }, {"c0", "c1", "c2", "c0", "c1"}},
      {"one child", [] { auto r = Node<SoundRandomContainer>("r", Leaves(1)); r->AvoidRepeat = false; return r; },
       {"c0", "c0", "c0", "c0", "c0"}},
      {"random, avoid repeat", [] { return Node<SoundRandomContainer>("r", Leaves(2)); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = c.make();
    root->EnableVoiceLimit = false;
    Load(root);
    std::vector<std::string> answers;
    for (int i = 0; i < 5; ++i) {
      // The position in the order is kept in the container and survives StopAll: with three
      // children the fourth play answers c0 again.
      answers.push_back(root->Play(global_, 0, nullptr));
      Frames(2);  // each sound ends (1 s clips are stopped by the next frames below)
      root->StopAll(0);
    }
    if (!c.expected.empty()) {
      EXPECT_EQ(answers, c.expected);
    } else {
      // With two children, avoiding a repeat leaves only the other one, so random choice turns
      // into strict alternation.
      for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_NE(answers[i], answers[i - 1]);
    }
  }
}

TEST_F(ContainerTest, RandomWithoutAvoidRepeatKeepsNoIndex) {
  auto root = Node<SoundRandomContainer>("r", Leaves(2));
  root->AvoidRepeat = false;
  root->EnableVoiceLimit = false;
  Load(root);
  std::set<std::string> seen;
  // With two equally likely children, the chance of 40 plays without a repeat is about 1 in 2 to
  // the power 39.
  bool repeated = false;
  std::string last;
  for (int i = 0; i < 40; ++i) {
    const std::string a = root->Play(global_, 0, nullptr);
    repeated = repeated || a == last;
    last = a;
    seen.insert(a);
    root->StopAll(0);
  }
  EXPECT_TRUE(repeated);
  EXPECT_EQ(seen.size(), 2u);
  // The index still reads 255 after 40 plays, so a choice is not written down when AvoidRepeat is
  // off.
  EXPECT_EQ(root->lastPlayedIndex(), 255);
}

TEST_F(ContainerTest, ProbabilityIsRolledAtEveryLevel) {
  auto root = Node<SoundRandomContainer>("r", {Leaf("only")});
  root->Probability = 50;
  root->EnableVoiceLimit = false;
  Load(root);  // the leaf copies the parent's probability
  ASSERT_EQ(std::static_pointer_cast<SoundContainer>(root->ChildEvents[0])->Probability, 50);
  int sounded = 0, callbacks = 0;
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    if (!root->Play(global_, 0, Counter(callbacks)).empty()) ++sounded;
    // Stopping at once keeps the sounds from piling up and brings the callback for a play that
    // sounded.
    root->StopAll(0);
  }
  // Lets the last stopped sound deliver its callback before the totals are read.
  Frames(1);
  // Root and leaf each pass half the requests: 0.5 * 0.5 = 0.25. Over 2000 plays the standard
  // deviation is about 0.01, so the tolerance is roughly four of them.
  EXPECT_NEAR(static_cast<double>(sounded) / n, 0.25, 0.04);
  // Refused by the leaf: called back at once; sounded: called back when stopped. Refused by the
  // root itself: no callback.
  EXPECT_NEAR(static_cast<double>(callbacks) / n, 0.5, 0.04);
}

TEST_F(ContainerTest, RefusedRequestsCountNothing) {
  auto root = Node<SoundRandomContainer>("r", {Leaf("only")});
  Load(root);
  platform::SceneObject* hidden = Object("hidden");
  // An inactive object is refused just like a null one: with an empty answer, no voice counted and
  // no Play action in the engine.
  hidden->SetActive(false);
  EXPECT_EQ(root->Play(hidden, 0, nullptr), "");
  EXPECT_EQ(root->Play(nullptr, 0, nullptr), "");
  EXPECT_EQ(root->CurrentVoicesGlobal(), 0);
  EXPECT_TRUE(Played().empty());
}

TEST_F(ContainerTest, VoiceLimitsPerObjectThenGlobal) {
  auto root = Node<SoundRandomContainer>("hit", {Leaf("hit1")});
  Load(root);  // defaults: 8 global, 2 per object
  platform::SceneObject* a = Object("a");
  EXPECT_EQ(root->Play(a, 0, nullptr), "hit1");
  EXPECT_EQ(root->Play(a, 0, nullptr), "hit1");
  EXPECT_EQ(root->Play(a, 0, nullptr), "");
  EXPECT_TRUE(log_.Contains("GameObject voice limit of 2 reaches"));
  // Two voices on a and one on each of six new objects fill the global limit of 8 without any of
  // them reaching the limit of 2.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(root->Play(Object("o" + std::to_string(i)), 0, nullptr), "hit1");
  EXPECT_EQ(root->CurrentVoicesGlobal(), 8);
  // The ninth object has no voices of its own, so only the global limit can refuse it.
  EXPECT_EQ(root->Play(Object("ninth"), 0, nullptr), "");
  EXPECT_TRUE(log_.Contains("Global voice limit of 8 reaches"));
  // The counts come back when the sounds end, also for an object destroyed meanwhile.
  platform::Engine::Destroy(a);
  // 70 frames are 1.17 s, past the end of the 1 s clips.
  Frames(70);
  EXPECT_EQ(root->CurrentVoicesGlobal(), 0);
  EXPECT_TRUE(Sonivo::EmitterManager::GetSoundInstances().empty());
}

TEST_F(ContainerTest, SwitchContainerFollowsTheObjectsValue) {
  auto sw = std::make_shared<Sonivo::AudioSwitch>();
  sw->SetName("Surface");
  sw->SwitchNames = {"Grass", "Stone"};
  sw->DefaultSwitch = "Grass";
  auto grass = Leaf("grass"), stone = Leaf("stone");
  auto root = std::make_shared<SoundSwitchContainer>();
  root->SetName("steps");
  root->AudioSwitchReference = Sonivo::AudioSwitchReference("Surface");
  root->SwitchEventMappings = {{"Grass", grass}, {"Stone", stone}};
  // Makes a change of the switch restart the container on that object, without a new call to Play.
  root->SwitchImmediately = true;
  root->CrossFadeTime = 0.5f;
  Load(root);
  platform::SceneObject* walker = Object("walker");
  // Not loaded: the first mapping.
  EXPECT_EQ(root->Play(walker, 0, nullptr), "grass");
  root->StopAll(0);
  Frames(1);  // ended instances give their counts back as they go
  // The switch is registered only now, so the play above found no controller to ask.
  Sonivo::SvAssetLoader::RegisterController(sw);
  sw->Init();
  // The value is set for walker alone, and the play below reads it from the same object.
  sw->SetSwitch("Stone", walker, Sonivo::Tools::AudioTriggerSource::Code);
  EXPECT_EQ(root->Play(walker, 0, nullptr), "stone");
  // A change restarts it there with the cross-fade, also after the sound ended.
  platform::AudioActionLog::Clear();
  // The log was cleared just before, so the one Play action found afterwards is the restart.
  sw->SetSwitch("Grass", walker, Sonivo::Tools::AudioTriggerSource::Code);
  Frames(1);
  EXPECT_EQ(Played(), std::vector<std::string>{"grass.wav"});
  // One frame into the 0.5 s cross-fade the old sound must still be there and fading, not cut off.
  EXPECT_EQ(stone->PlayingInstances().front()->PlayingStatus, Sonivo::PlayingStatus::Stopping);
  // 2 s is longer than both the 1 s clip and the fade, so nothing sounds when the value changes
  // again.
  Frames(120);
  platform::AudioActionLog::Clear();
  sw->SetSwitch("Stone", walker, Sonivo::Tools::AudioTriggerSource::Code);
  // No frame has run since the change, so the restart happens within SetSwitch itself.
  EXPECT_EQ(Played(), std::vector<std::string>{"stone.wav"});
  // A value no mapping names: the first mapping.
  root->StopAll(0);
  Frames(1);  // ended instances give their counts back as they go
  // The name is added to the switch only. It thereby becomes a value of the switch that the
  // container has no mapping for.
  sw->SwitchNames.push_back("Sand");
  sw->SetSwitch("Sand", walker, Sonivo::Tools::AudioTriggerSource::Code);
  root->StopAll(0);
  Frames(1);  // ended instances give their counts back as they go
  EXPECT_EQ(root->Play(walker, 0, nullptr), "grass");
}

TEST_F(ContainerTest, BlendPlaysAllAndFollowsTheFirstChild) {
  auto root = Node<SoundBlendContainer>("layers", {Leaf("long", 3000), Leaf("short1", 100), Leaf("short2", 100)});
  root->EnableVoiceLimit = false;
  Load(root);
  int ended = 0;
  // The answer is the first child's name, and the same child decides when the caller is told of
  // the end.
  EXPECT_EQ(root->Play(global_, 0, Counter(ended)), "long");
  EXPECT_EQ(Played().size(), 3u);
  Frames(30);
  EXPECT_EQ(ended, 0);  // the short ones ended: not the caller's notice
  // 190 frames in total are 3.17 s, just past the 3 s of the first child.
  Frames(160);
  EXPECT_EQ(ended, 1);
}

TEST_F(ContainerTest, OwnFadeOutOverridesTheCallersForStops) {
  auto child = Node<SoundRandomContainer>("inner", {Leaf("loop")});
  auto root = Node<SoundRandomContainer>("outer", {child});
  // This is set on the outer container only, so it has to reach the sound through the inner one.
  root->FadeOutTime = 2;
  root->EnableVoiceLimit = false;
  Load(root);
  // The clip lasts 1 s and the fade 2 s. Without looping the sound would end by itself halfway
  // through.
  std::static_pointer_cast<Sonivo::SoundClip>(child->ChildEvents[0])->Loop = true;
  ASSERT_EQ(root->Play(global_, 0, nullptr), "loop");
  // The caller asks for no fade, but the container's own 2 s apply.
  root->Stop(global_, 0);
  Frames(60);
  auto* source = global_->GetComponent<platform::AudioSource>();
  ASSERT_NE(source, nullptr);
  // 60 frames are 1 s, half of the fade, so the volume has fallen from 1 to 0.5.
  EXPECT_NEAR(source->volume(), 0.5f, 0.05f);
  // 130 frames in total are 2.17 s, past the end of the fade, and the source is gone.
  Frames(70);
  EXPECT_EQ(global_->GetComponent<platform::AudioSource>(), nullptr);
}

TEST_F(ContainerTest, AuthoringCopiesSettingsAndSharesMappings) {
  auto leaf = Leaf("l");
  auto mid = Node<SoundRandomContainer>("mid", {leaf});
  auto root = Node<SoundSequenceContainer>("root", {mid});
  root->Volume = 0.3f;
  root->Is3D = true;
  root->MaxDistance = 80;
  root->Priority = 9;
  root->FadeInTime = 4;
  root->Mappings.push_back(std::make_shared<Sonivo::ParameterMapping>());
  // Overriding protects mid's controls, such as the volume, but not the distance or priority,
  // which still pass through it.
  mid->OverrideControls = true;
  // Called on the root alone: the copy goes down the tree from there.
  root->OnValidate();
  EXPECT_EQ(leaf->MaxDistance, 80);  // walked down through mid
  EXPECT_EQ(leaf->Priority, 9);
  EXPECT_FLOAT_EQ(mid->Volume, 1);  // mid keeps its controls...
  EXPECT_FLOAT_EQ(leaf->Volume, 1);  // ...and passes them on
  EXPECT_EQ(mid->FadeInTime, 0);     // fades are never copied
  EXPECT_FALSE(leaf->IndependentEvent);
  // A leaf that is not an independent event answers with the name of the tree's root, not that of
  // its direct parent.
  EXPECT_EQ(leaf->Name(), "root");
  auto other = Node<SoundRandomContainer>("other", {Leaf("x")});
  // Copies the pointers, not the mapping, so both trees refer to one object. The last check
  // compares addresses and would fail if authoring cloned it.
  other->Mappings = root->Mappings;
  other->OnValidate();
  EXPECT_EQ(other->ChildEvents[0]->Mappings[0].get(), root->Mappings[0].get());
}

TEST_F(ContainerTest, MissingChildrenAndCyclesAreReportedAndPlayNothing) {
  auto empty = Node<SoundRandomContainer>("empty", {});
  auto holes = Node<SoundRandomContainer>("holes", {nullptr});
  auto loopA = Node<SoundRandomContainer>("loopA", {});
  auto loopB = Node<SoundRandomContainer>("loopB", {loopA});
  // Closes the cycle, which is possible only once both nodes exist.
  loopA->ChildEvents = {loopB};
  for (const auto& node : {empty, holes, loopA}) {
    SCOPED_TRACE(node->name());
    // For loopA this must come back, although its child leads to loopA again.
    node->Init();
    int called = 0;
    EXPECT_EQ(node->Play(global_, 0, Counter(called)), "");
    // The play is refused once in total, even where the request passes through two nodes of the
    // cycle.
    EXPECT_EQ(called, 1);
    EXPECT_EQ(node->CurrentVoicesGlobal(), 0);
  }
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "ChildEvent of SoundContainer holes is missing!"));
  // The cycle is cut at loopB: its link back to loopA is treated like a missing child.
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "ChildEvent of SoundContainer loopB is missing!"));
  // Clean-up reports the same hole in slightly different words from Init, so the two messages have
  // to be searched for separately.
  holes->CleanUp();
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "Child Event of Sound Container holes is missing!"));
  // The two nodes own each other through shared pointers. Unless one link is cleared, neither
  // would ever be freed.
  loopA->ChildEvents.clear();
}

}  // namespace
}  // namespace audio_test
