// BundleSystem on a simulated Android device: the installed package comes from the current
// activity through the Java bridge, the streaming-assets root is "jar:file://" + package +
// "!/assets", and the split packages or expansion files lie where a device keeps them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/errors.h"
#include "platform/app/app.h"
#include "platform/bridge/java_bridge.h"
#include "resources/archive/bundle_system.h"
#include "tests/resources/archive/archive_fixtures.h"

namespace Core {
namespace {

using archive_test::Fixture;
using archive_test::InnerMessage;
using platform::App;
using platform::JavaRuntime;

// Exercises the static BundleSystem against real archives copied into a scratch directory, with
// App and JavaRuntime standing in for the device. The fixture first fixes the platform, the
// package path and the streaming-assets root; a test then adds its archives and calls Initialize,
// which opens what it finds. After that, lookups go through Open, Exists or TryGetZipEntry with a
// URL of root, slash and key. The archives and the open hook are static state that outlives a
// test, so TearDown must clear them before the next one starts.
std::string ReadStream(platform::Stream& s) {
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(s.Length()));
  const std::int32_t n = s.ReadFully(buf, 0, static_cast<std::int32_t>(buf.size()));
  // Only the n bytes really read are kept, so a short read shows up as a shorter string instead of
  // one padded with zeros.
  return std::string(buf.begin(), buf.begin() + n);
}

// The callers create the target folder first.
void Copy(const std::string& from, const std::string& to) {
  archive_test::WriteAll(to, archive_test::ReadAll(from));
}

class BundleSystemTest : public ::testing::Test {
 protected:
  // Order matters here: the resets come before the settings they would wipe out, and dir_ is set
  // before SetPackage because the package path is built from it.
  void SetUp() override {
    App::Reset();
    App::SetPlatform(platform::RuntimePlatform::Android);
    JavaRuntime::Reset();
    JavaRuntime::EnsureCurrentActivity();
    // The directory is named after the running test, so tests of this suite do not share files.
    dir_ = archive_test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // This only records and publishes the path; the file itself arrives with the Copy below, which
    // reads package_ and needs the folder to exist.
    SetPackage(dir_ + "/data/app/com.game-1/base.apk");
    std::system(("mkdir -p '" + dir_ + "/data/app/com.game-1'").c_str());
    Copy(Fixture("infozip_stored.apk"), package_);
  }

  // The archives are disposed before their directory is removed. The hook is replaced because a
  // test may have installed a lambda that refers to its own local variables, which are gone by
  // now.
  void TearDown() override {
    BundleSystem::Dispose();
    BundleSystem::OnBundleOpenHook = CallBack<std::string>();
    JavaRuntime::Reset();
    App::Reset();
    archive_test::RemoveDir(dir_);
  }

  // Keeps the two sources of the package location in step: what the activity reports and what the
  // streaming root names. The lambda holds its own copy of the path, since Initialize calls it
  // long after this method has returned.
  void SetPackage(const std::string& apk) {
    package_ = apk;
    JavaRuntime::DefineMethod(platform::kJavaActivityClass, "getPackageResourcePath",
                              [apk](platform::JavaInstance&, const platform::JavaArgs&) {
                                return platform::JavaValue(platform::JavaString(apk));
                              });
    root_ = "jar:file://" + apk + "!/assets";
    App::SetStreamingAssetsPath(root_);
  }

  // Takes the full route of open and read, so it proves which archive's content wins and not
  // merely that a key exists.
  std::string Served(const std::string& key) {
    auto s = BundleSystem::Open(root_ + "/" + key, false);
    return ReadStream(*s);
  }

  // Asks the archive indexes alone and drops the entry and file it gets. A plain file on disk is
  // therefore no reason for true here, unlike with Exists.
  bool Found(const std::string& url) {
    BundleSystem::ZipEntry e;
    std::shared_ptr<ArchiveFile> f;
    return BundleSystem::TryGetZipEntry(url, e, f);
  }

