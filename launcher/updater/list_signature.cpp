/*
 * Keeps one process-wide PEM key behind a mutex and checks a list against its detached signature
 * with OpenSSL. The check works on the key passed to it and does not read the stored one, so a
 * caller fetches that with PublicKey and hands it over.
 */
#include "launcher/updater/list_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <mutex>

namespace updater {
namespace {

std::mutex g_mu;
std::string g_key;  // guarded by g_mu

}  // namespace

void ListSignature::SetPublicKey(std::string pem) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_key = std::move(pem);
}

std::string ListSignature::PublicKey() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_key;
}

bool VerifyListSignature(std::string_view list, std::string_view signature, const std::string& publicKeyPem) {
  if (publicKeyPem.empty() || signature.size() != 64) return false;
  // The BIO reads the string's memory in place, so publicKeyPem has to stay alive until BIO_free.
  BIO* bio = BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size()));
  if (!bio) return false;
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return false;
  bool ok = false;
  if (EVP_PKEY_id(key) == EVP_PKEY_ED25519) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest stays null because Ed25519 does its own hashing, which also rules out feeding the
    // list in pieces.
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
      ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(list.data()), list.size()) == 1;
    }
    EVP_MD_CTX_free(ctx);
  }
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace updater
