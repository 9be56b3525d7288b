// Shared fixture pieces of the SDK and launcher tests: an Android engine with the fake SDK,
// the "SDKManager" object, and a recording callback manager.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/bridge/java_bridge.h"
#include "platform/base/log.h"
#include "platform/bridge/sdk_fake.h"
#include "sdk/callback_manager.h"
#include "sdk/sdk_manager.h"

namespace sdk_test {

// SdkFixture resets the static engine, app, Java runtime and fake SDK around each test, then
// creates the "SDKManager" object on an Android platform. A test passes a RecordingManager to
// OpenGate, triggers SDK traffic, and compares the recorded answers, which is what the defaulted
// equality here is for. Calls going the other way, into Java, are read through JavaSdkCalls.
struct Answer {
  std::string module, func, result;
  bool operator==(const Answer&) const = default;
};

class RecordingManager : public OmnigateV4::ICallBackManager {
 public:
  void OnCallBack(const std::string& m, const std::string& f, const std::string& r) override {
    // Recorded before the throw, so a test can still see the call that failed.
    answers.push_back({m, f, r});
    if (throwOnCall) throw std::runtime_error("manager failed");
  }
  void OnException(int code, const std::string& msg) override { exceptions.push_back({code, msg}); }

  std::vector<Answer> answers;
  std::vector<std::pair<int, std::string>> exceptions;
  bool throwOnCall = false;
};

class SdkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::App::Reset();
    // Set after App::Reset, so the reset cannot undo it.
    platform::App::SetPlatform(platform::RuntimePlatform::Android);
    platform::JavaRuntime::Reset();
    platform::FakeSdk::Reset();
    platform::FakeSdk::Install();
    // Clears the manager's static state before the new component is added.
    SDKModule::SDKManager::ResetForTests();
    platform::SceneObject::Create("SDKManager")->AddComponent<SDKModule::SDKManager>();
  }
  void TearDown() override {
    SDKModule::SDKManager::ResetForTests();
    platform::Engine::Reset();
    platform::FakeSdk::Reset();
    platform::JavaRuntime::Reset();
    platform::App::Reset();
  }

  // Both flags set and the handshake done with `primary`.
  void OpenGate(std::shared_ptr<RecordingManager> primary) {
    SDKModule::SDKManager::InitSDK(true, primary);
    SDKModule::SDKManager::IsSDKInitialized = true;
  }

  std::vector<std::string> JavaSdkCalls() {
    std::vector<std::string> out;
    for (const auto& c : platform::JavaRuntime::Calls())
      if (c.className == platform::kSDKClass || c.member == "DoSDKInit") out.push_back(c.member);
    return out;
  }
};

}  // namespace sdk_test
