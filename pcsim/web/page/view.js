// The PC's screen in the page: paints what the view sends and sends back
// the keys typed, named as a terminal names them so that both go through
// one key map on the other side.
"use strict";

const ROWS = 25, COLS = 80, HEADER = 16;

const screen = document.getElementById("screen");
const frameBox = document.getElementById("frame");
const cursor = document.getElementById("cursor");
const bar = {
  title: document.getElementById("title"),
  pc: document.getElementById("pc"),
  name: document.getElementById("name"),
  link: document.getElementById("link"),
  conn: document.getElementById("conn"),
  viewers: document.getElementById("viewers"),
  redraw: document.getElementById("redraw"),
};

// What the page shows, for whoever looks at it from outside (the tests and
// the benchmark): the last screen's sequence number, and for each picture
// when the simulation published it, when the page had painted it and when it
// arrived (wall clock milliseconds).
const view = {seq: 0, painted: 0, paints: [], cells: null, cursor: null};
window.gvView = view;

let glyphs = null;
const spans = [];
let shownText = [], shownClass = [];
for (let r = 0; r < ROWS; r++) {
  const row = document.createElement("div");
  for (let c = 0; c < COLS; c++) {
    const s = document.createElement("span");
    s.textContent = " ";
    s.className = "f7 b0";
    row.appendChild(s);
    spans.push(s);
    shownText.push(" ");
    shownClass.push("f7 b0");
  }
  screen.appendChild(row);
}

function paint(data) {
  const received = performance.timeOrigin + performance.now();
  const dv = new DataView(data);
  const seq = dv.getUint32(1, true);
  const published = dv.getFloat64(5, true);
  const row = dv.getUint8(13), col = dv.getUint8(14), flags = dv.getUint8(15);
  const bytes = new Uint8Array(data, HEADER);
  for (let i = 0; i < ROWS * COLS; i++) {
    const o = i * 4;
    const text = String.fromCodePoint(glyphs ? glyphs[bytes[o]] : 0x20);
    let cls = "f" + bytes[o + 1] + " b" + bytes[o + 2];
    if (bytes[o + 3] & 1) cls += " k";
    if (bytes[o + 3] & 2) cls += " u";
    if (shownText[i] !== text) { spans[i].textContent = text; shownText[i] = text; }
    if (shownClass[i] !== cls) { spans[i].className = cls; shownClass[i] = cls; }
  }
  cursor.hidden = !(flags & 1);
  cursor.classList.toggle("block", (flags & 2) !== 0);
  const cw = screen.clientWidth / COLS, ch = screen.clientHeight / ROWS;
  cursor.style.left = (col * cw) + "px";
  cursor.style.top = ((flags & 2) ? row * ch : (row + 1) * ch - 3) + "px";
  view.cells = bytes.slice();
  view.cursor = {row, col, visible: (flags & 1) !== 0, block: (flags & 2) !== 0};
  view.seq = seq;
  // Painted: after the next frame has been drawn.
  requestAnimationFrame(() => {
    const ch2 = new MessageChannel();
    ch2.port1.onmessage = () => {
      view.painted = seq;
      if (view.paints.length < 100000) view.paints.push([published, performance.timeOrigin + performance.now(), received]);
    };
    ch2.port2.postMessage(0);
  });
}

function status(s) {
  bar.title.textContent = s.title;
  bar.name.textContent = s.pc;
  document.title = s.pc + " - " + s.title;
  bar.link.textContent = s.link;
  bar.link.classList.toggle("down", /waiting|reconnecting|closed/.test(s.link));
  bar.viewers.textContent = s.viewers === 1 ? "1 viewer" : s.viewers + " viewers";
  const names = Array.from(bar.pc.options, o => o.value);
  if (names.join(" ") !== s.pcs.join(" ")) {
    bar.pc.replaceChildren(...s.pcs.map(n => new Option(n, n)));
  }
  bar.pc.value = s.pc;
  bar.pc.hidden = s.pcs.length < 2;
  bar.name.hidden = s.pcs.length >= 2;
}

