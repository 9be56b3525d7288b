// SDK tools: id getters, review and emulator checks, the upper-case escaping, activity calls.
#include "sdk/sdk_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/assets/asset_bundle_stream.h"
#include "platform/bridge/sdk_device.h"
#include "sdk/h5_web_game_manager.h"
#include "tests/support/form_server.h"
#include "tests/support/sdk_fixture.h"

namespace {

using platform::FakeSdk;
using platform::JavaRuntime;
using platform::SdkDirectRule;
using SDKModule::SDKManager;
using SDKModule::SDKTools;

class ToolsTest : public sdk_test::SdkFixture {
 protected:
  void SetUp() override {
    SdkFixture::SetUp();
    // The ids are static and would carry over from one test to the next.
    SDKTools::ResetForTests();
    platform::DeviceInfo::Reset();
  }
  void TearDown() override {
    SDKTools::ResetForTests();
    platform::DeviceInfo::Reset();
    SdkFixture::TearDown();
  }
};

TEST_F(ToolsTest, IdGettersAskUntilAnAnswerIsKnown) {
  // Function pointers let one loop check the three ids, which differ in their setter, module and
  // key but must behave alike.
  struct Case {
    std::string (*get)();
    void (*set)(const std::string&);
    const char* module;
    const char* key;
  } cases[] = {{&SDKTools::GetGameId, &SDKTools::SetGameId, "config", "kd_game_id"},
               {&SDKTools::GetOpId, &SDKTools::SetOPId, "keldor", "opid"},
               {&SDKTools::GetOpGameId, &SDKTools::SetOPGameId, "keldor", "opgameid"}};
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FakeSdk::SetDirect(c.module, "getValue", SdkDirectRule{{{"key", c.key}}, {std::string(""), std::string("v")}});
    EXPECT_EQ(c.get(), "");   // empty: stored, asked again
    EXPECT_EQ(c.get(), "v");  // known: never asked again
    EXPECT_EQ(c.get(), "v");
    auto calls = FakeSdk::Calls(c.module, "getValue");
    size_t mine = 0;
    // Adds 1 for a call with exactly this key. opid and opgameid share keldor/getValue, so by the
    // third round a plain count would be 4 instead of 2.
    for (const auto& call : calls) mine += call.params == nlohmann::ordered_json{{"key", c.key}};
    EXPECT_EQ(mine, 2u);
    // A value set by hand replaces the remembered one and is returned without asking the SDK.
    c.set("5");
    EXPECT_EQ(c.get(), "5");
  }
  // With the gate closed the getters answer "" and ask again next time.
  SDKTools::ResetForTests();
  SDKManager::IsSDKInitialized = false;
  FakeSdk::ClearCalls();
  EXPECT_EQ(SDKTools::GetOpId(), "");
  SDKManager::IsSDKInitialized = true;
  // The empty answer in the script was used up in the loop, so the SDK now gives "v".
  EXPECT_EQ(SDKTools::GetOpId(), "v");
}

TEST_F(ToolsTest, ReviewIdAndEmulatorChecks) {
  // With neither id set the answer is false: two unknown ids do not count as a match.
  EXPECT_FALSE(SDKTools::IsReviewOpGameId());
  SDKTools::SetReviewOPGameId("1774");
  SDKTools::SetOPGameId("1774");
  EXPECT_TRUE(SDKTools::IsReviewOpGameId());
  SDKTools::SetOPGameId("1775");
  EXPECT_FALSE(SDKTools::IsReviewOpGameId());

  // The first two rows are real devices, one of them with a lower-case processor name. The other
  // four each differ from a real device in one point: editor, accelerometer, gyroscope or
  // processor, and one is enough.
  struct Row {
    bool editor, accel, gyro;
    const char* cpu;
    bool emulator;
  } rows[] = {{false, true, true, "ARM64 FP ASIMD", false}, {false, true, true, "armv7l", false},
              {true, true, true, "ARM64", true},            {false, false, true, "ARM64", true},
              {false, true, false, "ARM64", true},          {false, true, true, "Intel x86-64", true}};
  for (const auto& r : rows) {
    platform::App::SetIsEditor(r.editor);
    platform::DeviceInfo::SetSupportsAccelerometer(r.accel);
    platform::DeviceInfo::SetSupportsGyroscope(r.gyro);
    platform::DeviceInfo::SetProcessorType(r.cpu);
    EXPECT_EQ(SDKTools::IsEmulatorDevice(), r.emulator) << r.editor << r.accel << r.gyro << r.cpu;
  }
}

TEST(ToolsEscape, UpperEscapingTable) {
  EXPECT_EQ(SDKTools::ToUpperEscapeURL("a/b c"), "a%2Fb+c");
  EXPECT_EQ(SDKTools::ToUpperEscapeURL("()*-._~"), "()*-._~");
  // The JS variant also escapes the punctuation that the plain one keeps.
  EXPECT_EQ(SDKTools::ToUpperEscapeURLJS("()*-._~"), "%28%29%2A%2D%2E%5F%7E");
  EXPECT_EQ(SDKTools::ToUpperEscapeURLJS("a.b"), "a%2Eb");
  // The escaping works on bytes, so one character of three UTF-8 bytes becomes three groups.
  EXPECT_EQ(SDKTools::ToUpperEscapeURL("\xe4\xb8\xad"), "%E4%B8%AD");
  EXPECT_EQ(SDKTools::ToUpperEscapeURL("\x01\x7f"), "%01%7F");
  EXPECT_EQ(SDKTools::ToUpperEscapeURL("{|}"), "%7B%7C%7D");
}

