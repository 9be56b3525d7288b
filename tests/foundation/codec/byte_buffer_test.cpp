// The byte buffer: wire vectors, cached strings, varints, growth and seek, bounds and stored lengths.
#include "foundation/byte_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <atomic>
#include <cstdlib>
#include <new>

#include "foundation/errors.h"
#include "foundation/string_util.h"
#include "tests/support/log_capture.h"

// The largest single request made of the global allocator in this test program, so a test can
// tell a refusal before an allocation from one after it.
namespace {
// Atomic because any thread of the program may allocate. It has a constant initial value, so
// allocations made by other globals before main find it ready.
std::atomic<std::size_t> g_largestAllocation{0};
void* CountedAllocation(std::size_t n) {
  std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
  // Raises the stored maximum to n. When another thread changes the value first, the exchange
  // fails and reloads seen, and the loop ends as soon as that value is at least n. Relaxed order
  // is enough, since no other data depends on this number.
  while (n > seen && !g_largestAllocation.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
  // operator new must not return null, but malloc(0) may, so a request for zero bytes asks for
  // one. The size was recorded before this call, so a request that fails still counts.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

// These replace the allocator of the whole test program. The library's default nothrow forms call
// them and are counted too; requests for extended alignment are not.
void* operator new(std::size_t n) { return CountedAllocation(n); }
void* operator new[](std::size_t n) { return CountedAllocation(n); }
// Not inlined: where GCC inlines a replaced delete into a new-expression's clean-up it reports the
// free() as mismatched with operator new, although the replaced new allocates with malloc.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
// free does not need the size, so the sized forms drop it. They must be replaced along with the
// others, to keep every block from malloc paired with free.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace Core {
namespace {

Bytes Hex(const std::string& s) { return StringUtil::FromHexString(s); }
// ToHexString puts a separator after each byte, so the last one is cut: "80 " becomes "80". An
// empty text has none, and pop_back on it would be undefined.
std::string HexOf(const Bytes& b) {
  std::string s = StringUtil::ToHexString(b);
  if (!s.empty()) s.pop_back();
  return s;
}
// Gives the bytes that write puts into a new buffer, without the unused capacity behind them.
Bytes Written(const std::function<void(ByteBuffer&)>& write) {
  ByteBuffer b;
  write(b);
  return b.ToArray();
}
ByteBuffer Over(const std::string& hex) { return ByteBuffer(MakeBytes(Hex(hex))); }

// Expects IOError with exactly this text.
template <typename F>
void ExpectIOError(F f, const std::string& text) {
  // Catches IOError alone. An exception of another type leaves the helper and fails the test as
  // unexpected.
  try {
    f();
    ADD_FAILURE() << "no error, expected " << text;
  } catch (const IOError& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

TEST(ByteBufferVectors, LengthPrefix) {
  // The top bits of the first byte give the size: 1 means one byte with 7 bits, 01 two bytes with
  // 14, 001 four bytes with 29, highest byte first. 300 is 0x012C, and with 0x4000 added it
  // becomes 41 2C. The cases sit on both sides of each limit: 127 and 128, 16383 and 16384, and
  // the largest value, 2^29 - 1.
  struct Case {
    int value;
    const char* hex;
  } cases[] = {{0, "80"},       {127, "FF"},        {128, "40 80"},
               {300, "41 2C"},  {16383, "7F FF"},   {16384, "20 00 40 00"},
               {536870911, "3F FF FF FF"}};
  for (const Case& c : cases) {
    EXPECT_EQ(HexOf(Written([&](ByteBuffer& b) { b.WriteLength(c.value); })), c.hex);
    ByteBuffer r = Over(c.hex);
    EXPECT_EQ(r.ReadLength(), c.value);
  }
  // Just outside the range at both ends. The position must stay 0, so the value is checked before
  // a byte is written.
  for (int bad : {-1, 536870912}) {
    ByteBuffer b;
    try {
      b.WriteLength(bad);
      ADD_FAILURE();
    } catch (const ArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), "WriteLength:invalid len:" + std::to_string(bad));
    }
    EXPECT_EQ(b.Position, 0);
  }
  // 1F is 0001 1111, which begins with none of the three patterns. The message gives the byte in
  // decimal.
  ByteBuffer invalid = Over("1F");
  ExpectIOError([&] { invalid.ReadLength(); }, "invalid number:31");
  ByteBuffer cut = Over("40");
  ExpectIOError([&] { cut.ReadLength(); }, "Data out of bounds");
  EXPECT_EQ(cut.Position, 1);  // the first byte was taken
  // The reader accepts longer forms than the writer would choose: 5 fits in one byte but is also
  // read from two or four.
  EXPECT_EQ(Over("40 05").ReadLength(), 5);
  EXPECT_EQ(Over("20 00 00 05").ReadLength(), 5);
}

TEST(ByteBufferVectors, StringsAndNumbers) {
  // WriteString stores the number of UTF-16 units and then each unit, low byte first, so "ab" has
  // length 2 and four bytes of text. A missing string is written like an empty one.
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteString("ab"); })), "82 61 00 62 00");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteString(std::optional<std::string>()); })), "80");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteString("\xE4\xB8\xAD"); })), "81 2D 4E");
  // A character beyond the 16-bit range takes two units, D83D and DE00, so the length is 82.
  // WriteUTF8String counts bytes instead: the single character in the next line has length 83.
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteString("\xF0\x9F\x98\x80"); })), "82 3D D8 00 DE");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteUTF8String("\xE4\xB8\xAD"); })), "83 E4 B8 AD");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteUTF8String(""); })), "80");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteUTF8String(std::optional<std::string>()); })), "80");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteFloat(1.5f); })), "00 00 C0 3F");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteDouble(1.5); })), "00 00 00 00 00 00 F8 3F");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteFloat(-0.1f); })), "CD CC CC BD");
  // Numbers are stored low byte first, the reverse of the length prefix: 0x01020304 becomes 04 03
  // 02 01, and -2 (0xFFFE) becomes FE FF.
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) {
              b.WriteShort(-2);
              b.WriteInt(0x01020304);
              b.WriteLong(-1);
              b.WriteBoolean(true);
            })),
            "FE FF 04 03 02 01 FF FF FF FF FF FF FF FF 01");

  ByteBuffer r = Over("82 3D D8 00 DE 83 E4 B8 AD 80 FE FF FE FF 07 CD CC CC BD");
  EXPECT_EQ(r.ReadString(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(r.ReadUTF8String(), "\xE4\xB8\xAD");
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_EQ(r.ReadUShort(), 0xFFFEu);
  EXPECT_EQ(r.ReadShort(), -2);
  EXPECT_TRUE(r.ReadBoolean());  // any non-zero byte
  EXPECT_FLOAT_EQ(r.ReadFloat(), -0.1f);
}

TEST(ByteBufferVectors, CachedStrings) {
  ByteBuffer w;
  w.WriteCachedString("hp");
  w.WriteCachedString("hp");
  // Marker 00 is followed by the string itself, marker 01 by a four-byte offset to an earlier
  // copy. The offset is 1 because it points at the length byte, just behind the first marker.
  EXPECT_EQ(HexOf(w.ToArray()), "00 82 68 00 70 00 01 01 00 00 00");
  EXPECT_EQ(HexOf(Written([](ByteBuffer& b) { b.WriteCachedString(""); })), "00 80");

  ByteBuffer r(MakeBytes(w.ToArray()));
  auto first = r.ReadCachedString();
  auto second = r.ReadCachedString();
  EXPECT_EQ(*first, "hp");
  EXPECT_EQ(first.get(), second.get());  // the very same object
  // Re-reading the inline copy skips it and answers the known object.
  r.Seek(0);
  EXPECT_EQ(r.ReadCachedString().get(), first.get());
  // One byte for the marker, one for the length and four for the two units of "hp".
  EXPECT_EQ(r.Position, 6);

  test_support::LogCapture sink;
  // An unknown marker is logged and answered with an empty string instead of an exception. Only
  // the marker is consumed, so the 80 behind it is still unread.
  ByteBuffer unknown = Over("02 80");
  EXPECT_EQ(*unknown.ReadCachedString(), "");
  EXPECT_EQ(unknown.Position, 1);
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"E:ReadCachedString::Unknown Type:2"}));
}

