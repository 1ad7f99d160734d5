// The browser's figures, in headless Chromium: the web viewer's file for
// the guide, its first screen after navigation against the static site's
// page, a key to the painted screen against a page that only echoes the
// key, and the static site's size per page. Prints Markdown.
//
//   node bench/web.mjs [--rounds N]     (FOLIO: the folio program to use)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const folio = process.env.FOLIO ?? join(root, "build/folio");
const guide = join(dirname(folio), "builtin.fol");
const roundsAt = process.argv.indexOf("--rounds");
const rounds = roundsAt > 0 ? Number(process.argv[roundsAt + 1]) : 20;
const work = mkdtempSync(join(tmpdir(), "folio-web-bench-"));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const kb = (n) => (n / 1024).toFixed(1) + " KB";
const ms = (x) => x.toFixed(2);

const viewer = join(work, "guide.html");
execFileSync(folio, ["export", "--web", guide, "-o", viewer]);
const site = join(work, "site");
execFileSync(folio, ["export", "--html", guide, "-o", site]);
const echo = join(work, "echo.html");
writeFileSync(echo, `<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>echo</title></head>
<body><textarea id="input" autofocus></textarea><pre id="out"></pre><script>
const input = document.getElementById("input"), out = document.getElementById("out");
input.addEventListener("keydown", (e) => { e.preventDefault(); out.textContent = e.key; });
input.focus();
</script></body></html>`);

const html = readFileSync(viewer);
const documentSize = statSync(guide).size;
const imageBase64 = Math.ceil((documentSize) / 3) * 4;
const wasmSize = statSync(join(dirname(folio), "src/browser/viewer.wasm")).size;

const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const context = await chromium.launchPersistentContext(join(work, "profile"), {
  executablePath: process.env.FOLIO_CHROMIUM ?? "/usr/bin/chromium", headless: true, args,
  viewport: { width: 1000, height: 700 },
});

// Navigation start to the first contentful paint, which is the first
// screen: the viewer's script paints it before the page's first frame.
async function firstPaint(url) {
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    const page = await context.newPage();
    await page.goto(url);
    times.push(await page.evaluate(() => new Promise((resolve) => {
      const seen = () => performance.getEntriesByName("first-contentful-paint")[0];
      const wait = () => (seen() ? resolve(seen().startTime) : requestAnimationFrame(wait));
      wait();
    })));
    await page.close();
  }
  return times;
}

// A key's event to the end of the frame that shows its effect (a message
// posted from the next animation frame arrives once that frame is
// painted), and the time the page's own handlers took.
async function keyLatency(url, before, keys) {
  const page = await context.newPage();
  await page.goto(url);
  for (const k of before) await page.keyboard.press(k);
  await page.evaluate(() => {
    window.latencies = [];
    window.handlers = [];
    let start = 0;
    addEventListener("keydown", (e) => {
      start = performance.now();
      const t0 = e.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.latencies.push(performance.now() - t0);
        channel.port2.postMessage(0);
      });
    }, true);
    addEventListener("keydown", () => window.handlers.push(performance.now() - start));
  });
  for (let i = 0; i < rounds * 5; ++i) {
    await page.keyboard.press(keys[i % keys.length]);
    await page.waitForFunction((n) => window.latencies.length >= n, i + 1);
  }
  const result = await page.evaluate(() => ({ latencies: window.latencies, handlers: window.handlers }));
  await page.close();
  return result;
}

const viewerUrl = pathToFileURL(viewer).href;
const viewerFirst = await firstPaint(viewerUrl);
const siteFirst = await firstPaint(pathToFileURL(join(site, "page-1.html")).href);
const buttonKeys = await keyLatency(viewerUrl, ["Enter"], ["ArrowDown", "ArrowUp"]);
const pageKeys = await keyLatency(viewerUrl, ["Enter"], ["Escape", "F2"]);
const echoKeys = await keyLatency(pathToFileURL(echo).href, [], ["ArrowDown", "ArrowUp"]);
await context.close();

const pages = readdirSync(site).filter((f) => /^page-\d+\.html$/.test(f));
const pageBytes = pages.map((f) => statSync(join(site, f)).size);
const shared = readdirSync(site).filter((f) => !pages.includes(f)).map((f) => statSync(join(site, f)).size);
rmSync(work, { recursive: true, force: true });

// Debian's wrapper script complains on standard error as it starts.
const chromiumVersion = execFileSync(process.env.FOLIO_CHROMIUM ?? "/usr/bin/chromium", ["--version"],
  { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
console.log(`${chromiumVersion}, headless, ${rounds} rounds (${rounds * 5} keys a row).\n`);
console.log("| figure | value |\n|---|---:|");
console.log(`| web viewer's file for the guide | ${kb(html.length)} (${kb(gzipSync(html).length)} gzipped) |`);
console.log(`| of which the document (${kb(documentSize)}, in base64) | ${kb(imageBase64)} |`);
console.log(`| of which the viewer: wasm ${kb(wasmSize)}, page and script | ${kb(html.length - imageBase64)} |`);
console.log(`| first screen after navigation, median / p95 ms | ${ms(median(viewerFirst))} / ${ms(p95(viewerFirst))} |`);
console.log(`| static site's page, the same, median / p95 ms | ${ms(median(siteFirst))} / ${ms(p95(siteFirst))} |`);
console.log(`| first screen, viewer / static page | ${(median(viewerFirst) / median(siteFirst)).toFixed(2)} |`);
for (const [name, r] of [["Down/Up (a button repainted)", buttonKeys], ["Esc/F2 (a page drawn)", pageKeys]]) {
  console.log(`| key to painted, ${name}, median / p95 ms | ${ms(median(r.latencies))} / ${ms(p95(r.latencies))} |`);
  console.log(`| the same / echo page | ${(median(r.latencies) / median(echoKeys.latencies)).toFixed(2)} |`);
  console.log(`| the viewer's key handler, ${name}, median / p95 ms | ${ms(median(r.handlers))} / ${ms(p95(r.handlers))} |`);
}
console.log(`| echo page, key to painted, median / p95 ms | ${ms(median(echoKeys.latencies))} / ${ms(p95(echoKeys.latencies))} |`);
console.log(`| static site: ${pages.length} pages, per page mean / largest | ${kb(pageBytes.reduce((a, b) => a + b, 0) / pages.length)} / ${kb(Math.max(...pageBytes))} |`);
console.log(`| static site: the files every page shares (style, search) | ${kb(shared.reduce((a, b) => a + b, 0))} |`);
