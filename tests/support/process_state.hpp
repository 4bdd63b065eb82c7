#pragma once
// Test support: a process's state as /proc shows it.

#include <sys/types.h>

#include <fstream>
#include <ios>
#include <iterator>
#include <string>

namespace test_support {

// A process's state letter from /proc (R, S, T stopped, Z ended), or 0 when
// it is gone (it may go between the open and the read).
inline char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return 0;
  }
  const std::size_t name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() ? 0 : text[name_end + 2];
}

// Whether the process lives: it is there, and no zombie waiting for a reaper.
inline bool Alive(pid_t pid) {
  const char state = ProcessState(pid);
  return state != 0 && state != 'Z';
}

}  // namespace test_support
