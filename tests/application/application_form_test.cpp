#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "application/application.hpp"
#include "console/console.hpp"
#include "console/palette.hpp"
#include "form_driver.hpp"
#include "host/script/script_host.hpp"
#include "saving/work_in_progress.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"
#include "temp_directory.hpp"

namespace {

using application_test::Entries;
using application_test::FormAfterTheMenu;
using application_test::Golden;
using application_test::kInputs;
using application_test::ReadBytes;
using application_test::Type;
using host::script::Frame;
using host::script::Outcome;
using host::script::Script;
using namespace std::string_literals;

constexpr std::uint8_t kLit = 0x7F;     // white on light grey
constexpr std::uint8_t kDimmed = 0x78;  // dark grey on light grey

struct Question {
  int page;
  const char* label;  // nullptr on page 3
  int label_row;
};
const Question kQuestions[] = {
    {1, "alias", 9},
    {1, "real name", 10},
    {1, "age", 11},
    {1, "voice phone number", 12},
    {1, "city", 14},
    {1, "state", 15},
    {1, "country", 16},
    {1, "city/state abbreviation", 17},
    {1, "your current affils", 18},
    {1, "email address used", 20},
    {1, "how should we contact you?", 22},
    {2, "bbs name", 9},
    {2, "baud rate(s)", 10},
    {2, "phone number(s)", 11},
    {2, "type of mailer", 13},
    {2, "up 24 hours", 14},
    {2, "megs online", 15},
    {2, "number of users", 16},
    {2, "length bbs up", 17},
    {2, "main focus of bbs", 18},
    {2, "bbs affils", 19},
    {2, "other nets", 22},
    {2, "bbs rating (1-10)", 24},
    {3, nullptr, 0},
};

struct Input {
  int question;  // index into kQuestions
  int column;
  int row;
  int maximum;
};
const Input kInputTable[kInputs] = {
    {0, 14, 9, 26},  {1, 18, 10, 22},  {2, 12, 11, 3},   {3, 8, 13, 32},   {4, 13, 14, 27},
    {5, 14, 15, 26}, {6, 16, 16, 24},  {7, 32, 17, 8},   {8, 8, 19, 32},   {9, 8, 21, 32},
    {10, 8, 23, 32}, {11, 17, 9, 23},  {12, 21, 10, 19}, {13, 8, 12, 32},  {14, 23, 13, 17},
    {15, 20, 14, 6}, {16, 20, 15, 12}, {17, 24, 16, 3},  {18, 22, 17, 18}, {19, 26, 18, 14},
    {20, 8, 20, 32}, {20, 8, 21, 32},  {21, 19, 22, 21}, {21, 8, 23, 32},  {22, 26, 24, 2},
    {23, 5, 17, 71}, {23, 5, 18, 71},  {23, 5, 19, 71},  {23, 5, 20, 71},  {23, 5, 21, 71},
    {23, 47, 23, 3},
};

// The file's lines without their CR LF.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = file.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(file.substr(start, end - start));
  return lines;
}

struct Answer {
  void (*type)(Script&);
  std::string stored;  // what the field then holds
};

const std::string kEssay1 =
    "We are a small board of ansi and ascii art and would like to poll a node daily.";

