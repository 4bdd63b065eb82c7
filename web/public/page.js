// The page's half of a session: the terminal, the WebSocket to the server,
// and the few things shown beside the terminal.
import { Terminal } from '/xterm.mjs';
import { kColumns, kRows, kSessionPath, kMessage, kEndReason, kCloseCode, kBusyReason, kMaxMessageBytes, kOutcome }
  from '/protocol.mjs';

// The font's pixels: one cell is 8 x 16 of them at this size.
const kFontPixels = 16;
const kCellWidth = 8;
// The screen's width in font pixels, and the room kept for the aside beside it.
const kScreenWidth = kColumns * kCellWidth;
const kAsideWidth = 280;
const kGap = 16;

// The VGA's 16 colours, in the ANSI order xterm.js numbers them. The
// program's palette fades draw each text colour with the ANSI entry of its
// hue, so when it gives the palette back at the end, the closing picture
// left on screen keeps its colours.
const kVgaTheme = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa', cursorAccent: '#000000',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};

const status = document.getElementById('status');
const encoder = new TextEncoder();

// On a screen wide enough for the font at its own size: the largest whole
// multiple of that size that shows all 80 x 25 cells in the window, so every
// pixel of the font stays square and sharp. On a narrower one (a phone) no
// whole multiple fits: the screen keeps the font's own size and is scaled
// down to the width as a whole, so its cells keep their shape. On a touch
// screen the buttons under the screen are kept in sight too (a phone held
// sideways), in the page's own height, which a phone's keyboard leaves as is.
function layout() {
  const page = document.documentElement;
  const main = getComputedStyle(document.querySelector('main'));
  const room = page.clientWidth - parseFloat(main.paddingLeft) - parseFloat(main.paddingRight);
  const keys = document.getElementById('keys');
  const height = keys.offsetHeight === 0 ? Infinity
    : page.clientHeight - parseFloat(main.paddingTop) - parseFloat(main.paddingBottom) - keys.offsetHeight -
      parseFloat(getComputedStyle(keys).marginTop);
  const fits = Math.min(room / kScreenWidth, height / (kRows * kFontPixels));
  if (fits < 1) {
    // Scaled so that a cell is a whole number of the screen's own pixels
    // wide (and twice that high): its edges then fall between pixels, and no
    // seam of the black behind shows between cells of one colour.
    const ratio = window.devicePixelRatio || 1;
    const cellPixels = Math.max(1, Math.floor(kCellWidth * fits * ratio));
    return { fontSize: kFontPixels, scale: cellPixels / (kCellWidth * ratio) };
  }
  const across = (room - kAsideWidth - kGap) / kScreenWidth;
  const down = (window.innerHeight - 32) / (kRows * kFontPixels);
  return { fontSize: kFontPixels * Math.max(1, Math.floor(Math.min(across, down))), scale: 1 };
}

function fit(terminal, screen) {
  const { fontSize, scale } = layout();
  terminal.options.fontSize = fontSize;
  // A transform leaves the layout as it was: the margins give back the room
  // the scaled screen no longer takes.
  const scaled = scale < 1;
  screen.style.width = scaled ? `${kScreenWidth}px` : '';
  screen.style.transform = scaled ? `scale(${scale})` : '';
  screen.style.marginRight = scaled ? `${kScreenWidth * (scale - 1)}px` : '';
  screen.style.marginBottom = scaled ? `${kRows * kFontPixels * (scale - 1)}px` : '';
  if (scaled) screen.style.transform = `${onWholePixels(screen)} scale(${scale})`;
}

// The shift that puts `element`'s corner on a whole pixel of the screen,
// where the layout left it between two (a padding of 4 px at a ratio of 2.625).
function onWholePixels(element) {
  const ratio = window.devicePixelRatio || 1;
  const box = element.getBoundingClientRect();
  const shift = (at) => (Math.round(at * ratio) - at * ratio) / ratio;
  return `translate(${shift(box.left + window.scrollX)}px, ${shift(box.top + window.scrollY)}px)`;
}

// The keys a phone's keyboard may lack, as buttons under the screen: each
// sends what the terminal sends for that key. The arrows follow the cursor
// key mode the program set, as the terminal's own keys do.
const kButtonKeys = {
  Escape: () => '\x1b',
  ArrowUp: (application) => (application ? '\x1bOA' : '\x1b[A'),
  ArrowDown: (application) => (application ? '\x1bOB' : '\x1b[B'),
  ArrowRight: (application) => (application ? '\x1bOC' : '\x1b[C'),
  ArrowLeft: (application) => (application ? '\x1bOD' : '\x1b[D'),
  PageUp: () => '\x1b[5~',
  PageDown: () => '\x1b[6~',
  // Some phone keyboards put a Backspace into their own text, which the
  // terminal never sees; the button is the terminal's own Backspace (DEL).
  Backspace: () => '\x7f',
  Enter: () => '\r',
};

