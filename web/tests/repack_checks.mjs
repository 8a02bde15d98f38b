// Repacking in the module against rorerar-pack and zadero-pack: the same
// edits (an edited PNG file for the 32-bit picture, an edited BMP file for
// the 24-bit one, another PNG file for an embedded one, a ZT entry) given
// to the module's replace() and to the programs; the saved containers must
// be the programs' byte for byte, and reopened they show the edits. A
// refused file throws the phrase that the program prints for it. The
// viewer does the same through Replace… and a drop on the picture, and its
// Save container gives the program's container; reverted, the original.
import { deflateSync } from "node:zlib";
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { idle, openViewer, saveBy, until } from "./viewer_checks.mjs";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  for (let k = 0; k < 8; ++k)
    n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
  return n >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes)
    c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// An 8-bit RGBA PNG file of the pixels, top row first.
export function rgbaPng(width, height, rgba) {
  const rows = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; ++y)
    Buffer.from(rgba.subarray(y * width * 4, (y + 1) * width * 4)).copy(rows, y * (width * 4 + 1) + 1);
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
                        chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

// Runs a repacking program on input with the edited files (name, bytes)
// under a folder of their own: the repacked bytes, or null, and the lines
// printed.
export function runPack(program, input, edits, folder, extra = []) {
  const from = join(folder, "from"), out = join(folder, "out");
  mkdirSync(from, { recursive: true });
  mkdirSync(out, { recursive: true });
  const name = input.split("/").pop();
  copyFileSync(input, join(folder, name));
  for (const [file, bytes] of edits)
    writeFileSync(join(from, file), bytes);
  const result = spawnSync(resolve(program), ["-q", ...extra, "--from", from, "-o", out, name], { cwd: folder, encoding: "utf8" });
  if (result.error)
    throw result.error;
  let bytes = null;
  try {
    bytes = readFileSync(join(out, name));
  } catch {}
  return { bytes, messages: result.stderr.split("\n").filter((line) => line !== "") };
}

export async function checkRepacking({ browser, source, web, scratch, failures, programs }) {
  const fail = (text) => failures.push(`repacking: ${text}`);
  const folder = join(scratch, "repack");
  mkdirSync(folder, { recursive: true });
  const hg3 = join(source, "examples/sample.hg3"), zt = join(source, "examples/sample.zt");

  // The edits: each picture's pixels turned about (the 32-bit one's alpha
  // too), an embedded PNG file replaced by the edited picture's.
  const picture = { width: 32, height: 24 }, rgba = new Uint8Array(32 * 24 * 4);
  for (let i = 0; i < rgba.length; ++i)
    rgba[i] = (i * 37 + (i >> 7)) & 255;
  const png = rgbaPng(picture.width, picture.height, rgba);
  // The program's own BMP file of the 24-bit picture, its pixel bytes
  // inverted (rows padded to 4 bytes: the padding too, which no reader takes).
  const written = join(folder, "written");
  mkdirSync(written, { recursive: true });
  copyFileSync(hg3, join(written, "sample.hg3"));
  spawnSync(resolve(programs.rorerar), ["sample.hg3"], { cwd: written });
  const bmp = readFileSync(join(written, "sample+001+000.bmp"));
  const offset = bmp.readUInt32LE(10);
  for (let i = offset; i < bmp.length; ++i)
    bmp[i] ^= 0xff;
  const text = Buffer.from("replaced, and longer than the entry it replaces\n");
  const opaqueless = rgbaPng(21, 12, new Uint8Array(21 * 12 * 4).fill(128));
  // Frame 0's picture and alpha map in a new size, one after the other.
  const smaller = rgbaPng(16, 12, rgba.subarray(0, 16 * 12 * 4));
  const grey = rgbaPng(16, 12, new Uint8Array(16 * 12 * 4).map((_, i) => (i % 4 === 3 ? 255 : (i >> 2) * 5 & 255)));
  const cases = {
    level: 9,
    hg3: { input: "sample.hg3", edits: [["+x8y4.png", png], ["+001+000.bmp", bmp], ["+002+x8y4.png", png]] },
    zt: { input: "sample.zt", edits: [["+000+readme.txt", text]] },
    refused: { input: "sample.hg3", edits: [["+001+000.png", opaqueless]] },
    resized: { input: "sample.hg3", edits: [["+x8y4.png", smaller], ["+001+x8y4.png", grey]] },
  };
  const viewerEdits = [["+x8y4.png", png], ["+001+000.bmp", bmp]];
  const native = {
    viewer: runPack(programs["rorerar-pack"], hg3, viewerEdits.map(([n, b]) => ["sample" + n, b]), join(folder, "viewer")),
    hg3: runPack(programs["rorerar-pack"], hg3, cases.hg3.edits.map(([n, b]) => ["sample" + n, b]), join(folder, "hg3"), ["--level", "9"]),
    zt: runPack(programs["zadero-pack"], zt, cases.zt.edits.map(([n, b]) => ["sample" + n, b]), join(folder, "zt"), ["--level", "9"]),
    refused: runPack(programs["rorerar-pack"], hg3, cases.refused.edits.map(([n, b]) => ["sample" + n, b]), join(folder, "refused")),
    resized: runPack(programs["rorerar-pack"], hg3, cases.resized.edits.map(([n, b]) => ["sample" + n, b]), join(folder, "resized")),
  };
  for (const which of ["hg3", "zt", "viewer", "resized"])
    if (!native[which].bytes)
      fail(`the program wrote no ${which} container: ${native[which].messages.join("; ")}`);
  if (native.refused.bytes || native.refused.messages.length !== 1)
    fail(`the program took the refused file: ${native.refused.messages.join("; ")}`);

  const page = await browser.newPage();
  await page.start();
  await page.goto(pathToFileURL(join(source, "web/tests/module_page.html")).href);
  await page.setFiles("#module", [join(web, "rorerar.js")]);
  await page.setFiles("#inputs", [hg3, zt]);
  const files = [];
  for (const [key, run] of Object.entries(cases)) {
    if (key === "level")
      continue;
    for (const [name, bytes] of run.edits) {
      const path = join(folder, `${key}${name}`);
      writeFileSync(path, bytes);
      files.push(path);
    }
    if (native[key].bytes) {
      writeFileSync(join(folder, `${key}.native`), native[key].bytes);
      files.push(join(folder, `${key}.native`));
    }
  }
  await page.setFiles("#outputs", files);
  const result = await page.evaluate(`runRepackChecks(${JSON.stringify({ cases, refusal: native.refused.messages[0] || "", rgba: Array.from(rgba) })})`);
  failures.push(...result.failures.map((f) => `repacking: ${f}`));
  console.log(`repacking: ${result.checked} containers byte for byte as the programs'`);
  await page.close();
  await checkViewerRepacking({ browser, web, folder, hg3, refusal: native.refused.messages[0] || "", native: native.viewer.bytes, fail });
}

