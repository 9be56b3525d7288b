// The wire codec on byte ranges: request heads, chunked upload framing, the response head, chunk
// sizes and the decompressors, including the malformed and hostile inputs a server may send.
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "net/http/http_codec.h"
#include "net/http/http_inflater.h"
#include "net/http/uri.h"

namespace Core {
namespace {

using namespace http_codec;

// The pointer views the string's own storage, so the string has to outlive its use. The codec
// takes the length separately, which lets the text hold NUL bytes.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Each row gives the parts expected from one URL. In the last row %41 is a complete escape and
// stays, while the % before zz lacks two hex digits and becomes %25, so a target that is already
// escaped is not escaped twice.
TEST(HttpUri, ParsesHostsPortsAndEscapesTargets) {
  struct Case {
    const char* text;
    const char* host;
    const char* dns;
    int port;
    const char* target;
  } cases[] = {
      {"http://Example.COM/a/b?x=1#frag", "example.com", "example.com", 80, "/a/b?x=1"},
      {"https://h:8443", "h", "h", 8443, "/"},
      {"https://[::1]:9/p", "[::1]", "::1", 9, "/p"},
      {"http://user:pw@10.0.0.1/", "10.0.0.1", "10.0.0.1", 80, "/"},
      // Blanks, CR, LF and NUL can never reach the request line as they are.
      {"http://h/a b\r\nX-Evil: 1", "h", "h", 80, "/a%20b%0D%0AX-Evil:%201"},
      {"http://h/%41%zz", "h", "h", 80, "/%41%25zz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = Uri::TryParse(c.text);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->Host(), c.host);
    EXPECT_EQ(u->DnsSafeHost(), c.dns);
    EXPECT_EQ(u->Port(), c.port);
    EXPECT_EQ(u->PathAndQuery(), c.target);
  }
  // The length is passed because a const char* ends at the NUL: that byte is the 11th of 12. The
  // table above holds const char* and cannot carry this case.
  auto nul = Uri::TryParse(std::string_view("http://h/a\0b", 12));
  ASSERT_TRUE(nul.has_value());
  EXPECT_EQ(nul->PathAndQuery(), "/a%00b");

  for (const char* bad : {"", "/relative", "http:/x", "http://", "http://h:99999/", "http://h:8x/",
                          "http://a\r\nb/", "http://a b/", "http://[::1/", "http://[zz]/", "1http://h/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Uri::TryParse(bad).has_value());
  }
  EXPECT_THROW(Uri("nope"), ArgumentError);
}

TEST(HttpCodec, RequestHeadOrderAndDefaults) {
  HTTPHeaders h;
  h.Set("X-One", "1");
  h.Set("Accept", "text/plain");  // the same name replaces the default one
  h.Set("accept-encoding", "br");  // another case does not
  // Headers set by the caller follow the defaults in the order of their Set calls, so the replaced
  // Accept moves to the end of the head. Names are matched by exact case, which is why two
  // Accept-Encoding lines go out.
  std::string head = EncodeRequestHead(false, Uri("http://h:8080/p?q"), h, true, 0);
  EXPECT_EQ(head,
            "GET /p?q HTTP/1.1\r\n"
            "Host: h:8080\r\n"
            "User-Agent: Mozilla/5.0 AppleWebKit/535.19 (KHTML, like Gecko) Chrome/18.0.1025.133 "
            "Mobile Safari/535.19\r\n"
            "Connection: Keep-Alive, TE\r\n"
            "Accept-Encoding: gzip, deflate, identity\r\n"
            "Keep-Alive: timeout=5\r\n"
            "TE: identity\r\n"
            "Content-Type: application/x-www-form-urlencoded;charset=utf-8\r\n"
            "X-One: 1\r\n"
            "Accept: text/plain\r\n"
            "accept-encoding: br\r\n"
            "\r\n");

  // The bare host on 80 and 443 whatever the scheme; host:port otherwise.
  struct {
    const char* url;
    const char* host;
  } hosts[] = {{"https://h/", "Host: h\r\n"}, {"http://h:443/", "Host: h\r\n"},
               {"https://h:80/", "Host: h\r\n"}, {"https://h:8443/", "Host: h:8443\r\n"},
               {"http://[::1]:81/", "Host: [::1]:81\r\n"}};
  for (const auto& c : hosts)
    EXPECT_NE(EncodeRequestHead(false, Uri(c.url), {}, true, 0).find(c.host), std::string::npos) << c.url;

  // 4095 and 4096 are the two sides of the switch from Content-Length to chunked framing. With no
  // headers of the caller the framing line comes last, so ends_with also checks the closing blank
  // line.
  std::string post = EncodeRequestHead(true, Uri("http://h/"), {}, false, 4095);
  EXPECT_EQ(post.rfind("POST / HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(post.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
  EXPECT_TRUE(post.ends_with("\r\nContent-Length: 4095\r\n\r\n"));
  EXPECT_TRUE(EncodeRequestHead(true, Uri("http://h/"), {}, false, 4096)
                  .ends_with("\r\nTransfer-Encoding: Chunked\r\n\r\n"));
}

// Set takes these names and values as they are, so the encoder has to keep them out. It drops the
// whole header instead of cutting or escaping it, and the valid X-Ok still goes out.
TEST(HttpCodec, HeaderValuesCannotSplitTheHead) {
  HTTPHeaders h;
  h.Set("X-Ok", "fine");
  h.Set("X-Bad", "v\r\nInjected: 1");
  h.Set("Bad Name", "v");
  h.Set("X-Nul", std::string("a\0b", 3));
  std::string head = EncodeRequestHead(false, Uri("http://h/"), h, true, 0);
  EXPECT_NE(head.find("X-Ok: fine\r\n"), std::string::npos);
  EXPECT_EQ(head.find("Injected"), std::string::npos);
  EXPECT_EQ(head.find("Bad Name"), std::string::npos);
  EXPECT_EQ(head.find("X-Nul"), std::string::npos);
}

// Collects what WriteChunked sends and decodes it back.
struct Sent {
  std::vector<std::string> buffers;
  std::vector<bool> flushes;
};

Sent Chunk(const std::string& head, const std::string& body) {
  Sent s;
  // The lambda holds the local s by reference, which works because WriteChunked runs it before
  // returning.
  WriteChunked(head, Bytes(body), body.size(), [&](const uint8_t* p, size_t n, bool flush) {
    s.buffers.emplace_back(reinterpret_cast<const char*>(p), n);
    s.flushes.push_back(flush);
  });
  return s;
}

TEST(HttpCodec, ChunkedUploadFraming) {
  std::string body(10000, 'x');
  // The alphabet repeats after 26 bytes and neither 3932 nor 4032, the first two chunk sizes, is a
  // multiple of 26, so swapped chunks would change the decoded text.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  std::string head(100, 'H');
  Sent s = Chunk(head, body);
  // First chunk: 4096 - 64 - head length; then 0xFC0 (4032) bytes; then the last chunk.
  ASSERT_EQ(s.buffers.size(), 4u);
  int first = 4096 - 64 - 100;
  EXPECT_EQ(s.buffers[0].substr(0, 100), head);
  EXPECT_EQ(s.buffers[0].substr(100, 5), "F5C\r\n");
  EXPECT_EQ(first, 0xF5C);
  EXPECT_EQ(s.buffers[1].substr(0, 5), "FC0\r\n");
  int third = 10000 - first - 4032;
  char hex[8];
  snprintf(hex, sizeof(hex), "%X\r\n", third);
  EXPECT_EQ(s.buffers[2].rfind(hex, 0), 0u);
  EXPECT_EQ(s.buffers[3], "0\r\n\r\n");
  EXPECT_EQ(s.flushes, (std::vector<bool>{false, false, false, true}));

  std::string wire;
  for (auto& b : s.buffers) wire += b;
  std::string decoded;
  int pos = 100;
  for (;;) {
    int size = 0;
    ASSERT_TRUE(DecodeChunkSize(Bytes(wire), static_cast<int>(wire.size()), &pos, &size));
    decoded += wire.substr(pos, size);
    pos += size;
    ASSERT_TRUE(DecodeChunkEnd(Bytes(wire), static_cast<int>(wire.size()), &pos));
    // The zero chunk has no data but still has its CR LF, so the loop ends after DecodeChunkEnd.
    // Leaving it earlier would put pos two bytes short of the end of wire.
    if (size == 0) break;
  }
  EXPECT_EQ(decoded, body);
  EXPECT_EQ(pos, static_cast<int>(wire.size()));

  // A head that leaves no room goes out alone; the chunks start in an empty buffer.
  Sent big = Chunk(std::string(4040, 'H'), std::string(4096, 'b'));
  ASSERT_GE(big.buffers.size(), 3u);
  // The room would be 4096 - 64 - 4040 = -8, so no chunk fits behind this head.
  EXPECT_EQ(big.buffers[0], std::string(4040, 'H'));
  EXPECT_EQ(big.buffers[1].substr(0, 5), "FC0\r\n");
}

TEST(HttpCodec, DecodesHeadsIncrementally) {
  std::string resp =
      "HTTP/1.1 206 Partial Content\r\n"
      "Content-Length: 5\r\n"
      "X-Note: a: b: c\r\n"
      "NoColonLine\r\n"
      "Empty: \r\n"
      "content-length: 5\r\n"
      "Dup: 1\r\nDup: 2\r\n"
      "\r\nhello";
  HTTPHeaders h;
  int status = 0, end = 0;
  // The body takes 5 bytes, so each of these prefixes lacks at least the last LF of the head.
  // DecodeHead answers false, meaning that it needs more bytes, and does not throw.
  for (size_t n = 0; n < resp.size() - 5; ++n)
    ASSERT_FALSE(DecodeHead(Bytes(resp), static_cast<int>(n), &status, &h, &end)) << n;
  ASSERT_TRUE(DecodeHead(Bytes(resp), static_cast<int>(resp.size()), &status, &h, &end));
  EXPECT_EQ(status, 206);
  EXPECT_EQ(end, static_cast<int>(resp.size()) - 5);
  EXPECT_EQ(*h.Find("X-Note"), "a: b: c");
  // Find compares case, so the two spellings are separate entries. They are accepted because both
  // say 5; a 5 beside a 7 or a 50 is refused below, as the body's end would be in doubt.
  EXPECT_EQ(*h.Find("Content-Length"), "5");
  EXPECT_EQ(*h.Find("content-length"), "5");
  EXPECT_EQ(*h.FindIgnoreCase("CONTENT-LENGTH"), "5");  // the first one ignoring case
  EXPECT_EQ(*h.Find("Dup"), "2");
  EXPECT_FALSE(h.Contains("Empty"));
  EXPECT_FALSE(h.Contains("NoColonLine"));

  for (const char* bad : {"HTTX/1.1 200 OK\r\n\r\n", "HTTP/1.1\r\n\r\n", "HTTP/1.1 abc OK\r\n\r\n",
                          "HTTP/1.1 20 OK\r\n\r\n", "\r\n\r\n", "http/1.1 2000\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 7\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\n"}) {
    SCOPED_TRACE(bad);
    std::string s = bad;
    EXPECT_THROW(DecodeHead(Bytes(s), static_cast<int>(s.size()), &status, &h, &end), IOError);
  }
  std::string lower = "http/1.0 404 Not Found\r\n\r\n";
  ASSERT_TRUE(DecodeHead(Bytes(lower), static_cast<int>(lower.size()), &status, &h, &end));
  EXPECT_EQ(status, 404);
  // EXPECT_THROW checks the type and not the text, so the message is caught here. The loop above
  // already requires this same input to throw.
  try {
    std::string s = "HTTX/1.1 200 OK\r\n\r\n";
    DecodeHead(Bytes(s), static_cast<int>(s.size()), &status, &h, &end);
  } catch (const IOError& e) {
    EXPECT_STREQ(e.what(), "HTTP header ERROR:HTTX/1.1 200 OK");
  }
}

TEST(HttpCodec, ChunkSizesAndLengthsAreBounded) {
  // The largest size accepted is 0x7FFFFFFD = 2147483645; with the two bytes of CR LF it makes
  // 2147483647, which still fits an int. Forty zeros fail although their value is 0, so a size
  // line that does not end is not waited for without limit.
  struct Case {
    std::string text;
    int result;  // size, -1 need more, -2 error
  } cases[] = {
      {"1a\r\n", 26}, {"0\r\n", 0}, {"FC0\r\n", 4032}, {"7ffffffd\r\n", 0x7FFFFFFD},
      {"1a", -1}, {"1a\r", -1}, {"", -1},
      {"7ffffffe\r\n", -2}, {"ffffffffff\r\n", -2}, {"1a;ext=1\r\n", -2}, {"zz\r\n", -2},
      {" 1\r\n", -2}, {"\r\n", -2}, {"g", -2}, {std::string(40, '0'), -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int pos = 0, size = 0;
    if (c.result == -2) {
      EXPECT_THROW(DecodeChunkSize(Bytes(c.text), static_cast<int>(c.text.size()), &pos, &size), IOError);
    } else if (c.result == -1) {
      EXPECT_FALSE(DecodeChunkSize(Bytes(c.text), static_cast<int>(c.text.size()), &pos, &size));
      // On short input pos stays at the start of the size line, so the caller can try again from
      // there with more bytes.
      EXPECT_EQ(size, -1);
      EXPECT_EQ(pos, 0);
    } else {
      ASSERT_TRUE(DecodeChunkSize(Bytes(c.text), static_cast<int>(c.text.size()), &pos, &size));
      EXPECT_EQ(size, c.result);
      EXPECT_EQ(pos, static_cast<int>(c.text.size()));
    }
  }
  std::string end = "\r\nX";
  int pos = 0;
  EXPECT_FALSE(DecodeChunkEnd(Bytes(end), 1, &pos));
  EXPECT_TRUE(DecodeChunkEnd(Bytes(end), 3, &pos));
  EXPECT_EQ(pos, 2);
  EXPECT_FALSE(DecodeChunkEnd(Bytes(end), 3, &pos));  // "X" is no CR LF

  EXPECT_EQ(ParseContentLength("0"), 0);
  EXPECT_EQ(ParseContentLength(" 2147483647 "), 2147483647);
  for (const char* bad : {"", "-1", "2147483648", "99999999999999", "1e3", "0x10", "12 3"})
    EXPECT_EQ(ParseContentLength(bad), -1) << bad;
}

// zlib takes the format from window_bits: 15 gives a zlib header, -15 raw deflate, and 31 = 15 +
// 16 a gzip header.
std::string Compress(const std::string& data, int window_bits) {
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so one deflate call with Z_FINISH ends the stream and no
  // loop is needed.
  std::string out(deflateBound(&s, data.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST(HttpInflater, DecodesEveryFormFedInPieces) {
  std::string plain;
  // 7919 and 1000 share no factor, so 1000 steps give each number from 0 to 999 once, 2890 digits.
  // Fifty rounds make 144500 bytes, more than deflate's 32 KB window.
  for (int i = 0; i < 50000; ++i) plain += std::to_string(i * 7919 % 1000);
  struct {
    const char* coding;
    int bits;
  } forms[] = {{"gzip", 31}, {"X-GZIP", 31}, {"deflate", -15}, {"Deflate", 15}};
  for (const auto& f : forms) {
    SCOPED_TRACE(std::string(f.coding) + " " + std::to_string(f.bits));
    std::string packed = Compress(plain, f.bits);
    auto inf = HTTPInflater::ForCoding(f.coding);
    ASSERT_TRUE(inf);
    std::string out;
    uint8_t buf[777];
    // The name deflate covers both raw and zlib-wrapped data, so the inflater has to tell them
    // apart by the bytes. Single bytes split even the two-byte zlib header, which it must remember
    // between Feed calls.
    for (size_t off = 0; off < packed.size(); off += 1) {  // one byte at a time
      inf->Feed(Bytes(packed) + off, 1);
      // Read is repeated until it gives 0, since one input byte can release more than the 777
      // bytes that buf holds.
      for (size_t n; (n = inf->Read(buf, sizeof(buf))) > 0;) out.append(reinterpret_cast<char*>(buf), n);
    }
    EXPECT_TRUE(inf->Finished());
    EXPECT_EQ(out, plain);
  }
  EXPECT_EQ(HTTPInflater::ForCoding("br"), nullptr);
  EXPECT_EQ(HTTPInflater::ForCoding("identity"), nullptr);

  std::string garbage = "this is not a compressed stream at all";
  auto inf = HTTPInflater::ForCoding("gzip");
  inf->Feed(Bytes(garbage), garbage.size());
  uint8_t buf[64];
  EXPECT_THROW(inf->Read(buf, sizeof(buf)), IOError);
}

}  // namespace
}  // namespace Core