function offerButtonKeys(terminal, sendText) {
  for (const button of document.querySelectorAll('#keys button')) {
    const keyBytes = kButtonKeys[button.dataset.key];
    // On pointerdown, and with its default kept back, so the focus (and with
    // it a phone's on-screen keyboard) stays with the terminal.
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      sendText(keyBytes(terminal.modes.applicationCursorKeysMode));
    });
  }
}

// Whether the program shows its cursor. It does so only while the form
// takes answers (the menu and the pages hide it), so this is what tells the
// page that leaving would lose what was typed, without the program's knowing.
function watchCursor(terminal) {
  const watch = { shown: false };
  const watchMode = (shown) => (params) => {
    if (params.includes(25)) watch.shown = shown;
    return false;  // the terminal shows or hides it as ever
  };
  terminal.parser.registerCsiHandler({ prefix: '?', final: 'h' }, watchMode(true));
  terminal.parser.registerCsiHandler({ prefix: '?', final: 'l' }, watchMode(false));
  return watch;
}

// Where a visitor sends the application the server does not: the
// coordinator as the network's Contact page names them.
const kSendItYourself = 'Send the file to the network\'s coordinator, Tarnhelm: by netmail to 77:1/0, or by ' +
  'e-mail to tarnhelm@example.com.';
// While the server sends an application on.
const kSending = 'Sending it on to the network\'s coordinator\u2026';
// What became of an application, as the server tells it.
const kOutcomes = {
  [kOutcome.queued]: 'Queued for the network: this board has queued it as netmail for the network\'s ' +
    'coordinator, and its mailer sends it on. There is nothing more to do; the file is yours to keep.',
  [kOutcome.sent]: 'Sent: this board has mailed it to the network\'s coordinator. There is nothing more ' +
    'to do; the file is yours to keep.',
  [kOutcome.waiting]: 'Kept for sending: this board could not send it on yet, and will send it later. ' +
    'There is nothing more to do; the file is yours to keep.',
  [kOutcome.unsent]: `Not sent: this board could neither send it nor keep it for sending. ${kSendItYourself}`,
  [kOutcome.notSending]: kSendItYourself,
};

// The keys go back to the terminal once the link has been used. Answers
// the line under the link, for what became of the file.
function offerDownload(name, href, terminal, markUsed) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  link.textContent = name;
  link.addEventListener('click', () => {
    markUsed();
    setTimeout(() => terminal.focus());
  });
  const outcome = document.createElement('p');
  outcome.className = 'outcome';
  const item = document.createElement('li');
  item.append(link, outcome);
  document.getElementById('files').append(item);
  document.getElementById('downloads').hidden = false;
  return outcome;
}

// A socket refused for want of a place (the server's own busy page says the
// same to a visitor who loads the page then).
function showBusy(reason) {
  document.body.className = 'busy';
  document.querySelector('main').innerHTML = reason === kBusyReason.address
    ? '<h1>Your address holds all its places</h1><p>One address may hold only a few places in the ' +
      'membership application at once, and yours holds them all. Close a tab of it that is still open, ' +
      'or try again later.</p>'
    : '<h1>All places are taken</h1><p>Every place in the membership application is in use. ' +
      'Please try again in a few minutes.</p>';
}

// Why a session ended, from the server's word or else from how the socket closed.
const kEndings = {
  [kEndReason.idle]: 'The session was ended after a long time without a key.',
  [kEndReason.shutdown]: 'The server has stopped.',
  [kEndReason.unanswered]: 'The session was ended: this page stopped answering the server.',
  [kEndReason.closed]: 'The session was closed.',
};
const kClosings = {
  [kCloseCode.tooBig]: 'The session was ended: a message was too long for the server.',
  [kCloseCode.protocolError]: 'The session was ended: the server refused a broken message.',
  [kCloseCode.invalidData]: 'The session was ended: the server refused a broken message.',
  [kCloseCode.serverError]: 'The program could not be started.',
};
const kLost = 'The connection was lost.';

