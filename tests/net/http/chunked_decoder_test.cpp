// The chunked body decoder: the same answers fed one byte at a time, in odd cuts and all at once.
#include "net/http/chunked_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::ChunkedDecoder;
using Status = ChunkedDecoder::Status;

// What Feed saw by the time the decoder stopped. With NeedMore or Error, body may hold data
// delivered before the stop, so the test compares it only with Done.
struct Outcome {
  Status status = Status::NeedMore;
  std::string body;
  std::size_t end = 0;  // with Done: the offset just past the body
  std::string error;
  bool badChunkEnd = false;
  std::int64_t announced = 0;
};

// Feeds `wire` in pieces of `cut` bytes (0: all at once) until the decoder stops.
Outcome Feed(const std::string& wire, std::size_t cut) {
  ChunkedDecoder d;
  Outcome o;
  const auto* base = reinterpret_cast<const std::uint8_t*>(wire.data());
  std::size_t offset = 0;
  // An empty wire still goes round once, so that Decode is also called with no bytes. The break at
  // the end of the loop then stops it.
  while (offset < wire.size() || wire.empty()) {
    const std::size_t n = cut == 0 ? wire.size() - offset : std::min(cut, wire.size() - offset);
    // Each piece in a buffer of its own: the decoder must not keep pointers into old ones.
    std::vector<std::uint8_t> piece(base + offset, base + offset + n);
    const std::uint8_t* at = piece.data();
    const std::uint8_t* end = piece.data() + piece.size();
    // Decode hands out one run of data per call and moves at forward, so it is called until it
    // returns something other than Data. One piece may hold several chunks.
    for (;;) {
      const std::uint8_t* data = nullptr;
      std::size_t size = 0;
      o.status = d.Decode(&at, end, &data, &size);
      if (o.status != Status::Data) break;
      // Data is given as a pointer into the caller's piece, not as a copy, so it has to be used
      // before the piece goes away.
      EXPECT_TRUE(data >= piece.data() && data + size <= end);
      o.body.append(reinterpret_cast<const char*>(data), size);
    }
    const std::size_t used = static_cast<std::size_t>(at - piece.data());
    if (o.status == Status::NeedMore) {
      // The decoder must take in everything before it asks for more. Bytes left over here would be
      // lost, as the next piece starts at offset + n.
      EXPECT_EQ(used, n);  // a partial line is the decoder's
    }
    // The pieces before this one were used up in full, so their total plus the part used here is
    // the offset in the wire. With "3\r\nabc\r\n0\r\n\r\nHTTP/1.1" that is 8 + 5 = 13, where the
    // next message starts.
    if (o.status == Status::Done) o.end = offset + used;
    if (o.status != Status::NeedMore || wire.empty()) break;
    offset += n;
  }
  o.error = d.error();
  o.badChunkEnd = d.BadChunkEnd();
  o.announced = d.Announced();
  return o;
}

TEST(ChunkedDecoder, SameOutcomeHoweverTheBytesAreCut) {
  // Size lines may have up to 16 digits, leading zeros included. The value is checked as digits
  // arrive: a run of 1s is already too large at the ninth, 0x111111111, long before the length
  // rule applies. Extensions and trailers are refused.
  struct Case {
    const char* name;
    std::string wire;
    Status status;
    std::string body;   // with Done
    std::size_t end;    // with Done
    std::string error;  // with Error
  } cases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", Status::Done, "hello world", 26, ""},
      {"empty body", "0\r\n\r\n", Status::Done, "", 5, ""},
      {"hex cases and leading zeros", "0000000A\r\n0123456789\r\na\r\nabcdefghij\r\n00\r\n\r\n", Status::Done,
       "0123456789abcdefghij", 43, ""},
      {"bytes past the body are not its", "3\r\nabc\r\n0\r\n\r\nHTTP/1.1", Status::Done, "abc", 13, ""},
      {"CR LF bytes inside the data", "4\r\n\r\n\r\n\r\n0\r\n\r\n", Status::Done, "\r\n\r\n", 14, ""},
      {"sixteen digits", "000000000000000" "1\r\nx\r\n0\r\n\r\n", Status::Done, "x", 26, ""},
      {"partial body", "5\r\nhel", Status::NeedMore, "", 0, ""},
      {"partial size line", "5\r", Status::NeedMore, "", 0, ""},
      {"nothing yet", "", Status::NeedMore, "", 0, ""},
      {"not hexadecimal", "zz\r\nhello\r\n0\r\n\r\n", Status::Error, "", 0, "Chunk size: not hexadecimal"},
      {"an extension", "5;x=1\r\nhello\r\n0\r\n\r\n", Status::Error, "", 0, "Chunk size: not hexadecimal"},
      {"a blank before the size", " 5\r\nhello\r\n", Status::Error, "", 0, "Chunk size: not hexadecimal"},
      {"CR without LF", "5\rhello", Status::Error, "", 0, "Chunk size: not hexadecimal"},
      {"empty size line", "\r\nhello", Status::Error, "", 0, "Chunk size: empty line"},
      {"seventeen digits", std::string(17, '0') + "1\r\n", Status::Error, "", 0, "Chunk size: line too long"},
      {"endless digits", std::string(20000, '1'), Status::Error, "", 0, "Chunk size: too large"},
      {"size above the limit", "7ffffffe\r\n", Status::Error, "", 0, "Chunk size: too large"},
      {"data not ended by CR LF", "5\r\nhelloXX0\r\n\r\n", Status::Error, "", 0, "chunk not ended by CR LF"},
      {"CR then no LF", "5\r\nhello\rX", Status::Error, "", 0, "chunk not ended by CR LF"},
      {"a trailer", "5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", Status::Error, "", 0, "chunk not ended by CR LF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A cut of 1 separates every CR from its LF and every digit from the next. The others move the
    // borders to different places in the size lines and the data.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
      SCOPED_TRACE("cut " + std::to_string(cut));
      const Outcome o = Feed(c.wire, cut);
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.error, c.error);
      // The flag must be set for this one error and stay clear for bad size lines.
      EXPECT_EQ(o.badChunkEnd, c.error == "chunk not ended by CR LF");
      if (c.status == Status::Done) {
        EXPECT_EQ(o.body, c.body);
        EXPECT_EQ(o.end, c.end);
        // The announced total counts the chunk sizes alone, without size lines or line ends: 5 + 6
        // = 11 for the first case.
        EXPECT_EQ(o.announced, static_cast<std::int64_t>(c.body.size()));
      }
    }
  }
}

TEST(ChunkedDecoder, LargestChunkIsAnnouncedWithoutAllocating) {
  ChunkedDecoder d;
  // This is the largest size accepted, as 7ffffffe is refused above. With its closing CR LF it
  // comes to 0x7FFFFFFF, the most a signed 32-bit number holds.
  const std::string wire = "7ffffffd\r\nab";
  const auto* at = reinterpret_cast<const std::uint8_t*>(wire.data());
  const auto* end = at + wire.size();
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(d.Decode(&at, end, &data, &size), Status::Data);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(d.Announced(), 0x7FFFFFFD);
  // Two data bytes have been handed out, and the two bytes of the closing CR LF are still to come
  // and are counted.
  EXPECT_EQ(d.Remaining(), 0x7FFFFFFDLL - 2 + 2);
  // The first call moved at to the end, so this one has no input, and it must ask for more without
  // losing its place in the chunk.
  EXPECT_EQ(d.Decode(&at, end, &data, &size), Status::NeedMore);
}

}  // namespace
