/*
 * Converts configuration values between table text, ByteBuffer data and typed ConfigValue objects,
 * steered by type names such as Int32 or String[][]. SplitType strips and counts the brackets,
 * FindKind maps the remaining name to a row of kKinds, and WithKind turns that row's kind into a
 * C++ type for the templates. Text scalars that do not decode become a default value, while a bad
 * array element throws. ReadFromBuffer and WriteToBuffer must keep the same layout, and the
 * separators written by ArrToStr must stay those that ParseArray and ParseJagged split at.
 */
#include "foundation/config/config_utils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/config/lang.h"
#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/utf16.h"

namespace Core {

namespace {

enum class Kind { Bool, SByte, Byte, Int16, UInt16, Int32, UInt32, Int64, UInt64, Single, Double, Char, String };

struct KindName {
  std::string_view name;
  Kind kind;
  std::string_view header;  // editor header name
  bool textArrays;          // arrays of it exist in the text form
};

// FindKind refers to these rows by index, so their order is fixed: if Int32 moved away from index
// 5, its name would decode as some other kind.
constexpr std::array<KindName, 13> kKinds{{
    {"Boolean", Kind::Bool, "bool", true},   {"SByte", Kind::SByte, "sbyte", false},
    {"Byte", Kind::Byte, "byte", true},      {"Int16", Kind::Int16, "short", true},
    {"UInt16", Kind::UInt16, "ushort", false}, {"Int32", Kind::Int32, "int", true},
    {"UInt32", Kind::UInt32, "uint", false}, {"Int64", Kind::Int64, "long", true},
    {"UInt64", Kind::UInt64, "ulong", false}, {"Single", Kind::Single, "float", true},
    {"Double", Kind::Double, "double", true}, {"Char", Kind::Char, "char", true},
    {"String", Kind::String, "string", true},
}};

// An unsigned integer of sizeof(U) bytes at p, first byte lowest, in one load.
template <typename U>
[[gnu::always_inline]] inline std::uint64_t LoadLow(const char* p) {
  U v;
  // Copying allows p to have any alignment. The swap below gives big-endian machines the same keys
  // as the compile-time NameKey.
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof v == 8) v = __builtin_bswap64(v);
    else if constexpr (sizeof v == 4) v = __builtin_bswap32(v);
    else if constexpr (sizeof v == 2) v = __builtin_bswap16(v);
  }
  return v;
}

// The first N (<= 8) bytes at p as one integer, first byte lowest, so a name compares in one
// instruction and digits pack for EightDigits. Built from register-sized loads: a narrow copy
// into a wider integer would stall on the store it must read back.
template <std::size_t N>
[[gnu::always_inline]] inline std::uint64_t NameKey(const char* p) {
  // For N = 6 a 4-byte load fills bits 0 to 31 and a 2-byte load bits 32 to 47. No byte at or
  // after p + N is touched, which matters when a view ends where its memory ends.
  if constexpr (N == 8) return LoadLow<std::uint64_t>(p);
  else if constexpr (N >= 4) return LoadLow<std::uint32_t>(p) | (NameKey<N - 4>(p + 4) << 32);
  else if constexpr (N >= 2) return LoadLow<std::uint16_t>(p) | (NameKey<N - 2>(p + 2) << 16);
  else if constexpr (N == 1) return static_cast<unsigned char>(p[0]);
  else return 0;
}
// The same key of a name spelled in the code, made at compile time.
template <std::size_t N>
consteval std::uint64_t NameKey(const char (&literal)[N]) {
  std::uint64_t k = 0;
  // The closing zero is left out, so NameKey("Byte") deduces N = 5 yet equals NameKey<4> over the
  // same four characters.
  for (std::size_t i = 0; i + 1 < N; ++i)
    k |= static_cast<std::uint64_t>(static_cast<unsigned char>(literal[i])) << (8 * i);
  return k;
}

