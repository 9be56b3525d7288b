// Font set-up and shaders: missing or broken fonts, editor fonts, registration, shader cache.
#include <map>

#include "foundation/async_combiner.h"
#include "foundation/errors.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets.h"
#include "resources/fonts/cjk_font_support.h"
#include "resources/shaders/shaders.h"
#include "tests/resources/fonts/font_test_support.h"
#include "tests/support/tracked_stream.h"

namespace font_test {
namespace {

using Core::AsyncCombiner;
using Core::CJKFontSupport;
using platform::FakeFreeType;
using platform::FontStyle;
using T = FontSupport::Type;

// Runs font set-up against an in-memory table of files instead of real bundles. The loader hook
// has three outcomes: a path with bytes yields a tracked stream, a path with an empty vector
// yields a null stream, and an unlisted path throws. A test fills `files`, calls the set-up
// methods with a combiner, then checks the combiner's count, the registered fonts and whether each
// stream was disposed. Both hooks are static, so they are set again for each test and cleared
// afterwards.
class SetupFontTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    platform::App::Reset();
    InstallFake();
    // The packaged files, by the lower-cased path the resource manager is asked for; a path that
    // is not there raises the open error, as the bundle streams do.
    CJKFontSupport::LoadAssetStream = [this](const std::string& url,
                                             const CJKFontSupport::StreamCallback& cb, bool encrypted) {
      // Recorded before the lookup, so a request that ends in the open error still shows up in
      // `asked`.
      asked.push_back(url);
      EXPECT_FALSE(encrypted);
      auto it = files.find(url);
      if (it == files.end()) throw Core::IOError("File Not found:" + url);
      if (it->second.empty()) return cb(nullptr);
      // One record is kept per path and shared with the stream, so the dispose count stays
      // readable after the stream itself is gone.
      auto& record = disposed[url];
      if (!record) record = std::make_shared<test_support::TrackedStream::Record>();
      cb(std::make_shared<test_support::TrackedStream>(it->second, record));
    };
    CJKFontSupport::IsUseAssetBundle = [] { return true; };
  }
  void TearDown() override {
    // The loader lambda captures this fixture, so the static hook has to be cleared before the
    // fixture is destroyed; a later call would otherwise use a dangling pointer.
    CJKFontSupport::LoadAssetStream = nullptr;
    CJKFontSupport::IsUseAssetBundle = nullptr;
    platform::App::Reset();
    FontTest::TearDown();
  }
  // Keys must be lower-case full paths, since the lookup is exact: "Arial-Regular" is requested as
  // "fonts/arial-regular.bytes".
  std::map<std::string, std::vector<std::uint8_t>> files;
  // Whether the stream of a path was disposed.
  bool Disposed(const std::string& url) { return disposed[url] && disposed[url]->disposed > 0; }
  std::map<std::string, std::shared_ptr<test_support::TrackedStream::Record>> disposed;
  std::vector<std::string> asked;
};

