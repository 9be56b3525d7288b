// The list signature check: the key and the signed bytes.
#include "launcher/updater/list_signature.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "launcher/updater/update_journal.h"
#include "tests/support/temp_folder_test.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// The base class supplies the folder and the P, Put and Get helpers; only the folder's name prefix
// is set here.
class ListSignatureTest : public test_support::TempFolderTest {
 protected:
  ListSignatureTest() : TempFolderTest("updater_sig_") {}
};

// Signs with the openssl command line, verifies in process.
TEST_F(ListSignatureTest, ChecksKeyAndBytes) {
  const auto key = P("k.pem"), pub = P("k.pub"), list = P("list"), sig = P("list.sig");
  const auto other = P("o.pem"), otherPub = P("o.pub");
  Put(list, "a|0123456789abcdef0123456789abcdef|1\n");
  // Makes two key pairs but signs with the first only, so the second is a well-formed key that
  // doesn't match.
  const std::string cmd = "openssl genpkey -algorithm ed25519 -out " + key + " && openssl pkey -in " + key +
                          " -pubout -out " + pub + " && openssl pkeyutl -sign -rawin -inkey " + key +
                          " -in " + list + " -out " + sig + " && openssl genpkey -algorithm ed25519 -out " +
                          other + " && openssl pkey -in " + other + " -pubout -out " + otherPub;
  // The && chain stops at the first failure, so a missing or too old openssl fails the test here
  // and not in a later check.
  ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0);
  const std::string bytes = Get(list), signature = Get(sig), pem = Get(pub);
  ASSERT_EQ(signature.size(), 64u);
  // This must pass first: each refusal below changes a single input of this call, so the change
  // explains the result.
  EXPECT_TRUE(VerifyListSignature(bytes, signature, pem));
  std::string tampered = bytes;
  // Keeps the length the same, so only the content can give it away.
  tampered[0] = 'b';
  EXPECT_FALSE(VerifyListSignature(tampered, signature, pem));
  EXPECT_FALSE(VerifyListSignature(bytes, signature, Get(otherPub)));
  // One byte short of the 64 that ed25519 needs.
  EXPECT_FALSE(VerifyListSignature(bytes, signature.substr(0, 63), pem));
  EXPECT_FALSE(VerifyListSignature(bytes, signature, ""));
  EXPECT_FALSE(VerifyListSignature(bytes, signature, "-----BEGIN PUBLIC KEY-----\ngarbage\n"));
  // The content tool's signature verifies the same way.
  const std::string tool = std::string(RT_BINARY_DIR) + "/tools/sign_list";
  if (fs::exists(tool)) {
    // The tool takes the private key, the list and the output path, in that order.
    ASSERT_EQ(std::system((tool + " " + key + " " + list + " " + P("tool.sig")).c_str()), 0);
    EXPECT_TRUE(VerifyListSignature(bytes, Get(P("tool.sig")), pem));
  }
}

}  // namespace
}  // namespace updater
