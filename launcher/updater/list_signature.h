// The detached signature of the CDN list: "list.settings.sig" beside "list.settings" holds the
// 64-byte Ed25519 signature over the list's exact bytes. The public key is a deployment setting
// (PEM text); the build carries none, and without a key every list is refused.
//
// Failure: every bad input (no key, a key that does not parse or is not Ed25519, a signature of
// the wrong length, a mismatch) answers false; nothing throws.
// Thread-safety: SetPublicKey/PublicKey and VerifyListSignature may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace updater {

class ListSignature {
 public:
  ListSignature() = delete;
  static void SetPublicKey(std::string pem);
  static std::string PublicKey();
};

bool VerifyListSignature(std::string_view list, std::string_view signature, const std::string& publicKeyPem);

}  // namespace updater
