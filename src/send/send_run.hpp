#pragma once
// What mlkapp-send does with its checked options: send one file, or every
// file waiting in a pending folder. Messages go to standard output (what
// was queued or would be) and standard error (one line for each failure).

#include <string>
#include <string_view>

#include "send/send_options.hpp"

namespace send {

// Answers the exit status (kExitSent, kExitFailed, kExitAlreadySent, kExitTryLater).
int RunSend(const SendOptions& options);

// The name a pending copy is kept under, "YYYYMMDDhhmmss-PID.NAME", and back.
std::string PendingName(std::string_view name, long long stamp, long long pid);
std::string NameOfPending(std::string_view pending_name);

}  // namespace send
