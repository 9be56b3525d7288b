// The terminal view of the launcher screens: progress, tip and alert buttons as text and keys.
#include <unistd.h>

#include <sstream>
#include <vector>

#include "launcher/main/terminal_view.h"
#include "launcher/screens/launcher_alert.h"
#include "launcher/screens/launcher_ui.h"
#include "platform/engine/scene_object.h"
#include "screens_fixture.h"

namespace {

using TerminalViewTest = ScreensTest;

TEST_F(TerminalViewTest, ShowsLoadingProgressTipAndAlertButtons) {
  MountBuiltIn({{"UIViews/duqu_qidong_fui", kLoadingPackage}, {"UIViews/Laucher_tips_fui", kAlertPackage}});
  platform::UIObjectFactory::SetPackageItemExtension<LauncherUI>(LauncherUI::URL);
  auto pkg = platform::UIPackage::AddPackage(std::string("UIViews/duqu_qidong"));
  ASSERT_TRUE(pkg);
  auto ui = std::dynamic_pointer_cast<LauncherUI>(pkg->CreateObject("Main"));
  ASSERT_TRUE(ui);
  platform::GRoot::inst().AddChild(ui);
  EXPECT_EQ(TerminalView::Render(), "");  // hidden until the loading screen shows

  std::ostringstream out;
  auto* obj = platform::SceneObject::Create("View");
  auto* view = obj->AddComponent<TerminalView>(&out, false);
  ui->ShowLoading("1\tChecking files", 1);
  ui->OnProgress(50, std::string("Downloading 1/2"));
  platform::Engine::StepFrames(40, 0.05f);
  const std::string half = "[" + std::string(20, '#') + std::string(20, '.') + "]";
  EXPECT_EQ(TerminalView::Render(), half + "\n" + half + "\n50%\nDownloading 1/2\n");
  const auto drawn = out.str();
  EXPECT_NE(drawn.find("50%"), std::string::npos);
  EXPECT_FALSE(view->DrawIfChanged());  // nothing changed since the last frame

  LauncherAlert::ShowAlert("t", "Update of 3.00MB?", "Download", "Quit", nullptr);
  const std::string pic = TerminalView::Render();
  EXPECT_NE(pic.find("Update of 3.00MB?\n[ 1: Download ]   [ 2: Quit ]\n"), std::string::npos) << pic;
  EXPECT_EQ(TerminalView::Bar(250, 0, 100), "[" + std::string(40, '#') + "]");
  EXPECT_EQ(TerminalView::Bar(-1, 0, 0), "[" + std::string(40, '.') + "]");
}

// A person at the terminal answers an alert with the key of a button's number: through the view's
// key input, as the client feeds it from its standard input.
TEST_F(TerminalViewTest, AKeyClicksTheButtonOfItsNumber) {
  MountBuiltIn({{"UIViews/Laucher_tips_fui", kAlertPackage}});
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::ostringstream out;
  platform::SceneObject::Create("View")->AddComponent<TerminalView>(&out, false, pipeFds[0]);
  std::vector<int> answers;
  auto answer = Core::CallBack<int>::Lambda([&](int b) { answers.push_back(b); });
  LauncherAlert::ShowAlert("t", "Retry?", "Retry", "Quit", answer);
  platform::Engine::StepFrames(2, 0.05f);
  EXPECT_FALSE(TerminalView::PressKey('3'));  // no third button
  EXPECT_FALSE(TerminalView::PressKey('x'));
  ASSERT_EQ(::write(pipeFds[1], "2", 1), 1);
  platform::Engine::StepFrames(2, 0.05f);
  EXPECT_EQ(answers, std::vector<int>{2});
  LauncherAlert::ShowAlert("t", "Retry?", "Retry", "Quit", answer);
  platform::Engine::StepFrames(2, 0.05f);
  ::close(pipeFds[1]);  // the end of the input stops the reading, the keys before it count
  EXPECT_TRUE(TerminalView::PressKey('1'));
  platform::Engine::StepFrames(4, 0.05f);
  EXPECT_EQ(answers, (std::vector<int>{2, 1}));
  ::close(pipeFds[0]);
}

// The last picture shows a bar where it is going, not frozen part-way through a long move.
TEST_F(TerminalViewTest, TheFinalPictureSettlesMovingBars) {
  MountBuiltIn({{"UIViews/duqu_qidong_fui", kLoadingPackage}});
  platform::UIObjectFactory::SetPackageItemExtension<LauncherUI>(LauncherUI::URL);
  auto pkg = platform::UIPackage::AddPackage(std::string("UIViews/duqu_qidong"));
  ASSERT_TRUE(pkg);
  auto ui = std::dynamic_pointer_cast<LauncherUI>(pkg->CreateObject("Main"));
  ASSERT_TRUE(ui);
  platform::GRoot::inst().AddChild(ui);
  std::ostringstream out;
  auto* view = platform::SceneObject::Create("View")->AddComponent<TerminalView>(&out, false);
  ui->ShowLoading("1\tChecking files", 1);
  ui->OnProgressValue(80, 20);  // the hand-over's long move
  platform::Engine::StepFrames(10, 0.05f);
  EXPECT_EQ(TerminalView::Render().find("80%"), std::string::npos);
  EXPECT_TRUE(view->DrawFinal());
  const std::string last = out.str().substr(out.str().rfind("---- frame ----"));
  EXPECT_NE(last.find("[" + std::string(32, '#') + std::string(8, '.') + "]"), std::string::npos) << last;
  EXPECT_NE(last.find("80%"), std::string::npos) << last;
}

// For unattended runs the download-size alert is answered by the setting, without being shown.
TEST_F(TerminalViewTest, TheConsentSettingAnswersTheSizeAlert) {
  MountBuiltIn({{"UIViews/Laucher_tips_fui", kAlertPackage}});
  std::vector<int> answers;
  auto answer = Core::CallBack<int>::Lambda([&](int b) { answers.push_back(b); });
  for (int consent : {1, 2}) {
    LauncherAlert::ConsentAnswer = consent;
    LauncherAlert::ShowSizeAlert("6.00MB", answer);
    platform::Engine::StepFrames(2, 0.05f);
    EXPECT_EQ(TerminalView::Render().find("6.00MB"), std::string::npos);
  }
  LauncherAlert::ConsentAnswer = 0;
  EXPECT_EQ(answers, (std::vector<int>{1, 2}));
  LauncherAlert::ShowSizeAlert("6.00MB", answer);  // unset: the player is asked
  platform::Engine::StepFrames(2, 0.05f);
  EXPECT_NE(TerminalView::Render().find("[ 1: "), std::string::npos);
  EXPECT_EQ(answers.size(), 2u);
}

}  // namespace
