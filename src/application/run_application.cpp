#include "application/application.hpp"
#include "application/application_file.hpp"
#include "application/ask_field.hpp"
#include "application/form_questions.hpp"
#include "application/read_field.hpp"
#include "console/console.hpp"
#include "console/palette.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"

namespace {

constexpr std::uint16_t kFormPageBytes = 4000;  // the whole 25-row page
constexpr int kTypingColour = 15;               // white
constexpr int kPanelColour = 7;                 // light grey

// Puts a form page on the screen at once and sets white on the panel's grey.
void ShowFormPage(const std::uint8_t* page) {
  SetForeground(kTypingColour);
  SetBackground(kPanelColour);
  ShowImage(page, kFormPageBytes);
}

}  // namespace

void RunApplication() {
  ApplicationAnswers answers;  // a new run starts from empty answers
  ShowCursor();
  ShowImage(FormImage1, kFormPageBytes);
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
  HideCursor();
  FadeOut();
  WriteApplicationFile(answers);
}
