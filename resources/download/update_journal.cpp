/*
 * Keeps an append-only journal of text lines and offers helpers to read or replace whole files.
 * Open() repairs an unfinished last line, Append() adds one record per call, and ReadLines() cuts
 * off whatever follows the last newline. Together they confine the damage of an interrupted write
 * to the record being written. The object's descriptor is shared state under mu_, while the file
 * helpers open and close their own.
 */
#include "resources/download/update_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/base/text.h"

namespace Core {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

UpdateJournal::~UpdateJournal() { Close(); }

bool UpdateJournal::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  // Read access is needed for the look at the last byte below.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
    char last = 0;
    // Two writers opening at once may both end a torn line: the reader drops the empty line.
    if (::pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') {
      if (!WriteAll(fd_, "\n")) return false;
    }
  }
  return true;
}

bool UpdateJournal::IsOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fd_ >= 0;
}

bool UpdateJournal::Append(std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  // A newline inside the record would read back as two records.
  if (fd_ < 0 || line.find('\n') != std::string_view::npos) return false;
  std::string record(line);
  record.push_back('\n');
  // One write() per record: with O_APPEND a regular file takes it whole.
  for (;;) {
    const ssize_t n = ::write(fd_, record.data(), record.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(record.size())) return true;
    if (n < 0) return false;
    // A short write (disk full): finish the record so the next one starts on its own line.
    return WriteAll(fd_, std::string_view(record).substr(static_cast<size_t>(n)));
  }
}

void UpdateJournal::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  // The -1 marks the journal closed, so a second Close(), such as the destructor's, does nothing.
  fd_ = -1;
}

bool UpdateJournal::AppendLine(const std::string& path, std::string_view line) {
  UpdateJournal j;
  return j.Open(path) && j.Append(line);
}

std::string UpdateJournal::JournalPath(const std::string& folder) {
  // Works on the text alone, so the folder need not exist: "data/x/../GameRes/" gives
  // "data/GameRes/list.settings".
  return (std::filesystem::path(folder) / "list.settings").lexically_normal().string();
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Cleared after the open succeeds: a file that cannot be opened leaves `out` untouched, while a
  // failed read leaves the part read so far.
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

std::vector<std::string> UpdateJournal::ReadLines(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return {};
  const auto end = text.rfind('\n');
  // For "a\nb\ntorn" the last newline is at 3, so the first 4 bytes are kept; without a newline
  // nothing is.
  std::string_view rest(text.data(), end == std::string::npos ? 0 : end + 1);
  return text::SplitLines(rest, text::EmptyLines::Drop);
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL fails if the name exists, which is why a leftover temporary file is unlinked first.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  // Synced before the rename, so the final name does not come to stand for data that has not
  // reached the disk.
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // close() stands first in the expression so that it runs even after a failed write, and its own
  // error counts as a failure.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace Core
