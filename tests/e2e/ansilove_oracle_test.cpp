// The art scene's own renderer as an oracle: an ANSI stream and the build's
// .BIN of a picture, both drawn by ansilove with iCE colours, compared pixel
// for pixel. Shown to work here: a stream written cell by cell from a .BIN
// draws as the .BIN does, and one cell changed is found and named.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application/form_questions.hpp"
#include "harness/ansilove_oracle.hpp"
#include "harness/bbs_stream_check.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kScreenBytes = 4000;
using Screen = std::array<std::uint8_t, kScreenBytes>;

// The first 25 rows of the build's .BIN of `name`.
Screen BuildBin(const std::string& name) {
  const std::string bytes = test_support::ReadBytes(fs::path(MLK_ART_DIR) / (name + ".bin"));
  Screen screen{};
  EXPECT_GE(bytes.size(), kScreenBytes) << name;
  for (std::size_t index = 0; index < kScreenBytes && index < bytes.size(); ++index)
    screen[index] = static_cast<std::uint8_t>(bytes[index]);
  return screen;
}

std::string BinText(const Screen& screen) {
  return std::string(screen.begin(), screen.end());
}

// A reference ANSI-BBS writer: every cell at its own position with its whole
// attribute, the blink bit as SGR 5 for iCE colours.
std::string CellByCellStream(const Screen& screen) {
  constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string out = "\x1b[?7l\x1b[?33h\x1b[0m\x1b[2J";
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const std::uint8_t glyph = screen[static_cast<std::size_t>((row * 80 + column) * 2)];
      const std::uint8_t attribute = screen[static_cast<std::size_t>((row * 80 + column) * 2 + 1)];
      out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H\x1b[0";
      if ((attribute & 0x08) != 0) out += ";1";
      if ((attribute & 0x80) != 0) out += ";5";
      out += ";3" + std::to_string(kAnsiOf[attribute & 7]) + ";4" +
             std::to_string(kAnsiOf[(attribute >> 4) & 7]) + "m";
      out.push_back(static_cast<char>(glyph));
    }
  }
  return out + "\x1b[0m\x1b[?33l\x1b[?7h";
}

class AnsiloveOracle : public ::testing::Test {
 protected:
  // Both drawn by ansilove and compared; the PNGs stay in the scratch
  // directory (kept with MLK_KEEP_ORACLE_PNGS=DIR to look at them).
  void ExpectSamePicture(const std::string& name, const Screen& expected, std::string_view stream) {
    std::string error;
    const std::optional<e2e::Picture> want = e2e::DrawWithAnsilove(
        BinText(expected), e2e::ArtFormat::kBin, scratch_.Path(), name + "-expected", error);
    ASSERT_TRUE(want) << error;
    const std::optional<e2e::Picture> got =
        e2e::DrawWithAnsilove(e2e::WithoutPaletteAndQueries(stream), e2e::ArtFormat::kAnsi,
                              scratch_.Path(), name + "-captured", error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(e2e::CompareInPixels(*want, *got), "") << name;
    if (const char* keep = std::getenv("MLK_KEEP_ORACLE_PNGS")) {
      for (const char* side : {"-expected.png", "-captured.png", "-captured.ans"}) {
        fs::copy_file(scratch_.Path() / (name + side), fs::path(keep) / (name + side),
                      fs::copy_options::overwrite_existing);
      }
    }
  }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "ansilove-oracle"};
};

TEST_F(AnsiloveOracle, AStreamWrittenFromABinDrawsAsTheBinAndOneWrongCellIsFound) {
  const Screen menu = BuildBin("MenuImage");
  ExpectSamePicture("reference-menu", menu, CellByCellStream(menu));

  Screen changed = menu;
  changed[(12 * 80 + 40) * 2] = 0x01;  // column 41, row 13: a face instead
  changed[(12 * 80 + 40) * 2 + 1] = 0x1E;
  std::string error;
  const auto want =
      e2e::DrawWithAnsilove(BinText(menu), e2e::ArtFormat::kBin, scratch_.Path(), "menu", error);
  const auto got = e2e::DrawWithAnsilove(CellByCellStream(changed), e2e::ArtFormat::kAnsi,
                                         scratch_.Path(), "changed", error);
  ASSERT_TRUE(want && got) << error;
  const std::string difference = e2e::CompareInPixels(*want, *got);
  EXPECT_NE(difference.find("column 41, row 13"), std::string::npos) << difference;
}

#ifdef MLKAPP_PATH