// The answers behind golden/full_run.app: overlong ones cut at the field's
// end, corrections with Backspace, code page 437 letters, an arrow key.
const Answer kFullRun[kInputs] = {
    {[](Script& s) { Type(s, "Zephyr Vane"); }, "Zephyr Vane"},
    {[](Script& s) { Type(s, "Ada Quill"); }, "Ada Quill"},
    {[](Script& s) { Type(s, "1234"); }, "123"},
    {[](Script& s) { Type(s, "+1 555 0100"); }, "+1 555 0100"},
    {[](Script& s) {
       Type(s,
            "Montr\x82"
            "al");
     },
     "Montr\x82"
     "al"},
    {[](Script& s) { Type(s, "Quebec"); }, "Quebec"},
    {[](Script& s) { Type(s, "Canada"); }, "Canada"},
    {[](Script& s) { Type(s, "MTLQCXXXX"); }, "MTLQCXXX"},
    {[](Script& s) { Type(s, "Inkwell Collective"); }, "Inkwell Collective"},
    {[](Script& s) { Type(s, "zephyr@example.org"); }, "zephyr@example.org"},
    {[](Script& s) { Type(s, "email\b\b\b\b\be-mail please"); }, "e-mail please"},
    {[](Script& s) { Type(s, "The Lantern Room"); }, "The Lantern Room"},
    {[](Script& s) { Type(s, "2400-14400"); }, "2400-14400"},
    {[](Script& s) { Type(s, "+1 555 0199"); }, "+1 555 0199"},
    {[](Script& s) { Type(s, "Kestrel 2.1"); }, "Kestrel 2.1"},
    {[](Script& s) { Type(s, "yes"); }, "yes"},
    {[](Script& s) { Type(s, "540"); }, "540"},
    {[](Script& s) { Type(s, "87"); }, "87"},
    {[](Script& s) { Type(s, "two years"); }, "two years"},
    {[](Script& s) { Type(s, "ansi art and music"); }, "ansi art and m"},
    {[](Script& s) { Type(s, "Inkwell Collective"); }, "Inkwell Collective"},
    {[](Script&) {}, ""},
    {[](Script&) {}, ""},
    {[](Script& s) { Type(s, "x"); }, "x"},
    {[](Script& s) { Type(s, "10"); }, "10"},
    {[](Script& s) { Type(s, kEssay1); }, kEssay1.substr(0, 71)},
    {[](Script& s) {
       Type(s,
            "Price of a call: \x9c"
            "5 a month.");
     },
     "Price of a call: \x9c"
     "5 a month."},
    {[](Script& s) {
       Type(s, "see ");
       s.Wait(90).Left();
       Type(s, "here");
     },
     "see \0Khere"s},
    {[](Script&) {}, ""},
    {[](Script& s) { Type(s, "Thanks for reading."); }, "Thanks for reading."},
    {[](Script& s) { Type(s, "\x82"); }, "\x82"},
};

Script ScriptOf(const Answer (&answers)[kInputs]) {
  Script script;
  for (const Answer& answer : answers) {
    answer.type(script);
    script.Wait(300).Enter();
  }
  return script;
}

Script Enters(int count) {
  Script script;
  for (int i = 0; i < count; ++i)
    script.Wait(200).Enter();
  return script;
}

int DacChanges(const Outcome& outcome) {
  int changes = 0;
  for (std::size_t i = 1; i < outcome.frames.size(); ++i)
    changes += outcome.frames[i].dac != outcome.frames[i - 1].dac;
  return changes;
}

std::string Cells(const Frame& frame, int column, int row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text.push_back(static_cast<char>(frame.Char(column + i, row)));
  return text;
}

bool LabelShown(const Frame& frame, const Question& question, std::uint8_t attribute) {
  const int length = static_cast<int>(std::strlen(question.label));
  for (int i = 0; i < length; ++i) {
    if (frame.Char(6 + i, question.label_row) != static_cast<std::uint8_t>(question.label[i]) ||
        frame.Attribute(6 + i, question.label_row) != attribute)
      return false;
  }
  return true;
}

// The first frame from `from` on that waits for a key at the start of `input`.
std::size_t ArrivalFrame(const Outcome& outcome, std::size_t from, const Input& input) {
  for (std::size_t i = from; i < outcome.frames.size(); ++i) {
    const pc::CursorPosition at = outcome.frames[i].cursor_position;
    if (at.column == input.column && at.row == input.row) return i;
  }
  return outcome.frames.size();
}

class ApplicationForm : public application_test::InTempDirectory {};

