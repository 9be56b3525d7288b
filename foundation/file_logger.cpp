/*
 * Appends engine log messages to one buffered file and reads its tail back for a compressed
 * export. Awake opens the file and subscribes a listener; the listener writes until Close, or its
 * own first failed write, ends logging. Both sides meet in State, where a null file means logging
 * has stopped, so whoever takes mu must test file before using it. State outlives Close, so a
 * closed logger still knows its path but does not open again.
 */
#include "foundation/file_logger.h"

#include <lz4frame.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/errors.h"
#include "platform/app/app.h"

namespace Core {

struct FileLogger::State {
  std::mutex mu;
  std::string path;                     // constant after Awake
  std::FILE* file = nullptr;            // guarded by mu; null when closed or failed
  std::string record;                   // guarded by mu; reused for every record
  platform::EngineLog::Token token = 0;  // guarded by mu

  ~State() {
    if (file) std::fclose(file);
  }
};

namespace {

// Writes one record; on failure closes the file and answers the reason (empty when written).
std::string WriteRecord(FileLogger::State& s, const std::string& message, const std::string& stack,
                        platform::LogType type) {
  // The caller holds mu and has checked that file is not null. Clearing keeps the string's
  // capacity, so later records seldom allocate.
  s.record.clear();
  s.record += DateTime::Now().ToString();
  s.record += ' ';
  s.record += platform::LogTypeName(type);
  s.record += ":\n";
  s.record += message;
  s.record += '\n';
  s.record += stack;
  s.record += '\n';
  // fwrite mostly fills the buffer, so a disk error may show only at a later record, and the
  // reason then concerns earlier ones too. The stream's error flag stays set, so a flush that
  // failed during an export is caught here as well.
  if (std::fwrite(s.record.data(), 1, s.record.size(), s.file) == s.record.size() && !std::ferror(s.file))
    return std::string();
  const std::string reason = std::strerror(errno != 0 ? errno : EIO);
  std::fclose(s.file);
  s.file = nullptr;
  // An empty answer means "written", so a failure must never give one.
  return reason.empty() ? std::string("write failed") : reason;
}

}  // namespace

FileLogger::~FileLogger() { Close(); }

void FileLogger::Awake() {
  if (state_) return;
  state_ = std::make_shared<State>();
  state_->path = platform::App::persistentDataPath() + "/" + kFileName;
  // fopen need not set errno on failure; clearing it keeps an older error from being reported as
  // the reason.
  errno = 0;
  std::FILE* f = std::fopen(state_->path.c_str(), "w+b");  // created or emptied, read and write
  if (f == nullptr) {
    platform::EngineLog::Error("Unable to open file:" + state_->path + "\n" +
                               std::strerror(errno != 0 ? errno : ENOENT));
    return;
  }
  // setvbuf must come before any other operation on the stream.
  std::setvbuf(f, nullptr, _IOFBF, kWriteBuffer);
  {
    // The file is in place before Subscribe, because a message may arrive on another thread before
    // Subscribe has returned.
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->file = f;
  }
  // The listener holds State weakly, so the subscription does not keep it alive; lock() pins it
  // for the length of one message.
  std::weak_ptr<State> weak = state_;
  const platform::EngineLog::Token token = platform::EngineLog::Subscribe(
      [weak](const std::string& message, const std::string& stack, platform::LogType type) {
        std::shared_ptr<State> s = weak.lock();
        if (!s) return;
        std::string failure;
        platform::EngineLog::Token drop = 0;
        {
          std::lock_guard<std::mutex> lock(s->mu);
          if (s->file == nullptr) return;
          failure = WriteRecord(*s, message, stack, type);
          // The token is still 0 if the write fails before Awake has stored it; Awake then sees
          // the null file and unsubscribes itself.
          if (!failure.empty()) drop = std::exchange(s->token, 0);
        }
        // mu is released by now: reporting the error raises a log event of its own, and a listener
        // entering again on this thread would block on the mutex it already held.
        if (!failure.empty()) {
          // Reported once: the file is closed, so no later message comes here again.
          platform::EngineLog::Unsubscribe(drop);
          platform::EngineLog::Error("FileLogger: writing " + s->path + " failed, logging to file stopped: " + failure);
        }
      });
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->file != nullptr) {
    state_->token = token;
  } else {
    platform::EngineLog::Unsubscribe(token);
  }
}

void FileLogger::OnDestroy() { Close(); }

