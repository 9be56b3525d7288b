// Lang: the display texts of the current language, as two process-wide maps from key to text:
// languageDic (GetLang, and the '@' cells of configuration tables) and languagePackageDic (Get).
// Keys keep their leading '@'. Both maps are absent until their first load; loads merge (the new
// keys replace, the others stay).
//
// Text form: lines at CR and LF; only lines beginning with '@' count; the key runs to the first
// '=', the value is the rest, with "\n" (backslash, n) turned into a line feed. A key whose
// second character is a decimal digit (any Unicode Nd character of the BMP) appends its value to
// '@' + the key from its third character. Outside the editor the last line of a key wins.
// Binary form: uint32 count, then (ByteBuffer string key, cached-string value) pairs; it is read
// into a new map and merged only once the whole form has been read, so a cut form loads nothing.
//
// Failure: malformed lines are skipped (with the editor's logs); a cut binary form raises
// IOError("Data out of bounds") and changes nothing; an unknown key reads as "(" + key +
// ")NotFind"; a text that does not fit its format arguments is logged and returned unformatted.
// Texts are data: they are only ever formatted by the bounds-checked formatter.
// Thread-safety: main thread only; nothing is locked.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/format.h"

namespace Core {

// What the configuration import hands over: nothing, the text form, or a buffer over the
// binary form.
using LanguageData = std::variant<std::monostate, std::string, std::shared_ptr<ByteBuffer>>;

class Lang {
 public:
  using Dictionary = std::unordered_map<std::string, std::string>;

  Lang() = delete;

  static std::unique_ptr<Dictionary> languageDic;
  static std::unique_ptr<Dictionary> languagePackageDic;

  // Text or binary into languageDic (created when absent); nothing (or a null buffer) logs
  // "Unknown".
  static void InitLanguage(const LanguageData& data);
  static void InitLanguagePackage(const LanguageData& data);

  // Parses into outDic, or into a new map when outDic is null, and answers that map.
  static std::unique_ptr<Dictionary> ParsetLanguage(std::string_view text, std::unique_ptr<Dictionary> outDic);
  // From the buffer's position. On an exception outDic is lost to the caller only when it was
  // null; pass the map through the Init operations to keep it.
  static std::unique_ptr<Dictionary> ParsetLanguage(ByteBuffer& bb, std::unique_ptr<Dictionary> outDic);

  static std::string GetLang(const std::string& key) { return Lookup(languageDic.get(), key); }
  template <typename... A>
  static std::string GetLang(const std::string& key, const A&... args) {
    return LookupFormat(languageDic.get(), key, [&](std::string_view text) { return Format(text, args...); });
  }
  static std::string GetLang(const std::string& key, const std::vector<std::string>& args);

  static std::string Get(const std::string& key) { return Lookup(languagePackageDic.get(), key); }
  template <typename... A>
  static std::string Get(const std::string& key, const A&... args) {
    return LookupFormat(languagePackageDic.get(), key,
                        [&](std::string_view text) { return Format(text, args...); });
  }
  static std::string Get(const std::string& key, const std::vector<std::string>& args);

  // True for the Unicode decimal digits (Nd) of the BMP.
  static bool IsDecimalDigit(char16_t unit);

 private:
  static std::string Lookup(const Dictionary* dic, const std::string& key);
  template <typename F>
  static std::string LookupFormat(const Dictionary* dic, const std::string& key, F&& format) {
    const std::string* text = Find(dic, key);
    if (text == nullptr) return "(" + key + ")NotFind";
    try {
      return format(*text);
    } catch (const std::exception& e) {
      ReportFormatError(*text, e);
      return *text;
    }
  }
  static const std::string* Find(const Dictionary* dic, const std::string& key);
  static void ReportFormatError(const std::string& text, const std::exception& e);
  static void Init(std::unique_ptr<Dictionary>& dic, const LanguageData& data);
};

}  // namespace Core