// Runs for every decoded cell: a switch on the length, then one integer compare per name of that
// length. "Boolean" takes two overlapping 4-byte keys.
[[gnu::always_inline]] inline const KindName* FindKind(std::string_view b) {
  const char* p = b.data();
  switch (b.size()) {
    case 4: {
      const std::uint64_t k = NameKey<4>(p);
      return k == NameKey("Byte") ? &kKinds[2] : k == NameKey("Char") ? &kKinds[11] : nullptr;
    }
    case 5: {
      const std::uint64_t k = NameKey<5>(p);
      return k == NameKey("Int32")   ? &kKinds[5]
             : k == NameKey("Int64") ? &kKinds[7]
             : k == NameKey("Int16") ? &kKinds[3]
             : k == NameKey("SByte") ? &kKinds[1]
                                     : nullptr;
    }
    case 6: {
      const std::uint64_t k = NameKey<6>(p);
      return k == NameKey("String")   ? &kKinds[12]
             : k == NameKey("Single") ? &kKinds[9]
             : k == NameKey("Double") ? &kKinds[10]
             : k == NameKey("UInt32") ? &kKinds[6]
             : k == NameKey("UInt64") ? &kKinds[8]
             : k == NameKey("UInt16") ? &kKinds[4]
                                      : nullptr;
    }
    case 7:
      // Bytes 0 to 3 must be Bool and bytes 3 to 6 lean; sharing the l keeps both loads within the
      // seven bytes.
      return NameKey<4>(p) == NameKey("Bool") && NameKey<4>(p + 3) == NameKey("lean") ? &kKinds[0] : nullptr;
    default: return nullptr;
  }
}

// Calls f(S{}) with the C++ type of a kind.
template <typename F>
decltype(auto) WithKind(Kind kind, F&& f) {
  // The value handed to f is a tag whose type alone matters. f has to return one and the same type
  // for all kinds, which is why the lambdas that decode state ConfigValue as their result.
  switch (kind) {
    case Kind::Bool: return f(bool{});
    case Kind::SByte: return f(std::int8_t{});
    case Kind::Byte: return f(std::uint8_t{});
    case Kind::Int16: return f(std::int16_t{});
    case Kind::UInt16: return f(std::uint16_t{});
    case Kind::Int32: return f(std::int32_t{});
    case Kind::UInt32: return f(std::uint32_t{});
    case Kind::Int64: return f(std::int64_t{});
    case Kind::UInt64: return f(std::uint64_t{});
    case Kind::Single: return f(float{});
    case Kind::Double: return f(double{});
    case Kind::Char: return f(char16_t{});
    case Kind::String: break;
  }
  return f(std::string{});
}

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

