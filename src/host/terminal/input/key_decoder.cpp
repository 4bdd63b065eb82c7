#include "input/key_decoder.hpp"

#include <algorithm>
#include <utility>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"

namespace host::terminal {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

// What the bytes at the front of the input come to.
struct Step {
  enum Kind {
    kNeedMore,  // an unfinished sequence: wait for more bytes
    kInput,     // `length` bytes give `input`
    kDrop,      // `length` bytes are dropped
    kOverlong,  // `length` bytes begin a sequence too long to hold: skip to its end
    kString,    // `length` bytes open a control string, read on up to its terminator
    kReply,     // `length` bytes are the terminal's `reply`
  };
  Kind kind = kNeedMore;
  std::size_t length = 0;
  DecodedInput input;
  bool digits_only = false;      // kOverlong: a CSI of digits so far, which a '$' may end
  bool string_reported = false;  // kString: an OSC or DCS, whose text is a reply
  TerminalReply reply = {};      // kReply
};

Step Key(std::size_t length, std::uint8_t character) {
  return {Step::kInput, length, {false, {character, 0}}};
}
Step Extended(std::size_t length, std::uint8_t scan_code) {
  return {Step::kInput, length, {false, {0, scan_code}}};
}
Step Drop(std::size_t length) {
  return {Step::kDrop, length, {}};
}
Step Reply(std::size_t length, TerminalReply::Kind kind, std::span<const std::uint8_t> text) {
  Step step{Step::kReply, length, {}};
  step.reply = {kind, std::string(text.begin(), text.end())};
  return step;
}

bool IsFinal(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// The numeric parameters of a key sequence: digits and ';' only, at most
// four, each below 10000; anything else (private markers, intermediates) is
// not a key. An empty parameter is 0.
struct Parameters {
  int values[4] = {0, 0, 0, 0};
  int count = 0;
  bool valid = false;
};

Parameters ParseParameters(std::span<const std::uint8_t> text) {
  Parameters parameters;
  if (text.empty()) {
    parameters.valid = true;
    return parameters;
  }
  parameters.count = 1;
  for (std::uint8_t byte : text) {
    if (byte == ';') {
      if (parameters.count == 4) return parameters;
      ++parameters.count;
    } else if (byte >= '0' && byte <= '9') {
      int& value = parameters.values[parameters.count - 1];
      value = value * 10 + (byte - '0');
      if (value >= 10000) return parameters;
    } else {
      return parameters;
    }
  }
  parameters.valid = true;
  return parameters;
}

// A modifier parameter (xterm's 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8), or none.
bool IsModifier(const Parameters& parameters, int index) {
  if (parameters.count <= index) return true;
  const int modifier = parameters.values[index];
  return modifier >= 2 && modifier <= 16;
}

// Cursor keys and F1-F4 by their final byte: CSI or SS3, plain or with a
// modifier (CSI 1;5A), which is ignored. 0 when the byte names no key.
std::uint8_t LetterKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a':
      return pc::scan::kUp;
    case 'B':
    case 'b':
      return pc::scan::kDown;
    case 'C':
    case 'c':
      return pc::scan::kRight;
    case 'D':
    case 'd':
      return pc::scan::kLeft;
    case 'H':
      return pc::scan::kHome;
    case 'F':
      return pc::scan::kEnd;
    case 'P':
      return pc::scan::kF1;
    case 'Q':
      return pc::scan::kF2;
    case 'R':
      return pc::scan::kF3;
    case 'S':
      return pc::scan::kF4;
    default:
      return 0;
  }
}

// The VT220 and rxvt keys CSI n ~ (rxvt ends them with $, ^ or @ under
// Shift, Ctrl or both). 0 when n names no key.
std::uint8_t TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return pc::scan::kHome;
    case 2:
      return pc::scan::kInsert;
    case 3:
      return pc::scan::kDelete;
    case 4:
    case 8:
      return pc::scan::kEnd;
    case 5:
      return pc::scan::kPageUp;
    case 6:
      return pc::scan::kPageDown;
    case 11:
      return pc::scan::kF1;
    case 12:
      return pc::scan::kF2;
    case 13:
      return pc::scan::kF3;
    case 14:
      return pc::scan::kF4;
    case 15:
      return pc::scan::kF5;
    case 17:
      return pc::scan::kF6;
    case 18:
      return pc::scan::kF7;
    case 19:
      return pc::scan::kF8;
    case 20:
      return pc::scan::kF9;
    case 21:
      return pc::scan::kF10;
    case 23:
      return pc::scan::kF11;
    case 24:
      return pc::scan::kF12;
    default:
      return 0;  // 200 and 201 (paste markers) among them
  }
}

