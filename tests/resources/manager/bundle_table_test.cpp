// The bundle side of the resource manager: names, joins, dependencies, expiry, the sweep and its
// frame gate, the hot-update journal and unloading.
#include "tests/support/resource_manager_fixture.h"

namespace manager_test {
namespace {

using Core::ResourceHolderPtr;
using Core::ResourceManager;

// The key is the lower-cased url plus ".bytes". When a registered prefix matches, the url is first
// cut at the next '/' or '$' after that prefix, so the assets under UI/Atlas/Common/ share one
// bundle. UI/Main matches no prefix and keeps its whole path.
TEST_F(ManagerTest, PhysicalNamesAndUrlSplitting) {
  ResourceManager::InitPhysicalUrls({"Audio/", "UI/Atlas/"});
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"UI/Atlas/Common/icon", "ui/atlas/common.bytes"},
      {"ui/atlas/Common$x", "ui/atlas/common.bytes"},  // prefixes ignore case; '$' ends too
      {"ui/atlas/other", "ui/atlas/other.bytes"},      // no further separator
      {"UI/Atlas//x", "ui/atlas//x.bytes"},            // separator right at the prefix end
      {"UI/Main", "ui/main.bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResourceManager::GetPhysicalBundleUrl(c.url), c.key) << c.url;
  // Last prefix first, and only the first match counts.
  ResourceManager::InitPhysicalUrls({"UI/", "UI/Atlas/"});
  // If "UI/" were tried first, the cut would fall after the next segment and give
  // "ui/atlas.bytes". A longer prefix has to stand later in the list to win.
  EXPECT_EQ(ResourceManager::GetPhysicalBundleUrl("UI/Atlas/Common/icon"), "ui/atlas/common.bytes");

  std::optional<std::string> path, name;
  ASSERT_TRUE(ResourceManager::TryGetBundleUrl("UI/Main$Panel", path, name));
  EXPECT_EQ(*path, "UI/Main");
  EXPECT_EQ(*name, "Panel");
  ASSERT_TRUE(ResourceManager::TryGetBundleUrl("UI/Main", path, name));
  EXPECT_FALSE(name.has_value());
  // A second '$' leaves no clear split: the call returns false, clears path, which still held
  // "UI/Main" from the call before, and logs one error.
  EXPECT_FALSE(ResourceManager::TryGetBundleUrl("a$b$c", path, name));
  EXPECT_FALSE(path.has_value());
  EXPECT_EQ(LogCount("E:路径不合法 包含多个 '$' 符!url:a$b$c"), 1u);

  EXPECT_EQ(ResourceManager::GetBundleMainAssetName("UI/Main", std::nullopt), "Main");
  EXPECT_EQ(ResourceManager::GetBundleMainAssetName("UI/Main", std::string("a/b/Panel")), "Panel");
  EXPECT_EQ(ResourceManager::GetBundleMainAssetName("Main", std::nullopt), "Main");
}

TEST_F(ManagerTest, HotUpdateJournalDecidesWhereAFileIsRead) {
  std::filesystem::create_directories(root_ / "data/GameRes");
  // The journal is written before Initialize so that the lookups after it see the entries. The
  // text has a UTF-8 byte order mark, CRLF, CR and LF line ends, and a name without '|' fields. A
  // parser that kept the mark as part of the name would miss ui/a.bytes.
  std::ofstream(root_ / "data/GameRes/list.settings", std::ios::binary)
      << "\xEF\xBB\xBF" << "ui/a.bytes|0123|10\r\nui/b.bytes|x|2\rui/c.bytes\n../evil.bytes|1|1\n\\x|1|1\n";
  ResourceManager::Initialize(true);
  const std::string hot = *ResourceManager::UPDATE_PATH;
  const std::string pkg = (root_ / "stream").string() + "/";
  EXPECT_EQ(ResourceManager::GetFullUrlPath("ui/a.bytes"), hot + "ui/a.bytes");
  EXPECT_EQ(ResourceManager::GetFullUrlPath("ui/b.bytes"), hot + "ui/b.bytes");
  EXPECT_EQ(ResourceManager::GetFullUrlPath("ui/c.bytes"), hot + "ui/c.bytes");
  EXPECT_EQ(ResourceManager::GetFullUrlPath("ui/d.bytes"), pkg + "ui/d.bytes");
  EXPECT_EQ(ResourceManager::GetFullUrlPath("UI/A.bytes"), pkg + "UI/A.bytes");  // ordinal
  EXPECT_EQ(ResourceManager::GetFullUrlPath(pkg + "x"), pkg + "x");              // already full
  // Paths that would leave the folder are never recorded.
  EXPECT_EQ(ResourceManager::GetFullUrlPath("../evil.bytes"), pkg + "../evil.bytes");
  // An absolute path, an empty segment, a backslash, a "." segment, an empty name and a drive
  // letter. The check is that none resolves into the hot-update folder; what each gives instead is
  // left open.
  for (const char* bad : {"/etc/passwd", "a//b", "a\\b", "a/./b", "", "C:/x"}) {
    ResourceManager::AddHotfixDownloadedFile(bad);
    EXPECT_NE(ResourceManager::GetFullUrlPath(bad), hot + bad) << bad;
  }
  ResourceManager::AddHotfixDownloadedFile("ui/e.bytes|abc|3");
  EXPECT_EQ(ResourceManager::GetFullUrlPath("ui/e.bytes"), hot + "ui/e.bytes");
  // The hot-update copy is the one opened.
  WriteTextBundle("ui/a.bytes", "a", "package");
  platform::AssetBundleWriter w;
  w.AddText("a", "hot");
  WriteBundle("ui/a.bytes", w, root_ / "data/GameRes");
  std::string text;
  // The url names no asset, so the main asset name "a" comes from its last segment. A null asset
  // becomes "null", so a failed load ends the wait and shows in the comparison, not as a timeout.
  ResourceManager::Load<platform::TextAsset>(
      "ui/a", Core::CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(
                  [&](std::shared_ptr<platform::TextAsset> t) { text = t ? t->text() : "null"; }));
  ASSERT_TRUE(PumpUntil([&] { return !text.empty(); }));
  EXPECT_EQ(text, "hot");
}

TEST_F(ManagerTest, ConcurrentLoadsJoinOneOpenAnsweredInCallOrder) {
  WriteTextBundle("ui/main.bytes", "Main", "x");
  ResourceManager::Initialize(true);
  std::vector<int> order;
  std::vector<ResourceHolderPtr> got;
  for (int i = 0; i < 3; ++i) {
    ResourceManager::LoadBundle("UI/Main", Core::CallBack<ResourceHolderPtr>::Lambda([&, i](ResourceHolderPtr h) {
                                  order.push_back(i);
                                  got.push_back(h);
                                }));
  }
  EXPECT_EQ(ResourceManager::LoadingBundleCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(OpensOf("ui/main.bytes"), 1);
  ASSERT_TRUE(got[0] && got[0]->Bundle);
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[0]->ExpirationTime, kNow + 60);
  // A direct load takes no reference; the count is for bundles that depend on this one. What keeps
  // this holder registered is its expiry, 60 seconds after the load.
  EXPECT_EQ(got[0]->RefCount, 0);
  EXPECT_EQ(ResourceManager::LoadingBundleCount(), 0u);
  // Registered: answered inside the call, expiry not renewed.
  SetNow(kNow + 10);
  ResourceHolderPtr again;
  // No pump follows this call, so the callback must have run before LoadBundle returned. A renewed
  // expiry would read kNow + 70.
  ResourceManager::LoadBundle("ui/main", Core::CallBack<ResourceHolderPtr>::Lambda([&](ResourceHolderPtr h) { again = h; }));
  EXPECT_EQ(again, got[0]);
  EXPECT_EQ(again->ExpirationTime, kNow + 60);
}

TEST_F(ManagerTest, DependenciesAreCountedAndSweptInChains) {
  for (const char* k : {"b.bytes", "c.bytes", "d.bytes", "e.bytes"}) WriteTextBundle(k, "x", "x");
  ResourceManager::Initialize(true);
  ResourceManager::Mainfest = Manifest({{"b.bytes", {"d.bytes"}}, {"c.bytes", {"d.bytes"}}, {"d.bytes", {"e.bytes"}}});
  ResourceHolderPtr b, c;
  ResourceManager::LoadBundle("B", Core::CallBack<ResourceHolderPtr>::Lambda([&](ResourceHolderPtr h) { b = h; }));
  ASSERT_TRUE(PumpUntil([&] { return b != nullptr; }));
  ResourceHolderPtr d = ResourceManager::GetBundleUnsafe("d");
  ResourceHolderPtr e = ResourceManager::GetBundleUnsafe("e");
  ASSERT_TRUE(d && e);
  // A bundle loaded just as a dependency gets no lifetime of its own, so its reference count
  // decides when the sweep may take it.
  EXPECT_EQ(d->ExpirationTime, 0);
  EXPECT_EQ(d->RefCount, 1);
  EXPECT_EQ(e->RefCount, 1);  // the full closure is held by b
  EXPECT_EQ(b->Dependencies.size(), 2u);

  SetNow(kNow + 30);
  // Loaded at +30, so c expires at +90. It takes its own references on d and e, which raises d
  // from 1 to 2 without a second open.
  ResourceManager::LoadBundle("C", Core::CallBack<ResourceHolderPtr>::Lambda([&](ResourceHolderPtr h) { c = h; }));
  ASSERT_TRUE(PumpUntil([&] { return c != nullptr; }));
  EXPECT_EQ(d->RefCount, 2);
  EXPECT_EQ(OpensOf("d.bytes"), 1);

  // b expires; d and e survive through c.
  SetNow(kNow + 61);
  // b expired at +60 and nothing refers to it, so it goes and drops its references: d falls from 2
  // to 1. c, d and e remain.
  ResourceManager::UnloadAllUnusedAssets();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 3);
  EXPECT_EQ(b->Bundle, nullptr);
  EXPECT_EQ(d->RefCount, 1);
  EXPECT_NE(d->Bundle, nullptr);
  EXPECT_EQ(ResourceManager::GCNextSecondTime(), kNow + 61 + 60);

