#pragma once
// The C++ definitions of the screen images declared in
// src/screens/screen_images.hpp, one constant array for each picture.

#include <span>
#include <string>

#include "picture/picture.hpp"

namespace mlkpic {

std::string EmitImageDefinitions(std::span<const Picture> pictures);

}  // namespace mlkpic
