#pragma once
// The application form: three pages of questions, written to the application file.

// Runs the whole form and writes the file. Expects the palette faded out;
// returns with it faded out and the cursor hidden.
void RunApplication();