  // c expires: one call unloads c, then d and e in later passes.
  SetNow(kNow + 91);
  ResourceManager::UnloadAllUnusedAssets();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 0);
  EXPECT_EQ(d->Bundle, nullptr);
  EXPECT_EQ(e->Bundle, nullptr);
}

TEST_F(ManagerTest, SweepIsDeferredAndGatedByFrameAndFloatClock) {
  WriteTextBundle("a.bytes", "x", "x");
  ResourceManager::Initialize(true);
  ResourceHolderPtr a;
  ResourceManager::LoadBundle("a", Core::CallBack<ResourceHolderPtr>::Lambda([&](ResourceHolderPtr h) { a = h; }));
  ASSERT_TRUE(PumpUntil([&] { return a != nullptr; }));
  SetNow(kNow + 100);

  ResourceManager::PauseGC = true;
  ResourceManager::UnloadAllUnusedAssets();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 1);
  // A deferred sweep is put off by 5 seconds from now, 100 + 5, and not by the 60 that follow a
  // completed one.
  EXPECT_EQ(ResourceManager::GCNextSecondTime(), kNow + 105);
  ResourceManager::PauseGC = false;

  // Not a multiple of 300: nothing. Then the float gate: kNow + 105 and kNow + 200 are the same
  // single-precision value, so the gate stays shut until the clock crosses a 128 s step.
  platform::Time::SetFrameCount(301);
  // The clock is far past the gate at +105, which leaves frame number 301 as the reason why Update
  // does nothing.
  SetNow(kNow + 1000);
  ResourceManager::Update();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 1);
  platform::Time::SetFrameCount(600);
  SetNow(kNow + 106);
  // Asserts the premise of this case: in whole seconds +106 is past the gate, but as floats both
  // values are equal. With a kNow for which they differed, the checks below would no longer test
  // the rounding.
  ASSERT_EQ(static_cast<float>(kNow + 106), static_cast<float>(kNow + 105));
  ResourceManager::Update();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 1);
  EXPECT_EQ(platform::GC::collectCount(), 0);

  // Deferred by PauseGC, the engine's unload and the collection still run.
  ResourceManager::PauseGC = true;
  // The frame count stays at 600, a multiple of 300, for the rest of the test, so the frame
  // condition remains met. The pause moves the next sweep to +405, which +800 then passes.
  SetNow(kNow + 400);
  ResourceManager::Update();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 1);
  EXPECT_EQ(platform::Resources::unloadUnusedAssetsCount(), 1);
  EXPECT_EQ(platform::GC::collectCount(), 1);
  ResourceManager::PauseGC = false;
  SetNow(kNow + 800);
  ResourceManager::Update();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 0);
  EXPECT_EQ(platform::GC::collectCount(), 2);

  // Desktop players skip the engine's unload; OnLowMemory never does.
  platform::App::SetPlatform(platform::RuntimePlatform::WindowsPlayer);
  // The sweep at +800 set the next one to +860, so the time gate is open at +2000 and the platform
  // is what keeps the collection count at 2.
  SetNow(kNow + 2000);
  ResourceManager::Update();
  EXPECT_EQ(platform::GC::collectCount(), 2);
  ResourceManager::OnLowMemory();
  EXPECT_EQ(platform::GC::collectCount(), 3);

  // Built-in mode defers the sweep too.
  ResourceManager::IsUseAssetBundle = false;
  ResourceManager::UnloadAllUnusedAssets();
  EXPECT_EQ(ResourceManager::GCNextSecondTime(), kNow + 2005);
}

