// The cached CDN list: stored with a byte-order mark, counted only while its signature verifies.
#include "launcher/updater/cached_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "launcher/updater/list_signature.h"
#include "tests/support/temp_folder_test.h"

namespace updater {
namespace {

// Each test runs with its own ed25519 key pair and a signed kList. The public half goes into
// ListSignature, which is process-wide state, so SetUp and TearDown must stay paired.
class CachedListTest : public test_support::TempFolderTest {
 protected:
  CachedListTest() : TempFolderTest("updater_cache_") {}
  void SetUp() override {
    TempFolderTest::SetUp();
    const std::string key = P("k.pem"), pub = P("k.pub");
    Put(P("list"), kList);
    // The three commands are joined by &&, so a zero status means the key pair and the signature
    // all exist. The signature covers kList as it stands, without a byte-order mark.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key + " && openssl pkey -in " + key +
                           " -pubout -out " + pub + " && openssl pkeyutl -sign -rawin -inkey " + key + " -in " +
                           P("list") + " -out " + P("list.sig") + " 2>/dev/null")
                              .c_str()),
              0);
    ListSignature::SetPublicKey(Get(pub));
  }
  void TearDown() override {
    // The key is static and would otherwise outlive this test and reach the next one in the
    // process.
    ListSignature::SetPublicKey("");
    TempFolderTest::TearDown();
  }
  static constexpr const char* kList = "a|0123456789abcdef0123456789abcdef|1\r\n";
};

TEST_F(CachedListTest, ReadsBackOnlyWhatStillVerifies) {
  const std::string cache = P("list.settings.0123");
  const std::string signature = Get(P("list.sig"));
  struct Case {
    const char* name;
    std::function<void()> change;  // what happens to the stored cache before it is read
    CachedListState state;
  } cases[] = {
      {"as written", [] {}, CachedListState::Verified},
      {"no list", [&] { std::filesystem::remove(cache); }, CachedListState::Missing},
      {"no signature", [&] { std::filesystem::remove(cache + ".sig"); }, CachedListState::Unverified},
      {"list changed", [&] { Put(cache, "\xEF\xBB\xBF" "b|0123456789abcdef0123456789abcdef|1\r\n"); },
       CachedListState::Unverified},
      {"mark dropped", [&] { Put(cache, kList); }, CachedListState::Verified},
      {"another key", [&] { ListSignature::SetPublicKey(""); }, CachedListState::Unverified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing list and signature afresh for each case undoes what the previous change removed or
    // overwrote.
    ASSERT_TRUE(WriteCachedList(cache, kList, signature));
    // The stored file starts with the three mark bytes, which the signature doesn't cover. Reading
    // therefore has to drop them before verifying, and a cache without them verifies too.
    EXPECT_EQ(Get(cache), std::string("\xEF\xBB\xBF") + kList);
    const std::string key = ListSignature::PublicKey();
    c.change();
    std::string list = "untouched";
    EXPECT_EQ(ReadCachedList(cache, &list), c.state);
    // The output string is filled only on Verified; a missing or unverified cache leaves the
    // caller's value alone.
    EXPECT_EQ(list, c.state == CachedListState::Verified ? std::string(kList) : "untouched");
    // Undoes the case that clears the key, so a case added after it still starts from a valid one.
    ListSignature::SetPublicKey(key);
  }
  EXPECT_FALSE(WriteCachedList(P("no/such/folder/list"), kList, signature));
}

}  // namespace
}  // namespace updater
