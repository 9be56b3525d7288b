// The hot-update runtime: assembly order and Main, undefined symbols, bad bytes, metadata images.
#include "platform/hotupdate/hot_update.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/handover/launcher_init_params.h"
#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/engine/scene_object.h"

namespace {

using platform::HotUpdate;
using platform::HomologousImageMode;
using platform::LoadImageErrorCode;

// Loads the sample game's libraries from bytes and checks how the hot-update runtime links,
// refuses and records them. ReadLib supplies the bytes, HotUpdate turns them into assemblies, and
// a type found in an assembly is added to a scene object, which then receives messages and engine
// steps. Loaded libraries stay in the process, so the tests compare counts with an earlier reading
// or a lower bound, and the wrong load order is tried in a child process. Metadata images go
// through a separate call and are told apart by name.
std::vector<std::uint8_t> ReadLib(const std::string& name) {
  const std::string path = std::string(RT_BINARY_DIR) + "/sample_game/lib/lib" + name + ".so";
  std::ifstream in(path, std::ios::binary);
  // A missing file is a non-fatal failure here, because ASSERT cannot be used in a function that
  // returns a value. The caller then gets an empty vector.
  EXPECT_TRUE(in) << path;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class HotUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Engine::Reset(); }
  void TearDown() override { platform::Engine::Reset(); }
};

TEST_F(HotUpdateTest, AssembliesInOrderGiveMainWhichTakesItsStartValues) {
  platform::LogCapture log;
  std::string error;
  // The order matters: the serializer uses symbols of the classes library, so loading it first
  // fails, as the next test shows.
  const auto* classes = HotUpdate::LoadAssembly(ReadLib("sample_protobuf_classes"), "Protobuf-Classes", &error);
  ASSERT_NE(classes, nullptr) << error;
  const auto* serializer = HotUpdate::LoadAssembly(ReadLib("sample_protobuf_serializer"), "Protobuf-Serializer", &error);
  ASSERT_NE(serializer, nullptr) << error;
  const auto* demo = HotUpdate::LoadAssembly(ReadLib("sample_quillon_demo"), "Quillon-Demo", &error);
  ASSERT_NE(demo, nullptr) << error;

  EXPECT_TRUE(classes->TypeNames().empty());
  EXPECT_FALSE(classes->GetType("Main").valid());
  EXPECT_FALSE(demo->GetType("main").valid()) << "type names are exact";
  const platform::HotType main = demo->GetType("Main");
  ASSERT_TRUE(main.valid());
  EXPECT_EQ(main.assembly(), demo);
  EXPECT_EQ(main.AddTo(nullptr), nullptr);

  auto* obj = platform::SceneObject::Create("Main");
  ASSERT_NE(main.AddTo(obj), nullptr);
  // The slots start as false, and three neighbours get an empty text, a list and a null text. They
  // are printed side by side, so the log line below can show that each kind arrives distinct from
  // the others.
  LauncherInitParams params(kLauncherInitParamCount, LauncherInitValue{false});
  params[7] = std::optional<std::string>("");        // empty text
  params[9] = std::optional<std::string>();          // null text
  params[8] = std::vector<std::string>{"http://a", "http://b", "http://c"};
  // The values are sent before the first step, so the component already holds them when it starts.
  // The log order below depends on this: created, SetInitParamFromLauncher, started.
  EXPECT_TRUE(obj->SendMessage("SetInitParamFromLauncher", params));
  platform::Engine::Step(1.0f / 60);

  const auto infos = log.Messages(platform::LogType::Log);
  std::vector<std::string> mains;
  for (const auto& m : infos)
    if (m.rfind("Main v1", 0) == 0) mains.push_back(m);
  ASSERT_EQ(mains.size(), 3u);
  EXPECT_EQ(mains[0], "Main v1 created");
  EXPECT_EQ(mains[1], "Main v1 SetInitParamFromLauncher");
  EXPECT_NE(mains[2].find("started (serializer:LoginRequest) with 21 values"), std::string::npos);
  EXPECT_NE(mains[2].find("\"\", [\"http://a\",\"http://b\",\"http://c\"], null"), std::string::npos)
      << mains[2];

  // The game's own view of the array is the one that was sent, null and empty kept apart.
  using Getter = const LauncherInitParams* (*)();
  // RTLD_DEFAULT searches the global symbol scope, so the lookup works only if the library's
  // symbols were made visible there. The name must also be exported unmangled.
  auto get = reinterpret_cast<Getter>(::dlsym(RTLD_DEFAULT, "sample_game_last_params"));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(*get(), params);
  // A lower bound, since other tests in the same process may have loaded assemblies too.
  EXPECT_GE(HotUpdate::LoadedAssemblies().size(), 3u);
}

