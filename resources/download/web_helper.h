// WebHelper::DownloadBinrary: one resumable HTTP GET of one file into fileName + ".tmp", renamed to
// fileName when the transfer succeeded and the file is whole and right.
//
// Resume: the request asks for "Range: bytes={len}-" with the temporary file's length. A 2xx
// answer whose "Content-Range" starts at that length is appended; one without "Content-Range"
// (the server sent the whole file) rewrites the temporary file from 0. A "Content-Range" that
// starts elsewhere (the temporary file belongs to another version of the file, or the server
// is confused) fails the transfer and deletes the temporary file, so the next attempt starts
// over. A 416 deletes the temporary file as well. Bodies of non-2xx answers are never written.
// The request asks for "Accept-Encoding: identity" so byte ranges stay ranges of the file; an
// answer in another coding is stopped at its first bytes, and so is a body the moment it would
// grow the file past the expected size: the transfer fails with the reason logged, and the
// temporary file (never longer than the expected size) is deleted.
// The temporary file is never opened through a symbolic link (the transfer fails instead).
//
// Checks: when the caller gives an expected size and/or MD5 (hex, any case), the temporary file
// must match them before the rename; on a mismatch it is deleted and the transfer fails. The MD5
// is computed while the body arrives, by reading the written bytes back on the thread pool in
// order (FileMd5; the resumed part once), never on the network thread; the completion waits for
// the last bytes to be hashed and then runs on the main thread.
//
// Callbacks: OnThreadFrameProgress gets byte deltas on the network thread (the resumed length
// once, then each piece); OnCompleted(success, length of the temporary file) runs exactly once on
// the main thread, also when the rename or delete fails (then with false) and when the url is not
// a valid absolute URI (then queued, with false and 0, and no request is returned).
//
// Ownership: the returned request is running; the caller may Abort it (main thread). The
// temporary file is owned by the transfer: the network thread writes it under the transfer's
// mutex, and the completion closes it under the same mutex, so an Abort never closes it under a
// running write. The temporary file survives other failures and is resumed next time.
// Thread-safety: call on the main thread (the completion is delivered there).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/callback.h"
#include "net/http/http_request.h"

namespace Core {

// What a finished file must be; an absent field is not checked.
struct DownloadExpectation {
  std::optional<std::int64_t> size;
  std::optional<std::string> md5;  // 32 hex digits

  // From a file-list line "path|md5|size" (fields that do not parse are left unchecked).
  static DownloadExpectation FromListLine(const std::string& line);
};

class WebHelper {
 public:
  WebHelper() = delete;

  static std::shared_ptr<HTTPRequest> DownloadBinrary(const std::string& url,
                                                      const std::string& fileName,
                                                      CallBack<std::int64_t> OnThreadFrameProgress,
                                                      CallBack<bool, std::int64_t> OnCompleted);
  static std::shared_ptr<HTTPRequest> DownloadBinrary(const std::string& url,
                                                      const std::string& fileName,
                                                      CallBack<std::int64_t> OnThreadFrameProgress,
                                                      CallBack<bool, std::int64_t> OnCompleted,
                                                      const DownloadExpectation& expect);
};

}  // namespace Core
