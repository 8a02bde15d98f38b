// The viewer's checks, in headless Chromium: files chosen in the picker and
// dropped onto the page are listed under the programs' names; a saved PNG
// file holds the programs' pixels (read back by Pillow where Debian's
// python3-pil is installed); a saved ZIP file holds the programs' names
// (read by Python's zipfile); the hostile cases all end with a message or a
// picture while the page keeps answering and its memory stays bounded;
// the keys move between items and zoom; and no request leaves the page.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const PYTHON_WITH_PIL = "/usr/bin/python3";

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function until(page, expression, what, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(expression, timeout);
    if (value)
      return value;
    if (Date.now() > end)
      throw new Error(`the viewer did not get to: ${what}`);
    await sleep(50);
  }
}

export const idle = "(() => { const s = viewerState(); return s.busy === 0 ? s : null; })()";

export async function openViewer(browser, web, downloads) {
  const page = await browser.newPage();
  await page.start();
  await page.send("Performance.enable");
  await browser.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  const url = pathToFileURL(join(web, "index.html")).href;
  await page.goto(url);
  await until(page, "typeof viewerState === 'function'", "its script running");
  return { page, url };
}

// Clicks a button of the page and waits for the file it saves.
export async function saveBy(browser, page, downloads, selector, timeout = 60000) {
  const finished = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no download after ${selector}`)), timeout);
    let guid = null;
    browser.on((message) => {
      if (message.method === "Browser.downloadWillBegin")
        guid = message.params.guid;
      if (message.method === "Browser.downloadProgress" && message.params.state === "completed" &&
          (guid === null || message.params.guid === guid)) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  let name = null;
  browser.on((message) => {
    if (message.method === "Browser.downloadWillBegin")
      name = message.params.suggestedFilename;
  });
  await page.evaluate(`document.querySelector(${JSON.stringify(selector)}).click()`);
  await finished;
  await until(page, idle, "the end of saving");
  return { name, path: join(downloads, name) };
}

export async function key(page, key, code = key) {
  await page.send("Input.dispatchKeyEvent", { type: "keyDown", key, code, windowsVirtualKeyCode: 0 });
  await page.send("Input.dispatchKeyEvent", { type: "keyUp", key, code });
}

// Pixels of a BMP file as RGBA, 5-bit channels widened as PNG output does.
// The viewer lists and saves pictures as PNG files where the programs
// write BMP files.
function pngName(name) {
  return name.replace(/\.bmp$/, ".png");
}

export function bmpToRgba(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const offset = view.getUint32(10, true), width = view.getInt32(18, true), height = view.getInt32(22, true);
  const pixel = view.getUint16(28, true) / 8;
  const stride = Math.ceil((width * pixel) / 4) * 4;
  const out = new Uint8Array(width * height * 4);
  const widen = (v) => (v << 3) | (v >> 2);
  let alpha = false;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const p = offset + (height - 1 - y) * stride + x * pixel, o = 4 * (y * width + x);
      if (pixel === 1) {
        out.set([bytes[p], bytes[p], bytes[p], 255], o);
      } else if (pixel === 2) {
        const v = bytes[p] | (bytes[p + 1] << 8);
        out.set([widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31), 255], o);
      } else if (pixel === 3) {
        out.set([bytes[p + 2], bytes[p + 1], bytes[p], 255], o);
      } else {
        out.set([bytes[p + 2], bytes[p + 1], bytes[p], bytes[p + 3]], o);
        alpha = alpha || bytes[p + 3] !== 0;
      }
    }
  if (pixel === 4 && !alpha)
    for (let i = 3; i < out.length; i += 4)
      out[i] = 255;
  return { width, height, rgba: out };
}

function pngToRgba(path) {
  const script = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); " +
                 "sys.stdout.write('%d %d\\n' % im.size); sys.stdout.flush(); sys.stdout.buffer.write(im.convert('RGBA').tobytes())";
  const output = execFileSync(PYTHON_WITH_PIL, ["-c", script, path], { maxBuffer: 1 << 30 });
  const end = output.indexOf(10);
  const [width, height] = output.subarray(0, end).toString().split(" ").map(Number);
  return { width, height, rgba: output.subarray(end + 1) };
}

function hasPil() {
  try {
    execFileSync(PYTHON_WITH_PIL, ["-c", "import PIL"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

export function zipNames(path) {
  const script = "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); bad = z.testzip(); " +
                 "print('BAD ' + bad if bad else 'OK'); [print(n) for n in z.namelist()]";
  const lines = execFileSync("/usr/bin/python3", ["-c", script, path], { encoding: "utf8" }).trim().split("\n");
  return { ok: lines[0] === "OK", names: lines.slice(1) };
}

export async function checkViewer({ browser, web, inputs, hostile, runs, outputs, scratch, failures, checkRequests }) {
  const fail = (text) => failures.push(`viewer: ${text}`);
  const downloads = join(scratch, "downloads");
  mkdirSync(downloads, { recursive: true });
  const runOf = (input, canvas) => runs.find((run) => run.input === input && run.canvas === canvas);
  const size = readFileSync(join(web, "index.html")).length;
  if (size >= 400 * 1024)
    fail(`index.html is ${size} bytes, not under 400 KiB`);

  // Files chosen in the picker, then one dropped onto the page.
  {
    const { page, url } = await openViewer(browser, web, downloads);
    const chosen = ["sample.hg3", "many_frames.hg3", "entries.zt"];
    await page.setFiles("#picker", chosen.map((name) => join(inputs, name)));
    await until(page, "viewerState().files.length === 3 && viewerState().busy === 0 && viewerState().shown", "three files listed");
    const dropped = "depth16.hg3";
    const box = await page.evaluate("(() => { const r = document.getElementById('stage').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    const data = { items: [], files: [join(inputs, dropped)], dragOperationsMask: 1 };
    for (const type of ["dragEnter", "dragOver", "drop"])
      await page.send("Input.dispatchDragEvent", { type, x: box[0], y: box[1], data });
    await until(page, "viewerState().files.length === 4 && viewerState().busy === 0", "the dropped file listed");
    const state = await page.evaluate("viewerState()");
    // Every name the programs wrote is listed.
    for (const input of [...chosen, dropped]) {
      const run = runOf(input, false);
      for (const output of run.outputs)
        if (!state.names.includes(pngName(output.name)))
          fail(`${input}: ${output.name} is not listed (${state.names.join(", ")})`);
    }

    // The first picture is on show; the keys move and zoom.
    if (!state.shown || state.selected.name !== "sample+x8y4.png")
      fail(`the first picture is not on show: ${JSON.stringify(state.selected)}`);
    await key(page, "ArrowDown");
    await until(page, idle, "the next item");
    const next = await page.evaluate("viewerState()");
    if (next.selected.index !== 1)
      fail(`ArrowDown went to ${JSON.stringify(next.selected)}`);
    await key(page, "+", "Equal");
    const zoomed = await page.evaluate("viewerState().zoom");
    await key(page, "-", "Minus");
    await key(page, "-", "Minus");
    const smaller = await page.evaluate("viewerState().zoom");
    if (!(zoomed > next.zoom) || !(smaller < zoomed))
      fail(`+ and - zoom: ${next.zoom}, ${zoomed}, ${smaller}`);

    // A PNG file of every picture of three of them, against the
    // programs' BMP files.
    let pngs = 0;
    if (hasPil()) {
      for (const [fileIndex, input] of [[0, "sample.hg3"], [1, "many_frames.hg3"], [3, "depth16.hg3"]]) {
        const count = await page.evaluate(`viewerState().files[${fileIndex}].items`);
        for (let index = 0; index < count; ++index) {
          await page.evaluate(`viewerSelect(${fileIndex}, ${index})`);
          const s = await until(page, idle, "a selected item");
          if (!s.shown)
            continue;
          const saved = await saveBy(browser, page, downloads, "#save-png");
          if (saved.name !== s.selected.name)
            fail(`PNG saved as ${saved.name}, listed as ${s.selected.name}`);
          const run = runOf(input, false);
          const output = run.outputs.find((o) => pngName(o.name) === s.selected.name);
          const bmpName = output.name;
          const want = bmpToRgba(readFileSync(join(outputs, output.file)));
          const got = pngToRgba(saved.path);
          if (got.width !== want.width || got.height !== want.height || Buffer.compare(Buffer.from(got.rgba), Buffer.from(want.rgba)) !== 0)
            fail(`${saved.name}: its pixels differ from ${bmpName}`);
          rmSync(saved.path);
          ++pngs;
        }
      }
      console.log(`viewer: ${pngs} saved PNG files read back by Pillow`);
    } else {
      console.log("viewer: PNG files not read back (no python3-pil)");
    }

    // A ZIP file of each container holds the programs' names, pictures as PNG.
    for (const [fileIndex, input] of [[1, "many_frames.hg3"], [2, "entries.zt"]]) {
      await page.evaluate(`viewerSelect(${fileIndex}, 0)`);
      await until(page, idle, "a selected item");
      const saved = await saveBy(browser, page, downloads, "#save-zip");
      const zip = zipNames(saved.path);
      const want = runOf(input, false).outputs.map((o) => pngName(o.name)).sort();
      if (!zip.ok || JSON.stringify(zip.names.slice().sort()) !== JSON.stringify(want))
        fail(`${saved.name}: ${zip.ok ? "" : "bad CRC; "}names ${zip.names.join(", ")}, the programs' ${want.join(", ")}`);
      rmSync(saved.path);
    }

    // The canvas switch names and places pictures as rorerar-1.03 does.
    await page.evaluate("document.getElementById('canvas').click()");
    await until(page, "(() => { const s = viewerState(); return s.busy === 0 && s.names.includes('sample.png'); })()", "the canvas view");
    await page.evaluate("viewerSelect(0, 0)");
    const placed = await until(page, idle, "the picture on its canvas");
    if (placed.selected.name !== "sample.png" || !placed.shown || placed.shown.width !== 48 || placed.shown.height !== 32)
      fail(`the canvas view shows ${JSON.stringify(placed.selected)} at ${JSON.stringify(placed.shown)}`);
    checkRequests(page, [url], failures, "viewer");
  }

  // The hostile cases, all at once, then every item in turn by the keys.
  {
    const { page, url } = await openViewer(browser, web, downloads);
    await page.setFiles("#picker", hostile.map((name) => join(inputs, name)));
    await until(page, `viewerState().files.length === ${hostile.length} && viewerState().busy === 0`, "the hostile cases listed", 120000);
    const listed = await page.evaluate("viewerState()");
    const total = listed.files.reduce((n, f) => n + f.items, 0);
    await page.evaluate("document.querySelector('nav .item[data-index]').click()");
    let pictures = 0, messages = 0;
    for (let step = 0; step < total; ++step) {
      const s = await until(page, idle, "the end of an item", 60000);
      // A picture or an alpha map ends on show or as its message; a
      // broken item as its message.
      const item = s.selected;
      if (s.shown)
        ++pictures;
      else if (s.message)
        ++messages;
      else if (item.problem || item.kind === "picture" || item.kind === "alpha_map")
        fail(`${item.name} (${item.kind}) ended with neither a picture nor a message`);
      if (s.message && s.shown)
        fail(`${item.name} shows both a picture and ${s.message}`);
      if (step + 1 < total)
        await key(page, "ArrowDown");
    }
    const last = await until(page, idle, "the last item");
    if (last.selected.index + 1 !== listed.files[listed.files.length - 1].items)
      fail(`the keys did not reach the last item: ${JSON.stringify(last.selected)}`);
    const answers = await page.evaluate("1 + 1");
    const heap = (await page.metrics()).JSHeapUsedSize;
    const decoder = (await page.evaluate("viewerMemory()")).bytes;
    if (answers !== 2)
      fail("the page stopped answering after the hostile cases");
    if (heap > 64 * 1024 * 1024)
      fail(`the page's heap holds ${heap} bytes after the hostile cases`);
    if (decoder > 256 * 1024 * 1024)
      fail(`the worker's decoder holds ${decoder} bytes after the hostile cases`);
    console.log(`viewer: ${hostile.length} hostile cases, ${total} items: ${pictures} pictures, ${messages} messages; ` +
                `page heap ${(heap / 1048576).toFixed(1)} MiB, decoder memory ${(decoder / 1048576).toFixed(1)} MiB`);
    checkRequests(page, [url], failures, "viewer with the hostile cases");
  }
}