  std::string dir_;
  std::string package_;
  std::string root_;
};

TEST_F(BundleSystemTest, SplitPackagesBesideTheInstalledOneAnswerPatchFirst) {
  // The splits must lie beside base.apk before Initialize runs, because that is when they are
  // looked for.
  const std::string app = dir_ + "/data/app/com.game-1";
  Copy(Fixture("split0.apk"), app + "/split_assets_0.apk");
  Copy(Fixture("split1.apk"), app + "/split_assets_1.apk");
  BundleSystem::Initialize();

  // Both splits hold this key and the higher one wins; the next two keys exist in one split each,
  // so the search has to fall through to the other.
  EXPECT_EQ(Served("shared.txt"), "from split 1");
  EXPECT_EQ(Served("only_split0.apk.txt"), "from split 0");
  EXPECT_EQ(Served("only_split1.apk.txt"), "from split 1");
  // This entry comes from the installed package, the last place searched. The 13 characters
  // compared are exactly the length of "hello archive".
  EXPECT_EQ(Served("sub/b.txt").substr(0, 13), "hello archive");
  // The bridge objects were released.
  EXPECT_EQ(JavaRuntime::LiveReferences(), 0);
}

TEST_F(BundleSystemTest, LookupRulesOfTheRootAndTheKey) {
  BundleSystem::Initialize();
  std::string upperRoot = root_;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upperRoot) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Found(root_ + "/a.bundle"));
  EXPECT_TRUE(Found(upperRoot + "/a.bundle"));   // the root ignores case
  EXPECT_FALSE(Found(root_ + "/A.bundle"));      // the key does not
  EXPECT_FALSE(Found(root_ + "Xa.bundle"));      // the root must end at a '/'
  // With nothing after the slash the key is empty, which finds no entry, just like the bare root
  // below.
  EXPECT_FALSE(Found(root_ + "/"));
  EXPECT_FALSE(Found(root_));
  EXPECT_FALSE(Found("/elsewhere/a.bundle"));
  // Entries under bin/ are left out when the archive is indexed, so they cannot be found by key.
  EXPECT_FALSE(Found(root_ + "/bin/Data/managed.dll"));
}

TEST_F(BundleSystemTest, ExpansionFilesServeMainAndPatch) {
  const std::string obb = dir_ + "/sdcard/Android/obb/com.game";
  std::system(("mkdir -p '" + obb + "'").c_str());
  Copy(Fixture("obbmain.zip"), obb + "/main.7.com.game.obb");
  Copy(Fixture("obbpatch.zip"), obb + "/patch.7.com.game.obb");
  // The root names only the main file, yet the patch beside it must be found too. root_ itself is
  // changed because Served builds its URLs from it.
  root_ = "jar:file://" + obb + "/main.7.com.game.obb!/assets";
  App::SetStreamingAssetsPath(root_);
  BundleSystem::Initialize();

  // Both expansion files hold this key, and the patch goes before the main file.
  EXPECT_EQ(Served("shared.txt"), "from patch obb");
  EXPECT_EQ(Served("only_obbmain.zip.txt"), "from main obb");
  EXPECT_EQ(Served("only_obbpatch.zip.txt"), "from patch obb");
}

TEST_F(BundleSystemTest, MissingArchivesAreSilentAndALaterInitializeFillsOnlyEmptySlots) {
  BundleSystem::Initialize();  // no split packages yet
  EXPECT_TRUE(Found(root_ + "/a.bundle"));
  // The baseline: this key comes only from a split, so finding it later proves that the second
  // Initialize opened one.
  EXPECT_FALSE(Found(root_ + "/shared.txt"));

  const std::string app = dir_ + "/data/app/com.game-1";
  Copy(Fixture("split0.apk"), app + "/split_assets_0.apk");
  // Replacing the installed package changes nothing: its slot is filled.
  Copy(Fixture("py_stored.apk"), package_);
  // There is no Dispose in between, so slots filled by the first call keep their archive and just
  // the empty ones are tried again.
  BundleSystem::Initialize();
  EXPECT_EQ(Served("shared.txt"), "from split 0");
  EXPECT_TRUE(Found(root_ + "/a.bundle"));
  // This key exists in py_stored.apk, so its absence shows that the replacement was never indexed.
  EXPECT_FALSE(Found(root_ + "/config/table.bytes"));
}

TEST_F(BundleSystemTest, ACorruptArchiveStaysOutAndIsTriedAgain) {
  // Overwrites the good package that SetUp put in place.
  Copy(Fixture("c_no_eocd.apk"), package_);
  try {
    BundleSystem::Initialize();
    ADD_FAILURE() << "no error";
  } catch (const IOError& e) {
    EXPECT_STREQ(e.what(), "CDCorrupt");
    EXPECT_EQ(InnerMessage(e), "SignatureConstant");
  }
  // The failed open must leave no half-built index behind, or this lookup would reach into it.
  EXPECT_FALSE(Found(root_ + "/a.bundle"));
  EXPECT_FALSE(BundleSystem::Exists(root_ + "/a.bundle"));

  Copy(Fixture("infozip_stored.apk"), package_);
  // The slot stayed empty after the error, so a plain second call is enough to recover, without
  // Dispose.
  BundleSystem::Initialize();
  EXPECT_TRUE(Found(root_ + "/a.bundle"));
}

