#include "resources/download/web_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "platform/base/text.h"
#include "resources/download/file_md5.h"

namespace Core {
namespace {

bool IsHex32(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The first byte position of "bytes first-last/total", or nullopt when it does not parse.
std::optional<std::int64_t> ContentRangeStart(std::string_view v) {
  v.remove_prefix(5);  // "bytes"
  while (!v.empty() && (v.front() == ' ' || v.front() == '=')) v.remove_prefix(1);
  std::int64_t first = -1;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), first);
  if (ec != std::errc() || p == v.data() || first < 0) return std::nullopt;
  return first;
}

void WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw IOError(std::string("write failed: ") + std::strerror(errno));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

std::int64_t FileLength(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

// One transfer's file state, shared by the request's callbacks.
struct Transfer {
  // constant after construction
  std::string url;
  std::string fileName;
  std::string tmpName;
  DownloadExpectation expect;
  CallBack<std::int64_t> progress;
  CallBack<bool, std::int64_t> completed;

  std::mutex mu;
  int fd = -1;                    // guarded by mu
  std::int64_t requestedFrom = 0; // guarded by mu: the Range start asked for
  bool firstPieceSeen = false;    // guarded by mu
  bool mismatch = false;          // guarded by mu: the answer cannot be appended to the file
  bool opened = false;            // guarded by mu: the temporary file was opened for this answer
  std::int64_t written = 0;       // guarded by mu: the temporary file's length while the body arrives
  std::string refused;            // guarded by mu: why the answer was stopped, when it was
  std::shared_ptr<FileMd5> md5;   // guarded by mu: hashes the file on the thread pool

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  void Open(HTTPRequest& request) {
    std::lock_guard<std::mutex> lock(mu);
    // Never through a link planted in the folder: the bytes come from the network.
    if (fd < 0) fd = ::open(tmpName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw IOError("cannot open " + tmpName + ": " + std::strerror(errno));
    opened = true;
    requestedFrom = FileLength(fd);
    ::lseek(fd, 0, SEEK_SET);
    request.SetRequestHeader("Range", "bytes=" + std::to_string(requestedFrom) + "-");
  }

  // Under mu: stops the answer (the request ends with a connection error); the temporary file is
  // deleted at completion.
  [[noreturn]] void Refuse(std::string why) {
    refused = why;
    throw IOError("Download stopped (" + why + "): " + url);
  }

  void Piece(HTTPRequest& request, const std::uint8_t* data, int count) {
    std::int64_t resumed = -1;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (fd < 0 || mismatch || !refused.empty()) return;
      if (std::to_string(request.StatusCode()).front() != '2') return;
      if (!firstPieceSeen) {
        firstPieceSeen = true;
        // Identity was asked for: a coded body is not the file, and may expand without bound.
        if (request.CompressedType()) Refuse("answer in an encoding not asked for: " + *request.CompressedType());
        if (expect.md5) md5 = FileMd5::Start(fd);
        std::string range = request.GetResponseHeader("Content-Range");
        if (range.empty() || !text::StartsWithIgnoreCase(range, "bytes")) {
          if (::ftruncate(fd, 0) != 0) throw IOError("truncate failed: " + tmpName);
          ::lseek(fd, 0, SEEK_SET);
          written = 0;
        } else {
          std::optional<std::int64_t> start = ContentRangeStart(range);
          std::int64_t len = FileLength(fd);
          // A compressed range is a range of the compressed form, not of the file.
          if (!start || *start != len || len != requestedFrom || request.CompressedType()) {
            mismatch = true;
            return;
          }
          ::lseek(fd, 0, SEEK_END);
          if (md5) md5->HashUpTo(len);  // the resumed part, read back on the thread pool
          resumed = len;
          written = len;
        }
      }
      // The file never grows past what the list says it is: the transfer stops here.
      if (expect.size && written + count > *expect.size)
        Refuse("body longer than the expected " + std::to_string(*expect.size) + " bytes");
      WriteAll(fd, data, static_cast<std::size_t>(count));
      written += count;
      // The list's size reached: the file is whole, its digest can be made now.
      if (md5) md5->HashUpTo(written, expect.size && written == *expect.size);
    }
    // Reported outside our lock: the callback is the caller's.
    if (!progress.IsEmpty()) {
      if (resumed >= 0) progress(resumed);
      progress(count);
    }
  }

  // How the request ended, taken in its OnComplete (the request is disposed right after).
  struct Outcome {
    bool succeeded = false;
    int status = 0;
    std::string state;
  };

  // Main thread, once: finishes at once, or, when the MD5 must be checked, as soon as the
  // thread pool has hashed the last bytes (then queued back to the main thread).
  static void Complete(const std::shared_ptr<Transfer>& t, HTTPRequest& request) {
    Outcome o{request.IsSuccess(), request.StatusCode(), ToString(request.State())};
    std::shared_ptr<FileMd5> hasher;
    {
      std::lock_guard<std::mutex> lock(t->mu);
      if (o.succeeded && t->expect.md5 && !t->mismatch && t->refused.empty()) hasher = t->md5;
    }
    if (!hasher) {
      t->Finish(o, std::nullopt);
      return;
    }
    hasher->WhenDone([t, o](const std::string& digest) {
      if (ThreadHelper::IsMainThread()) {
        t->Finish(o, digest);
        return;
      }
      ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([t, o, digest]() { t->Finish(o, digest); }));
    });
  }

  // Main thread, once. `digest`: the MD5 of the file's bytes, when it was computed.
  void Finish(const Outcome& o, const std::optional<std::string>& digest) {
    std::int64_t length = 0;
    bool mismatched = false;
    bool checkFailed = false;
    const bool succeeded = o.succeeded;
    const int status = o.status;
    std::string why;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (fd >= 0) {
        // A 2xx answer with an empty body is an empty file, not the bytes left from before.
        if (succeeded && !firstPieceSeen && !mismatch && status != 206) {
          if (::ftruncate(fd, 0) != 0) checkFailed = true;
        }
        length = FileLength(fd);
        ::close(fd);
        fd = -1;
      }
      mismatched = mismatch;
      if (!refused.empty()) {
        checkFailed = true;
        why = refused;
      }
      // The body went nowhere (the temporary file could not be opened): never a success, and
      // never a rename of whatever sits under the temporary name.
      if (succeeded && !opened) {
        checkFailed = true;
        why = "temporary file not opened";
      }
      if (succeeded && !mismatched && !checkFailed) {
        if (expect.size && *expect.size != length) {
          checkFailed = true;
          why = "size " + std::to_string(length) + " != " + std::to_string(*expect.size);
        } else if (expect.md5) {
          std::string got;
          if (digest) {
            got = *digest;
          } else if (!md5) {  // no piece arrived: the file is empty
            got = FileMd5::Of("", 0);
          } else {
            got = "md5 not computed";
          }
          if (got != text::ToLower(*expect.md5)) {
            checkFailed = true;
            why = "md5 " + got + " != " + text::ToLower(*expect.md5);
          }
        }
      }
      md5.reset();
    }
    std::error_code ec;
    if (succeeded && !mismatched && !checkFailed) {
      bool ok = true;
      try {
        if (std::filesystem::exists(fileName, ec)) std::filesystem::remove(fileName);
        std::filesystem::rename(tmpName, fileName);
      } catch (const std::exception& e) {
        Logger::LogError(std::string("Download install failed: ") + e.what());
        ok = false;
      }
      completed(ok, length);
      return;
    }
    if (status == 416 || mismatched || (checkFailed && opened)) {
      std::filesystem::remove(tmpName, ec);  // the next attempt starts from 0
    } else if (std::filesystem::is_symlink(std::filesystem::symlink_status(tmpName, ec))) {
      std::filesystem::remove(tmpName, ec);  // the link itself, so the next attempt can open the name
    }
    if (mismatched) {
      Logger::LogError("Download range does not continue the temporary file: " + url);
    }
    if (checkFailed) Logger::LogError("Download check failed (" + why + "): " + url);
    Logger::LogError(Format("Download Failed ({0}) " + std::string("\n") + "{1}",
                            o.state, url));
    completed(false, length);
  }
};

}  // namespace

