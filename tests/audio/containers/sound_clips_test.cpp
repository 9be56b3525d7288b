// Sound clips: leaf refusals, instance set-up, end and loop detection, clean-up, the loop chain.
#include <stdexcept>

#include "containers_fixture.h"

namespace audio_test {
namespace {

using Sonivo::SoundClip;
using Sonivo::SoundClipInstance;
using Sonivo::SoundRandomContainer;

using ClipTest = ContainersTest;

// Counts ordinary log records only, so warnings and errors with the same text are left out. An
// exact count shows a record written twice as well as one that never came, which a plain search
// would not.
std::size_t Records(const platform::LogCapture& log, const std::string& what) {
  return log.Count(platform::LogType::Log, what);
}

TEST_F(ClipTest, ClipThatEndsReportsOnceAndLeavesNothing) {
  struct Case {
    const char* what;
    // At 1000 Hz a sample is a millisecond: 500 samples last 0.5 s, and 5 samples end well inside
    // one frame of 1/60 s.
    int frames;  // clip length in samples at 1000 Hz
  };
  for (const Case& c : {Case{"a clip of 0.5 s", 500}, Case{"a clip shorter than a frame", 5}}) {
    SCOPED_TRACE(c.what);
    auto leaf = Leaf("boom", c.frames);
    leaf->Init();
    platform::SceneObject* obj = Object("cannon");
    int ended = 0;
    // Both rounds use the name "boom", so the first round's end record would otherwise be counted
    // in the second.
    log_.Clear();
    // A leaf played directly answers with the name of its clip, where a container answers with the
    // name of the chosen leaf.
    ASSERT_EQ(leaf->Play(obj, 0, Counter(ended)), "boom.wav");
    EXPECT_EQ(leaf->CurrentVoicesGameObject(obj), 1);
    // 40 frames are 0.67 s, past the end of the longer clip, so the callback cannot come after the
    // local counter is gone.
    Frames(40);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(Records(log_, "SFX_End\tName: boom"), 1u);
    // The end takes away the instance and its source but not the object. Both lists and the voice
    // count must follow, or later plays would be refused for voices that no longer sound.
    EXPECT_EQ(obj->GetComponent<SoundClipInstance>(), nullptr);
    EXPECT_EQ(obj->GetComponent<platform::AudioSource>(), nullptr);
    EXPECT_TRUE(leaf->PlayingInstances().empty());
    EXPECT_TRUE(Sonivo::EmitterManager::GetSoundInstances().empty());
    EXPECT_EQ(leaf->CurrentVoicesGameObject(obj), 0);
  }
}

TEST_F(ClipTest, LoopingClipReportsEachWrapAndPausedClipNeverEnds) {
  auto loop = Leaf("hum", 500);
  loop->Loop = true;
  loop->Init();
  ASSERT_EQ(loop->Play(global_, 0, nullptr), "hum.wav");
  Frames(155);  // 2.58 s: wraps at 0.5, 1.0, ..., 2.5
  EXPECT_EQ(Records(log_, "SFX_Loop\tName: hum"), 5u);
  EXPECT_EQ(Records(log_, "SFX_End\tName: hum"), 0u);

  auto once = Leaf("once", 500);
  once->Init();
  platform::SceneObject* obj = Object("o");
  ASSERT_EQ(once->Play(obj, 0, nullptr), "once.wav");
  // 5 frames play about 0.08 s of the 0.5 s clip. The pause then lasts 120 frames or 2 s, four
  // times the clip's length, so an end check that ignored the pause would have removed the
  // instance.
  Frames(5);
  once->Pause(obj, 0);
  Frames(120);
  EXPECT_NE(obj->GetComponent<SoundClipInstance>(), nullptr);
  once->Resume(obj, 0);
  // About 0.42 s are left after the pause and 60 frames give 1 s, so the clip now ends by itself.
  Frames(60);
  EXPECT_EQ(obj->GetComponent<SoundClipInstance>(), nullptr);
}

// The per-frame pass reaches nothing destroyed: objects destroyed while it runs (here by a log
// listener on a loop record) and a source destroyed under its instance are skipped, and the
// other instances go on being checked in order.
TEST_F(ClipTest, PassSkipsWhatIsDestroyedWhileItRunsOrUnderAnInstance) {
  // The leaves are kept here so that they outlive the loop that creates them.
  std::vector<std::shared_ptr<SoundClip>> leaves;
  std::vector<platform::SceneObject*> objects;
  for (const char* name : {"a", "b", "c", "d"}) {
    auto leaf = Leaf(name, 500);
    leaf->Loop = std::string(name) != "d";  // d plays once
    leaf->Init();
    objects.push_back(Object(std::string(name) + "_obj"));
    ASSERT_EQ(leaf->Play(objects.back(), 0, nullptr), std::string(name) + ".wav");
    leaves.push_back(leaf);
  }
  // The handle can be asked after the object is destroyed, both in the log listener and in the
  // check below.
  platform::Handle<platform::SceneObject> c(objects[2]);
  // The listener runs inside the log call, and so in the middle of the per-frame pass.
  // DestroyImmediate is needed because a deferred destruction would take effect only after the
  // pass. The Alive test keeps a's second wrap from destroying c again.
  const auto token = platform::EngineLog::Subscribe([&c](const std::string& m, const std::string&, platform::LogType) {
    if (m.find("SFX_Loop\tName: a") != std::string::npos && c.Alive()) platform::Engine::DestroyImmediate(c.Get());
  });
  // Only the source is destroyed; the instance component stays on the object.
  platform::Engine::Destroy(objects[1]->GetComponent<platform::AudioSource>());
  Frames(70);  // 1.17 s: the loops wrap at 0.5 and 1.0 s, d ends at 0.5 s
  // The lambda refers to the local handle, so it has to be unsubscribed before the test returns.
  // No ASSERT stands between the two calls that could skip this one.
  platform::EngineLog::Unsubscribe(token);
  EXPECT_FALSE(c.Alive());
  EXPECT_EQ(Records(log_, "SFX_Loop\tName: a"), 2u);
  EXPECT_EQ(Records(log_, "SFX_Loop\tName: b"), 0u);  // its source went after the first frame
  EXPECT_EQ(Records(log_, "SFX_Loop\tName: c"), 0u);  // destroyed by a's first wrap, in the same pass
  EXPECT_EQ(Records(log_, "SFX_End\tName: d"), 1u);
  // b is still listed: an instance whose source is gone is passed over, not ended. c went with its
  // object and d by its normal end.
  EXPECT_EQ(Sonivo::EmitterManager::GetSoundInstances(), (std::vector<std::string>{"a @ a_obj", "b @ b_obj"}));
}

TEST_F(ClipTest, InstancesLeaveInAnyOrderAndTheRestKeepTheirs) {
  auto leaf = Leaf("hum", 500);
  leaf->Loop = true;
  leaf->EnableVoiceLimit = false;
  leaf->Init();
  std::vector<platform::SceneObject*> objects;
  // The expected list, changed in step with each removal and play below.
  std::vector<std::string> listed;
  for (int i = 0; i < 8; ++i) {
    objects.push_back(Object("o" + std::to_string(i)));
    ASSERT_EQ(leaf->Play(objects.back(), 0, nullptr), "hum.wav");
    listed.push_back("hum @ o" + std::to_string(i));
  }
  // Writes the leaf's own instance list in the manager's format, so one expected list checks both,
  // order included.
  auto onObjects = [&] {
    std::vector<std::string> out;
    for (auto* instance : leaf->PlayingInstances()) out.push_back("hum @ " + instance->gameObject().name());
    return out;
  };
  // Scattered removals, enough to close up the list more than once, with a play in between.
  for (int i : {1, 6, 3, 0, 7}) {
    SCOPED_TRACE(i);
    // Only the instance is destroyed. The object remains, which lets object 3 play again below.
    platform::Engine::DestroyImmediate(objects[static_cast<std::size_t>(i)]->GetComponent<SoundClipInstance>());
    std::erase(listed, "hum @ o" + std::to_string(i));
    EXPECT_EQ(Sonivo::EmitterManager::GetSoundInstances(), listed);
    EXPECT_EQ(onObjects(), listed);
    if (i == 3) {
      ASSERT_EQ(leaf->Play(objects[3], 0, nullptr), "hum.wav");  // joins at the end
      listed.push_back("hum @ o3");
    }
  }
  // Removing 1, 6 and 3 leaves 0, 2, 4, 5, 7. The replayed 3 joins behind them, and then 0 and 7
  // go.
  EXPECT_EQ(listed, (std::vector<std::string>{"hum @ o2", "hum @ o4", "hum @ o5", "hum @ o3"}));
  log_.Clear();
  // No frame has run since the plays, so the loops stand at their start and reach 0.5 s together.
  Frames(35);  // 0.58 s: every remaining loop wraps once, none ends
  EXPECT_EQ(Records(log_, "SFX_Loop\tName: hum"), 4u);
  EXPECT_EQ(Records(log_, "SFX_End\tName: hum"), 0u);
  // The stop has no fade, but the instances leave the lists in the frames that follow.
  leaf->StopAll(0);
  Frames(2);
  EXPECT_TRUE(leaf->PlayingInstances().empty());
  EXPECT_TRUE(Sonivo::EmitterManager::GetSoundInstances().empty());
}

TEST_F(ClipTest, RefusalsCallBackOnceAndMakeNoInstance) {
  struct Case {
    const char* what;
    // Applied to a fresh leaf just before it is played, so each case has one reason for refusal.
    std::function<void(SoundClip&)> spoil;
    const char* line;  // engine log text, or null
  };
  const std::vector<Case> cases = {
      {"no clip", [](SoundClip& l) { l.Clip.reset(); }, "AudioClip of SoundClip leaf is missing!"},
      {"clip without data", [](SoundClip& l) { l.Clip = std::make_shared<platform::AudioClip>("x", 1000, 1, 0, std::vector<std::int16_t>{}); },
       "AudioClip of SoundClip leaf is missing!"},
      {"probability 0", [](SoundClip& l) { l.Probability = 0; }, nullptr},
      {"sound off", [](SoundClip&) { AudioManager::SetSoundEnabled(false); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The setting is global, so each round starts with sound on and only the last case plays with
    // it off.
    AudioManager::SetSoundEnabled(true);
    auto leaf = Leaf("leaf");
    c.spoil(*leaf);
    platform::SceneObject* obj = Object("o");
    int called = 0;
    log_.Clear();
    EXPECT_EQ(leaf->Play(obj, 0, Counter(called)), "");
    // No frame runs between the play and this check, so the callback must have come from within
    // Play.
    EXPECT_EQ(called, 1);
    EXPECT_EQ(obj->GetComponent<SoundClipInstance>(), nullptr);
    EXPECT_EQ(leaf->CurrentVoicesGlobal(), 0);
    // Where the line is null, the case makes no demand on the log.
    if (c.line) {
      EXPECT_TRUE(log_.Contains(platform::LogType::Error, c.line));
    }
  }
}

TEST_F(ClipTest, SetUpFollowsTheLeaf) {
  // The mixer has to exist before the plays, so that the leaf's "UI" can be resolved to the group
  // "Master/SFX/UI".
  auto mixer = MakeMixer();
  auto leaf = Leaf("shot");
  leaf->RandomizeVolume = true;
  leaf->Volume = 0.5f;
  // The range reaches to both sides: 0.5 with 0.2 gives volumes from 0.3 to 0.7, and a pitch of 1
  // with 0.3 gives 0.7 to 1.3.
  leaf->VolumeRandomRange = 0.2f;
  leaf->RandomizePitch = true;
  leaf->PitchRandomRange = 0.3f;
  leaf->AudioMixer = "UI";
  leaf->SeekRandomPosition = true;
  // The 50 sounds below play at once on one object, far above the default limits.
  leaf->EnableVoiceLimit = false;
  leaf->LowPassFilter = true;
  leaf->LowPassCutoff = 800;
  leaf->Init();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(leaf->Play(global_, 0, nullptr), "shot.wav");
  }
  for (auto* instance : leaf->PlayingInstances()) {
    const auto* s = instance->AudioSource.Get();
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->volume(), 0.3f);
    EXPECT_LE(s->volume(), 0.7f);
    EXPECT_GE(s->pitch(), 0.7f);
    EXPECT_LE(s->pitch(), 1.3f);
    EXPECT_EQ(s->dopplerLevel, 0);
    ASSERT_TRUE(s->outputAudioMixerGroup());
    EXPECT_EQ(s->outputAudioMixerGroup()->path(), "Master/SFX/UI");
    // The clip has 1000 samples, so 999 is the last valid start position.
    EXPECT_LT(s->timeSamples(), 1000);
  }
  EXPECT_FLOAT_EQ(global_->GetComponent<platform::AudioLowPassFilter>()->cutoffFrequency(), 800);
  EXPECT_EQ(global_->GetComponents<platform::AudioLowPassFilter>().size(), 1u);  // one per object, reused
}

TEST_F(ClipTest, ThrowingCallbackDoesNotKeepTheCount) {
  auto root = Node<SoundRandomContainer>("r", {Leaf("x", 100)});
  Load(root);
  int after = 0;
  // The throwing callback is first in the chain, so the counter added after it shows whether the
  // rest still run.
  auto cb = Sonivo::AudioEndCallback::Lambda([](platform::SceneObject*) { throw std::runtime_error("game bug"); });
  cb += Counter(after);
  ASSERT_EQ(root->Play(global_, 0, cb), "x");
  EXPECT_EQ(root->CurrentVoicesGlobal(), 1);
  // 10 frames are 0.17 s and the clip lasts 0.1 s. The voice must be given back although the
  // callback threw, or the container would slowly fill its limit.
  Frames(10);
  EXPECT_EQ(root->CurrentVoicesGlobal(), 0);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "game bug"));
}

