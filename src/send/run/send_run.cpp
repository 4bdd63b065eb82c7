#include "send/run/send_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/glyph_text.hpp"
#include "base/printable_text.hpp"
#include "send/application/application_reader.hpp"
#include "send/files/file_bytes.hpp"
#include "send/mail/mime_message.hpp"
#include "send/mail/sendmail.hpp"
#include "send/outbound/outbound.hpp"
#include "send/record/sent_record.hpp"
#include "send/run/held_application.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::chrono::seconds kSendmailBound{120};
// A FILE named that another run is sending is waited for as long as that
// run may take, so its answer is the true one ("went before"), not a guess.
constexpr std::chrono::seconds kHolderSlack{10};
// A file of --pending that another run holds, or moved away: that run
// sends it and says what became of it; this one passes over it.
constexpr int kPassedOver = -1;
// MSGID serials count sixteenths of a second: unique for eight years.
constexpr int kSerialTicksPerSecond = 16;

// A fault's line names files, whose names come from outside: shown as every
// message shows outside text, so none can drive the terminal it reaches.
void Fault(const std::string& line) {
  std::fprintf(stderr, "mlkapp-send: %s\n", pc::PrintableText(line).c_str());
}

// The line that says where an application went names files too: shown as
// a fault's line is.
void Report(const std::string& line) {
  std::printf("%s\n", pc::PrintableText(line).c_str());
}

MessageTime TimeOf(Clock::time_point when) {
  const std::time_t seconds = Clock::to_time_t(when);
  MessageTime time;
  localtime_r(&seconds, &time.local);
  time.utc_offset_minutes = static_cast<int>(time.local.tm_gmtoff / 60);
  return time;
}

std::uint64_t TickOf(Clock::time_point when) {
  using Tick = std::chrono::duration<std::int64_t, std::ratio<1, kSerialTicksPerSecond>>;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<Tick>(when.time_since_epoch()).count());
}

std::string UtcStamp(Clock::time_point when) {
  const std::time_t seconds = Clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string RandomHex(int digits) {
  std::random_device device;
  std::string hex;
  while (static_cast<int>(hex.size()) < digits) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    hex += part;
  }
  return hex.substr(0, static_cast<std::size_t>(digits));
}

// The text a reader of --dry-run sees: CR as a line end, byte 1 as "^A",
// code page 437 as its glyphs.
std::string Readable(std::string_view text) {
  std::string shown;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.front() == '\x01') {
      shown += "^A";
      line.remove_prefix(1);
    }
    shown += pc::GlyphText(line) + "\n";
    start = end + 1;
  }
  return shown;
}

// Whether the application is one of a --pending folder, which another run
// may be sending at the same time.
enum class Found { kNamed, kPending };

class FileSender {
 public:
  FileSender(const SendOptions& options, fs::path file, std::string attachment_name, Found found)
      : options_(options),
        file_(std::move(file)),
        attachment_name_(std::move(attachment_name)),
        found_(found) {}

  // The exit status, or kPassedOver.
  int Send() {
    if (IsDeadLetterName(NameOfPending(file_.filename().string()))) {
      if (found_ == Found::kPending) return kPassedOver;
      Fault(file_.string() + " is a dead letter (a form broken off), not an application; " +
            "it is not sent");
      return kExitFailed;
    }
    HeldApplication held;
    if (const int status = Hold(held); status != kExitSent) return status;
    const FileBytes read = held.Read(kLargestApplication);
    if (read.error != 0) {
      Fault("cannot read " + file_.string() + ": " +
            (read.error == EFBIG ? std::string("larger than any application")
                                 : FileFault(read.error)));
      return kExitFailed;
    }
    ReadApplication parsed = ParseApplication(read.bytes);
    if (!parsed.application) {
      Fault(file_.string() + " is not an application file: " + parsed.fault);
      return kExitFailed;
    }
    application_ = std::move(*parsed.application);
    const bool netmail = options_.way == SendWay::kNetmail;
    way_ = RecordedWay(netmail, options_.to);
    if (!options_.again) {
      const SentLookUp sent = LookUpSend(file_, application_.bytes, way_);
      if (!sent.fault.empty()) {
        Fault(sent.fault);
        return kExitFailed;
      }
      if (sent.sent) {
        Fault(file_.string() + " went by " + way_ + " before (" + SentRecordPath(file_).string() +
              "); " + WhatBecomesOfWhatWent());
        if (!options_.dry_run) {
          if (netmail) ForgetIntent();  // a run killed after the record left it
          RemoveWhatWent();
        }
        return kExitAlreadySent;
      }
    }
    if (!options_.dry_run) {
      if (const int error = CheckRecordWritable(file_); error != 0) {
        Fault("cannot record the send beside " + file_.string() + ": " + std::strerror(error));
        return kExitFailed;
      }
    }
    now_ = Clock::now();
    const int status = netmail ? Queue() : Mail();
    if (status != kExitSent || options_.dry_run) return status;
    if (const int error = RecordSent(file_, RecordLine(application_.bytes, way_, UtcStamp(now_)));
        error != 0) {
      // The intent stays: the next run finds the message queued and records it.
      Fault("sent, but cannot record it beside " + file_.string() + ": " + std::strerror(error));
    } else if (netmail) {
      ForgetIntent();
    }
    RemoveWhatWent();
    return kExitSent;
  }

