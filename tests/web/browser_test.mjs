// The web view in a real browser: Debian's chromium, headless, driven over
// the DevTools protocol. One case a run: node browser_test.mjs CASE, with
// the environment browser_lib.mjs takes.
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";

import {WORK, check, freePort, launch, openView, run, startGvremote, startPcsim, until} from "./browser_lib.mjs";

const GVREMOTE = process.env.GVREMOTE;

const ROWS = 25, COLS = 80;
const PALETTE = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
                 "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"]
  .map(h => [0, 2, 4].map(i => parseInt(h.substr(i, 2), 16)));

// What the page shows: per cell its text and classes, its cursor, its bar.
function shown(page) {
  return page.evaluate(() => ({
    cells: Array.from(document.querySelectorAll("#screen span"), s => [s.textContent, s.className]),
    cursor: window.gvView.cursor,
    raw: Array.from(window.gvView.cells),
    link: document.getElementById("link").textContent,
    conn: document.getElementById("conn").textContent,
    viewers: document.getElementById("viewers").textContent,
    name: document.getElementById("name").textContent,
  }));
}

function rows(view) {
  const out = [];
  for (let r = 0; r < ROWS; r++) out.push(view.cells.slice(r * COLS, (r + 1) * COLS).map(c => c[0]).join(""));
  return out;
}

const pageText = async page => rows(await shown(page)).join("\n");

// The PC's screen as pcsim wrote it (screen and screen-raw): each cell's
// character and the classes its attribute gives.
function pcScreen(textFile, rawFile) {
  const lines = fs.readFileSync(textFile, "utf8").split("\n").slice(0, ROWS).map(l => [...l]);
  const raw = rawFile ? fs.readFileSync(rawFile) : null;
  const cells = [];
  for (let i = 0; i < ROWS * COLS; i++) {
    const ch = lines[Math.floor(i / COLS)][i % COLS];
    if (!raw) { cells.push([ch, null]); continue; }
    const a = raw[i * 2 + 1];
    cells.push([ch, "f" + (a & 15) + " b" + ((a >> 4) & 7) + (a & 0x80 ? " k" : "")]);
  }
  return cells;
}

async function sameAsPc(page, textFile, rawFile) {
  const want = pcScreen(textFile, rawFile);
  let bad = "";
  await until("the page's cells to equal the PC's screen", async () => {
    const v = await shown(page);
    bad = "";
    for (let i = 0; i < want.length && !bad; i++) {
      const [ch, cls] = v.cells[i];
      if (ch !== want[i][0] || (want[i][1] !== null && cls !== want[i][1]))
        bad = `cell ${Math.floor(i / COLS) + 1},${i % COLS + 1}: page ${JSON.stringify(v.cells[i])}, PC ${JSON.stringify(want[i])}`;
    }
    return !bad;
  }, 10000).catch(e => { throw new Error(e.message + " (" + bad + ")"); });
}

function waitFile(f) {
  return until(f, () => fs.existsSync(f) && fs.statSync(f).size > 0, 60000);
}

// The pixels of one cell on the screen, as [r, g, b] rows.
async function cellPixels(page, index) {
  const rect = await page.evaluate(i => {
    const r = document.querySelectorAll("#screen span")[i].getBoundingClientRect();
    return {x: r.x, y: r.y, width: r.width, height: r.height};
  }, index);
  const png = await page.screenshot({type: "png", clip: rect});
  const rgb = execFileSync("convert", ["png:-", "-depth", "8", "rgb:-"], {input: Buffer.from(png)});
  const w = Math.round(rect.width), h = Math.round(rect.height), px = [];
  for (let y = 0; y < h; y++) {
    const row = [];
    for (let x = 0; x < w; x++) row.push([...rgb.subarray((y * w + x) * 3, (y * w + x) * 3 + 3)]);
    px.push(row);
  }
  return px;
}

const distance = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));

// A cell's background at its corner is exactly the PC colour; a character
// in it has pixels of (nearly) the foreground colour.
async function checkColours(page, index, fg, bg, withGlyph) {
  const px = await cellPixels(page, index);
  const corner = px[1][1];
  check(distance(corner, PALETTE[bg]) <= 2, `cell ${index}: background ${corner}, expected ${PALETTE[bg]}`);
  if (withGlyph) {
    const best = Math.min(...px.flat().map(p => distance(p, PALETTE[fg])));
    check(best <= 40, `cell ${index}: no pixel near the foreground ${PALETTE[fg]} (nearest ${best} away)`);
  }
}

