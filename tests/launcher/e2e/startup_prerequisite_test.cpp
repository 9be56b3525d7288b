// The start-up tests' prerequisites: a missing one skips the test on a workstation and fails it under CI.
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/launcher/e2e/startup_fixture.h"

namespace {

void RequireMissingContent() { STARTUP_REQUIRE(false, "sample content unavailable"); }

TEST(StartupPrerequisiteTest, AMissingOneFailsUnderCi) {
  const char* was = std::getenv("CI");
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("CI", "true", 1);
  EXPECT_FATAL_FAILURE(RequireMissingContent(), "sample content unavailable (required under CI)");
  if (saved) {
    ::setenv("CI", saved->c_str(), 1);
  } else {
    ::unsetenv("CI");
  }
}

}  // namespace