TEST_F(SetupFontTest, StartUpCombinerCompletesWhenFontsAreMissingOrBroken) {
  files["fonts/notosanscjksc-mapping.bytes"] = {0x00, 0x4E, 0x00, 1, 0, 2, 0, 3, 0};
  files["fonts/notosanscjksc-regular.bytes"] = FakeFreeType::MakeFontFile({0x4E00, U'A'});
  files["fonts/notosansarabic-regular.bytes"] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};  // broken
  files["fonts/arial-regular.bytes"] = FakeFreeType::MakeFontFile({U'A'});
  // "NotoSansThai-Regular" is missing.
  int completed = 0;
  AsyncCombiner comber(Core::CallBack<>::Lambda([&] { ++completed; }));
  // Holds one job open through the whole loop, so the count is expected to come back to 1 after
  // each font, not to 0.
  comber.BeginAsync();  // the launcher's table job, which registers the fonts
  CJKFontSupport::SetupFontMapping("NotoSansCJKsc-Mapping", comber);
  const std::pair<const char*, T> fonts[] = {{"NotoSansCJKsc-Regular", T::Default},
                                             {"NotoSansThai-Regular", T::Thai},
                                             {"NotoSansArabic-Regular", T::Arabic},
                                             {"Arial-Regular", T::Default}};
  std::vector<std::string> failures;
  for (const auto& [name, type] : fonts) {
    // The error is caught per font, so the missing Thai font and the broken Arabic one cannot keep
    // Arial, which comes last, from being set up.
    try {
      CJKFontSupport::SetupFont(name, type, FontStyle::Normal, comber);
    } catch (const Core::Error& e) {
      failures.push_back(e.what());
    }
    EXPECT_EQ(comber.Count(), 1) << name;  // the font's own job is finished on every path
  }
  // Closes the job opened before the loop. A font that had left its own job open would keep the
  // combiner waiting and `completed` at 0.
  comber.OnFinish();
  comber.ReadyAsync();
  EXPECT_EQ(completed, 1);
  // The messages follow the order of the `fonts` array: the Thai file is missing, so the loader
  // throws; the Arabic file opens but the font library rejects its 13 bytes.
  EXPECT_EQ(failures, (std::vector<std::string>{"File Not found:fonts/notosansthai-regular.bytes",
                                                "FreeTypeFont:OpenFace failed!"}));
  // Four fonts were tried and two failed, so exactly two are registered; a failed open leaves no
  // half-built entry behind.
  ASSERT_EQ(FreeTypeFontManager::allFonts.size(), 2u);
  EXPECT_NE(platform::ui::FontManager::GetFont("NotoSansCJKsc-Regular"), nullptr);
  EXPECT_NE(platform::ui::FontManager::GetFont("Arial-Regular"), nullptr);
  EXPECT_EQ(platform::ui::FontManager::GetFont("NotoSansArabic-Regular"), nullptr);
  // The lookup still answers from the mapping table loaded first, so the later font failures did
  // not disturb it.
  EXPECT_EQ(FontSupport::GetCJKCharIndex(T::Korean, 0x4E00), 2);
  EXPECT_TRUE(Disposed("fonts/notosanscjksc-mapping.bytes"));   // read whole, then closed
  EXPECT_FALSE(Disposed("fonts/notosanscjksc-regular.bytes"));  // read on demand for ever
  EXPECT_EQ(asked.front(), "fonts/notosanscjksc-mapping.bytes");
}

// Covers the paths that register nothing. A null stream and an absent loader return normally,
// while a bad mapping table throws; in each case the job count must be back at 0, or a start-up
// waiting on the combiner would never complete.
TEST_F(SetupFontTest, NoStreamNoLoaderAndBadTablesFinishTheirJobs) {
  files["fonts/empty.bytes"] = {};  // the loader answers null
  files["fonts/badmap.bytes"] = std::vector<std::uint8_t>(10);
  AsyncCombiner comber;
  CJKFontSupport::SetupFont("Empty", T::Default, FontStyle::Normal, comber);
  EXPECT_EQ(comber.Count(), 0);
  EXPECT_TRUE(FreeTypeFontManager::allFonts.empty());
  // Parsing fails after the stream was opened, so both the job and the stream have to be released
  // while the exception passes through; the next two checks cover one each.
  EXPECT_THROW(CJKFontSupport::SetupFontMapping("BadMap", comber), Core::Error);
  EXPECT_EQ(comber.Count(), 0);
  EXPECT_TRUE(Disposed("fonts/badmap.bytes"));
  CJKFontSupport::LoadAssetStream = nullptr;
  CJKFontSupport::SetupFont("Any", T::Default, FontStyle::Normal, comber);
  EXPECT_EQ(comber.Count(), 0);
  // Without a loader the failure is only logged, and the logged path keeps the caller's upper
  // case, unlike the lower-cased path a loader receives.
  EXPECT_TRUE(Contains(Errors(), "Fonts/Any.bytes"));
}

