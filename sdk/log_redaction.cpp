/*
 * Parses a text as JSON, masks secret members in place and writes the tree out again, so spacing
 * may change while ordered_json keeps the member order. Redact walks objects and arrays and passes
 * strings to RedactString, which parses JSON held in a string and calls Redact on it; both share
 * one depth count.
 */
#include "sdk/log_redaction.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/base/json_nesting.h"
#include "platform/base/text.h"

namespace SDKModule {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxDepth = 16;  // nested JSON-in-string layers and containers looked into

// Bytes that are not valid UTF-8 are replaced in the output, where the library's default would
// throw.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void Redact(Json& j, int depth);

// A string member whose content is JSON (an object or an array) is redacted inside.
void RedactString(Json& j, int depth) {
  const std::string& s = j.get_ref<const std::string&>();
  auto first = s.find_first_not_of(" \t\r\n");
  // Only an object or array can hold named members, so strings such as "123" or "true" are left as
  // they are without a parse.
  if (first == std::string::npos || (s[first] != '{' && s[first] != '[')) return;
  if (!platform::JsonNestingWithin(s)) {
    j = "<nested too deeply>";
    return;
  }
  Json inner = Json::parse(s, nullptr, false);
  if (inner.is_discarded()) return;
  Redact(inner, depth + 1);
  // The reference s points into j, so j may be overwritten only once s is no longer needed.
  j = Dump(inner);
}

void Redact(Json& j, int depth) {
  if (depth > kMaxDepth) return;
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (IsSecretKey(it.key())) {
        // The whole value goes, whatever its type: {"auth":{"id":7}} becomes {"auth":"***"}.
        it.value() = "***";
      } else {
        Redact(it.value(), depth + 1);
      }
    }
  } else if (j.is_array()) {
    for (auto& v : j) Redact(v, depth + 1);
  } else if (j.is_string()) {
    RedactString(j, depth);
  }
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  const std::string k = text::ToLower(key);
  // Matched anywhere in the lower-cased key, so new words must be lower case. "accessToken"
  // matches "token", and "design" is masked too because it contains "sign".
  static const char* const kWords[] = {"token", "ticket", "sign", "session", "password", "passwd",
                                       "pwd",   "secret", "cookie", "auth"};
  for (const char* w : kWords)
    if (k.find(w) != std::string::npos) return true;
  return false;
}

std::string RedactForLog(const std::string& text) {
  // Checked before the parse; a text nested too deeply gets the same answer as one that is not
  // JSON.
  if (!platform::JsonNestingWithin(text)) return "<not JSON, " + std::to_string(text.size()) + " bytes>";
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return "<not JSON, " + std::to_string(text.size()) + " bytes>";
  Redact(j, 0);
  return Dump(j);
}

}  // namespace SDKModule