TEST_F(BundleSystemTest, ABridgeErrorPropagatesAndReleasesTheActivity) {
  JavaRuntime::FailMember(platform::kJavaActivityClass, "getPackageResourcePath",
                          "java.lang.IllegalStateException: gone");
  EXPECT_THROW(BundleSystem::Initialize(), platform::JavaException);
  // The exception leaves Initialize midway, so the activity reference has to be given back during
  // unwinding.
  EXPECT_EQ(JavaRuntime::LiveReferences(), 0);
  EXPECT_FALSE(Found(root_ + "/a.bundle"));
}

TEST_F(BundleSystemTest, RootsWithoutAPackagePathOpenNothingMore) {
  // Too short for the scheme, or no ".apk!": only the installed package is opened.
  for (const std::string& root : {std::string("/a.apk!/assets"), std::string(".apk!"),
                                 std::string("jar:file://x"), std::string("")}) {
    App::SetStreamingAssetsPath(root);
    EXPECT_NO_THROW(BundleSystem::Initialize()) << root;
    // Empties the slots so that the next root starts afresh instead of keeping the package already
    // opened.
    BundleSystem::Dispose();
  }
}

TEST_F(BundleSystemTest, OpenCallsTheHookAndChoosesTheStream) {
  std::vector<std::string> seen;
  // The lambda refers to the local list, which lives until the end of the test body; TearDown then
  // removes the hook.
  BundleSystem::OnBundleOpenHook =
      CallBack<std::string>::Lambda([&seen](std::string url) { seen.push_back(url); });
  BundleSystem::Initialize();
  const std::string plain = dir_ + "/GameRes/plain.bundle";
  std::system(("mkdir -p '" + dir_ + "/GameRes'").c_str());
  archive_test::WriteAll(plain, {'p', 'l', 'a', 'i', 'n'});

  auto fromFile = BundleSystem::Open(plain, false);
  EXPECT_EQ(ReadStream(*fromFile), "plain");
  auto fromArchive = BundleSystem::Open(root_ + "/x", false);
  EXPECT_EQ(ReadStream(*fromArchive), "short name");
  try {
    BundleSystem::Open(root_ + "/missing.bundle", true);
    ADD_FAILURE() << "no error";
  } catch (const IOError& e) {
    EXPECT_EQ(std::string(e.what()), "File Not found:" + root_ + "/missing.bundle");
  }
  EXPECT_THROW(BundleSystem::Open(dir_ + "/GameRes/none.bundle", true), IOError);
  // The list holds all four URLs in call order, including the two whose Open threw, so the hook
  // runs before the outcome is known.
  EXPECT_EQ(seen, (std::vector<std::string>{plain, root_ + "/x", root_ + "/missing.bundle",
                                            dir_ + "/GameRes/none.bundle"}));

  EXPECT_TRUE(BundleSystem::Exists(plain));
  EXPECT_TRUE(BundleSystem::Exists(root_ + "/x"));
  EXPECT_FALSE(BundleSystem::Exists(root_ + "/missing.bundle"));
  // A folder exists on disk but does not count as a bundle.
  EXPECT_FALSE(BundleSystem::Exists(dir_ + "/GameRes"));
}

TEST_F(BundleSystemTest, AnEntryStreamThatOutlivesDisposeFailsCleanly) {
  BundleSystem::Initialize();
  auto s = BundleSystem::Open(root_ + "/a.bundle", false);
  std::vector<std::uint8_t> buf(16);
  // A first good read shows that the later failure comes from Dispose and not from the entry.
  EXPECT_EQ(s->Read(buf, 0, 16), 16);
  BundleSystem::Dispose();
  EXPECT_FALSE(Found(root_ + "/a.bundle"));
  // The stream must notice that its archive was closed under it; disposing it afterwards must
  // still work.
  EXPECT_THROW(s->Read(buf, 0, 16), IOError);
  s->Dispose();
}

TEST_F(BundleSystemTest, OffAndroidTheRootIsAPlainFolder) {
  // Overrides the Android setting from SetUp before Initialize reads it.
  App::SetPlatform(platform::RuntimePlatform::LinuxPlayer);
  const std::string root = dir_ + "/StreamingAssets";
  std::system(("mkdir -p '" + root + "'").c_str());
  archive_test::WriteAll(root + "/t.txt", {'o', 'k'});
  App::SetStreamingAssetsPath(root);
  BundleSystem::Initialize();  // no Java side: nothing to open
  // Served is no use here, because it builds on root_, which still names the package.
  auto s = BundleSystem::Open(root + "/t.txt", false);
  EXPECT_EQ(ReadStream(*s), "ok");
  EXPECT_TRUE(BundleSystem::Exists(root + "/t.txt"));
}

}  // namespace
}  // namespace Core