TEST(HotUpdateOrder, SerializerBeforeClassesFailsOnAnUndefinedSymbol) {
  // A fresh process: once the classes are loaded they stay, so the order can only be shown apart.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child answers through its exit code: 0 only when the load gave null and the error names an
  // undefined symbol. A load that fails for another reason exits with 1 and fails the test.
  EXPECT_EXIT(
      {
        std::string error;
        const auto* a = HotUpdate::LoadAssembly(ReadLib("sample_protobuf_serializer"), "Protobuf-Serializer", &error);
        std::exit(a == nullptr && error.find("undefined symbol") != std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HotUpdateBytes, BadAssemblyBytesAreRefusedWithAReason) {
  std::vector<std::uint8_t> elf = ReadLib("sample_protobuf_classes");
  // The third case keeps the ELF magic of a real library, so a check of the first bytes alone
  // would let it through.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {'n', 'o', 't', ' ', 'a', 'n', ' ', 'E', 'L', 'F'},
      std::vector<std::uint8_t>(elf.begin(), elf.begin() + 200),  // a cut header
  };
  const auto before = HotUpdate::LoadedAssemblies().size();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A new string for each case, so a reason left by an earlier one cannot satisfy the check.
    std::string error;
    EXPECT_EQ(HotUpdate::LoadAssembly(cases[i], "bad", &error), nullptr) << i;
    EXPECT_FALSE(error.empty()) << i;
  }
  EXPECT_EQ(HotUpdate::LoadedAssemblies().size(), before);
}

TEST(HotUpdateMetadata, ImagesAreValidatedAndRecordedOnce) {
  const std::vector<std::uint8_t> body = {1, 2, 3};
  // The magic RTAO starts at byte 0, the version at byte 4 and the name length at byte 8. Each
  // broken copy changes one byte of the good image, so each refusal has a single cause.
  auto good = HotUpdate::MakeMetadataImage("meta_ok", body);
  auto badVersion = good;
  badVersion[4] = 2;
  auto badMagic = good;
  badMagic[0] = 'X';
  auto longName = good;
  longName[8] = 200;  // name runs past the end
  auto noName = HotUpdate::MakeMetadataImage("", body);
  // The order of the last two rows matters: the same image is accepted once and is a duplicate the
  // second time. The seven-byte row has the right magic but ends before the name length.
  const std::vector<std::pair<std::vector<std::uint8_t>, LoadImageErrorCode>> cases = {
      {{}, LoadImageErrorCode::BAD_IMAGE_FORMAT},
      {{'R', 'T', 'A', 'O', 1, 0, 0}, LoadImageErrorCode::BAD_IMAGE_FORMAT},
      {badMagic, LoadImageErrorCode::BAD_IMAGE_FORMAT},
      {badVersion, LoadImageErrorCode::UNSUPPORTED_VERSION},
      {longName, LoadImageErrorCode::BAD_IMAGE_FORMAT},
      {noName, LoadImageErrorCode::BAD_IMAGE_FORMAT},
      {good, LoadImageErrorCode::OK},
      {good, LoadImageErrorCode::AOT_ASSEMBLY_DUPLICATE},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(HotUpdate::LoadMetadataForAOTAssembly(cases[i].first, HomologousImageMode::SuperSet),
              cases[i].second)
        << i;
  // Other tests may add images to the same list, so entries are counted by name. Exactly one shows
  // that the refused duplicate left no second record.
  int found = 0;
  for (const auto& m : HotUpdate::LoadedMetadata()) {
    if (m.assemblyName != "meta_ok") continue;
    ++found;
    EXPECT_EQ(m.mode, HomologousImageMode::SuperSet);
    // The recorded size is that of the whole image, header and name included, not of the three
    // body bytes.
    EXPECT_EQ(m.size, good.size());
  }
  EXPECT_EQ(found, 1);
}

TEST(HotUpdateMetadata, ConcurrentLoadsRecordEachImageOnce) {
  const std::vector<std::uint8_t> body(64, 7);
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // All four threads offer the same 50 names, 200 loads in total. Whichever thread comes first
      // with a name gets OK, so the sum is 50 however the wins are shared out.
      for (int i = 0; i < 50; ++i) {
        const auto image = HotUpdate::MakeMetadataImage("conc_" + std::to_string(i), body);
        if (HotUpdate::LoadMetadataForAOTAssembly(image, HomologousImageMode::SuperSet) ==
            LoadImageErrorCode::OK)
          ++ok[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok[0] + ok[1] + ok[2] + ok[3], 50);
}

}  // namespace
