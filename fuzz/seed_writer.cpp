// Writes the seed inputs of every fuzz target into <folder>/<target>/, made by the project's own
// writers where it has one, so the fuzzers start from inputs of the right shape.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/byte_buffer.h"
#include "net/kcp/kcp_wire.h"
#include "net/socket/csocket_stream.h"
#include "platform/assets/asset_bundle_writer.h"
#include "resources/archive/lz4_util.h"
#include "resources/download/update_journal.h"

namespace {

namespace fs = std::filesystem;

// Output folder from the command line. main sets it before any writer runs, since Put and Journal
// build their paths on it.
fs::path root;

// Creates the target's folder when needed and replaces a seed of the same name, so names have to
// differ within one target and a second run overwrites rather than adds.
void Put(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const fs::path dir = root / target;
  fs::create_directories(dir);
  // Binary mode keeps \r\n and bare \n exactly as given, also where text mode would translate line
  // ends.
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put(const std::string& target, const std::string& name, std::string_view text) {
  Put(target, name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> Gzip(std::string_view text) {
  z_stream z{};
  // Window bits 15 select the largest window; adding 16 makes zlib write a gzip header and trailer
  // instead of its own.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. With room for the worst case, the single deflate
  // call with Z_FINISH can take the whole text and end the stream.
  std::vector<std::uint8_t> out(deflateBound(&z, text.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the unused tail; the count is read from the stream before deflateEnd closes it.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One value of several kinds, written in an order the target does not follow: with plan byte 0 its
// operations start 0, 7, 2, 9, so it reads a byte, a cached string, a long and a varint32. The
// seed supplies plausible encodings, not a matching script.
void ByteBuffers() {
  Core::ByteBuffer b;
  b.WriteInt(7);
  b.WriteString("hero");
  b.WriteUTF8String("\xE4\xB8\xAD");
  b.WriteCachedString("hp");
  b.WriteCachedString("hp");
  b.WriteRawVarint32(300);
  // As an unsigned 64-bit varint, -1 takes the full ten bytes, while the 300 above takes two.
  b.WriteRawVarInt64(-1);
  b.WriteLength(16384);
  b.WriteBinaryString("101");
  b.WriteDouble(1.5);
  auto bytes = b.ToArray();
  bytes.insert(bytes.begin(), 0);  // the plan byte
  Put("byte_buffer_fuzz", "mixed", bytes);
}

void Http() {
  Put("uri_fuzz", "plain", "http://cdn.example:8080/a/b%20c?x=1");
  Put("uri_fuzz", "ipv6", "https://[::1]/p");
  Put("http_head_fuzz", "head",
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n");
  // A whole chunked body without a head, because the target walks chunks from byte 0: the size
  // line ends at 3, the data at 8, its line end at 10, and the zero chunk with its empty line at
  // 15.
  Put("http_head_fuzz", "chunks", "5\r\nhello\r\n0\r\n\r\n");
  auto gz = Gzip("the quick brown fox jumps over the lazy dog, again and again and again");
  gz.insert(gz.begin(), 1);  // odd: gzip, pieces of 1 byte
  Put("http_inflate_fuzz", "gzip", gz);
}

void Lz4() {
  std::vector<std::uint8_t> text(200, 'a');
  // Every seventh byte becomes its own index (0, 7, 14 up to 196, so it fits a byte), which breaks
  // the run of 'a' into short repeats with differing bytes between them.
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<std::uint8_t>(i);
  Put("lz4_fuzz", "block", Core::LZ4Util::Compress(text));
  Put("lz4_fuzz", "empty", Core::LZ4Util::Compress({}));
}

// Assets refer to one another by name: the sprite to the texture "logo", the material to the
// shader "Unlit". Renaming one side leaves the other pointing at nothing in this bundle.
void Bundles() {
  platform::AssetBundleWriter w;
  w.AddText("Config/Hero", "id\tname\r\n");
  // 2 by 2 pixels at 4 bytes each need exactly these 16 bytes.
  w.AddTexture("logo", 2, 2, platform::kTextureFormatRGBA32, std::vector<std::uint8_t>(16, 200));
  w.AddJson(platform::AssetKind::Sprite, "logo_sprite", {{"texture", "logo"}, {"rect", {0, 0, 2, 2}}, {"pivot", {0.5, 0.5}}});
  // json::array is spelled out because nlohmann::json otherwise deduces array or object from the
  // shape of the braces, which is easy to get wrong with a single child.
  w.AddJson(platform::AssetKind::ObjectTemplate, "Prefab",
            {{"name", "Root"}, {"children", nlohmann::json::array({{{"name", "Child"}}})}});
  w.AddJson(platform::AssetKind::Scene, "Scenes/Main", {{"roots", nlohmann::json::array({{{"name", "R"}}})}, {"sky", nullptr}});
  w.AddAudioClip("click", 22050, 1, 4, {1, -1, 2, -2});
  w.AddJson(platform::AssetKind::Shader, "Unlit", {{"name", "Unlit"}, {"supported", true}});
  w.AddJson(platform::AssetKind::Material, "mat", {{"shader", "Unlit"}, {"properties", {{"_Color", {1, 1, 1, 1}}}}});
  w.AddJson(platform::AssetKind::Data, "data", {{"type", "Nothing"}, {"fields", nlohmann::json::object()}});
  w.AddJson(platform::AssetKind::Manifest, "manifest", {{"bundles", {{"a.bundle", nlohmann::json::array({"b.bundle"})}}}});
  Put("bundle_fuzz", "every_kind", w.Build());
}

// The references resolve inside the package: "panel" names item "pan9", which is defined only
// after the item that uses it, and "bar" names the group "n22" from the same child list.
void UiPackages() {
  Put("ui_package_fuzz", "demo", R"({"id": "abcd1234", "name": "Demo", "items": [
  {"id": "main1", "name": "Main", "width": 1280, "height": 720,
   "controllers": [{"name": "c1", "pages": 2, "selected": 0}],
   "transitions": [{"name": "t2", "duration": 0.5}],
   "children": [
     {"name": "n22", "type": "group", "visible": false},
     {"name": "bar", "type": "progress", "value": 10, "max": 100, "group": "n22"},
     {"name": "ok", "type": "button", "title": "OK"},
     {"name": "panel", "src": "pan9", "x": 5},
     {"name": "img", "type": "loader", "url": "ui://x"}]},
  {"id": "pan9", "name": "Panel", "children": [{"name": "msg", "type": "text", "text": "hi"}]}]})");
}

void UpdaterTexts() {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  // Mixes line ends and field counts: a size at the top of the signed 32-bit range, a line with a
  // fourth field, and a path that climbs out of its folder.
  Put("file_list_fuzz", "list",
      "ui/main.bytes|" + md5 + "|2147483647\r\nlib/game.so|" + md5 + "|10|sha256-here\n../x|" + md5 + "|1\n");
  const nlohmann::json content = {{"whiteList", "w"},
                                  {"version", "1.3"},
                                  {"arraignmentVersion", ""},
                                  {"arraignmentOpGameId", ""},
                                  {"ex_version", ""},
                                  {"forceUpdateArray", nlohmann::json::array({{{"name", "pkg"}, {"address", "https://store.example/app"}}})},
                                  {"cdnArray2", {{"1.0.0", nlohmann::json::array({"http://cdn.example/a"})}}}};
  // The content goes in as a string holding JSON, not as a nested object, so a reader has to parse
  // twice.
  Put("version_answer_fuzz", "forced", nlohmann::json{{"content", content.dump()}}.dump());
  std::string table;
  // "1" is a prefix of "10", so a lookup that compares only the start of a row would confuse the
  // two languages.
  for (const char* lang : {"1", "10", "3"}) {
    table += lang;
    for (int i = 1; i <= 8; ++i) table += "\tt" + std::to_string(i) + "#m {0}#b1#b2";
    table += "\r\n";
  }
  // The target takes its language from the first byte modulo 16, so 3 picks the last of the rows
  // built above.
  Put("launcher_tables_fuzz", "alerts", "\x03" + table);
}

// A small real font from the machine's font packages, if one is there.
void Fonts() {
  // When the file cannot be opened no font seed is written, and the run still succeeds.
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    // Braces make this one element of value 12, not twelve zeros; the target turns it into 8 + 12
    // = 20 pixels.
    std::vector<std::uint8_t> bytes{12};  // the pixel-size byte
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Put("font_fuzz", "dejavu", bytes);
  }
}

// The two answers differ in the form of "result": the first holds JSON escaped into a string, the
// second a plain object.
void SdkAnswers() {
  Put("sdk_answer_fuzz", "campaign",
      R"({"modulename":"advert","methodname":"getCampaign","result":"{\"code\":1,\"data\":{\"campaign\":\"x\"}}"})");
  Put("sdk_answer_fuzz", "ip",
      R"({"modulename":"tools","methodname":"getClientIPInfoJson","result":{"code":1,"data":{"ip":"1.2.3.4","token":"t"}}})");
}

// Segments as the engine writes them: two fragments of one message, an ack and a window probe,
// in datagrams separated by the target's marker.
void KcpDatagrams() {
  namespace K = Core::Kcp;
  std::vector<std::uint8_t> out;
  // Appends one header and its body to out, so consecutive calls without a marker between them
  // share a datagram.
  auto segment = [&](std::uint8_t cmd, std::uint8_t frg, std::uint32_t sn, std::string_view body) {
    std::uint8_t h[K::kHeaderSize];
    K::SegmentHeader sh;
    // Has to equal the kConv of the KCP target, since KCP refuses segments of another
    // conversation.
    sh.conv = 0x11223344;
    sh.cmd = cmd;
    sh.frg = frg;
    sh.wnd = 128;
    sh.ts = 1000;
    sh.sn = sn;
    sh.len = static_cast<std::uint32_t>(body.size());
    K::EncodeHeader(h, sh);
    out.insert(out.end(), h, h + K::kHeaderSize);
    out.insert(out.end(), body.begin(), body.end());
  };
  // frg counts the fragments still to follow, so 1 then 0, with consecutive sn, make up one
  // message, "hello world".
  segment(K::kCmdPush, 1, 0, "hello ");
  segment(K::kCmdPush, 0, 1, "world");
  out.insert(out.end(), {'|', 'K', '|'});
  segment(K::kCmdAck, 0, 0, "");
  out.insert(out.end(), {'|', 'K', '|'});
  // No marker follows, because the target also ends a datagram at the end of the input.
  segment(K::kCmdWask, 0, 0, "");
  Put("kcp_input_fuzz", "message", out);
}

// Frames of the common framing as a sender writes them (varint32 length, payload), for the TCP
// cutter (after its split byte) and as WebSocket messages (after their kind byte, 2: binary).
std::vector<std::uint8_t> Frame(std::string_view payload) {
  Core::CSocketStream s(16);
  // The prefix counts payload bytes: 5 is the single byte 05, 300 is AC 02.
  s.WriteRawVarint32(static_cast<std::int32_t>(payload.size()));
  s.Write(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), 0,
          static_cast<std::int32_t>(payload.size()));
  // Copies the written bytes out, as the stream and its buffer end with this function.
  return {s.GetBuffer(), s.GetBuffer() + s.Length()};
}

void GameFrames() {
  const std::string big(300, 'x');  // a two-byte prefix
  for (std::uint8_t split : {1, 2}) {  // odd: whole receives; even: split ones
    std::vector<std::uint8_t> tcp{split};
    for (std::string_view p : {std::string_view("hello"), std::string_view(big), std::string_view("!")}) {
      const auto f = Frame(p);
      tcp.insert(tcp.end(), f.begin(), f.end());
    }
    tcp.push_back(0);  // a zero length ends the connection
    Put("tcp_frames_fuzz", split == 1 ? "whole" : "split", tcp);
  }
  std::vector<std::uint8_t> ws{2};
  for (const auto& f : {Frame("hello"), Frame(big)}) {
    ws.insert(ws.end(), f.begin(), f.end());
    // The 2 after each marker is the kind byte of the next message, so the last one put here
    // belongs to the bytes appended after the loop.
    ws.insert(ws.end(), {'|', 'W', '|', 2});
  }
  // The first message announces five bytes and carries one, an incomplete frame; messages of kinds
  // 0 and 1 follow.
  ws.insert(ws.end(), {0x05, 'x', '|', 'W', '|', 0, 't', 'e', 'x', 't', '|', 'W', '|', 1, 'p'});
  Put("websocket_input_fuzz", "messages", ws);
}

// A journal as the updater writes it, and one a crash left with a torn last line.
void Journal() {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  const fs::path dir = root / "update_journal_fuzz";
  // Needed before the first AppendLine, as Put has not yet created this folder.
  fs::create_directories(dir);
  const std::string path = Core::UpdateJournal::JournalPath(dir.string());
  Core::UpdateJournal::AppendLine(path, "ui/main.bytes|" + md5 + "|10");
  Core::UpdateJournal::AppendLine(path, "lib/game.so|" + md5 + "|2147483647");
  Core::UpdateJournal::AppendLine(path, "x/voice.pck|" + md5 + "|10|VoicePackage");
  std::string text;
  Core::ReadWholeFile(path, &text);
  // The working file sits in the seed folder itself; removing it leaves only the named seeds there
  // and lets the next run start from an empty journal.
  fs::remove(path);
  Put("update_journal_fuzz", "journal", text);
  // Starts with a UTF-8 byte order mark and stops after 9 of the 32 hash digits, with no line end.
  Put("update_journal_fuzz", "torn", "\xEF\xBB\xBF" + text + "a/b|" + md5.substr(0, 9));
}

// Turns pairs of hex digits into bytes, so "83 | 82" gives 0x83 and 0x82. Spaces and bars may
// stand between pairs but not inside one; a single digit left at the end is ignored, and std::stoi
// throws on a pair that does not start as a number.
std::vector<std::uint8_t> Hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ' || hex[i] == '|') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The first byte picks the form: 0 text table, 1 binary table, 2 text language, 3 binary language.
void ConfigTables() {
  Put("config_table_fuzz", "text_table",
      "\x00" "id\tname\thp\ttags\tgrid\r\nId\tName\tHp\tTags\tGrid\r\nlong\tstring\tint\tstring[]\tint[][]\r\n"
      "1\tBob\t50\ta#b\t1#2|3\r\n2\t@title\t70\t\t\r\n");
  auto binary = Hex(
      "83 | 82 69 00 64 00 | 00 85 49 00 6E 00 74 00 36 00 34 00 | 84 6E 00 61 00 6D 00 65 00"
      "| 00 86 53 00 74 00 72 00 69 00 6E 00 67 00 | 82 68 00 70 00 | 00 85 49 00 6E 00 74 00 33 00 32 00"
      "| 82 | 01 00 00 00 00 00 00 00 0C 00 02 00 00 83 42 00 6F 00 62 00 32 00 00 00 C7 CF"
      "| 02 00 00 00 00 00 00 00 09 00 02 00 01 48 00 00 00 46 00 00 00 E1 E6");
  // Puts the form byte in front of the finished table; the binary language seed below carries its
  // 03 in the hex text instead.
  binary.insert(binary.begin(), 1);
  Put("config_table_fuzz", "binary_table", binary);
  Put("config_table_fuzz", "text_language", "\x02@a=x\\ny\r\n@1a=z\r\n@b=p=q\r\n@12x=w\r\n");
  Put("config_table_fuzz", "binary_language", Hex("03 01 00 00 00 82 40 00 61 00 00 81 78 00"));
}

}  // namespace

// The writers share nothing but root, so their order is free. A wrong argument count gives the
// usage line and exit code 2 before anything is written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  root = argv[1];
  ByteBuffers();
  Http();
  Lz4();
  Bundles();
  UiPackages();
  UpdaterTexts();
  Fonts();
  SdkAnswers();
  KcpDatagrams();
  GameFrames();
  Journal();
  ConfigTables();
  return 0;
}
