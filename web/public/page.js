// The page's half of a session: the terminal, the WebSocket to the server,
// and the few things shown beside the terminal.
import { Terminal } from '/xterm.mjs';
import { kSessionPath, kMessage, kEndReason, kCloseCode } from '/protocol.mjs';

const kColumns = 80;
const kRows = 25;
// The font's pixels: one cell is 8 x 16 of them at this size.
const kFontPixels = 16;
const kCellWidth = 8;
const kAsideWidth = 280;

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

// The largest whole multiple of the font's own size that shows all 80 x 25
// cells in the window, so every pixel of the font stays square and sharp.
function FontSize() {
  const across = (window.innerWidth - kAsideWidth - 48) / (kColumns * kCellWidth);
  const down = (window.innerHeight - 32) / (kRows * kFontPixels);
  return kFontPixels * Math.max(1, Math.floor(Math.min(across, down)));
}

// The keys go back to the terminal once the link has been used.
function OfferDownload(name, href, terminal) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  link.textContent = name;
  link.addEventListener('click', () => setTimeout(() => terminal.focus()));
  const item = document.createElement('li');
  item.append(link);
  document.getElementById('files').append(item);
  document.getElementById('downloads').hidden = false;
}

function ShowBusy() {
  document.body.className = 'busy';
  document.querySelector('main').innerHTML =
    '<h1>All places are taken</h1><p>Every place in the membership application is in use. ' +
    'Please try again in a few minutes.</p>';
}

const kEndings = {
  [kEndReason.idle]: 'The session was ended after a long time without a key.',
  [kEndReason.shutdown]: 'The server has stopped.',
};

async function Start() {
  await document.fonts.load(`${kFontPixels}px VGA`);
  const terminal = new Terminal({
    cols: kColumns, rows: kRows, scrollback: 0,
    fontFamily: 'VGA', fontSize: FontSize(), lineHeight: 1, letterSpacing: 0,
    // The PC's cursor: a blinking underline, whether or not the page has
    // the focus (page.css draws it as the VGA does).
    cursorStyle: 'underline', cursorBlink: true, cursorInactiveStyle: 'underline',
    theme: kVgaTheme, allowTransparency: false,
    drawBoldTextInBrightColors: false,
  });
  terminal.open(document.getElementById('screen'));
  window.addEventListener('resize', () => { terminal.options.fontSize = FontSize(); });
  // Tests and the page's own scripts read the screen from here.
  window.mlkTerminal = terminal;

  const socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}${kSessionPath}`);
  socket.binaryType = 'arraybuffer';
  let ended = false;
  socket.onmessage = ({ data }) => {
    if (data instanceof ArrayBuffer) {
      terminal.write(new Uint8Array(data));
      return;
    }
    const message = JSON.parse(data);
    if (message.type === kMessage.hello) {
      status.textContent = 'Running.';
      terminal.focus();
    } else if (message.type === kMessage.application) {
      OfferDownload(message.name, message.href, terminal);
    } else if (message.type === kMessage.exit) {
      status.textContent = 'The program has ended.';
    } else if (message.type === kMessage.ended && kEndings[message.reason]) {
      ended = true;
      status.textContent = kEndings[message.reason];
    }
  };
  socket.onclose = ({ code }) => {
    if (code === kCloseCode.busy) {
      ShowBusy();
    } else if (!ended && status.textContent !== 'The program has ended.') {
      status.textContent = 'The connection was lost.';
    }
  };
  const SendBytes = (bytes) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(bytes);
  };
  terminal.onData((text) => SendBytes(encoder.encode(text)));
  terminal.onBinary((text) => SendBytes(Uint8Array.from(text, (c) => c.charCodeAt(0))));
}

Start();