 private:
  // A pending file that went leaves the folder, while it is still held, so
  // no other run takes it between; the file first, so a run killed between
  // leaves a record without its file, never a file without its record.
  void RemoveWhatWent() const {
    if (found_ != Found::kPending) return;
    ::unlink(file_.c_str());
    ::unlink(SentRecordPath(file_).c_str());
  }

  // What the line of a file that went before says comes next: a pending
  // copy leaves the folder (RemoveWhatWent), so --again could not find it.
  std::string WhatBecomesOfWhatWent() const {
    if (found_ != Found::kPending) return "give --again to send it again";
    return options_.dry_run ? "it would leave the pending folder" : "it leaves the pending folder";
  }

  // kExitSent once this run holds the file; else what the run answers.
  int Hold(HeldApplication& held) {
    const auto wait =
        found_ == Found::kPending
            ? std::chrono::milliseconds(0)
            : std::chrono::milliseconds(kSendmailBound + kHolderSlack +
                                        std::chrono::seconds(options_.busy_wait_seconds));
    switch (held.Hold(file_, wait)) {
      case HeldApplication::Status::kHeld:
        return kExitSent;
      case HeldApplication::Status::kBusy:
        if (found_ == Found::kPending) return kPassedOver;
        Fault(file_.string() + " is being sent by another mlkapp-send; try again later");
        return kExitTryLater;
      case HeldApplication::Status::kFailed:
        break;
    }
    if (found_ == Found::kPending && held.error() == ENOENT) return kPassedOver;
    Fault("cannot read " + file_.string() + ": " + FileFault(held.error()));
    return kExitFailed;
  }

  // The netmail intent goes once the record holds the send (steps in outbound.hpp).
  void ForgetIntent() const {
    const OutboundPaths paths = OutboundFor(options_.outbound, *ParseFtnAddress(options_.from),
                                            *ParseFtnAddress(options_.to));
    ForgetNetmailIntent(paths, Fingerprint(application_.bytes));
  }

  int Queue() {
    Netmail mail;
    mail.from = *ParseFtnAddress(options_.from);
    mail.to = *ParseFtnAddress(options_.to);
    mail.from_name = application_.Alias().empty() ? "Sysop" : application_.Alias();
    mail.to_name = options_.to_name;
    mail.subject = SubjectText(application_.BoardName());
    mail.origin = OriginText();
    mail.time = TimeOf(now_);
    mail.serial = static_cast<std::uint32_t>(TickOf(now_));  // the earliest serial
    mail.lines = application_.lines;
    const OutboundPaths paths = OutboundFor(options_.outbound, mail.from, mail.to);
    QueueSettings settings;
    settings.busy_wait = std::chrono::seconds(options_.busy_wait_seconds);
    settings.dry_run = options_.dry_run;
    const QueueResult result =
        QueueNetmail(paths, std::move(mail), Fingerprint(application_.bytes), settings);
    if (result.status != QueueResult::Status::kQueued) {
      Fault(result.fault);
      return result.status == QueueResult::Status::kBusy ? kExitTryLater : kExitFailed;
    }
    const std::string what = file_.string() + (options_.dry_run ? " would be" : "") +
                             " queued for " + options_.to + " in " + result.path.string() +
                             (result.resumed ? " (by an earlier run, cut short)" : "") +
                             ", MSGID " + options_.from + " " + SerialHex(result.serial);
    Report(what);
    if (options_.dry_run && !result.packet.empty()) {
      const ReadPacket packet = SplitPacket(result.packet);
      const std::optional<PackedFields> fields = ReadPackedMessage(packet.messages.back());
      std::printf("From: %s, %s\nTo: %s, %s\nSubject: %s\nDate: %s\n\n%s",
                  pc::GlyphText(fields->from_name).c_str(), options_.from.c_str(),
                  pc::GlyphText(fields->to_name).c_str(), options_.to.c_str(),
                  pc::GlyphText(fields->subject).c_str(), fields->date.c_str(),
                  Readable(fields->text).c_str());
    }
    return kExitSent;
  }

  // The origin line names the board that sends: --origin, else (a sysop
  // sending their own application) the BBS name in it, cut to the line.
  std::string OriginText() const {
    if (!options_.origin.empty()) return options_.origin;
    const std::string name =
        application_.BoardName().empty() ? "Morlaknet! application" : application_.BoardName();
    return name.substr(0, OriginRoom(options_.from));
  }