TEST(ByteBufferVectors, BinaryStringAndVarints) {
  ByteBuffer w;
  w.WriteBinaryString("101");
  // Four bytes hold the number of characters, 3, then come a length prefix of one byte and the
  // packed bits: 1 + 4 = 5. "101" reads the same both ways, so this vector does not pin down the
  // bit order.
  EXPECT_EQ(HexOf(w.ToArray()), "03 00 00 00 81 05");
  ByteBuffer r(MakeBytes(w.ToArray()));
  BitSet bits = r.ReadBinaryString();
  // The count covers whole bytes, so three characters come back as 8 bits. The stored 3 does not
  // limit it.
  EXPECT_EQ(bits.BitCount, 8);
  EXPECT_TRUE(bits.IsTrue(0));
  EXPECT_FALSE(bits.IsTrue(1));
  EXPECT_TRUE(bits.IsTrue(2));
  EXPECT_EQ(bits.Buffer, r.Buffer());  // a view of the buffer's own array
  EXPECT_EQ(r.Position, 6);

  // Seven bits per byte, lowest group first, with the high bit set on all but the last byte. 300
  // is 2 x 128 + 44: 44 with the high bit is AC, then 02. Negative values are taken as unsigned
  // 32-bit numbers and need five bytes, not ten.
  struct V32 {
    std::int32_t v;
    const char* hex;
  } v32[] = {{127, "7F"}, {128, "80 01"}, {300, "AC 02"}, {INT32_MAX, "FF FF FF FF 07"},
             {-1, "FF FF FF FF 0F"}, {INT32_MIN, "80 80 80 80 08"}};
  for (const V32& c : v32) {
    EXPECT_EQ(HexOf(Written([&](ByteBuffer& b) { b.WriteRawVarint32(c.v); })), c.hex);
    EXPECT_EQ(Over(c.hex).ReadRawVarint32(), c.v);
    // The computed size must match what is really written, as a caller may use it to reserve space
    // or write a length first.
    EXPECT_EQ(ByteBuffer::ComputeRawVarint32Size(c.v), static_cast<int>(Hex(c.hex).size()));
  }
  struct V64 {
    std::int64_t v;
    // Nine groups carry 63 bits, so a negative 64-bit value needs a tenth byte for the top bit.
    const char* hex;
  } v64[] = {{-1, "FF FF FF FF FF FF FF FF FF 01"}, {INT64_MIN, "80 80 80 80 80 80 80 80 80 01"}, {300, "AC 02"}};
  for (const V64& c : v64) {
    EXPECT_EQ(HexOf(Written([&](ByteBuffer& b) { b.WriteRawVarInt64(c.v); })), c.hex);
    EXPECT_EQ(Over(c.hex).ReadRawVarint64(), c.v);
    EXPECT_EQ(ByteBuffer::ComputeRawVarint64Size(c.v), static_cast<int>(Hex(c.hex).size()));
  }

  test_support::LogCapture sink;
  // A 64-bit -1 read as 32 bits: the low 32 bits are kept, and the upper bytes are consumed
  // without a log line, so the next read starts in the right place.
  ByteBuffer wide = Over("FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(wide.ReadRawVarint32(), -1);
  EXPECT_EQ(wide.Position, 10);
  EXPECT_TRUE(sink.Lines().empty());

  // Ten bytes that all announce another one can be no valid number. This is logged and answered
  // with -1, not thrown, so the result alone does not tell it from a stored -1.
  ByteBuffer bad = Over("FF FF FF FF FF FF FF FF FF FF");
  EXPECT_EQ(bad.ReadRawVarint32(), -1);
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{
                              "E:Assert failed:InvalidProtocolBufferException.malformedVarint32()",
                              "E:InvalidProtocolBufferException.malformedVarint32()"}));
  // Running out of data does throw, and the position goes back to the start of the number, unlike
  // ReadLength, which has then taken its first byte.
  ByteBuffer cut = Over("FF FF");
  ExpectIOError([&] { cut.ReadRawVarint32(); }, "Data out of bounds");
  EXPECT_EQ(cut.Position, 0);
}

