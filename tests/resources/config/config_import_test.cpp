// Configuration import: tables and language texts from bundles (binary, LZ4) and from the
// built-in resources (text), the in-flight count, the bundle release and the failure paths.
#include <gtest/gtest.h>

#include "platform/assets/asset_bundle_stream.h"
#include "resources/config/config_import.h"
#include "tests/support/config_fixtures.h"
#include "tests/support/resource_manager_fixture.h"

namespace {

using config_test::Fixture;
using config_test::HeroConfig;
using Core::ConfigImport;
using Core::ConfigManager;
using Core::ResourceManager;

// A second class over the same columns, so one bundle can feed two tables at once.
struct HeroCopy : Core::Config {
  std::string name;
  std::int32_t hp = 0;
  // Ties column names to members under a class name of its own, which keeps this table apart from
  // HeroConfig although both read the same data.
  static void Describe(Core::ConfigClass<HeroCopy>& c) {
    c.Name("Game.HeroCopy").Field("name", &HeroCopy::name).Field("hp", &HeroCopy::hp);
  }
};

// Builds the string from the byte range, so zero bytes inside binary data survive.
std::string AsText(const Core::Bytes& b) { return std::string(b.begin(), b.end()); }

// Adds the configuration state to the manager fixture. Tables, language texts, the in-flight count
// and the exception handler are all static, so they are reset around each test.
class ConfigImportTest : public manager_test::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    Clean();
    // Import errors surface during pumping and not at the call, so they are collected here to be
    // checked afterwards.
    ResourceManager::OnException =
        Core::CallBack<std::string>::Lambda([this](std::string e) { exceptions_.push_back(e); });
  }
  void TearDown() override {
    Clean();
    // A test that stopped with imports still in flight would otherwise leave a count that the next
    // one waits on in vain.
    ConfigImport::ImportingNum = 0;
    ManagerTest::TearDown();
  }
  static void Clean() {
    ConfigManager::Reset();
    Core::Lang::languageDic.reset();
  }
  // Writes the bundles first and initializes the manager last, so that they are in place when it
  // starts.
  void BundleMode() {
    WriteTextBundle("config/hero.bytes", "Hero", AsText(Fixture("table108.lz4")));
    WriteTextBundle("config/lang.bytes", "Lang", AsText(Fixture("lang_mixed.lz4")));
    WriteTextBundle("config/broken.bytes", "Broken", "\x10\x00\x00\x00\x08\x00\x00\x00garbage!");
    ResourceManager::Initialize(true);
  }
  // The callback counts through a reference, so n must live until the import has finished; the
  // tests pump until the in-flight count is zero before they return.
  Core::CallBack<> Count(int& n) {
    return Core::CallBack<>::Lambda([&n] { ++n; });
  }
  std::vector<std::string> exceptions_;
};

TEST_F(ConfigImportTest, BundleTablesImportBinaryAndTheirBundleIsReleased) {
  BundleMode();
  int done = 0;
  ConfigImport::ImportConfig<HeroConfig>("Config/Hero", Count(done));
  ConfigImport::ImportConfig<HeroCopy>("Config/Hero", Count(done));  // the same bundle, at once
  // The count rises at the call itself, before any loading has been pumped.
  EXPECT_EQ(ConfigImport::ImportingNum, 2);
  ASSERT_TRUE(PumpUntil([] { return ConfigImport::ImportingNum == 0; }));
  // One more round, so that work left over when the count reached zero can finish before the
  // checks.
  Pump();
  EXPECT_GE(done, 1);
  EXPECT_EQ(ConfigManager::Instance()->GetConfig<HeroConfig>(2)->hp, 70);
  EXPECT_EQ(ResourceManager::GetBundleCount(), 0);
  // Two imports in flight share one open of the file.
  EXPECT_EQ(OpensOf("config/hero.bytes"), 1);
  // The message is built only when the check fails, and then the list has a first element.
  EXPECT_TRUE(exceptions_.empty()) << exceptions_.front();

  // A second import loads the bundle again.
  ConfigManager::Reset();
  ConfigImport::ImportConfig<HeroConfig>("Config/Hero", Count(done));
  ASSERT_TRUE(PumpUntil([] { return ConfigImport::ImportingNum == 0; }));
  // The number of opens adds up over the test: one from the first round, one from this import.
  EXPECT_EQ(OpensOf("config/hero.bytes"), 2);
  EXPECT_EQ(ConfigManager::Instance()->GetConfig<HeroConfig>(1)->name, "Bob");
  EXPECT_EQ(ResourceManager::GetBundleCount(), 0);
}

