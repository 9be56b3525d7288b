// Animations: clip length in scaled time, play, restart and stop, template fields.
#include "platform/assets/animation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/assets/scene_loader.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"

namespace {

using platform::Animation;
using platform::Engine;
using platform::SceneObject;

constexpr float kDt = 0.125f;  // exact in binary: frame times add up without rounding

// Make and FramesUntilDone carry the arithmetic of the tests: a clip of 0.5 s lasts four frames of
// kDt at time scale 1. The tests that set no time scale count on that number, so they rely on
// Engine::Reset leaving the scale at 1.
class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine::Reset(); }
  void TearDown() override {
    // The template test registers the type; without this it would stay registered for the tests
    // that follow.
    platform::ComponentTypes::Unregister(Animation::kTypeName);
    Engine::Reset();
  }
  static Animation* Make() {
    // The component is added directly, so no registered type is needed. No default clip is set,
    // which the bare Play() check relies on.
    auto* a = SceneObject::Create("Anim")->AddComponent<Animation>();
    a->AddClip("intro", 0.5f);
    a->AddClip("flash", 0);
    return a;
  }
  // Frames of kDt stepped until the animation stops playing (at most 100).
  static int FramesUntilDone(const Animation& a) {
    // The cap ends the loop for an animation that never stops. It then returns 100, which matches
    // none of the expected counts. An animation that is not playing gives 0.
    int frames = 0;
    while (a.isPlaying() && frames < 100) {
      Engine::Step(kDt);
      ++frames;
    }
    return frames;
  }
};

TEST_F(AnimationTest, PlaysForTheClipsLengthOfScaledTime) {
  struct Case {
    float timeScale;
    int frames;  // frames of kDt until it stops
  };
  // At scale 0.5 a frame passes 0.0625 s, so the 0.5 s clip takes 8 frames; at scale 2 it passes
  // 0.25 s, so 2.
  const Case cases[] = {{1, 4}, {0.5f, 8}, {2, 2}};
  for (const Case& c : cases) {
    Engine::Reset();
    platform::Time::SetTimeScale(c.timeScale);
    Animation* a = Make();
    EXPECT_FALSE(a->isPlaying());
    ASSERT_TRUE(a->Play("intro"));
    EXPECT_TRUE(a->isPlaying());
    EXPECT_TRUE(a->IsPlaying("intro"));
    EXPECT_FALSE(a->IsPlaying("flash"));
    EXPECT_EQ(FramesUntilDone(*a), c.frames) << "scale " << c.timeScale;
    EXPECT_FALSE(a->IsPlaying("intro"));
  }

  Engine::Reset();
  platform::Time::SetTimeScale(0);
  Animation* paused = Make();
  paused->Play("intro");
  // 50 frames are 6.25 s of unscaled time, far beyond the clip's 0.5 s.
  Engine::StepFrames(50, kDt);
  EXPECT_TRUE(paused->isPlaying()) << "no scaled time passes at scale 0";
}

TEST_F(AnimationTest, PlayRestartsStopEndsAndUnknownClipsChangeNothing) {
  Animation* a = Make();
  a->Play("intro");
  // Three frames use up 0.375 s. Had the second Play merely continued, one frame would be left
  // instead of four.
  Engine::StepFrames(3, kDt);
  a->Play("intro");  // from the start again: four more frames
  EXPECT_EQ(FramesUntilDone(*a), 4);

  a->Play("intro");
  EXPECT_FALSE(a->Play("missing"));
  EXPECT_TRUE(a->IsPlaying("intro")) << "an unknown clip leaves the playing one alone";
  EXPECT_FALSE(a->ClipLength("missing").has_value());
  a->Stop();
  EXPECT_FALSE(a->isPlaying());

  EXPECT_TRUE(a->Play("flash"));
  EXPECT_FALSE(a->isPlaying()) << "a clip of no length is over at once";
  EXPECT_FALSE(a->Play()) << "no default clip";
}

TEST_F(AnimationTest, TemplateFieldsAndPlayingOnEnable) {
  // The template names its component by the string "Animation", so the type must be registered
  // before the object is built.
  Animation::RegisterType();
  const nlohmann::json node = {
      {"name", "logo"},
      {"components",
       {{{"type", "Animation"},
         {"fields",
          {{"clips", {{"logo_ani", 0.5}, {"bad", -1}, {"still", 0.25}}}, {"clip", "logo_ani"}}}}}}};
  SceneObject* obj = platform::BuildSceneObject(node, nullptr, false);
  ASSERT_NE(obj, nullptr);
  auto* a = obj->GetComponent<Animation>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetClipCount(), 2) << "a negative length is left out";
  EXPECT_FLOAT_EQ(*a->ClipLength("still"), 0.25f);
  EXPECT_TRUE(a->IsPlaying("logo_ani")) << "the default clip plays automatically";

  // Deactivating stops playback, and playAutomatically starts the default clip when the object is
  // active again.
  obj->SetActive(false);
  EXPECT_FALSE(a->isPlaying()) << "an inactive object does not animate";
  Engine::StepFrames(2, kDt);
  obj->SetActive(true);
  EXPECT_EQ(FramesUntilDone(*a), 4) << "enabled again: from the start";

  // With the flag off, disabling still stops the clip but enabling no longer starts it.
  a->playAutomatically = false;
  a->SetEnabled(false);
  a->SetEnabled(true);
  EXPECT_FALSE(a->isPlaying());

  // A field of the wrong type fails the component's load, not the process or the object.
  for (const nlohmann::json& fields :
       {nlohmann::json{{"clips", {{"x", "long"}}}}, nlohmann::json{{"playAutomatically", 3}}}) {
    const nlohmann::json bad = {{"name", "broken"},
                                {"components", {{{"type", "Animation"}, {"fields", fields}}}}};
    // A new capture for each field set, so the first failure's line cannot satisfy the second
    // check.
    platform::LogCapture logs;
    EXPECT_NE(platform::BuildSceneObject(bad, nullptr, false), nullptr) << fields.dump();
    EXPECT_TRUE(logs.Contains(platform::LogType::Error, "component 'Animation' on 'broken' failed"))
        << fields.dump();
  }
}

}  // namespace