TEST_F(ApplicationForm, AWholeRunTypedAsAUserWould) {
  const std::uint8_t* image_at_return = nullptr;
  const Outcome outcome = host::script::Run(ScriptOf(kFullRun), [&] {
    FormAfterTheMenu();
    image_at_return = CurrentImage;
  });
  ASSERT_FALSE(outcome.ran_out_of_keys);
  ASSERT_FALSE(outcome.exit_code.has_value()) << outcome.error_report;

  // The file: named from the prefix as its glyph, every byte as golden.
  EXPECT_EQ(Entries(), std::vector<std::string>{"\xc3\xa9-mlk!.app"});
  EXPECT_EQ(ReadBytes("\xc3\xa9-mlk!.app"), Golden("full_run.app"));

  // At return: page 3 with what was typed, cursor hidden, palette black.
  EXPECT_EQ(image_at_return, FormImage3);
  EXPECT_FALSE(outcome.cursor_shape.Visible());
  for (std::size_t entry = 0; entry < 64; ++entry) {
    EXPECT_EQ(outcome.dac[entry], pc::DacColour{}) << "DAC entry " << entry;
  }
  EXPECT_EQ(outcome.video_memory[(22 * 80 + 46) * 2], 0x82);
  EXPECT_EQ(outcome.video_memory[(22 * 80 + 46) * 2 + 1], kLit);

  // Each input in turn: the cursor at its first dot on the right page, its
  // question's label lit and every other label of the page dimmed.
  std::size_t from = 0;
  std::vector<std::size_t> arrivals;
  for (int index = 0; index < kInputs; ++index) {
    SCOPED_TRACE("input " + std::to_string(index + 1));
    const Input& input = kInputTable[index];
    const Question& question = kQuestions[input.question];
    const std::size_t at = ArrivalFrame(outcome, from, input);
    ASSERT_LT(at, outcome.frames.size());
    const Frame& frame = outcome.frames[at];
    EXPECT_TRUE(frame.cursor_shape.Visible());
    EXPECT_EQ(Cells(frame, input.column, input.row, input.maximum),
              std::string(input.maximum, '.'));
    EXPECT_EQ(frame.Char(input.column - 1, input.row), '[');
    for (const Question& other : kQuestions) {
      if (other.page != question.page || other.label == nullptr) continue;
      EXPECT_TRUE(LabelShown(frame, other, &other == &question ? kLit : kDimmed)) << other.label;
    }
    if (question.label == nullptr) {  // page 3: nothing but the typed fields differs from the image
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          const bool in_field = (row >= 17 && row <= 21 && column >= 5 && column <= 75) ||
                                (row == 23 && column >= 47 && column <= 49);
          if (in_field) continue;
          const std::size_t offset = static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
          ASSERT_EQ(std::memcmp(&frame.cells[offset], &FormImage3[offset], 2), 0)
              << "column " << column << " row " << row;
        }
      }
    }
    arrivals.push_back(at);
    from = at + 1;
  }

  // What each field shows as the page is left: the answer in white, then the dots.
  const auto check_page = [&](const Frame& frame, int page) {
    for (int index = 0; index < kInputs; ++index) {
      const Input& input = kInputTable[index];
      if (kQuestions[input.question].page != page) continue;
      SCOPED_TRACE("field of input " + std::to_string(index + 1));
      const std::string& stored = kFullRun[index].stored;
      const std::string shown =
          stored + std::string(static_cast<std::size_t>(input.maximum) - stored.size(), '.');
      EXPECT_EQ(Cells(frame, input.column, input.row, input.maximum), shown);
      for (int i = 0; i < input.maximum; ++i) {
        const bool typed = i < static_cast<int>(stored.size());
        EXPECT_EQ(frame.Attribute(input.column + i, input.row), typed ? kLit : kDimmed);
      }
    }
  };
  check_page(outcome.frames[arrivals[11] - 1], 1);
  check_page(outcome.frames[arrivals[25] - 1], 2);
  check_page(outcome.LastFrame(), 3);

  // No fade from the first question to the last: the palette stays whole.
  for (std::size_t i = arrivals.front(); i <= arrivals.back(); ++i) {
    ASSERT_EQ(outcome.frames[i].dac, outcome.frames[arrivals.front()].dac) << "frame " << i;
  }
  // The cursor shows from before page 1 lights up, and is hidden before the screen goes dark.
  const auto lit = [&](std::size_t i) {
    return outcome.frames[i].dac == outcome.frames[arrivals.front()].dac;
  };
  for (std::size_t i = 0; i < outcome.frames.size(); ++i) {
    const bool fading_in = i < arrivals.front() && outcome.frames[i].dac != outcome.frames[0].dac;
    const bool fading_out = i > arrivals.back() && !lit(i);
    if (fading_in || fading_out) {
      EXPECT_EQ(outcome.frames[i].cursor_shape.Visible(), fading_in) << "frame " << i;
    }
  }
  const Outcome fades = host::script::Run(Script(), [] {
    InitConsole();
    FadeOut();
    FadeIn();
    FadeOut();
  });
  EXPECT_EQ(DacChanges(outcome), DacChanges(fades));
}

TEST_F(ApplicationForm, KeysTypedWhileTheScreenFadesGoToTheFirstField) {
  Script script;
  script.At(0).Text("ab");  // typed before page 1 has faded in
  for (int i = 0; i < kInputs; ++i)
    script.Wait(200).Enter();
  const Outcome outcome = host::script::Run(script, FormAfterTheMenu);
  ASSERT_FALSE(outcome.ran_out_of_keys);
  const std::string file = ReadBytes("-mlk!.app");
  EXPECT_NE(file.find("Alias              : ab\r\n"), std::string::npos);
}