TEST_F(ManagerTest, MissingFileWithoutCdnFailsUntilSweptThenRetries) {
  ResourceManager::Initialize(true);
  int answers = 0;
  // Starts non-null so that the null check below proves the callback really delivered null.
  ResourceHolderPtr got = std::make_shared<Core::ResourceHolder>(nullptr, 0);
  std::string which = "gone";
  auto load = [&] {
    ResourceManager::LoadBundle(which, Core::CallBack<ResourceHolderPtr>::Lambda([&](ResourceHolderPtr h) {
                                  ++answers;
                                  got = h;
                                }));
  };
  load();
  ASSERT_TRUE(PumpUntil([&] { return answers == 1; }));
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(LogCount("E:File Download failed:gone.bytes"), 1u);
  EXPECT_EQ(ResourceManager::GetBundleCount(), 1);  // registered without a bundle
  load();
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(LogCount("E:File Download failed:gone.bytes"), 1u);  // no new attempt
  // A failed holder expires after 60 seconds like a loaded one. The sweep removes it and so lets
  // the next load try the file again.
  SetNow(kNow + 61);
  ResourceManager::UnloadAllUnusedAssets();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 0);
  load();
  ASSERT_TRUE(PumpUntil([&] { return answers == 3; }));
  EXPECT_EQ(LogCount("E:File Download failed:gone.bytes"), 2u);
  // A bad bundle file gives a holder without a bundle as well.
  std::ofstream(root_ / "stream/bad.bytes") << "not a bundle at all";
  which = "bad";
  load();
  ASSERT_TRUE(PumpUntil([&] { return answers == 4; }));
  EXPECT_EQ(got, nullptr);
}

