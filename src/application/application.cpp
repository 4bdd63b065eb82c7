#include "application/application.hpp"
#include "application/application_file.hpp"
#include "application/ask_field.hpp"
#include "application/form_questions.hpp"
#include "application/read_field.hpp"
#include "base/image_catalogue.hpp"
#include "console/console.hpp"
#include "console/cursor.hpp"
#include "console/palette.hpp"
#include "console/text_colours.hpp"
#include "saving/work_in_progress.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"

namespace {

constexpr int kTypingColour = kWhite;
constexpr int kPanelColour = kLightGrey;

// Puts a form page on the screen at once and sets white on the panel's grey.
void ShowFormPage(const std::uint8_t* page) {
  SetForeground(kTypingColour);
  SetBackground(kPanelColour);
  ShowImage(page, BytesRead(ImageId::kFormImage1));  // all three pages alike
}

// The answers of the form being filled in, for a save as the program is ended.
const ApplicationAnswers* g_answers_in_progress = nullptr;
// Its last answer has been given: an ending before the file is written (in
// the fade-out) keeps it whole under its own name, not as a dead letter.
bool g_form_complete = false;

int SaveAnswersInProgress(std::span<const std::uint8_t>& letter) {
  if (g_form_complete) return WriteCompleteForm(*g_answers_in_progress, letter);
  return WriteDeadLetter(*g_answers_in_progress, letter);
}

}  // namespace

void RunApplication() {
  ApplicationAnswers answers;  // a new run starts from empty answers
  g_answers_in_progress = &answers;
  g_form_complete = false;
  saving::SetWork(saving::Work::kAnswering, SaveAnswersInProgress);
  ShowCursor();
  ShowImage(FormImage1, BytesRead(ImageId::kFormImage1));
  FadeIn();
  SetForeground(kTypingColour);
  SetBackground(kPanelColour);
  for (const FormQuestion& question : kPage1Form)
    AskField(question, answers);
  ShowFormPage(FormImage2);
  for (const FormQuestion& question : kPage2Form)
    AskField(question, answers);
  ShowFormPage(FormImage3);
  for (const FieldInput& input : kPage3Inputs) {
    PlaceCursor(input.column, input.row);
    ReadField(input.answer(answers), input.maximum);
  }
  g_form_complete = true;
  HideCursor();
  FadeOut();
  saving::SetWork(saving::Work::kFinishing);
  WriteApplicationFile(answers);
  saving::SetWork(saving::Work::kNone);
  g_answers_in_progress = nullptr;
  g_form_complete = false;
}