// xterm's modifier parameter less 1, as bits.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

int ModifierBits(const Parameters& parameters, int index) {
  return parameters.count <= index ? 0 : parameters.values[index] - 1;
}

// The PC's scan codes of a key under Shift, Ctrl and Alt. Where the PC has
// none of its own for a combination (Shift with the cursor keys), it gives
// the plain key's.
struct ModifiedCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr ModifiedCodes kModifiedCodes[] = {
    {pc::scan::kUp, pc::scan::kUp, 141, 152},
    {pc::scan::kDown, pc::scan::kDown, 145, 160},
    {pc::scan::kLeft, pc::scan::kLeft, 115, 155},
    {pc::scan::kRight, pc::scan::kRight, 116, 157},
    {pc::scan::kHome, pc::scan::kHome, 119, 151},
    {pc::scan::kEnd, pc::scan::kEnd, 117, 159},
    {pc::scan::kPageUp, pc::scan::kPageUp, 132, 153},
    {pc::scan::kPageDown, pc::scan::kPageDown, 118, 161},
    {pc::scan::kInsert, pc::scan::kInsert, 146, 162},
    {pc::scan::kDelete, pc::scan::kDelete, 147, 163},
    {pc::scan::kF1, 84, 94, 104},
    {pc::scan::kF2, 85, 95, 105},
    {pc::scan::kF3, 86, 96, 106},
    {pc::scan::kF4, 87, 97, 107},
    {pc::scan::kF5, 88, 98, 108},
    {pc::scan::kF6, 89, 99, 109},
    {pc::scan::kF7, 90, 100, 110},
    {pc::scan::kF8, 91, 101, 111},
    {pc::scan::kF9, 92, 102, 112},
    {pc::scan::kF10, 93, 103, 113},
    {pc::scan::kF11, 135, 137, 139},
    {pc::scan::kF12, 136, 138, 140},
};

// As the BIOS reads the shift states: Alt (or Meta) first, then Ctrl, then Shift.
std::uint8_t WithModifiers(std::uint8_t plain, int bits) {
  for (const ModifiedCodes& codes : kModifiedCodes) {
    if (codes.plain != plain) continue;
    if ((bits & (kAlt | kMeta)) != 0) return codes.alt;
    if ((bits & kCtrl) != 0) return codes.ctrl;
    if ((bits & kShift) != 0) return codes.shift;
    return plain;
  }
  return plain;
}

// The key a whole CSI or SS3 sequence names, with its modifiers; 0 for none.
std::uint8_t SequenceKey(bool ss3, const Parameters& parameters, std::uint8_t final_byte) {
  if (!parameters.valid) return 0;
  const bool lowercase = final_byte >= 'a' && final_byte <= 'd';
  if (LetterKey(final_byte) != 0) {
    // Shifted (rxvt CSI a) and Ctrl (rxvt SS3 a) arrows take no parameters;
    // the others at most 1 and a modifier. CSI 1;1R is a cursor report, not F3.
    if (lowercase) {
      if (parameters.count != 0) return 0;
      return WithModifiers(LetterKey(final_byte), ss3 ? kCtrl : kShift);
    }
    if (parameters.count > 2) return 0;
    if (parameters.count >= 1 && parameters.values[0] > 1) {
      // The old SS3 form puts the modifier first: SS3 5 P.
      if (!ss3 || parameters.count != 1 || !IsModifier(parameters, 0)) return 0;
      return WithModifiers(LetterKey(final_byte), ModifierBits(parameters, 0));
    }
    if (!IsModifier(parameters, 1)) return 0;
    return WithModifiers(LetterKey(final_byte), ModifierBits(parameters, 1));
  }
  if (ss3) return 0;
  if (parameters.count == 0) {
    switch (final_byte) {
      case 'Z':
        return pc::scan::kTab;  // Shift+Tab
      case 'K':                 // the BBS terminals' End, Page Up and Page Down
        return pc::scan::kEnd;
      case 'V':
        return pc::scan::kPageUp;
      case 'U':
        return pc::scan::kPageDown;
      default:
        break;
    }
  }
  if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
    if (parameters.count < 1 || parameters.count > 2 || !IsModifier(parameters, 1)) return 0;
    // rxvt gives the modifier in the final byte instead.
    const int bits = final_byte == '$'   ? kShift
                     : final_byte == '^' ? kCtrl
                     : final_byte == '@' ? kCtrl | kShift
                                         : ModifierBits(parameters, 1);
    const std::uint8_t key = TildeKey(parameters.values[0]);
    return key == 0 ? 0 : WithModifiers(key, bits);
  }
  return 0;
}

