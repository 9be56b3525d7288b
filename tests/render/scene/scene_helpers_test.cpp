// Scene helper components: sprite sequences and their player, quality-dependent detail objects,
// trail restarts, the effect time-skipper and the material switch at one animation frame.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/app/app.h"
#include "platform/assets/animation.h"
#include "platform/assets/particle_system.h"
#include "platform/assets/renderer.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "render/scene/animation_change_material_controller.h"
#include "render/scene/effect_simulater.h"
#include "render/scene/lod_settings.h"
#include "render/scene/sprite_animation.h"
#include "render/scene/sprite_frames.h"
#include "render/scene/trail_renderer_restart.h"

using namespace platform;

namespace {

// Tests small scene components one at a time by stepping the engine and reading what they left on
// renderers, animations and particle systems. Several of them act as soon as they are enabled, so
// their objects are built inactive, given their fields and then activated. Quality level and
// platform are application-wide settings, which SetUp and TearDown both put back. The sprite and
// material tests step by 1/16 and 1/8 s, which floats hold exactly, so a frame index on a boundary
// does not depend on rounding.
class SceneHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    App::SetQualityLevel(2);
    App::SetPlatform(RuntimePlatform::LinuxPlayer);
  }
  void TearDown() override {
    Engine::Reset();
    App::SetQualityLevel(2);
    App::SetPlatform(RuntimePlatform::LinuxPlayer);
  }
  // The sprites have no texture, because the tests tell them apart by name or pointer.
  static std::shared_ptr<Sprite> S(const std::string& name) {
    return std::make_shared<Sprite>(name, nullptr, SpriteRect{}, SpritePivot{});
  }
  static std::vector<std::shared_ptr<Asset>> Assets(std::initializer_list<std::shared_ptr<Sprite>> s) {
    return {s.begin(), s.end()};
  }
  // An empty slot is listed as an empty string, so gaps show up in the comparisons.
  static std::vector<std::string> Names(const SpriteFrames::Sequence& seq) {
    std::vector<std::string> out;
    for (const auto& s : seq) out.push_back(s ? s->name() : "");
    return out;
  }
};

// The text before the last '-' names the sequence and the number after it is the index in that
// sequence. A high index grows the sequence and leaves the slots below it empty.
TEST_F(SceneHelpersTest, SetFramesFilesByNameAndFrame) {
  LogCapture log;
  SpriteFrames f(8);
  // Out of order: the gap at 1 is an empty entry until run-1 fills it.
  f.SetFrames(Assets({S("run-0"), S("run-2")}));
  EXPECT_EQ(Names(*f.GetFrames("run")), (std::vector<std::string>{"run-0", "", "run-2"}));
  f.SetFrames(Assets({S("run-1")}));
  EXPECT_EQ(Names(*f.GetFrames("run")), (std::vector<std::string>{"run-0", "run-1", "run-2"}));
  // A replacement, a lone high frame, interleaved sequences, the last '-' splitting, an empty
  // sequence name.
  auto again = S("run-1");
  f.SetFrames(Assets({again, S("walk-3"), S("a-0"), S("b-0"), S("a-1"), S("fx-big-0"), S("-3")}));
  // Both sprites are called run-1, so only the pointer shows that the new one took the slot.
  EXPECT_EQ(f.GetFrames("run")->at(1), again);
  EXPECT_EQ(Names(*f.GetFrames("walk")), (std::vector<std::string>{"", "", "", "walk-3"}));
  EXPECT_EQ(Names(*f.GetFrames("a")), (std::vector<std::string>{"a-0", "a-1"}));
  EXPECT_EQ(Names(*f.GetFrames("b")), (std::vector<std::string>{"b-0"}));
  EXPECT_EQ(Names(*f.GetFrames("fx-big")), (std::vector<std::string>{"fx-big-0"}));
  // "-3" has nothing before the dash, so it files index 3 under the empty name and makes 4 slots.
  EXPECT_EQ(f.GetFrames("")->size(), 4u);
  EXPECT_EQ(log.Count(LogType::Error), 0u);

  // Bad names: logged and skipped; a huge frame number grows nothing.
  f.SetFrames(Assets({S("idle"), S("idle-x"), S("x-2000000000"), S("y-99999999999"), S("z-4097"), S("z- 2")}));
  // The messages repeat the number as text, so one too large for an int is still shown in full.
  EXPECT_EQ(log.Messages(LogType::Error),
            (std::vector<std::string>{"Sprite idle not found char '-' ", "Sprite idle-x frame error x",
                                      "Sprite x-2000000000 frame error 2000000000",
                                      "Sprite y-99999999999 frame error 99999999999",
                                      "Sprite z-4097 frame error 4097"}));
  // The sequence exists although its one frame was refused, so GetFrames returns it empty and does
  // not throw.
  EXPECT_TRUE(f.GetFrames("x")->empty());
  EXPECT_EQ(f.GetFrames("z")->size(), 3u);  // " 2" reads as 2
  // Caught by hand because the message has to name the missing sequence, which a check of the type
  // alone would not show.
  try {
    f.GetFrames("swim");
    ADD_FAILURE() << "no throw";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("swim"), std::string::npos);
  }
  f.Clear();
  EXPECT_TRUE(f.frames.empty());
}