TEST_F(ApplicationForm, EveryInputStopsAtItsLastDot) {
  // Input n types two more than its field holds of a letter of its own.
  const auto letter = [](int index) {
    return static_cast<char>(index < 26 ? 'A' + index : 'a' + index - 26);
  };
  const auto full = [&](int index) {
    return std::string(static_cast<std::size_t>(kInputTable[index].maximum), letter(index));
  };
  Script script;
  for (int index = 0; index < kInputs; ++index) {
    script.Text(full(index) + std::string(2, letter(index)));
    script.Enter();
  }
  const Outcome outcome = host::script::Run(script, FormAfterTheMenu);
  ASSERT_FALSE(outcome.ran_out_of_keys);
  const std::vector<std::string> lines = Lines(ReadBytes(full(30) + "-mlk!.app"));
  ASSERT_EQ(lines.size(), 41u);
  const auto answer = [&](int line) {
    return lines[static_cast<std::size_t>(line - 1)].substr(21);
  };
  for (int index = 0; index < 11; ++index)
    EXPECT_EQ(answer(7 + index), full(index));
  for (int index = 11; index < 22; ++index)
    EXPECT_EQ(answer(21 + index - 11), full(index));
  EXPECT_EQ(answer(32), full(22) + " " + full(23));
  EXPECT_EQ(answer(33), full(24));
  for (int index = 25; index < 30; ++index)
    EXPECT_EQ(lines[static_cast<std::size_t>(36 + index - 25)], full(index));
}

TEST_F(ApplicationForm, ThirtyOneEntersMakeAnEmptyApplication) {
  const Outcome outcome = host::script::Run(Enters(kInputs), FormAfterTheMenu);
  ASSERT_FALSE(outcome.ran_out_of_keys);
  EXPECT_EQ(outcome.keys_unread, 0u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"-mlk!.app"});
  const std::string file = ReadBytes("-mlk!.app");
  EXPECT_EQ(file, Golden("empty_answers.app"));

  const std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[19], " ");
  EXPECT_EQ(lines[31], "Other Nets         :  ");
  for (int empty : {4, 6, 18, 34, 36, 37, 38, 39, 40, 41})
    EXPECT_EQ(lines[empty - 1], "");
  EXPECT_EQ(file.substr(file.size() - 4), "\r\n\r\n");  // essay line 5, empty, and nothing after
}

TEST_F(ApplicationForm, ASecondRunStartsEmptyAndReplacesTheFile) {
  Script script = ScriptOf(kFullRun);
  for (int i = 0; i < kInputs - 1; ++i)
    script.Wait(200).Enter();
  Type(script, "\x82");
  script.Wait(200).Enter();
  const Outcome outcome = host::script::Run(script, [] {
    FormAfterTheMenu();
    RunApplication();
  });
  ASSERT_FALSE(outcome.ran_out_of_keys);
  EXPECT_EQ(Entries(), std::vector<std::string>{"\xc3\xa9-mlk!.app"});
  EXPECT_EQ(ReadBytes("\xc3\xa9-mlk!.app"), Golden("empty_answers.app"));
}

// While the form is filled in, a host that must end the program can save the
// answers typed so far, the field being typed included, as the dead letter
// (replacing an earlier one); once the form is written there is nothing to save.
TEST_F(ApplicationForm, TheAnswersSoFarCanBeSavedWhileTheFormIsFilledIn) {
  application_test::WriteBytes("dead-mlk!.app", "an earlier one");
  Script script;
  for (int i = 0; i < 12; ++i) {
    kFullRun[i].type(script);
    script.Wait(300).Enter();
  }
  Type(script, "240");
  int saved = -1;
  host::script::Options options;
  options.when_out_of_keys = [&](const pc::Machine&, Script&) {
    EXPECT_EQ(saving::CurrentWork(), saving::Work::kAnswering);
    saved = saving::SaveAnswersSoFar();
    return false;
  };
  const Outcome outcome = host::script::Run(script, FormAfterTheMenu, options);
  ASSERT_TRUE(outcome.ran_out_of_keys);
  ASSERT_EQ(saved, 0) << std::strerror(saved);

  std::vector<std::string> expected = Lines(Golden("empty_answers.app"));
  for (int i = 0; i < 11; ++i)
    expected[static_cast<std::size_t>(6 + i)] += kFullRun[i].stored;
  expected[20] += kFullRun[11].stored;
  expected[21] += "240";  // typed, Enter not yet pressed
  EXPECT_EQ(Lines(ReadBytes("dead-mlk!.app")), expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{"dead-mlk!.app"});

  const Outcome whole = host::script::Run(Enters(kInputs), FormAfterTheMenu);
  ASSERT_FALSE(whole.ran_out_of_keys);
  EXPECT_EQ(saving::CurrentWork(), saving::Work::kNone);
  EXPECT_EQ(saving::SaveAnswersSoFar(), ENODATA);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"-mlk!.app", "dead-mlk!.app"}));
}

}  // namespace
