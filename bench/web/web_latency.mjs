// The web view's extra delay: from the last byte of an update reaching the
// simulated PC to the page having painted it, against the point where the
// terminal draws the same update, measured side by side in one run.
//
// pcsim runs TERM on COM1 with a TCP peer (this script); each round writes
// one character and waits until the page has painted the screen that shows
// it. Three times a round, on the wall clock both processes share:
//   written    the peer wrote the byte
//   published  the simulation published the screen that shows it (where the
//              terminal draws it)
//   painted    the page had painted that screen (after its next frame)
// The web view's own delay is painted - published; the baseline is the
// terminal's, written - published. Goal: the web view's delay under one
// 60 Hz frame (16.7 ms).
//
// node bench/web/web_latency.mjs [ROUNDS] [SPEED], with the environment of
// tests/web/browser_lib.mjs.
import net from "node:net";

import {freePort, launch, openView, run, startPcsim, until} from "../../tests/web/browser_lib.mjs";

const ROUNDS = Number(process.argv[2] || 200);
const SPEED = Number(process.argv[3] || 19200);
const FRAME_60HZ = 1000 / 60;

const now = () => performance.timeOrigin + performance.now();

function summary(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  const q = p => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return {median: q(0.5), p95: q(0.95), max: s[s.length - 1]};
}
const fmt = x => x.toFixed(2).padStart(7);

await run("web_latency", async () => {
  const port = await freePort();
  const pc = await startPcsim(`wait-text "C:\\\\>"
type "TERM 1 ${SPEED}\\r"
wait 60m
`, ["--com1", "listen:127.0.0.1:" + port]);
  const browser = await launch();
  const page = await openView(browser, pc.url);
  const text = () => page.evaluate(() => Array.from(document.querySelectorAll("#screen span"), s => s.textContent).join(""));
  await until("TERM to start", async () => (await text()).includes("Alt-X ends"));
  const peer = await new Promise((res, rej) => { const s = net.connect(port, "127.0.0.1", () => res(s)); s.on("error", rej); });
  peer.setNoDelay(true);
  await until("the link up", () => page.evaluate(() => / connected/.test(document.getElementById("link").textContent)));
  await new Promise(r => setTimeout(r, 500));

  const terminal = [], web = [], total = [], arrival = [];
  for (let i = 0; i < ROUNDS; i++) {
    // A new line now and then keeps TERM's output on the screen.
    const ch = i % 60 === 59 ? "\r\n" : String.fromCharCode(65 + (i % 26));
    const before = await page.evaluate(() => window.gvView.paints.length);
    const written = now();
    peer.write(ch);
    // Waited for inside the page: asking it from here every millisecond
    // would keep its main thread busy and delay the very paint measured.
    const [published, painted, received] = await page.evaluate((n, t) => new Promise((res, rej) => {
      const end = Date.now() + 5000;
      const look = () => {
        const p = window.gvView.paints.slice(n).find(x => x[0] >= t);
        if (p) res(p);
        else if (Date.now() > end) rej(new Error("no paint"));
        else setTimeout(look, 2);
      };
      look();
    }), before, written);
    terminal.push(published - written);
    web.push(painted - published);
    arrival.push(received - published);
    total.push(painted - written);
    await new Promise(r => setTimeout(r, 20 + (i % 7)));  // rounds do not line up with the frames
  }
  peer.destroy();
  await browser.close();

  const t = summary(terminal), w = summary(web), e = summary(total), a = summary(arrival);
  console.log(`${ROUNDS} updates of one character over TERM at ${SPEED} bps, milliseconds:`);
  console.log("                                   median     p95     max");
  console.log(`byte written to terminal's draw  ${fmt(t.median)} ${fmt(t.p95)} ${fmt(t.max)}`);
  console.log(`web view's extra (draw to paint) ${fmt(w.median)} ${fmt(w.p95)} ${fmt(w.max)}`);
  console.log(`  of it, draw to message arrived  ${fmt(a.median)} ${fmt(a.p95)} ${fmt(a.max)}`);
  console.log(`byte written to page painted     ${fmt(e.median)} ${fmt(e.p95)} ${fmt(e.max)}`);
  console.log(`extra delay against a 60 Hz frame: median ${(w.median / FRAME_60HZ).toFixed(2)}, p95 ${(w.p95 / FRAME_60HZ).toFixed(2)}`);
  console.log(`goal (median extra under one 60 Hz frame): ${w.median < FRAME_60HZ ? "met" : "not met"}`);
}, 600000);
