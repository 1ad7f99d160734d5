// The web viewer in Chromium against `folio play`: the same script typed and
// clicked with real keyboard and mouse events, and after every step the
// screen (its bytes, and each cell's glyph and computed colours in the
// page), the page, the button, the beeps and the wait compared.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { buildDir, buildFixture, folio, guide, launchBrowser, play, run, scratch, screenshotDir } from "./support.mjs";

function exportViewer(t, document) {
  const file = join(scratch(t), "viewer.html");
  run(["export", "--web", document, "-o", file]);
  return pathToFileURL(file).href;
}

const palette = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
  "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"];
const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.substr(i, 2), 16)).join(", ")})`;

// What a cell of attribute `a` must look like: the PC's colours, or the
// monochrome adapter's reading of the byte (black on black unseen, black
// on white reversed, blue underlined, bit 3 bright). Blinking cells are
// underlined as well.
function expectedLook(a, mono) {
  const fg = a & 7, bg = (a >> 4) & 7;
  let color, background, underline = (a & 0x80) !== 0;
  if (!mono) {
    color = palette[a & 15];
    background = palette[bg];
  } else if (fg === 0 && bg === 0) {
    color = background = "#000000";
  } else if (fg === 0 && bg === 7) {
    color = "#000000";
    background = "#aaaaaa";
  } else {
    color = a & 8 ? "#ffffff" : "#aaaaaa";
    background = "#000000";
    underline ||= fg === 1 && bg === 0;
  }
  return { color: rgb(color), background: rgb(background), underline };
}

// Script tokens of `folio play` as Playwright's keys.
const keyNames = { Esc: "Escape", Up: "ArrowUp", Down: "ArrowDown", Left: "ArrowLeft", Right: "ArrowRight",
  PgUp: "PageUp", PgDn: "PageDown", Ins: "Insert", Del: "Delete", "Ctrl+Enter": "Control+Enter",
  "Ctrl+Left": "Control+ArrowLeft", "Ctrl+Right": "Control+ArrowRight" };
const buttons = { click: "left", right: "right", middle: "middle" };

async function perform(page, token) {
  const mouse = /^(click|right|middle|move)@(\d+),(\d+)$/.exec(token);
  if (mouse) {
    const box = await page.locator("#screen").boundingBox();
    const x = box.x + (Number(mouse[3]) + 0.5) * box.width / 80;
    const y = box.y + (Number(mouse[2]) + 0.5) * box.height / 25;
    if (mouse[1] === "move") await page.mouse.move(x, y);
    else await page.mouse.click(x, y, { button: buttons[mouse[1]] });
  } else if (token.startsWith('"')) {
    await page.keyboard.type(JSON.parse(token));
  } else {
    const ctrl = /^Ctrl\+([A-Z])$/.exec(token);
    await page.keyboard.press(ctrl ? `Control+${ctrl[1].toLowerCase()}` : keyNames[token] ?? token);
  }
}

// The page as the tests see it: window.folio, and each cell of the screen.
async function observe(page) {
  return page.evaluate(() => ({
    cells: folio.cells, page: folio.page, button: folio.button, beeps: folio.beeps, waiting: folio.waiting,
    // The cell that the text cursor's box stands in, or null.
    cursor: (() => {
      const el = document.getElementById("cursor");
      if (el.hidden) return null;
      const screen = document.getElementById("screen").getBoundingClientRect(), box = el.getBoundingClientRect();
      const x = (box.left + box.right) / 2 - screen.left, y = (box.top + box.bottom) / 2 - screen.top;
      return { row: Math.floor(y / (screen.height / 25)), col: Math.floor(x / (screen.width / 80)) };
    })(),
    // A row's runs, glyph by glyph.
    looks: Array.from(document.querySelectorAll("#screen > div"), (row) => Array.from(row.children, (s) => {
      const cs = getComputedStyle(s);
      const look = [cs.color, cs.backgroundColor, cs.textDecorationLine.includes("underline")];
      return Array.from(s.textContent, (glyph) => [glyph, ...look]);
    }).flat()),
  }));
}

function assertSameScreen(seen, expected, mono, what) {
  assert.deepEqual(seen.cells, expected.cells, `${what}: the screen's bytes`);
  for (const key of ["page", "button", "beeps", "waiting"]) {
    assert.equal(seen[key], expected[key], `${what}: ${key}`);
  }
  assert.deepEqual(seen.cursor, expected.cursor.visible ? { row: expected.cursor.row, col: expected.cursor.col } : null,
    `${what}: the text cursor`);
  assert.equal(seen.looks.length, 25, `${what}: the rows`);
  for (let r = 0; r < 25; ++r) {
    const glyphs = Array.from(expected.text[r]);
    assert.equal(seen.looks[r].length, 80, `${what}: the cells of row ${r}`);
    for (let c = 0; c < 80; ++c) {
      const a = parseInt(expected.cells[r].substr(c * 4 + 2, 2), 16);
      const want = expectedLook(a, mono);
      const [glyph, color, background, underline] = seen.looks[r][c];
      const where = `${what}, cell ${r},${c}`;
      assert.equal(glyph, glyphs[c], `${where}: the glyph`);
      assert.equal(color, want.color, `${where}: the colour of attribute ${a.toString(16)}`);
      assert.equal(background, want.background, `${where}: the background of attribute ${a.toString(16)}`);
      assert.equal(underline, want.underline, `${where}: underlined`);
    }
  }
}

