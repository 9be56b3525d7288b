// The GUI pass: its place in the frame, replacement, new components and failing painters.
#include "platform/engine/gui.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"

namespace {

using platform::Engine;
using platform::GUI;
using platform::SceneObject;

// Drives whole frames and checks what the GUI pass leaves behind. Painter writes its LateUpdate,
// GUI and end-of-frame callbacks into one shared list, so their order within a frame can be
// compared, and it draws a label that the tests read back through GUI::labels(). The fixture
// resets the engine before and after each test, so frame counts start at 0.
class Painter : public platform::Component {
 public:
  Painter(std::vector<std::string>* log, std::string text, bool throws = false)
      : log_(log), text_(std::move(text)), throws_(throws) {}
  // Has no end of its own: it stays suspended between frames until the engine drops it, and adds
  // one entry per frame.
  platform::Routine AtEndOfFrame() {
    for (;;) {
      co_await platform::WaitForEndOfFrame{};
      log_->push_back("EndOfFrame");
    }
  }

 protected:
  void LateUpdate() override { log_->push_back("LateUpdate"); }
  void OnGUIPass() override {
    // Logged before the throw, so a failing painter still shows that it was called, while its
    // label is not reached.
    log_->push_back("GUI " + text_);
    if (throws_) throw std::runtime_error("draw failed");
    // The frame number tells a fresh label from one left by an earlier pass: "a 0" after the first
    // step, "a 1" after the second.
    GUI::Label({0, 0, 100, 20, {0, 1, 0, 1}, text_ + " " + std::to_string(platform::Time::frameCount()), 12});
  }

 private:
  std::vector<std::string>* log_;
  std::string text_;
  bool throws_;
};

std::vector<std::string> Texts() {
  std::vector<std::string> out;
  for (const auto& l : GUI::labels()) out.push_back(l.text);
  return out;
}

class GuiPassTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine::Reset(); }
  void TearDown() override { Engine::Reset(); }
  std::vector<std::string> log;
};

TEST_F(GuiPassTest, RunsAfterLateUpdateBeforeEndOfFrameAndReplacesTheLastPass) {
  auto* a = SceneObject::Create("a")->AddComponent<Painter>(&log, "a");
  a->StartCoroutine(a->AtEndOfFrame());
  EXPECT_EQ(GUI::labelsFrame(), -1);
  EXPECT_TRUE(GUI::labels().empty());

  Engine::Step(1.0f / 60);
  EXPECT_EQ(log, (std::vector<std::string>{"LateUpdate", "GUI a", "EndOfFrame"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a 0"}));
  EXPECT_EQ(GUI::labelsFrame(), 0);
  // A copy, because later passes replace the list it comes from.
  const auto first = GUI::labels().front();
  EXPECT_EQ(first.fontSize, 12);
  EXPECT_EQ(first.color, (platform::GuiColor{0, 1, 0, 1}));
  EXPECT_FALSE(GUI::inPass());

  auto* b = SceneObject::Create("b")->AddComponent<Painter>(&log, "b");
  Engine::Step(1.0f / 60);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a 1", "b 1"})) << "each pass starts empty";

  // Only started, active and enabled components draw; a pass drawing nothing empties the labels.
  b->SetEnabled(false);
  a->gameObject().SetActive(false);
  Engine::Step(1.0f / 60);
  EXPECT_TRUE(GUI::labels().empty());
  // The pass counts even though nothing was drawn: this is the third step, hence frame 2.
  EXPECT_EQ(GUI::labelsFrame(), 2);
}

TEST_F(GuiPassTest, ComponentsMadeThisFrameWaitAndAFailingPainterStopsNoOther) {
  struct Spawner : platform::Component {
    std::vector<std::string>* log;
    explicit Spawner(std::vector<std::string>* l) : log(l) {}
    void Update() override {
      // Frame 0 only, so exactly one painter appears. Being made during Update, it misses the rest
      // of that frame and first draws in frame 1.
      if (platform::Time::frameCount() == 0)
        SceneObject::Create("late")->AddComponent<Painter>(log, "late");
    }
  };
  SceneObject::Create("s")->AddComponent<Spawner>(&log);
  SceneObject::Create("bad")->AddComponent<Painter>(&log, "bad", true);
  SceneObject::Create("ok")->AddComponent<Painter>(&log, "ok");
  platform::LogCapture logs;

  Engine::Step(1.0f / 60);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"ok 0"})) << "not started yet: no pass";
  EXPECT_TRUE(logs.Contains(platform::LogType::Exception, "draw failed"));
  Engine::Step(1.0f / 60);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"ok 1", "late 1"}));

  // Outside a pass a label is dropped with an error.
  GUI::Label({0, 0, 1, 1, {}, "stray"});
  EXPECT_TRUE(logs.Contains(platform::LogType::Error, "outside the GUI pass"));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"ok 1", "late 1"}));

  Engine::Reset();
  EXPECT_TRUE(GUI::labels().empty());
  EXPECT_EQ(GUI::labelsFrame(), -1);
}

}  // namespace
