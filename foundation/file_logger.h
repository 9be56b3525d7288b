// FileLogger: an engine component that copies every engine log message into "log.txt" in the app
// data folder and can export that file LZ4-compressed.
//
// On creation (the creation step) it creates or empties the file, opened for reading and
// writing with a 64 KiB write buffer, and subscribes to the engine's log-message event. Each
// message becomes one record, UTF-8 without byte-order mark, every line ending with LF:
//   "yyyy-MM-dd HH:mm:ss.fff <Type>:"   (local time, the engine's log type name)
//   the message
//   the stack trace (an empty line when there is none)
// Records reach the file when the buffer fills, at an export and when the component is
// destroyed. The file holds every line in clear text: nothing secret may be logged.
//
// Failure: when the file cannot be opened, nothing is subscribed and the engine error log gets
// "Unable to open file:" + path + LF + the reason. A failed write is reported once as an engine
// error and switches the logger off (unsubscribed, file closed); it never reaches the code that
// logged. CompressToLZ4Stream raises IOError when the file cannot be read back.
//
// Thread-safety: the engine raises the log event on whichever thread logs; records and the
// export are serialised by one mutex (the shared state's mu), so an export never interleaves
// with a write. The component itself is main-thread only.
// Ownership: the component owns the file; the event listener shares its state, so a message
// being written on another thread while the component is destroyed finds the file closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/bytes.h"
#include "platform/engine/component.h"
#include "platform/base/log.h"

namespace Core {

class FileLogger : public platform::Component {
 public:
  static constexpr const char* kFileName = "log.txt";
  static constexpr std::size_t kWriteBuffer = 64 * 1024;
  // The export covers at most this much of the end of the log.
  static constexpr std::int64_t kExportWindow = 1024 * 1024;

  FileLogger() = default;
  ~FileLogger() override;

  // Appends the LZ4 frame (1 MiB blocks, no checksums) of the last kExportWindow bytes of the
  // log to outStream. False, writing nothing, when no file is open or it is empty.
  bool CompressToLZ4Stream(Bytes& outStream);

  // A file is open and records are being written.
  bool IsOpen() const;
  // The file written, app data folder + "/log.txt".
  std::string Path() const;

  struct State;

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void Close();

  std::shared_ptr<State> state_;
};

}  // namespace Core
