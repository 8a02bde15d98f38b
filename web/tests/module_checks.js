// Checks of rorerar.js against the programs' outputs, run inside the page
// by web/tests/run.mjs: every picture and alpha map of every input, in both
// placements, against the programs' BMP files, and every embedded file and
// ZT entry against the files the programs wrote; every damaged item's
// message against the programs' messages.
"use strict";

function filesOf(id) {
  const map = new Map();
  for (const file of document.getElementById(id).files)
    map.set(file.name, file);
  return map;
}

let loaded = null;
async function loadModule() {
  if (!loaded) {
    const file = document.getElementById("module").files[0];
    loaded = import(URL.createObjectURL(file));
  }
  return loaded;
}

// The pixels of a BMP file as the programs write them (8, 16, 24 or 32 bits,
// bottom-up rows padded to 4 bytes), top row first, one entry of up to 4
// channel values per pixel: grey, 5-bit red, green and blue, or red, green,
// blue and alpha.
function readBmp(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes[0] !== 0x42 || bytes[1] !== 0x4d)
    throw new Error("not a BMP file");
  const offset = view.getUint32(10, true);
  const width = view.getInt32(18, true);
  const height = view.getInt32(22, true);
  const bits = view.getUint16(28, true);
  const pixel = bits / 8;
  const stride = Math.ceil((width * pixel) / 4) * 4;
  const channels = [];
  let alphaSeen = false;
  for (let y = 0; y < height; ++y) {
    const row = offset + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x) {
      const p = row + x * pixel;
      if (pixel === 1) {
        channels.push([bytes[p]]);
      } else if (pixel === 2) {
        const v = bytes[p] | (bytes[p + 1] << 8);
        channels.push([(v >> 10) & 31, (v >> 5) & 31, v & 31]);
      } else if (pixel === 3) {
        channels.push([bytes[p + 2], bytes[p + 1], bytes[p]]);
      } else {
        channels.push([bytes[p + 2], bytes[p + 1], bytes[p], bytes[p + 3]]);
        alphaSeen = alphaSeen || bytes[p + 3] !== 0;
      }
    }
  }
  // A 32-bit picture whose fourth bytes are all 0 is opaque.
  if (pixel === 4 && !alphaSeen)
    for (const c of channels)
      c[3] = 255;
  return { width, height, pixel, channels };
}

// "" when the ImageData holds the BMP's pixels, else what differs first.
function comparePixels(image, bmp) {
  if (image.width !== bmp.width || image.height !== bmp.height)
    return `size ${image.width}x${image.height}, the BMP file ${bmp.width}x${bmp.height}`;
  const d = image.data;
  for (let i = 0; i < bmp.channels.length; ++i) {
    const c = bmp.channels[i];
    let want;
    if (bmp.pixel === 1)
      want = [c[0], c[0], c[0], 255];
    else if (bmp.pixel === 2)
      want = [c[0], c[1], c[2], 255];
    else if (bmp.pixel === 3)
      want = [c[0], c[1], c[2], 255];
    else
      want = c;
    const got = [d[4 * i], d[4 * i + 1], d[4 * i + 2], d[4 * i + 3]];
    // 5-bit channels compare as 5-bit values; their widening is checked
    // too: the low bits repeat the high ones.
    if (bmp.pixel === 2) {
      for (let k = 0; k < 3; ++k) {
        if (got[k] >> 3 !== want[k] || (got[k] & 7) !== want[k] >> 2)
          return `pixel ${i}: ${got} for 5-bit ${want}`;
      }
      if (got[3] !== 255)
        return `pixel ${i}: alpha ${got[3]}`;
      continue;
    }
    for (let k = 0; k < 4; ++k)
      if (got[k] !== want[k])
        return `pixel ${i}: ${got}, the BMP file ${want}`;
  }
  return "";
}

function sameBytes(a, b) {
  if (a.length !== b.length)
    return false;
  for (let i = 0; i < a.length; ++i)
    if (a[i] !== b[i])
      return false;
  return true;
}

