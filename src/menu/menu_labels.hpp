#pragma once
// The labels of the menu bar on screen row 1.

#include <array>
#include <string_view>

#include "menu/menu_item.hpp"

constexpr int kMenuRow = 1;
constexpr int kMenuLabelWidth = 9;

struct MenuLabel {
  int start_column;       // 1-based; the label covers 9 columns from here
  std::string_view text;  // exactly kMenuLabelWidth characters
};

// Indexed by item number - 1. Labels start 11 columns apart, so two blank
// columns separate neighbours.
constexpr std::array<MenuLabel, 7> MenuLabels = {{
    {4, "  Apply  "},
    {15, "  Areas  "},
    {26, "  Rules  "},
    {37, "  News!  "},
    {48, " Contact "},
    {59, "Interneto"},
    {70, "  Quit!  "},
}};

const MenuLabel& LabelOf(MenuItem item);

// The character a cell of row 1 holds at rest: its label's, or a blank for a
// cell outside every label. Precondition: column is 1..80.
char RestingCharacter(int column);