// Every script, one checkpoint a token. Program buttons are left out: play
// runs a real program, the browser none.
const scripts = [
  { name: "the guide's keys of both tables", document: "guide", screenshot: "web-viewer.png",
    tokens: ["Down", "Down", "Up", "Right", "Left", "End", "Home", "Enter", "PgDn", "PgUp", "Down", "Enter",
      "Esc", "Esc", "Esc", "F2", "F1", "Esc", "F5", "F6", "F7", "F7", "F8", "F5", "Ctrl+M", "F2", '"Q"'] },
  { name: "the guide's search, and an accented word typed as such", document: "guide",
    tokens: ["F3", '"folio"', "Enter", "F4", "F4", "Esc", "F3", '"écran"', "Enter", "F4", "Esc", "F3",
      '"zzz"', "Enter", "Esc", '"q"'] },
  { name: "the search field's keys", document: "guide",
    tokens: ["F3", '"abcdef"', "Left", "Left", "Del", "Home", '"x"', "End", "Backspace", "Ctrl+H", "Tab",
      "Ins", "Right", "Left", "Esc", "F3", "Ctrl+Right", "Ctrl+Enter", "Esc", "F3", '"è"', "Esc"] },
  { name: "the guide in monochrome", document: "guide", mono: true,
    tokens: ["Enter", "Down", "Down", "F3", '"fen"', "Enter", "F1", "Esc", "Esc", "Enter", "F8"] },
  { name: "the mouse over every kind of button", document: "site",
    tokens: ["move@4,8", "click@4,8", "click@4,8", "right@10,10", "click@5,8", "click@5,8", "click@1,1",
      "right@1,1", "middle@3,3", "click@2,2", "click@2,2", "click@24,78", "click@0,78", "click@8,9",
      "click@9,9", "right@0,0", "right@0,0", "click@7,8", "click@7,8"] },
  { name: "beeps and page turns at the ends", document: "site",
    tokens: ["Esc", "PgUp", "PgDn", "PgDn", "PgDn", "PgDn", "Esc", "Esc", "Esc"] },
];