// runs: [{ input, canvas, outputs: [{ name, file }], messages: [lines] }]
// Returns the list of failures, empty when every check passed, and counts.
async function runModuleChecks(runs) {
  const { open } = await loadModule();
  const inputs = filesOf("inputs");
  const outputs = filesOf("outputs");
  const failures = [];
  const counts = { runs: 0, pictures: 0, files: 0, problems: 0 };
  for (const run of runs) {
    ++counts.runs;
    const fail = (text) => failures.push(`${run.input} (${run.canvas ? "1.03" : "1.04"}): ${text}`);
    const bytes = new Uint8Array(await inputs.get(run.input).arrayBuffer());
    const stem = run.input.replace(/\.[^.]*$/, "");
    const written = new Map(run.outputs.map((o) => [o.name, o.file]));
    const messages = new Set(run.messages);
    const expectMessage = (where, phrase) => {
      const line = where ? `${run.input}: ${where}: ${phrase}` : `${run.input}: ${phrase}`;
      if (!messages.delete(line))
        fail(`message "${line}" which the program did not print`);
      ++counts.problems;
    };
    let container;
    try {
      // The programs' limits, where the viewer's are a browser tab's.
      container = await open(bytes, { canvas: run.canvas, name: run.input, max_picture_bytes: 2 ** 32 - 1, max_entry_bytes: 2 ** 32 });
    } catch (error) {
      expectMessage("", error.message);
      continue;
    }
    for (let i = 0; i < container.items.length; ++i) {
      const item = container.items[i];
      const name = stem + item.name + item.extension;
      if (item.kind === "problem" || item.problem) {
        expectMessage(item.where, item.problem);
        if (written.has(name))
          fail(`${item.where} is broken, but the program wrote ${name}`);
        continue;
      }
      if (item.kind === "embedded_file" && item.extension === "") {
        if (written.has(name))
          fail(`${item.where}: the program wrote ${name}`);
        continue;
      }
      try {
        if (item.kind === "picture" || item.kind === "alpha_map") {
          const image = await container.decode(i);
          ++counts.pictures;
          if (!written.has(name)) {
            fail(`${item.where}: decoded, but the program wrote no ${name}`);
            continue;
          }
          const bmp = readBmp(new Uint8Array(await outputs.get(written.get(name)).arrayBuffer()));
          const difference = comparePixels(image, bmp);
          if (difference)
            fail(`${name}: ${difference}`);
        } else {
          const got = await container.bytes(i);
          ++counts.files;
          if (!written.has(name)) {
            fail(`${item.where}: bytes, but the program wrote no ${name}`);
            continue;
          }
          const want = new Uint8Array(await outputs.get(written.get(name)).arrayBuffer());
          if (!sameBytes(got, want))
            fail(`${name}: ${got.length} bytes differ from the program's ${want.length}`);
        }
        written.delete(name);
      } catch (error) {
        if (!(error instanceof Error) || error.where !== item.where)
          fail(`${item.where}: ${error && error.stack}`);
        expectMessage(item.where, error.message);
      }
    }
    for (const name of written.keys())
      if (!container.items.some((item) => stem + item.name + item.extension === name && !item.problem))
        fail(`the program wrote ${name}, which no item names`);
    for (const line of messages)
      fail(`the program printed "${line}", which no item gave`);
    container.close();
  }
  return { failures, counts };
}

// For the benchmark: the milliseconds of each of repeats decodes of the
// first item of the input name, inflation included, after one to warm up.
async function timeDecodes(name, repeats) {
  const { open } = await loadModule();
  const file = filesOf("inputs").get(name);
  const container = await open(new Uint8Array(await file.arrayBuffer()), { name });
  await container.decode(0);
  const times = [];
  for (let r = 0; r < repeats; ++r) {
    const start = performance.now();
    const image = await container.decode(0);
    times.push(performance.now() - start);
    if (image.width * image.height * 4 !== image.data.length)
      throw new Error("a decode gave the wrong size");
  }
  container.close();
  return times;
}