TEST_F(SceneHelpersTest, SpriteAnimationIndexLoopAndStops) {
  auto frames = std::make_shared<SpriteFrames>(4);
  // spin has no frame 2, so it has 4 slots with slot 2 empty.
  frames->SetFrames(Assets({S("spin-0"), S("spin-1"), S("spin-3"), S("empty-0")}));
  // An empty sequence is made by filing one frame and clearing it, because asking for an unknown
  // name throws.
  frames->GetFrames("empty")->clear();
  SceneObject* go = SceneObject::Create("sprite");
  auto* sr = go->AddComponent<SpriteRenderer>();
  auto* anim = go->AddComponent<SpriteAnimation>();
  // The elapsed time is divided by this value, so it acts as the seconds each entry is shown, here
  // two steps.
  anim->fps = 0.125f;
  anim->SetSharedFrames(frames);
  anim->Play("spin");
  // Steps of 1/16 s: entry trunc(elapsed / 0.125) mod 4, the empty entry showing nothing.
  const char* shown[] = {"spin-0", "spin-1", "spin-1", "", "", "spin-3", "spin-3", "spin-0",
                         "spin-0", "spin-1"};
  // The sixth step is at 0.375 s, which gives entry 3. The eighth is at 0.5 s, which gives 4 and
  // wraps to entry 0.
  for (const char* want : shown) {
    Engine::StepFrames(1, 0.0625f);
    EXPECT_EQ(sr->sprite ? sr->sprite->name() : "", want) << anim->elapsed();
  }
  // SetSprite shows one sprite at once; an empty sequence stops playing.
  auto one = S("one");
  anim->SetSprite(one);
  EXPECT_EQ(sr->sprite, one);
  anim->Play("empty");
  EXPECT_FALSE(anim->playing());
  Engine::StepFrames(2, 0.0625f);
  // Stopping on an empty sequence leaves the last sprite on screen.
  EXPECT_EQ(sr->sprite, one);
  EXPECT_THROW(anim->Play("gone"), std::out_of_range);
  // fps 0 would make the index infinite: one line and it stops.
  LogCapture log;
  anim->fps = 0;
  anim->Play("spin");
  Engine::StepFrames(3, 0.0625f);
  EXPECT_FALSE(anim->playing());
  // One message over three frames shows that playing was switched off at the first of them.
  EXPECT_EQ(log.Count(LogType::Error, "SpriteAnimation on sprite has fps"), 1u);
}

