// What the browser tests share: the programs under test, Chromium started
// through Playwright's driver, and `folio play` as the oracle.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const here = dirname(fileURLToPath(import.meta.url));
export const folio = process.env.FOLIO ?? join(here, "../../build/folio");
export const buildDir = process.env.FOLIO_BUILD_DIR ?? dirname(folio);
export const guide = join(buildDir, "builtin.fol");
// Where the screenshots for the README go; the committed ones are in docs/.
export const screenshotDir = process.env.FOLIO_SCREENSHOTS ?? buildDir;

export function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), "folio-web-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export function run(args) {
  return execFileSync(folio, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// Builds a fixture source of tests/web/fixtures into dir.
export function buildFixture(name, dir) {
  const out = join(dir, name + ".fol");
  run(["build", join(here, "fixtures", name + ".txt"), "-o", out]);
  return out;
}

export function play(document, script) {
  return JSON.parse(run(["play", "--keys", script, document]));
}

// The system's Chromium, never a downloaded one, with a fresh profile.
export async function launchBrowser(t) {
  // Not scratch(): the profile may go only once the browser has closed, or
  // Chromium still writes into it while it is removed, the removal fails,
  // and the browser left open keeps the test runner waiting for ever.
  const profile = mkdtempSync(join(tmpdir(), "folio-web-profile-"));
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  // The sandbox needs user namespaces that root in a container lacks.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.FOLIO_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args,
    viewport: { width: 1000, height: 700 },
  });
  t.after(async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
  });
  return context;
}
