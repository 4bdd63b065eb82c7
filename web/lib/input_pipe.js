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
function readsRaw(device, callback) {
  execFile('stty', ['-F', device, '-a'], { timeout: 2000 }, (error, output) => {
    callback(!error && /(?:^|[\s;])-icanon(?:[\s;]|$)/.test(output) && /(?:^|[\s;])-echo(?:[\s;]|$)/.test(output));
  });
}

class InputPipe {
  #chunks;
  #closed;
  #device;
  #events;
  #fd;
  #full;
  #held;
  #offset;
  #openedAt;
  #polling;
  #queued;
  #timer;
  #writing;

  // `fd`: the pseudo-terminal's master; `device`: its slave's path;
  // `events`: drained() once a full pipe has room again. The session closes
  // the pipe as soon as its program is gone.
  constructor(fd, device, events) {
    this.#fd = fd;
    this.#device = device;
    this.#events = events;
    this.#chunks = [];
    this.#offset = 0;  // into chunks_[0]
    this.#queued = 0;
    this.#full = false;
    this.#writing = false;
    this.#held = true;
    this.#polling = false;
    this.#openedAt = Date.now();
    this.#timer = null;
  }

  // Queues `bytes`; false once the pipe is full (stop reading the visitor).
  push(bytes) {
    if (bytes.length > 0) {
      this.#chunks.push(bytes);
      this.#queued += bytes.length;
    }
    if (this.#held) this.watchModes();
    else this.pump();
    if (this.#queued >= kHighWaterBytes) this.#full = true;
    return !this.#full;
  }

  // The program wrote to its terminal, so its modes are set: the pipe opens.
  programWrote() {
    if (!this.#held) return;
    this.open();
  }

  open() {
    clearTimeout(this.#timer);
    this.#held = false;
    this.pump();
  }

  // The program is gone: nothing more is written, and a reader held back is let go.
  close() {
    clearTimeout(this.#timer);
    this.#chunks = [];
    this.#queued = 0;
    this.#held = false;
    this.#closed = true;
    this.drained();
  }

  watchModes() {
    if (this.#polling || this.#closed) return;
    this.#polling = true;
    readsRaw(this.#device, (raw) => {
      this.#polling = false;
      if (this.#closed || !this.#held) return;
      if (raw || Date.now() - this.#openedAt > kHoldLimitMs) this.open();
      else this.#timer = setTimeout(() => this.watchModes(), kModePollMs);
    });
  }

  pump() {
    if (this.#writing || this.#held || this.#closed || this.#chunks.length === 0) return;
    this.#writing = true;
    const chunk = this.#chunks[0];
    fs.write(this.#fd, chunk, this.#offset, chunk.length - this.#offset, null, (error, written) => {
      this.#writing = false;
      if (this.#closed) return;
      if (error) {
        if (error.code === 'EAGAIN') this.#timer = setTimeout(() => this.pump(), kRetryMs);
        else this.close();  // the terminal has gone with its program
        return;
      }
      this.#offset += written;
      this.#queued -= written;
      if (this.#offset === chunk.length) {
        this.#chunks.shift();
        this.#offset = 0;
      }
      if (this.#queued <= kLowWaterBytes) this.drained();
      this.pump();
    });
  }

  drained() {
    if (!this.#full) return;
    this.#full = false;
    this.#events.drained();
  }
}

module.exports = { InputPipe };