TEST(ByteBufferGrowth, SizesAndSeek) {
  ByteBuffer b;
  for (int i = 0; i < 33; ++i) b.WriteByte(i);
  // Capacity runs ahead of the content: after 33 bytes the array holds 65, while ToArray returns
  // just the 33 written.
  EXPECT_EQ(b.GetCapacity(), 65);
  EXPECT_EQ(b.ToArray().size(), 33u);
  EXPECT_EQ(b.ToArray()[32], 32);

  ByteBuffer s(32);
  // The end itself is a legal place to seek to, as the next write begins there; one further is
  // refused.
  s.Seek(32);
  ExpectIOError([&] { s.Seek(33); }, "Seek:invalid offset:33");
  ExpectIOError([&] { s.Seek(-1); }, "Seek:invalid offset:-1");
  ExpectIOError([] { ByteBuffer x(-1); }, "<init>: invalid Capacity:-1");
  ExpectIOError([] { ByteBuffer x{SharedBytes()}; }, "<init>: null data");

  // A position set past the end by hand: growth copies what exists and zero-fills the rest.
  ByteBuffer far(MakeBytes(Hex("01 02 03")));
  // Position is a plain field, so setting it checks nothing and the write has to cope. Bytes 3 to
  // 9 did not exist and must read as zero.
  far.Position = 10;
  far.WriteByte(9);
  const Bytes out = far.ToArray();
  ASSERT_EQ(out.size(), 11u);
  EXPECT_EQ(HexOf(out), "01 02 03 00 00 00 00 00 00 00 09");

  // The caller's array is used itself, not copied.
  auto shared = MakeBytes(Bytes(4, 0));
  ByteBuffer view(shared);
  view.WriteUByte(0xAB);
  EXPECT_EQ((*shared)[0], 0xAB);
}

