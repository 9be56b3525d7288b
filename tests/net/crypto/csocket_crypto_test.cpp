// The packet cipher: known vectors, the header layout, round trips, the checksum, and ranges checked before any byte changes.
#include "net/crypto/csocket_crypto.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/errors.h"

namespace Core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A table the tests make; the deployment's own never appears in the source.
CSocketCrypto::Keys TestKeys() {
  CSocketCrypto::Keys k{};
  // The entries differ from one another at the start (11, 48, 85, ...), so a wrong key index shows
  // up in the known vectors.
  for (int i = 0; i < CSocketCrypto::kKeyLength; ++i) k[i] = static_cast<std::uint8_t>((37 * i + 11) % 256);
  return k;
}

class CSocketCryptoTest : public ::testing::Test {
 protected:
  // The cipher state is static and each non-empty Crypt can move the IV, so it is set back to 0x5A
  // before each test. Without this the expected bytes would depend on test order.
  void SetUp() override { CSocketCrypto::Configure(TestKeys(), 0x5A); }
};

TEST_F(CSocketCryptoTest, KnownVectorsAndTheIvChain) {
  Bytes data{0x01, 0x02, 0x03, 0x04};
  auto h1 = CSocketCrypto::Crypt(data, 0, 4);
  // The values fit a mix of the IV and the checksum: 1+2+3+4 = 0x0A, and 0x5A holds the IV's high
  // digit 5 beside the sum's low digit A, while 0x0A ends in the IV's low digit.
  EXPECT_EQ(h1, (CSocketCrypto::Header{0x5A, 0x0A}));
  EXPECT_EQ(data, (Bytes{0x05, 0x0E, 0xD7, 0x5E}));
  EXPECT_EQ(CSocketCrypto::iv(), 0x04);  // 0x5A ^ 0x5E, the last cipher byte

  // The same plain text gives other cipher bytes, because this call starts from the IV 0x04 left
  // by the first one.
  Bytes again{0x01, 0x02, 0x03, 0x04};
  auto h2 = CSocketCrypto::Crypt(again, 0, 4);
  EXPECT_EQ(h2, (CSocketCrypto::Header{0x0A, 0x04}));
  EXPECT_EQ(again, (Bytes{0x91, 0x5E, 0xE0, 0x32}));
  EXPECT_EQ(CSocketCrypto::iv(), 0x36);
}

TEST_F(CSocketCryptoTest, DecryptRestoresAndDetectsAChangedByte) {
  const Bytes plain{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 255, 128};
  // The range sits between guard bytes.
  Bytes buf{0xEE, 0xEE, 0xEE, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 255, 128, 0xEE};
  const auto header = CSocketCrypto::Crypt(buf, 3, static_cast<std::int64_t>(plain.size()));
  // Crypt has already moved the IV on, so the Decrypt below can restore the bytes only with what
  // the header carries.
  const std::uint8_t ivAfter = CSocketCrypto::iv();
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(buf.back(), 0xEE);  // only the range is touched

  Bytes copy = buf;
  EXPECT_TRUE(CSocketCrypto::Decrypt(copy, 3, static_cast<std::int64_t>(plain.size()), header));
  EXPECT_EQ(Bytes(copy.begin() + 3, copy.end() - 1), plain);

  Bytes tampered = buf;
  tampered[5] ^= 0x10;
  EXPECT_FALSE(CSocketCrypto::Decrypt(tampered, 3, static_cast<std::int64_t>(plain.size()), header));
  EXPECT_NE(Bytes(tampered.begin() + 3, tampered.end() - 1), Bytes(buf.begin() + 3, buf.end() - 1));  // deciphered anyway
  EXPECT_EQ(CSocketCrypto::iv(), ivAfter);  // Decrypt leaves the IV alone
}

TEST_F(CSocketCryptoTest, EmptyRangeGivesTheIvAndChecksumZero) {
  Bytes data{1, 2, 3};
  // Position 3 equals the size of the buffer, which is allowed when the length is zero.
  const auto h = CSocketCrypto::Crypt(data, 3, 0);
  EXPECT_EQ(h, (CSocketCrypto::Header{0x50, 0x0A}));
  EXPECT_EQ(CSocketCrypto::iv(), 0x5A);
  EXPECT_EQ(data, (Bytes{1, 2, 3}));
  EXPECT_TRUE(CSocketCrypto::Decrypt(data, 0, 0, h));
}

TEST(CSocketCryptoChecksum, FoldsBackAndNeverExceeds255) {
  // 200 + 100 = 300 is past 255 and comes back as 511 - 300 = 211.
  EXPECT_EQ(CSocketCrypto::CalculateCheckSum(CSocketCrypto::CalculateCheckSum(0, 200), 100), 211);
  int s = 0;
  for (int i = 0; i < 256; ++i) {
    s = CSocketCrypto::CalculateCheckSum(s, 255);
    ASSERT_LE(s, 255);
    ASSERT_GE(s, 0);
  }
  // The sum alternates: 255, then 510 folds to 1, then 256 folds to 255. After an even number of
  // steps it is 1.
  EXPECT_EQ(s, 1);
  EXPECT_EQ(CSocketCrypto::RotateLeft(0x81, 3), 0x0C);
  EXPECT_EQ(CSocketCrypto::RotateRight(0x0C, 3), 0x81);
  EXPECT_EQ(CSocketCrypto::RotateLeft(0x81, 11), 0x0C);  // count mod 8
}

TEST_F(CSocketCryptoTest, BadRangesRaiseBeforeAnyByteChanges) {
  struct Case {
    std::int64_t position, len;
  };
  // The buffer has 4 bytes. {5, 0} fails although it is empty, since it starts past the end, and
  // in {1, INT64_MAX} the sum of position and length would overflow, so a check cannot simply add
  // the two.
  for (const Case c : {Case{-1, 2}, Case{0, -1}, Case{2, 3}, Case{5, 0}, Case{0, 5}, Case{1, INT64_MAX}}) {
    Bytes data{1, 2, 3, 4};
    const std::uint8_t ivBefore = CSocketCrypto::iv();
    EXPECT_THROW(CSocketCrypto::Crypt(data, c.position, c.len), ArgumentError) << c.position << "," << c.len;
    EXPECT_THROW(CSocketCrypto::Decrypt(data, c.position, c.len, CSocketCrypto::Header{0, 0}), ArgumentError);
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(CSocketCrypto::iv(), ivBefore);
  }
  Bytes data{1, 2};
  // One byte is less than the two a header has, and the check must come before the data is
  // deciphered.
  const Bytes shortHeader{0x5A};
  EXPECT_THROW(CSocketCrypto::Decrypt(data, 0, 2, shortHeader), ArgumentError);
  EXPECT_EQ(data, (Bytes{1, 2}));
}

}  // namespace
}  // namespace Core
