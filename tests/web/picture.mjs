// The README's picture of the web view: gvremote on pcsim's host (vandrel
// running there), as the page shows it. node tests/web/picture.mjs OUT.png,
// with GVREMOTE and the environment browser_lib.mjs takes.
import {freePort, launch, openView, run, startGvremote, startPcsim, until} from "./browser_lib.mjs";

const out = process.argv[2];
await run("picture", async () => {
  const port = await freePort();
  await startPcsim(`wait 2s
type "VANDREL\\r"
wait 10m
`, ["--com1", "listen:127.0.0.1:" + port, "--exec", "GVH 96 1 19200 N 8 1 1"]);
  const url = await startGvremote(process.env.GVREMOTE, port);
  const browser = await launch();
  const page = await openView(browser, url);
  await until("the host's screen", () => page.evaluate(() =>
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
