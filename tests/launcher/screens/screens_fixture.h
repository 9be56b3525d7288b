// Shared set-up of the launcher screen tests: a clean engine and UI toolkit, the launcher's two
// UI packages and tables served from memory, in built-in or bundle mode.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>

#include "launcher/utils/launcher_resource_access.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_stream.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_resources.h"
#include "platform/engine/engine.h"
#include "platform/ui/ui_package.h"
#include "platform/ui/ui_root.h"
#include "sdk/sdk_tools.h"
#include "tests/support/launcher_layouts.h"

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::ResetUIToolkit();
    platform::App::SetScreen(1280, 720, 160);
    LauncherResourceAccess::ResetToDefaults();
    SDKModule::SDKTools::opId.clear();
  }
  void TearDown() override {
    platform::ResetUIToolkit();
    platform::Resources::Unmount();
    LauncherResourceAccess::ResetToDefaults();
    platform::AssetBundle::UnloadAllAssetBundles(true);
    platform::Engine::Reset();
    SDKModule::SDKTools::opId.clear();
  }

  // Built-in mode: the built-in resources hold `assets` (path -> text).
  static void MountBuiltIn(const std::map<std::string, std::string>& assets) {
    platform::AssetBundleWriter w;
    for (const auto& [path, text] : assets) w.AddText(path, text);
    ASSERT_TRUE(platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build())));
  }

  // Bundle mode: each bundle (lower-case url -> asset name -> text) is opened on request and
  // remembered in `loaded`.
  void ServeBundles(std::map<std::string, std::map<std::string, std::string>> bundles) {
    LauncherResourceAccess::isUseAssetBundle = true;
    LauncherResourceAccess::LoadBundleUnsafe = [this, bundles](const std::string& url, bool) {
      auto it = bundles.find(url);
      if (it == bundles.end()) return std::shared_ptr<platform::AssetBundle>();
      platform::AssetBundleWriter w;
      for (const auto& [name, text] : it->second) w.AddText(name, text);
      auto b = platform::AssetBundle::LoadFromStream(std::make_unique<platform::MemoryReadStream>(w.Build()));
      b->SetName(url);
      loaded[url] = b;
      ++loadCount[url];
      return b;
    };
  }

  std::map<std::string, std::shared_ptr<platform::AssetBundle>> loaded;
  std::map<std::string, int> loadCount;
};
