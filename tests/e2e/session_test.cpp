// One whole session as a user lives it, through the terminal emulator with a
// person's key timing, in a fresh directory of its own: every menu item
// visited and each information page scrolled to its end and back, a complete
// application typed with corrections, accented letters and an arrow key, the
// file it leaves checked byte for byte, and Quit with the closing picture and
// the terminal given back as it was. It is lived twice: in UTF-8 on an xterm,
// and in the code page 437 profile (--cp437) on a BBS terminal, which draws
// each byte as its code page 437 glyph.
//
// Every expected screen is built from the compiled pictures with what the
// user typed laid over them, and compared cell by cell as the eye sees it.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page_437.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "screens/screen_images.hpp"
#include "support/scratch_directory.hpp"
#include "support/utf8_text.hpp"

namespace {

using e2e::Look;
using e2e::TextColour;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A person's pace: the gap after every key, and the longer one after an Esc
// (beyond the time in which an Esc may still begin a key sequence: 50 ms,
// 250 ms in the code page 437 profile).
constexpr auto kKeyGap = 25ms;
// A slide, and the last step of a fade, end in a pause whose keys are
// discarded; the screen cannot show when that pause is over, so a person's
// short wait follows before the next key.
constexpr auto kSettleGap = 300ms;

constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kHighlight = 0x7F;
constexpr std::uint8_t kLabelDim = 0x78;

Look Normalised(char32_t glyph, e2e::Rgb ink, e2e::Rgb paper) {
  if (glyph == 0 || glyph == U' ' || glyph == U'\u00A0' || ink == paper) return {U' ', {}, paper};
  if (glyph == U'\u2588') return {U' ', {}, ink};
  return {glyph, ink, paper};
}

Look LookOfCell(const e2e::Cell& cell) {
  return Normalised(cell.character, cell.foreground, cell.background);
}

Look LookOfByte(std::uint8_t code, std::uint8_t attribute) {
  return Normalised(pc::Cp437ToUnicode(code), TextColour(attribute & 0x0F),
                    TextColour((attribute >> 4) & 0x07));
}

// The 25 rows the user should see, as character and attribute bytes.
class ExpectedScreen {
 public:
  // `rows` rows of `image` from its row `first` (0-based) onto screen rows from `screen_row`.
  void Copy(const std::uint8_t* image, int first, int screen_row, int rows) {
    for (int row = 0; row < rows; ++row) {
      for (int offset = 0; offset < pc::kScreenRowBytes; ++offset) {
        bytes_[Index(1, screen_row + row) + offset] =
            image[(first + row) * pc::kScreenRowBytes + offset];
      }
    }
  }
  void Put(int column, int row, std::string_view text, std::uint8_t attribute) {
    for (char character : text) {
      bytes_[Index(column, row)] = static_cast<std::uint8_t>(character);
      bytes_[Index(column, row) + 1] = attribute;
      ++column;
    }
  }
  void Blank(int first_row, int last_row) {
    for (int row = first_row; row <= last_row; ++row)
      Put(1, row, std::string(80, ' '), kNormal);
  }
  Look At(int column, int row) const {
    return LookOfByte(bytes_[Index(column, row)], bytes_[Index(column, row) + 1]);
  }

 private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * pc::kScreenRowBytes + (column - 1) * 2);
  }
  std::array<std::uint8_t, 25 * pc::kScreenRowBytes> bytes_{};
};

// Where the screen differs from `expected`, or empty when it does not.
std::string Differences(const e2e::TerminalSession& session, const ExpectedScreen& expected) {
  std::ostringstream out;
  int count = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Look seen = LookOfCell(session.CellAt(column, row));
      const Look wanted = expected.At(column, row);
      if (seen == wanted) continue;
      if (++count <= 5) {
        out << "column " << column << ", row " << row << ": " << seen << ", expected " << wanted
            << "\n";
      }
    }
  }
  if (count > 5) out << "... " << count << " cells in all\n";
  return out.str();
}

