// The static site in Chromium: its links and windows against what `folio
// play` does with the same clicks, its page turns and summary link against
// the keys, its search against the viewer's, and axe-core over every page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { buildFixture, guide, launchBrowser, play, run, scratch, screenshotDir } from "./support.mjs";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

function exportSite(t, document) {
  const dir = join(scratch(t), "site");
  run(["export", "--html", document, "-o", dir]);
  return dir;
}

const url = (dir, file) => pathToFileURL(join(dir, file)).href;
const pageOf = (href) => Number(/page-(\d+)\.html/.exec(href)?.[1] ?? 0);

// The screen's cell under the first box of element `el`, and the middle of
// any cell in page coordinates.
async function geometry(page) {
  const box = await page.locator(".screen").boundingBox();
  return { box, w: box.width / 80, h: box.height / 25 };
}
function cellCentre(g, row, col) {
  return { x: g.box.x + (col + 0.5) * g.w, y: g.box.y + (row + 0.5) * g.h };
}

// Every link and window button on the page with the cell its first piece
// starts on.
async function pieces(page, g) {
  return page.$$eval(".screen .link", (els) => els.map((el) => {
    const r = el.getClientRects()[0];
    return {
      tag: el.tagName, href: el.getAttribute("href"), popover: el.getAttribute("popovertarget"),
      hidden: el.getAttribute("aria-hidden") === "true", x: r.left + 2, y: r.top + r.height / 2,
    };
  })).then((list) => list.map((p) => ({
    ...p, row: Math.floor((p.y - g.box.y) / g.h), col: Math.floor((p.x - g.box.x) / g.w),
  })));
}

// Where one or two clicks on a cell take the viewer: a click on a button
// that is not selected only selects it.
function clickInPlay(document, path, row, col, start = play(document, path)) {
  let script = `${path} click@${row},${col}`;
  let state = play(document, script);
  if (!state.ended && state.waiting === "main" && state.page === start.page && state.button !== start.button) {
    script += ` click@${row},${col}`;
    state = play(document, script);
  }
  return { state, script, start };
}

// The rows of a window's popover must stand on the viewer's screen, one
// under the other from one column.
function assertWindowOnScreen(lines, text, what) {
  for (let r0 = 0; r0 + lines.length <= 25; ++r0) {
    const c0 = text[r0].indexOf(lines[0]);
    if (c0 >= 0 && lines.every((line, i) => text[r0 + i].substr(c0, line.length) === line)) return;
  }
  assert.fail(`${what}: the window's rows ${JSON.stringify(lines)} are not on the viewer's screen`);
}

async function walk(t, document, { onPage } = {}) {
  const dir = exportSite(t, document);
  const context = await launchBrowser(t);
  const page = await context.newPage();
  await page.goto(url(dir, "index.html"));
  await page.waitForURL(/page-\d+\.html$/);
  const first = play(document, "");
  assert.equal(pageOf(page.url()), first.page, "index.html leads to the start page");

  const paths = new Map([[first.page, ""]]);
  const queue = [first.page];
  let links = 0, windows = 0;
  while (queue.length > 0) {
    const p = queue.shift();
    const path = paths.get(p);
    await page.goto(url(dir, `page-${p}.html`));
    const g = await geometry(page);
    const here = play(document, path);
    assert.equal(here.page, p, `the clicks ${path} lead to page ${p}`);
    // Every link's target against the viewer's; a real click on the first
    // one of the page, and on every window button (they stay on the page).
    let clicked = false;
    for (const piece of await pieces(page, g)) {
      const what = `page ${p}, cell ${piece.row},${piece.col}`;
      const { state, script } = clickInPlay(document, path, piece.row, piece.col, here);
      const { x, y } = cellCentre(g, piece.row, piece.col);
      if (state.page !== p) {
        assert.equal(piece.tag, "A", `${what}: the viewer changes page, so the site links`);
        assert.equal(pageOf(piece.href), state.page, `${what}: the link leads where the button does`);
        if (!clicked) {
          await page.mouse.click(x, y);
          await page.waitForURL(new RegExp(`page-${state.page}\\.html$`));
          await page.goBack();
          clicked = true;
        }
        if (!paths.has(state.page)) {
          paths.set(state.page, script);
          queue.push(state.page);
        }
        ++links;
      } else {
        assert.equal(state.waiting, "esc", `${what}: a site's window button is a window in the viewer`);
        assert.equal(piece.tag, "BUTTON", what);
        await page.mouse.click(x, y);
        const popover = page.locator(`#${piece.popover}`);
        assert.ok(await popover.evaluate((el) => el.matches(":popover-open")), `${what}: the window opens`);
        const lines = (await popover.locator("pre").innerText()).split("\n");
        assertWindowOnScreen(lines, state.text, what);
        await page.keyboard.press("Escape");
        assert.ok(!(await popover.evaluate((el) => el.matches(":popover-open"))), `${what}: Esc closes it`);
        ++windows;
      }
    }

    // The bar: the summary page as F2, the page turns as PgUp and PgDn.
    const summary = await page.locator("header nav").getByRole("link", { name: "Sommaire", exact: true })
      .getAttribute("href");
    assert.equal(pageOf(summary), play(document, `${path} F2`).page, `page ${p}: the summary link`);
    for (const [key, rel] of [["PgUp", "prev"], ["PgDn", "next"]]) {
      const after = play(document, `${path} ${key}`);
      const link = page.locator(`header a[rel=${rel}]`);
      if (after.page === p) {
        assert.equal(await link.count(), 0, `page ${p}: no ${rel} link where ${key} leads nowhere`);
      } else {
        assert.equal(pageOf(await link.getAttribute("href")), after.page, `page ${p}: ${rel} as ${key}`);
      }
    }
    if (onPage) await onPage(page, p);
  }
  return { dir, page, paths, links, windows };
}

