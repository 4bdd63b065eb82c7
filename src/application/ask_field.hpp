#pragma once
// One question of form pages 1 and 2.

#include "application/application_answers.hpp"
#include "application/form_questions.hpp"

// Lights the question's label white, reads each of its inputs into its answer
// with ReadField, then dims the label dark grey again, as the page draws it.
void AskField(const FormQuestion& question, ApplicationAnswers& answers);
