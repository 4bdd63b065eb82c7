'use strict';
// What a visitor types, on its way to the program's terminal: written in
// the order it came, never dropped, and never more than kHighWaterBytes
// waiting. Past that the pipe says it is full, and the server stops reading
// the visitor's socket until `drained` is called, so a flood waits in the
// visitor's own TCP window rather than in the server's memory.
//
// It is also held shut until the program's terminal is in raw mode: keys
// typed while the program starts would otherwise be echoed by the line
// discipline, or thrown away when the program sets its modes. mlkapp sets
// its modes before it writes anything, so its first output opens the pipe
// (at once: the answers to its first questions to the terminal must not
// wait); keys that come before any output wait while the terminal's modes
// are looked at.

const { execFile } = require('node:child_process');
const fs = require('node:fs');

const kHighWaterBytes = 64 * 1024;
const kLowWaterBytes = 16 * 1024;
// A full terminal is tried again this often: its reader frees it in its own time.
const kRetryMs = 5;
// How often the terminal's modes are looked at while keys wait before any
// output, and how long at most: a program that never sets raw mode gets its
// keys all the same.
const kModePollMs = 20;
const kHoldLimitMs = 5000;

// Whether the terminal `device` reads raw: no line editing and no echo.
function ReadsRaw(device, callback) {
  execFile('stty', ['-F', device, '-a'], { timeout: 2000 }, (error, output) => {
    callback(!error && /(?:^|[\s;])-icanon(?:[\s;]|$)/.test(output) && /(?:^|[\s;])-echo(?:[\s;]|$)/.test(output));
  });
}

class InputPipe {
  // `fd`: the pseudo-terminal's master; `device`: its slave's path;
  // `events`: drained() once a full pipe has room again. The session closes
  // the pipe as soon as its program is gone.
  constructor(fd, device, events) {
    this.fd_ = fd;
    this.device_ = device;
    this.events_ = events;
    this.chunks_ = [];
    this.offset_ = 0;  // into chunks_[0]
    this.queued_ = 0;
    this.full_ = false;
    this.writing_ = false;
    this.held_ = true;
    this.polling_ = false;
    this.opened_at_ = Date.now();
    this.timer_ = null;
  }

  // Queues `bytes`; false once the pipe is full (stop reading the visitor).
  Push(bytes) {
    if (bytes.length > 0) {
      this.chunks_.push(bytes);
      this.queued_ += bytes.length;
    }
    if (this.held_) this.WatchModes();
    else this.Pump();
    if (this.queued_ >= kHighWaterBytes) this.full_ = true;
    return !this.full_;
  }

  // The program wrote to its terminal, so its modes are set: the pipe opens.
  ProgramWrote() {
    if (!this.held_) return;
    this.Open();
  }

  Open() {
    clearTimeout(this.timer_);
    this.held_ = false;
    this.Pump();
  }

  // The program is gone: nothing more is written, and a reader held back is let go.
  Close() {
    clearTimeout(this.timer_);
    this.chunks_ = [];
    this.queued_ = 0;
    this.held_ = false;
    this.closed_ = true;
    this.Drained();
  }

  WatchModes() {
    if (this.polling_ || this.closed_) return;
    this.polling_ = true;
    ReadsRaw(this.device_, (raw) => {
      this.polling_ = false;
      if (this.closed_ || !this.held_) return;
      if (raw || Date.now() - this.opened_at_ > kHoldLimitMs) this.Open();
      else this.timer_ = setTimeout(() => this.WatchModes(), kModePollMs);
    });
  }

  Pump() {
    if (this.writing_ || this.held_ || this.closed_ || this.chunks_.length === 0) return;
    this.writing_ = true;
    const chunk = this.chunks_[0];
    fs.write(this.fd_, chunk, this.offset_, chunk.length - this.offset_, null, (error, written) => {
      this.writing_ = false;
      if (this.closed_) return;
      if (error) {
        if (error.code === 'EAGAIN') this.timer_ = setTimeout(() => this.Pump(), kRetryMs);
        else this.Close();  // the terminal has gone with its program
        return;
      }
      this.offset_ += written;
      this.queued_ -= written;
      if (this.offset_ === chunk.length) {
        this.chunks_.shift();
        this.offset_ = 0;
      }
      if (this.queued_ <= kLowWaterBytes) this.Drained();
      this.Pump();
    });
  }

  Drained() {
    if (!this.full_) return;
    this.full_ = false;
    this.events_.drained();
  }
}

module.exports = { InputPipe };
