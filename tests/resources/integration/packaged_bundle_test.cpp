// A bundle from the packing tool to the engine, the way a device gets it: packed scrambled,
// stored uncompressed under "assets/" in the installed package, indexed by BundleSystem on an
// Android device, read back through the descrambling archive-entry stream and opened by the
// engine's AssetBundle. A bundle whose table is damaged by one byte opens as a null bundle with
// an engine error line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/assets.h"
#include "platform/bridge/java_bridge.h"
#include "platform/base/log.h"
#include "resources/archive/bundle_stream_zip.h"
#include "resources/archive/bundle_system.h"

namespace Core {
namespace {

namespace fs = std::filesystem;
using platform::App;
using platform::JavaRuntime;

const fs::path kTool = fs::path(RT_BINARY_DIR) / "tools" / "pack_bundle";
const std::string kAssetName = "Config/LauncherTipConfig";

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}
int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

class PackagedBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kTool)) << "build the pack_bundle tool first: " << kTool;
    dir_ = fs::path(RT_BINARY_DIR) / ("integration_scratch_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "src");

    // Longer than the scrambled span, with multi-byte characters on both sides of its end, so
    // both the descrambled and the plain part of the payload are checked.
    for (int i = 0; source_.size() < 5000; ++i) source_ += "提示 " + std::to_string(i) + ": ünïcode line\n";
    WriteFile(dir_ / "src/tips.txt", source_);
    WriteFile(dir_ / "src/bundle.json",
              R"({"assets": [{"kind": "Text", "name": ")" + kAssetName + R"(", "file": "tips.txt"}]})");
    fs::create_directories(dir_ / "pkg/assets/ui");
    ASSERT_EQ(Shell("'" + kTool.string() + "' --scramble '" + (dir_ / "src/bundle.json").string() + "' '" +
                  (dir_ / "pkg/assets/ui/tips.bundle").string() + "'"),
              0);
    bundle_ = ReadFile(dir_ / "pkg/assets/ui/tips.bundle");
    ASSERT_GT(bundle_.size(), 16u);
    ASSERT_NE(bundle_.substr(0, 5), "HBNDL") << "the tool did not scramble";

    // The same bundle with the high byte of its only asset's payload offset damaged: the table
    // now points far past the end of the file.
    std::string bad = bundle_;
    const std::size_t offsetHigh = 16 + 1 + 2 + kAssetName.size() + 7;
    bad[offsetHigh] = static_cast<char>(bad[offsetHigh] ^ 0x40);
    WriteFile(dir_ / "pkg/assets/ui/broken.bundle", bad);

    apk_ = dir_ / "data/app/com.game-1/base.apk";
    fs::create_directories(apk_.parent_path());
    ASSERT_EQ(Shell("cd '" + (dir_ / "pkg").string() + "' && zip -0 -q -r '" + apk_.string() + "' assets"), 0);

    App::Reset();
    App::SetPlatform(platform::RuntimePlatform::Android);
    JavaRuntime::Reset();
    JavaRuntime::EnsureCurrentActivity();
    const std::string apk = apk_.string();
    JavaRuntime::DefineMethod(platform::kJavaActivityClass, "getPackageResourcePath",
                              [apk](platform::JavaInstance&, const platform::JavaArgs&) {
                                return platform::JavaValue(platform::JavaString(apk));
                              });
    root_ = "jar:file://" + apk + "!/assets";
    App::SetStreamingAssetsPath(root_);
    BundleSystem::Initialize();
  }

  void TearDown() override {
    platform::AssetBundle::UnloadAllAssetBundles(true);
    BundleSystem::Dispose();
    JavaRuntime::Reset();
    App::Reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The package entry as the engine gets it: the archive window, descrambling.
  std::unique_ptr<platform::Stream> OpenEntry(const std::string& key) {
    auto stream = BundleSystem::Open(root_ + "/" + key, true);
    auto* zip = dynamic_cast<BundleStreamZIP*>(stream.get());
    EXPECT_NE(zip, nullptr) << key << " was not served from the package";
    if (zip != nullptr) {
      EXPECT_TRUE(zip->encrypted());
    }
    return stream;
  }

  fs::path dir_, apk_;
  std::string root_, source_, bundle_;
};

TEST_F(PackagedBundleTest, ScrambledBundleInThePackageLoadsItsTextAsWritten) {
  BundleSystem::ZipEntry entry;
  std::shared_ptr<ArchiveFile> file;
  ASSERT_TRUE(BundleSystem::TryGetZipEntry(root_ + "/ui/tips.bundle", entry, file));
  EXPECT_EQ(entry.size, static_cast<std::int64_t>(bundle_.size()));

  platform::LogCapture log;
  auto bundle = platform::AssetBundle::LoadFromStream(OpenEntry("ui/tips.bundle"));
  ASSERT_NE(bundle, nullptr) << (log.Entries().empty() ? "" : log.Entries().back().message);
  EXPECT_EQ(log.Count(platform::LogType::Error), 0u);
  auto text = bundle->LoadAsset<platform::TextAsset>(kAssetName);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), source_);
  // Names ignore ASCII case; the same object answers again.
  EXPECT_EQ(bundle->LoadAsset<platform::TextAsset>("config/launchertipconfig"), text);
}

TEST_F(PackagedBundleTest, OneDamagedTableByteGivesANullBundleAndAnErrorLine) {
  platform::LogCapture log;
  EXPECT_EQ(platform::AssetBundle::LoadFromStream(OpenEntry("ui/broken.bundle")), nullptr);
  EXPECT_EQ(log.Count(platform::LogType::Error, "AssetBundle:"), 1u);
  EXPECT_TRUE(platform::AssetBundle::GetAllLoadedAssetBundles().empty());

  // The package and its other bundle are unharmed.
  auto good = platform::AssetBundle::LoadFromStream(OpenEntry("ui/tips.bundle"));
  ASSERT_NE(good, nullptr);
  auto text = good->LoadAsset<platform::TextAsset>(kAssetName);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), source_);
}

}  // namespace
}  // namespace Core