// Python's quote_plus with ( ) * - . _ ~ kept is an independent oracle of the upper-case escaping.
TEST(ToolsEscape, MatchesPythonQuotePlusOnRandomBytes) {
  test_support::TempDir dir;
  // The fixed seed gives the same inputs on each run, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  std::vector<std::string> inputs;
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 0 to 11, so empty strings are part of the test.
    std::string s(rng() % 12, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 256);
    inputs.push_back(s);
  }
  // Adds each of the 256 byte values by itself, so none is left to chance.
  for (int c = 0; c < 256; ++c) inputs.push_back(std::string(1, static_cast<char>(c)));
  {
    std::ofstream f(dir.file("in.txt"));
    for (const auto& s : inputs) {
      // Inputs are written as hex, one per line, because a raw newline or zero byte would upset
      // the line format. The unsigned type matters: a byte such as 0xe4 could be negative as a
      // plain char and would then index outside kHex.
      for (unsigned char c : s) {
        static const char kHex[] = "0123456789abcdef";
        f << kHex[c >> 4] << kHex[c & 15];
      }
      f << "\n";
    }
  }
  // Python turns each hex line back into bytes and prints the escaped text. The two paths go
  // through the shell: the input as argv[1], the output by redirection.
  std::string cmd = "/usr/bin/python3 -c \"import sys,urllib.parse as u\n"
                    "for l in open(sys.argv[1]): print(u.quote_plus(bytes.fromhex(l.strip()), safe='()*-._~'))\" '" +
                    dir.file("in.txt") + "' > '" + dir.file("out.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(dir.file("out.txt"));
  std::string line;
  for (const auto& s : inputs) {
    // Output lines pair up with inputs by position, so a missing line has to stop the test. An
    // empty input gives an empty line, and an escaped newline is %0A, which keeps one line per
    // input.
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(SDKTools::ToUpperEscapeURL(s), line);
  }
}