// Bad positions and stored lengths never touch memory outside the array.
TEST(ByteBufferBounds, ReadsCheckPositionAndStoredLengths) {
  using Read = std::function<void(ByteBuffer&)>;
  // Covers fixed-size reads as well as those that read a length, marker or count first, because
  // each kind has to check the position before its first byte.
  const std::vector<std::pair<std::string, Read>> reads = {
      {"byte", [](ByteBuffer& b) { b.ReadByte(); }},       {"int", [](ByteBuffer& b) { b.ReadInt(); }},
      {"long", [](ByteBuffer& b) { b.ReadLong(); }},       {"double", [](ByteBuffer& b) { b.ReadDouble(); }},
      {"length", [](ByteBuffer& b) { b.ReadLength(); }},   {"string", [](ByteBuffer& b) { b.ReadString(); }},
      {"varint", [](ByteBuffer& b) { b.ReadRawVarint32(); }}, {"varint64", [](ByteBuffer& b) { b.ReadRawVarint64(); }},
      {"cached", [](ByteBuffer& b) { b.ReadCachedString(); }}, {"bits", [](ByteBuffer& b) { b.ReadBinaryString(); }},
  };
  for (const auto& [name, read] : reads) {
    // Below the start, exactly at the end of the four bytes, and the extremes of int, where adding
    // a size to the position or subtracting from it would overflow.
    for (int pos : {-1, -100000, INT_MIN, 4, INT_MAX}) {
      ByteBuffer b(MakeBytes(Hex("81 00 00 00")));
      b.Position = pos;
      // The read is captured under its own name because C++17 does not let a lambda capture a
      // structured binding directly.
      ExpectIOError([&, &read = read] { read(b); }, "Data out of bounds");
      // A refused read leaves the position as it was, even when that position is invalid.
      EXPECT_EQ(b.Position, pos) << name << " at " << pos;
    }
  }
  // Stored lengths and counts far past the end: an error, and nothing allocated from them.
  g_largestAllocation = 0;
  ExpectIOError([] { Over("3F FF FF FF 41").ReadString(); }, "Data out of bounds");
  ExpectIOError([] { Over("3F FF FF FF 41").ReadUTF8String(); }, "Data out of bounds");
  ExpectIOError([] { Over("FF FF FF FF 3F FF FF FF").ReadBinaryString(); }, "Data out of bounds");
  EXPECT_LT(g_largestAllocation.load(), std::size_t{1} << 20);
  // Back-references: at or past 2^31, past the end, or onto a bad string.
  ExpectIOError([] { Over("01 00 00 00 80").ReadCachedString(); }, "Data out of bounds");
  // The array has five bytes, so offset 9 lies past the end.
  ExpectIOError([] { Over("01 09 00 00 00").ReadCachedString(); }, "Data out of bounds");
  // Offset 5 is inside the array, but 3F there announces a length of four bytes and only one
  // exists. The reference was read in full, so the position must end up behind it.
  ByteBuffer onto = Over("01 05 00 00 00 3F");
  ExpectIOError([&] { onto.ReadCachedString(); }, "Data out of bounds");
  EXPECT_EQ(onto.Position, 5);  // back after the reference, not left at its target

  ByteBuffer neg(MakeBytes(Bytes(8, 0)));
  // Four bytes from -4 end exactly at 0, so a check of the end alone would accept this write; the
  // start has to be checked too.
  neg.Position = -4;
  ExpectIOError([&] { neg.WriteInt(1); }, "Data out of bounds");
  Bytes into(2);
  ByteBuffer few = Over("01");
  // Two different errors: too little data in the buffer is an IOError and leaves the position
  // alone, while a target range that does not fit the caller's array (1 + 2 > 2) is an
  // ArgumentError.
  ExpectIOError([&] { few.Read(into, 0, 2); }, "Data out of bounds");
  EXPECT_EQ(few.Position, 0);
  EXPECT_THROW(few.Read(into, 1, 2), ArgumentError);
}

