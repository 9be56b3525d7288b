// The updater's list comparison on a 50,000-line list (the size of a full content release):
// splitting, the strict line check, the maps and the voice filter, against a bare
// unordered_map diff that only splits and compares lines. The exists checks are left out (every
// current file counts as present): they are one stat per current line in both.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/updater/file_list.h"
#include "launcher/updater/list_compare.h"

namespace {

struct Lists {
  std::string builtin, cdn;
};

const Lists& MakeLists() {
  static const Lists lists = [] {
    Lists l;
    for (int i = 0; i < 50000; ++i) {
      const std::string path = (i % 50 == 0 ? "audio/soundbanks/korean/" : "bundles/ui/") + std::to_string(i) + ".bytes";
      const std::string md5 = std::string(31, 'a') + static_cast<char>('0' + i % 10);
      const std::string line = path + "|" + md5 + "|" + std::to_string(1000 + i);
      l.builtin += line + "\n";
      // One line in ten changed.
      l.cdn += (i % 10 == 0 ? path + "|" + std::string(32, 'b') + "|" + std::to_string(2000 + i) : line) + "\n";
    }
    return l;
  }();
  return lists;
}

void BM_CompareLists(benchmark::State& state) {
  const auto& l = MakeLists();
  for (auto _ : state) {
    auto known = updater::BuildListMap(updater::SplitListText(l.builtin), nullptr);
    auto r = updater::CompareLists(known, updater::SplitListText(l.cdn), {"http://a", "http://b"}, {},
                                   [](const std::string&) { return false; });
    benchmark::DoNotOptimize(r.totalBytes);
  }
  state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_CompareLists)->Unit(benchmark::kMillisecond);

// The floor: split both texts, map the built-in lines by key, count the differing CDN lines.
void BM_BareMapDiff(benchmark::State& state) {
  const auto& l = MakeLists();
  auto split = [](const std::string& text) {
    std::vector<std::string_view> out;
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      if (nl != 0) out.push_back(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    return out;
  };
  for (auto _ : state) {
    std::unordered_map<std::string_view, std::string_view> known;
    const auto b = split(l.builtin);
    known.reserve(b.size());
    for (auto line : b) known[line.substr(0, line.find('|'))] = line;
    std::int64_t changed = 0;
    for (auto line : split(l.cdn)) {
      auto it = known.find(line.substr(0, line.find('|')));
      if (it == known.end() || it->second != line) ++changed;
    }
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_BareMapDiff)->Unit(benchmark::kMillisecond);

}  // namespace
