// The session's WebSocket, as the server and the page both speak it. Binary
// frames carry the terminal's bytes both ways, untouched; text frames carry
// the server's messages to the page as JSON objects whose `type` is one of
// kMessage. The server imports this file, and serves it to the page as is.

// The terminal's size, for the program on its pseudo-terminal and the page's
// xterm.js alike: the PC's text screen.
export const kColumns = 80;
export const kRows = 25;

// Where the page opens its WebSocket.
export const kSessionPath = '/session';

// The server's messages, each with what it carries besides its type.
export const kMessage = Object.freeze({
  hello: 'hello',              // { columns, rows } (kColumns, kRows): the session has started
  application: 'application',  // { name, href, sending }: a file the program wrote, to download;
                               // sending: the server sends it on, and says next what became of it
  delivered: 'delivered',      // { href, outcome }: what became of that application (kOutcome)
  exit: 'exit',                // { code, signal }: the program has ended
  ended: 'ended',              // { reason }: one of kEndReason; the socket closes next
});

// What became of an application the program wrote, besides its download.
export const kOutcome = Object.freeze({
  queued: 'queued',          // queued by the server as netmail, for its mailer's next call
  sent: 'sent',              // handed by the server to its MTA as e-mail
  waiting: 'waiting',        // not sent yet: the server keeps it and sends it later
  unsent: 'unsent',          // not sent, and not kept for sending: the visitor must send it
  notSending: 'not sending',  // the server sends nothing on: the visitor sends it
});

// Why the server ended a session (the `reason` of kMessage.ended, and the
// close frame's reason).
export const kEndReason = Object.freeze({
  idle: 'idle',            // no key for the --idle time
  shutdown: 'shutdown',    // the server is stopping
  closed: 'closed',        // the page closed its socket
  unanswered: 'unanswered',  // the page stopped answering pings
});

// The close codes the page may see, and what they mean to a visitor.
export const kCloseCode = Object.freeze({
  normal: 1000,         // the session ended; kMessage.ended said why
  protocolError: 1002,  // a frame that breaks the WebSocket protocol
  invalidData: 1007,    // a text frame that is not UTF-8
  tooBig: 1009,         // a message past kMaxMessageBytes
  serverError: 1011,    // the program could not be started
  busy: 1013,           // every place is taken (its reason: kBusyReason)
});

// The close frame's reason with kCloseCode.busy: every place on the server,
// or every place one address may take.
export const kBusyReason = Object.freeze({
  server: 'busy',
  address: 'busy address',
});

// The largest message either side may send; a paste longer than this goes
// in several.
export const kMaxMessageBytes = 64 * 1024;
