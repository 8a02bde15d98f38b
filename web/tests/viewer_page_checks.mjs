// The viewer's page as its users meet it, in headless Chromium: drops that
// overlap each keep their files; a picture of no pixels is refused for PNG
// as rorerar --png refuses it; names in Shift-JIS and with control
// characters are shown, told and stored in a ZIP as the programs do; every
// control is reached by Tab with a visible focus, and the keys work after
// each; quick switches, folders, the empty page, the toolbar, the status
// line and an HG-2 picture's line.
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { idle, key, openViewer, saveBy, sleep, until } from "./viewer_checks.mjs";

const pngName = (name) => name.replace(/\.bmp$/, ".png");

// A program's output name as bytes: what node read, UTF-8 where it was.
function nameBytes(name) {
  return /^[\u0000-\u00ff]*$/.test(name) && /[\u0080-\u00ff]/.test(name) ? Buffer.from(name, "latin1") : Buffer.from(name, "utf8");
}

// Each entry of a ZIP file as Python's zipfile reads it: its stored name's
// bytes, whether flag 11 (UTF-8) is set, and the UTF-8 name of its Unicode
// Path field (0x7075), if any.
function zipRecords(path) {
  const script = `
import sys, zipfile, struct, json
z = zipfile.ZipFile(sys.argv[1])
out = []
for i in z.infolist():
    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437') if i.orig_filename == i.filename else i.orig_filename.encode('cp437')
    unicode, extra = None, i.extra
    while len(extra) >= 4:
        kind, size = struct.unpack('<HH', extra[:4])
        if kind == 0x7075:
            unicode = extra[9:4 + size].decode('utf-8')
        extra = extra[4 + size:]
    out.append({'bytes': raw.hex(), 'utf8': bool(i.flag_bits & 0x800), 'unicode': unicode})
print(json.dumps({'ok': z.testzip() is None, 'entries': out}))`;
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, path], { encoding: "utf8" }));
}

