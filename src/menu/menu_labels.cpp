#include "menu/menu_labels.hpp"

#include <cstddef>

const MenuLabel& LabelOf(MenuItem item) {
  return MenuLabels[static_cast<std::size_t>(item) - 1];
}

char RestingCharacter(int column) {
  for (const MenuLabel& label : MenuLabels) {
    const int offset = column - label.start_column;
    if (offset >= 0 && offset < kMenuLabelWidth)
      return label.text[static_cast<std::size_t>(offset)];
  }
  return ' ';
}