TEST(ToolsMd5, TextAndStreamFromItsPosition) {
  EXPECT_EQ(SDKTools::CalcMD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(SDKTools::CalcMD5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'x', 'x', 'a', 'b', 'c'});
  platform::MemoryReadStream s(bytes);
  // Hashing starts at the current position: skipping the two x bytes leaves abc, hence the same
  // hash as for the text above.
  s.SetPosition(2);
  EXPECT_EQ(SDKTools::CalcMD5Hash(s, false), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(s.IsDisposed());
  s.SetPosition(5);
  // At the end of the stream no bytes are left, which gives the hash of the empty text. The flag
  // true also disposes of the stream, while false left it open.
  EXPECT_EQ(SDKTools::CalcMD5Hash(s, true), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(s.IsDisposed());
}

TEST_F(ToolsTest, ActivityCalls) {
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  SDKTools::CopyTextToClipBoard("hi \"x\"");
  auto clip = FakeSdk::Calls("tools", "copyToClipboard");
  ASSERT_EQ(clip.size(), 1u);
  // The quotes inside the text have to be escaped, or the parameters would no longer be valid
  // JSON.
  EXPECT_EQ(clip[0].paramText, R"({"value":"hi \"x\""})");

  SDKTools::CheckGoogleOBBPermissionRequest();
  auto perm = JavaRuntime::Calls(platform::kJavaActivityClass, "checkPermission");
  ASSERT_EQ(perm.size(), 1u);
  // Even a single permission is passed to Java as a string array.
  EXPECT_EQ(std::get<platform::JavaStringArray>(perm[0].args.at(0)),
            platform::JavaStringArray{"android.permission.READ_EXTERNAL_STORAGE"});
  FakeSdk::SetPermission("p.CAMERA", true);
  EXPECT_TRUE(SDKTools::HasAndroidPermission("p.CAMERA"));
  // A permission that was not scripted counts as not granted.
  EXPECT_FALSE(SDKTools::HasAndroidPermission("p.MIC"));

  FakeSdk::SetVersionCode(4021);
  const int held = JavaRuntime::LiveReferences();  // the bridge keeps its SDK object
  EXPECT_EQ(SDKTools::GetBuildVersion(), "4021");
  EXPECT_EQ(JavaRuntime::LiveReferences(), held);
  // The failure strikes in the middle of the call chain, when references have already been taken;
  // the count below must still return to the earlier level.
  JavaRuntime::FailMember("com.kd.engine.FakePackageManager", "getPackageInfo", "NameNotFound");
  EXPECT_THROW(SDKTools::GetBuildVersion(), platform::JavaException);
  EXPECT_EQ(JavaRuntime::LiveReferences(), held);  // released on the way out

  SDKTools::OpenApplication("com.other");
  EXPECT_EQ(JavaRuntime::Calls(platform::kJavaActivityClass, "openApplication").size(), 1u);
  SDKTools::Quit();
  EXPECT_TRUE(platform::App::quitRequested());

  // No activity: the failure reaches the caller.
  JavaRuntime::Reset();
  EXPECT_THROW(SDKTools::HasAndroidPermission("p"), platform::JavaException);
  EXPECT_THROW(SDKTools::Quit(), platform::JavaException);
  // Without an activity this getter answers with no value, unlike the two calls before it, which
  // throw.
  EXPECT_FALSE(SDKTools::GetWebBrowserURL().has_value());
}

class H5Test : public ToolsTest {
 protected:
  struct Result {
    // The level starts at -1, which none of the replies gives, so an untouched result cannot pass
    // for an answer.
    int calls = 0, level = -1;
    bool passed = false;
  };
  // A mini game opened at level 3 wanting 5; answers `reply`.
  SDKModule::H5WebGameManager* Open(Result& r, std::optional<std::string> reply) {
    FakeSdk::SetH5Reply(reply, 2);
    auto* mgr = platform::SceneObject::Create("game")->AddComponent<SDKModule::H5WebGameManager>();
    // These fields are set after AddComponent and must still reach the page, so the page may not
    // be opened before the first frame.
    mgr->CurLevel = 3;
    mgr->ReqLevel = 5;
    mgr->Language = "de";
    // The handler keeps a reference to r, so r has to outlive the reply.
    mgr->OnH5GameExit = Core::CallBack<int, bool>::Lambda([&r](int level, bool passed) {
      ++r.calls;
      r.level = level;
      r.passed = passed;
    });
    return mgr;
  }
};

TEST_F(H5Test, OpensThePageAndReportsTheResultOnce) {
  // A reply reads level#passed. The flag ignores case, so TRUE passes, and a missing flag, as in
  // "5", means not passed. A level that is not a number falls back to CurLevel, so "x#1" gives 3,
  // and a third part is ignored.
  struct Case {
    const char* reply;
    int level;
    bool passed;
  } cases[] = {{"12#TRUE", 12, true}, {"7#0", 7, false}, {"x#1", 3, true}, {"5", 5, false}, {"9#true#x", 9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    platform::LogCapture log;
    Result r;
    // A handle can still be asked whether the object is alive after it has been destroyed, which a
    // plain pointer could not answer.
    platform::Handle<SDKModule::H5WebGameManager> mgr = Open(r, std::string(c.reply));
    platform::Engine::StepFrames(1);
    // The object was created as "game", but after the first frame it has to be found under this
    // name.
    EXPECT_NE(platform::Engine::Find("H5WebGameManager"), nullptr);
    EXPECT_TRUE(log.Contains("H5WebGameManager::OpenH5WebGame reqlevel:5  Language:de"));
    auto open = FakeSdk::Calls();
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.back().javaMethod, "OpenH5WebGame");
    // The recorded text joins the page address, CurLevel, ReqLevel and Language in that order.
    EXPECT_EQ(open.back().paramText, "http://127.0.0.1:28081/h5game/index.html|3|5|de");
    ASSERT_TRUE(platform::Engine::StepUntil([&] { return r.calls > 0; }, 10));
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.passed, c.passed);
    // The object goes away a frame after the result, and the handler must not be called again in
    // that time.
    platform::Engine::StepFrames(1);
    EXPECT_FALSE(mgr.Alive());
    EXPECT_EQ(r.calls, 1);
    FakeSdk::ClearCalls();
  }
}

TEST_F(H5Test, OpenFailureIsLoggedAndNoResultFollows) {
  JavaRuntime::FailMember(platform::kJavaActivityClass, "OpenH5WebGame", "no page");
  platform::LogCapture log;
  Result r;
  // A reply is scripted, but since the page could not be opened it must not arrive, and the object
  // stays alive.
  platform::Handle<SDKModule::H5WebGameManager> mgr = Open(r, std::string("1#1"));
  platform::Engine::StepFrames(5);
  EXPECT_TRUE(log.Contains(platform::LogType::Exception, "no page"));
  EXPECT_EQ(r.calls, 0);
  EXPECT_TRUE(mgr.Alive());
}

TEST_F(H5Test, ThrowingResultHandlerStillDestroysTheObject) {
  FakeSdk::SetH5Reply(std::string("4#1"), 1);
  auto* mgr = platform::SceneObject::Create("game")->AddComponent<SDKModule::H5WebGameManager>();
  // The exception leaves the handler in the middle of the exit handling; destroying the object
  // must not depend on the handler returning normally.
  mgr->OnH5GameExit = Core::CallBack<int, bool>::Lambda([](int, bool) { throw std::runtime_error("game failed"); });
  platform::Handle<SDKModule::H5WebGameManager> h = mgr;
  platform::Engine::StepFrames(6);
  EXPECT_FALSE(h.Alive());
}

}  // namespace
