#include "pc/services.hpp"

#include <cstdlib>

namespace pc {
namespace {
Machine* g_machine = nullptr;
}  // namespace

PowerOn::PowerOn(Machine& machine) : SwitchedIn(g_machine, machine) {}

Machine& CurrentMachine() {
  if (g_machine == nullptr) std::abort();  // the program ran with no machine switched on
  return *g_machine;
}

std::uint8_t PortIn(std::uint16_t port) {
  return CurrentMachine().PortIn(port);
}
void PortOut(std::uint16_t port, std::uint8_t value) {
  CurrentMachine().PortOut(port, value);
}
std::uint8_t* DisplayMemoryBase() {
  return CurrentMachine().VideoMemory();
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  CurrentMachine().SetCursorShape(start, end);
}
void SetCursorPosition(std::uint8_t column, std::uint8_t row) {
  CurrentMachine().SetCursorPosition({column, row});
}

void RingBell() {
  CurrentMachine().RingBell();
}

bool KeyEventWaiting() {
  return CurrentMachine().KeyWaiting();
}
void WaitForKeyEvent() {
  CurrentMachine().WaitForKey();
}
KeyEvent ReadKeyEvent() {
  return CurrentMachine().ReadKey();
}
bool TakeBreak() {
  Machine& machine = CurrentMachine();
  if (!machine.BreakPending()) return false;
  machine.ClearBreak();
  return true;
}
void FlushKeyboardBuffer() {
  CurrentMachine().FlushKeyboard();
}

void WaitMilliseconds(std::uint16_t ms) {
  CurrentMachine().Pause(ms);
}

void ExitProgram(int code) {
  CurrentMachine().Exit(code);
}
void RuntimeError(int code, std::string_view report, std::span<const std::uint8_t> salvage) {
  CurrentMachine().Fail(code, report, salvage);
}

}  // namespace pc