// The characters of the keypad in application mode (SS3 and a letter).
std::uint8_t KeypadCharacter(std::uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y')
    return static_cast<std::uint8_t>('0' + (final_byte - 'p'));
  switch (final_byte) {
    case 'M':
      return 13;  // Enter
    case 'I':
      return 9;
    case 'X':
      return '=';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return 0;
  }
}

// The PC's scan code of Alt and a key that ESC and the key stand for: the
// letters (either case, as the BIOS gives Alt+Shift+A as Alt+A) and the
// top row's digits, '-' and '='; 0 for any other.
std::uint8_t AltScanCode(std::uint8_t byte) {
  // The scan codes of A to Z on the PC keyboard.
  static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (byte >= 'a' && byte <= 'z') return kLetters[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kLetters[byte - 'A'];
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(120 + (byte - '1'));
  if (byte == '0') return 129;
  if (byte == '-') return 130;
  if (byte == '=') return 131;
  return 0;
}

// A device attributes answer: CSI ? ... c (primary), CSI > ... c
// (secondary), CSI = ... c (tertiary, and the BBS terminals' primary).
bool IsAttributesAnswer(std::span<const std::uint8_t> body) {
  return !body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=');
}

// A cursor position report: CSI row ; column R, or CSI ? row ; column (; page) R
// answering the private request. Taken only once the sequence is no key: a
// report of row 1, column 2-16 reads as F3 with a modifier, which is what
// that key sends; a host that must tell them apart asks with the private
// request (CSI ? 6 n), whose answer no key sends.
bool IsPositionReport(std::span<const std::uint8_t> body) {
  const bool private_form = !body.empty() && body[0] == '?';
  const Parameters parameters = ParseParameters(body.subspan(private_form ? 1 : 0));
  if (!parameters.valid) return false;
  return parameters.count == 2 || (private_form && parameters.count == 3);
}

// rxvt's ESC [ n $, `end` at the '$'.
Step DecodeRxvtShifted(std::span<const std::uint8_t> bytes, std::size_t end) {
  const std::uint8_t key = SequenceKey(false, ParseParameters(bytes.subspan(2, end - 2)), '$');
  return key != 0 ? Extended(end + 1, key) : Drop(end + 1);
}

// ESC [ or ESC O, from the third byte on.
Step DecodeSequence(std::span<const std::uint8_t> bytes) {
  const bool ss3 = bytes[1] == 'O';
  std::size_t end = 2;
  if (!ss3 && bytes.size() > 2 && bytes[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A
    if (bytes.size() < 4) return {};
    const std::uint8_t letter = bytes[3];
    if (letter >= 'A' && letter <= 'E') {
      return Extended(4, static_cast<std::uint8_t>(pc::scan::kF1 + (letter - 'A')));
    }
    return Drop(letter < 0x20 ? 3 : 4);  // as below: a control byte counts by itself
  }
  if (!ss3 && bytes.size() > 2 && bytes[2] == 'M') {  // an X10 mouse report: CSI M and 3 bytes
    constexpr std::size_t kX10Length = 6;
    return bytes.size() < kX10Length ? Step{} : Drop(kX10Length);
  }
  bool digits_only = true;
  while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) {
    // rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
    if (bytes[end] == '$' && digits_only && end > 2 && !ss3) return DecodeRxvtShifted(bytes, end);
    digits_only = digits_only && bytes[end] >= '0' && bytes[end] <= '9';
    ++end;
    // Too long to be a key, whether its end is here yet or not: the same cut
    // either way, so a sequence decodes alike however it was read.
    if (end == kMaxHeldBytes) return {Step::kOverlong, end, {}, digits_only && !ss3};
  }
  if (end == bytes.size()) return {};
  const std::uint8_t last = bytes[end];
  if (!IsFinal(last)) {
    // A control byte breaks the sequence off and counts by itself; any other
    // byte goes down with it.
    return Drop(last < 0x20 ? end : end + 1);
  }
  const std::span<const std::uint8_t> body = bytes.subspan(2, end - 2);
  if (ss3 && body.empty()) {
    if (const std::uint8_t character = KeypadCharacter(last); character != 0) {
      return Key(end + 1, character);
    }
  }
  const std::uint8_t key = SequenceKey(ss3, ParseParameters(body), last);
  if (key != 0) return Extended(end + 1, key);
  if (!ss3 && last == 'c' && IsAttributesAnswer(body)) {
    return Reply(end + 1, TerminalReply::Kind::kDeviceAttributes, body);
  }
  if (!ss3 && last == 'R' && IsPositionReport(body)) {
    return Reply(end + 1, TerminalReply::Kind::kCursorPosition, body);
  }
  return Drop(end + 1);
}

Step DecodeEscape(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return {};
  const std::uint8_t next = bytes[1];
  if (next == '[' || next == 'O') return DecodeSequence(bytes);
  // The control strings: OSC, DCS, and APC, PM and SOS, which nothing asks for.
  if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') {
    Step step{Step::kString, 2, {}};
    step.string_reported = next == ']' || next == 'P';
    step.reply.kind = next == ']' ? TerminalReply::Kind::kOsc : TerminalReply::Kind::kDcs;
    return step;
  }
  // ESC followed by a printable byte or DEL is a two-byte sequence, Alt and
  // a key: the PC's Alt key where it has one. After a lone Esc, a control
  // byte or UTF-8 text is a key of its own.
  if (next >= 0x20 && next <= 0x7F) {
    const std::uint8_t alt = AltScanCode(next);
    return alt != 0 ? Extended(2, alt) : Drop(2);
  }
  return Key(1, 27);
}

