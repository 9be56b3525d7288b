// Shared fixture for the engine tests: a fresh engine per test and a recorder of callbacks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/net/net_service.h"
#include "platform/base/time.h"

namespace platform::testing {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::Reset();
    Engine::Reset();
  }
  void TearDown() override {
    Engine::Reset();
    NetService::Shutdown();
  }
  // Outlives the objects of the test: their last callbacks run in TearDown.
  std::vector<std::string> log;
};

// Records each lifecycle callback as "<tag>:<Callback>" into a shared list.
class Recorder : public Component {
 public:
  explicit Recorder(std::vector<std::string>* log = nullptr, std::string tag = "r")
      : log_(log), tag_(std::move(tag)) {}
  void Note(const std::string& what) {
    if (log_) log_->push_back(tag_ + ":" + what);
  }

 protected:
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

}  // namespace platform::testing
