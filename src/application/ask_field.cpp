#include "application/ask_field.hpp"

#include "application/read_field.hpp"
#include "console/console.hpp"
#include "console/text_colours.hpp"

namespace {

constexpr int kLitColour = kWhite;        // the question being answered
constexpr int kDimmedColour = kDarkGrey;  // the label as the page draws it

void WriteLabel(const FormQuestion& question, int colour) {
  PlaceCursor(kLabelColumn, question.label_row);
  SetForeground(colour);
  PutText(question.label);
}

}  // namespace

void AskField(const FormQuestion& question, ApplicationAnswers& answers) {
  WriteLabel(question, kLitColour);
  for (int index = 0; index < question.input_count; ++index) {
    const FieldInput& input = question.inputs[static_cast<std::size_t>(index)];
    PlaceCursor(input.column, input.row);
    ReadField(input.answer(answers), input.maximum);
  }
  WriteLabel(question, kDimmedColour);
}
