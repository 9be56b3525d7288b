// The file-list line format shared by the built-in list, the CDN list and the journal:
// path '|' md5 '|' size, one file per line, lines separated by '\n'.
//
// Two readings of a line exist. FileAssetInfo::FromLine is the lenient one the game code has
// always seen (fields set only when there are more than two parts, an unparsable size is 0).
// ParseListLine is the strict one every line from outside goes through before the updater uses
// it: a path that is safe to join to a local folder and to put in a URL and is none of the
// updater's own files, a 32-digit MD5 and a size
// of 0 to 2^31-1 written in plain decimal. Extra '|' fields after the size are allowed and ignored.
//
// SplitListText reads lines by the shared text rules (platform/base/text.h: a leading byte-order
// mark dropped; LF, CR LF or a lone CR end a line) and drops empty lines, so a list saved with a
// BOM or CRLF line ends reads the same as a plain one.
//
// Thread-safety: pure functions and plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct FileAssetInfo {
  std::string FullStr;
  std::string Path;
  std::string MD5;
  std::int32_t Size = 0;

  static FileAssetInfo FromLine(const std::string& line);
};

// The text before the first '|' (the whole line when there is none).
std::string_view ListKey(std::string_view line);

// The non-empty lines of a list text, by the shared line rules.
std::vector<std::string> SplitListText(std::string_view text);

// Plain decimal 0..2147483647: digits only, no sign, no space, no overflow.
bool ParseListSize(std::string_view text, std::int32_t* out);

// Exactly 32 hexadecimal digits, either case.
bool IsMd5Text(std::string_view text);

// A relative, '/'-separated path with no empty, "." or ".." segment, and no backslash, ':',
// space, NUL or other control character.
bool IsSafeListPath(std::string_view path);

// A name the updater keeps for itself at the top of the hot-update folder, ignoring case: the
// journal "list.settings", the cached lists and signatures ("list.settings." + anything) and
// "VoicePackage.settings" (with its temporary file). A list entry never names one.
bool IsUpdaterOwnFile(std::string_view path);

// The line as a FileAssetInfo, or nullopt with the reason in *error (an unsafe path and an
// updater's own file are refused alike).
std::optional<FileAssetInfo> ParseListLine(std::string_view line, std::string* error);

// root joined with a safe relative path; nullopt when the path is unsafe or the normalised join
// would leave root.
std::optional<std::string> JoinInside(const std::string& root, std::string_view relative);

// Each segment percent-encoded (RFC 3986 unreserved characters kept), '/' kept between them.
std::string EncodeUrlPath(std::string_view path);

}  // namespace updater