// The label of `question` lit, as the form lights it: white on the page's own background.
void LightLabel(Screen& screen, const FormQuestion& question) {
  for (std::size_t index = 0; index < question.label.size(); ++index) {
    const std::size_t cell =
        (static_cast<std::size_t>(question.label_row - 1) * 80 + kLabelColumn - 1 + index) * 2;
    screen[cell] = static_cast<std::uint8_t>(question.label[index]);
    screen[cell + 1] = static_cast<std::uint8_t>((screen[cell + 1] & 0xF0) | 0x0F);
  }
}

// The screen is lit: every cell at one of the 16 text colours and the
// palette (if the fades go through it) back at rest.
bool Lit(const e2e::TerminalSession& session) {
  return e2e::FullyLit(session) && e2e::CheckBbsStream(session.Output()).PaletteAtRest();
}

TEST_F(AnsiloveOracle, EveryPictureTheCp437ProfileSendsDrawsAsItsBin) {
  e2e::SessionOptions options;
  options.environment = {"TERM=xterm"};
  options.arguments = {"--cp437"};
  options.working_directory = scratch_.Path().string();
  options.link = e2e::ByteLink::kBbsTerminal;
  e2e::TerminalSession session(MLKAPP_PATH, options);

  // The menu, Apply lit as the picture has it.
  ASSERT_TRUE(session.WaitFor([&] { return session.Text(4, 1, 9) == "  Apply  " && Lit(session); }))
      << session.ScreenText();
  ExpectSamePicture("MenuImage", BuildBin("MenuImage"), session.Output());

  // Form page 1 with its first question lit.
  session.Pump(300ms);
  session.Key(VTERM_KEY_ENTER);
  const auto at_field = [&](int column, int row) {
    return session.WaitFor([&] {
      const e2e::Cursor cursor = session.GetCursor();
      return cursor.visible && cursor.column == column && cursor.row == row && Lit(session);
    });
  };
  ASSERT_TRUE(at_field(kPage1Form[0].inputs[0].column, kPage1Form[0].inputs[0].row))
      << session.ScreenText();
  Screen page1 = BuildBin("FormImage1");
  LightLabel(page1, kPage1Form[0]);
  ExpectSamePicture("FormImage1", page1, session.Output());

  // Page 2, after eleven empty answers.
  for (const FormQuestion& question : kPage1Form) {
    ASSERT_TRUE(at_field(question.inputs[0].column, question.inputs[0].row)) << question.label;
    session.Key(VTERM_KEY_ENTER);
  }
  ASSERT_TRUE(at_field(kPage2Form[0].inputs[0].column, kPage2Form[0].inputs[0].row))
      << session.ScreenText();
  Screen page2 = BuildBin("FormImage2");
  LightLabel(page2, kPage2Form[0]);
  ExpectSamePicture("FormImage2", page2, session.Output());

  // Page 3, which lights no label.
  for (const FormQuestion& question : kPage2Form) {
    for (int input = 0; input < question.input_count; ++input) {
      const FieldInput& field = question.inputs[static_cast<std::size_t>(input)];
      ASSERT_TRUE(at_field(field.column, field.row)) << question.label;
      session.Key(VTERM_KEY_ENTER);
    }
  }
  ASSERT_TRUE(at_field(kPage3Inputs[0].column, kPage3Inputs[0].row)) << session.ScreenText();
  ExpectSamePicture("FormImage3", BuildBin("FormImage3"), session.Output());

  // The prefix "x", then back at the menu, round to Quit and the closing picture.
  for (std::size_t input = 0; input + 1 < kPage3Inputs.size(); ++input) {
    ASSERT_TRUE(at_field(kPage3Inputs[input].column, kPage3Inputs[input].row));
    session.Key(VTERM_KEY_ENTER);
  }
  ASSERT_TRUE(at_field(kPage3Inputs.back().column, kPage3Inputs.back().row));
  session.Type("x");
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(session.WaitFor([&] {
    return !session.GetCursor().visible && session.Text(4, 1, 9) == "  Apply  " && Lit(session);
  })) << session.ScreenText();
  EXPECT_TRUE(fs::exists(scratch_.Path() / "x-mlk!.app"));
  session.Pump(300ms);
  session.Key(VTERM_KEY_LEFT);
  ASSERT_TRUE(session.WaitFor(
      [&] { return session.CellAt(72, 1).background != session.CellAt(1, 1).background; }));
  session.Pump(300ms);
  session.Key(VTERM_KEY_ENTER);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;

  // Rows 1-20 of the closing picture on a cleared screen.
  Screen closing = BuildBin("ClosingImage");
  for (std::size_t cell = 20 * 80; cell < 25 * 80; ++cell) {
    closing[cell * 2] = ' ';
    closing[cell * 2 + 1] = 0x07;
  }
  ExpectSamePicture("ClosingImage", closing, session.Output());
}

#endif  // MLKAPP_PATH

}  // namespace