async function checkViewerRepacking({ browser, web, folder, hg3, refusal, native, fail }) {
  const downloads = join(folder, "downloads");
  mkdirSync(downloads, { recursive: true });
  const { page } = await openViewer(browser, web, downloads);
  await page.setFiles("#picker", [hg3]);
  await until(page, "viewerState().busy === 0 && viewerState().shown", "sample.hg3 listed");
  const names = (await page.evaluate("viewerState()")).names;
  const select = async (name) => {
    await page.evaluate(`viewerSelect(0, ${names.indexOf(name)})`);
    return until(page, idle, `${name} selected`);
  };
  // The 32-bit picture by Replace…, the 24-bit one by a drop on the picture.
  await select("sample+x8y4.png");
  await page.setFiles("#replace-picker", [join(folder, "hg3+x8y4.png")]);
  await until(page, "viewerState().busy === 0 && viewerState().edited[0].length === 1 && viewerState().shown", "the picture replaced");
  await select("sample+001+000.png");
  const box = await page.evaluate("(() => { const r = document.getElementById('stage').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
  const drop = async (path) => {
    const data = { items: [], files: [path], dragOperationsMask: 1 };
    for (const type of ["dragEnter", "dragOver", "drop"])
      await page.send("Input.dispatchDragEvent", { type, x: box[0], y: box[1], data });
  };
  await drop(join(folder, "refused+001+000.png"));
  const refused = await until(page, "viewerState().busy === 0 && viewerState().message ? viewerState() : null", "the refusal shown");
  const reason = refusal.slice(refusal.indexOf(".png: ") + 6);
  if (!reason || !refused.message.endsWith(": " + reason))
    fail(`the viewer says "${refused.message}", the program "${refusal}"`);
  await drop(join(folder, "hg3+001+000.bmp"));
  const state = await until(page, "viewerState().busy === 0 && viewerState().edited[0].length === 2 ? viewerState() : null", "the dropped file taken");
  if (state.files.length !== 1)
    fail(`a drop on the picture opened ${state.files.length} files`);
  const rows = await page.evaluate("document.querySelectorAll('#rows .item.edited').length");
  if (rows !== 2)
    fail(`${rows} rows marked edited`);
  const saved = await saveBy(browser, page, downloads, "#save-container");
  if (saved.name !== "sample.hg3" || !native || !readFileSync(saved.path).equals(native))
    fail(`Save container gave ${saved.name}, not the program's container`);
  rmSync(saved.path);
  // Both reverted: the original.
  for (const name of ["sample+001+000.png", "sample+x8y4.png"]) {
    await select(name);
    await page.evaluate("document.getElementById('revert').click()");
    await until(page, `viewerState().busy === 0 && !viewerState().edited[0].includes(${names.indexOf(name)})`, `${name} reverted`);
  }
  const original = await saveBy(browser, page, downloads, "#save-container");
  if (!readFileSync(original.path).equals(readFileSync(hg3)))
    fail("reverted, Save container did not give the original");
  await page.close();
}