// Medium is wanted from quality 1 and high from quality 2, while the close object stands in below
// quality 2. On the mobile platform an unwanted object is destroyed instead of deactivated, and
// the component goes too.
TEST_F(SceneHelpersTest, LodSettingsByQualityAndPlatform) {
  struct Case {
    int q;
    bool mobile;
    // 'on', 'off' (deactivated) or 'gone' for medium, high, high_close; component kept
    const char* medium;
    const char* high;
    const char* close;
    bool kept;
  } cases[] = {
      {0, false, "off", "off", "on", true},   {1, false, "on", "off", "on", true},
      {2, false, "on", "on", "off", true},    {0, true, "gone", "gone", "on", false},
      {1, true, "on", "gone", "on", false},   {2, true, "on", "on", "gone", false},
  };
  for (const auto& c : cases) {
    Engine::Reset();
    App::SetQualityLevel(c.q);
    App::SetPlatform(c.mobile ? RuntimePlatform::Android : RuntimePlatform::LinuxPlayer);
    SceneObject* go = SceneObject::Create("lod");
    go->SetActive(false);
    SceneObject* objs[3] = {SceneObject::Create("medium"), SceneObject::Create("high"),
                            SceneObject::Create("close")};
    // Medium and high start inactive and close starts active, so several of the expected states
    // need a real change.
    objs[0]->SetActive(false);
    objs[1]->SetActive(false);
    auto* lod = go->AddComponent<Core::LODSettings>();
    lod->lod_medium = Handle<SceneObject>(objs[0]);
    lod->lod_high = Handle<SceneObject>(objs[1]);
    lod->lod_high_close = Handle<SceneObject>(objs[2]);
    // Handles are taken while everything is alive; after the step a raw pointer may lead to a
    // destroyed object.
    Handle<Component> self(lod);
    std::vector<Handle<SceneObject>> h(objs, objs + 3);
    go->SetActive(true);
    // Gives the destruction a frame to take effect before the handles are read.
    Engine::StepFrames(1);
    // The trace number joins both inputs: 21 is quality 2 on mobile, 20 the same quality on
    // desktop.
    SCOPED_TRACE(c.q * 10 + c.mobile);
    const char* want[3] = {c.medium, c.high, c.close};
    for (int i = 0; i < 3; ++i) {
      const std::string w = want[i];
      if (w == "gone") {
        EXPECT_FALSE(h[i].Alive()) << i;
      } else {
        ASSERT_TRUE(h[i].Alive()) << i;
        EXPECT_EQ(h[i].Get()->activeSelf(), w == "on") << i;
      }
    }
    EXPECT_EQ(self.Alive(), c.kept);
  }
}

TEST_F(SceneHelpersTest, TrailClearedOnEveryEnable) {
  SceneObject* go = SceneObject::Create("trail");
  auto* trail = go->AddComponent<TrailRenderer>();
  auto* restart = go->AddComponent<TrailRendererRestart>();
  EXPECT_EQ(trail->clearCount(), 1);
  restart->SetEnabled(false);
  restart->SetEnabled(true);
  go->SetActive(false);
  go->SetActive(true);
  // Adding the component counted 1, enabling it again 2 and activating its object 3. Disabling and
  // deactivating add nothing.
  EXPECT_EQ(trail->clearCount(), 3);
  SceneObject::Create("bare")->AddComponent<TrailRendererRestart>();  // no trail: nothing
}

struct EffectRig {
  SceneObject* root;
  Animation* own;
  Animation* childAnim[2];
  ParticleSystem* ps[2];
  Core::EffectSimulater* sim;
};

// The effect stays inactive until the skip time is set and the children hang below it, because the
// child animations are posed at activation. Without an own animation that pointer stays null from
// the value initialization.
EffectRig MakeEffect(bool ownAnimation, float skip) {
  EffectRig r{};
  r.root = SceneObject::Create("effect");
  r.root->SetActive(false);
  // The clips last 2 s, so both the 0.5 s skip and the 1.5 s jump fall inside them.
  auto clip = [](const char* n) { return AnimationClip::Create(n, 2, 30); };
  if (ownAnimation) {
    r.own = r.root->AddComponent<Animation>();
    r.own->SetClip(clip("own"));
  }
  for (int i = 0; i < 2; ++i) {
    SceneObject* c = SceneObject::Create("child" + std::to_string(i));
    c->SetParent(r.root);
    r.childAnim[i] = c->AddComponent<Animation>();
    r.childAnim[i]->SetClip(clip(i ? "c1" : "c0"));
    r.ps[i] = c->AddComponent<ParticleSystem>();
  }
  r.sim = r.root->AddComponent<Core::EffectSimulater>();
  r.sim->skipTime = skip;
  r.root->SetActive(true);
  return r;
}

