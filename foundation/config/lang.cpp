/*
 * Loads language data into key-to-text maps and answers lookups from them. A load enters through
 * Init, which hands text to the line parser and a buffer to the binary reader, and leaves the
 * result in whichever static map it was given. Text lines pass one by one through ParseLine, which
 * stores an entry or extends an earlier one, so a start line has to come before its continuations.
 * Lookups go through Find, where a map not yet loaded and an unknown key give the same answer.
 */
#include "foundation/config/lang.h"

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/utf16.h"

namespace Core {

std::unique_ptr<Lang::Dictionary> Lang::languageDic;
std::unique_ptr<Lang::Dictionary> Lang::languagePackageDic;

namespace {

// The Nd ranges of the Basic Multilingual Plane (Unicode 14).
constexpr std::array<std::pair<char16_t, char16_t>, 37> kDigits{{
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x07C0, 0x07C9}, {0x0966, 0x096F},
    {0x09E6, 0x09EF}, {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE6, 0x0BEF},
    {0x0C66, 0x0C6F}, {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0DE6, 0x0DEF}, {0x0E50, 0x0E59},
    {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29}, {0x1040, 0x1049}, {0x1090, 0x1099}, {0x17E0, 0x17E9},
    {0x1810, 0x1819}, {0x1946, 0x194F}, {0x19D0, 0x19D9}, {0x1A80, 0x1A89}, {0x1A90, 0x1A99},
    {0x1B50, 0x1B59}, {0x1BB0, 0x1BB9}, {0x1C40, 0x1C49}, {0x1C50, 0x1C59}, {0xA620, 0xA629},
    {0xA8D0, 0xA8D9}, {0xA900, 0xA909}, {0xA9D0, 0xA9D9}, {0xA9F0, 0xA9F9}, {0xAA50, 0xAA59},
    {0xABF0, 0xABF9}, {0xFF10, 0xFF19},
}};

// Bytes of the UTF-8 sequence that starts with lead byte b (1 for a stray byte).
std::size_t SequenceLength(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  // Bytes from 0xF8 up fail the test above and count as one stray byte here; 0xE4 gives 3.
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

// Backslashes not followed by 'n' pass through unchanged, and a backslash can't itself be escaped:
// two backslashes and an 'n' give one backslash and a line feed.
std::string Unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

// The base key of a continuation line ('@' + the key from its third UTF-16 unit), or nullopt
// when the key's second unit is no decimal digit.
std::optional<std::string> ContinuationBase(std::string_view key) {
  if (key.size() < 2) return std::nullopt;
  const std::size_t first = SequenceLength(static_cast<unsigned char>(key[0]));
  if (first >= key.size()) return std::nullopt;
  // Clamped to the key's end, because with a cut sequence the last substr below would start past
  // the end and throw.
  const std::size_t secondLen = std::min(SequenceLength(static_cast<unsigned char>(key[first])), key.size() - first);
  const std::u16string second = Utf8ToUtf16(key.substr(first, secondLen));
  // A character outside the BMP starts with a high surrogate, which is no digit.
  if (second.empty() || !Lang::IsDecimalDigit(second[0])) return std::nullopt;
  // One digit is dropped, whatever follows it: "@1title" gives "@title" and "@12" gives "@2".
  return "@" + std::string(key.substr(first + secondLen));
}

void ParseLine(std::string_view line, Lang::Dictionary& dic, bool fresh) {
  // The first '=' splits the line, so "@a=b=c" has the key "@a" and the value "b=c".
  const std::size_t eq = line.find('=');
  // An empty value counts as missing, so a text already stored under the key stays.
  if (eq == std::string_view::npos || eq + 1 == line.size()) {
    if (Logger::isEditor) {
      Logger::LogErrorFormat("Key 为 {0} 的语言没有配置值!", std::string(line.substr(0, eq)));
    }
    return;
  }
  const std::string_view key = line.substr(0, eq);
  // Tested before storing, so a key with a digit in second place gets no entry of its own from the
  // text form.
  if (std::optional<std::string> base = ContinuationBase(key)) {
    auto it = dic.find(*base);
    if (it == dic.end()) {
      Logger::LogErrorFormat("配置出错，未包含Key为 {0}的起始文本配置！检查配置顺序 ", *base);
      return;
    }
    // In a merge the base may come from an earlier load. If its start line is repeated first, that
    // replaces the old text and the pieces are not doubled.
    it->second += Unescape(line.substr(eq + 1));
    return;
  }
  std::string k(key);
  // Repeats are reported just for a new map; in a merge, finding the key is the normal way to
  // replace a text.
  if (fresh && Logger::isEditor && dic.count(k) != 0) {
    Logger::LogErrorFormat("配置出错，已经包含Key为 {0}的文本配置！ ", k);
    return;
  }
  dic.insert_or_assign(std::move(k), Unescape(line.substr(eq + 1)));
}

}  // namespace

bool Lang::IsDecimalDigit(char16_t unit) {
  for (const auto& r : kDigits) {
    // The ranges ascend, so a unit below the next start lies in a gap: 'A' (0x0041) is past 0x0039
    // and below 0x0660, which ends the search.
    if (unit < r.first) return false;
    if (unit <= r.second) return true;
  }
  return false;
}

std::unique_ptr<Lang::Dictionary> Lang::ParsetLanguage(std::string_view text, std::unique_ptr<Dictionary> outDic) {
  // Noted before the map is created, since outDic is no longer null afterwards.
  const bool fresh = outDic == nullptr;
  if (fresh) {
    outDic = std::make_unique<Dictionary>();
    outDic->reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  }
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    if (!line.empty() && line.front() == '@') ParseLine(line, *outDic, fresh);
    // Steps over one separator; the empty line this leaves between CR and LF is skipped by the
    // test above.
    from = end + 1;
  }
  return outDic;
}

