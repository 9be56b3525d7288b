// Script detection of a text, and the character mapping table that lets the simplified-Chinese
// font draw the Japanese, Korean or traditional-Chinese form of a character.
//
// The table is a sequence of 9-byte records sorted by code point: a 24-bit little-endian code
// point, then three 16-bit little-endian glyph indexes (Japanese, Korean, traditional Chinese);
// an index of 0 means that language has no glyph of its own. It ships as the font file
// "NotoSansCJKsc-Mapping" and belongs to the simplified-Chinese font.
//
// Thread-safety: main thread only (static state, no lock). Failure: Initialization raises
// Core::Error "Error char mapping data." for a table whose length is not a multiple of 9 or whose
// code points go down, and keeps the table it had; lookups never read outside the table.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class FontSupport {
 public:
  enum class Type : std::int16_t {
    Default = 0,
    SimplifiedChinese = 0,
    Arabic = 1,
    Thai = 2,
    Japanese = 3,
    Korean = 4,
    TraditionalChinese = 5,
  };

  FontSupport() = delete;

  // The answer of DetectTextMode for a text without Japanese, Korean or Thai characters.
  static Type DefaultLanguage;

  static void Initialization(std::vector<std::uint8_t> mapping_);
  // The script of a UTF-8 text: the last character that is Japanese, Korean or Thai decides.
  static Type DetectTextMode(std::string_view str);

  static bool IsJapanese(int code);
  static bool IsKorean(int code);
  static bool IsThai(int code);
  static bool IsThaiSoundBar(int code);
  static bool IsThaiSoundBarInLeft(int code);
  static bool IsThaiSoundBarInDown(int code);

  // The glyph index for `mode` (Japanese, Korean or TraditionalChinese) of a code point; 0 when
  // the code point is not in the table or `mode` is another one.
  static int GetCJKCharIndex(Type mode, int charCode);
  // Byte offset of the code point's record, or -1.
  static int GetCharMappingIndex(int charCode);
  // The 24-bit / 16-bit little-endian number at a byte offset; 0 when it does not lie wholly
  // inside the table.
  static int ReadCharCode(int index);
  static int ReadShort(int index);

  // The table's size in bytes (0 without one).
  static std::size_t MappingSize();
  // Drops the table and sets DefaultLanguage back to Default.
  static void Reset();

 private:
  static std::vector<std::uint8_t> mapping;
};
