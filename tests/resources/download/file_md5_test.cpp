// FileMd5: the digest of a file written in pieces and read back on the thread pool (also when the
// last piece says the file is whole), and a read that fails.
#include "resources/download/file_md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/net_service.h"
#include "tests/support/temp_folder.h"

namespace download_test {
namespace {

using Core::FileMd5;

// The answer of WhenDone, waited for on this thread.
class Answer {
 public:
  std::function<void(const std::string&)> Callback() {
    return [this](const std::string& digest) {
      std::lock_guard<std::mutex> l(mu_);
      digest_ = digest;
      cv_.notify_all();
    };
  }
  std::optional<std::string> Wait() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, std::chrono::seconds(10), [&] { return digest_.has_value(); });
    return digest_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> digest_;  // guarded by mu_
};

class FileMd5Test : public ::testing::Test {
 protected:
  void TearDown() override { platform::NetService::Shutdown(); }
  test_support::TempDir dir_;
};

TEST_F(FileMd5Test, PiecesWrittenAndHashedInOrderGiveTheWholeFilesDigest) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t piece;
    std::size_t resumed;  // bytes already in the file when hashing starts
    bool whole = false;   // the last piece is said to make the file whole
  } cases[] = {
      {"empty", 0, 1, 0},
      {"one byte", 1, 1, 0},
      {"the most the asker hashes itself", FileMd5::kHashHere, 4096, 0},
      {"just under a batch", FileMd5::kBatch - 1, 8192, 0},
      {"batches and a tail, odd pieces", 3 * FileMd5::kBatch + 17, 12345, 0},
      {"resumed part first", 2 * FileMd5::kBatch + 5, 8192, FileMd5::kBatch + 3},
      {"a small file said whole by its last piece", 16384, 4096, 0, true},
      {"batches and a tail said whole", 2 * FileMd5::kBatch + 999, 65536, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(c.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
    const std::string path = dir_.file(c.name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), c.resumed), static_cast<ssize_t>(c.resumed));
    auto md5 = FileMd5::Start(fd);
    md5->HashUpTo(static_cast<std::int64_t>(c.resumed));
    for (std::size_t at = c.resumed; at < c.size; at += c.piece) {
      const std::size_t n = std::min(c.piece, c.size - at);
      ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
      md5->HashUpTo(static_cast<std::int64_t>(at + n), c.whole && at + n == c.size);
    }
    ::close(fd);  // the hasher reads through its own descriptor
    Answer answer;
    md5->WhenDone(answer.Callback());
    EXPECT_EQ(answer.Wait(), FileMd5::Of(bytes.data(), bytes.size()));
  }
}

TEST_F(FileMd5Test, AFileShorterThanSaidAnswersNoDigest) {
  const std::string path = dir_.file("short");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  auto md5 = FileMd5::Start(fd);
  ::close(fd);
  md5->HashUpTo(10);
  Answer answer;
  md5->WhenDone(answer.Callback());
  const std::optional<std::string> got = answer.Wait();
  ASSERT_TRUE(got);
  EXPECT_NE(got->find("md5 read failed"), std::string::npos) << *got;
}

}  // namespace
}  // namespace download_test