bool Shows(const e2e::TerminalSession& session, const ExpectedScreen& expected) {
  return Differences(session, expected).empty();
}

// --- The menu ------------------------------------------------------------------

constexpr int kApply = 1, kInternet = 6, kQuit = 7;
constexpr int kLabelStarts[] = {4, 15, 26, 37, 48, 59, 70};
constexpr std::string_view kLabels[] = {"  Apply  ", "  Areas  ", "  Rules  ", "  News!  ",
                                        " Contact ", "Interneto", "  Quit!  "};

// The menu picture with Apply drawn back in normal colours and `item` highlighted.
ExpectedScreen MenuScreen(int item) {
  ExpectedScreen screen;
  screen.Copy(MenuImage, 0, 1, 25);
  screen.Put(kLabelStarts[0], 1, kLabels[0], kNormal);
  screen.Put(kLabelStarts[item - 1], 1, kLabels[item - 1], kHighlight);
  return screen;
}

// --- The information pages -------------------------------------------------------

struct Page {
  int item;
  const std::uint8_t* image;
  int document_rows;
};

constexpr Page kPages[] = {
    {2, AreasPage, 34},   {3, RulesPage, 32},    {4, NewsPage, 48},
    {5, ContactPage, 27}, {6, InternetPage, 48},
};

// The header's first five rows over page rows top..top + 19 (0-based).
ExpectedScreen PageScreen(const Page& page, int top) {
  ExpectedScreen screen;
  screen.Copy(ViewerHeaderImage, 0, 1, 5);
  screen.Copy(page.image, top, 6, 20);
  return screen;
}

bool RowHasText(const std::uint8_t* image, int row) {
  for (int column = 1; column <= 80; ++column) {
    if (LookOfByte(image[row * pc::kScreenRowBytes + (column - 1) * 2],
                   image[row * pc::kScreenRowBytes + (column - 1) * 2 + 1])
            .glyph != U' ') {
      return true;
    }
  }
  return false;
}

// --- The form -------------------------------------------------------------------

// One input as typed and as kept. In `keys` (UTF-8) "\b" is the Backspace key
// and "←" the Left arrow key; every other character is typed as itself.
// `kept` is what the field holds afterwards, in code page 437 bytes.
struct Input {
  int column, row;
  std::string_view keys;
  std::string_view kept;
};

struct Question {
  int page;
  std::string_view label;  // empty on page 3, where no label is lit
  int label_row;
  std::vector<Input> inputs;
};

using namespace std::string_view_literals;

