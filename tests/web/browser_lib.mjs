// What the browser tests and the web view's benchmark share: pcsim headless
// with its web view, Debian's chromium driven by puppeteer-core, and the
// promise that every process they start is ended by its id. PCSIM (the
// program), NODE_DIR (where puppeteer-core is installed) and WORK (a
// scratch folder) come from the environment.
import {execFileSync, spawn} from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import {createRequire} from "node:module";

export const PCSIM = process.env.PCSIM, NODE_DIR = process.env.NODE_DIR, WORK = process.env.WORK;
const puppeteer = createRequire(path.join(NODE_DIR, "package.json"))("puppeteer-core");

const pids = [];
export function endAll() {
  for (const pid of pids.splice(0)) {
    try { process.kill(pid, "SIGKILL"); } catch { /* already gone */ }
  }
}
process.on("exit", endAll);
for (const sig of ["SIGINT", "SIGTERM"]) process.on(sig, () => process.exit(1));

export function check(ok, what) {
  if (!ok) throw new Error(what);
}

// Polls `f` until it returns something truthy.
export async function until(what, f, ms = 20000, every = 50) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out: " + what);
    await new Promise(r => setTimeout(r, every));
  }
}

// pcsim headless under `script`, with the web view on a free port.
export async function startPcsim(script, args = []) {
  const file = path.join(WORK, "script.txt");
  fs.writeFileSync(file, script);
  const p = spawn(PCSIM, ["--script", file, "--web", "127.0.0.1:0", "--drive", path.join(WORK, "c"), ...args],
                  {stdio: ["ignore", "ignore", "pipe"]});
  pids.push(p.pid);
  let err = "";
  p.stderr.on("data", d => { err += d; });
  const url = await until("pcsim's web address", () => (/web view at (http:\S+)/.exec(err) || [])[1], 20000);
  p.on("exit", code => { if (code !== null && code !== 0) console.error("pcsim ended with " + code + ":\n" + err); });
  return {url, log: () => err};
}

// gvremote on pcsim's host over TCP at `port`, with its web view; gvremote
// needs a terminal, so it runs in a tmux server of its own. Returns the
// address of its web view.
export async function startGvremote(gvremote, port) {
  const errFile = path.join(WORK, "gvremote.err");
  const socket = path.join(WORK, "tmux.sock");
  execFileSync("tmux", ["-S", socket, "new-session", "-d", "-x", "90", "-y", "30",
                        `${gvremote} tcp:127.0.0.1:${port} --web 127.0.0.1:0 2>${errFile}`]);
  for (const what of ["#{pid}", "#{pane_pid}"])
    pids.push(Number(execFileSync("tmux", ["-S", socket, "display-message", "-p", what]).toString()));
  return until("gvremote's web address", () =>
    fs.existsSync(errFile) && (/web view at (http:\S+)/.exec(fs.readFileSync(errFile, "utf8")) || [])[1]);
}

export function freePort() {
  return new Promise(r => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const p = s.address().port;
      s.close(() => r(p));
    });
  });
}

function chromium() {
  for (const dir of (process.env.PATH || "").split(":"))
    for (const name of ["chromium", "chromium-browser"])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error("no chromium on PATH");
}

export async function launch() {
  const profile = fs.mkdtempSync(path.join(WORK, "profile-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, "--window-size=1000,700"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({executablePath: chromium(), headless: false, args,
                                          defaultViewport: {width: 1000, height: 700, deviceScaleFactor: 1}});
  pids.push(browser.process().pid);
  return browser;
}

export async function openView(browser, url) {
  const page = await browser.newPage();
  const res = await page.goto(url);
  check(res.status() === 200, "the page answered " + res.status());
  await page.waitForFunction(() => window.gvView && window.gvView.seq > 0, {timeout: 20000});
  return page;
}

// Runs `body` in a fresh WORK folder, prints "NAME: ok" or why not, ends
// every process and exits with the status.
export async function run(name, body, limitMs = 150000) {
  fs.rmSync(WORK, {recursive: true, force: true});
  fs.mkdirSync(WORK, {recursive: true});
  const timer = setTimeout(() => { console.error(name + ": no end in " + limitMs / 1000 + " s"); process.exit(1); }, limitMs);
  try {
    await body();
    console.log(name + ": ok");
    clearTimeout(timer);
    endAll();
    process.exit(0);
  } catch (e) {
    console.error(name + ": " + (e.stack || e.message));
    endAll();
    process.exit(1);
  }
}
