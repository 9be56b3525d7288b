// The relative-path check every list, journal and asset path passes before it is joined to a folder.
#include "resources/download/safe_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SafePathTest, OnlyPathsThatStayInsideTheFolder) {
  using namespace std::string_literals;
  for (const std::string& ok : {"a"s, "ui/main.bytes"s, "a/b/c.d"s, "..a/b"s, "a../b"s, "a/.b"s}) {
    EXPECT_TRUE(Core::IsSafeRelativePath(ok)) << ok;
  }
  for (const std::string& bad : {""s, "/etc/passwd"s, "C:x"s, "a\\b"s, "a//b"s, "a/"s, "./a"s, "a/./b"s,
                                 "../a"s, "a/../../b"s, ".."s, "a\0b"s, "a/\0"s, "\0../x"s}) {
    EXPECT_FALSE(Core::IsSafeRelativePath(bad)) << bad;
  }
}

}  // namespace