TEST_F(ClipTest, LoopingRandomContainerChainsClipsOnTwoSources) {
  // 2 s clips, 0.5 s overlap: each next link starts 1.5 s into the current one.
  auto pool = Node<SoundRandomContainer>("ambience", {Leaf("a", 2000), Leaf("b", 2000)});
  pool->loop = true;
  pool->CrossFadeTime = 0.5f;
  pool->EnableVoiceLimit = false;
  Load(pool);
  ASSERT_FALSE(pool->Play(global_, 0, nullptr).empty());
  auto* chain = global_->GetComponent<Sonivo::RandomLoopClipsInstance>();
  ASSERT_NE(chain, nullptr);
  Frames(400);  // 6.7 s
  const auto plays = platform::AudioActionLog::Of("Play");
  // In 6.7 s links start at about 0, 1.5, 3, 4.5 and 6 s, which makes five.
  ASSERT_GE(plays.size(), 5u);
  for (std::size_t i = 1; i < plays.size(); ++i) {
    // The tolerance of 0.05 s is three frames, since a link can start only on a frame.
    EXPECT_NEAR(plays[i].time - plays[i - 1].time, 1.5f, 0.05f);
    EXPECT_NE(plays[i].sourceId, plays[i - 1].sourceId);  // alternating sources
    EXPECT_NE(plays[i].clip, plays[i - 1].clip);          // avoid repeat
  }
  pool->StopAll(0);
  Frames(1);
  EXPECT_EQ(global_->GetComponent<platform::AudioSource>(), nullptr);
}

