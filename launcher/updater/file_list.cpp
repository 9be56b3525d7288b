/*
 * Reads and checks the lines of file lists and turns list paths into local paths and URL paths.
 * SplitListText cuts a text into lines; a line can then go through the lenient FromLine or the
 * strict ParseListLine, which applies the path, own-file, MD5 and size checks in that order and
 * stops at the first failure. JoinInside checks the path once more before it builds a local name,
 * so it does not rely on its caller.
 */
#include "launcher/updater/file_list.h"

#include <charconv>
#include <filesystem>

#include "platform/base/text.h"
#include "resources/download/safe_path.h"

namespace updater {

FileAssetInfo FileAssetInfo::FromLine(const std::string& line) {
  FileAssetInfo info;
  info.FullStr = line;
  std::vector<std::string_view> parts;
  std::string_view rest = line;
  for (;;) {
    const auto bar = rest.find('|');
    parts.push_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  // "a|b" has two parts, so only FullStr is set; "a|b|x" sets Path and MD5 and leaves Size at 0.
  if (parts.size() > 2) {
    info.Path = std::string(parts[0]);
    info.MD5 = std::string(parts[1]);
    std::int32_t size = 0;
    if (!ParseListSize(parts[2], &size)) size = 0;
    info.Size = size;
  }
  return info;
}

std::string_view ListKey(std::string_view line) { return line.substr(0, line.find('|')); }

std::vector<std::string> SplitListText(std::string_view text) {
  return text::SplitLines(text, text::EmptyLines::Drop);
}

bool ParseListSize(std::string_view text, std::int32_t* out) {
  // Ten digits always fit the 64-bit value, so only the upper limit is left to test: 2147483647
  // passes, 2147483648 does not.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > INT32_MAX) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

bool IsMd5Text(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool IsSafeListPath(std::string_view path) {
  if (!Core::IsSafeRelativePath(path)) return false;
  // unsigned char keeps bytes from 0x80 up, as in UTF-8 names, from turning negative and failing
  // the test against 0x20.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == ' ' || c == ':' || c == '\\') return false;
  }
  return true;
}

bool IsUpdaterOwnFile(std::string_view path) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string p = lower(path);
  // The journal, the cached lists ("list.settings." + digest), their signatures and temporary
  // files, and the voice-pack list, all at the top of the hot-update folder.
  return p == "list.settings" || p.rfind("list.settings.", 0) == 0 || p == "voicepackage.settings" ||
         p == "voicepackage.settings.tmp";
}

std::optional<FileAssetInfo> ParseListLine(std::string_view line, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<FileAssetInfo> {
    if (error) *error = std::string(why) + ": " + std::string(line.substr(0, 200));
    return std::nullopt;
  };
  std::string_view fields[3];
  std::string_view rest = line;
  for (int i = 0; i < 3; ++i) {
    const auto bar = rest.find('|');
    // The first two fields must end in a bar; the third may end with the line or with a bar, after
    // which nothing more is read.
    if (bar == std::string_view::npos) {
      if (i < 2) return fail("missing field");
      fields[i] = rest;
      rest = {};
      break;
    }
    fields[i] = rest.substr(0, bar);
    rest.remove_prefix(bar + 1);
  }
  if (!IsSafeListPath(fields[0])) return fail("unsafe path");
  if (IsUpdaterOwnFile(fields[0])) return fail("updater file");
  if (!IsMd5Text(fields[1])) return fail("bad md5");
  std::int32_t size = 0;
  if (!ParseListSize(fields[2], &size)) return fail("bad size");
  FileAssetInfo info;
  info.FullStr = std::string(line);
  info.Path = std::string(fields[0]);
  info.MD5 = std::string(fields[1]);
  info.Size = size;
  return info;
}

std::optional<std::string> JoinInside(const std::string& root, std::string_view relative) {
  if (root.empty() || !IsSafeListPath(relative)) return std::nullopt;
  namespace fs = std::filesystem;
  const fs::path base = fs::path(root).lexically_normal();
  const fs::path joined = (base / fs::path(std::string(relative))).lexically_normal();
  const fs::path back = joined.lexically_relative(base);
  // For root "/a" and relative "b/c", back is "b/c"; a first part of ".." would mean a place above
  // root.
  if (back.empty() || *back.begin() == "..") return std::nullopt;
  // The answer keeps root as it was given; the normalised forms serve only the check.
  std::string out = root;
  if (out.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

std::string EncodeUrlPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      // The byte 0xE4 becomes "%E4": the high four bits, 14, pick 'E' and the low four, 4, pick
      // '4'.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace updater
