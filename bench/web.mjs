// The browser's figures, in headless Chromium: the web viewer's file for
// the guide, its first screen after navigation against the static site's
// page, a key to the painted screen against a page that only echoes the
// key, and the static site's size per page. Prints Markdown.
//
//   node bench/web.mjs [--rounds N] [--viewer NAME=PAGE.html]...
//
// FOLIO: the folio program to use; FOLIO_PEER: another one (an older
// build), whose viewer is measured beside it. --viewer adds a page
// exported beforehand. First screens are taken in turns, one of each
// page a round, and keys in two runs of each page, the second in the
// opposite order, so that the machine's load falls on all of them alike.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const folio = process.env.FOLIO ?? join(root, "build/folio");
const guide = join(dirname(folio), "builtin.fol");
const option = (name) => process.argv.flatMap((a, i) => (a === name ? [process.argv[i + 1]] : []));
const rounds = Number(option("--rounds")[0] ?? 20);
const work = mkdtempSync(join(tmpdir(), "folio-web-bench-"));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const kb = (n) => (n / 1024).toFixed(1) + " KB";
const ms = (x) => x.toFixed(2);

const viewers = [{ name: "folio", file: join(work, "guide.html") }];
execFileSync(folio, ["export", "--web", guide, "-o", viewers[0].file]);
if (process.env.FOLIO_PEER) {
  viewers.push({ name: "peer", file: join(work, "peer.html") });
  execFileSync(process.env.FOLIO_PEER, ["export", "--web", guide, "-o", viewers[1].file]);
}
for (const v of option("--viewer")) {
  const [name, file] = v.split("=");
  viewers.push({ name, file: resolve(file) });
}
const site = join(work, "site");
execFileSync(folio, ["export", "--html", guide, "-o", site]);
const echo = join(work, "echo.html");
writeFileSync(echo, `<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>echo</title></head>
<body><textarea id="input" autofocus></textarea><pre id="out"></pre><script>
const input = document.getElementById("input"), out = document.getElementById("out");
input.addEventListener("keydown", (e) => { e.preventDefault(); out.textContent = e.key; });
input.focus();
</script></body></html>`);

const html = readFileSync(viewers[0].file);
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
// Its time as the browser gives it (the frame's presentation, rounded to
// 4 ms) and the end of the rendering that painted it (to 0.1 ms).
async function firstPaint(url) {
  const page = await context.newPage();
  await page.goto(url);
  const times = await page.evaluate(() => new Promise((resolve) => {
    const seen = () => performance.getEntriesByName("first-contentful-paint")[0];
    const wait = () => (seen() ? resolve([seen().startTime, seen().paintTime ?? seen().startTime]) : requestAnimationFrame(wait));
    wait();
  }));
  await page.close();
  return times;
}

// A key's event to the end of the frame that shows its effect (a message
// posted from the next animation frame arrives once that frame is
// painted), and the time the page's own handlers took: `count` keys in a
// fresh tab, the only one open.
async function keyRun(url, before, keys, count, into) {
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
  // A key is let go once its screen is painted, as a hand lets it go
  // later still: let go at once, it has the browser lay the page out
  // before the frame, a cost that a reader's key pays in it.
  for (let i = 0; i < count; ++i) {
    await page.keyboard.down(keys[i % keys.length]);
    await page.waitForFunction((n) => window.latencies.length >= n, i + 1);
    await page.keyboard.up(keys[i % keys.length]);
  }
  const r = await page.evaluate(() => ({ latencies: window.latencies, handlers: window.handlers }));
  await page.close();
  into.latencies.push(...r.latencies);
  into.handlers.push(...r.handlers);
}

