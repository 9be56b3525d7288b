// The FPS overlay: its object and font, the smoothed rate, drawing in the GUI pass.
#include "render/fps.h"

#include <gtest/gtest.h>

#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/engine/gui.h"
#include "platform/engine/scene_object.h"

namespace {

// Fixes the screen at 1280 by 720 before each test, since the expected font size and label
// positions are computed from that height. The engine is reset on both sides, so no overlay
// carries over.
class FpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::App::SetScreen(1280, 720, 160);
    platform::App::SetQualityLevel(2);
  }
  void TearDown() override { platform::Engine::Reset(); }
};

TEST_F(FpsTest, KeptNamedObjectAndFontFromTheScreenHeight) {
  auto* fps = platform::SceneObject::Create("x")->AddComponent<Core::FPS>();
  EXPECT_EQ(fps->gameObject().name(), "[FPS]");
  EXPECT_EQ(fps->gameObject().scene(), "DontDestroyOnLoad");
  platform::Engine::Step(1.0f / 60);
  // Integer arithmetic: 2880 / 100 cuts 28.8 down to 28, and the label's y is then 720 - 84 = 636.
  EXPECT_EQ(fps->fontSize(), 720 * 4 / 100);
  const auto labels = fps->OnGUI();
  ASSERT_GE(labels.size(), 1u);
  // rfind with start 0 can match only at the beginning, so this is a prefix test and the rest of
  // the text stays open.
  EXPECT_EQ(labels[0].text.rfind("AssetBundle: ", 0), 0u);
  EXPECT_EQ(labels[0].y, 720 - 3 * 28);
  EXPECT_EQ(labels[0].width, 1280);
}

TEST_F(FpsTest, SecondLineFollowsTheSmoothedRate) {
  struct Case {
    float rate;
    const char* text;
    Core::GuiColor color;
  };
  // Only the first case pins the milliseconds; the other two pin the ending and the colour.
  const Case cases[] = {{50, "19 ms (50) fps (High)", Core::FPS::kGreen},
                        {22, " fps (High)", Core::FPS::kYellow},
                        {15, " fps (High)", Core::FPS::kRed}};
  for (const Case& c : cases) {
    auto* fps = platform::SceneObject::Create("x")->AddComponent<Core::FPS>();
    EXPECT_EQ(fps->OnGUI().size(), 1u) << "no rate yet, no second line";
    // With a tenth of the difference taken per frame, 0.9 to the power 300 (about 2e-14) of the
    // starting error is left, so the rate has settled.
    platform::Engine::StepFrames(300, 1.0f / c.rate);
    const auto labels = fps->OnGUI();
    ASSERT_EQ(labels.size(), 2u) << c.rate;
    EXPECT_EQ(labels[1].color, c.color) << labels[1].text;
    EXPECT_NE(labels[1].text.find(c.text), std::string::npos) << labels[1].text;
    EXPECT_EQ(labels[1].y, labels[0].y + labels[0].height);
    // The next round needs an overlay without a rate, and this one would otherwise keep running
    // beside it.
    platform::Engine::DestroyImmediate(&fps->gameObject());
  }
}

TEST_F(FpsTest, DrawsItsLabelsInTheEnginesGuiPass) {
  auto* fps = platform::SceneObject::Create("x")->AddComponent<Core::FPS>();
  platform::Engine::Step(1.0f / 50);
  auto drawn = platform::GUI::labels();
  // One frame in, the smoothed time is a tenth of the frame's: 2 ms.
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].text.rfind("AssetBundle: ", 0), 0u);
  EXPECT_EQ(drawn[1].text.rfind("2 ms (", 0), 0u) << drawn[1].text;

  platform::Engine::StepFrames(300, 1.0f / 50);
  drawn = platform::GUI::labels();
  // No frame passes between the GUI pass and this call, so both answer from the same smoothed
  // time.
  const auto answered = fps->OnGUI();
  ASSERT_EQ(drawn.size(), 2u);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].text, answered[i].text);
    EXPECT_EQ(drawn[i].color, answered[i].color);
    EXPECT_EQ(drawn[i].y, answered[i].y);
    EXPECT_EQ(drawn[i].fontSize, 720 * 4 / 100);
    EXPECT_EQ(drawn[i].alignment, platform::TextAnchor::UpperCenter);
  }
  EXPECT_NE(drawn[1].text.find(" ms (5"), std::string::npos) << drawn[1].text;

  fps->SetEnabled(false);
  // The step runs a GUI pass with the overlay switched off, so the check does not look at the
  // previous pass.
  platform::Engine::Step(1.0f / 50);
  EXPECT_TRUE(platform::GUI::labels().empty()) << "a disabled overlay draws nothing";
}

}  // namespace
