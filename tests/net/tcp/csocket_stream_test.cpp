// The connection's stream codec: varints, integers in both byte orders, lengths, bad ranges.
#include "net/socket/csocket_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/net_peer.h"

namespace Core {
namespace {

using nettest::Bytes;

// Write leaves the position after the bytes it stored, so the stream is rewound for the test to
// read from the first one.
std::unique_ptr<CSocketStream> StreamOf(const Bytes& bytes) {
  auto s = std::make_unique<CSocketStream>();
  s->Write(bytes, 0, static_cast<std::int32_t>(bytes.size()));
  s->SetPosition(0);
  return s;
}

// Copies from the start of the buffer up to Length, whatever the position is, so it can be used
// right after writing and moves nothing.
Bytes Contents(CSocketStream& s) {
  return Bytes(s.GetBuffer(), s.GetBuffer() + s.Length());
}

// Each byte carries seven bits, lowest group first, with the top bit set when more follow. 300 is
// 2 * 128 + 44, giving 0x2C | 0x80 = 0xAC and then 0x02. For -1, four full groups take 28 of the
// 32 bits and leave 0x0F.
TEST(CSocketStreamTest, Varint32RoundTripsAndMatchesTheWireForm) {
  struct Case {
    std::int32_t value;
    Bytes wire;
  } cases[] = {
      {0, {0x00}},
      {5, {0x05}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {8388607, {0xFF, 0xFF, 0xFF, 0x03}},
      {8388608, {0x80, 0x80, 0x80, 0x04}},
      {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto& c : cases) {
    CSocketStream s;
    s.WriteRawVarint32(c.value);
    EXPECT_EQ(Contents(s), c.wire) << c.value;
    s.SetPosition(0);
    EXPECT_EQ(s.ReadRawVarint32(), c.value);
    EXPECT_EQ(s.Available(), 0);
  }
}

TEST(CSocketStreamTest, Varint32SkipsUpperGroupsOfA64BitValue) {
  // -1 written as a 64-bit varint: ten bytes, the last without its top bit.
  auto s = StreamOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x2A});
  EXPECT_EQ(s->ReadRawVarint32(), -1);
  // Finding the marker here shows that all ten bytes were consumed, though only the low 32 bits
  // count towards the value.
  EXPECT_EQ(s->ReadRawByte(), 0x2A);
}

TEST(CSocketStreamTest, MalformedVarintsLogAndAnswerMinusOne) {
  nettest::LogCapture log;
  auto ten = StreamOf(Bytes(10, 0x80));
  EXPECT_EQ(ten->ReadRawVarint32(), -1);
  EXPECT_EQ(ten->Position(), 10);

  // One byte more than a varint may have: reading stops after the tenth and leaves the eleventh
  // unread.
  auto eleven = StreamOf(Bytes(11, 0x80));
  EXPECT_EQ(eleven->ReadRawVarint64(), -1);
  EXPECT_EQ(eleven->Position(), 10);

  // The second text is also part of the first, so its four matches are the two assert lines plus
  // one more line for each bad varint.
  EXPECT_EQ(log.Count('E', "Assert failed:InvalidProtocolBufferException.malformedVarint()"), 2);
  EXPECT_EQ(log.Count('E', "InvalidProtocolBufferException.malformedVarint()"), 4);
}

TEST(CSocketStreamTest, Varint64ReadsTenGroups) {
  auto s = StreamOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  EXPECT_EQ(s->ReadRawVarint64(), -1);  // all 64 bits set, well formed
  // Nine empty groups cover bits 0 to 62, so the 1 in the tenth byte lands on bit 63.
  auto big = StreamOf({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
  EXPECT_EQ(static_cast<std::uint64_t>(big->ReadRawVarint64()), 1ULL << 63);
}

TEST(CSocketStreamTest, ReadsPastTheEndGiveAllBitsSet) {
  nettest::LogCapture log;
  auto s = StreamOf({0x01});
  EXPECT_EQ(s->ReadRawByte(), 0x01);
  // ReadByte can tell the end (-1) from a stored 0xFF; ReadRawByte and ReadInt cannot, as their
  // end values are also valid data.
  EXPECT_EQ(s->ReadByte(), -1);
  EXPECT_EQ(s->ReadRawByte(), 0xFF);
  EXPECT_EQ(s->ReadInt(), -1);
  // A varint at the end reads continuation bytes only: malformed.
  EXPECT_EQ(s->ReadRawVarint32(), -1);
  EXPECT_TRUE(log.Has('E', "malformedVarint"));
}

TEST(CSocketStreamTest, IntegersInBothByteOrders) {
  CSocketStream s;
  s.WriteInt(0x01020304);
  s.WriteIntLE(0x01020304);
  s.WriteInt(-2);
  // -2 is 0xFFFFFFFE in two's complement, written here with its high byte first.
  EXPECT_EQ(Contents(s), (Bytes{1, 2, 3, 4, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFE}));
  s.SetPosition(0);
  EXPECT_EQ(s.ReadInt(), 0x01020304);
  EXPECT_EQ(s.ReadIntLE(), 0x01020304);
  EXPECT_EQ(s.ReadInt(), -2);
}

TEST(CSocketStreamTest, LengthGrowsZeroFilledAndKeepsTheBuffer) {
  CSocketStream s(2048);
  EXPECT_EQ(s.Capacity(), 2048);
  s.WriteByte(0xAB);
  s.SetLength(1);
  const std::uint8_t* before = s.GetBuffer();
  s.SetLength(5);
  EXPECT_EQ(s.GetBuffer(), before);  // within the capacity: no new allocation
  EXPECT_EQ(Contents(s), (Bytes{0xAB, 0, 0, 0, 0}));
  // Shortening the stream below the position pulls the position back to the new end, here from 4
  // to 2.
  s.SetPosition(4);
  s.SetLength(2);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Available(), 0);
  s.SetLength(4096);
  EXPECT_GE(s.Capacity(), 4096);
  EXPECT_THROW(s.SetLength(-1), ArgumentError);
}

TEST(CSocketStreamTest, BadRangesAndDisposedStreamsAreRefused) {
  CSocketStream s;
  Bytes three{1, 2, 3};
  // Offset and count are checked together: 2 + 2 runs past the three bytes, although each alone
  // would fit.
  EXPECT_THROW(s.Write(three, 2, 2), std::out_of_range);
  EXPECT_THROW(s.Write(three, -1, 1), std::out_of_range);
  std::vector<std::uint8_t> out(2);
  s.Write(three, 0, 3);
  s.SetPosition(0);
  EXPECT_THROW(s.Read(out, 1, 2), std::out_of_range);
  EXPECT_EQ(s.Read(out, 0, 2), 2);
  s.Dispose();
  // A second Dispose must do no harm; afterwards reads behave as on an empty stream, while writing
  // or resizing throws.
  s.Dispose();
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.ReadByte(), -1);
  EXPECT_THROW(s.Write(three, 0, 1), InvalidOperation);
  EXPECT_THROW(s.SetLength(1), InvalidOperation);
}

}  // namespace
}  // namespace Core