void FileLogger::Close() {
  if (!state_) return;
  platform::EngineLog::Token token = 0;
  std::FILE* f = nullptr;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Both values are swapped out under the lock, so the second Close, from the destructor after
    // OnDestroy, finds nothing to do. A message arriving before Unsubscribe sees the null file and
    // returns.
    token = std::exchange(state_->token, 0);
    f = std::exchange(state_->file, nullptr);
    if (f != nullptr) std::fclose(f);  // flushes the buffered records
  }
  if (token != 0) platform::EngineLog::Unsubscribe(token);
}

bool FileLogger::IsOpen() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->file != nullptr;
}

std::string FileLogger::Path() const {
  return state_ ? state_->path : platform::App::persistentDataPath() + "/" + kFileName;
}

// The frame is gathered in produced and appended only when complete, so an exception midway leaves
// outStream as it was. mu is held throughout, so threads that log wait until the export ends.
bool FileLogger::CompressToLZ4Stream(Bytes& outStream) {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mu);
  std::FILE* f = state_->file;
  if (f == nullptr) return false;
  // Brings buffered records into the file; C also requires a flush or a seek between writing and
  // reading on one stream.
  if (std::fflush(f) != 0) throw IOError("FileLogger: flush failed: " + std::string(std::strerror(errno)));
  const long end = std::ftell(f);
  if (end < 0) throw IOError("FileLogger: cannot tell the write position");
  if (end == 0) return false;

  LZ4F_preferences_t prefs{};
  prefs.frameInfo.blockSizeID = LZ4F_max1MB;
  prefs.frameInfo.contentChecksumFlag = LZ4F_noContentChecksum;
  prefs.frameInfo.blockChecksumFlag = LZ4F_noBlockChecksum;
  LZ4F_cctx* ctx = nullptr;
  if (LZ4F_isError(LZ4F_createCompressionContext(&ctx, LZ4F_VERSION))) throw IOError("FileLogger: no LZ4 context");
  std::unique_ptr<LZ4F_cctx, decltype(&LZ4F_freeCompressionContext)> guard(ctx, &LZ4F_freeCompressionContext);

  constexpr std::size_t kChunk = 64 * 1024;
  // The bound allows for input LZ4 still holds from earlier calls, so this one buffer is large
  // enough for the header, each update and the end.
  Bytes out(LZ4F_compressBound(kChunk, &prefs) + LZ4F_HEADER_SIZE_MAX);
  Bytes produced;
  auto check = [](std::size_t r) {
    if (LZ4F_isError(r)) throw IOError(std::string("FileLogger: LZ4 failed: ") + LZ4F_getErrorName(r));
    return r;
  };
  std::size_t n = check(LZ4F_compressBegin(ctx, out.data(), out.size(), &prefs));
  produced.insert(produced.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));

  // With end = 3000000 the copy starts at 3000000 - 1048576 = 1951424; with end = 500000 it starts
  // at 0. The start can fall in the middle of a record.
  const long start = end > kExportWindow ? end - static_cast<long>(kExportWindow) : 0;
  // Without the seek the next record would land where reading stopped. Being declared after the
  // lock, it runs before mu is released.
  struct Restore {  // the write position goes back to the end whatever happens
    std::FILE* f;
    long end;
    ~Restore() { std::fseek(f, end, SEEK_SET); }
  } restore{f, end};
  if (std::fseek(f, start, SEEK_SET) != 0) throw IOError("FileLogger: cannot seek the log");
  std::vector<std::uint8_t> chunk(kChunk);
  long left = end - start;
  while (left > 0) {
    // For left = 100000 the reads ask for 65536 and then 34464 bytes; a short read only lowers
    // left by what came.
    const std::size_t want = static_cast<std::size_t>(std::min<long>(left, static_cast<long>(kChunk)));
    const std::size_t got = std::fread(chunk.data(), 1, want, f);
    if (got == 0) {
      if (std::ferror(f)) throw IOError("FileLogger: reading the log failed");
      break;  // a read that gives nothing ends the copy
    }
    // n is often 0, as LZ4 collects input until a 1 MiB block is full.
    n = check(LZ4F_compressUpdate(ctx, out.data(), out.size(), chunk.data(), got, nullptr));
    produced.insert(produced.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    left -= static_cast<long>(got);
  }
  // Writes out what LZ4 still holds and the end mark, without which a decoder sees a truncated
  // frame.
  n = check(LZ4F_compressEnd(ctx, out.data(), out.size(), nullptr));
  produced.insert(produced.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  outStream.insert(outStream.end(), produced.begin(), produced.end());
  return true;
}

}  // namespace Core