TEST_F(ClipTest, ChainOfClipsShorterThanTheOverlapMovesOnEveryFrame) {
  auto pool = Node<SoundRandomContainer>("tick", {Leaf("t1", 100), Leaf("t2", 100)});
  pool->loop = true;
  pool->EnableVoiceLimit = false;
  Load(pool);
  ASSERT_FALSE(pool->Play(global_, 0, nullptr).empty());
  // Drops the play made by the call above, so what is counted is one new link for each of the 10
  // frames.
  platform::AudioActionLog::Clear();
  Frames(10);
  EXPECT_EQ(platform::AudioActionLog::Of("Play").size(), 10u);
}

TEST_F(ClipTest, InstanceKindFollowsTheLeafsParentWhicheverNodeChoseIt) {
  // A leaf shared by two trees is chosen by a node that may not be its ParentContainer; the kind
  // of instance is still its parent's (a loop chain only under a looping random container).
  struct Case {
    const char* what;
    bool chooserLoops;
    int parent;  // 0: the chooser, 1: another live node, 2: a node gone since
    bool parentLoops;
    bool chain;
  };
  for (const Case& c : {Case{"chosen by its looping parent", true, 0, true, true},
                        Case{"chosen by its plain parent", false, 0, false, false},
                        Case{"chosen by a plain node, parent loops", false, 1, true, true},
                        Case{"chosen by a looping node, parent plain", true, 1, false, false},
                        Case{"its parent gone", true, 2, true, false}}) {
    SCOPED_TRACE(c.what);
    // 5 s clips keep sounding through the checks, so no instance is missing merely because it
    // ended.
    auto leaf = Leaf("shared", 5000);
    auto chooser = Node<SoundRandomContainer>("chooser", {leaf});
    chooser->loop = c.chooserLoops;
    chooser->EnableVoiceLimit = false;
    // Loading makes the chooser the leaf's parent. Listing the leaf in the other node does not
    // change that until that node is loaded too.
    Load(chooser);
    auto other = Node<SoundRandomContainer>("other", {leaf});
    other->loop = c.parentLoops;
    other->EnableVoiceLimit = false;
    if (c.parent != 0) Load(other);  // the last load is the leaf's parent
    // The leaf's link to its parent is weak. Once this last owner lets go, lock() gives null, and
    // so equals the emptied pointer in the check below.
    if (c.parent == 2) {
      other->ChildEvents.clear();
      other.reset();
    }
    ASSERT_EQ(leaf->ParentContainer.lock(), c.parent == 0 ? chooser : other);
    platform::SceneObject* obj = Object("o");
    ASSERT_FALSE(chooser->Play(obj, 0, nullptr).empty());
    // With the parent gone there is no chain even though the chooser loops: the leaf falls back to
    // a plain instance.
    EXPECT_EQ(obj->GetComponent<Sonivo::RandomLoopClipsInstance>() != nullptr, c.chain);
    EXPECT_NE(obj->GetComponent<SoundClipInstance>(), nullptr);
    chooser->StopAll(0);
    Frames(1);
  }
}

}  // namespace
}  // namespace audio_test