test("every link leads where the button does, and every window opens", async (t) => {
  await t.test("the guide", async (t) => {
    const { paths, links, windows, page, dir } = await walk(t, guide);
    assert.ok(paths.size >= 10 && links >= 20 && windows >= 1, `${paths.size} pages, ${links} links`);
    await page.goto(url(dir, `page-${play(guide, "").page}.html`));
    await page.screenshot({ path: join(screenshotDir, "web-site.png"), fullPage: true });
  });
  await t.test("a document with every kind of button", async (t) => {
    const document = buildFixture("site", scratch(t));
    const { paths, windows, page, dir } = await walk(t, document);
    assert.deepEqual([...paths.keys()].sort(), [1, 2, 3]);
    assert.equal(windows, 1);
    // Quit and program buttons are text, not links.
    await page.goto(url(dir, "page-1.html"));
    const g = await geometry(page);
    for (const [row, col, label] of [[7, 8, "quit"], [6, 8, "program"]]) {
      const { state } = clickInPlay(document, "", row, col);
      assert.ok(label === "quit" ? state.ended : state.launched.length === 1, `the ${label} button`);
      const { x, y } = cellCentre(g, row, col);
      const inLink = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y).closest(".link"), [x, y]);
      assert.equal(inLink, false, `the ${label} button is plain text`);
    }
    // The button of two rows: one link that the keyboard reaches, named
    // after both rows, and a second piece that only takes clicks.
    const named = page.getByRole("link", { name: "Un bouton sur deux lignes" });
    assert.equal(await named.count(), 1);
    assert.equal(await page.locator('a[aria-hidden="true"][href="page-3.html"]').count(), 1);
  });
});

test("the search finds an accented word typed without its accent, as the viewer does", async (t) => {
  const document = buildFixture("site", scratch(t));
  const dir = exportSite(t, document);
  const context = await launchBrowser(t);
  const page = await context.newPage();
  // The pages where F3 and then F4 show the expression, until "non trouvée".
  const viewerPages = (expression) => {
    const pages = new Set();
    let script = `F3 "${expression}" Enter`;
    for (let i = 0; i < 10; ++i) {
      const s = play(document, script);
      if (s.waiting !== "main") break;
      pages.add(s.page);
      script += " F4";
    }
    return [...pages].sort();
  };
  for (const [typed, expected] of [["eleve", [1, 3]], ["DEJA", [3]], ["accueil", [1, 2]], ["zzz", []]]) {
    await page.goto(url(dir, "page-2.html"));
    await page.getByLabel("Rechercher").click();
    await page.keyboard.type(typed);
    await page.keyboard.press("Enter");
    await page.waitForURL(/recherche\.html\?q=/);
    const found = await page.$$eval("#results a", (as) => as.map((a) => a.getAttribute("href")));
    const pages = [...new Set(found.map(pageOf))].sort();
    assert.deepEqual(pages, viewerPages(typed), `"${typed}": the viewer's pages`);
    assert.deepEqual(pages, expected, `"${typed}"`);
    assert.match(await page.locator("#status").innerText(), expected.length ? /pour/ : /non trouvée/);
    if (expected.length) {
      await page.locator("#results a").first().click();
      await page.waitForURL(new RegExp(`page-${expected[0]}\\.html$`));
    }
  }
});

// axe-core on every page: only the document's own colours may fail, and
// only on contrast. What fails is written beside the build for the record.
test("axe-core finds nothing but the contrasts of the document's own colours", async (t) => {
  const report = new Map();
  for (const [name, document] of [["guide", guide], ["fixture", buildFixture("site", scratch(t))]]) {
    const dir = exportSite(t, document);
    const context = await launchBrowser(t);
    const page = await context.newPage();
    const pageFiles = readdirSync(dir).filter((f) => f.startsWith("page-"));
    pageFiles.push("recherche.html");
    for (const file of pageFiles) {
      await page.goto(url(dir, file) + (file === "recherche.html" ? "?q=e" : ""));
      await page.addScriptTag({ path: axePath });
      const result = await page.evaluate(async () => {
        // The windows too, all open at once.
        for (const w of document.querySelectorAll("[popover]")) {
          w.popover = "manual";
          w.showPopover();
        }
        const all = (await window.axe.run(document)).violations;
        return all.map((v) => ({
          id: v.id, nodes: v.nodes.map((n) => ({
            target: n.target.join(" "), inDocument: !!document.querySelector(n.target[0])?.closest(".screen, .window pre"),
            summary: n.any.map((a) => a.message).join("; "),
          })),
        }));
      });
      for (const v of result) {
        assert.equal(v.id, "color-contrast", `${name} ${file}: ${v.id} ${JSON.stringify(v.nodes)}`);
        for (const n of v.nodes) {
          assert.ok(n.inDocument, `${name} ${file}: a contrast outside the document's text: ${n.target}`);
          const pair = /contrast of ([\d.]+) \(foreground color: (#\w+), background color: (#\w+)/.exec(n.summary);
          const key = pair ? `${pair[2]} on ${pair[3]}: ${pair[1]}` : n.summary;
          if (!report.has(key)) report.set(key, new Set());
          report.get(key).add(`${name} ${file}`);
        }
      }
    }
  }
  const lines = [...report].sort().map(([key, where]) => `${key} (${[...where].join(", ")})`);
  writeFileSync(join(screenshotDir, "web-site-contrast.txt"), lines.join("\n") + "\n");
});
