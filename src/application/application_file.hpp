#pragma once
// The application file: the 41 lines of one run's answers, with CR LF line ends,
// in the output directory under the typed prefix followed by "-mlk!.app"; and
// the dead letter, the same 41 lines of a form cut short, as "dead-mlk!.app".

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "application/application_answers.hpp"

constexpr int kApplicationFileLines = 41;
constexpr std::string_view kApplicationFileSuffix = "-mlk!.app";
constexpr std::string_view kDeadLetterName = "dead-mlk!.app";

// The whole file as bytes, with where each line starts.
struct ApplicationText {
  static constexpr std::size_t kCapacity = 10240;  // the 41 lines with every answer full

  std::array<std::uint8_t, kCapacity> bytes{};
  std::uint16_t length = 0;
  std::array<std::uint16_t, kApplicationFileLines + 1> line_starts{};

  std::span<const std::uint8_t> Line(int index) const;  // 0-based, with its CR LF
  std::span<const std::uint8_t> All() const { return {bytes.data(), length}; }
};

void ComposeApplicationText(const ApplicationAnswers& answers, ApplicationText& text);

// The file's name: the prefix as UTF-8 (code page 437 turned into its glyphs),
// every byte that cannot stand in a plain file name of the current directory
// (0, '/', the control codes 1-31 and 127) turned into '_', then the suffix.
struct ApplicationFileName {
  static constexpr int kPrefixBytes = 3;  // a longer prefix is cut to its first three
  static constexpr std::size_t kCapacity = kPrefixBytes * 3 + kApplicationFileSuffix.size();

  std::array<char, kCapacity> chars{};
  std::uint8_t length = 0;

  std::string_view View() const { return {chars.data(), length}; }
};

void FormApplicationFileName(const ShortString& prefix, ApplicationFileName& name);

// Writes the file from the answers. Returns only when the whole file is on
// disk under its name; the first failure ends the program with the runtime
// error report and the file's 41 lines as salvage, and leaves any earlier
// file of the name as it was.
void WriteApplicationFile(const ApplicationAnswers& answers);

// Writes the complete form's file as WriteApplicationFile does, but answers
// errno instead of ending the program (0 when it is on disk under its
// name); `letter` is the file's bytes, written or not. For a form whose last
// answer was given when the program is being ended: it is kept whole under
// its own name, not as a dead letter.
int WriteCompleteForm(const ApplicationAnswers& answers, std::span<const std::uint8_t>& letter);

// Writes the answers so far (those not given are empty) as the dead letter,
// replacing an earlier one, whole or not at all. Answers errno, 0 when it is
// on disk, ENODATA (and nothing touched) when no answer holds anything;
// `letter` is the file's bytes, written or not (empty for ENODATA). Never
// ends the program: it runs as the program is being ended.
int WriteDeadLetter(const ApplicationAnswers& answers, std::span<const std::uint8_t>& letter);