  int Mail() {
    EmailParts parts;
    parts.from = options_.from;
    parts.to = options_.to;
    const std::string domain = options_.from.substr(options_.from.find('@') + 1);
    parts.message_id = "mlkapp-send." + std::to_string(Clock::to_time_t(now_)) + "." +
                       RandomHex(16) + "@" + domain;
    const MessageTime time = TimeOf(now_);
    parts.local = time.local;
    parts.utc_offset_minutes = time.utc_offset_minutes;
    parts.alias = application_.Alias();
    parts.board_name = application_.BoardName();
    parts.file_name = attachment_name_;
    parts.file_bytes = application_.bytes;
    parts.boundary = "=_mlkapp_" + RandomHex(24);
    const std::string message = ComposeEmail(parts);
    if (options_.dry_run) {
      Report(file_.string() + " would be handed over as: " + options_.sendmail + " -i -f " +
             options_.from + " -- " + options_.to);
      std::printf("\n%s", message.c_str());
      return kExitSent;
    }
    const SendmailResult result =
        RunSendmail(options_.sendmail, options_.from, options_.to, message, kSendmailBound);
    if (result.status != SendmailResult::Status::kSent) {
      Fault(result.fault);
      return result.status == SendmailResult::Status::kTryAgain ? kExitTryLater : kExitFailed;
    }
    Report(file_.string() + " handed to " + options_.sendmail + " for " + options_.to +
           ", Message-ID <" + parts.message_id + ">");
    return kExitSent;
  }

  const SendOptions& options_;
  fs::path file_;
  std::string attachment_name_;
  Found found_;
  Application application_;
  std::string way_;
  Clock::time_point now_;
};

// Whether NAME is an application's or its record's.
bool IsApplicationOrRecord(std::string_view written) {
  return written.ends_with(kApplicationSuffix) ||
         written.ends_with(std::string(kApplicationSuffix) + ".sent");
}

// A name this program or a sender writes aside and renames or removes at
// once: for an application or its record being written (NAME ending
// "-mlk!.app" or "-mlk!.app.sent") either form NameWrittenAsideFor knows,
// and the record's probe, ".mlkapp-send.XXXXXX".
bool IsNameWrittenAside(std::string_view name) {
  const std::optional<std::string> replaced = NameWrittenAsideFor(name);
  if (!replaced) return false;
  const bool record_probe =
      name.size() == AsideStem(*replaced).size() + kOldAsideLetters && *replaced == "mlkapp-send";
  return record_probe || IsApplicationOrRecord(*replaced);
}

// What runs killed part-way left in the pending folder: a record whose file
// went (a run killed between the two removals of RemoveWhatWent), and files
// written aside, once an hour old (nothing is aside that long, so a run at
// work beside this one keeps its own).
void SweepWhatKilledRunsLeft(const fs::path& folder) {
  constexpr auto kOldAside = std::chrono::hours(1);
  const std::string record_ending = std::string(kApplicationSuffix) + ".sent";
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code ignored;
    if (!entry->is_regular_file(ignored)) continue;
    if (name.ends_with(record_ending)) {
      const fs::path application = folder / name.substr(0, name.size() - 5);
      if (!fs::exists(fs::symlink_status(application, ignored))) ::unlink(entry->path().c_str());
    } else if (IsNameWrittenAside(name)) {
      const auto written = fs::last_write_time(entry->path(), ignored);
      if (!ignored && fs::file_time_type::clock::now() - written >= kOldAside) {
        ::unlink(entry->path().c_str());
      }
    }
  }
}

int SendPending(const SendOptions& options) {
  const fs::path folder = *options.pending;
  if (!options.dry_run) SweepWhatKilledRunsLeft(folder);
  std::error_code error;
  std::vector<fs::path> files;
  // Every application the senders left here, under the names they give:
  // "STAMP-PID.NAME" (mlkapp), NAME or its numbered name (mlkapp-web); a
  // hidden NAME is an application whose prefix starts with a dot. Their
  // files written aside (".NAME.XXXXXX", ".mlkapp-web-*.part") and the
  // records (NAME.sent) end otherwise.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code ignored;
    if (name.ends_with(kApplicationSuffix) && entry->is_regular_file(ignored)) {
      files.push_back(entry->path());
    }
  }
  if (error) {
    Fault("cannot read the pending folder " + folder.string() + ": " + error.message());
    return kExitFailed;
  }
  std::sort(files.begin(), files.end());
  int worst = kExitSent;
  for (const fs::path& file : files) {
    FileSender sender(options, file, NameOfPending(file.filename().string()), Found::kPending);
    const int status = sender.Send();
    if (status == kExitFailed || (status == kExitTryLater && worst == kExitSent)) {
      worst = status;
    }
  }
  return worst;
}

}  // namespace

int RunSend(const SendOptions& options) {
  if (options.pending) return SendPending(options);
  const fs::path file = *options.file;
  // A pending copy given by name (the door sends its copy so) is attached
  // under the application's own name, as --pending attaches it.
  return FileSender(options, file, NameOfPending(file.filename().string()), Found::kNamed).Send();
}

}  // namespace send