TEST_F(SetupFontTest, EditorWithoutBundlesReadsTheProjectFolderUncounted) {
  const std::string data = TempFolder("editor_fonts");
  std::filesystem::create_directories(data + "/Resources/Fonts");
  const auto file = FakeFreeType::MakeFontFile({U'Q'});
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before set-up reads it.
  std::ofstream(data + "/Resources/Fonts/Game-Regular.bytes", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  platform::App::SetIsEditor(true);
  platform::App::SetDataPath(data);
  // The project folder is read only when the editor flag is set and bundles are off; turning
  // bundles back on below is enough to return to the loader.
  CJKFontSupport::IsUseAssetBundle = [] { return false; };
  AsyncCombiner comber;
  CJKFontSupport::SetupFont("Game-Regular", T::Default, FontStyle::Normal, comber);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(comber.Count(), 0);
  ASSERT_EQ(FreeTypeFontManager::allFonts.size(), 1u);
  // The font must know the one character written to the file, which ties the registered font to
  // the folder's content.
  EXPECT_TRUE(FreeTypeFontManager::allFonts[0]->HasCharacter(U'Q'));
  // In the editor with bundles the packaged file is used again.
  CJKFontSupport::IsUseAssetBundle = [] { return true; };
  // `files` is empty in this test, so the open error itself proves that the call went to the
  // loader and not to the project file, which still exists.
  EXPECT_THROW(CJKFontSupport::SetupFont("Game-Regular", T::Default, FontStyle::Normal, comber),
               Core::IOError);
  EXPECT_EQ(asked, std::vector<std::string>{"fonts/game-regular.bytes"});
  std::filesystem::remove_all(data);
}

// Uses the base fixture unchanged: these tests register fonts directly and need no loader hooks.
class RegisterFontTest : public FontTest {};

TEST_F(RegisterFontTest, ErrorsOrderStyleListsAndReadCallback) {
  // The reference is kept to switch context creation off later, and its address doubles as a
  // pointer that belongs to no font.
  auto& fake = InstallFake();
  auto first = RegisterFake("Same", T::Default, FontStyle::Normal, {U'a'});
  auto second = RegisterFake("Same", T::Thai, FontStyle::Normal, {U'b'});
  // Registering a name twice makes the lookup by name answer the later font, but the first one
  // stays open and its context is still read further down.
  EXPECT_EQ(platform::ui::FontManager::GetFont("Same")->nativeFont(), second);
  // Italic shares the list of Normal, and BoldAndItalic that of Bold, so a font registered once
  // serves both styles.
  EXPECT_EQ(FreeTypeFontManager::GetStyleFonts(FontStyle::Italic),
            FreeTypeFontManager::GetStyleFonts(FontStyle::Normal));
  EXPECT_EQ(FreeTypeFontManager::GetStyleFonts(FontStyle::BoldAndItalic),
            FreeTypeFontManager::GetStyleFonts(FontStyle::Bold));
  EXPECT_EQ(FreeTypeFontManager::GetStyleFonts(static_cast<FontStyle>(4)), nullptr);
  EXPECT_EQ(FreeTypeFontManager::GetStyleFont(T::Thai, FontStyle::Italic), second);
  // The Thai font was registered as Normal only. A Bold lookup finds nothing and does not fall
  // back to the Normal list.
  EXPECT_EQ(FreeTypeFontManager::GetStyleFont(T::Thai, FontStyle::Bold), nullptr);

  // Looking up Italic works through the shared list, but registering a font as Italic is refused.
  // Reaching the line after the call means that nothing was thrown.
  try {
    RegisterFake("Italic", T::Default, FontStyle::Italic, {U'c'});
    ADD_FAILURE();
  } catch (const Core::InvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Not implement!");
  }
  fake.SetFailCreateContext(true);
  try {
    RegisterFake("NoContext", T::Default, FontStyle::Normal, {U'c'});
    ADD_FAILURE();
  } catch (const Core::Error& e) {
    EXPECT_STREQ(e.what(), "FreeTypeFont:CreateContext failed!");
  }
  fake.SetFailCreateContext(false);

  // The read callback: neutral answers for bad calls, the font's bytes otherwise.
  std::uint8_t out[16] = {};
  EXPECT_EQ(FreeTypeFontManager::OnQuillonReadFontStream(first->context(), 0, out, 0), 0);
  EXPECT_EQ(FreeTypeFontManager::OnQuillonReadFontStream(first->context(), 0, nullptr, 8), 0);
  EXPECT_EQ(FreeTypeFontManager::OnQuillonReadFontStream(&fake, 0, out, 8), 0);  // unknown context
  EXPECT_EQ(FreeTypeFontManager::OnQuillonReadFontStream(first->context(), 0, out, 16), 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "FAKEFONT");
  // A fake font with one character is 16 bytes long, so reading 16 bytes from offset 14 gives 16 -
  // 14 = 2. A short read returns the bytes available and is no error.
  EXPECT_EQ(FreeTypeFontManager::OnQuillonReadFontStream(second->context(), 14, out, 16), 2);
  EXPECT_EQ(FreeTypeFontManager::OnQuillonReadFontStream(second->context(), 1000, out, 16), 0);
  // The requests so far asked for 16 bytes at most, so the shared buffer still has its starting
  // size.
  EXPECT_EQ(FreeTypeFontManager::byteBufferSize(), 8192u);
  std::vector<std::uint8_t> big(20000);
  FreeTypeFontManager::OnQuillonReadFontStream(first->context(), 0, big.data(), 20000);
  // The buffer grows to the size requested, not to the bytes available: the font holds 16 bytes,
  // yet the buffer is now 20000.
  EXPECT_EQ(FreeTypeFontManager::byteBufferSize(), 20000u);
  first->fontStream()->Dispose();  // a stream that fails answers 0, never throws into the library
  EXPECT_EQ(FreeTypeFontManager::OnQuillonReadFontStream(first->context(), 0, out, 8), 0);
  FreeTypeFontManager::Reset();
  EXPECT_EQ(FreeTypeFontManager::OnQuillonReadFontStream(nullptr, 0, out, 8), 0);  // no fonts
}

// Shader lookups go through static state, so the fixture drops the current bundle before and after
// each test.
class ShadersTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    platform::App::Reset();
    Core::Shaders::SetShaders(nullptr);
  }
  void TearDown() override {
    Core::Shaders::SetShaders(nullptr);
    // Unloads bundles that were built here but never handed to `Shaders`, such as `other` in the
    // first test.
    platform::AssetBundle::UnloadAllAssetBundles(true);
    platform::App::Reset();
    FontTest::TearDown();
  }
  // Packs the names exactly as given, into memory only. The case matters for lookups that go to
  // the engine by exact name.
  static std::shared_ptr<platform::AssetBundle> Bundle(const std::vector<std::string>& shaders) {
    platform::AssetBundleWriter w;
    for (const auto& s : shaders)
      w.AddJson(platform::AssetKind::Shader, s, {{"name", s}, {"supported", true}});
    return platform::AssetBundle::LoadFromStream(std::make_unique<platform::MemoryReadStream>(w.Build()));
  }
};

