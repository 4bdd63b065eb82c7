#pragma once
// Hands a message to the system's mail transport through the sendmail
// interface every MTA has (msmtp, postfix, exim): the program is run
// directly, never through a shell, as
//     SENDMAIL -i -f FROM -- TO
// with the message on its standard input. -i keeps a line of a lone dot
// from ending the message; "--" keeps the recipient from being read as an
// option; the recipient on the command line makes the envelope recipient
// exactly the To.

#include <chrono>
#include <string>

namespace send {

struct SendmailResult {
  enum class Status { kSent, kTryAgain, kFailed };
  Status status = Status::kFailed;
  std::string fault;  // one line, when not sent
};

constexpr int kExitTryAgain = 75;  // sysexits' EX_TEMPFAIL

SendmailResult RunSendmail(const std::string& sendmail, const std::string& from,
                           const std::string& to, const std::string& message,
                           std::chrono::seconds bound);

}  // namespace send