[[gnu::always_inline]] inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Eight ASCII digits packed first byte lowest (as NameKey loads them) -> their value; false when a
// byte is not a digit. The check and the three multiply steps replace eight dependent ones.
[[gnu::always_inline]] inline bool EightDigits(std::uint64_t v, std::uint64_t& out) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
  // A digit byte has high nibble 3 both before and after adding 6. '9' is 0x39 and becomes 0x3F,
  // which passes; ':' is 0x3A and becomes 0x40, which fails. A byte large enough to carry into its
  // neighbour already fails by its own high nibble.
  if (((v & kHigh) | (((v + 0x0606060606060606u) & kHigh) >> 4)) != 0x3333333333333333u) return false;
  // Each step joins neighbouring lanes, the earlier one weighted by 10, then 100, then 10000; 2561
  // is 10 * 256 + 1. The digits 12345678 become 12, 34, 56, 78, then 1234 and 5678, then 12345678.
  v = ((v & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  out = ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
  return true;
}

constexpr std::uint64_t kPow10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The value of the n (1..19) decimal digits at p; false when one is not a digit. Reads only
// [p, p + n): a run of 4..7 digits is two overlapping 4-byte loads, padded with '0' in front.
[[gnu::always_inline]] inline bool DecimalDigits(const char* p, std::size_t n, std::uint64_t& out) {
  std::uint64_t m = 0;
  while (n >= 8) {
    std::uint64_t eight = 0;
    if (!EightDigits(NameKey<8>(p), eight)) return false;
    m = m * 100000000u + eight;
    p += 8;
    n -= 8;
  }
  if (n >= 4) {
    // For the five digits 12345 the loads hold 1234 and 2345; the second is shifted by one byte,
    // so the overlap coincides. The next line moves the digits up three bytes and fills the gap
    // with '0', giving 00012345, and kPow10[5] then makes room for them in m.
    std::uint64_t v = NameKey<4>(p) | (NameKey<4>(p + n - 4) << (8 * (n - 4)));
    v = (v << (8 * (8 - n))) | (0x3030303030303030u >> (8 * n));
    std::uint64_t tail = 0;
    if (!EightDigits(v, tail)) return false;
    m = m * kPow10[n] + tail;
  } else {
    for (; n > 0; --n, ++p) {
      // Characters below '0' wrap to large unsigned values, so the one comparison rejects both
      // sides of the digit range.
      const auto digit = static_cast<unsigned>(*p - '0');
      if (digit > 9) return false;
      m = m * 10 + digit;
    }
  }
  out = m;
  return true;
}

// Decimal number of N's width and signedness: optional white space, optional sign, digits (and
// for floats a fraction and an exponent). False when it does not parse or is out of range.
template <typename N>
[[gnu::always_inline]] inline bool ParseNumber(std::string_view cell, N& out) {
  std::string_view s = Trim(cell);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  if constexpr (std::is_floating_point_v<N>) {
    // from_chars would itself take a minus sign, inf or nan. This test refuses them, so a second
    // sign as in "+-5" fails here just as it does for integers.
    if (!IsDigit(s.front()) && s.front() != '.') return false;
    N v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Stopping short of the end counts as failure, so "1.5x" is refused rather than read as 1.5.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    out = negative ? -v : v;
    return true;
  } else {
    // Digits eight at a time (the generic from_chars, any base, was most of a cell's decoding);
    // 19 digits cannot overflow 64 bits, so only longer cells check each step.
    std::uint64_t magnitude = 0;
    // The longer path is still needed for valid input: the largest 64-bit unsigned value has 20
    // digits, and leading zeros may lengthen any number.
    if (s.size() <= 19) {
      if (!DecimalDigits(s.data(), s.size(), magnitude)) return false;
    } else {
      for (const char c : s) {
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit > 9 || __builtin_mul_overflow(magnitude, 10u, &magnitude) ||
            __builtin_add_overflow(magnitude, digit, &magnitude))
          return false;
      }
    }
    if constexpr (std::is_signed_v<N>) {
      // The negative side reaches one further. For an 8-bit N the limit is 127, or 128 after a
      // minus; "-128" gives magnitude 128, and negating it as unsigned before the cast avoids
      // signed overflow.
      const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<N>::max()) + 1
                                           : static_cast<std::uint64_t>(std::numeric_limits<N>::max());
      if (magnitude > limit) return false;
      out = negative ? static_cast<N>(0 - magnitude) : static_cast<N>(magnitude);
    } else {
      // For unsigned types "-0" is accepted as 0, while "-1" is refused.
      if (magnitude > std::numeric_limits<N>::max() || (negative && magnitude != 0)) return false;
      out = static_cast<N>(magnitude);
    }
    return true;
  }
}

char16_t ParseCharCell(std::string_view cell, bool* ok) {
  // The cell must come to exactly one UTF-16 unit. An empty cell fails, and so does a character
  // above U+FFFF, which takes two units.
  const std::u16string units = Utf8ToUtf16(cell);
  *ok = units.size() == 1;
  return *ok ? units[0] : u'\0';
}

// One piece of an array cell by its element rule; false when it does not decode.
template <typename S>
bool ParsePiece(std::string_view piece, S& out) {
  if constexpr (std::is_same_v<S, bool>) {
    out = ConfigUtils::ParseBool(piece);
    return true;
  } else if constexpr (std::is_same_v<S, std::string>) {
    out = std::string(piece);
    return true;
  } else if constexpr (std::is_same_v<S, char16_t>) {
    bool ok = false;
    out = ParseCharCell(piece, &ok);
    return ok;
  } else {
    return ParseNumber(piece, out);
  }
}

// Splits piece at '#'; cell is the whole text, used for the error message. "1#2#3" gives three
// elements. Adjacent or trailing separators produce an empty piece, which throws for numbers and
// chars but counts as an empty string or as false. An empty input likewise is one empty piece, not
// an empty array.
template <typename S>
std::vector<S> ParseArray(std::string_view piece, std::string_view cell) {
  std::vector<S> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t hash = piece.find('#', from);
    S v{};
    if (!ParsePiece(piece.substr(from, hash == std::string_view::npos ? std::string_view::npos : hash - from), v))
      throw FormatError(std::string(cell));
    out.push_back(std::move(v));
    if (hash == std::string_view::npos) break;
    from = hash + 1;
  }
  return out;
}

