// The seekable byte stream the engine reads asset bundles from, and the stream type handed to
// game code for raw packaged files.
//
// The engine takes ownership of a stream given to AssetBundle::LoadFromStream(Async) and calls
// Dispose() on it when the bundle is unloaded or when the load fails; after that it never reads
// the stream again. Whoever else holds a stream disposes it.
//
// Reading: Read(buffer, offset, count) reads up to `count` bytes into buffer[offset, offset +
// count) at Position() and advances it by the number read; 0 means the end (or a position at or
// past Length()). A short read is not the end: callers loop. Arguments that leave the buffer (a
// negative offset or count, offset + count > buffer.size()) raise std::out_of_range before any
// byte is read. Seek may go past the end; the next read then answers 0.
//
// Errors: a failed read raises; the message says why. Write, Flush and SetLength of a read-only
// stream raise std::runtime_error (subclasses choose the text). Any operation but Dispose on a
// disposed stream is the subclass's to define (the ones here raise std::runtime_error).
//
// Thread-safety: a stream is read by one thread at a time (the engine's loader thread for an
// asynchronous load, the main thread for a blocking one); subclasses that share a file between
// streams lock it themselves. Dispose() is idempotent and may race with nothing but itself.
//
// Subclasses implement ReadCore and Dispose(bool); a subclass whose object may be destroyed
// without Dispose() must release its resources in its own destructor. A subclass's Dispose(bool)
// hides Dispose() for callers holding the subclass type: add `using Stream::Dispose;`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };

class Stream {
 public:
  Stream() = default;
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual bool CanRead() const = 0;
  virtual bool CanSeek() const = 0;
  virtual bool CanWrite() const = 0;
  virtual std::int64_t Length() const = 0;
  virtual std::int64_t Position() const = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  virtual void Flush() = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual void SetLength(std::int64_t length) = 0;
  virtual void Write(std::span<const std::uint8_t> buffer, std::int32_t offset,
                     std::int32_t count) = 0;

  // Validates the arguments against the buffer, then ReadCore(buffer.data() + offset, count).
  std::int32_t Read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t count);

  // Reads until `count` bytes are in or the stream ends; returns the number read.
  std::int32_t ReadFully(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t count);

  // Runs Dispose(true) the first time; later calls do nothing.
  void Dispose();
  bool IsDisposed() const { return disposed_.load(std::memory_order_acquire); }

 protected:
  // `dst` holds room for `count` (> 0) bytes.
  virtual std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) = 0;
  virtual void Dispose(bool disposing) = 0;

 private:
  std::atomic<bool> disposed_{false};
};

// The common part of the read-only streams below: a length the subclass sets at construction and a
// position that Seek and SetPosition may move anywhere (reads outside [0, Length()) answer 0).
// Write, Flush and SetLength raise std::runtime_error "Stream is read-only".
class ReadOnlyStream : public Stream {
 public:
  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  bool CanWrite() const override { return false; }
  std::int64_t Length() const override { return length_; }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override { position_ = position; }
  void Flush() override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetLength(std::int64_t length) override;
  void Write(std::span<const std::uint8_t> buffer, std::int32_t offset,
             std::int32_t count) override;

 protected:
  std::int64_t length_ = 0;
  std::int64_t position_ = 0;
};

// A read-only stream over bytes it shares. Used for built-in files read into memory and by tests.
// Dispose drops the bytes; a read after it raises std::runtime_error.
class MemoryReadStream final : public ReadOnlyStream {
 public:
  explicit MemoryReadStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  explicit MemoryReadStream(std::vector<std::uint8_t> bytes);

  using Stream::Dispose;

 protected:
  std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override;
  void Dispose(bool disposing) override;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// A read-only stream over a file of the local file system, opened at construction
// (std::runtime_error "File Not found:" + path when it cannot be opened). Dispose closes it.
class FileReadStream final : public ReadOnlyStream {
 public:
  explicit FileReadStream(const std::string& path);
  ~FileReadStream() override;

  using Stream::Dispose;

 protected:
  std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override;
  void Dispose(bool disposing) override;

 private:
  int fd_ = -1;
};

}  // namespace platform