TEST_F(ConfigImportTest, MissingAndBrokenTablesImportNothingAndSkipTheCallback) {
  BundleMode();
  int done = 0;
  ConfigImport::ImportConfig<HeroConfig>("Config/Nothing", Count(done));
  ConfigImport::ImportConfig<HeroCopy>("Config/Broken", Count(done));
  // A failed import must still lower the count, or this wait would not succeed.
  ASSERT_TRUE(PumpUntil([] { return ConfigImport::ImportingNum == 0; }));
  Pump();
  EXPECT_EQ(done, 0);
  // Neither the missing nor the broken table leaves a registered configuration behind.
  EXPECT_EQ(ConfigManager::Instance()->GetLoadedConfigNum(), 0);
  // The two failed imports together report a single exception.
  ASSERT_EQ(exceptions_.size(), 1u);
  EXPECT_EQ(ResourceManager::GetBundleUnsafe("Config/Broken"), nullptr);  // released all the same
}

TEST_F(ConfigImportTest, BuiltInTablesImportText) {
  platform::AssetBundleWriter w;
  // Tab-separated lines with CRLF ends: the column types, an empty line, the column names, then
  // the data. The one row reads as id 4, name Ann, hp 9.
  w.AddText("Config/Hero", "long\tstring\tint\r\n\r\nid\tname\thp\r\n4\tAnn\t9\r\n");
  platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build()));
  // Switches loading to the mounted resources; no bundle is involved from here on.
  ResourceManager::IsUseAssetBundle = false;
  int done = 0;
  ConfigImport::ImportConfig<HeroConfig>("Config/Hero", Count(done));
  ASSERT_TRUE(PumpUntil([] { return ConfigImport::ImportingNum == 0; }));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(ConfigManager::Instance()->GetConfig<HeroConfig>(4)->name, "Ann");
  EXPECT_EQ(ConfigManager::Instance()->GetData(Core::ConfigTypeOf<HeroConfig>())->ConfigPath, "");
}

TEST_F(ConfigImportTest, DirectTextGivesABufferInBundleModeAndTheTextOtherwise) {
  BundleMode();
  auto lang = std::make_shared<platform::TextAsset>("Lang", Fixture("lang_mixed.lz4"));
  // The asset above was built by hand, so this load is there just to put the bundle into memory,
  // giving ImportDirectText something to release.
  ResourceManager::Load<platform::TextAsset>("Config/Lang", Core::CallBack<std::shared_ptr<platform::TextAsset>>());
  ASSERT_TRUE(PumpUntil([] { return ResourceManager::GetBundleCount() == 1; }));
  Core::LanguageData got;
  ConfigImport::ImportDirectText("Config/Lang", lang, Core::CallBack<Core::LanguageData>::Lambda([&](Core::LanguageData d) {
                                   got = std::move(d);
                                 }));
  // There is no pumping in between, so the callback must have run inside the call. In bundle mode
  // it delivers a buffer, which InitLanguage reads as binary.
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Core::ByteBuffer>>(got));
  Core::Lang::InitLanguage(got);
  EXPECT_EQ(Core::Lang::GetLang("@hello", "you"), "Hello you");
  // The bundle is released through its key, even though the asset was handed over separately.
  EXPECT_EQ(ResourceManager::GetBundleCount(), 0);

  ResourceManager::IsUseAssetBundle = false;
  auto text = std::make_shared<platform::TextAsset>("Lang", Core::Bytes{'@', 'k', '=', 'v'});
  ConfigImport::ImportDirectText("Config/Lang", text, Core::CallBack<Core::LanguageData>::Lambda([&](Core::LanguageData d) {
                                   got = std::move(d);
                                 }));
  // std::get throws if the buffer alternative is still held, so this also proves that the second
  // call replaced it with text.
  EXPECT_EQ(std::get<std::string>(got), "@k=v");
  // A null asset ends in one log line that names the key.
  ConfigImport::ImportDirectText("Config/Lang", nullptr, Core::CallBack<Core::LanguageData>());
  EXPECT_EQ(LogCount("E:ImportDirectText: no asset for Config/Lang"), 1u);
}

TEST(ConfigImportNames, SpecialConfigs) {
  EXPECT_TRUE(ConfigImport::IsSpecialConfig("Config/LauncherTipConfig"));
  // The comparison ignores case.
  EXPECT_TRUE(ConfigImport::IsSpecialConfig("config/launchertipconfig"));
  // Neither the folder in front nor the extension behind matters.
  EXPECT_TRUE(ConfigImport::IsSpecialConfig("x/NETSIMULATIONFILE.txt"));
  for (const char* key : {"/SplashConfig", "/DomainConfig", "/HotFixTipConfig"})
    EXPECT_TRUE(ConfigImport::IsSpecialConfig(std::string("Config") + key));
  // Without a slash before it the name is not recognised, so a bare file name is an ordinary
  // configuration.
  EXPECT_FALSE(ConfigImport::IsSpecialConfig("LauncherTipConfig"));
  EXPECT_FALSE(ConfigImport::IsSpecialConfig("Config/HeroConfig"));
}

}  // namespace