// Rows are parted by '|' and their elements by '#', so "1#2||3" gives the rows {1, 2}, {} and {3}.
// An empty cell gives a single empty row.
template <typename S>
std::vector<std::vector<S>> ParseJagged(std::string_view cell) {
  std::vector<std::vector<S>> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t bar = cell.find('|', from);
    const std::string_view piece =
        cell.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
    // An empty piece is an empty row: that is how ArrToStr writes one.
    out.push_back(piece.empty() ? std::vector<S>{} : ParseArray<S>(piece, cell));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  return out;
}

// Never throws for a malformed number or char, but yields zero or u'\0' instead. With refLang set,
// a string starting with '@' is replaced by what Lang::GetLang returns for the whole cell, the '@'
// included.
template <typename S>
[[gnu::always_inline]] inline ConfigValue ParseScalarCell(std::string_view cell, bool refLang) {
  if constexpr (std::is_same_v<S, bool>) {
    return ConfigUtils::ParseBool(cell);
  } else if constexpr (std::is_same_v<S, std::string>) {
    if (refLang && !cell.empty() && cell.front() == '@') return Lang::GetLang(std::string(cell));
    return std::string(cell);
  } else if constexpr (std::is_same_v<S, char16_t>) {
    bool ok = false;
    return ParseCharCell(cell, &ok);
  } else {
    S v{};
    if (!ParseNumber(cell, v)) v = S{};
    return v;
  }
}

struct TypeInfo {
  const KindName* kind = nullptr;
  int rank = 0;
};

// "Int32[][]" gives Int32 with rank 2. kind is null for an unknown name and rank has no upper
// bound here, so callers that decode or encode test both.
inline TypeInfo SplitType(std::string_view type) {
  TypeInfo info;
  while (type.size() >= 2 && type[type.size() - 2] == '[' && type.back() == ']') {
    type.remove_suffix(2);
    ++info.rank;
  }
  info.kind = FindKind(type);
  return info;
}

// --- binary ---

template <typename S>
S ReadScalar(ByteBuffer& buf, bool refLang) {
  if constexpr (std::is_same_v<S, bool>) return buf.ReadBoolean();
  else if constexpr (std::is_same_v<S, std::int8_t>) return buf.ReadSByte();
  else if constexpr (std::is_same_v<S, std::uint8_t>) return buf.ReadByte();
  else if constexpr (std::is_same_v<S, std::int16_t>) return buf.ReadShort();
  else if constexpr (std::is_same_v<S, std::uint16_t>) return static_cast<std::uint16_t>(buf.ReadUShort());
  else if constexpr (std::is_same_v<S, std::int32_t>) return buf.ReadInt();
  else if constexpr (std::is_same_v<S, std::uint32_t>) return buf.ReadUInt();
  else if constexpr (std::is_same_v<S, std::int64_t>) return buf.ReadLong();
  else if constexpr (std::is_same_v<S, std::uint64_t>) return buf.ReadULong();
  else if constexpr (std::is_same_v<S, float>) return buf.ReadFloat();
  else if constexpr (std::is_same_v<S, double>) return buf.ReadDouble();
  else if constexpr (std::is_same_v<S, char16_t>) return buf.ReadChar();
  else {
    std::shared_ptr<const std::string> text = buf.ReadCachedString();
    if (refLang && !text->empty() && text->front() == '@') return Lang::GetLang(*text);
    return *text;
  }
}

// Room for a stored count, never more than the bytes left (every element takes at least one).
std::size_t Room(const ByteBuffer& buf, int count) {
  // The count must not be negative, since clamp needs its bounds in order; callers return early
  // for counts of zero or less. A stored count of 1000000 with 12 bytes left reserves 12 places.
  const std::int64_t left = static_cast<std::int64_t>(buf.GetCapacity()) - buf.Position;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(left, 0, count));
}

template <typename S>
std::vector<S> ReadArray(ByteBuffer& buf) {
  const int n = buf.ReadLength();
  std::vector<S> out;
  if (n <= 0) return out;
  out.reserve(Room(buf, n));
  // Strings inside arrays keep a leading '@' as stored, because language lookup is switched off
  // for elements.
  for (int i = 0; i < n; ++i) out.push_back(ReadScalar<S>(buf, false));
  return out;
}