TEST(ByteBufferStrings, RoundTripAndWriteFromOwnArray) {
  // Starts with no capacity, so growth from zero is covered too. The text of 20000 characters is
  // over 16383 and needs the four-byte length form.
  ByteBuffer b(0);
  const std::string texts[] = {"", "plain", "\xE4\xB8\xAD\xE6\x96\x87", std::string(20000, 'x'),
                               "\xF0\x9F\x98\x80 mixed"};
  for (const auto& t : texts) {
    b.WriteString(t);
    b.WriteUTF8String(t);
    b.WriteCachedString(t);
  }
  // The second write of this text becomes a back-reference, here to a copy far behind the current
  // position.
  b.WriteCachedString(texts[2]);
  const int end = b.Position;
  b.Position = 0;
  for (const auto& t : texts) {
    EXPECT_EQ(b.ReadString(), t);
    EXPECT_EQ(b.ReadUTF8String(), t);
    EXPECT_EQ(*b.ReadCachedString(), t);
  }
  EXPECT_EQ(*b.ReadCachedString(), texts[2]);
  // Reading must use up exactly what was written. A reader that took a byte too many or too few
  // would end elsewhere.
  EXPECT_EQ(b.Position, end);

  // Writing the buffer's own array into itself survives the growth that replaces it.
  ByteBuffer self(MakeBytes(Hex("01 02 03 04")));
  self.Position = 4;
  // The array is full, so this write has to grow the buffer while its source is the array being
  // replaced. The old array must stay alive until the bytes are copied.
  self.Write(*self.Buffer(), 0, 4);
  EXPECT_EQ(HexOf(self.ToArray()), "01 02 03 04 01 02 03 04");
}

}  // namespace
}  // namespace Core

namespace Core {
namespace {

// The primitives of an exported table read back from the exporter's bytes: column names as
// strings, type names and cells as cached strings (row 2's name refers back to row 1's copy).
TEST(ByteBufferVectors, ExportedTableBytes) {
  // The bytes begin with the number of columns, then a plain name and a cached type name for each,
  // then the number of rows. The cells follow, with an id of eight bytes, a cached name and a
  // four-byte number in each row.
  ByteBuffer b = Over(
      "83 82 69 00 64 00 00 85 49 00 6E 00 74 00 36 00 34 00 84 6E 00 61 00 6D 00 65 00 "
      "00 86 53 00 74 00 72 00 69 00 6E 00 67 00 82 68 00 70 00 00 85 49 00 6E 00 74 00 33 00 32 00 "
      "82 01 00 00 00 00 00 00 00 0C 00 02 00 00 83 42 00 6F 00 62 00 32 00 00 00 C7 CF "
      "02 00 00 00 00 00 00 00 09 00 02 00 01 48 00 00 00 46 00 00 00 E1 E6");
  EXPECT_EQ(b.GetCapacity(), 108);
  ASSERT_EQ(b.ReadLength(), 3);
  std::vector<std::string> columns;
  for (int i = 0; i < 3; ++i) {
    columns.push_back(b.ReadString());
    columns.push_back(*b.ReadCachedString());
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "Int64", "name", "String", "hp", "Int32"}));
  ASSERT_EQ(b.ReadLength(), 2);
  EXPECT_EQ(b.Position, 59);
  EXPECT_EQ(b.ReadLong(), 1);
  // Jumps over four bytes between the id and the name, which this test does not check. The jumps
  // to 85 and 97 work the same way.
  b.Position = 71;
  // Kept as a pointer, so that row 2 can be shown to return this very object and not an equal
  // text.
  auto bob = b.ReadCachedString();
  EXPECT_EQ(*bob, "Bob");
  EXPECT_EQ(b.ReadInt(), 50);
  EXPECT_EQ(b.Position, 83);
  b.Position = 85;
  EXPECT_EQ(b.ReadLong(), 2);
  b.Position = 97;
  EXPECT_EQ(b.ReadCachedString().get(), bob.get());  // the back-reference to offset 72
  // A back-reference takes five bytes, 97 to 101, however long the name is. The reader must go on
  // here and not behind the copy it points to.
  EXPECT_EQ(b.Position, 102);
  EXPECT_EQ(b.ReadInt(), 70);
}

}  // namespace
}  // namespace Core