const siteUrl = pathToFileURL(join(site, "page-1.html")).href;
const echoUrl = pathToFileURL(echo).href;
for (const v of viewers) {
  v.url = pathToFileURL(v.file).href;
  v.first = [];
  v.painted = [];
}
const siteFirst = [], sitePainted = [];
for (let i = 0; i < rounds; ++i) {
  const [first, painted] = await firstPaint(siteUrl);
  siteFirst.push(first);
  sitePainted.push(painted);
  for (const v of viewers) {
    const [first, painted] = await firstPaint(v.url);
    v.first.push(first);
    v.painted.push(painted);
  }
}
const keys = () => ({ latencies: [], handlers: [] });
const echoKeys = keys();
for (const v of viewers) {
  v.buttonKeys = keys();
  v.pageKeys = keys();
}
// Two runs of each, the second in the opposite order.
const runs = [["echo", [], ["ArrowDown", "ArrowUp"], echoUrl, echoKeys]];
for (const v of viewers) {
  runs.push([v.name, ["Enter"], ["ArrowDown", "ArrowUp"], v.url, v.buttonKeys]);
  runs.push([v.name, ["Enter"], ["Escape", "F2"], v.url, v.pageKeys]);
}
for (const order of [runs, [...runs].reverse()]) {
  for (const [, before, keys, url, into] of order) await keyRun(url, before, keys, Math.ceil(rounds * 5 / 2), into);
}
await context.close();

const pages = readdirSync(site).filter((f) => /^page-\d+\.html$/.test(f));
const pageBytes = pages.map((f) => statSync(join(site, f)).size);
const shared = readdirSync(site).filter((f) => !pages.includes(f)).map((f) => statSync(join(site, f)).size);
rmSync(work, { recursive: true, force: true });

// Debian's wrapper script complains on standard error as it starts.
const chromiumVersion = execFileSync(process.env.FOLIO_CHROMIUM ?? "/usr/bin/chromium", ["--version"],
  { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
console.log(`${chromiumVersion}, headless, ${rounds} rounds (${rounds * 5} keys of each kind, in two runs).\n`);
console.log("| figure | value |\n|---|---:|");
console.log(`| web viewer's file for the guide | ${kb(html.length)} (${kb(gzipSync(html).length)} gzipped) |`);
console.log(`| of which the document (${kb(documentSize)}, in base64) | ${kb(imageBase64)} |`);
console.log(`| of which the viewer: wasm ${kb(wasmSize)}, page and script | ${kb(html.length - imageBase64)} |`);
console.log(`| static site's page, first screen after navigation, median / p95 ms | ${ms(median(siteFirst))} / ${ms(p95(siteFirst))} |`);
console.log(`| static site's page, the same, rendered, median / p95 ms | ${ms(median(sitePainted))} / ${ms(p95(sitePainted))} |`);
console.log(`| echo page, key to painted, median / p95 ms | ${ms(median(echoKeys.latencies))} / ${ms(p95(echoKeys.latencies))} |`);
for (const v of viewers) {
  const who = viewers.length > 1 ? `${v.name}: ` : "";
  console.log(`| ${who}first screen after navigation, median / p95 ms | ${ms(median(v.first))} / ${ms(p95(v.first))} |`);
  console.log(`| ${who}first screen, viewer / static page | ${(median(v.first) / median(siteFirst)).toFixed(2)} |`);
  console.log(`| ${who}first screen rendered, median / p95 ms | ${ms(median(v.painted))} / ${ms(p95(v.painted))} |`);
  console.log(`| ${who}first screen rendered, viewer / static page | ${(median(v.painted) / median(sitePainted)).toFixed(2)} |`);
  for (const [name, r] of [["Down/Up (a button repainted)", v.buttonKeys], ["Esc/F2 (a page drawn)", v.pageKeys]]) {
    console.log(`| ${who}key to painted, ${name}, median / p95 ms | ${ms(median(r.latencies))} / ${ms(p95(r.latencies))} |`);
    console.log(`| ${who}the same / echo page | ${(median(r.latencies) / median(echoKeys.latencies)).toFixed(2)} |`);
    console.log(`| ${who}the viewer's key handler, ${name}, median / p95 ms | ${ms(median(r.handlers))} / ${ms(p95(r.handlers))} |`);
  }
}
console.log(`| static site: ${pages.length} pages, per page mean / largest | ${kb(pageBytes.reduce((a, b) => a + b, 0) / pages.length)} / ${kb(Math.max(...pageBytes))} |`);
console.log(`| static site: the files every page shares (style, search) | ${kb(shared.reduce((a, b) => a + b, 0))} |`);