template <typename S>
void WriteScalar(ByteBuffer& buf, const S& v) {
  if constexpr (std::is_same_v<S, bool>) buf.WriteBoolean(v);
  else if constexpr (std::is_same_v<S, std::int8_t>) buf.WriteSByte(v);
  else if constexpr (std::is_same_v<S, std::uint8_t>) buf.WriteUByte(v);
  else if constexpr (std::is_same_v<S, std::int16_t>) buf.WriteShort(v);
  else if constexpr (std::is_same_v<S, std::uint16_t>) buf.WriteUShort(v);
  else if constexpr (std::is_same_v<S, std::int32_t>) buf.WriteInt(v);
  else if constexpr (std::is_same_v<S, std::uint32_t>) buf.WriteUInt(v);
  else if constexpr (std::is_same_v<S, std::int64_t>) buf.WriteLong(v);
  else if constexpr (std::is_same_v<S, std::uint64_t>) buf.WriteULong(v);
  else if constexpr (std::is_same_v<S, float>) buf.WriteFloat(v);
  else if constexpr (std::is_same_v<S, double>) buf.WriteDouble(v);
  else if constexpr (std::is_same_v<S, char16_t>) buf.WriteChar(v);
  else buf.WriteCachedString(std::string_view(v));
}

template <typename S>
void WriteArray(ByteBuffer& buf, const std::vector<S>& v) {
  // The size is tested before the length is written, so a refused array adds nothing of its own to
  // buf. In a jagged value the row count and earlier rows are already there.
  if (v.size() > 536870911u) throw ArgumentError("WriteLength:invalid len:" + std::to_string(v.size()));
  buf.WriteLength(static_cast<int>(v.size()));
  for (const auto& e : v) WriteScalar<S>(buf, e);
}

// Never returns, so callers can dereference their pointer right after the null test.
[[noreturn]] void WrongValue(std::string_view type, std::string_view baseType) {
  throw ArgumentError("WriteToBuffer: the value of a " + std::string(type) + " column is not of base type " +
                      std::string(baseType));
}

// --- text ---

std::string CharText(char16_t c) { return Utf16ToUtf8(std::u16string_view(&c, 1)); }

template <typename N>
std::string NumberText(N v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // to_chars writes the shortest text that reads back as the same value. Changing the exponent
  // letter, as in 1E+20, does not hinder ParseNumber, since from_chars takes either case.
  if constexpr (std::is_floating_point_v<N>) {
    for (char& c : s)
      if (c == 'e') c = 'E';
  }
  return s;
}

template <typename S>
std::string ScalarText(const S& v) {
  if constexpr (std::is_same_v<S, bool>) return v ? "True" : "False";
  else if constexpr (std::is_same_v<S, std::string>) return v;
  else if constexpr (std::is_same_v<S, char16_t>) return CharText(v);
  else if constexpr (std::is_same_v<S, std::int8_t> || std::is_same_v<S, std::uint8_t>)
    return NumberText(static_cast<int>(v));
  else return NumberText(v);
}

template <typename S>
std::string JoinArray(const std::vector<S>& v, char s) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += s;
    out += ScalarText<S>(v[i]);
  }
  return out;
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace

// Matches whole spellings without trimming, so " true" and "tRUE" are false, as is any other text.
// The "True" written by ScalarText is among those accepted.
bool ConfigUtils::ParseBool(std::string_view value) {
  return value == "TRUE" || value == "true" || value == "1" || value == "True";
}

// Blanks around the number and a sign are allowed, so " +42 " gives 42. On failure out keeps its
// old value.
bool ConfigUtils::TryParseLong(std::string_view value, std::int64_t& out) { return ParseNumber(value, out); }

