// Configuration tables and texts against the bare loops they must stay near: a naive splitter
// for the text import, a bare skip loop for the binary index pass, a bare unordered_map for a
// row hit, a bare from_chars loop for numeric cells, a plain split into a map for a language file.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/config/config_manager.h"
#include "foundation/config/config_utils.h"
#include "foundation/config/lang.h"

namespace {

// Generated inputs feed pairs of runs: an import or lookup through the configuration code, then a
// reference loop over the same data or the same sequence of ids. Large texts are built once on
// first use and shared by both halves of a pair. The table imports go through the ConfigManager
// singleton, which is reset with the clock stopped so that each pass imports anew. The row lookup
// run instead imports and parses before timing, so it measures hits alone. The types here describe
// their columns by name, and the generated headers must use those same names.
struct Wide : Core::Config {
  std::int32_t c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0, c8 = 0, c9 = 0, c10 = 0;
  std::string s11, s12, s13, s14, s15, s16, s17, s18, s19;
  static void Describe(Core::ConfigClass<Wide>& c) {
    c.Name("Bench.Wide");
    CONFIG_FIELD(c, Wide, c1); CONFIG_FIELD(c, Wide, c2); CONFIG_FIELD(c, Wide, c3); CONFIG_FIELD(c, Wide, c4);
    CONFIG_FIELD(c, Wide, c5); CONFIG_FIELD(c, Wide, c6); CONFIG_FIELD(c, Wide, c7); CONFIG_FIELD(c, Wide, c8);
    CONFIG_FIELD(c, Wide, c9); CONFIG_FIELD(c, Wide, c10); CONFIG_FIELD(c, Wide, s11); CONFIG_FIELD(c, Wide, s12);
    CONFIG_FIELD(c, Wide, s13); CONFIG_FIELD(c, Wide, s14); CONFIG_FIELD(c, Wide, s15); CONFIG_FIELD(c, Wide, s16);
    CONFIG_FIELD(c, Wide, s17); CONFIG_FIELD(c, Wide, s18); CONFIG_FIELD(c, Wide, s19);
  }
};

constexpr int kRows = 100000;

const std::string& WideText() {
  static const std::string text = [] {
    std::string t;
    for (int line = 0; line < 3; ++line) {
      for (int k = 0; k < 20; ++k) {
        if (k) t += '\t';
        // Only the third header line carries names: id, c1 to c10, s11 to s19. The two lines
        // before it hold a filler x in each of the 20 columns.
        t += line == 2 ? (k == 0 ? std::string("id") : (k <= 10 ? "c" : "s") + std::to_string(k)) : "x";
      }
      t += "\r\n";
    }
    for (int r = 0; r < kRows; ++r) {
      // Ids start at 1. Columns 1 to 10 are numbers, the largest being 99,999 * 7 + 10 = 700,003,
      // and columns 11 to 19 are short texts.
      t += std::to_string(r + 1);
      for (int k = 1; k < 20; ++k) t += '\t' + (k <= 10 ? std::to_string(r * 7 + k) : "text" + std::to_string(k));
      t += "\r\n";
    }
    return t;
  }();
  return text;
}

void BM_TextImport_100kx20(benchmark::State& state) {
  auto& m = *Core::ConfigManager::Instance();
  for (auto _ : state) {
    m.ImportStrInfo<Wide>(WideText(), "");
    state.PauseTiming();
    Core::ConfigManager::Reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(WideText().size()));
}
BENCHMARK(BM_TextImport_100kx20)->Unit(benchmark::kMillisecond);

// The same split done naively: cells kept as spans into the one text, ids parsed into a map.
void BM_NaiveSplit_100kx20(benchmark::State& state) {
  const std::string& text = WideText();
  for (auto _ : state) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
    // Room for 21 cells on each of 100,004 lines exceeds the 20 cells on 100,003 lines actually
    // stored, so the vector does not reallocate during the split.
    cells.reserve(static_cast<std::size_t>(kRows + 4) * 21);
    std::unordered_map<std::int64_t, std::int32_t> ids;
    ids.reserve(kRows);
    std::size_t from = 0;
    int line = 0;
    while (from < text.size()) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::size_t stop = end > from && text[end - 1] == '\r' ? end - 1 : end;
      const auto first = static_cast<std::int32_t>(cells.size());
      std::size_t c = from;
      for (;;) {
        std::size_t tab = text.find('\t', c);
        // The search for a tab runs over the whole text and may find one on a later line, so the
        // result is clamped to the end of this line. For "ab", tab, "c" and CR LF at offset 0,
        // stop is 4: the first cell is (0, 2), the second search is clamped to 4 and gives (3, 1),
        // and the loop ends.
        if (tab == std::string::npos || tab > stop) tab = stop;
        cells.emplace_back(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(tab - c));
        if (tab == stop) break;
        c = tab + 1;
      }
      // The three header lines are split but given no id. They fill cells 0 to 59, so id 1 maps to
      // cell 60 and id 2 to cell 80.
      if (line++ >= 3) {
        std::int64_t id = 0;
        // from_chars stops at the first character that is not part of the number, here the tab, so
        // the end of the line can serve as the limit.
        std::from_chars(text.data() + from, text.data() + stop, id);
        ids.emplace(id, first);
      }
      from = end + 1;
    }
    benchmark::DoNotOptimize(ids.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NaiveSplit_100kx20)->Unit(benchmark::kMillisecond);

struct Hero : Core::Config {
  std::string name;
  std::int32_t hp = 0;
  static void Describe(Core::ConfigClass<Hero>& c) { c.Name("Bench.Hero").Field("name", &Hero::name).Field("hp", &Hero::hp); }
};

// Writes a binary table: a column count, name and type pairs, a row count, then the rows. A row is
// an 8-byte id, two 16-bit lengths a and b, a bytes of values, and b bytes listing where each
// value starts. Those starts are absolute positions in the buffer, so they hold only while the
// table begins at position 0.
std::shared_ptr<Core::ByteBuffer> HeroTable() {
  Core::ByteBuffer b(1 << 20);
  b.WriteLength(3);
  for (auto [n, t] : {std::pair{"id", "Int64"}, {"name", "String"}, {"hp", "Int32"}}) {
    b.WriteString(n);
    b.WriteCachedString(t);
  }
  b.WriteLength(kRows);
  for (int r = 0; r < kRows; ++r) {
    b.WriteULong(static_cast<std::uint64_t>(r + 1));
    const int at = b.Position;
    // Both lengths are unknown until the row is written, so zeros hold their place and at
    // remembers where to return.
    b.WriteShort(0);
    b.WriteShort(0);
    const int values = b.Position;
    Core::ConfigUtils::WriteToBuffer("String", "String", std::string(r % 2 ? "Bob" : "Ann"), b);
    const int hp = b.Position;
    b.WriteInt(r);
    const int a = b.Position - values;
    b.WriteLength(values);
    b.WriteLength(hp);
    const int end = b.Position;
    // Steps back to fill in the lengths, then returns to the end; without that return the next row
    // would overwrite this one. The end less values less a leaves the size of the position list.
    b.Position = at;
    b.WriteShort(static_cast<std::int16_t>(a));
    b.WriteShort(static_cast<std::int16_t>(end - values - a));
    b.Position = end;
  }
  return std::make_shared<Core::ByteBuffer>(Core::MakeBytes(b.ToArray()));
}

void BM_BinaryIndexPass(benchmark::State& state) {
  const auto table = HeroTable();
  auto& m = *Core::ConfigManager::Instance();
  for (auto _ : state) {
    // One buffer serves all passes, so its cursor goes back to the header before every import.
    table->Position = 0;
    m.ImportByteInfo<Hero>(table);
    state.PauseTiming();
    Core::ConfigManager::Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BinaryIndexPass)->Unit(benchmark::kMicrosecond);

// The bare skip loop: read id, a, b, record the position, skip.
void BM_BareSkipLoop(benchmark::State& state) {
  const auto table = HeroTable();
  const std::uint8_t* p = table->Buffer()->data();
  // The header as the index pass reads it: the rows start after it.
  Core::ByteBuffer h(table->Buffer());
  h.ReadLength();
  for (int i = 0; i < 3; ++i) {
    h.ReadString();
    h.ReadCachedString();
  }
  h.ReadLength();
  const int start = h.Position;
  const std::size_t size = table->Buffer()->size();
  for (auto _ : state) {
    std::unordered_map<std::int64_t, std::int32_t> ids;
    ids.reserve(kRows);
    std::size_t at = static_cast<std::size_t>(start);
    // The size test covers the 12 fixed bytes of a row before they are read. memcpy is used
    // because rows have no alignment.
    for (int r = 0; r < kRows && at + 12 <= size; ++r) {
      std::int64_t id;
      std::int16_t a, b;
      std::memcpy(&id, p + at, 8);
      std::memcpy(&a, p + at + 8, 2);
      std::memcpy(&b, p + at + 10, 2);
      // The recorded position is that of b, two bytes before the values. For a row at 100 with a =
      // 8 and b = 6, 110 is stored and the next row starts at 126.
      ids.emplace(id, static_cast<std::int32_t>(at + 10));
      at += 12 + static_cast<std::size_t>(a) + static_cast<std::size_t>(b);
    }
    benchmark::DoNotOptimize(ids.size());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareSkipLoop)->Unit(benchmark::kMicrosecond);

void BM_GetConfigHit(benchmark::State& state) {
  Core::ConfigManager::Reset();
  auto& m = *Core::ConfigManager::Instance();
  m.ImportByteInfo<Hero>(HeroTable());
  // Parsing happens here, ahead of the timed loop, so that decoding a row is not charged to its
  // first lookup.
  m.ParseAll(true);
  std::int64_t id = 1;
  for (auto _ : state) {
    auto row = m.GetConfig<Hero>(id);
    benchmark::DoNotOptimize(row.get());
    // Runs through 1 to 100,000 and back to 1, so every lookup finds a row; 0 is not an id in the
    // table.
    id = id % kRows + 1;
  }
  Core::ConfigManager::Reset();
}
BENCHMARK(BM_GetConfigHit);

void BM_BareMapHit(benchmark::State& state) {
  std::unordered_map<std::int64_t, std::shared_ptr<const Hero>> rows;
  for (int r = 1; r <= kRows; ++r) rows.emplace(r, std::make_shared<Hero>());
  std::int64_t id = 1;
  for (auto _ : state) {
    auto it = rows.find(id);
    // Copying the shared_ptr keeps the reference count traffic in the measure, as a caller that
    // holds the row would pay it.
    std::shared_ptr<const Hero> row = it == rows.end() ? nullptr : it->second;
    benchmark::DoNotOptimize(row.get());
    id = id % kRows + 1;
  }
}
BENCHMARK(BM_BareMapHit);

const std::vector<std::string>& NumericCells() {
  static const std::vector<std::string> cells = [] {
    std::vector<std::string> c;
    c.reserve(1000000);
    // Values run from -500,000 to 36,499,963, so signs are exercised and every cell fits in 32
    // bits. The first 13,514 cells are negative.
    for (int i = 0; i < 1000000; ++i) c.push_back(std::to_string(i * 37 - 500000));
    return c;
  }();
  return cells;
}

void BM_DecodeNumericCells_1M(benchmark::State& state) {
  const auto& cells = NumericCells();
  for (auto _ : state) {
    std::int64_t sum = 0;
    // std::get throws if the converted value is not held as a 32-bit integer, so the type name and
    // the type asked for must agree. The sum is 64-bit because the total is far beyond 32 bits.
    for (const auto& c : cells) sum += std::get<std::int32_t>(Core::ConfigUtils::Convert2Value("Int32", c, false));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_DecodeNumericCells_1M)->Unit(benchmark::kMillisecond);

void BM_BareFromChars_1M(benchmark::State& state) {
  const auto& cells = NumericCells();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& c : cells) {
      // Set to 0 for each cell because from_chars leaves its output untouched when it cannot
      // parse.
      std::int32_t v = 0;
      std::from_chars(c.data(), c.data() + c.size(), v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_BareFromChars_1M)->Unit(benchmark::kMillisecond);

const std::string& LanguageText() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 50000; ++i) t += "@key_" + std::to_string(i) + "=The text of line " + std::to_string(i) + "\r\n";
    return t;
  }();
  return text;
}

void BM_LanguageParse_50k(benchmark::State& state) {
  for (auto _ : state) {
    auto d = Core::Lang::ParsetLanguage(LanguageText(), nullptr);
    benchmark::DoNotOptimize(d->size());
  }
}
BENCHMARK(BM_LanguageParse_50k)->Unit(benchmark::kMillisecond);

void BM_PlainSplitIntoMap_50k(benchmark::State& state) {
  const std::string& text = LanguageText();
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> d;
    d.reserve(50001);
    std::size_t from = 0;
    while (from < text.size()) {
      // Either line-end character ends a line, so CR LF produces an empty line between the two,
      // which the check below drops.
      std::size_t end = text.find_first_of("\r\n", from);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + from, end - from);
      const std::size_t eq = line.find('=');
      // Splitting at the first equals sign leaves later ones in the text. The key keeps its
      // leading @, and a repeated key would take the later text.
      if (!line.empty() && eq != std::string_view::npos) d.insert_or_assign(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
      from = end + 1;
    }
    benchmark::DoNotOptimize(d.size());
  }
}
BENCHMARK(BM_PlainSplitIntoMap_50k)->Unit(benchmark::kMillisecond);

}  // namespace
