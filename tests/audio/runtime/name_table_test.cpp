// The registries' by-name table: lookups, insertions and removals against std::map over long mixed runs, the name compare at every length, and a value whose destructor uses the table.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "audio/runtime/name_table.h"

namespace {

using Sonivo::NameTable;

// Few names crowd a small table (long probe runs that wrap around the end); many make it grow.
class NameTableRun : public ::testing::TestWithParam<int> {};

TEST_P(NameTableRun, AgreesWithAnOrderedMapAfterEveryStep) {
  const int names = GetParam();
  std::vector<std::string> pool;
  for (int i = 0; i < names; ++i) pool.push_back(i % 3 == 0 ? "Event_" + std::to_string(i) + "_with_a_long_tail_name"
                                                             : std::to_string(i));
  pool.push_back("");  // the empty name is a name like any other
  NameTable<int> table;
  std::map<std::string, int> reference;
  std::mt19937 rng(24);
  for (int step = 0; step < 20000; ++step) {
    const std::string& name = pool[rng() % pool.size()];
    if (rng() % 3 == 0) {
      EXPECT_EQ(table.Erase(name), reference.erase(name) == 1);
    } else {
      table[name] = step;
      reference[name] = step;
    }
    ASSERT_EQ(table.size(), reference.size());
    for (const std::string& n : pool) {
      auto it = reference.find(n);
      const int* found = table.Find(n);
      ASSERT_EQ(found != nullptr, it != reference.end()) << n << " at step " << step;
      if (found) {
        ASSERT_EQ(*found, it->second) << n;
      }
    }
  }
  table.Clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.Find(pool.front()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NameTableRun, ::testing::Values(5, 12, 300));

TEST(NameTable, LookupsTakeAnyTextFormAndAreCaseSensitive) {
  NameTable<std::string> table;
  table["Boom"] = "b";
  EXPECT_NE(table.Find(std::string_view("Boom")), nullptr);
  EXPECT_NE(table.Find(std::string("Boom")), nullptr);
  EXPECT_EQ(table.Find("boom"), nullptr);
  EXPECT_EQ(table.Find("Boom2"), nullptr);
  EXPECT_FALSE(table.Erase("BOOM"));
  EXPECT_EQ(table.size(), 1u);
}

// Texts that differ in one byte at each place, for every length up to past two words.
TEST(NameTable, NamesDifferingInAnyOneByteAreDifferentNames) {
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string base(n, 'a');
    EXPECT_TRUE(Sonivo::SameName(base, std::string(n, 'a')));
    EXPECT_FALSE(Sonivo::SameName(base, base + "a"));
    for (std::size_t i = 0; i < n; ++i) {
      std::string other = base;
      other[i] = 'b';
      EXPECT_FALSE(Sonivo::SameName(base, other)) << n << " " << i;
    }
  }
}

// A value whose destructor looks in the table it is leaving (an asset releasing its bank).
struct Probe {
  std::function<void()> onDestroy;
  ~Probe() {
    if (onDestroy) onDestroy();
  }
};

TEST(NameTable, AValueIsDestroyedAfterTheTableIsWholeAgain) {
  NameTable<std::shared_ptr<Probe>> table;
  for (int i = 0; i < 40; ++i) table[std::to_string(i)] = std::make_shared<Probe>();
  int seen = -1;
  table["7"]->onDestroy = [&] {
    seen = 0;
    for (int i = 0; i < 40; ++i) seen += table.Find(std::to_string(i)) != nullptr;
  };
  ASSERT_TRUE(table.Erase("7"));
  EXPECT_EQ(seen, 39);
  table["8"]->onDestroy = [&] { seen = static_cast<int>(table.size()); };
  table.Clear();
  EXPECT_EQ(seen, 0);
}

}  // namespace