// A PC at its prompt, for as long as a case may take.
const AT_PROMPT = `wait-text "C:\\\\>"
wait 10m
`;

// A script that writes the screen to FILE.txt and FILE.raw once `before`
// has run, then keeps the PC going.
const dumpAfter = (before, file) => `${before}
screen "${file}.txt"
screen-raw "${file}.raw"
wait 10m
`;

const cases = {
  // The cells, their colours and the CP437 glyphs equal the PC's screen.
  async screen() {
    const shot = path.join(WORK, "vandrel");
    const pc = await startPcsim(dumpAfter(`wait-text "C:\\\\>"
type "VANDREL\\r"
wait-text "PRESS ANY KEY" 30s`, shot));
    const browser = await launch();
    const page = await openView(browser, pc.url);
    await waitFile(shot + ".raw");
    await sameAsPc(page, shot + ".txt", shot + ".raw");
    const raw = fs.readFileSync(shot + ".raw");
    const text = pcScreen(shot + ".txt", null);
    // The welcome on blue, white text and frame, the grey last row.
    const pick = want => {
      for (let i = 0; i < ROWS * COLS; i++) if (want(raw[i * 2 + 1], text[i][0])) return i;
      throw new Error("vandrel's screen has no such cell");
    };
    const picks = [pick((a, c) => a === 0x1f && c === " "), pick((a, c) => a === 0x1f && /[A-Za-z]/.test(c)),
                   pick((a, c) => a === 0x0f && /[A-Za-z]/.test(c)), pick((a, c) => a === 0x70 && /[A-Z]/.test(c)),
                   pick((a, c) => a === 0x0f && c === "─")];
    for (const i of picks) {
      const a = raw[i * 2 + 1];
      await checkColours(page, i, a & 15, (a >> 4) & 7, text[i][0] !== " ");
    }
    const v = await shown(page);
    check(v.name === "pc" && v.link === "no COM link", "bar: " + v.name + " / " + v.link);
    check(v.conn === "connected" && v.viewers === "1 viewer", "bar: " + v.conn + " / " + v.viewers);
    await browser.close();
  },

  // Keys typed into the page run a command; the cursor stands where the
  // PC's does; each kind of key goes out named as the terminal names it.
  async keys() {
    fs.mkdirSync(path.join(WORK, "c"), {recursive: true});
    fs.writeFileSync(path.join(WORK, "c", "WEBFILE.TXT"), "typed in a browser\r\n");
    const after = path.join(WORK, "after");
    const pc = await startPcsim(dumpAfter(`wait-text "Directory of" 60s
wait 1s`, after));
    const browser = await launch();
    const page = await openView(browser, pc.url);
    await page.focus("#frame");
    await page.keyboard.type("dir", {delay: 30});
    await page.keyboard.press("Enter");
    await waitFile(after + ".raw");
    await sameAsPc(page, after + ".txt", after + ".raw");
    check((await pageText(page)).includes("WEBFILE"), "DIR did not list the file");
    const v = await shown(page);
    const prompt = rows(v).map(r => r.trimEnd()).lastIndexOf("C:\\>");
    check(prompt >= 0 && v.cursor.row === prompt && v.cursor.col === 4 && v.cursor.visible,
          "cursor at " + JSON.stringify(v.cursor) + ", the prompt on row " + prompt);
    const box = await page.evaluate(i => {
      const c = document.getElementById("cursor").getBoundingClientRect();
      const s = document.querySelectorAll("#screen span")[i].getBoundingClientRect();
      return {cx: c.x, cbottom: c.bottom, sx: s.x, sbottom: s.bottom};
    }, prompt * COLS + 4);
    check(Math.abs(box.cx - box.sx) < 1 && Math.abs(box.cbottom - box.sbottom) < 1.5, "cursor drawn at " + JSON.stringify(box));

    const cdp = await page.createCDPSession();
    await cdp.send("Network.enable");
    const sent = [];
    cdp.on("Network.webSocketFrameSent", e => sent.push(e.response.payloadData));
    const table = [
      [[], "a", "c 97"], [["Shift"], "KeyA", "c 65"], [["Control"], "KeyC", "c 3"], [["Alt"], "KeyX", "c 120 a"],
      [[], "Enter", "c 13"], [[], "Escape", "c 27"], [[], "Backspace", "c 127"], [[], "Tab", "c 9"],
      [["Shift"], "Tab", "k KEY_BTAB"], [[], "ArrowUp", "k KEY_UP"], [["Control"], "Home", "k kHOM5"],
      [["Shift"], "F5", "k KEY_F(17)"], [[], "F10", "k KEY_F(10)"], [["Alt"], "F4", "k KEY_F(52)"],
      [["Control"], "BracketRight", "c 29"], [[], "Delete", "k KEY_DC"], [["Alt"], "ArrowLeft", "k kLFT3"],
    ];
    for (const [mods, key, want] of table) {
      const before = sent.length;
      for (const m of mods) await page.keyboard.down(m);
      await page.keyboard.press(key);
      for (const m of mods.slice().reverse()) await page.keyboard.up(m);
      await until(`a message for ${mods.join("+")} ${key}`, () => sent.length > before, 5000);
      check(sent[before] === want, `${mods.join("+")} ${key} sent ${JSON.stringify(sent.slice(before))}, not "${want}"`);
      check(sent.length === before + 1, `${key} sent more than one message: ${JSON.stringify(sent.slice(before))}`);
    }
    await browser.close();
  },

  // The PC's link going and coming back shows in the bar, and the screen
  // goes on with what arrives after; so does the page's own link to pcsim.
  // Alt+X from the page ends TERM.
  async link() {
    const port = await freePort();
    const again = path.join(WORK, "again");
    const pc = await startPcsim(dumpAfter(`wait-text "C:\\\\>"
type "TERM 1 9600\\r"
wait-text "Alt-X ends"
wait-text "AGAIN" 120s
wait 500ms`, again), ["--com1", "listen:127.0.0.1:" + port]);
    const browser = await launch();
    const page = await openView(browser, pc.url);
    const link = async () => (await shown(page)).link;
    await until("the bar to say the link waits", async () => /waiting for a peer/.test(await link()));
    check(await page.$eval("#link", e => e.classList.contains("down")), "a waiting link not marked");
    await until("TERM to start", async () => (await pageText(page)).includes("Alt-X ends"));
    const connect = () => new Promise((res, rej) => { const s = net.connect(port, "127.0.0.1", () => res(s)); s.on("error", rej); });
    let peer = await connect();
    await until("the bar to say connected", async () => /connected/.test(await link()));
    peer.write("HELLO\r\n");
    await until("HELLO on the page", async () => (await pageText(page)).includes("HELLO"));
    peer.destroy();
    await until("the bar to say the link went", async () => /waiting for a peer/.test(await link()));
    peer = await connect();
    await until("the bar to say connected again", async () => /connected/.test(await link()));
    check(!(await page.$eval("#link", e => e.classList.contains("down"))), "a connected link marked down");
    peer.write("AGAIN\r\n");
    await waitFile(again + ".raw");
    await sameAsPc(page, again + ".txt", again + ".raw");
    // The page's own link goes too: what the PC showed meanwhile is there
    // once it is back.
    await page.evaluate(() => ws.close());
    await until("the bar to say the page lost pcsim", async () => (await shown(page)).conn.startsWith("disconnected"), 5000, 5);
    peer.write("MEANWHILE\r\n");
    await until("the page back", async () => (await shown(page)).conn === "connected");
    await until("what came meanwhile on the page", async () => (await pageText(page)).includes("MEANWHILE"));
    await page.focus("#frame");
    await page.keyboard.down("Alt");
    await page.keyboard.press("KeyX");
    await page.keyboard.up("Alt");
    await until("the prompt back after Alt+X", async () => {
      const r = rows(await shown(page)).map(l => l.trimEnd());
      return r.lastIndexOf("C:\\>") > r.findIndex(l => l.includes("MEANWHILE"));
    });
    peer.destroy();
    await browser.close();
  },

  // Several viewers see the same screen and may all type; past the limit a
  // viewer is told no.
  async viewers() {
    const pc = await startPcsim(AT_PROMPT);
    const browser = await launch();
    const a = await openView(browser, pc.url), b = await openView(browser, pc.url);
    await until("two viewers counted", async () => (await shown(a)).viewers === "2 viewers");
    await b.focus("#frame");
    await b.keyboard.type("echo from b", {delay: 20});
    await b.keyboard.press("Enter");
    await a.focus("#frame");
    await a.keyboard.type("echo from a", {delay: 20});
    await a.keyboard.press("Enter");
    await until("both commands on both pages", async () => {
      const [ta, tb] = [await pageText(a), await pageText(b)];
      return ta === tb && /^from b/m.test(ta) && /^from a/m.test(ta);
    });
    const [va, vb] = [await shown(a), await shown(b)];
    check(JSON.stringify(va.raw) === JSON.stringify(vb.raw) && JSON.stringify(va.cursor) === JSON.stringify(vb.cursor),
          "the two viewers differ");
    await openView(browser, pc.url);
    await openView(browser, pc.url);
    const fifth = await browser.newPage();
    await fifth.goto(pc.url);
    await until("the fifth viewer turned away", () => fifth.evaluate(() =>
      document.getElementById("conn").textContent === "refused: Too many viewers: the web view takes 4 at once."));
    check(await fifth.evaluate(() => window.gvView.seq === 0), "the fifth viewer got a screen");
    const refusal = await new Promise((res, rej) => http.get(pc.url + "ws", r => {
      let body = "";
      r.on("data", d => { body += d; });
      r.on("end", () => res(r.statusCode + " " + body));
    }).on("error", rej));
    check(refusal.startsWith("426"), "a plain request to the socket: " + refusal);
    await browser.close();
  },

  // A wrong token gets nothing; a page of another site that knows the
  // token still cannot type; the name localhost works.
  async refusals() {
    const pc = await startPcsim(AT_PROMPT);
    const browser = await launch();
    const page = await browser.newPage();
    const wrong = pc.url.replace(/\/([0-9a-f]{32})\//, (m, t) => "/" + (t[0] === "0" ? "1" : "0") + t.slice(1) + "/");
    let res = await page.goto(wrong);
    check(res.status() === 403 && (await res.text()).includes("Wrong or missing token"), "wrong token: " + res.status());
    res = await page.goto(pc.url.replace(/\/[0-9a-f]{32}\/$/, "/"));
    check(res.status() === 403, "no token: " + res.status());

    const evil = http.createServer((req, r) => {
      r.writeHead(200, {"Content-Type": "text/html"});
      r.end(`<!DOCTYPE html><script>
        const ws = new WebSocket(${JSON.stringify(pc.url.replace("http:", "ws:") + "ws")});
        window.result = "pending";
        ws.onopen = () => { window.result = "open"; for (let i = 0; i < 8; i++) ws.send("c 88"); };
        ws.onclose = () => { if (window.result === "pending") window.result = "refused"; };
      </script>`);
    });
    await new Promise(r => evil.listen(0, "127.0.0.1", r));
    await page.goto(`http://127.0.0.1:${evil.address().port}/`);
    const result = await until("the foreign page's socket to settle", () => page.evaluate(() => window.result !== "pending" && window.result));
    check(result === "refused", "a foreign page's WebSocket: " + result);
    evil.close();

    const view = await openView(browser, pc.url.replace("127.0.0.1", "localhost"));
    await view.focus("#frame");
    await view.keyboard.type("echo still here", {delay: 20});
    await view.keyboard.press("Enter");
    await until("the PC to answer the real page", async () => /^still here/m.test(await pageText(view)));
    check(!(await pageText(view)).includes("X"), "the foreign page typed on the PC");
    await browser.close();
  },

  // gvremote's web view: the host's screen through the link, keys typed in
  // the page run a command on the host, Redraw brings the whole screen.
  async gvremote() {
    check(GVREMOTE, "GVREMOTE is not set");
    const port = await freePort();
    const host = await startPcsim(`wait 10m
`, ["--com1", "listen:127.0.0.1:" + port, "--exec", "GVH 96 1 19200 N 8 1 1"]);
    const url = await startGvremote(GVREMOTE, port);
    const browser = await launch();
    const page = await openView(browser, url);
    await until("the host's prompt through the link", async () => (await pageText(page)).includes("C:\\>"), 30000);
    const v = await shown(page);
    check(/connected/.test(v.link) && v.name === "host" && (await page.$eval("#title", e => e.textContent)) === "gvremote",
          "bar: " + v.name + " / " + v.link);
    await page.focus("#frame");
    await page.keyboard.type("dir", {delay: 40});
    await page.keyboard.press("Enter");
    await until("DIR run on the host", async () => (await pageText(page)).includes("Directory of"), 30000);
    const before = (await shown(page)).raw;
    await page.click("#redraw");
    await until("the screen again after Redraw", async () => JSON.stringify((await shown(page)).raw) === JSON.stringify(before), 10000);
    await browser.close();
    host.log();
  },
};

const name = process.argv[2];
if (!cases[name]) {
  console.error("usage: node browser_test.mjs " + Object.keys(cases).join("|"));
  process.exit(2);
}
await run(name, cases[name]);