// The ParseXxxArr functions handle one dimension, so '|' is no separator for them. An empty value
// throws FormatError for numbers and chars, and gives one false element here.
std::vector<bool> ConfigUtils::ParseBoolArr(std::string_view value) { return ParseArray<bool>(value, value); }
std::vector<std::uint8_t> ConfigUtils::ParseByteArr(std::string_view value) {
  return ParseArray<std::uint8_t>(value, value);
}
std::vector<char16_t> ConfigUtils::ParseCharArr(std::string_view value) { return ParseArray<char16_t>(value, value); }
std::vector<std::int16_t> ConfigUtils::ParseShortArr(std::string_view value) {
  return ParseArray<std::int16_t>(value, value);
}
std::vector<std::int32_t> ConfigUtils::ParseIntArr(std::string_view value) {
  return ParseArray<std::int32_t>(value, value);
}
std::vector<std::int64_t> ConfigUtils::ParseLongArr(std::string_view value) {
  return ParseArray<std::int64_t>(value, value);
}
std::vector<float> ConfigUtils::ParseFloatArr(std::string_view value) { return ParseArray<float>(value, value); }
std::vector<double> ConfigUtils::ParseDoubleArr(std::string_view value) { return ParseArray<double>(value, value); }

namespace {

// Array cells, and the log for a name outside the vocabulary: off the scalar path, so the
// scalar decoding stays a small function.
[[gnu::noinline]] ConfigValue ConvertArrayCell(std::string_view type, std::string_view value) {
  const TypeInfo t = SplitType(type);
  // textArrays limits the text form alone: "SByte[]" is refused here, while the buffer functions
  // do not consult that flag.
  if (t.kind == nullptr || t.rank > 2 || (t.rank > 0 && !t.kind->textArrays)) {
    Logger::LogError("Unsuported type:" + std::string(type));
    return {};
  }
  return WithKind(t.kind->kind, [&](auto tag) -> ConfigValue {
    using S = decltype(tag);
    if (t.rank == 0) return ParseScalarCell<S>(value, false);  // not reached: scalars are decoded before
    if (t.rank == 1) return ParseArray<S>(value, value);
    return ParseJagged<S>(value);
  });
}

// Kept out of line, like CharCell, so that string handling is not inlined into the number cases of
// Convert2Value.
[[gnu::noinline]] ConfigValue TextCell(std::string_view value, bool refLang) {
  return ParseScalarCell<std::string>(value, refLang);
}

[[gnu::noinline]] ConfigValue CharCell(std::string_view value) { return ParseScalarCell<char16_t>(value, false); }

}  // namespace

ConfigValue ConfigUtils::Convert2Value(std::string_view type, std::string_view value, bool refLang) {
  // Scalars are most cells: a scalar name is recognised whole, and numbers decode right here.
  const KindName* k = FindKind(type);
  // An array name matches no entry as a whole: "Int32[]" has seven characters and is compared with
  // Boolean alone. Unknown names take the same way and are logged there.
  if (k == nullptr) return ConvertArrayCell(type, value);
  switch (k->kind) {
    case Kind::String: return TextCell(value, refLang);
    case Kind::Char: return CharCell(value);
    case Kind::Bool: return ParseBool(value);
    case Kind::SByte: return ParseScalarCell<std::int8_t>(value, false);
    case Kind::Byte: return ParseScalarCell<std::uint8_t>(value, false);
    case Kind::Int16: return ParseScalarCell<std::int16_t>(value, false);
    case Kind::UInt16: return ParseScalarCell<std::uint16_t>(value, false);
    case Kind::Int32: return ParseScalarCell<std::int32_t>(value, false);
    case Kind::UInt32: return ParseScalarCell<std::uint32_t>(value, false);
    case Kind::Int64: return ParseScalarCell<std::int64_t>(value, false);
    case Kind::UInt64: return ParseScalarCell<std::uint64_t>(value, false);
    case Kind::Single: return ParseScalarCell<float>(value, false);
    case Kind::Double: return ParseScalarCell<double>(value, false);
  }
  return {};
}

ConfigValue ConfigUtils::ReadFromBuffer(std::string_view type, std::string_view baseType, ByteBuffer& buf,
                                        bool refLang) {
  // type supplies the rank and baseType the element kind, so the element name within type need not
  // be in kKinds. An unsupported pair returns before anything is read, leaving the buffer's
  // position where it was.
  const TypeInfo t = SplitType(type);
  const KindName* base = FindKind(baseType);
  if (base == nullptr || t.rank > 2) {
    Logger::LogErrorFormat("Unsupported type: {0} name:{1}", std::string(type), std::string(baseType));
    return {};
  }
  return WithKind(base->kind, [&](auto tag) -> ConfigValue {
    using S = decltype(tag);
    if (t.rank == 0) return ReadScalar<S>(buf, refLang);
    if (t.rank == 1) {
      std::vector<S> v = ReadArray<S>(buf);
      // A stored length of zero comes back as an empty ConfigValue rather than an empty vector.
      // WriteToBuffer turns either one into length 0 again.
      if (v.empty()) return {};
      return v;
    }
    const int rows = buf.ReadLength();
    if (rows <= 0) return {};
    std::vector<std::vector<S>> v;
    v.reserve(Room(buf, rows));
    for (int i = 0; i < rows; ++i) v.push_back(ReadArray<S>(buf));
    return v;
  });
}

