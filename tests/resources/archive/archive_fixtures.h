// Test archives, made once per build tree by make_archives.py (Info-ZIP zip and Python's zipfile)
// and shared by every test process: ctest runs each case in its own process, several at once,
// so the folder is built under an exclusive file lock and marked done by a stamp file.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace archive_test {

inline std::string FixtureDir() {
  static const std::string dir = [] {
    const std::string d = std::string(RT_BINARY_DIR) + "/archive_fixtures";
    const std::string script =
        std::string(RT_SOURCE_DIR) + "/tests/resources/archive/make_archives.py";
    ::mkdir(d.c_str(), 0755);
    const int lock = ::open((d + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("fixture lock");
    struct stat scriptStat {}, stampStat {};
    const std::string stamp = d + "/done.stamp";
    const bool fresh = ::stat(stamp.c_str(), &stampStat) == 0 &&
                       ::stat(script.c_str(), &scriptStat) == 0 &&
                       stampStat.st_mtime >= scriptStat.st_mtime;
    if (!fresh) {
      const std::string cmd = "/usr/bin/python3 '" + script + "' '" + d + "' >/dev/null";
      if (std::system(cmd.c_str()) != 0) {
        ::close(lock);
        throw std::runtime_error("make_archives.py failed");
      }
      std::ofstream(stamp) << "ok\n";
    }
    ::close(lock);
    return d;
  }();
  return dir;
}

inline std::string Fixture(const std::string& name) { return FixtureDir() + "/" + name; }

inline const nlohmann::json& Expectations() {
  static const nlohmann::json j = [] {
    std::ifstream in(Fixture("expect.json"));
    return nlohmann::json::parse(in);
  }();
  return j;
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh empty folder for one test.
inline std::string ScratchDir(const std::string& name) {
  const std::string d = std::string(RT_BINARY_DIR) + "/archive_scratch_" + name + "_" +
                        std::to_string(::getpid());
  std::system(("rm -rf '" + d + "' && mkdir -p '" + d + "'").c_str());
  return d;
}

inline void RemoveDir(const std::string& d) { std::system(("rm -rf '" + d + "'").c_str()); }

// The message of the exception nested in `e`, or "" when there is none.
inline std::string InnerMessage(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    return inner.what();
  } catch (...) {
    return "?";
  }
  return "";
}

}  // namespace archive_test