let ws = null, retry = 500;

function connect() {
  ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + location.pathname + "ws");
  ws.binaryType = "arraybuffer";
  ws.onopen = () => {
    retry = 500;
    bar.conn.textContent = "connected";
    bar.conn.classList.remove("down");
  };
  ws.onmessage = e => {
    if (typeof e.data !== "string") return paint(e.data);
    const m = JSON.parse(e.data);
    if (m.t === "glyphs") glyphs = m.map;
    else if (m.t === "status") status(m);
  };
  ws.onclose = e => {
    // A refusal says why (too many viewers); the page tries again later all the same.
    bar.conn.textContent = e.reason ? "refused: " + e.reason : "disconnected, retrying";
    bar.conn.classList.add("down");
    ws = null;
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 5000);
  };
}

function send(text) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(text);
}

// Cursor keys and their neighbours: the terminal's names unmodified, xterm's
// with a modifier number (1 + shift 1, alt 2, ctrl 4) otherwise.
const PLAIN = {
  ArrowUp: "KEY_UP", ArrowDown: "KEY_DOWN", ArrowLeft: "KEY_LEFT", ArrowRight: "KEY_RIGHT",
  Home: "KEY_HOME", End: "KEY_END", PageUp: "KEY_PPAGE", PageDown: "KEY_NPAGE",
  Insert: "KEY_IC", Delete: "KEY_DC",
};
const MODIFIED = {
  ArrowUp: "kUP", ArrowDown: "kDN", ArrowLeft: "kLFT", ArrowRight: "kRIT", Home: "kHOM", End: "kEND",
  PageUp: "kPRV", PageDown: "kNXT", Insert: "kIC", Delete: "kDC",
};
// Ctrl with a character: the control code a terminal sends for it.
const CONTROL = {"[": 27, "\\": 28, "]": 29, "2": 0, "@": 0, " ": 0, "6": 30, "^": 30, "-": 31, "_": 31};

function keyMessage(e) {
  const alt = e.altKey ? " a" : "";
  const k = e.key;
  if (PLAIN[k]) {
    const m = 1 + (e.shiftKey ? 1 : 0) + (e.altKey ? 2 : 0) + (e.ctrlKey ? 4 : 0);
    return m === 1 ? "k " + PLAIN[k] : "k " + MODIFIED[k] + m;
  }
  const f = /^F([1-9]|1[0-2])$/.exec(k);
  if (f) {
    // The terminal numbers shifted, control and alt function keys on by 12.
    const group = e.ctrlKey && e.shiftKey ? 3 : e.ctrlKey ? 2 : e.shiftKey ? 1 : e.altKey ? 4 : 0;
    return "k KEY_F(" + (Number(f[1]) + 12 * group) + ")";
  }
  switch (k) {
  case "Enter": return "c 13" + alt;
  case "Tab": return e.shiftKey ? "k KEY_BTAB" : "c 9" + alt;
  case "Backspace": return "c 127" + alt;
  case "Escape": return "c 27" + alt;
  }
  if ([...k].length !== 1) return null;
  if (e.ctrlKey) {
    const c = k.toLowerCase();
    if (c >= "a" && c <= "z") return "c " + (c.charCodeAt(0) - 96) + alt;
    if (c in CONTROL) return "c " + CONTROL[c] + alt;
    return null;
  }
  return "c " + k.codePointAt(0) + alt;
}

frameBox.addEventListener("keydown", e => {
  if (e.isComposing || e.metaKey) return;
  const m = keyMessage(e);
  if (m === null) return;
  e.preventDefault();
  send(m);
});
frameBox.addEventListener("mousedown", () => frameBox.focus());
bar.redraw.addEventListener("click", () => {
  send("r");
  frameBox.focus();
});
bar.pc.addEventListener("change", () => {
  send("p " + bar.pc.value);
  frameBox.focus();
});

connect();
frameBox.focus();
