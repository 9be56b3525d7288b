// The version answer: update decisions, broken answers, older apps, no CDN entry.
#include "launcher/updater/version_answer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace updater {
namespace {

using Json = nlohmann::json;

// The app is "1.2.3"; "up to date" means the answer's version is not newer (dotted compare).
bool UpToDate(const std::string& v) { return v == "1.2.3" || v == "1.2" || v == "1.0"; }

// Baseline that parses and decides Update; the other tests change one field at a time. Several
// values carry outer spaces so that trimming shows, and "arraignmentVersion" lists the app's
// version second so that its index matters.
Json GoodContent() {
  return Json{{"whiteList", "10.0.0.1"},
              {"qaUrl", "https://qa"},
              {"webSocketUrl", "  wss://game:1 "},
              {"udpSocket", " u "},
              {"serverStateMaintenance", " 1 "},
              {"serverStateAll", "no"},
              {"serverStateIdList", " 3,4 "},
              {"version", "1.2.3"},
              {"arraignmentVersion", " 1.0.0,1.2.3 "},
              {"arraignmentOpGameId", "g1,g2"},
              {"redirectUrl", " wss://review "},
              {"cdnArray2", {{"1.2.3", {"http://127.0.0.1:1/a", "https://cdn/b"}}}}};
}

// The content travels as a JSON string inside the outer object, so the parser has to decode twice:
// first the envelope, then the text held in "content".
std::string Wrap(const Json& content) { return Json{{"content", content.dump()}}.dump(); }

TEST(VersionAnswerTest, GoodAnswerDecidesUpdateWithListedBuild) {
  std::string err;
  auto a = ParseVersionAnswer(Wrap(GoodContent()), "1.2.3", UpToDate, &err);
  ASSERT_TRUE(a) << err;
  // "1.2.3" is the second entry of "arraignmentVersion", so the second id, "g2", is picked, and
  // the redirect address replaces the ordinary "webSocketUrl".
  auto d = DecideVersion(*a, "1.2.3", "com.pkg", true);
  EXPECT_EQ(d.next, VersionDecision::Next::Update);
  EXPECT_FALSE(d.IsCompatibleVersion);
  EXPECT_EQ(d.WhiteIPList, "10.0.0.1");
  EXPECT_EQ(d.UdpSocketAddress, "u");
  EXPECT_TRUE(d.GM_ServerStateMaintenance);
  EXPECT_FALSE(d.GM_ServerStateAll);
  EXPECT_EQ(d.GM_ServerStateIdList, "3,4");
  EXPECT_EQ(d.opGameId.value_or(""), "g2");
  EXPECT_EQ(d.WebSocketAddress, "wss://review");
  EXPECT_EQ(d.cdnAddress, (std::vector<std::string>{"http://127.0.0.1:1/a", "https://cdn/b"}));
}

TEST(VersionAnswerTest, BrokenAnswersNeverParse) {
  // Both helpers start from a fresh good answer, so each bad body differs in one member and a
  // failure points at that member alone.
  auto without = [](const char* m) {
    Json c = GoodContent();
    c.erase(m);
    return Wrap(c);
  };
  auto with = [](const char* m, Json v) {
    Json c = GoodContent();
    c[m] = std::move(v);
    return Wrap(c);
  };
  // The list covers wrong types at either JSON level, missing members, and CDN addresses with a
  // foreign scheme or a space. The two 100000-deep bracket bodies must be refused without
  // exhausting the stack, once inside "content" and once as the outer text.
  const std::string bad[] = {
      "", "not json", "[]", R"({"content":5})", R"({"content":"not json"})", R"({"content":"[1]"})",
      without("whiteList"), without("version"), without("arraignmentVersion"),
      without("arraignmentOpGameId"), without("cdnArray2"),
      with("qaUrl", 5), with("version", 1), with("cdnArray2", "x"),
      with("cdnArray2", Json{{"1.2.3", "http://a"}}),
      with("cdnArray2", Json{{"1.2.3", {"file:///etc"}}}),
      with("cdnArray2", Json{{"1.2.3", {"http://a b"}}}),
      with("forceUpdateArray", "x"),
      Json{{"content", std::string(100000, '[') + std::string(100000, ']')}}.dump(),
      std::string(100000, '[') + std::string(100000, ']'),
      // An older app needs the store list and the accepted versions.
      with("version", "9.0"),
  };
  for (const auto& body : bad) {
    std::string err;
    EXPECT_FALSE(ParseVersionAnswer(body, "1.2.3", UpToDate, &err)) << body;
  }
}

TEST(VersionAnswerTest, OlderAppForcedOrCompatible) {
  Json c = GoodContent();
  c["version"] = "1.3";
  c["forceUpdateArray"] = Json::array({Json{{"name", "other"}, {"address", "https://x"}},
                                       Json{{"name", "com.pkg"}, {"address", "https://store/app"}}});
  // The app is 1.2.3 and the answer says 1.3, so "ex_version" decides. An empty list or "1.1.0"
  // forces the store update, while "1.0.0,1.2.3" names the app and lets it go on to the resource
  // update.
  struct Case {
    std::string ex;
    VersionDecision::Next next;
  } cases[] = {{"", VersionDecision::Next::ForceUpdate},
               {"1.1.0", VersionDecision::Next::ForceUpdate},
               {"1.0.0,1.2.3", VersionDecision::Next::Update},
               {"1.2.30", VersionDecision::Next::Update}};
  for (const auto& tc : cases) {
    c["ex_version"] = tc.ex;
    std::string err;
    auto a = ParseVersionAnswer(Wrap(c), "1.2.3", UpToDate, &err);
    ASSERT_TRUE(a) << err;
    auto d = DecideVersion(*a, "1.2.3", "com.pkg", false);
    EXPECT_EQ(d.next, tc.next) << tc.ex;
    EXPECT_EQ(d.AppStoreURL, "https://store/app");
    // The flag marks an older app that was let through, not Update as such: the up-to-date app in
    // the first test also gets Update but has the flag false.
    EXPECT_EQ(d.IsCompatibleVersion, tc.next == VersionDecision::Next::Update);
  }
  // A store address of another scheme is never kept for opening.
  c["ex_version"] = "";
  c["forceUpdateArray"] = Json::array({Json{{"name", "com.pkg"}, {"address", "javascript:alert(1)"}}});
  // The result is dereferenced unchecked because a bad store address must not fail the parse,
  // unlike a bad CDN address; only the address is dropped. Passing null for the error text is
  // allowed.
  auto d = DecideVersion(*ParseVersionAnswer(Wrap(c), "1.2.3", UpToDate, nullptr), "1.2.3", "com.pkg", false);
  EXPECT_EQ(d.AppStoreURL, "");
  EXPECT_TRUE(IsAllowedStoreUrl("market://details?id=x"));
  EXPECT_FALSE(IsAllowedStoreUrl("file:///sdcard/x.apk"));
  EXPECT_FALSE(IsAllowedStoreUrl("intent://x"));
}

TEST(VersionAnswerTest, NoCdnEntrySkips) {
  // An empty map, an empty list for this version and a list for another version only are valid
  // answers that lead to Skip. Leaving "cdnArray2" out altogether is a parse error instead.
  for (Json cdn : {Json::object(), Json{{"1.2.3", Json::array()}}, Json{{"9.9", {"http://a"}}}}) {
    Json c = GoodContent();
    c["cdnArray2"] = cdn;
    auto a = ParseVersionAnswer(Wrap(c), "1.2.3", UpToDate, nullptr);
    ASSERT_TRUE(a) << cdn.dump();
    EXPECT_EQ(DecideVersion(*a, "1.2.3", "p", true).next, VersionDecision::Next::Skip);
  }
}

}  // namespace
}  // namespace updater
