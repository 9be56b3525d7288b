#include <sstream>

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
  EXPECT_NE(pic.find("Update of 3.00MB?\n[ Download ]   [ Quit ]\n"), std::string::npos) << pic;
  EXPECT_EQ(TerminalView::Bar(250, 0, 100), "[" + std::string(40, '#') + "]");
  EXPECT_EQ(TerminalView::Bar(-1, 0, 0), "[" + std::string(40, '.') + "]");
}

}  // namespace
