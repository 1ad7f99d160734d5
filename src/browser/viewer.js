// The page side of the web viewer: it feeds the viewer (WebAssembly) with
// the browser's keys and mouse as the PC would give them, and paints the
// 80 x 25 cells it presents. What tests read is on window.folio.
"use strict";
(function () {
  const decode = (base64) => {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(base64);
    const text = atob(base64), out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) out[i] = text.charCodeAt(i);
    return out;
  };
  const instance = new WebAssembly.Instance(new WebAssembly.Module(decode(FOLIO_WASM)), {
    wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error("the viewer stopped: " + code); } },
    // The memory's views are made afresh at every use.
    env: { emscripten_notify_memory_growth: () => {} },
  });
  const core = instance.exports;
  core._initialize();
  const bytes = () => new Uint8Array(core.memory.buffer);

  const params = new URLSearchParams(location.search);
  const mono = params.has("mono") || matchMedia("(prefers-contrast: more)").matches ||
    matchMedia("(forced-colors: active)").matches;

  const screenEl = document.getElementById("screen");
  const cursorEl = document.getElementById("cursor");
  const input = document.getElementById("input");

  const image = decode(FOLIO_DOCUMENT);
  const at = core.document_buffer(image.length);
  if (at === 0) throw new Error("no memory for the document");
  bytes().set(image, at);
  const started = core.start(mono ? 1 : 0);
  if (started !== 0) throw new Error("the document does not open (" + started + ")");

  // --- Painting --------------------------------------------------------------
  // The glyphs are the core's own table; bytes 0x00 and 0xFF show as blanks.
  const glyphs = [];
  for (let b = 0; b < 256; ++b) glyphs.push(b === 0 ? " " : String.fromCodePoint(core.glyph(b)));
  const markup = glyphs.map((g) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[g] ?? g);

  // One class a attribute byte, its rule made for the viewer's mode from
  // the core's reading of the byte: the PC's 16 colours, or what the
  // monochrome adapter makes of them.
  const hex = (n) => "#" + core.colour(n).toString(16).padStart(6, "0");
  const palette = Array.from({ length: 16 }, (_, n) => hex(n));
  const monochrome = core.mode() === 7;
  const blinks = [];
  const rules = [];
  for (let a = 0; a < 256; ++a) {
    let color, background, underline = false, bright = false, blink;
    if (!monochrome) {
      const look = core.colour_look(a);
      color = palette[look & 15];
      background = palette[(look >> 4) & 7];
      blink = (look & 0x80) !== 0;
    } else {
      const look = core.mono_look(a), shade = look & 3;
      bright = (look & 4) !== 0;
      blink = (look & 8) !== 0;
      if (shade === 1) {
        color = background = "var(--m0)";
      } else if (shade === 2) {
        color = "var(--m0)";
        background = "var(--m1)";
      } else {
        color = bright ? "var(--m2)" : "var(--m1)";
        background = "var(--m0)";
        underline = shade === 3;
      }
    }
    blinks.push(blink);
    rules.push(`.x${a.toString(16).padStart(2, "0")} { color: ${color}; background-color: ${background};` +
      (underline ? " text-decoration: underline;" : "") +
      (mono && bright ? " font-weight: var(--m-bright-weight);" : "") + " }");
  }
  const style = document.createElement("style");
  style.textContent = rules.join("\n");
  document.head.appendChild(style);

  // A row is made of runs of cells of one attribute: few elements to lay
  // out and paint. The font's advance comes near a cell's width but rarely
  // to it (font sizes are rounded): letter spacing makes up the rest, so
  // that a run is as wide as its cells and its glyphs stand in their
  // columns. A glyph that the font lacks comes from another font, with an
  // advance of its own: it stands alone, in a box a cell wide.
  screenEl.insertAdjacentHTML("afterbegin", "<div></div>".repeat(25));
  const rowEls = Array.from(screenEl.querySelectorAll("div"));
  const shown = new Int16Array(4000).fill(-1);
  const alone = new Uint8Array(256);
  const classOf = (a) => "x" + a.toString(16).padStart(2, "0") + (blinks[a] ? " k" : "");
  // The row's spans stay from screen to screen: a run takes the span
  // of its rank, and only what changed in it is written.
  function paintRow(s, r) {
    const row = rowEls[r];
    let k = 0;
    for (let c = 0; c < 80; ++k) {
      const a = s[r * 160 + 2 * c + 1];
      let text = "", b;
      do {
        b = s[r * 160 + 2 * c];
        text += glyphs[b];
        ++c;
      } while (c < 80 && s[r * 160 + 2 * c + 1] === a && !alone[b] && !alone[s[r * 160 + 2 * c]]);
      const name = classOf(a) + (alone[b] ? " a" : "");
      let run = row.children[k];
      if (run === undefined) {
        run = row.appendChild(document.createElement("span"));
        run.appendChild(document.createTextNode(""));
      }
      if (run.className !== name) run.className = name;
      if (run.firstChild.data !== text) run.firstChild.data = text;
    }
    while (row.children.length > k) row.lastChild.remove();
  }
  let painted = 0, titled = core.page();
  function paint() {
    const s = bytes().subarray(core.screen(), core.screen() + 4000);
    for (let r = 0; r < 25; ++r) {
      let same = true;
      for (let i = r * 160; i < r * 160 + 160 && same; ++i) same = shown[i] === s[i];
      if (same) continue;
      paintRow(s, r);
      shown.set(s.subarray(r * 160, r * 160 + 160), r * 160);
    }
    const c = core.cursor();
    if (c & 0x10000) {
      const row = (c >> 8) & 0xff, col = c & 0xff;
      cursorEl.className = classOf(s[(row * 80 + col) * 2 + 1] & 0x7f);
      cursorEl.style.setProperty("--row", row);
      cursorEl.style.setProperty("--col", col);
      cursorEl.hidden = false;
    } else {
      cursorEl.hidden = true;
    }
    document.getElementById("ended").hidden = core.waiting() !== 3;
    // The tab shows the title row of each page as it comes.
    if (core.page() !== titled && core.waiting() !== 3) {
      titled = core.page();
      const row = Array.from(s.subarray(0, 160).filter((_, i) => i % 2 === 0), (b) => glyphs[b]).join("");
      document.title = row.replace(/[\s\u00a0]+/g, " ").trim() || "folio";
    }
    ++painted;
  }

  // Cells are whole pixels, twice as high as wide, as large as the window
  // allows. The font's size brings its advance to a cell's width, letter
  // spacing the last fraction of a pixel; each row is stretched from the
  // font's height (where box and block characters reach) to the cell's,
  // so that they meet from row to row.
  const probe = document.createElement("p");
  probe.style.cssText = "position: absolute; margin: 0; visibility: hidden; line-height: normal; letter-spacing: 0";
  // A long run, so that layout's rounding hardly shows in the advance.
  const measures = `<span>${"\u2588".repeat(200)}</span>`;
  // What `html` in the probe lays out at a font size: each span's box.
  function boxes(html, size) {
    probe.innerHTML = html;
    probe.style.fontSize = size + "px";
    screenEl.appendChild(probe);
    const found = Array.from(probe.getElementsByTagName("span"), (e) => e.getBoundingClientRect());
    probe.remove();
    return found;
  }
  function measure(size) {
    const [run] = boxes(measures, size);
    return { size, advance: run.width / 200, height: run.height };
  }
  // Which glyphs do not have the font's advance, measured all together
  // and, only where that shows that some do not, one by one. It waits for
  // the first screen to be shown; where it finds some, the rows are drawn
  // again.
  function findLoners(font) {
    const [all] = boxes(`<span>${markup.join("")}</span>`, font.size);
    const found = new Uint8Array(256);
    if (Math.abs(all.width - 256 * font.advance) >= 0.25) {
      boxes(markup.map((g) => `<span>${g.repeat(8)}</span><br>`).join(""), font.size).forEach((box, b) => {
        found[b] = Math.abs(box.width / 8 - font.advance) > 1 / 64 ? 1 : 0;
      });
    }
    if (found.every((x, b) => x === alone[b])) return;
    alone.set(found);
    shown.fill(-1);
    paint();
  }
  const cell = { w: 0, h: 0 };
  function layout() {
    cell.h = Math.max(2, 2 * Math.floor(Math.min(innerHeight / 25, innerWidth / 40) / 2));
    cell.w = cell.h / 2;
    // The advance of the page's first font is 1233/2048 of its size: that
    // font takes one measure; another one a second, at its own size.
    let font = measure(cell.w * 2048 / 1233);
    if (Math.abs(font.advance - cell.w) > cell.w / 100) font = measure(font.size * cell.w / font.advance);
    // In layout's own unit, 1/64 pixel, so that the stretch is exact.
    const glyph = Math.round(font.height * 64) / 64;
    screenEl.style.fontSize = font.size + "px";
    screenEl.style.setProperty("--cell-w", cell.w + "px");
    screenEl.style.setProperty("--cell-h", cell.h + "px");
    screenEl.style.setProperty("--glyph-h", glyph + "px");
    screenEl.style.setProperty("--spacing", cell.w - font.advance + "px");
    screenEl.style.setProperty("--stretch", cell.h / glyph);
    screenEl.style.left = Math.max(0, Math.floor((innerWidth - 80 * cell.w) / 2)) + "px";
    screenEl.style.top = Math.max(0, Math.floor((innerHeight - 25 * cell.h) / 2)) + "px";
    // Which glyphs stand alone may change with the size.
    requestAnimationFrame(() => setTimeout(() => findLoners(font)));
  }
  addEventListener("resize", layout);
  layout();
  paint();

  // --- Sound -----------------------------------------------------------------
  let audio = null;
  let beeped = core.beeps();
  function beep() {
    try {
      audio = audio || new AudioContext();
      const tone = audio.createOscillator(), gain = audio.createGain();
      tone.type = "square";
      tone.frequency.value = 880;
      gain.gain.value = 0.05;
      tone.connect(gain).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
    } catch (e) {
      // A page without sound still counts the beeps.
    }
  }
  // After every input: the new screen, and the bell if it rang. The
  // screen is laid out here and now, while the frame to come is still
  // ahead: that frame then only paints it.
  function after() {
    paint();
    void screenEl.offsetHeight;
    const n = core.beeps();
    if (n !== beeped) beep();
    beeped = n;
  }

  // --- Keyboard --------------------------------------------------------------
  // The browser's names of the keys that type nothing, as the core names
  // them; the PC gives Shift with a function key and Ctrl with Enter and
  // the arrows codes of their own.
  const names = { Escape: "Esc", Enter: "Enter", Tab: "Tab", Backspace: "Backspace", ArrowUp: "Up",
    ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", Home: "Home", End: "End", PageUp: "PgUp",
    PageDown: "PgDn", Insert: "Ins", Delete: "Del" };
  const nameBuffer = core.name_buffer();
  function keyByName(name) {
    const b = bytes();
    for (let i = 0; i < name.length && i < 31; ++i) b[nameBuffer + i] = name.charCodeAt(i);
    b[nameBuffer + Math.min(name.length, 31)] = 0;
    return core.key_by_name();
  }
  // Ctrl with a character key: the control character it makes on the PC.
  function controlCharacter(key) {
    if (key === "Backspace") return 0x7f;
    const c = key.length === 1 ? key.toUpperCase().charCodeAt(0) : -1;
    if (c >= 0x40 && c <= 0x5f) return c & 0x1f;
    return { "2": 0x00, "6": 0x1e, "-": 0x1f }[key] ?? -1;
  }

  // The code the PC gives for a key that types nothing, 0 for one that the
  // viewer would ignore, or null for a character, which comes as an input
  // event from any keyboard layout.
  function pcKey(e) {
    const name = names[e.key];
    if (e.ctrlKey) {
      if (name) return keyByName("Ctrl+" + name);
      const control = controlCharacter(e.key);
      return control >= 0 ? core.control_code(control) : 0;
    }
    if (/^F([1-9]|10)$/.test(e.key)) return keyByName((e.shiftKey ? "Shift+" : "") + e.key);
    // Shift+Tab (0x0F00) is a key that neither table nor the field knows.
    if (name) return e.key === "Tab" && e.shiftKey ? 0 : keyByName(name);
    return null;
  }
  input.addEventListener("keydown", (e) => {
    // Alt and the system's own modifier stay the browser's: the viewer
    // ignores every Alt key, and Alt+Left must still go back.
    if (e.isComposing || e.keyCode === 229 || e.altKey || e.metaKey) return;
    const code = pcKey(e);
    if (code === null) return;
    // The browser's own use of F1, F3, F5, Ctrl+F and the like waits
    // while the viewer has the focus.
    e.preventDefault();
    if (code !== 0) {
      core.key(code);
      after();
    }
  });
  function typeText(text) {
    for (const c of text) core.type(c.codePointAt(0));
    after();
  }
  input.addEventListener("input", (e) => {
    if (!e.isComposing && e.data) typeText(e.data);
    if (!e.isComposing) input.value = "";
  });
  input.addEventListener("compositionend", (e) => {
    if (e.data) typeText(e.data);
    input.value = "";
  });

  // --- Mouse -----------------------------------------------------------------
  // The driver reports the buttons held (bit 0 left, 1 right, 2 middle: the
  // browser's own order) and the cell under the pointer, at every press,
  // release and move to another cell.
  let lastCell = -1;
  function mouse(e) {
    const box = screenEl.getBoundingClientRect();
    const col = Math.floor((e.clientX - box.left) / (box.width / 80));
    const row = Math.floor((e.clientY - box.top) / (box.height / 25));
    if (col < 0 || col > 79 || row < 0 || row > 24) return false;
    const cell = row * 80 + col;
    if (e.type === "mousemove" && cell === lastCell) return true;
    lastCell = cell;
    core.mouse(e.buttons & 7, row, col);
    after();
    return true;
  }
  addEventListener("mousedown", (e) => {
    e.preventDefault();
    input.focus({ preventScroll: true });
    mouse(e);
  });
  addEventListener("mouseup", mouse);
  addEventListener("mousemove", mouse);
  addEventListener("contextmenu", (e) => e.preventDefault());
  addEventListener("auxclick", (e) => e.preventDefault());
  input.focus({ preventScroll: true });

  // --- What tests read ---------------------------------------------------------
  const waits = ["main", "esc", "edit", "none"];
  window.folio = {
    // The 25 rows as `folio play` prints them: hex, character then
    // attribute byte a cell.
    get cells() {
      const s = bytes().subarray(core.screen(), core.screen() + 4000);
      const rows = [];
      for (let r = 0; r < 25; ++r) {
        rows.push(Array.from(s.subarray(r * 160, r * 160 + 160), (b) => b.toString(16).padStart(2, "0")).join(""));
      }
      return rows;
    },
    get page() { return core.page(); },
    get button() { return core.button(); },
    get beeps() { return core.beeps(); },
    get waiting() { return waits[core.waiting()]; },
    get mode() { return core.mode(); },
    // Screens painted since the page opened.
    get painted() { return painted; },
    glyphs,
  };
})();