// For web/tests/repack_checks.mjs: the edits given to replace(), the saved
// containers against the programs' ("<case>.native" among the outputs),
// reopened to show the edits; the refused file's message against the
// program's line; a picture in a new size kept until its frame's alpha map
// comes in it too; reverted, the container is the original again.
async function runRepackChecks({ cases, refusal, rgba }) {
  const { open } = await loadModule();
  const inputs = filesOf("inputs");
  const outputs = filesOf("outputs");
  const failures = [];
  let checked = 0;
  const read = async (file) => new Uint8Array(await file.arrayBuffer());
  const indexOf = (container, name) => container.items.findIndex((item) => item.name + item.extension === name ||
                                                                         item.name + ".png" === name || item.name + ".bmp" === name);
  for (const key of ["hg3", "zt", "refused", "resized"]) {
    const run = cases[key];
    const fail = (text) => failures.push(`${key}: ${text}`);
    const original = await read(inputs.get(run.input));
    const options = { name: run.input, level: key === "hg3" || key === "zt" ? cases.level : undefined };
    const container = await open(original, options);
    try {
      for (const [n, [name]] of run.edits.entries()) {
        const pending = await container.replace(indexOf(container, name), await read(outputs.get(key + name)));
        if (key !== "resized" || n > 0) {
          if (pending)
            fail(`${name}: ${pending}`);
          continue;
        }
        let unsaved = null;
        await container.save().catch((error) => (unsaved = error.message));
        if (!pending || !/^picture size is not that of its frame's other pictures \(16 x 12/.test(pending) || unsaved !== pending)
          fail(`the picture alone in its new size: "${pending}", save() "${unsaved}"`);
      }
      if (key === "refused") {
        fail("the refused file was taken");
        continue;
      }
    } catch (error) {
      if (key !== "refused")
        fail(`refused: ${error.message}`);
      else if (!refusal.endsWith(": " + error.message))
        fail(`"${error.message}", the program "${refusal}"`);
      if (JSON.stringify(container.edited) !== "[]")
        fail(`edited after a refusal: ${container.edited}`);
      continue;
    }
    const saved = await container.save();
    const native = await read(outputs.get(key + ".native"));
    if (!sameBytes(saved, native))
      fail(`saved ${saved.length} bytes differ from the program's ${native.length}`);
    else
      ++checked;
    const reopened = await open(saved, options);
    if (key === "resized") {
      if (reopened.items[0].width !== 16 || reopened.items[1].height !== 12)
        fail(`reopened, frame 0 is ${reopened.items[0].width} x ${reopened.items[0].height}`);
    } else if (key === "hg3") {
      const image = await reopened.decode(indexOf(reopened, "+x8y4.png"));
      if (!sameBytes(image.data, rgba))
        fail("the reopened picture is not the edited PNG file's");
      const file = await reopened.bytes(indexOf(reopened, "+002+x8y4.png"));
      if (!sameBytes(file, await read(outputs.get("hg3+002+x8y4.png"))))
        fail("the reopened embedded file is not the edited one");
    } else {
      const entry = await reopened.bytes(0);
      if (!sameBytes(entry, await read(outputs.get("zt+000+readme.txt"))))
        fail("the reopened entry is not the edited one");
    }
    reopened.close();
    for (const index of container.edited)
      await container.revert(index);
    if (!sameBytes(await container.save(), original))
      fail("reverted, the saved container is not the original");
    container.close();
  }
  return { failures, checked };
}

// For the benchmark: the milliseconds of each of repeats repackings of the
// input name with the edited file edit for its first item (replace, then
// save), after one to warm up, and the saved container's bytes.
async function timeRepack(name, edit, repeats) {
  const { open } = await loadModule();
  const container = await open(new Uint8Array(await filesOf("inputs").get(name).arrayBuffer()), { name });
  const bytes = new Uint8Array(await filesOf("outputs").get(edit).arrayBuffer());
  const times = [];
  let saved = null;
  for (let r = 0; r <= repeats; ++r) {
    await container.revert(0);
    const start = performance.now();
    await container.replace(0, bytes);
    saved = await container.save();
    if (r)
      times.push(performance.now() - start);
  }
  container.close();
  return { times, size: saved.length, sum: fnv(saved) };
}

function fnv(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i)
    h = Math.imul(h ^ bytes[i], 16777619) >>> 0;
  return h;
}