TEST_F(SceneHelpersTest, EffectSkipPosesAnimationsAndAdvancesParticlesOnce) {
  for (bool own : {true, false}) {
    Engine::Reset();
    EffectRig r = MakeEffect(own, 0.5f);
    SCOPED_TRACE(own);
    // The object's own animation is left alone; every child's is posed at 0.5 and switched off.
    if (own) {
      EXPECT_TRUE(r.own->enabled());
      EXPECT_EQ(r.own->clipObject()->sampleCount(), 0);
    }
    // Checked before any step, so the posing must have happened when the effect was activated.
    for (auto* a : r.childAnim) {
      EXPECT_FALSE(a->enabled());
      EXPECT_FALSE(a->playAutomatically);
      EXPECT_EQ(a->clipObject()->sampleCount(), 1);
    }
    // First frame: the skip; then the frame's delta time, never children or restart.
    Engine::StepFrames(1, 0.02f);
    Engine::StepFrames(1, 0.02f);
    for (auto* p : r.ps) {
      EXPECT_EQ(p->simulateLog(), (std::vector<ParticleSystem::SimulateCall>{
                                      {0.5f, false, false, false}, {0.02f, false, false, false}}));
      // The first step simulates the skip alone, without its own 0.02 s, and the second adds 0.02
      // to reach 0.52.
      EXPECT_FLOAT_EQ(p->time(), 0.52f);
    }
  }
}

TEST_F(SceneHelpersTest, EffectJumpReplaysAnimationsAndResimulatesParticles) {
  EffectRig r = MakeEffect(true, 0);
  Engine::StepFrames(1, 0.02f);  // start: the particle list
  // Switched off first, so the checks below prove that the jump turns them on again and plays
  // them.
  for (auto* a : r.childAnim) a->SetEnabled(false);
  r.sim->JumpSimulaterTime(1.5f);
  EXPECT_LT(r.own->StateTime("own"), 0.1f);  // the object's own animation is not jumped
  for (auto* a : r.childAnim) {
    EXPECT_TRUE(a->enabled());
    EXPECT_TRUE(a->isPlaying());
    EXPECT_NEAR(a->StateTime(a->clip), 1.5f, 1e-4);
  }
  // Each system re-simulated to 1.5 with its children (so the second, a child of neither, once),
  // restarting; the next frame adds its delta time, not the jump again.
  Engine::StepFrames(1, 0.02f);
  for (auto* p : r.ps) {
    // One call each comes from the first frame, the jump and the frame after it. This stops the
    // test before index 1 is read from a shorter log.
    ASSERT_GE(p->simulateLog().size(), 3u);
    EXPECT_EQ(p->simulateLog()[1], (ParticleSystem::SimulateCall{1.5f, true, true, false}));
    EXPECT_EQ(p->simulateLog().back(), (ParticleSystem::SimulateCall{0.02f, false, false, false}));
    // The jump restarts the system, which discards the first frame's 0.02 s; without the restart
    // the time would be 1.54.
    EXPECT_FLOAT_EQ(p->time(), 1.52f);
  }
}

struct MaterialRig {
  SceneObject* go;
  Animation* ani;
  SkinnedMeshRenderer* skin;
  Core::AnimationChangeMaterialController* ctl;
  std::shared_ptr<Material> origin, change, def;
};