test("the web viewer shows what folio play shows, after every step", async (t) => {
  const context = await launchBrowser(t);
  const urls = new Map();
  const site = buildFixture("site", scratch(t));
  const documents = { guide, site };
  for (const script of scripts) {
    const document = documents[script.document];
    if (!urls.has(document)) urls.set(document, exportViewer(t, document));
    await t.test(script.name, async () => {
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await page.goto(urls.get(document) + (script.mono ? "?mono" : ""));
      const flags = script.mono ? ["--mono"] : [];
      const state = (tokens) => JSON.parse(run(["play", ...flags, "--keys", tokens.join(" "), document]));
      assertSameScreen(await observe(page), state([]), script.mono, "the first screen");
      if (script.screenshot) await page.screenshot({ path: join(screenshotDir, script.screenshot) });
      for (let i = 0; i < script.tokens.length; ++i) {
        await perform(page, script.tokens[i]);
        const done = script.tokens.slice(0, i + 1);
        assertSameScreen(await observe(page), state(done), script.mono, done.join(" "));
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

// The module alone, in Node: while the viewer runs, a second request for a
// document buffer must not free the one its pages point into (and a script
// that fills the new one must not change what it draws).
test("no new document buffer once the viewer runs on one", async () => {
  const wasm = readFileSync(join(buildDir, "src/browser/viewer.wasm"));
  const { instance } = await WebAssembly.instantiate(wasm, {
    wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error("the viewer stopped: " + code); } },
    env: { emscripten_notify_memory_growth: () => {} },
  });
  const core = instance.exports;
  core._initialize();
  const image = readFileSync(guide);
  const at = core.document_buffer(image.length);
  assert.notEqual(at, 0);
  new Uint8Array(core.memory.buffer).set(image, at);
  assert.equal(core.start(0), 0);
  const again = core.document_buffer(image.length);
  if (again !== 0) new Uint8Array(core.memory.buffer).fill(0xff, again, again + image.length);
  core.key(0x5100);  // PgDn
  const s = new Uint8Array(core.memory.buffer, core.screen(), 4000);
  const cells = [];
  for (let r = 0; r < 25; ++r) {
    cells.push(Array.from(s.subarray(r * 160, r * 160 + 160), (b) => b.toString(16).padStart(2, "0")).join(""));
  }
  assert.deepEqual(cells, play(guide, "PgDn").cells);
  assert.equal(again, 0);
});

test("the browser's own keys are the viewer's while it has the focus; Alt keys are not", async (t) => {
  const context = await launchBrowser(t);
  const page = await context.newPage();
  await page.goto(exportViewer(t, guide));
  await page.evaluate(() => {
    window.prevented = [];
    addEventListener("keydown", (e) => {
      if (!["Control", "Shift", "Alt", "Meta"].includes(e.key)) window.prevented.push(e.defaultPrevented);
    });
  });
  const cases = [["F1", true], ["Escape", true], ["F3", true], ["Escape", true], ["F5", true],
    ["Control+f", true], ["Control+p", true], ["Control+Home", true], ["Tab", true], ["Shift+Tab", true],
    ["Alt+ArrowLeft", false], ["F12", false]];
  for (const [key] of cases) await page.keyboard.press(key);
  const prevented = await page.evaluate(() => window.prevented);
  assert.deepEqual(prevented, cases.map(([, p]) => p), cases.map(([k]) => k).join(" "));
  // Ctrl+Home and Shift+Tab reach nothing in the viewer, as on the PC.
  assert.deepEqual((await page.evaluate(() => folio.cells)), JSON.parse(run(["play", "--keys", "F5", guide])).cells);
});

test("a program button shows that the program cannot run, never the interpreter's absence", async (t) => {
  const context = await launchBrowser(t);
  const page = await context.newPage();
  await page.goto(exportViewer(t, buildFixture("site", scratch(t))));
  for (const token of ["click@6,8", "click@6,8"]) await perform(page, token);
  const state = await page.evaluate(() => ({ waiting: folio.waiting, page: folio.page }));
  assert.deepEqual(state, { waiting: "esc", page: 1 });
  const text = await page.locator("#screen").innerText();
  assert.match(text, /Impossible d'exécuter le programme/);
  assert.doesNotMatch(text, /COMMAND\.COM|absent/);
  await perform(page, "Esc");
  assert.equal(await page.evaluate(() => folio.waiting), "main");
  // The guide's interpreter button (no program name) and its /bin/sh one
  // (the page kept behind it) alike.
  await page.goto(exportViewer(t, guide));
  const toPrograms = ["Enter", "Down", "Down", "Down", "Down", "Down", "Enter"];
  for (const token of toPrograms) await perform(page, token);
  assert.equal(await page.evaluate(() => folio.page), JSON.parse(run(["play", "--keys", toPrograms.join(" "), guide])).page);
  for (const token of ["Enter", "Esc", "Down", "Down", "Enter"]) {
    await perform(page, token);
    if (token !== "Enter") continue;
    const shown = await page.locator("#screen").innerText();
    assert.match(shown, /Impossible d'exécuter le programme/, token);
    assert.doesNotMatch(shown, /COMMAND\.COM|absent/);
  }
});

test("more contrast and forced colours start the monochrome screen, as ?mono does", async (t) => {
  const context = await launchBrowser(t);
  const url = exportViewer(t, guide);
  const mono = JSON.parse(run(["play", "--mono", "--keys", "", guide])).cells;
  for (const [media, suffix, mode] of [[{}, "", 3], [{}, "?mono", 7], [{ contrast: "more" }, "", 7],
    [{ forcedColors: "active" }, "", 7]]) {
    const page = await context.newPage();
    await page.emulateMedia(media);
    await page.goto(url + suffix);
    const seen = await page.evaluate(() => ({ mode: folio.mode, cells: folio.cells }));
    assert.equal(seen.mode, mode, `${JSON.stringify(media)} ${suffix}`);
    if (mode === 7) assert.deepEqual(seen.cells, mono);
    await page.close();
  }
});

test("folio export --web: the default name, and refusals that write nothing", (t) => {
  const dir = scratch(t);
  const doc = join(dir, "guide.fol");
  copyFileSync(guide, doc);
  const exported = spawnSync(folio, ["export", "--web", doc], { encoding: "utf8" });
  assert.equal(exported.status, 0, exported.stderr);
  const html = readFileSync(join(dir, "guide.html"), "utf8");
  assert.match(html, /^<!DOCTYPE html>/);
  assert.doesNotMatch(html, /@(TITLE|WASM|DOCUMENT|SCRIPT)@/);
  // A document named like its page is not written over.
  const named = join(dir, "named.html");
  copyFileSync(guide, named);
  const bad = join(dir, "bad.fol");
  writeFileSync(bad, "not a document\n");
  for (const [args, message] of [
    [["--web", named], /written over the document itself/],
    [["--web", "--html", doc], /not both/],
    [["--web", join(dir, "missing.fol")], /missing\.fol/],
    [["--web", bad, "-o", join(dir, "bad.html")], /bad\.fol/],
  ]) {
    const r = spawnSync(folio, ["export", ...args], { encoding: "utf8" });
    assert.equal(r.status, 2, args.join(" "));
    assert.match(r.stderr, message, args.join(" "));
  }
  assert.deepEqual(readFileSync(named), readFileSync(guide));
  assert.ok(!existsSync(join(dir, "bad.html")));
});

test("the screen fills the window in whole cells twice as high as wide; the title follows the page", async (t) => {
  const context = await launchBrowser(t);
  const page = await context.newPage();
  await page.goto(exportViewer(t, guide));
  const opened = JSON.parse(run(["play", "--keys", "click@17,25 click@17,25", guide]));
  assert.notEqual(opened.page, JSON.parse(run(["play", "--keys", "", guide])).page);
  for (const [width, height] of [[1000, 700], [641, 401], [1920, 1080], [1280, 600], [300, 200]]) {
    await page.setViewportSize({ width, height });
    // The resize event comes with the next frame.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const box = await page.locator("#screen").boundingBox();
    const w = box.width / 80, h = box.height / 25, what = `${width} x ${height}`;
    assert.ok(Number.isInteger(w) && h === 2 * w, `${what}: cells of ${w} x ${h}`);
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, what);
    assert.ok(80 * (w + 1) > width || 25 * (h + 2) > height, `${what}: cells of ${w} x ${h} could be larger`);
    // Clicks land on the cell under the pointer at every size.
    for (const token of ["click@17,25", "click@17,25"]) await perform(page, token);
    assert.equal(await page.evaluate(() => folio.page), opened.page, `${what}: the first button pressed`);
    // The tab's title follows the page.
    assert.equal(await page.title(), opened.text[0].replace(/\s+/g, " ").trim());
    await perform(page, "Esc");
  }
});

// Where each glyph of the screen starts, against its column's left edge,
// in pixels: the worst cell.
async function worstColumn(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect(), w = screen.width / 80;
    let worst = { off: 0, where: "" };
    document.querySelectorAll("#screen > div").forEach((row, r) => {
      let c = 0;
      for (const run of row.children) {
        const text = run.firstChild;
        for (let i = 0; i < text.length; ++i, ++c) {
          const range = document.createRange();
          range.setStart(text, i);
          range.setEnd(text, i + 1);
          const off = Math.abs(range.getBoundingClientRect().left - screen.left - c * w);
          if (off > worst.off) worst = { off, where: `${r},${c} ${JSON.stringify(text.data[i])}` };
        }
      }
    });
    return worst;
  });
}

// The font's advance is not a cell's width, and a font that lacks some
// glyphs takes them from another one: glyphs keep their columns all the
// same, in the page's own fonts and in a proportional one.
test("every glyph stands in its column, row under row, at every size", async (t) => {
  const context = await launchBrowser(t);
  const file = new URL(exportViewer(t, guide)).pathname;
  const html = readFileSync(file, "utf8");
  const proportional = join(scratch(t), "proportional.html");
  const font = /font-family: [^;]+;/;
  assert.match(html, font);
  writeFileSync(proportional, html.replace(font, "font-family: sans-serif;"));
  // A proportional font's widths are laid out in 1/64 pixels, run by run.
  for (const [name, url, tolerance] of [["the page's fonts", pathToFileURL(file).href, 0.2],
    ["a proportional font", pathToFileURL(proportional).href, 1]]) {
    for (const [width, height] of [[1000, 700], [641, 401], [1920, 1080], [300, 200]]) {
      const page = await context.newPage();
      await page.setViewportSize({ width, height });
      await page.goto(url);
      // The glyphs of another font are found once the first screen is shown.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 20))));
      for (const keys of [[], ["Enter", "ArrowDown", "Enter"], ["F1"]]) {
        for (const k of keys) await page.keyboard.press(k);
        const worst = await worstColumn(page);
        assert.ok(worst.off <= tolerance, `${name}, ${width} x ${height}, ${keys.join(" ")}: ` +
          `cell ${worst.where} is ${worst.off.toFixed(3)} px off its column`);
      }
      await page.close();
    }
  }
});

// A screen reader reads the screen's text, row by row; axe-core finds
// nothing but, at most, the contrasts of the document's own colours.
test("the screen's text is the page's text, and axe-core finds nothing else to fault", async (t) => {
  const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
  const context = await launchBrowser(t);
  const url = exportViewer(t, guide);
  for (const [mono, keys] of [[false, []], [false, ["Enter", "Down", "Enter"]], [false, ["F1"]],
    [false, ["F3", '"abc"']], [true, ["F3", '"fen"', "Enter"]]]) {
    const what = `${mono ? "mono " : ""}${keys.join(" ")}`;
    const page = await context.newPage();
    await page.goto(url + (mono ? "?mono" : ""));
    for (const token of keys) await perform(page, token);
    const expected = JSON.parse(run(["play", ...(mono ? ["--mono"] : []), "--keys", keys.join(" "), guide]));
    const rows = await page.locator("#screen").innerText();
    assert.deepEqual(rows.split("\n").slice(0, 25), expected.text, `${what}: the text read`);
    await page.addScriptTag({ path: axePath });
    const faults = await page.evaluate(async () => (await window.axe.run(document)).violations.flatMap((v) =>
      v.nodes.map((n) => ({ id: v.id, target: n.target.join(" "), onScreen: !!document.querySelector(n.target[0])?.closest("#screen") }))));
    for (const f of faults) {
      assert.ok(f.id === "color-contrast" && f.onScreen, `${what}: ${f.id} at ${f.target}`);
    }
    await page.close();
  }
});

test("a letter composed with a dead key or an input method is typed once", async (t) => {
  const context = await launchBrowser(t);
  const page = await context.newPage();
  await page.goto(exportViewer(t, guide));
  const cdp = await context.newCDPSession(page);
  await perform(page, "F3");
  // ^ then e, as a French keyboard composes ê; then a word from an input
  // method in two steps.
  for (const [pieces, text] of [[["^"], "ê"], [["e", "et"], "été"]]) {
    for (const piece of pieces) {
      await cdp.send("Input.imeSetComposition", { text: piece, selectionStart: piece.length, selectionEnd: piece.length });
    }
    await cdp.send("Input.insertText", { text });
  }
  const expected = JSON.parse(run(["play", "--keys", 'F3 "êété"', guide]));
  assert.deepEqual(await page.evaluate(() => folio.cells), expected.cells);
});
