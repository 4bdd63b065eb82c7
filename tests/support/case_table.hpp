#pragma once
// Test support: a table of cases, run row by row. Each row is a std::tuple of
// the case's input and what it must give; `check` takes the fields as named
// parameters. A failure inside a row carries a trace naming the row: its
// number and every field as GoogleTest prints it.

#include <gtest/gtest.h>

#include <cstddef>
#include <tuple>
#include <vector>

namespace test_support {

template <typename... Fields>
using Rows = std::vector<std::tuple<Fields...>>;

template <typename Table, typename Check>
void ForEachRow(const Table& rows, Check&& check) {
  std::size_t number = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "row " << number << ": " << ::testing::PrintToString(row));
    std::apply(check, row);
    ++number;
  }
}

}  // namespace test_support