DownloadExpectation DownloadExpectation::FromListLine(const std::string& line) {
  DownloadExpectation e;
  std::size_t a = line.find('|');
  if (a == std::string::npos) return e;
  std::size_t b = line.find('|', a + 1);
  std::string_view md5 = std::string_view(line).substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (IsHex32(md5)) e.md5 = std::string(md5);
  if (b != std::string::npos) {
    std::string_view size = std::string_view(line).substr(b + 1);
    std::size_t c = size.find('|');
    if (c != std::string_view::npos) size = size.substr(0, c);
    while (!size.empty() && (size.back() == '\r' || size.back() == ' ')) size.remove_suffix(1);
    std::int64_t n = -1;
    auto [p, ec] = std::from_chars(size.data(), size.data() + size.size(), n);
    if (ec == std::errc() && p == size.data() + size.size() && n >= 0) e.size = n;
  }
  return e;
}

std::shared_ptr<HTTPRequest> WebHelper::DownloadBinrary(const std::string& url,
                                                        const std::string& fileName,
                                                        CallBack<std::int64_t> OnThreadFrameProgress,
                                                        CallBack<bool, std::int64_t> OnCompleted) {
  return DownloadBinrary(url, fileName, std::move(OnThreadFrameProgress), std::move(OnCompleted),
                         DownloadExpectation{});
}

std::shared_ptr<HTTPRequest> WebHelper::DownloadBinrary(const std::string& url,
                                                        const std::string& fileName,
                                                        CallBack<std::int64_t> OnThreadFrameProgress,
                                                        CallBack<bool, std::int64_t> OnCompleted,
                                                        const DownloadExpectation& expect) {
  auto t = std::make_shared<Transfer>();
  t->url = url;
  t->fileName = fileName;
  t->tmpName = fileName + ".tmp";
  t->expect = expect;
  t->progress = std::move(OnThreadFrameProgress);
  t->completed = std::move(OnCompleted);

  std::shared_ptr<HTTPRequest> request;
  try {
    std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    request = HTTPRequest::Create(url);
    request->SetRequestHeader("Accept-Encoding", "identity");
  } catch (const std::exception& e) {
    Logger::LogError(Format("Download Failed ({0}) " + std::string("\n") + "{1}", e.what(), url));
    ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([t] { t->completed(false, 0); }));
    return nullptr;
  }
  HTTPRequest* raw = request.get();  // the callbacks are owned by the request: it outlives them
  request->OnThreadBeforeRequest = CallBack<HTTPRequest&>::Lambda([t](HTTPRequest& r) { t->Open(r); });
  request->OnThreadFrameProgress = CallBack<std::uint8_t*, int, int>::Lambda(
      [t, raw](std::uint8_t* buf, int off, int count) { t->Piece(*raw, buf + off, count); });
  request->OnComplete = CallBack<HTTPRequest&>::Lambda([t](HTTPRequest& r) { Transfer::Complete(t, r); });
  request->Send();
  return request;
}

}  // namespace Core
