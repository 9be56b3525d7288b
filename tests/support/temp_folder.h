// Temporary folders and whole-file helpers for tests and benchmarks. A TempDir is a fresh folder
// below the system's temporary folder, removed with everything in it by its destructor.
// Thread-safe (no shared state); failures to make a folder throw std::runtime_error.
#pragma once

#include <string>

namespace test_support {

// A fresh folder "<tmp>/<prefix>XXXXXX"; the caller removes it. Throws when none can be made.
std::string MakeTempDir(const std::string& prefix);

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "rt_test_") : path_(MakeTempDir(prefix)) {}
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `bytes` as the whole file at `path` (its folder must exist); answers whether it did.
bool WriteFile(const std::string& path, const std::string& bytes);
// The whole file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace test_support