// The 31 inputs in the order the form asks for them.
const std::vector<Question>& Questions() {
  static const std::vector<Question> questions = {
      {1, "alias", 9, {{14, 9, "Néon Spektr", "N\x82on Spektr"}}},
      {1, "real name", 10, {{18, 10, "Jonas Kvla\b\balheim", "Jonas Kvalheim"}}},
      {1, "age", 11, {{12, 11, "29", "29"}}},
      {1, "voice phone number", 12, {{8, 13, "+1 555 0143 after six", "+1 555 0143 after six"}}},
      {1, "city", 14, {{13, 14, "Lüneborg", "L\x81neborg"}}},
      {1, "state", 15, {{14, 15, "", ""}}},
      {1, "country", 16, {{16, 16, "Norvania", "Norvania"}}},
      {1, "city/state abbreviation", 17, {{32, 17, "LBG/NV", "LBG/NV"}}},
      {1, "your current affils", 18, {{8, 19, "Ringlight, Old Static", "Ringlight, Old Static"}}},
      {1, "email address used", 20, {{8, 21, "neon@example.org", "neon@example.org"}}},
      {1, "how should we contact you?", 22, {{8, 23, "e-mail first", "e-mail first"}}},
      {2, "bbs name", 9, {{17, 9, "The Velvet Crater", "The Velvet Crater"}}},
      {2, "baud rate(s)", 10, {{21, 10, "300-28800", "300-28800"}}},
      {2, "phone number(s)", 11, {{8, 12, "+1 555 0187, +1 555 0188", "+1 555 0187, +1 555 0188"}}},
      {2, "type of mailer", 13, {{23, 13, "Kestrel Mail 2.1", "Kestrel Mail 2.1"}}},
      {2, "up 24 hours", 14, {{20, 14, "yse\b\bes", "yes"}}},
      {2, "megs online", 15, {{20, 15, "1200←MB", "1200\0KMB"sv}}},
      {2, "number of users", 16, {{24, 16, "4200", "420"}}},  // the field holds three
      {2, "length bbs up", 17, {{22, 17, "3 years", "3 years"}}},
      {2, "main focus of bbs", 18, {{26, 18, "ANSI, no £ fee", "ANSI, no \x9C fee"}}},  // full
      {2, "bbs affils", 19, {{8, 20, "Ringlight WHQ", "Ringlight WHQ"}, {8, 21, "", ""}}},
      {2, "other nets", 22, {{19, 22, "", ""}, {8, 23, "ArtNet, PixelNet", "ArtNet, PixelNet"}}},
      {2, "bbs rating (1-10)", 24, {{26, 24, "9", "9"}}},
      {3,
       "",
       0,
       {{5, 17, "I have run The Velvet Crater since 2023, for art packs.",
         "I have run The Velvet Crater since 2023, for art packs."}}},
      {3,
       "",
       0,
       {{5, 18, "Members of both groups call here; we would poll nightyl\b\bly.",
         "Members of both groups call here; we would poll nightly."}}},
      {3, "", 0, {{5, 19, "", ""}}},
      {3,
       "",
       0,
       {{5, 20, "Mail by e-mail suits us best: the hub is far away and calls cost a lot!!",
         "Mail by e-mail suits us best: the hub is far away and calls cost a lot!"}}},
      {3, "", 0, {{5, 21, "Thank you for reading. Néon", "Thank you for reading. N\x82on"}}},
      {3, "", 0, {{47, 23, "zq1", "zq1"}}},
  };
  return questions;
}

std::string Kept(int question, int input = 0) {
  return std::string(Questions()[static_cast<std::size_t>(question)].inputs[input].kept);
}

// The file the answers above must give: 41 lines, each ended by CR LF.
std::string ExpectedApplicationFile() {
  const std::string dots(79, '.');
  const std::vector<std::string> lines = {
      dots,
      "                       Morlaknet! Dedicated To The Art Scene",
      dots,
      "",
      "GENERAL INFORMATION",
      "",
      "Alias              : " + Kept(0),
      "Real Name          : " + Kept(1),
      "Age                : " + Kept(2),
      "Voice Phone Number : " + Kept(3),
      "City               : " + Kept(4),
      "State              : " + Kept(5),
      "Country            : " + Kept(6),
      "City/State Abbr.   : " + Kept(7),
      "My Current Affils  : " + Kept(8),
      "Email Address      : " + Kept(9),
      "Method of Contact  : " + Kept(10),
      "",
      "BBS INFORMATION",
      " ",
      "BBS Name           : " + Kept(11),
      "Baud Rate(s)       : " + Kept(12),
      "Board Number(s)    : " + Kept(13),
      "Type Of Mailer     : " + Kept(14),
      "up 24 hours        : " + Kept(15),
      "Megs Online        : " + Kept(16),
      "Number Of Users    : " + Kept(17),
      "Length Bbs Up      : " + Kept(18),
      "Main Focus Of BBS  : " + Kept(19),
      "BBS Affiliations 1 : " + Kept(20, 0),
      "BBS Affiliations 2 : " + Kept(20, 1),
      "Other Nets         : " + Kept(21, 0) + " " + Kept(21, 1),
      "Bbs Rating         : " + Kept(22),
      "",
      "ESSAY QUESTION",
      "",
      Kept(23),
      Kept(24),
      Kept(25),
      Kept(26),
      Kept(27),
  };
  std::string file;
  for (const std::string& line : lines)
    file += line + "\r\n";
  return file;
}

