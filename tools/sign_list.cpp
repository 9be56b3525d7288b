// sign_list: signs a file list for the updater.
//
//   sign_list PRIVATE_KEY.pem list.settings [list.settings.sig]
//
// Writes the 64-byte Ed25519 signature over the list's exact bytes beside it (list + ".sig" unless
// a target is given). Make a key pair with
//   openssl genpkey -algorithm ed25519 -out list_key.pem
//   openssl pkey -in list_key.pem -pubout -out list_key.pub.pem
// and give the public half to the client as its list-key setting. Exit code 0 on success.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s PRIVATE_KEY.pem LIST [SIGNATURE]\n", argv[0]);
    return 2;
  }
  const std::string keyPath = argv[1];
  const std::string listPath = argv[2];
  const std::string sigPath = argc == 4 ? std::string(argv[3]) : listPath + ".sig";

  std::string keyPem, list;
  if (!ReadFile(keyPath, &keyPem)) {
    std::fprintf(stderr, "cannot read key %s\n", keyPath.c_str());
    return 1;
  }
  if (!ReadFile(listPath, &list)) {
    std::fprintf(stderr, "cannot read list %s\n", listPath.c_str());
    return 1;
  }
  BIO* bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!key || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
    std::fprintf(stderr, "%s is not an Ed25519 private key\n", keyPath.c_str());
    EVP_PKEY_free(key);
    return 1;
  }
  unsigned char sig[64];
  size_t sigLen = sizeof sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestSign(ctx, sig, &sigLen, reinterpret_cast<const unsigned char*>(list.data()),
                                 list.size()) == 1 &&
                  sigLen == sizeof sig;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok) {
    std::fprintf(stderr, "signing failed\n");
    return 1;
  }
  const std::string tmp = sigPath + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(sig), static_cast<std::streamsize>(sizeof sig));
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), sigPath.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", sigPath.c_str());
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
