// Shared by the configuration tests: the binary fixtures of make_config_fixtures.py (made once per
// build tree under a file lock, as ctest runs cases in parallel processes), the row classes they
// describe, and a fixture that leaves the manager, the language maps and the editor flag clean.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/config/config_manager.h"
#include "foundation/config/lang.h"
#include "foundation/logger.h"
#include "tests/support/log_capture.h"

namespace config_test {

// Gives the configuration tests their input bytes, row classes and a clean starting state.
// FixtureDir runs the Python script when its output is missing or older than the script, and
// Fixture loads one file from that folder. The function's static keeps the check to one successful
// pass per process, while the file lock orders processes that run at once. HeroConfig and MixedRow
// tell the configuration code which column fills which member, and ConfigTest resets the global
// state around each case.
inline std::string FixtureDir() {
  static const std::string dir = [] {
    const std::string d = std::string(RT_BINARY_DIR) + "/config_fixtures";
    const std::string script = std::string(RT_SOURCE_DIR) + "/tests/support/make_config_fixtures.py";
    ::mkdir(d.c_str(), 0755);
    const int lock = ::open((d + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("fixture lock");
    struct stat scriptStat {}, stampStat {};
    const std::string stamp = d + "/done.stamp";
    // The stamp is checked with the lock held, so a process that waited for another's run finds it
    // fresh and skips the script. Editing the script makes it newer than the stamp and forces a
    // new run.
    const bool fresh = ::stat(stamp.c_str(), &stampStat) == 0 && ::stat(script.c_str(), &scriptStat) == 0 &&
                       stampStat.st_mtime >= scriptStat.st_mtime;
    if (!fresh) {
      const std::string cmd = "/usr/bin/python3 '" + script + "' '" + d + "'";
      if (std::system(cmd.c_str()) != 0) {
        ::close(lock);
        throw std::runtime_error("make_config_fixtures.py failed");
      }
      // Written only after the script succeeded, so a failed run leaves no new stamp and the next
      // process tries again. The temporary stream closes at the end of this statement, before the
      // lock is released.
      std::ofstream(stamp) << "ok\n";
    }
    ::close(lock);
    return d;
  }();
  return dir;
}

inline Core::Bytes Fixture(const std::string& name) {
  std::ifstream in(FixtureDir() + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return Core::Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::shared_ptr<Core::ByteBuffer> Buffer(Core::Bytes bytes) {
  return std::make_shared<Core::ByteBuffer>(Core::MakeBytes(std::move(bytes)));
}

// Reads two digits at a time and skips spaces between pairs: "0A ff" gives the bytes 10 and 255. A
// single digit left at the end is ignored, and std::stoi throws when a pair does not start with a
// number.
inline Core::Bytes FromHex(const std::string& hex) {
  Core::Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Writes upper-case pairs with a space between them, so 10 and 255 give "0A FF", which FromHex
// turns back into the same bytes.
inline std::string Hex(const Core::Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (auto c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

struct HeroConfig : Core::Config {
  std::string name;
  std::int32_t hp = 0;
  static void Describe(Core::ConfigClass<HeroConfig>& c) {
    c.Name("Game.HeroConfig").Field("name", &HeroConfig::name);
    CONFIG_FIELD(c, HeroConfig, hp);
  }
};

// Every column kind of mixed.bin; "power" is an Int64 column stored as Int32 and "level" an
// Int32 column stored as String.
struct MixedRow : Core::Config {
  std::string title;
  std::int32_t hp = 0;
  std::int64_t power = 0;
  float rate = 0;
  double ratio = 0;
  bool flag = false;
  char16_t letter = 0;
  std::int16_t small = 0;
  std::uint64_t big = 0;
  std::vector<std::string> tags;
  std::vector<std::uint8_t> bytes;
  std::vector<std::vector<std::int32_t>> grid;
  std::vector<std::vector<float>> curve;
  // Starts at 42 where the other numbers start at 0, so a level that was never filled in differs
  // from one read as 0.
  std::int32_t level = 42;
  static void Describe(Core::ConfigClass<MixedRow>& c) {
    c.Name("Game.MixedRow")
        .Field("title", &MixedRow::title)
        .Field("hp", &MixedRow::hp)
        .Field("power", &MixedRow::power)
        .Field("rate", &MixedRow::rate)
        .Field("ratio", &MixedRow::ratio)
        .Field("flag", &MixedRow::flag)
        .Field("letter", &MixedRow::letter)
        .Field("small", &MixedRow::small)
        .Field("big", &MixedRow::big)
        .Field("tags", &MixedRow::tags)
        .Field("bytes", &MixedRow::bytes)
        .Field("grid", &MixedRow::grid)
        .Field("curve", &MixedRow::curve)
        .Field("level", &MixedRow::level);
  }
};

// Cleaning before the case removes what earlier code in the process left behind, and cleaning
// after it protects the next. The log capture is a member, so it is bound before SetUp and still
// bound during TearDown.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    Core::ConfigManager::Reset();
    // Instance() is asked after Reset(), so the flag lands on the instance that is current once
    // the reset is done.
    Core::ConfigManager::Instance()->OpenEditorFunc = false;
    Core::Lang::languageDic.reset();
    Core::Lang::languagePackageDic.reset();
    Core::Logger::isEditor = false;
  }
  static Core::ConfigManager& M() { return *Core::ConfigManager::Instance(); }
  test_support::LogCapture log_;
};

}  // namespace config_test