const std::uint8_t* FormImage(int page) {
  return page == 1 ? FormImage1 : page == 2 ? FormImage2 : FormImage3;
}

// The last DECSCUSR (CSI Ps SP q) in `output`, or empty when there is none.
std::string LastCursorStyle(const std::string& output) {
  const std::size_t end = output.rfind(" q");
  if (end == std::string::npos) return {};
  const std::size_t start = output.rfind("\x1b[", end);
  if (start == std::string::npos) return {};
  return output.substr(start, end + 2 - start);
}

using test_support::ReadBytes;

// --- The session -------------------------------------------------------------------

// How the screen reaches the terminal: the default UTF-8 of an xterm, or
// the code page 437 profile read by a BBS terminal.
struct Profile {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::string> arguments;
  e2e::ByteLink link;
  std::chrono::milliseconds esc_gap;
  bool cursor_styles;  // the DOS cursor's shape is sent (DECSCUSR)
};

const Profile kUtf8Profile = {
    "Utf8", {"TERM=xterm-256color", "COLORTERM=truecolor"}, {}, e2e::ByteLink::kUtf8, 120ms, true};
const Profile kCp437Profile = {"Cp437", {"TERM=xterm"}, {"--cp437"}, e2e::ByteLink::kBbsTerminal,
                               350ms,   false};

void PrintTo(const Profile& profile, std::ostream* out) {
  *out << profile.name;
}

class WholeSession : public testing::TestWithParam<Profile> {
 protected:
  void SetUp() override {
    e2e::SessionOptions options;
    options.working_directory = directory_.string();
    options.environment = GetParam().environment;
    options.arguments = GetParam().arguments;
    options.link = GetParam().link;
    session_.emplace(MLKAPP_PATH, options);
  }
  void TearDown() override { session_.reset(); }

  e2e::TerminalSession& Session() { return *session_; }

  void Press(VTermKey key) {
    Session().Key(key);
    Session().Pump(key == VTERM_KEY_ESCAPE ? GetParam().esc_gap : kKeyGap);
  }

  void TypeKeys(std::string_view keys) {
    for (char32_t character : test_support::DecodeUtf8Text(keys)) {
      if (character == U'\b') {
        Session().Key(VTERM_KEY_BACKSPACE);
      } else if (character == U'←') {
        Session().Key(VTERM_KEY_LEFT);
      } else {
        Session().Char(character);
      }
      Session().Pump(kKeyGap);
    }
  }

  void WaitToSee(const ExpectedScreen& expected, std::string_view what) {
    ASSERT_TRUE(Session().WaitFor([&] { return Shows(Session(), expected); }))
        << what << ":\n"
        << Differences(Session(), expected) << Session().ScreenText();
  }

  // One move of the menu highlight, waited for, with what it cost on the line.
  void SlideTo(VTermKey key, int from, int to) {
    SCOPED_TRACE("slide from item " + std::to_string(from) + " to item " + std::to_string(to));
    const e2e::OutputMark mark = Session().Mark();
    Session().Key(key);
    ASSERT_NO_FATAL_FAILURE(WaitToSee(MenuScreen(to), "the highlight at rest on its new item"));
    // Eleven or fourteen frames of two cells each: no repaint of the 2000 cells.
    EXPECT_GE(Session().FramesSince(mark), 11u);
    EXPECT_LT(Session().BytesSince(mark), 2000u);
    Session().Pump(kSettleGap);
  }

  void ExpectCursorAt(int column, int row) {
    const e2e::Cursor cursor = Session().GetCursor();
    EXPECT_TRUE(cursor.visible);
    if (GetParam().cursor_styles) {
      EXPECT_EQ(cursor.shape, e2e::CursorShape::kUnderline);  // the DOS cursor, blinking
      EXPECT_TRUE(cursor.blinking);
    }
    EXPECT_EQ(cursor.column, column);
    EXPECT_EQ(cursor.row, row);
  }

