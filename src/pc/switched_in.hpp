#pragma once
// The one `T` a run acts on, switched in for the length of a scope: the
// guard remembers what was current before and puts it back when it ends, so
// guards nest.

namespace pc {

template <typename T>
class SwitchedIn {
 public:
  SwitchedIn(const SwitchedIn&) = delete;
  SwitchedIn& operator=(const SwitchedIn&) = delete;

 protected:
  SwitchedIn(T*& current, T& replacement) : current_(current), previous_(current) {
    current_ = &replacement;
  }
  ~SwitchedIn() { current_ = previous_; }

 private:
  T*& current_;
  T* previous_;
};

}  // namespace pc
