#pragma once
// What mlkapp-send does with its checked options: send one file, or every
// file waiting in a pending folder. Messages go to standard output (what
// was queued or would be) and standard error (one line for each failure).

#include <string>
#include <string_view>

#include "send/options/send_options.hpp"

namespace send {

// Answers the exit status (kExitSent, kExitFailed, kExitAlreadySent, kExitTryLater).
int RunSend(const SendOptions& options);

}  // namespace send