  void ViewPage(const Page& page);
  void FillInTheForm();
  void Quit();

  test_support::ScratchDirectory scratch_{"/tmp", "mlkapp-session"};
  const fs::path directory_ = scratch_.Path();
  std::optional<e2e::TerminalSession> session_;
};

// From the menu at rest on the page's item: shown, scrolled to its end and
// back, left with Esc.
void WholeSession::ViewPage(const Page& page) {
  SCOPED_TRACE("page of item " + std::to_string(page.item));
  const int last_top = page.document_rows - 24;
  // The page's last text row (0-based document_rows - 5) holds text, and the
  // rows after it up to the scroll length are blank.
  ASSERT_TRUE(RowHasText(page.image, page.document_rows - 5));
  for (int row = page.document_rows - 4; row < page.document_rows; ++row) {
    ASSERT_FALSE(RowHasText(page.image, row)) << "page row " << row;
  }

  Session().Key(VTERM_KEY_ENTER);
  ASSERT_NO_FATAL_FAILURE(WaitToSee(PageScreen(page, 0), "the page's first rows"));
  EXPECT_EQ(Session().Text(1, 5, 16), "Keys: ESC, \u2191, \u2193,");
  EXPECT_EQ(Session().Text(18, 5, 23), "pg up,\u2584pg dn, home, end");
  EXPECT_FALSE(Session().GetCursor().visible);
  Session().Pump(kSettleGap);

  Press(VTERM_KEY_DOWN);
  ASSERT_NO_FATAL_FAILURE(WaitToSee(PageScreen(page, 1), "one row down"));
  Press(VTERM_KEY_END);
  ASSERT_NO_FATAL_FAILURE(WaitToSee(PageScreen(page, last_top), "the page's end"));
  const e2e::OutputMark home = Session().Mark();
  Press(VTERM_KEY_HOME);
  ASSERT_NO_FATAL_FAILURE(WaitToSee(PageScreen(page, 0), "the page's top again"));
  const std::size_t home_bytes = Session().BytesSince(home);

  // Down at the end copies the same rows again: the terminal is sent nothing
  // for it, so the Home after it costs what a Home alone did.
  Press(VTERM_KEY_END);
  ASSERT_NO_FATAL_FAILURE(WaitToSee(PageScreen(page, last_top), "the page's end again"));
  const e2e::OutputMark still = Session().Mark();
  Session().Key(VTERM_KEY_DOWN);
  Session().Pump(kSettleGap);  // nothing changes on screen to wait for
  EXPECT_TRUE(Shows(Session(), PageScreen(page, last_top)))
      << Differences(Session(), PageScreen(page, last_top));
  Press(VTERM_KEY_HOME);
  ASSERT_NO_FATAL_FAILURE(WaitToSee(PageScreen(page, 0), "the top after Down at the end"));
  EXPECT_LE(Session().BytesSince(still), home_bytes + 64);

  Press(VTERM_KEY_ESCAPE);
  ASSERT_NO_FATAL_FAILURE(WaitToSee(MenuScreen(page.item), "the menu, same item highlighted"));
  EXPECT_FALSE(Session().GetCursor().visible);
}

