// Shared set-up of the resource manager tests: a streaming-assets folder of built bundles, an app
// data folder with the hot-update folder, a frozen clock, captured log lines and the frame pump.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "foundation/time_kit.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_resources.h"
#include "platform/engine/engine.h"
#include "platform/base/time.h"
#include "resources/archive/bundle_system.h"
#include "resources/download/web_downloader.h"
#include "resources/manager/resource_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace manager_test {

// Gives each resource manager test its own folder tree and puts the process-wide settings of the
// platform, manager and downloader into a known state before the body runs. A test writes bundles
// below the stream folder, starts work, and steps frames with Pump or PumpUntil so that
// main-thread callbacks run. The bundle-open hook fills opens_, which OpensOf counts. This value
// is the starting time in seconds.
constexpr std::int32_t kNow = 1'700'000'000;

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Core::ThreadHelper::Init();
    root_ = test_support::MakeTempDir("rm_test_");
    std::filesystem::create_directories(root_ / "stream");
    std::filesystem::create_directories(root_ / "data");
    platform::App::SetStreamingAssetsPath((root_ / "stream").string());
    platform::App::SetPersistentDataPath((root_ / "data").string());
    platform::App::SetPlatform(platform::RuntimePlatform::LinuxPlayer);
    platform::App::SetIsEditor(false);
    // Realtime stays at this set value until TearDown switches back to the live clock.
    platform::Time::SetRealtime(0);
    SetNow(kNow);
    platform::Resources::ResetCounters();
    platform::GC::ResetCounters();
    // The manager is static and outlives a single test, so it is disposed before the paths and
    // flags below are set for this one.
    Core::ResourceManager::Dispose();
    Core::ResourceManager::InitPhysicalUrls({});
    Core::ResourceManager::UPDATE_PATH = (root_ / "data").string() + "/GameRes/";
    Core::ResourceManager::OnException.Clear();
    Core::ResourceManager::PauseGC = false;
    Core::WebDownloader::Reset();
    opens_ = std::make_shared<std::vector<std::string>>();
    // The hook captures its own shared_ptr rather than `this`, so the list it appends to stays
    // alive for as long as the hook does.
    auto opens = opens_;
    Core::BundleSystem::OnBundleOpenHook =
        Core::CallBack<std::string>::Lambda([opens](std::string url) { opens->push_back(url); });
  }

  void TearDown() override {
    // Steps a few frames first, so that main-thread work still queued can run while the hook, the
    // manager and the folders exist.
    Pump();
    Core::BundleSystem::OnBundleOpenHook.Clear();
    Core::ResourceManager::Dispose();
    Core::WebDownloader::Reset();
    Core::BundleSystem::Dispose();
    platform::AssetBundle::UnloadAllAssetBundles(true);
    platform::Resources::Unmount();
    platform::App::SetIsEditor(false);
    platform::Time::UseLiveRealtime();
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static void SetNow(std::int32_t seconds) {
    // Timestamp is in milliseconds: 1'700'000'000 becomes 1'700'000'000'000, which does not fit 32
    // bits, so the value is widened before the multiplication.
    Core::TimeKit::Timestamp = static_cast<std::int64_t>(seconds) * 1000;
  }

  // Writes a bundle file under the streaming-assets root (or any folder given).
  void WriteBundle(const std::string& key, const platform::AssetBundleWriter& w,
                   const std::filesystem::path& folder = {}) {
    std::filesystem::path p = (folder.empty() ? root_ / "stream" : folder) / key;
    // A key may contain slashes, so its subfolders are made as well; "ui/a" needs "stream/ui".
    std::filesystem::create_directories(p.parent_path());
    std::vector<std::uint8_t> bytes = w.Build();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  void WriteTextBundle(const std::string& key, const std::string& asset, const std::string& text) {
    platform::AssetBundleWriter w;
    w.AddText(asset, text);
    WriteBundle(key, w);
  }
  static std::shared_ptr<platform::AssetBundleManifest> Manifest(
      std::vector<std::pair<std::string, std::vector<std::string>>> deps) {
    return std::make_shared<platform::AssetBundleManifest>("manifest", std::move(deps));
  }

  // Runs frames until `pred` holds (bounded).
  static bool PumpUntil(const std::function<bool()>& pred, int maxFrames = 200) {
    // The limit counts frames, not time. Queued main-thread work runs before the predicate is
    // asked, so it sees that work's effects within the same frame.
    return platform::Engine::StepUntil(
        [&] {
          Core::ThreadHelper::Update();
          return pred();
        },
        maxFrames);
  }
  static void Pump(int frames = 3) {
    for (int i = 0; i < frames; ++i) {
      // Three default frames advance the engine by 3/60 = 0.05 s.
      platform::Engine::Step(1.0f / 60);
      Core::ThreadHelper::Update();
    }
  }

  // Lines ("I:text") equal to `line`.
  std::size_t LogCount(const std::string& line) const {
    const auto lines = logs_.Lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  int OpensOf(const std::string& key) const {
    int n = 0;
    // Matches by ending: the key "b.ab" counts "/x/b.ab" and also "/x/ab.ab". The size test comes
    // first because the subtraction would wrap for a URL shorter than the key.
    for (const auto& u : *opens_) n += u.size() >= key.size() && u.compare(u.size() - key.size(), key.size(), key) == 0;
    return n;
  }

  std::filesystem::path root_;
  test_support::LogCapture logs_;
  std::shared_ptr<std::vector<std::string>> opens_;
};

}  // namespace manager_test