Step DecodeText(std::span<const std::uint8_t> bytes) {
  const pc::Utf8Decoded decoded = pc::DecodeUtf8(bytes);
  switch (decoded.status) {
    case pc::Utf8Decoded::Status::kIncomplete:
      return {};
    case pc::Utf8Decoded::Status::kInvalid:
      return Drop(decoded.length);
    case pc::Utf8Decoded::Status::kComplete:
      break;
  }
  // A glyph whose only code page 437 form is a control code (the smiley
  // of 1, the note of 13, the house of 127) is no control key.
  const int character = pc::UnicodeToCp437(decoded.code_point);
  if (character < 0x20 || character == 0x7F) return Drop(decoded.length);
  return Key(decoded.length, static_cast<std::uint8_t>(character));
}

Step DecodeOne(std::span<const std::uint8_t> bytes, bool cp437_bytes) {
  const std::uint8_t byte = bytes[0];
  switch (byte) {
    case kEsc:
      return DecodeEscape(bytes);
    case 0x03:
      return {Step::kInput, 1, {true, {}}};  // Ctrl-C is Ctrl-Break
    case 0x7F:
      return Key(1, 8);
    case 0x00:
      // A NUL is the line's filler, never a key: a telnet client that is not
      // in binary mode sends CR NUL for Enter, and some links pad with NULs.
      return Drop(1);
    default:
      break;
  }
  if (byte < 0x80 || cp437_bytes) return Key(1, byte);
  return DecodeText(bytes);
}

}  // namespace

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes, std::int64_t now_us,
                      std::vector<DecodedInput>& out) {
  if (const std::optional<std::int64_t> deadline = Deadline(); deadline && now_us >= *deadline) {
    Expire(now_us, out);
  }
  if (bytes.empty()) return;
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  held_since_us_ = now_us;
  DecodeHeld(now_us, out);
}