void WholeSession::FillInTheForm() {
  Session().Key(VTERM_KEY_ENTER);
  ExpectedScreen page_screen;
  int page = 0;
  for (const Question& question : Questions()) {
    SCOPED_TRACE("question \"" + std::string(question.label) + "\" on page " +
                 std::to_string(question.page) + ", row " + std::to_string(question.inputs[0].row));
    if (question.page != page) {
      page = question.page;
      page_screen.Copy(FormImage(page), 0, 1, 25);
    }
    ExpectedScreen screen = page_screen;
    if (!question.label.empty()) {
      // Dimmed, the label is the picture's own: the same text in dark grey.
      ExpectedScreen dimmed = page_screen;
      dimmed.Put(6, question.label_row, question.label, kLabelDim);
      for (int column = 6; column < 6 + static_cast<int>(question.label.size()); ++column) {
        ASSERT_EQ(dimmed.At(column, question.label_row), page_screen.At(column, question.label_row))
            << "the picture's label, column " << column;
      }
      screen.Put(6, question.label_row, question.label, kHighlight);
    }
    for (const Input& input : question.inputs) {
      ASSERT_NO_FATAL_FAILURE(WaitToSee(screen, "the field waiting for its answer"));
      ExpectCursorAt(input.column, input.row);
      TypeKeys(input.keys);
      screen.Put(input.column, input.row, input.kept, kHighlight);
      page_screen.Put(input.column, input.row, input.kept, kHighlight);
      ASSERT_NO_FATAL_FAILURE(WaitToSee(screen, "the answer typed"));
      ExpectCursorAt(input.column + static_cast<int>(input.kept.size()), input.row);
      Press(VTERM_KEY_ENTER);
    }
  }
  ASSERT_NO_FATAL_FAILURE(WaitToSee(MenuScreen(kApply), "the menu back on Apply"));
  EXPECT_FALSE(Session().GetCursor().visible);
}

void WholeSession::Quit() {
  ASSERT_NO_FATAL_FAILURE(SlideTo(VTERM_KEY_LEFT, kApply, kQuit));
  Session().Key(VTERM_KEY_ENTER);
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status) << Session().ScreenText();
  EXPECT_TRUE(status->ExitedWith(0)) << *status;

  ExpectedScreen closing;
  closing.Copy(ClosingImage, 0, 1, 20);
  closing.Blank(21, 25);
  EXPECT_EQ(Differences(Session(), closing), "") << Session().ScreenText();
  const e2e::Cursor cursor = Session().GetCursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_EQ(cursor.row, 20);
  // The terminal's own cursor shape again (CSI 0 SP q), after the DOS-like underline.
  EXPECT_EQ(cursor.shape, e2e::CursorShape::kBlock);
  EXPECT_TRUE(cursor.blinking);
  if (GetParam().cursor_styles) {
    EXPECT_EQ(LastCursorStyle(Session().Output()), "\x1b[0 q");
  }
  EXPECT_TRUE(e2e::SameModes(Session().InitialModes(), Session().CurrentModes()))
      << "before: " << e2e::DescribeModes(Session().InitialModes())
      << "\nafter:  " << e2e::DescribeModes(Session().CurrentModes());
  EXPECT_TRUE(Session().PenIsDefault());
  EXPECT_FALSE(Session().AltScreenUsed());
}

TEST_P(WholeSession, EveryPageThenAnApplicationThenQuit) {
  ASSERT_NO_FATAL_FAILURE(WaitToSee(MenuScreen(kApply), "the first menu, Apply highlighted"));
  EXPECT_FALSE(Session().GetCursor().visible);
  int item = kApply;
  for (const Page& page : kPages) {
    ASSERT_NO_FATAL_FAILURE(SlideTo(VTERM_KEY_RIGHT, item, page.item));
    item = page.item;
    ASSERT_NO_FATAL_FAILURE(ViewPage(page));
  }
  // On over Quit and across the screen's edge to Apply.
  ASSERT_NO_FATAL_FAILURE(SlideTo(VTERM_KEY_RIGHT, kInternet, kQuit));
  ASSERT_NO_FATAL_FAILURE(SlideTo(VTERM_KEY_RIGHT, kQuit, kApply));

  ASSERT_NO_FATAL_FAILURE(FillInTheForm());
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"zq1-mlk!.app"});
  EXPECT_EQ(ReadBytes(directory_ / "zq1-mlk!.app"), ExpectedApplicationFile());

  ASSERT_NO_FATAL_FAILURE(Quit());
}

INSTANTIATE_TEST_SUITE_P(Profiles, WholeSession, testing::Values(kUtf8Profile, kCp437Profile),
                         [](const testing::TestParamInfo<Profile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
