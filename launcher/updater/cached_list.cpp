// Reading and writing the cached CDN list and its signature.
#include "launcher/updater/cached_list.h"

#include "launcher/updater/list_signature.h"
#include "launcher/updater/update_journal.h"
#include "platform/base/text.h"

namespace updater {

CachedListState ReadCachedList(const std::string& path, std::string* list) {
  std::string stored, signature;
  if (!ReadWholeFile(path, &stored)) return CachedListState::Missing;
  // The signature covers the list without the byte-order mark that WriteCachedList puts in front,
  // so the mark goes before verification.
  const std::string_view signedBytes = text::StripBom(stored);
  if (!ReadWholeFile(path + ".sig", &signature) ||
      !VerifyListSignature(signedBytes, signature, ListSignature::PublicKey()))
    return CachedListState::Unverified;
  *list = std::string(signedBytes);
  return CachedListState::Verified;
}

bool WriteCachedList(const std::string& path, std::string_view list, std::string_view signature) {
  std::string stored(text::kUtf8Bom);
  stored += list;
  // Signature first: if the list write then fails, an older list stands beside a newer signature,
  // reads as Unverified and is fetched again.
  return WriteFileAtomically(path + ".sig", signature) && WriteFileAtomically(path, stored);
}

}  // namespace updater