TEST_F(ShadersTest, BundleFirstCachedByLowerCaseKeyNullsRetriedInPlayers) {
  auto bundle = Bundle({"ui/text", "fx/glow"});
  ASSERT_NE(bundle, nullptr);
  Core::Shaders::SetShaders(bundle);
  auto text = Core::Shaders::GetShader("UI/Text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->name(), "ui/text");
  EXPECT_EQ(Core::Shaders::CacheSize(), 1u);
  // Both spellings reduce to the key "ui/text", so the second call returns the same object and the
  // cache stays at one entry.
  EXPECT_EQ(Core::Shaders::GetShader("ui/TEXT"), text);
  EXPECT_EQ(Core::Shaders::CacheSize(), 1u);

  // Found nowhere: cached as null, looked up again later and replaced once it exists.
  EXPECT_EQ(Core::Shaders::GetShader("Late/Shader"), nullptr);
  EXPECT_EQ(Core::Shaders::GetShader("Late/Shader"), nullptr);
  // One entry is the text shader and the other the null for "Late/Shader"; the repeated miss
  // reused its key.
  EXPECT_EQ(Core::Shaders::CacheSize(), 2u);
  EXPECT_TRUE(Errors().empty());
  auto other = Bundle({"Late/Shader"});
  // `other` is never set as the shader bundle. Loading the shader from it makes the engine know
  // the name, and the retry finds it there.
  auto late = other->LoadAsset<platform::Shader>("Late/Shader");
  EXPECT_EQ(Core::Shaders::GetShader("Late/Shader"), late);

  // A new bundle empties the cache and unloads the old one, keeping its shaders.
  auto next = Bundle({"ui/text"});
  Core::Shaders::SetShaders(next);
  EXPECT_TRUE(bundle->unloaded());
  EXPECT_FALSE(text->destroyed());
  EXPECT_EQ(Core::Shaders::CacheSize(), 0u);
  // The old shader is still alive under the same name, so getting a different object shows that
  // the new bundle is asked before the engine.
  EXPECT_NE(Core::Shaders::GetShader("UI/Text"), text);
  Core::Shaders::SetShaders(next);  // the same bundle again stays usable
  EXPECT_FALSE(next->unloaded());
  Core::Shaders::SetShaders(nullptr);
  EXPECT_TRUE(next->unloaded());
}

TEST_F(ShadersTest, EditorNeverCachesAndLogsMissingShaders) {
  platform::App::SetIsEditor(true);
  auto bundle = Bundle({"ui/text"});
  Core::Shaders::SetShaders(bundle);
  // The editor skips the bundle and asks the engine by the name as given.
  EXPECT_EQ(Core::Shaders::GetShader("UI/Text"), nullptr);
  EXPECT_TRUE(Contains(Errors(), "Can not found Shader for name:UI/Text"));
  auto loaded = bundle->LoadAsset<platform::Shader>("ui/text");
  EXPECT_EQ(Core::Shaders::GetShader("ui/text"), loaded);
  // Neither the miss nor the hit was stored, so each editor lookup sees the engine's current
  // shaders.
  EXPECT_EQ(Core::Shaders::CacheSize(), 0u);
}

}  // namespace
}  // namespace font_test
