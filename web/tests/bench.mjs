// The web build's benchmark: decode of a picture, inflation included, in
// headless Chromium against the native library's decode of it to RGBA,
// in the same run, interleaved round by round:
//
//   node web/tests/bench.mjs --chromium PATH --web OUT --native LIBRARY_DECODE --input FILE [--rounds N] [--repeats N]
//
// Prints the medians of both and their ratio, which the target keeps at
// 3 or less. With --pack RORERAR_PACK --edited PNG (the edited file of
// the input's first picture, under the name that rorerar gives it): the
// repacking instead, the module's replace() and save() against the whole
// rorerar-pack process, whose containers must be the same bytes.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Browser } from "./chromium.mjs";

const options = { rounds: "5", repeats: "5" };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2)
  options[argv[i].replace(/^--/, "")] = argv[i + 1];
for (const required of ["chromium", "web", options.pack ? "edited" : "native", "input"])
  if (!options[required])
    throw new Error(`missing --${required}`);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const here = dirname(fileURLToPath(import.meta.url));
const browser = await Browser.launch(options.chromium);
try {
  const page = await browser.newPage();
  await page.start();
  await page.goto(pathToFileURL(join(here, "module_page.html")).href);
  await page.setFiles("#module", [resolve(options.web, "rorerar.js")]);
  await page.setFiles("#inputs", [resolve(options.input)]);
  if (options.pack) {
    await benchRepack(page);
    process.exit(0);
  }
  const native = [], web = [];
  for (let round = 0; round < Number(options.rounds); ++round) {
    const lines = execFileSync(resolve(options.native), [resolve(options.input), options.repeats], { encoding: "utf8" });
    native.push(...lines.trim().split("\n").map(Number));
    web.push(...await page.evaluate(`timeDecodes(${JSON.stringify(basename(options.input))}, ${Number(options.repeats)})`, 600000));
  }
  const n = median(native), w = median(web);
  console.log(`decode of ${basename(options.input)} to RGBA, median of ${native.length}:`);
  console.log(`  native library  ${n.toFixed(1)} ms`);
  console.log(`  web (Chromium)  ${w.toFixed(1)} ms, inflation included`);
  console.log(`  ratio           ${(w / n).toFixed(2)} (target: 3 or less: ${w / n <= 3 ? "met" : "NOT met"})`);
} finally {
  await browser.close();
}

async function benchRepack(page) {
  await page.setFiles("#outputs", [resolve(options.edited)]);
  const out = mkdtempSync(join(tmpdir(), "kit-bench-repack-"));
  const native = [], web = [];
  let checked = "";
  try {
    for (let round = 0; round < Number(options.rounds); ++round) {
      for (let r = 0; r < Number(options.repeats); ++r) {
        rmSync(join(out, basename(options.input)), { force: true });
        const start = performance.now();
        execFileSync(resolve(options.pack), ["-q", "--from", dirname(resolve(options.edited)), "-o", out, resolve(options.input)]);
        native.push(performance.now() - start);
      }
      const result = await page.evaluate(`timeRepack(${JSON.stringify(basename(options.input))}, ${JSON.stringify(basename(options.edited))}, ${Number(options.repeats)})`, 600000);
      web.push(...result.times);
      const bytes = readFileSync(join(out, basename(options.input)));
      let h = 0x811c9dc5;
      for (const b of bytes)
        h = Math.imul(h ^ b, 16777619) >>> 0;
      checked = bytes.length === result.size && h === result.sum ? "the same bytes" : "DIFFERENT bytes";
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
  const n = median(native), w = median(web);
  console.log(`repacking of ${basename(options.input)} with ${basename(options.edited)}, median of ${native.length}:`);
  console.log(`  rorerar-pack    ${n.toFixed(1)} ms, the whole process`);
  console.log(`  web (Chromium)  ${w.toFixed(1)} ms, replace() and save(); ${checked} as rorerar-pack's`);
  console.log(`  ratio           ${(w / n).toFixed(2)} (target: 3 or less: ${w / n <= 3 ? "met" : "NOT met"})`);
}
