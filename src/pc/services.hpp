#pragma once
// The PC as the program's subsystems reach it: ports, video memory, BIOS and DOS
// services, as free functions over the one machine that is switched on.
// A host switches a machine on with PowerOn for the length of a run.

#include <cstdint>
#include <span>
#include <string_view>

#include "pc/machine.hpp"
#include "pc/switched_in.hpp"

namespace pc {

// Makes `machine` the one the services below act on while the guard lives.
class PowerOn : private SwitchedIn<Machine> {
 public:
  explicit PowerOn(Machine& machine);
};

Machine& CurrentMachine();

std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);
std::uint8_t* DisplayMemoryBase();  // segment 0xB800, offset 0

void SetCursorShape(std::uint8_t start, std::uint8_t end);      // video BIOS 0x01
void SetCursorPosition(std::uint8_t column, std::uint8_t row);  // video BIOS 0x02, 1-based

void RingBell();

bool KeyEventWaiting();
void WaitForKeyEvent();
KeyEvent ReadKeyEvent();
bool TakeBreak();            // true once for each Ctrl-Break noted
void FlushKeyboardBuffer();  // DOS 0x0C, flush only

void WaitMilliseconds(std::uint16_t ms);

[[noreturn]] void ExitProgram(int code);
[[noreturn]] void RuntimeError(int code, std::string_view report,
                               std::span<const std::uint8_t> salvage);

}  // namespace pc