void KeyDecoder::DecodeHeld(std::int64_t now_us, std::vector<DecodedInput>& out) {
  std::size_t position = 0;
  if (given_up_) {
    const Tail tail = ReadTailOfGivenUp(out);
    if (tail.found == TailFound::kWait) return;
    given_up_.reset();
    position = tail.length;  // 0 when the bytes are no tail: they are read as they are
  }
  const std::span<const std::uint8_t> all(held_);
  while (position < all.size()) {
    const std::uint8_t byte = all[position];
    if (string_ != StringKind::kNone) {
      // A string ends at BEL or ST (ESC \). Any other sequence breaks it
      // off unreported and is read as itself, so keys typed after a string
      // the terminal never finished are not swallowed with it.
      if (byte == kBel) {
        FinishString();
        ++position;
      } else if (byte != kEsc) {
        if (!string_overlong_ && string_text_.size() == kMaxReplyTextBytes) {
          string_overlong_ = true;
          string_text_.clear();
        }
        if (!string_overlong_) string_text_.push_back(static_cast<char>(byte));
        ++position;
      } else if (position + 1 == all.size()) {
        break;
      } else if (all[position + 1] == '\\') {
        FinishString();
        position += 2;
      } else {
        ForgetString();
      }
      continue;
    }
    if (skipping_) {
      // Ends as the sequence would have ended had it been read whole.
      if (byte < 0x20) {
        skipping_ = false;
        continue;
      }
      if (byte > 0x3F || (byte == '$' && skip_digits_only_)) skipping_ = false;
      skip_digits_only_ = skip_digits_only_ && byte >= '0' && byte <= '9';
      ++position;
      continue;
    }
    if (byte == '\n' && after_cr_ && now_us - cr_at_us_ <= settings_.esc_timeout_us) {
      after_cr_ = false;
      ++position;
      continue;
    }
    Step step = DecodeOne(all.subspan(position), settings_.cp437_bytes);
    if (step.kind == Step::kNeedMore) break;
    after_cr_ = byte == '\r';
    cr_at_us_ = now_us;
    switch (step.kind) {
      case Step::kInput:
        out.push_back(step.input);
        break;
      case Step::kOverlong:
        skipping_ = true;
        skip_digits_only_ = step.digits_only;
        break;
      case Step::kString:
        string_ = StringOf(step.string_reported, step.reply.kind);
        break;
      case Step::kReply:
        AddReply(std::move(step.reply));
        break;
      default:
        break;
    }
    position += step.length;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(position));
}

// The bytes held are read as the rest of what was given up. An answer's
// rest is the rest of one sequence, or string text up to its terminator;
// anything else (a byte no answer holds there, a sequence that is a key)
// shows that the bytes are the keys that came after it.
KeyDecoder::Tail KeyDecoder::ReadTailOfGivenUp(std::vector<DecodedInput>& out) {
  const GivenUp& given_up = *given_up_;
  if (given_up.sequence.empty()) {
    return ReadTailOfString(0, given_up.string, given_up.text, given_up.ends_in_esc);
  }
  std::vector<std::uint8_t> whole = given_up.sequence;
  whole.insert(whole.end(), held_.begin(), held_.end());
  const Step step = DecodeOne(whole, settings_.cp437_bytes);
  const std::size_t head = given_up.sequence.size();
  // An Esc alone, or with only the '[' or 'O' after it, may be a key typed
  // (Esc, Alt+[, Alt+O), and the bytes after it keys of their own; only an
  // answer is read across it. Once a parameter came, the terminal sent it,
  // and a rest that makes a key of it finishes that key. A sequence that
  // makes nothing shows the bytes are keys typed after it.
  const bool sent_by_terminal = head > 2;
  switch (step.kind) {
    case Step::kNeedMore:
      return {TailFound::kWait, 0};
    case Step::kReply:
      AddReply(step.reply);
      return {TailFound::kTail, step.length - head};
    case Step::kInput:
      if (!sent_by_terminal) return {TailFound::kNoTail, 0};
      out.push_back(step.input);
      return {TailFound::kTail, step.length - head};

    case Step::kString: {
      // An Esc given up alone, and the rest of its OSC or DCS (or a string
      // nobody asked for) after it.
      return ReadTailOfString(step.length - head, StringOf(step.string_reported, step.reply.kind),
                              {}, false);
    }
    default:
      return {TailFound::kNoTail, 0};
  }
}

// String text from `from` on, up to BEL or ST. Replies never hold control
// bytes in their text, so one shows that the bytes are keys; so does a text
// longer than can be held, and an Esc that is not ST's.
KeyDecoder::Tail KeyDecoder::ReadTailOfString(std::size_t from, StringKind kind,
                                              const std::string& text, bool ends_in_esc) {
  const auto finish = [&](std::size_t text_end, std::size_t length) {
    if (kind != StringKind::kSwallowed) {
      std::string whole = text;
      whole.append(held_.begin() + static_cast<std::ptrdiff_t>(from),
                   held_.begin() + static_cast<std::ptrdiff_t>(text_end));
      if (whole.size() <= kMaxReplyTextBytes) {
        AddReply({kind == StringKind::kOsc ? TerminalReply::Kind::kOsc : TerminalReply::Kind::kDcs,
                  std::move(whole)});
      }
    }
    return Tail{TailFound::kTail, length};
  };
  if (ends_in_esc) {
    if (held_.empty()) return {TailFound::kWait, 0};
    return held_[0] == '\\' ? finish(0, 1) : Tail{TailFound::kNoTail, 0};
  }
  for (std::size_t at = from; at < held_.size(); ++at) {
    const std::uint8_t byte = held_[at];
    if (byte == kBel) return finish(at, at + 1);
    if (byte == kEsc) {
      if (at + 1 == held_.size()) break;
      return held_[at + 1] == '\\' ? finish(at, at + 2) : Tail{TailFound::kNoTail, 0};
    }
    if (byte < 0x20 || byte == 0x7F) return {TailFound::kNoTail, 0};
  }
  if (held_.size() >= kMaxHeldBytes) return {TailFound::kNoTail, 0};
  return {TailFound::kWait, 0};
}