std::unique_ptr<Lang::Dictionary> Lang::ParsetLanguage(ByteBuffer& bb, std::unique_ptr<Dictionary> outDic) {
  // Read whole into a map of its own; a count read from the data sizes nothing.
  Dictionary read;
  const std::uint32_t count = bb.ReadUInt();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string key = bb.ReadString();
    std::shared_ptr<const std::string> value = bb.ReadCachedString();
    // Keys and values are stored as read, without continuation or escape handling, and a repeated
    // key keeps its last value.
    read.insert_or_assign(std::move(key), *value);
  }
  if (outDic == nullptr) return std::make_unique<Dictionary>(std::move(read));
  for (auto& [k, v] : read) outDic->insert_or_assign(k, std::move(v));
  return outDic;
}

void Lang::Init(std::unique_ptr<Dictionary>& dic, const LanguageData& data) {
  if (const auto* text = std::get_if<std::string>(&data)) {
    // The map is moved into the parser and back, so dic is null while the text is being parsed.
    dic = ParsetLanguage(*text, std::move(dic));
    return;
  }
  const auto* bb = std::get_if<std::shared_ptr<ByteBuffer>>(&data);
  if (bb == nullptr || *bb == nullptr) {
    Logger::LogError("Unknown");
    return;
  }
  // Parse into a new map first so that a cut form leaves the loaded texts as they were.
  std::unique_ptr<Dictionary> read = ParsetLanguage(**bb, nullptr);
  if (dic == nullptr) {
    dic = std::move(read);
  } else {
    for (auto& [k, v] : *read) dic->insert_or_assign(k, std::move(v));
  }
}

void Lang::InitLanguage(const LanguageData& data) { Init(languageDic, data); }
void Lang::InitLanguagePackage(const LanguageData& data) { Init(languagePackageDic, data); }

// The pointer aims into the map: a rehash leaves it valid, but a later load can overwrite the text
// behind it.
const std::string* Lang::Find(const Dictionary* dic, const std::string& key) {
  if (dic == nullptr) return nullptr;
  auto it = dic->find(key);
  return it == dic->end() ? nullptr : &it->second;
}

std::string Lang::Lookup(const Dictionary* dic, const std::string& key) {
  const std::string* text = Find(dic, key);
  return text == nullptr ? "(" + key + ")NotFind" : *text;
}

void Lang::ReportFormatError(const std::string& text, const std::exception& e) {
  Logger::LogError(text + " " + ExceptionText(e));
}

std::string Lang::GetLang(const std::string& key, const std::vector<std::string>& args) {
  // Without arguments the text skips the formatter, so a "{0}" in it comes back literally.
  if (args.empty()) return GetLang(key);
  return LookupFormat(languageDic.get(), key, [&](std::string_view text) { return FormatArray(text, args); });
}

std::string Lang::Get(const std::string& key, const std::vector<std::string>& args) {
  if (args.empty()) return Get(key);
  return LookupFormat(languagePackageDic.get(), key, [&](std::string_view text) { return FormatArray(text, args); });
}

}  // namespace Core
