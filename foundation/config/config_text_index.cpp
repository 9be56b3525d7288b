/*
 * Turns tab-separated table text into runs of offset and length pairs, one run per stored line,
 * plus a map from row id to the start of its run. IndexText checks the header against the class's
 * fields, puts those fields in column order, then walks the rows, with CellWriter splitting lines
 * and appending cells. It extends cells, positions and order without clearing them, so it expects
 * a fresh TextIndex. When it fails, whatever was stored up to then stays in out.
 */
#include "foundation/config/config_text_index.h"

#include <cstring>
#include <string_view>

#include "foundation/config/config_utils.h"
#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/base/text.h"

namespace Core::config_detail {

namespace {

class CellWriter {
 public:
  // Views passed to Add must point into this same text, because an offset is the view's pointer
  // minus base_.
  CellWriter(std::string_view text, std::vector<ConfigCell>& cells) : base_(text.data()), cells_(cells) {}

  // Splits a line at TAB into `scratch`.
  static void Split(std::string_view line, std::vector<std::string_view>& scratch) {
    scratch.clear();
    std::size_t from = 0;
    // A line with k tabs gives k + 1 parts, so even an empty line gives one empty part and
    // parts[0] exists after a Split.
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      if (tab == std::string_view::npos) {
        scratch.push_back(line.substr(from));
        return;
      }
      scratch.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
  }

  // Appends exactly `width` cells (missing ones empty, extra ones dropped) and the line end's
  // empty cell; answers the index of the first.
  std::int32_t Add(const std::vector<std::string_view>& parts, std::size_t width) {
    const auto first = static_cast<std::int32_t>(cells_.size());
    for (std::size_t k = 0; k < width; ++k) {
      if (k < parts.size()) {
        cells_.push_back({static_cast<std::uint32_t>(parts[k].data() - base_),
                          static_cast<std::uint32_t>(parts[k].size())});
      } else {
        cells_.push_back({});
      }
    }
    cells_.push_back({});
    return first;
  }

 private:
  const char* base_;
  std::vector<ConfigCell>& cells_;
};

bool Blank(const std::vector<std::string_view>& parts) {
  for (auto p : parts)
    if (!p.empty()) return false;
  return true;
}

}  // namespace

bool IndexText(const ConfigClassInfo& t, const std::string& text, bool keepAnnotations, TextIndex& out) {
  const std::string& name = t.FullName();
  // ConfigCell offsets and lengths are stored through 32-bit casts in Add, which would cut off
  // anything larger.
  if (text.size() > UINT32_MAX) {
    Logger::LogErrorFormat("Class {0}: the table text is too long.", name);
    return false;
  }
  const std::vector<std::string_view> lines = text::LineViews(text);
  const std::size_t L = t.Fields().size();
  if (lines.size() < 3) {
    Logger::LogErrorFormat("Class {0}: the table has no header of three lines.", name);
    return false;
  }
  std::vector<std::string_view> parts;
  CellWriter writer(text, out.cells);
  out.cells.reserve((lines.size() + 1) * (L + 1));

  // Header: the column names must be exactly as many as the class's columns, "id" first.
  CellWriter::Split(lines[2], parts);
  if (parts.size() != L) {
    Logger::LogErrorFormat("Class {0} header has {1} columns, the class has {2}.", name, parts.size(), L);
    return false;
  }
  const std::vector<std::string_view> names = parts;
  if (names[0] != "id") {
    if (Logger::isEditor) Logger::Assert(false, name + " fields not match config");
    Logger::LogErrorFormat("Class {0} header does not begin with the column id.", name);
    return false;
  }
  std::vector<std::string_view> annotations;
  CellWriter::Split(lines[1], annotations);
  out.fields.clear();
  for (const auto& f : t.Fields()) out.fields.push_back(&f);
  out.matched.assign(L, false);
  out.rawType.assign(L, std::string());
  if (keepAnnotations) out.annotations.assign(L, std::string());
  // Slots before k are settled, so the search starts at k and a hit is swapped into place. With
  // class fields id, name, cost and header id, cost, name, k = 1 finds cost at j = 2 and swaps it
  // with name, which k = 2 then finds in place.
  for (std::size_t k = 0; k < L; ++k) {
    std::size_t j = k;
    while (j < L && out.fields[j]->name != names[k]) ++j;
    if (j == L) {
      if (Logger::isEditor)
        Logger::LogErrorFormat("Class {0} Can not find field {1} Property.", name,
                               names[k].empty() ? std::string("NULL") : std::string(names[k]));
      continue;
    }
    std::swap(out.fields[k], out.fields[j]);
    out.matched[k] = true;
    out.rawType[k] = out.fields[k]->typeName;
    if (keepAnnotations && k < annotations.size()) out.annotations[k] = std::string(annotations[k]);
  }
  // The header lines become ordinary rows of L + 1 cells, so with 4 columns they fill cells 0 to
  // 14 and the first data row starts at 15.
  for (int h = 0; h < 3; ++h) {
    CellWriter::Split(lines[static_cast<std::size_t>(h)], parts);
    writer.Add(parts, L);
  }

  // Rows: the last one may lack trailing cells; any other row must be as wide as the header.
  std::size_t last = lines.size();
  // Blank lines at the end are cut first, so that last - 1 is a row with content and the allowance
  // for a short last row applies to it.
  while (last > 3) {
    CellWriter::Split(lines[last - 1], parts);
    if (!Blank(parts)) break;
    --last;
  }
  out.positions.reserve(last > 3 ? last - 3 : 0);
  out.order.reserve(last > 3 ? last - 3 : 0);
  for (std::size_t li = 3; li < last; ++li) {
    if (lines[li].empty()) continue;
    CellWriter::Split(lines[li], parts);
    if (Blank(parts)) continue;
    std::int64_t id = 0;
    if (!ConfigUtils::TryParseLong(parts[0], id)) {
      if (Logger::isEditor)
        Logger::LogErrorFormat("Failed: long.TryParse(data[i], out long id):{0} txt:{1}", name, text);
      else
        Logger::LogErrorFormat("Failed: long.TryParse(data[i], out long id):{0}", name);
      return false;
    }
    if (parts.size() > L || (parts.size() < L && li + 1 != last)) {
      Logger::LogErrorFormat("Class {0} row of id {1} has {2} cells, the header has {3}.", name, id, parts.size(), L);
      return false;
    }
    const std::int32_t at = writer.Add(parts, L);
    // The first row with an id wins. In the editor a repeated row is logged and left out of
    // positions and order, though its cells have already been appended.
    if (!out.positions.emplace(id, at).second) {
      if (!Logger::isEditor)
        throw DuplicateKey("An item with the same key has already been added. Key: " + std::to_string(id) + " (" +
                           name + ")");
      Logger::LogErrorFormat("{0} Duplicate ID: {1}", name, id);
      continue;
    }
    out.order.push_back(id);
  }
  return true;
}

}  // namespace Core::config_detail
