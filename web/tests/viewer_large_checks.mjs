// The viewer with the large inputs, in headless Chromium: what declares
// more than a tab holds is refused with the programs' phrase while the
// browser's memory stays within a named bound; an entry of 3 GiB is saved
// in pieces, as a file and in a ZIP that passes 4 GiB; moving on from a large picture gives
// its memory back; 50,000 entries list and step within named times.
import { execFileSync } from "node:child_process";
import { closeSync, openSync, readSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { idle, key, openViewer, saveBy, sleep, until } from "./viewer_checks.mjs";

const MiB = 1024 * 1024;

// What the browser may grow by over its idle tab while it refuses a
// picture that declares gigabytes (the programs: 2.3 MB).
const REFUSAL_BOUND = 256 * MiB;
// ... while it saves an entry of 3 GiB, whose pieces go into a Blob as they
// inflate (the browser keeps a large Blob on disk).
const LARGE_ENTRY_BOUND = 384 * MiB;
// ... after it moved on from a picture whose pixels took 256 MiB.
const AFTER_LARGE_BOUND = 128 * MiB;
// The module's memory then: a new worker's.
const DECODER_AFTER_LARGE = 32 * MiB;
// 50,000 entries: listed, and one step of the keys.
const LIST_MS = 3000;
const STEP_MS = 40;

function allZeros(path) {
  const fd = openSync(path, "r");
  const buffer = Buffer.alloc(16 * MiB);
  try {
    for (;;) {
      const n = readSync(fd, buffer, 0, buffer.length, null);
      if (n === 0)
        return true;
      for (let i = 0; i < n; ++i)
        if (buffer[i] !== 0)
          return false;
    }
  } finally {
    closeSync(fd);
  }
}

// The names and sizes of a ZIP file as Python's zipfile reads them, its
// CRCs checked.
function zipEntries(path) {
  const script = "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); bad = z.testzip(); " +
                 "print('BAD ' + bad if bad else 'OK'); [print(i.file_size, i.filename) for i in z.infolist()]";
  const lines = execFileSync("/usr/bin/python3", ["-c", script, path], { encoding: "utf8", maxBuffer: 1 << 26 }).trim().split("\n");
  return { ok: lines[0] === "OK", entries: lines.slice(1).map((line) => [line.slice(0, line.indexOf(" ")), line.slice(line.indexOf(" ") + 1)]) };
}

const mb = (bytes) => `${(bytes / MiB).toFixed(0)} MiB`;

export async function checkLargeInputs({ browser, web, large, scratch, failures }) {
  const fail = (text) => failures.push(`viewer, large inputs: ${text}`);
  const downloads = join(scratch, "downloads-large");

  // A tab of its own for each, measured against the browser with it idle.
  async function measured(name, work) {
    const { page } = await openViewer(browser, web, downloads);
    const before = browser.memory();
    const stop = browser.watchMemory();
    try {
      await page.setFiles("#picker", [join(large, name)]);
      await until(page, "viewerState().files.length === 1 && viewerState().busy === 0", `${name} listed`, 120000);
      await work(page);
    } finally {
      const peak = stop();
      await page.close();
      return peak - before;
    }
  }

  // The pictures that declare more than a tab holds.
  for (const [name, canvas, phrase] of [["huge_picture.hg3", false, "picture exceeds the size limit"],
                                        ["huge_canvas.hg3", true, "picture exceeds the size limit"],
                                        ["huge_alpha_map.hg3", false, "picture exceeds the size limit"]]) {
    let message = "";
    const grown = await measured(name, async (page) => {
      if (canvas) {
        await page.evaluate("document.getElementById('canvas').click()");
        await until(page, "viewerState().busy === 0 && viewerState().names[0] === 'huge_canvas.png'", "the canvas view");
        await page.evaluate("viewerSelect(0, 0)");
      }
      const state = await until(page, idle, `${name} selected`);
      message = state.message;
    });
    if (!message.endsWith(`: ${phrase}`))
      fail(`${name}: "${message}", not the programs' "${phrase}"`);
    if (grown > REFUSAL_BOUND)
      fail(`${name}: the browser grew by ${mb(grown)}, over ${mb(REFUSAL_BOUND)}`);
    console.log(`viewer: ${name} refused; the browser grew by ${mb(grown)} (bound ${mb(REFUSAL_BOUND)})`);
  }

  // An entry of 3 GiB saved as a file, and in a ZIP of 5 GiB with the
  // entries after it.
  {
    const size = 3 * 1024 * MiB;
    let file = null, zip = null;
    const grown = await measured("huge_entry.zt", async (page) => {
      await until(page, idle, "the entry selected");
      file = await saveBy(browser, page, downloads, "#save-png", 300000);
      zip = await saveBy(browser, page, downloads, "#save-zip", 300000);
    });
    const fileSize = statSync(file.path).size;
    if (file.name !== "huge_entry+000+zeros.bin" || fileSize !== size || !allZeros(file.path))
      fail(`the 3 GiB entry saved as ${file.name}, ${fileSize} bytes, not ${size} zeros`);
    rmSync(file.path);
    const read = zipEntries(zip.path);
    // Past 4 GiB, the ZIP file's ZIP64 records tell the last entry's place.
    const want = [[String(size), "huge_entry+000+zeros.bin"], [String(2 * 1024 * MiB), "huge_entry+001+more zeros.bin"],
                  ["5", "huge_entry+002+after.txt"]];
    if (!read.ok || JSON.stringify(read.entries) !== JSON.stringify(want))
      fail(`${zip.name}: ${read.ok ? "" : "bad CRC; "}${JSON.stringify(read.entries)}`);
    rmSync(zip.path);
    if (grown > LARGE_ENTRY_BOUND)
      fail(`saving the 3 GiB entry, the browser grew by ${mb(grown)}, over ${mb(LARGE_ENTRY_BOUND)}`);
    console.log(`viewer: a 3 GiB entry saved as a file and in a ZIP of 5 GiB; the browser grew by ${mb(grown)} (bound ${mb(LARGE_ENTRY_BOUND)})`);
  }

  // Moving on from a large picture gives its memory back.
  {
    const { page } = await openViewer(browser, web, downloads);
    const before = browser.memory();
    await page.setFiles("#picker", [join(large, "large_alpha_map.hg3")]);
    const onShow = await until(page, "(() => { const s = viewerState(); return s.busy === 0 && s.shown ? s : null; })()", "the large alpha map on show");
    if (onShow.shown.width !== 8192)
      fail(`the large alpha map shows as ${JSON.stringify(onShow.shown)}`);
    await key(page, "ArrowDown");
    await until(page, "(() => { const s = viewerState(); return s.busy === 0 && s.shown && s.shown.width === 8 ? s : null; })()", "the small picture");
    // The memory of the worker that ended goes back as the browser frees it.
    const end = Date.now() + 10000;
    let grown = browser.memory() - before;
    while (grown > AFTER_LARGE_BOUND && Date.now() < end) {
      await sleep(200);
      grown = browser.memory() - before;
    }
    const decoder = (await page.evaluate("viewerMemory()")).bytes;
    if (grown > AFTER_LARGE_BOUND || decoder > DECODER_AFTER_LARGE)
      fail(`after the large picture, the browser holds ${mb(grown)} more (bound ${mb(AFTER_LARGE_BOUND)}), the decoder ${mb(decoder)} (bound ${mb(DECODER_AFTER_LARGE)})`);
    console.log(`viewer: after a picture of 256 MiB, the browser holds ${mb(grown)} more (bound ${mb(AFTER_LARGE_BOUND)}), ` +
                `the decoder ${mb(decoder)} (bound ${mb(DECODER_AFTER_LARGE)})`);
    await page.close();
  }

  // 50,000 entries: listed, then stepped through by the keys.
  {
    const { page } = await openViewer(browser, web, downloads);
    const started = Date.now();
    await page.setFiles("#picker", [join(large, "many_entries.zt")]);
    await until(page, "(() => { const s = viewerState(); return s.busy === 0 && s.positions === 50000 && s.selected ? s : null; })()", "50,000 entries listed");
    const listed = Date.now() - started;
    const steps = 100;
    const stepStarted = Date.now();
    for (let i = 1; i <= steps; ++i) {
      await key(page, "ArrowDown");
      await until(page, `viewerState().selected.position === ${i}`, `step ${i}`);
    }
    const step = (Date.now() - stepStarted) / steps;
    await key(page, "End");
    const last = await until(page, "viewerState().selected.position === 49999 && viewerState()", "the last entry");
    const rows = await page.evaluate("document.querySelectorAll('nav .row').length");
    if (last.selected.name !== "many_entries+49999+line49999.txt")
      fail(`End went to ${last.selected.name}`);
    if (listed > LIST_MS || step > STEP_MS)
      fail(`50,000 entries: listed in ${listed} ms (bound ${LIST_MS}), ${step.toFixed(1)} ms a step (bound ${STEP_MS})`);
    if (rows > 100)
      fail(`the list draws ${rows} rows`);
    console.log(`viewer: 50,000 entries listed in ${listed} ms, ${step.toFixed(1)} ms a step, ${rows} rows drawn`);
    await page.close();
  }
}
