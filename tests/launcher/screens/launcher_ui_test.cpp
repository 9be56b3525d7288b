// The loading screen: binding, tips, bars that never move back, the splash sequence.
#include <memory>
#include <string>

#include "launcher/screens/launcher_ui.h"
#include "platform/base/time.h"
#include "platform/ui/ui_controller.h"
#include "platform/ui/ui_widgets.h"
#include "screens_fixture.h"

using platform::Engine;
using platform::GRoot;
using platform::UIPackage;

namespace {

// Drives the loading screen through its public calls and reads the result straight from its
// widgets. Create() must come first: it builds the screen from an in-memory package and puts it on
// the stage. From then on time moves only through Engine::StepFrames, so fades and bar moves can
// be checked at exact moments. The channel comes from the static SDKModule::SDKTools::opId, which
// the base fixture clears around every test.
class LoadingTest : public ScreensTest {
 protected:
  std::shared_ptr<LauncherUI> Create() {
    auto pkg = UIPackage::AddPackageFromDescription(kLoadingPackage, "UIViews/duqu_qidong", nullptr);
    // The extension has to be registered before CreateObject(), or "Main" would not be built as a
    // LauncherUI and the cast below would give null.
    platform::UIObjectFactory::SetPackageItemExtension<LauncherUI>(LauncherUI::URL);
    auto ui = std::dynamic_pointer_cast<LauncherUI>(pkg->CreateObject("Main"));
    // The screen keeps its package so that Dispose() can remove it, as the construction test
    // checks.
    ui->uiPackage = pkg;
    GRoot::inst().AddChild(ui);
    ui->MakeFullScreen();
    return ui;
  }
};

TEST_F(LoadingTest, ConstructionBindsChildrenAndHidesTheScreen) {
  SDKModule::SDKTools::opId = "2731";
  auto ui = Create();
  ASSERT_TRUE(ui->progressBar && ui->progressBar2 && ui->percentText && ui->bg && ui->progressTxt && ui->bugBtn &&
              ui->uiRoot && ui->transition);
  EXPECT_FALSE(ui->bugBtn->visible());
  EXPECT_FALSE(ui->uiRoot->visible());
  EXPECT_EQ(ui->progressBar->value(), 1);
  EXPECT_EQ(ui->currentValue, 1);
  EXPECT_TRUE(ui->GetChild("n51")->visible());  // channel 2731
  ui->Dispose();
  EXPECT_FALSE(UIPackage::GetByName("duqu_qidong"));
  EXPECT_FALSE(ui->uiPackage);
}

TEST_F(LoadingTest, ShowLoadingActsOnceWithTheFirstMatchingTip) {
  auto ui = Create();
  const std::string table = "1\tdefault tip\tgo\r\n10\tten tip\tgo\r\n10\tlater ten\tgo\r\n";
  ui->ShowLoading(table, 10);
  EXPECT_EQ(ui->progressTxt->text, "ten tip");
  EXPECT_EQ(ui->DefaultTips[0], "10");
  EXPECT_TRUE(ui->uiRoot->visible());
  EXPECT_TRUE(ui->progressBar->onStage());
  EXPECT_FALSE(ui->bg->visible());
  // Language 1 would pick "default tip", so the unchanged text shows that the second call does
  // nothing.
  ui->ShowLoading(table, 1);
  EXPECT_EQ(ui->progressTxt->text, "ten tip");
  ui->OnProgress(5, std::string("downloading"));
  EXPECT_EQ(ui->progressTxt->text, "downloading");
  ui->OnProgress(6, std::nullopt);
  EXPECT_EQ(ui->progressTxt->text, "downloading");
}

TEST_F(LoadingTest, BarsNeverMoveBackAndPercentIsTruncated) {
  auto ui = Create();
  ui->OnProgressValue(80, 20);
  // The lower target is dropped together with its 0.5 s duration. The first move goes on from 1 to
  // 80 over 20 s, so after 10 s the bar stands at 1 + 79 / 2 = 40.5 and the text reads "40%".
  ui->OnProgressValue(50, 0.5f);
  EXPECT_EQ(ui->currentValue, 80);
  Engine::StepFrames(40, 0.25f);  // 10 s: half way
  EXPECT_NEAR(ui->progressBar->value(), 40.5f, 0.01f);
  EXPECT_EQ(ui->percentText->text, std::to_string(static_cast<int>(ui->progressBar->value())) + "%");
  Engine::StepFrames(41, 0.25f);
  EXPECT_EQ(ui->progressBar->value(), 80);
  EXPECT_EQ(ui->progressBar2->value(), 80);
  EXPECT_EQ(ui->percentText->text, "80%");
  EXPECT_EQ(ui->transition->playCount(), 0);

  ui->OnProgressValue(99.9f, 0.5f);
  // 0.75 s outlasts the 0.5 s move. 99.9 is cut to "99%", not rounded up, and the closing
  // transition still waits for 100.
  Engine::StepFrames(3, 0.25f);
  EXPECT_EQ(ui->percentText->text, "99%");
  EXPECT_EQ(ui->transition->playCount(), 0);
  ui->OnProgressValue(100, 0.5f);
  Engine::StepFrames(1, 0.25f);
  EXPECT_EQ(ui->transition->playCount(), 0);  // only once the second bar's tween completes
  Engine::StepFrames(2, 0.25f);
  EXPECT_EQ(ui->transition->playCount(), 1);
  EXPECT_EQ(ui->percentText->text, "100%");
}

TEST_F(LoadingTest, SplashShowsEachImageInHoldOutThenCallsBack) {
  MountBuiltIn({{"Config/SplashConfig",
                 "id\turls\r\nint\tstring\r\n#\t#\r\n0\tzero.png\r\nCH7\ta.png#b.png\r\n"}});
  auto ui = Create();
  SDKModule::SDKTools::opId = "ch7";
  int done = 0;
  ui->ShowSplash(Core::CallBack<>::Lambda([&] { ++done; }));
  EXPECT_EQ(ui->bg->url, "a.png");
  EXPECT_EQ(ui->bg->alpha(), 0);
  Engine::StepFrames(6, 0.1f);  // 0.6 s into the 1.2 s fade-in
  EXPECT_NEAR(ui->bg->alpha(), 0.5f, 0.01f);
  // One image takes 1.2 + 0.5 + 1.2 = 2.9 s. Frame 23 is 2.3 s, half way through the fade-out;
  // frame 30 is 3.0 s, just inside the second image.
  Engine::StepFrames(6 + 5 + 6, 0.1f);  // in done, 0.5 s hold, half of the fade-out
  EXPECT_EQ(ui->bg->url, "a.png");
  EXPECT_NEAR(ui->bg->alpha(), 0.5f, 0.01f);
  Engine::StepFrames(7, 0.1f);
  EXPECT_EQ(ui->bg->url, "b.png");
  EXPECT_EQ(done, 0);
  Engine::StepFrames(29, 0.1f);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(ui->bg->alpha(), 0);

  // No op id means channel "0"; an unknown channel or a short table calls back at once.
  SDKModule::SDKTools::opId.clear();
  // No frames are stepped after this call, so its callback stays pending and the unknown channel
  // below accounts for the rise from 1 to 2.
  ui->ShowSplash(Core::CallBack<>::Lambda([&] { ++done; }));
  EXPECT_EQ(ui->bg->url, "zero.png");
  SDKModule::SDKTools::opId = "nope";
  ui->ShowSplash(Core::CallBack<>::Lambda([&] { ++done; }));
  EXPECT_EQ(done, 2);
  platform::Resources::Unmount();
  MountBuiltIn({{"Config/SplashConfig", "a\tb\r\n0\tx.png"}});
  SDKModule::SDKTools::opId = "0";
  ui->ShowSplash(Core::CallBack<>::Lambda([&] { ++done; }));
  EXPECT_EQ(done, 3);
}

TEST_F(LoadingTest, ShowLoopTipsRecordsOnce) {
  auto ui = Create();
  ui->ShowLoopTips();
  const auto t = ui->loopTime;
  EXPECT_EQ(ui->loopIndex, 6);
  EXPECT_TRUE(ui->isShowLoopTips);
  EXPECT_GT(t, 621'355'968'000'000'000LL);  // after 1970 in 100 ns ticks since year 1
  // A marker value: a second call that recorded again would put 6 back.
  ui->loopIndex = 9;
  ui->ShowLoopTips();
  EXPECT_EQ(ui->loopIndex, 9);
  EXPECT_EQ(ui->loopTime, t);
}

}  // namespace
