// The journal of downloaded files ("list.settings" in the hot-update folder): one list line per
// file that arrived whole and verified. The patch download pump and the on-demand downloader both
// append to it through this class, so there is one way of writing it.
//
// Writing: Open() appends (O_APPEND, no symbolic link followed) and, when a crash left the file
// ending inside a line, first ends that line so the next record stands on a line of its own;
// Append() writes the line and its '\n' with a single write(), so a record is either whole or a
// torn last line, never interleaved with another writer's, in this process or another.
// AppendLine() is Open + Append + Close for a writer that adds one record now and then.
// Reading: ReadLines() keeps whole lines only; a last line without its '\n' is the torn tail of a
// crash and is ignored.
// Paths: JournalPath() gives the one spelling of the journal of a folder ("GameRes/",
// "GameRes//" and "GameRes" all give "GameRes/list.settings").
//
// Failure: Open, Append and AppendLine answer false (with errno intact) on a file-system error;
// nothing throws.
// Thread-safety: the methods of one object are serialised by mu_; the static and free functions
// are safe from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Core {

class UpdateJournal {
 public:
  UpdateJournal() = default;
  ~UpdateJournal();
  UpdateJournal(const UpdateJournal&) = delete;
  UpdateJournal& operator=(const UpdateJournal&) = delete;

  bool Open(const std::string& path);
  bool IsOpen() const;
  // `line` must not contain '\n'.
  bool Append(std::string_view line);
  void Close();

  // Opens `path`, appends `line` and closes it again.
  static bool AppendLine(const std::string& path, std::string_view line);

  // The non-empty whole lines of the journal, by the shared line rules (platform/base/text.h);
  // empty when the file is missing or unreadable.
  static std::vector<std::string> ReadLines(const std::string& path);

  // folder + "/list.settings", with repeated and trailing separators of `folder` collapsed.
  static std::string JournalPath(const std::string& folder);

 private:
  mutable std::mutex mu_;
  int fd_ = -1;  // guarded by mu_
};

// Writes `bytes` to path + ".tmp" (created fresh, never through a symbolic link), syncs it and
// renames it over `path`, so a reader sees the old file or the new one, never a part. False on
// any failure, after removing the temporary file.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* out);

}  // namespace Core