TEST_F(ManagerTest, UnloadByUrlIgnoresReferencesAndRetainPinsAudio) {
  for (const char* k : {"a.bytes", "d.bytes", "audio/music.bytes"}) WriteTextBundle(k, "x", "x");
  ResourceManager::Initialize(true);
  ResourceManager::Mainfest = Manifest({{"a.bytes", {"d.bytes"}}});
  ResourceHolderPtr a;
  ResourceManager::LoadBundle("a", Core::CallBack<ResourceHolderPtr>::Lambda([&](ResourceHolderPtr h) { a = h; }));
  ASSERT_TRUE(PumpUntil([&] { return a != nullptr; }));
  ResourceHolderPtr d = ResourceManager::GetBundleUnsafe("d$x");
  // The part after '$' plays no role in finding the bundle. Unloading takes the count from 1 to 0
  // although a is still registered and depends on d.
  ResourceManager::UnLoadBundle("d$x");  // others depend on it: unloaded all the same
  EXPECT_EQ(d->Bundle, nullptr);
  EXPECT_EQ(d->RefCount, 0);
  EXPECT_EQ(ResourceManager::GetBundleCount(), 1);
  ResourceManager::UnLoadBundle("a");
  EXPECT_EQ(d->RefCount, -1);  // its later release only lowers the count
  ResourceManager::UnLoadBundle("a");
  EXPECT_EQ(LogCount("W:AseetBundle not found:a"), 1u);
  EXPECT_EQ(ResourceManager::GetBundleUnsafe("a"), nullptr);
  EXPECT_EQ(LogCount("W:Not found:a"), 1u);

  ResourceManager::RetainBundleIfLoadAudio("Audio/Music$x", nullptr);
  EXPECT_EQ(LogCount("E:Bundle not found:Audio/Music$x"), 1u);
  std::shared_ptr<platform::TextAsset> clip;
  ResourceManager::Load<platform::TextAsset>("Audio/Music$x", Core::CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(
                                                                  [&](std::shared_ptr<platform::TextAsset> t) { clip = t; }));
  ASSERT_TRUE(PumpUntil([&] { return clip != nullptr; }));
  ResourceHolderPtr audio = ResourceManager::GetBundleUnsafe("Audio/Music");
  // Loading from the audio path set the expiry to -1, which the sweep treats as no expiry: at
  // +100000 the bundle is still registered.
  EXPECT_EQ(audio->ExpirationTime, -1);
  SetNow(kNow + 100000);
  ResourceManager::UnloadAllUnusedAssets();
  EXPECT_EQ(ResourceManager::GetBundleCount(), 1);

  // Names are compared without regard to case, so "audio/MUSIC" collides with the bundle loaded as
  // "Audio/Music". A taken name throws instead of replacing the holder.
  EXPECT_THROW(ResourceManager::AddAlreadyLoadedBundle("audio/MUSIC", nullptr, 5), Core::DuplicateKey);
  ResourceManager::AddAlreadyLoadedBundle("other", nullptr, 5);
  EXPECT_EQ(ResourceManager::GetBundleCount(), 2);
}

}  // namespace
}  // namespace manager_test