KeyDecoder::StringKind KeyDecoder::StringOf(bool reported, TerminalReply::Kind kind) {
  if (!reported) return StringKind::kSwallowed;
  return kind == TerminalReply::Kind::kOsc ? StringKind::kOsc : StringKind::kDcs;
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (held_.empty() && !skipping_ && string_ == StringKind::kNone) return std::nullopt;
  const std::int64_t deadline_us = held_since_us_ + settings_.esc_timeout_us;
  const bool lone_esc = string_ == StringKind::kNone && !skipping_ && !given_up_ &&
                        held_.size() == 1 && held_[0] == kEsc;
  if (lone_esc && answer_until_us_) return std::max(deadline_us, *answer_until_us_);
  return deadline_us;
}

void KeyDecoder::Expire(std::int64_t now_us, std::vector<DecodedInput>& out) {
  const std::optional<std::int64_t> deadline = Deadline();
  if (!deadline || now_us < *deadline) return;
  if (given_up_ && !held_.empty()) {
    // No rest of what was given up came in time: the bytes are read as they
    // are, and what they leave unfinished is given up in its turn.
    given_up_.reset();
    DecodeHeld(now_us, out);
  }
  // An Esc held inside a string is the start of a terminator that never came.
  if (string_ == StringKind::kNone && held_.size() == 1 && held_[0] == kEsc) {
    out.push_back({false, {27, 0}});
  }
  GiveUpHeld();
  held_.clear();
  skipping_ = false;
  ForgetString();
}

void KeyDecoder::Reset() {
  // The rest of a control string or of an overlong sequence is no key
  // however a flush falls, so it is still swallowed; the Esc held inside a
  // string may be the first half of its terminator. An unfinished sequence
  // is forgotten as a key but remembered as the first part of an answer.
  if (string_ == StringKind::kNone) {
    GiveUpHeld();
    held_.clear();
  }
  after_cr_ = false;
}

// Remembers what is held as the first part of an answer whose rest may come
// later: a string's text, or a sequence from its Esc on. Bytes held as the
// rest of something given up earlier are added to it.
void KeyDecoder::GiveUpHeld() {
  if (given_up_) {
    if (held_.empty()) return;
    if (given_up_->sequence.empty()) {
      given_up_->text.append(held_.begin(), held_.end());
      given_up_->ends_in_esc = held_.back() == kEsc;
      if (given_up_->ends_in_esc) given_up_->text.pop_back();
    } else {
      given_up_->sequence.insert(given_up_->sequence.end(), held_.begin(), held_.end());
    }
    return;
  }
  if (string_ != StringKind::kNone) {
    GivenUp string;
    string.string = string_overlong_ ? StringKind::kSwallowed : string_;
    string.text = string_text_;
    string.ends_in_esc = !held_.empty() && held_.back() == kEsc;
    given_up_ = std::move(string);
  } else if (!held_.empty() && held_[0] == kEsc) {
    given_up_ = GivenUp{held_, StringKind::kNone, {}, false};
  }
}

std::vector<TerminalReply> KeyDecoder::TakeReplies() {
  return std::exchange(replies_, {});
}

void KeyDecoder::AddReply(TerminalReply reply) {
  if (replies_.size() < kMaxPendingReplies) replies_.push_back(std::move(reply));
}

void KeyDecoder::FinishString() {
  if (!string_overlong_ && string_ != StringKind::kSwallowed) {
    AddReply({string_ == StringKind::kOsc ? TerminalReply::Kind::kOsc : TerminalReply::Kind::kDcs,
              std::move(string_text_)});
  }
  ForgetString();
}

void KeyDecoder::ForgetString() {
  string_ = StringKind::kNone;
  string_overlong_ = false;
  string_text_.clear();
}

}  // namespace host::terminal
