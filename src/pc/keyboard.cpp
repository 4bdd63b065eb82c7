#include "pc/keyboard.hpp"

namespace pc {

bool KeyboardBuffer::Push(KeyEvent key) {
  if (count_ == kCapacity) return false;
  slots_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

KeyEvent KeyboardBuffer::Pop() {
  KeyEvent key = slots_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

}  // namespace pc
