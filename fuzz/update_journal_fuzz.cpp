// The update journal: any file contents give whole, non-empty lines without any line end (a torn
// last line is ignored); appending a record after any contents keeps the lines before it and makes
// the record the last line; applying the journal takes only lines that parse to a safe path whose
// file has the size the line gives.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/updater/file_list.h"
#include "launcher/updater/list_compare.h"
#include "resources/download/update_journal.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string& JournalFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/update_journal_fuzz.XXXXXX";
    Check(::mkdtemp(dir) != nullptr);
    return Core::UpdateJournal::JournalPath(dir);
  }();
  return path;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0);
  Check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
  ::close(fd);
}

void CheckLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    Check(!line.empty() && line.find_first_of("\r\n") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = JournalFile();
  WriteFile(path, data, size);
  const std::vector<std::string> before = Core::UpdateJournal::ReadLines(path);
  CheckLines(before);

  const std::string record = "a/b.bin|0123456789abcdef0123456789abcdef|10";
  Check(Core::UpdateJournal::AppendLine(path, record));
  const std::vector<std::string> after = Core::UpdateJournal::ReadLines(path);
  CheckLines(after);
  // The lines before stay; a torn last line, now ended, may stand between them and the record.
  Check(after.size() > before.size());
  Check(std::equal(before.begin(), before.end(), after.begin()));
  Check(after.back() == record);

  std::unordered_map<std::string, std::string> known;
  std::size_t dropped = 0;
  auto localSize = [](const std::string& p) -> std::optional<std::int64_t> {
    if (p.size() % 3 == 0) return std::nullopt;  // some files are missing
    return 10;
  };
  updater::ApplyJournal(known, after, localSize, &dropped);
  std::size_t withBar = 0;
  for (const std::string& line : after) withBar += line.find('|') != std::string::npos ? 1 : 0;
  Check(dropped < withBar);  // the record counts
  Check(known.at("a/b.bin") == record);
  for (const auto& [key, line] : known) {
    std::string why;
    const auto info = updater::ParseListLine(line, &why);
    Check(info && info->Path == key && info->Size == 10);
    Check(updater::IsSafeListPath(key) && !updater::IsUpdaterOwnFile(key));
    Check(std::find(after.begin(), after.end(), line) != after.end());
  }
  return 0;
}