void ConfigUtils::WriteToBuffer(std::string_view type, std::string_view baseType, const ConfigValue& value,
                                ByteBuffer& buf) {
  const TypeInfo t = SplitType(type);
  const KindName* base = FindKind(baseType);
  if (base == nullptr || t.rank > 2) {
    Logger::LogErrorFormat("Unsupported type: {0} name:{1}", std::string(type), ArrToStr(value, '#'));
    return;
  }
  WithKind(base->kind, [&](auto tag) {
    using S = decltype(tag);
    if (t.rank == 0) {
      const S* v = std::get_if<S>(&value);
      // A scalar column must hold exactly the base type; an empty value throws here, whereas array
      // columns accept it below.
      if (v == nullptr) WrongValue(type, baseType);
      WriteScalar<S>(buf, *v);
      return;
    }
    if (IsNothing(value)) {
      buf.WriteLength(0);
      return;
    }
    if (t.rank == 1) {
      const auto* v = std::get_if<std::vector<S>>(&value);
      if (v == nullptr) WrongValue(type, baseType);
      WriteArray<S>(buf, *v);
      return;
    }
    const auto* v = std::get_if<std::vector<std::vector<S>>>(&value);
    if (v == nullptr) WrongValue(type, baseType);
    if (v->size() > 536870911u) throw ArgumentError("WriteLength:invalid len:" + std::to_string(v->size()));
    buf.WriteLength(static_cast<int>(v->size()));
    // Each row carries its own length after the row count: Int32[][] with {1, 2} and {} is written
    // as 2, 2, 1, 2, 0.
    for (const auto& row : *v) WriteArray<S>(buf, row);
  });
}

// The result is a view into the caller's string, so it must not outlive that string. The name left
// over is not checked against the known kinds.
std::string_view ConfigUtils::GetArrayBaseType(std::string_view type) {
  while (type.size() >= 2 && type.substr(type.size() - 2) == "[]") type.remove_suffix(2);
  return type;
}

int ConfigUtils::GetArrayRank(std::string_view type) { return SplitType(type).rank; }

bool ConfigUtils::IsScalarType(std::string_view type) { return FindKind(type) != nullptr; }

// "Int32[][]" becomes "int[][]" and "Single" becomes "float". "UInt16[]" gives nullopt, by the
// same rule ConvertArrayCell applies to cells.
std::optional<std::string> ConfigUtils::ConvertToConfigTypeStr(std::string_view type) {
  const TypeInfo t = SplitType(type);
  if (t.kind == nullptr || t.rank > 2 || (t.rank > 0 && !t.kind->textArrays)) {
    Logger::LogError("Unsuported type:" + std::string(type));
    return std::nullopt;
  }
  std::string out(t.kind->header);
  for (int i = 0; i < t.rank; ++i) out += "[]";
  return out;
}

// s separates the elements of a one-dimensional array. Jagged values ignore it and use '#' within
// rows and '|' between them, as ParseJagged expects, so {1, 2}, {}, {3} becomes "1#2||3". An empty
// value gives an empty string.
std::string ConfigUtils::ArrToStr(const ConfigValue& arr, char s) {
  return std::visit(
      [s](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return {};
        } else if constexpr (IsVector<V>::value) {
          using E = typename V::value_type;
          if constexpr (IsVector<E>::value) {
            std::string out;
            for (std::size_t i = 0; i < v.size(); ++i) {
              if (i) out += '|';
              out += JoinArray(v[i], '#');
            }
            return out;
          } else {
            return JoinArray(v, s);
          }
        } else {
          return ScalarText<V>(v);
        }
      },
      arr);
}

std::string ConfigUtils::ValueToStr(const ConfigValue& value) { return ArrToStr(value, '#'); }

}  // namespace Core
