// The README's picture of the web view: pcsim's two PCs, the remote in a
// session on the host's screen (vandrel running there), as the page shows it.
// node tests/web/picture.mjs OUT.png, with the environment browser_lib.mjs
// takes.
import {launch, openView, run, startPcsim, until} from "./browser_lib.mjs";

const out = process.argv[2];
await run("picture", async () => {
  const pc = await startPcsim(`on host
wait-text "C:\\\\>" 20s
wait 1s
type "VANDREL\\r"
wait-text "PRESS ANY KEY" 30s
on remote
wait 2s
key alt+.
wait-text "PRESS ANY KEY" 30s
wait 10m
`, ["--pair", "--host-exec", "GVH 96 1 19200 N 8 1 1", "--remote-exec", "GVR 0 1 19200 N 8 1 2"]);
  const browser = await launch();
  const page = await openView(browser, pc.url);
  await until("the host's screen on the remote", () => page.evaluate(() =>
    Array.from(document.querySelectorAll("#screen span"), s => s.textContent).join("").includes("PRESS ANY KEY")), 60000);
  await page.focus("#frame");
  await new Promise(r => setTimeout(r, 1000));
  const box = await page.evaluate(() => {
    const f = document.getElementById("frame").getBoundingClientRect();
    return {x: 0, y: 0, width: Math.ceil(f.right + 8), height: Math.ceil(f.bottom + 8)};
  });
  await page.screenshot({path: out, clip: box});
  await browser.close();
}, 120000);