async function drop(page, files) {
  const box = await page.evaluate("(() => { const r = document.getElementById('stage').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
  const data = { items: [], files, dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"])
    await page.send("Input.dispatchDragEvent", { type, x: box[0], y: box[1], data });
}

function pngRgba(path) {
  const script = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); " +
                 "sys.stdout.write('%d %d\\n' % im.size); sys.stdout.flush(); sys.stdout.buffer.write(im.convert('RGBA').tobytes())";
  const output = execFileSync("/usr/bin/python3", ["-c", script, path], { maxBuffer: 1 << 28 });
  const end = output.indexOf(10);
  return { size: output.subarray(0, end).toString(), rgba: output.subarray(end + 1) };
}

export async function checkViewerPage({ browser, web, inputs, runs, outputs, scratch, failures, programs, bmpToRgba }) {
  const fail = (text) => failures.push(`viewer page: ${text}`);
  const downloads = join(scratch, "downloads-page");
  mkdirSync(downloads, { recursive: true });
  const runOf = (input, canvas = false) => runs.find((run) => run.input === input && run.canvas === canvas);
  const exceptions = (page) => page.console.filter((line) => line.startsWith("exception"));

  // Two drops 5 ms apart: every file keeps its own items, pixels and names.
  {
    const { page } = await openViewer(browser, web, downloads);
    const first = ["depth8.hg3", "encoded_long_form.hg2", "entries.zt"], second = ["depth32.hg3", "across_left_top.hg3"];
    await drop(page, first.map((name) => join(inputs, name)));
    await sleep(5);
    await drop(page, second.map((name) => join(inputs, name)));
    const all = [...first, ...second];
    const state = await until(page, `(() => { const s = viewerState(); return s.busy === 0 && s.files.length === ${all.length} ? s : null; })()`, "both drops listed");
    if (JSON.stringify(state.files.map((f) => f.name)) !== JSON.stringify(all))
      fail(`the drops list ${state.files.map((f) => f.name).join(", ")}`);
    let at = 0, pictures = 0;
    for (const [fileIndex, input] of all.entries()) {
      const count = state.files[fileIndex].items;
      const names = state.names.slice(at, at + count);
      at += count;
      const want = runOf(input).outputs.map((o) => pngName(o.name)).sort();
      if (JSON.stringify(names.slice().sort()) !== JSON.stringify(want))
        fail(`${input} lists ${names.join(", ")}; the programs wrote ${want.join(", ")}`);
      if (input.endsWith(".zt"))
        continue;
      for (let index = 0; index < count; ++index) {
        await page.evaluate(`viewerSelect(${fileIndex}, ${index})`);
        const s = await until(page, idle, "a dropped item");
        const saved = await saveBy(browser, page, downloads, "#save-png");
        const output = runOf(input).outputs.find((o) => pngName(o.name) === saved.name);
        if (!output) {
          fail(`${input}: saved ${saved.name}, which the programs did not write (${s.selected.name})`);
          continue;
        }
        const want = bmpToRgba(readFileSync(join(outputs, output.file)));
        const got = pngRgba(saved.path);
        if (got.size !== `${want.width} ${want.height}` || Buffer.compare(got.rgba, Buffer.from(want.rgba)) !== 0)
          fail(`${saved.name}: its pixels differ from ${output.name}`);
        rmSync(saved.path);
        ++pictures;
      }
    }
    console.log(`viewer: two drops 5 ms apart, ${all.length} files, ${pictures} pictures saved and read back`);
    await page.close();
  }

  // A picture of no pixels: refused for PNG with rorerar --png's phrase,
  // and not counted in a ZIP.
  {
    const folder = join(scratch, "png-run");
    mkdirSync(folder, { recursive: true });
    copyFileSync(join(inputs, "no_pixels.hg3"), join(folder, "no_pixels.hg3"));
    const run = spawnSync(programs.rorerar, ["--png", "no_pixels.hg3"], { cwd: folder, encoding: "utf8" });
    const said = run.stderr.split("\n").filter(Boolean);
    const { page } = await openViewer(browser, web, downloads);
    await page.setFiles("#picker", [join(inputs, "no_pixels.hg3")]);
    await until(page, "viewerState().busy === 0 && viewerState().selected", "no_pixels.hg3 listed");
    await page.evaluate("document.getElementById('save-png').click()");
    const refused = await until(page, "viewerState().busy === 0 && viewerState().message && viewerState()", "the refusal");
    if (!said.includes(`no_pixels.hg3: ${refused.message}`))
      fail(`Save PNG of a picture of no pixels says "${refused.message}"; rorerar --png: ${said.join(" | ")}`);
    const zip = await saveBy(browser, page, downloads, "#save-zip");
    const status = await page.evaluate("viewerState().status");
    const records = zipRecords(zip.path);
    if (records.entries.length !== 0 || !status.startsWith("no_pixels.zip: 0 files; not written: ") ||
        !said.every((line) => status.includes(line.replace(/^no_pixels\.hg3: frame \d+, tag \d+: /, ""))))
      fail(`the ZIP of pictures of no pixels: ${records.entries.length} entries, "${status}"`);
    rmSync(zip.path);
    await page.close();
  }

  // Names: Shift-JIS shown as Japanese, control characters and the
  // right-to-left override escaped, where as the programs print it, and in
  // the ZIP the programs' bytes with the UTF-8 name beside them.
  {
    const { page } = await openViewer(browser, web, downloads);
    await page.setFiles("#picker", [join(inputs, "names.zt")]);
    const state = await until(page, "viewerState().busy === 0 && viewerState().selected && viewerState()", "names.zt listed");
    const shown = await page.evaluate("[...Array(4).keys()].map((i) => (viewerSelect(0, i), viewerState().selected.shownName))");
    const wantShown = ["names+000+アーカイブ表.txt", "names+001+アカ.txt", "names+002+esc\\x1B[31m\\xC2\\x83red.txt",
                       "names+003+abc\\xE2\\x80\\xAEtxt.exe"];
    if (JSON.stringify(shown) !== JSON.stringify(wantShown))
      fail(`names.zt shows ${JSON.stringify(shown)}`);
    // The damaged entries' where, as zadero printed it.
    const messages = runOf("names.zt").messages;
    for (const index of [1, 2]) {
      await page.evaluate(`viewerSelect(0, ${index})`);
      await until(page, idle, "a damaged entry");
      await page.evaluate("document.getElementById('save-png').click()");
      const s = await until(page, "viewerState().busy === 0 && viewerState().message && viewerState()", "its message");
      if (!messages.includes(`names.zt: ${s.message}`))
        fail(`entry ${index} says "${s.message}"; zadero: ${messages.join(" | ")}`);
    }
    const zip = await saveBy(browser, page, downloads, "#save-zip");
    const records = zipRecords(zip.path);
    const written = runOf("names.zt").outputs.map((o) => nameBytes(o.name).toString("hex")).sort();
    if (!records.ok || JSON.stringify(records.entries.map((e) => e.bytes).sort()) !== JSON.stringify(written))
      fail(`the ZIP's names are not zadero's bytes: ${JSON.stringify(records.entries)}`);
    const sjis = records.entries.find((e) => e.unicode !== null);
    if (!sjis || sjis.utf8 || sjis.unicode !== "names+000+アーカイブ表.txt" || records.entries.some((e) => e !== sjis && !e.utf8))
      fail(`the ZIP's Unicode Path fields: ${JSON.stringify(records.entries)}`);
    rmSync(zip.path);
    // Another legacy encoding reads the same bytes otherwise.
    await page.evaluate("(() => { const s = document.getElementById('encoding'); s.value = 'windows-1252'; s.dispatchEvent(new Event('change')); })()");
    const other = await until(page, "viewerState().busy === 0 && viewerState().names[0] !== 'names+000+アーカイブ表.txt' && viewerState()", "names in Windows-1252");
    if (other.names[0] !== "names+000+\u0192A\u0081[\u0192J\u0192C\u0192u\u2022_.txt")
      fail(`in Windows-1252, entry 0 is ${other.names[0]}`);
    if (state.files[0].items !== 4)
      fail(`names.zt lists ${state.files[0].items} entries`);
    await page.close();
  }

  // The empty page says what to do and has nothing to act on.
  // Revert, with no edit, stays disabled throughout.
  const controls = ["open", "canvas", "encoding", "zoom-fit", "zoom-1", "zoom-out", "zoom-in", "save-png", "save-zip", "replace",
                    "save-container"];
  {
    const { page } = await openViewer(browser, web, downloads);
    const empty = await page.evaluate(`(() => ({ hint: getComputedStyle(document.getElementById('empty')).display !== 'none' && document.getElementById('empty').textContent,
      canvas: getComputedStyle(document.getElementById('picture')).display,
      disabled: ${JSON.stringify(controls)}.filter((id) => document.getElementById(id).disabled) }))()`);
    if (!/Drop .* or choose them/.test(empty.hint) || empty.canvas !== "none")
      fail(`the empty page shows ${JSON.stringify(empty)}`);
    if (JSON.stringify(empty.disabled) !== JSON.stringify(["zoom-fit", "zoom-1", "zoom-out", "zoom-in", "save-png", "save-zip", "replace", "save-container"]))
      fail(`on the empty page, disabled: ${empty.disabled.join(", ")}`);

    // A folder: its files, where the browser gives them, else what to do.
    const folder = join(scratch, "a folder");
    mkdirSync(folder, { recursive: true });
    copyFileSync(join(inputs, "depth8.hg3"), join(folder, "depth8.hg3"));
    await drop(page, [folder]);
    const dropped = await until(page, "viewerState().busy === 0 && viewerState().files.length && viewerState()", "the folder dropped");
    const f = dropped.files[0];
    if (!(f.name === "depth8.hg3" && f.items > 0) && f.error !== "folders cannot be dropped; drop the files in it")
      fail(`a dropped folder: ${JSON.stringify(dropped.files)}`);
    console.log(`viewer: a dropped folder gives ${f.error ? `"${f.error}"` : "its files"}`);
    await page.close();
  }

  // Tab reaches every control with a visible focus; the keys work after
  // each; the toolbar keeps its place; quick switches raise nothing.
  {
    const { page } = await openViewer(browser, web, downloads);
    await page.setFiles("#picker", ["sample.hg3", "long.hg2", "many_frames.hg3"].map((name) => join(inputs, name)));
    await until(page, "viewerState().busy === 0 && viewerState().files.length === 3 && viewerState().shown", "three files");
    const place = `${JSON.stringify(controls)}.map((id) => Math.round(document.getElementById(id).getBoundingClientRect().x))`;
    const placed = await page.evaluate(place);
    const reached = [];
    for (let i = 0; i < controls.length + 2; ++i) {
      await page.send("Input.dispatchKeyEvent", { type: "keyDown", key: "Tab", code: "Tab", windowsVirtualKeyCode: 9 });
      await page.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Tab", code: "Tab", windowsVirtualKeyCode: 9 });
      reached.push(await page.evaluate(`(() => { const e = document.activeElement; const s = getComputedStyle(e);
        return (e.id || e.tagName.toLowerCase()) + (e.matches(':focus-visible') && s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 ? '' : ' (no visible focus)'); })()`));
    }
    const wantTabs = [...controls, "files", "summary"];
    if (JSON.stringify(reached) !== JSON.stringify(wantTabs))
      fail(`Tab reaches ${reached.join(", ")}`);

    for (const id of [...controls, "files"]) {
      await page.evaluate(`document.getElementById('${id}').focus()`);
      const before = await until(page, idle, "the page idle");
      await key(page, "ArrowDown");
      const after = await until(page, `viewerState().busy === 0 && viewerState().selected.position !== ${before.selected.position} && viewerState()`, `ArrowDown after ${id}`, 5000).catch(() => null);
      await key(page, "1");
      const zoomed = await page.evaluate("viewerState()");
      await key(page, "0");
      if (!after || after.selected.position !== before.selected.position + 1 || (after.shown && zoomed.zoom !== 1))
        fail(`after a focus on ${id}, ArrowDown and 1 did ${JSON.stringify([before.selected.position, after && after.selected.position, zoomed.zoom])}`);
      if (id === "encoding" && (await page.evaluate("document.getElementById('encoding').value")) !== "shift_jis")
        fail("ArrowDown on the encoding changed it");
      await key(page, "Home");
      await until(page, "viewerState().busy === 0 && viewerState().selected.position === 0", "Home");
    }
    // The HG-2 picture's line names "picture" once.
    await page.evaluate("viewerSelect(1, 0)");
    const hg2 = await until(page, idle, "the HG-2 picture");
    if ((hg2.info.match(/picture/g) || []).length !== 1)
      fail(`the HG-2 picture's line: ${hg2.info}`);
    await key(page, "1");
    await key(page, "0");
    if (JSON.stringify(await page.evaluate(place)) !== JSON.stringify(placed))
      fail(`the toolbar moved: ${placed} then ${await page.evaluate(place)}`);

    await page.evaluate("document.getElementById('canvas').click(); document.getElementById('canvas').click()");
    await until(page, idle, "two quick switches");
    await sleep(300);
    const switched = await until(page, idle, "the switches settled");
    if (exceptions(page).length || !switched.names.includes("sample+x8y4.png"))
      fail(`two quick switches: ${exceptions(page).join("; ")} ${switched.names[0]}`);

    // The status line tells the latest action.
    await saveBy(browser, page, downloads, "#save-zip");
    await page.setFiles("#picker", [join(inputs, "depth8.hg3")]);
    const latest = await until(page, "viewerState().busy === 0 && viewerState().files.length === 4 && viewerState()", "a fourth file");
    if (!latest.status.startsWith("Opening 1 file"))
      fail(`after a ZIP and a new file, the status line says "${latest.status}"`);
    await page.close();
  }
}
