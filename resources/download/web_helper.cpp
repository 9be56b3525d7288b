#include "resources/download/web_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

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

struct Md5 {
  Md5() : ctx(EVP_MD_CTX_new()) {
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
      throw IOError("MD5 unavailable");
    }
  }
  ~Md5() { EVP_MD_CTX_free(ctx); }
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void Update(const void* data, std::size_t n) {
    if (n != 0 && EVP_DigestUpdate(ctx, data, n) != 1) throw IOError("MD5 update failed");
  }
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) throw IOError("MD5 final failed");
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
      out += kDigits[digest[i] >> 4];
      out += kDigits[digest[i] & 15];
    }
    return out;
  }
  EVP_MD_CTX* ctx;
};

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
  std::unique_ptr<Md5> md5;       // guarded by mu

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

  // Hashes the bytes already in the file (the resumed part).
  void HashExisting(std::int64_t upTo) {
    std::vector<std::uint8_t> buf(1 << 16);
    std::int64_t at = 0;
    while (at < upTo) {
      std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(upTo - at, buf.size()));
      ssize_t r = ::pread(fd, buf.data(), want, at);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) throw IOError("read failed: " + tmpName);
      md5->Update(buf.data(), static_cast<std::size_t>(r));
      at += r;
    }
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
        if (expect.md5) md5 = std::make_unique<Md5>();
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
          if (md5) HashExisting(len);
          resumed = len;
          written = len;
        }
      }
      // The file never grows past what the list says it is: the transfer stops here.
      if (expect.size && written + count > *expect.size)
        Refuse("body longer than the expected " + std::to_string(*expect.size) + " bytes");
      WriteAll(fd, data, static_cast<std::size_t>(count));
      written += count;
      if (md5) md5->Update(data, static_cast<std::size_t>(count));
    }
    // Reported outside our lock: the callback is the caller's.
    if (!progress.IsEmpty()) {
      if (resumed >= 0) progress(resumed);
      progress(count);
    }
  }

  // Main thread, once.
  void Complete(HTTPRequest& request) {
    std::int64_t length = 0;
    bool mismatched = false;
    bool checkFailed = false;
    const bool succeeded = request.IsSuccess();
    const int status = request.StatusCode();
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
          try {
            if (!md5) {  // no piece arrived: the file is empty
              md5 = std::make_unique<Md5>();
            }
            got = md5->Hex();
          } catch (const std::exception& e) {
            got = e.what();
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
                            ToString(request.State()), url));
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
  request->OnComplete = CallBack<HTTPRequest&>::Lambda([t](HTTPRequest& r) { t->Complete(r); });
  request->Send();
  return request;
}

}  // namespace Core