function timeOfDay(date) {
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

async function start() {
  await document.fonts.load(`${kFontPixels}px VGA`);
  const terminal = new Terminal({
    cols: kColumns, rows: kRows, scrollback: 0,
    fontFamily: 'VGA', fontSize: kFontPixels, lineHeight: 1, letterSpacing: 0,
    // The PC's cursor: a blinking underline, whether or not the page has
    // the focus (page.css draws it as the VGA does).
    cursorStyle: 'underline', cursorBlink: true, cursorInactiveStyle: 'underline',
    theme: kVgaTheme, allowTransparency: false,
    drawBoldTextInBrightColors: false,
  });
  const screen = document.getElementById('screen');
  fit(terminal, screen);
  terminal.open(screen);
  window.addEventListener('resize', () => fit(terminal, screen));
  // Tests and the page's own scripts read the screen from here.
  window.mlkTerminal = terminal;
  const cursor = watchCursor(terminal);

  const socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}${kSessionPath}`);
  socket.binaryType = 'arraybuffer';
  // The session's course: running, then perhaps the program ended (its files
  // still there to download), then the session over.
  const session = { running: false, exited: false, over: false, unsaved: 0, end: null };
  const isFormOpen = () => session.running && !session.exited && cursor.shown;
  // Each application offered, by its link: the line under it and the mark that it is safe.
  const outcomes = new Map();

  // Leaving loses what was typed while the form is open, and the finished
  // file until its link has been used; the browser asks before it goes.
  window.addEventListener('beforeunload', (event) => {
    if (!session.over && (isFormOpen() || session.unsaved > 0)) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  const endSession = (why) => {
    const formOpen = session.end?.formOpen ?? isFormOpen();
    session.over = true;
    terminal.options.disableStdin = true;
    status.textContent = `${why} It ended at ${timeOfDay(new Date())}.${formOpen ? ' The form was not finished.' : ''}`;
  };

  socket.onmessage = ({ data }) => {
    if (data instanceof ArrayBuffer) {
      terminal.write(new Uint8Array(data));
      return;
    }
    const message = JSON.parse(data);
    if (message.type === kMessage.hello) {
      session.running = true;
      status.textContent = 'Running.';
      terminal.focus();
    } else if (message.type === kMessage.application) {
      ++session.unsaved;
      let used = false;
      const markUsed = () => {
        if (!used) --session.unsaved;
        used = true;
      };
      const line = offerDownload(message.name, message.href, terminal, markUsed);
      if (message.sending) line.textContent = kSending;
      outcomes.set(message.href, { line, markUsed });
    } else if (message.type === kMessage.delivered) {
      const offered = outcomes.get(message.href);
      if (!offered) return;
      offered.line.textContent = kOutcomes[message.outcome] ?? '';
      // Queued, sent, or kept by the server for sending: leaving loses nothing.
      if ([kOutcome.queued, kOutcome.sent, kOutcome.waiting].includes(message.outcome)) offered.markUsed();
    } else if (message.type === kMessage.exit) {
      session.exited = true;
      status.textContent = 'The program has ended.';
    } else if (message.type === kMessage.ended) {
      // The program is hung up after this: whether the form was open is known now.
      session.end = { reason: message.reason, formOpen: isFormOpen() };
    }
  };
  socket.onclose = ({ code, reason }) => {
    if (code === kCloseCode.busy) {
      showBusy(reason);
      return;
    }
    const why = kEndings[session.end?.reason ?? (code === kCloseCode.normal ? reason : null)] ?? kClosings[code];
    if (why) endSession(why);
    else if (session.exited) session.over = true;  // its files stay on the page, the links dead
    else endSession(kLost);
  };
  // A paste longer than the server takes in one message goes in several, in
  // order (a character cut in two is whole again in the program's input).
  const sendBytes = (bytes) => {
    if (socket.readyState !== WebSocket.OPEN || session.over) return;
    for (let at = 0; at < bytes.length; at += kMaxMessageBytes) socket.send(bytes.subarray(at, at + kMaxMessageBytes));
  };
  const sendText = (text) => sendBytes(encoder.encode(text));
  terminal.onData(sendText);
  terminal.onBinary((text) => sendBytes(Uint8Array.from(text, (c) => c.charCodeAt(0))));
  offerButtonKeys(terminal, sendText);
  // The licences open in a tab of their own; the keys stay with the terminal.
  for (const link of document.querySelectorAll('footer a')) {
    link.addEventListener('click', () => setTimeout(() => terminal.focus()));
  }
}

start();
