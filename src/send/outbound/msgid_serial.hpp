#pragma once
// MSGID serials (FTS-0009) of one board, unique for years whatever runs at
// once: the last serial given is kept in the outbound (.mlkapp-send-msgid,
// eight hex digits), taken and raised under an exclusive lock of that file,
// so the next serial is after it even once the packets that held the earlier
// ones have gone. Serials count sixteenths of a second since 1970, modulo
// 2^32 (eight and a half years before one comes round again); a serial is
// never before the present tick, so a lost book only means starting from
// now.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace send {

// Whether `serial` comes after `other` (modulo 2^32: within half the circle).
bool SerialAfter(std::uint32_t serial, std::uint32_t other);

// The serial after `last` (when one was given) that is not before `floor`.
std::uint32_t NextSerial(std::optional<std::uint32_t> last, std::uint32_t floor);

// The book's text: eight hex digits and a line end; anything else, none.
std::optional<std::uint32_t> ReadSerialBook(std::string_view text);

struct TakenSerial {
  std::uint32_t serial = 0;
  int error = 0;  // errno
};

// The next serial from the book in `outbound`, not before `floor` and not one
// `taken` says is in use; the book remembers it before this answers. With
// `dry_run`, the serial that would be given, the book left as it is.
TakenSerial TakeSerial(const std::filesystem::path& outbound, std::uint32_t floor,
                       const std::function<bool(std::uint32_t)>& taken, bool dry_run);

}  // namespace send