MaterialRig MakeMaterialRig(int frame) {
  MaterialRig r{};
  r.go = SceneObject::Create("hero");
  // The default material is already shown before the first step, so the materials have to be set
  // before activation.
  r.go->SetActive(false);
  r.ani = r.go->AddComponent<Animation>();
  // Keeps the clip from starting by itself, so the test decides which frame the count starts from.
  r.ani->playAutomatically = false;
  r.ani->AddClip(AnimationClip::Create("attack", 0.625f, 8));  // 5 frames of 0.125 s
  r.ani->AddClip(AnimationClip::Create("idle", 5, 8));
  r.skin = r.go->AddComponent<SkinnedMeshRenderer>();
  r.ctl = r.go->AddComponent<Core::AnimationChangeMaterialController>();
  auto mk = [](const char* n) { return std::make_shared<Material>(n, "s", nullptr, nlohmann::json::object()); };
  r.origin = mk("origin");
  r.change = mk("change");
  r.def = mk("default");
  r.ctl->originMateiral = r.origin;
  r.ctl->changeMaterial = r.change;
  r.ctl->defaultMaterial = r.def;
  r.ctl->animationName = "attack";
  r.ctl->changeMaterialFrame = frame;
  r.go->SetActive(true);
  return r;
}

// Reads the shared material, so looking at it does not add to the copies counted later. A renderer
// without a material gives an empty name.
std::string Shown(const MaterialRig& r) {
  auto m = r.skin->sharedMaterial();
  return m ? m->name() : "";
}

// Frame 1 is reached at the first step and frame 4 at the fourth. The clip has 5 frames, numbered
// 0 to 4, so frame 5 is not reached and the origin material stays.
TEST_F(SceneHelpersTest, MaterialSwitchesAtTheFrameOnly) {
  struct Case {
    int frame;
    // material shown after each 0.125 s step while "attack" plays (frames 1 to 4)
    std::vector<std::string> shown;
  } cases[] = {
      {1, {"change (Instance)", "change (Instance)", "change (Instance)", "change (Instance)"}},
      {4, {"origin (Instance)", "origin (Instance)", "origin (Instance)", "change (Instance)"}},
      {5, {"origin (Instance)", "origin (Instance)", "origin (Instance)", "origin (Instance)"}},
  };
  for (const auto& c : cases) {
    Engine::Reset();
    MaterialRig r = MakeMaterialRig(c.frame);
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(Shown(r), "default (Instance)");
    Engine::StepFrames(1, 0.125f);  // start
    r.ani->Play("attack");
    std::vector<std::string> seen;
    // Four steps end at 0.5 s, before the clip runs out at 0.625 s.
    for (int i = 0; i < 4; ++i) {
      Engine::StepFrames(1, 0.125f);
      seen.push_back(Shown(r));
    }
    EXPECT_EQ(seen, c.shown);
    // One copy per change, not one per frame: default, origin, and change when it switched.
    EXPECT_EQ(r.skin->materialInstances(), c.frame < 5 ? 3 : 2);
    EXPECT_EQ(r.ctl->totalFrames, 5);
    // The field holds seconds per frame: 8 frames a second give 0.125, and 0.625 s divided by that
    // gives the 5 frames above.
    EXPECT_FLOAT_EQ(r.ctl->frameRate, 0.125f);
    // Disabling brings the default material back at once, without a step.
    r.ctl->SetEnabled(false);
    EXPECT_EQ(Shown(r), "default (Instance)");
  }
  // Another clip does not switch; Reset takes the origin material.
  Engine::Reset();
  // Frame 0 would be reached straight away, so the clip's name is all that holds the switch back
  // while idle plays.
  MaterialRig r = MakeMaterialRig(0);
  Engine::StepFrames(1, 0.125f);
  r.ani->Play("idle");
  Engine::StepFrames(5, 0.125f);
  EXPECT_EQ(Shown(r), "default (Instance)");
  r.ctl->Reset();
  EXPECT_EQ(Shown(r), "origin (Instance)");
  EXPECT_EQ(r.ctl->time, 0);
}

}  // namespace
