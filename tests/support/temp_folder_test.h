// A test fixture with a fresh folder of its own per test (named after the process and the test),
// removed afterwards, and small helpers to write and read whole files in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace test_support {

class TempFolderTest : public ::testing::Test {
 protected:
  explicit TempFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string P(const std::string& n) const { return (dir_ / n).string(); }
  static void Put(const std::string& path, const std::string& bytes) { WriteFile(path, bytes); }
  static std::string Get(const std::string& path) {
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    return ReadFile(path);
  }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

}  // namespace test_support
