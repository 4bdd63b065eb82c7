#include "viewer/read_key_code.hpp"

#include "console/console.hpp"

void ReadKeyCode(std::uint8_t& code) {
  code = 0;
  while (code == 0)
    code = GetKey();
}
