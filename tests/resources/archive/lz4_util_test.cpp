// The LZ4 container, cross-checked with Debian's python3-lz4 (an independent LZ4).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "foundation/errors.h"
#include "net/socket/csocket_stream.h"
#include "resources/archive/lz4_util.h"
#include "tests/resources/archive/archive_fixtures.h"

namespace Core {
namespace {

using archive_test::ReadAll;
using archive_test::WriteAll;
using Bytes = std::vector<std::uint8_t>;

// Checks LZ4Util in its two forms. The container starts with eight bytes, the uncompressed and the
// stored length as little-endian 32-bit numbers, followed by a block or, when compression gains
// nothing, the raw input; the stream form has a varint length in front of a block. Inputs come
// from the two generators here, one that shrinks well and one that does not. HeaderInt inspects
// the header, and Python passes bare blocks to and from the other LZ4 so that a mistake shared by
// compressor and decompressor cannot hide.
Bytes Compressible(std::size_t n) {
  Bytes b(n);
  // The text has 11 characters and repeats, but its values rise by one every 997 bytes, so the
  // pattern drifts slowly. Byte 997 takes index 7, an 'o', plus 1, giving 'p'.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>("table row, "[i % 11] + i / 997);
  return b;
}

Bytes Random(std::size_t n, unsigned seed) {
  // The fixed seed and the standard generator give the same bytes on each run.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// Reads four bytes from `at`, lowest first: 0x60, 0xEA, 0, 0 is 96 + 234 * 256 = 60000. The top
// byte is widened as unsigned so that its shift cannot overflow a signed int. The caller makes
// sure that the bytes exist.
std::int32_t HeaderInt(const Bytes& c, int at) {
  return static_cast<std::int32_t>(c[at] | (c[at + 1] << 8) | (c[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(c[at + 3]) << 24));
}

// Runs python3-lz4 on `in`: "decode" a raw block of `size` bytes, or "encode" one.
Bytes Python(const std::string& mode, const Bytes& in, std::size_t size = 0) {
  const std::string dir = archive_test::ScratchDir("lz4py");
  WriteAll(dir + "/in", in);
  // store_size=False gives a bare block with no length in front, which is what follows the
  // container's header.
  const std::string script =
      "import sys, lz4.block as b\n"
      "data = open(sys.argv[2], 'rb').read()\n"
      "if sys.argv[1] == 'encode':\n"
      "    out = b.compress(data, store_size=False)\n"
      "else:\n"
      "    out = b.decompress(data, uncompressed_size=int(sys.argv[3]))\n"
      "open(sys.argv[2] + '.out', 'wb').write(out)\n";
  WriteAll(dir + "/lz4check.py", Bytes(script.begin(), script.end()));
  // The size is passed in both modes, but the script reads it only when decoding.
  const std::string cmd = "/usr/bin/python3 " + dir + "/lz4check.py " + mode + " " + dir +
                          "/in " + std::to_string(size);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // The result has to be read before its directory is removed.
  Bytes out = ReadAll(dir + "/in.out");
  archive_test::RemoveDir(dir);
  return out;
}

TEST(LZ4Util, EmptyInputIsTheBareHeader) {
  const Bytes c = LZ4Util::Compress({});
  // Both lengths are zero and no block follows.
  EXPECT_EQ(c, Bytes(8, 0));
  EXPECT_EQ(LZ4Util::CompressHC({}), Bytes(8, 0));
  EXPECT_TRUE(LZ4Util::Decompress(c).empty());
}

TEST(LZ4Util, IncompressibleInputIsStoredRaw) {
  const Bytes in = Random(4096, 7);
  for (const Bytes& c : {LZ4Util::Compress(in), LZ4Util::CompressHC(in)}) {
    // An assertion, because the header reads and the comparison from byte 8 on rely on this size.
    ASSERT_EQ(c.size(), in.size() + 8);
    EXPECT_EQ(HeaderInt(c, 0), 4096);
    // Equal lengths, 4096 and 4096: the data after the header is the input itself.
    EXPECT_EQ(HeaderInt(c, 4), 4096);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), c.begin() + 8));
    EXPECT_EQ(LZ4Util::Decompress(c), in);
  }
}

TEST(LZ4Util, BlocksDecodeWithAnIndependentLZ4AndBack) {
  const Bytes in = Compressible(60000);
  for (const Bytes& c : {LZ4Util::Compress(in), LZ4Util::CompressHC(in)}) {
    ASSERT_EQ(HeaderInt(c, 0), 60000);
    // A stored length below 60000 proves that the block is really compressed, which the next check
    // needs, since raw bytes would not decode.
    ASSERT_LT(HeaderInt(c, 4), 60000);
    EXPECT_EQ(Python("decode", Bytes(c.begin() + 8, c.end()), 60000), in);
    EXPECT_EQ(LZ4Util::Decompress(c), in);
  }
  // A block from the other encoder, put into the container by hand.
  const Bytes block = Python("encode", in);
  Bytes c(8);
  c[0] = 0x60; c[1] = 0xEA;  // 60000
  // Two bytes are enough for the stored length: even the worst case for 60000 bytes, 60000 + 60000
  // / 255 + 16 = 60251, stays below 65536.
  c[4] = static_cast<std::uint8_t>(block.size());
  c[5] = static_cast<std::uint8_t>(block.size() >> 8);
  c.insert(c.end(), block.begin(), block.end());
  EXPECT_EQ(LZ4Util::Decompress(c), in);
}

TEST(LZ4Util, MalformedContainersRaise) {
  const Bytes good = LZ4Util::Compress(Compressible(5000));
  // Keeps the valid block and rewrites just the eight header bytes, so a case differs from good
  // data in its lengths alone. A stored length of -5 becomes FB FF FF FF.
  auto withHeader = [&](std::int32_t u, std::int32_t s) {
    Bytes c = good;
    for (int i = 0; i < 4; ++i) {
      c[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(u) >> (8 * i));
      c[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(s) >> (8 * i));
    }
    return c;
  };
  const auto stored = HeaderInt(good, 4);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // These are refused on the lengths alone, before decoding, hence ArgumentError. The last one
  // claims nearly 2 GiB from a small block.
  const Case argumentErrors[] = {
      {"shorter than the header", Bytes(7, 0)},
      {"negative uncompressed length", withHeader(-1, stored)},
      {"negative stored length", withHeader(5000, -5)},
      {"stored length past the data", withHeader(5000, stored + 1)},
      {"impossible expansion", withHeader(0x7FFFFFF0, stored)},
  };
  for (const Case& c : argumentErrors) {
    EXPECT_THROW(LZ4Util::Decompress(c.bytes), ArgumentError) << c.what;
  }
  // A block that decodes to another length, or not at all.
  EXPECT_THROW(LZ4Util::Decompress(withHeader(5001, stored)), IOError);
  Bytes broken = good;
  // Starts at 8 to leave the header valid, so it is the decoder that has to refuse the block.
  for (std::size_t i = 8; i < broken.size(); i += 3) broken[i] = 0xFF;
  EXPECT_THROW(LZ4Util::Decompress(broken), IOError);
}

TEST(LZ4Util, HighlyRepetitiveInputStaysWithinTheExpansionBound) {
  // The bound that refuses forged headers must not refuse what LZ4 really produces.
  const Bytes zeros(1 << 22, 0);
  const Bytes c = LZ4Util::CompressHC(zeros);
  // An LZ4 length byte adds at most 255, so 4194304 zeros still need roughly 16450 stored bytes;
  // the bound for that size must reach the full length.
  EXPECT_LE(1 << 22, LZ4Util::MaxDecodedLength(HeaderInt(c, 4)));
  EXPECT_EQ(LZ4Util::Decompress(c), zeros);
}

// A received message: varint uncompressed length, then the raw block up to the stream's length.
TEST(LZ4Util, StreamFormDecodesFromAfterTheVarintAndLeavesThePositionThere) {
  const Bytes in = Compressible(3000);
  const Bytes c = LZ4Util::Compress(in);
  CSocketStream s;
  s.WriteByte(0xAA);  // bytes before the message's position are not part of it
  // 3000 is 23 * 128 + 56, so the varint takes two bytes, 0xB8 and 0x17, and the position moves
  // from 1 to 3.
  s.WriteRawVarint32(3000);
  const std::int64_t afterVarint = s.Position();
  // Skips the container's header, because the stream form has only the varint in front of the
  // block.
  s.Write(c, 8, static_cast<std::int32_t>(c.size() - 8));
  s.SetPosition(1);
  EXPECT_EQ(LZ4Util::Decompress(s), in);
  // The block is read up to the stream's end, yet the position stays at its start; a caller that
  // wants to go on has to move it.
  EXPECT_EQ(s.Position(), afterVarint);

  CSocketStream empty;
  empty.WriteRawVarint32(0);
  empty.SetPosition(0);
  EXPECT_TRUE(LZ4Util::Decompress(empty).empty());

  // A malformed varint reads as -1; a negative or impossible length is refused before any
  // allocation, a block of the wrong length by the decoder.
  CSocketStream bad;
  // Each of the ten bytes has the continuation bit set, so the varint never ends within its
  // maximum length.
  for (int i = 0; i < 10; ++i) bad.WriteByte(0xFF);
  bad.SetPosition(0);
  EXPECT_THROW(LZ4Util::Decompress(bad), ArgumentError);
  CSocketStream negative;
  negative.WriteRawVarint32(-5);
  negative.SetPosition(0);
  EXPECT_THROW(LZ4Util::Decompress(negative), ArgumentError);
  CSocketStream huge;
  huge.WriteRawVarint32(0x7FFFFFFF);
  // Sixteen bytes cannot expand to 2147483647, so the bound refuses the claim.
  huge.Write(c, 8, 16);
  huge.SetPosition(0);
  EXPECT_THROW(LZ4Util::Decompress(huge), ArgumentError);
  CSocketStream wrong;
  // One less than the real 3000: plausible enough to pass the bound, so the mismatch appears only
  // on decoding.
  wrong.WriteRawVarint32(2999);
  wrong.Write(c, 8, static_cast<std::int32_t>(c.size() - 8));
  wrong.SetPosition(0);
  EXPECT_THROW(LZ4Util::Decompress(wrong), IOError);
}

}  // namespace
}  // namespace Core
