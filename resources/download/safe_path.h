// The test every relative path from a file list, the journal or an asset url passes before it is
// joined to a local folder: it must stay inside that folder.
//
// Safe: not empty, not rooted ('/' first, or a drive letter such as "C:"), no backslash, no NUL,
// no empty segment ("a//b", a trailing '/'), and no "." or ".." segment.
// Thread-safety: a pure function.
#pragma once

#include <string_view>

namespace Core {

bool IsSafeRelativePath(std::string_view path);

}  // namespace Core
