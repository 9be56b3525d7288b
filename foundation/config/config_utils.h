// ConfigUtils: the codecs between the cells of a configuration table and the typed values of a
// row's columns.
//
// Type names are the table vocabulary ("Int32", "String[]", "Single[][]", ...; see
// ColumnTraits). Text cells: scalars parse locale-free with an optional sign and surrounding
// white space (a cell that does not parse or is out of range gives 0, silently); "Boolean" is
// true only for "TRUE", "true", "1" and "True"; "Char" is the cell's only UTF-16 unit or 0;
// arrays split at '#' (1-D) and '|' (jagged), empty pieces kept, and a piece that does not decode
// raises FormatError carrying the whole cell. A jagged cell's empty piece is an empty row, so
// every array ArrToStr writes reads back. Binary cells are the ByteBuffer encodings; arrays are a
// length-prefix count and the elements, and count 0 reads as nothing.
//
// Failure: unknown type names are logged ("Unsuported type:" in the text codecs,
// "Unsupported type: {0} name:{1}" in the binary ones) and give nothing; a binary read past the
// end raises IOError("Data out of bounds"). No array is sized from a stored count beyond the
// bytes that remain. WriteToBuffer raises ArgumentError for a value of another element type than
// the base type.
// Thread-safety: stateless, but a '@' language lookup reads Lang, which belongs to the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/config/config_value.h"

namespace Core {

class ConfigUtils {
 public:
  ConfigUtils() = delete;

  // One text cell by its column's type name; "String" cells that begin with '@' are language
  // keys when refLang is set.
  static ConfigValue Convert2Value(std::string_view type, std::string_view value, bool refLang);
  static bool ParseBool(std::string_view value);
  // A decimal int64 with optional sign and surrounding white space (the id cells).
  static bool TryParseLong(std::string_view value, std::int64_t& out);
  // The '#'-separated 1-D decoders; a bad piece raises FormatError(value).
  static std::vector<bool> ParseBoolArr(std::string_view value);
  static std::vector<std::uint8_t> ParseByteArr(std::string_view value);
  static std::vector<char16_t> ParseCharArr(std::string_view value);
  static std::vector<std::int16_t> ParseShortArr(std::string_view value);
  static std::vector<std::int32_t> ParseIntArr(std::string_view value);
  static std::vector<std::int64_t> ParseLongArr(std::string_view value);
  static std::vector<float> ParseFloatArr(std::string_view value);
  static std::vector<double> ParseDoubleArr(std::string_view value);

  // One binary cell at the buffer's position: `type` is the column's declared type name (it
  // decides the array levels), `baseType` the stored base type name (it decides the encoding).
  static ConfigValue ReadFromBuffer(std::string_view type, std::string_view baseType, ByteBuffer& buf,
                                    bool refLang);
  static void WriteToBuffer(std::string_view type, std::string_view baseType, const ConfigValue& value,
                            ByteBuffer& buf);

  // "Int32" for "Int32[][]".
  static std::string_view GetArrayBaseType(std::string_view type);
  // The number of array levels of a type name (0 for a scalar).
  static int GetArrayRank(std::string_view type);
  // True for the scalar names of the vocabulary (the names a binary table may store).
  static bool IsScalarType(std::string_view type);
  // The editor header name ("long[][]" for "Int64[][]"); unknown: logs "Unsuported type:" + type.
  static std::optional<std::string> ConvertToConfigTypeStr(std::string_view type);
  // The text form of an array cell: elements joined by s, rows of a jagged array by '|'; nothing
  // and empty arrays give "". A scalar gives its ValueToStr.
  static std::string ArrToStr(const ConfigValue& arr, char s);
  // The plain text of a scalar: "True"/"False", shortest round-trip numbers ("1.5", "1E+20"),
  // the character, the text; nothing gives "".
  static std::string ValueToStr(const ConfigValue& value);
};

}  // namespace Core
