// The browser tests of the web build:
//
//   node web/tests/run.mjs --source DIR --web OUT --chromium PATH --fixtures MAKE_WEB_FIXTURES
//        --rorerar PATH --rorerar-1.03 PATH --zadero PATH --rorerar-pack PATH --zadero-pack PATH
//        [--skip-build]
//
// builds the web version into OUT (web/build.sh), makes the fixtures (the
// test encoder's inputs, the hand-made inputs, the bundled samples, the
// hostile cases), runs the programs on each, and checks in headless
// Chromium that rorerar.js gives what the programs wrote and printed, that
// the viewer opens dropped and chosen files, saves PNG files and ZIP files
// under the programs' names, survives the hostile cases with bounded
// memory, holds the large inputs within named bounds, repacks as the
// repacking programs do, and that no request
// leaves either page.
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { Browser } from "./chromium.mjs";
import { checkViewer } from "./viewer_checks.mjs";
import { checkLargeInputs } from "./viewer_large_checks.mjs";
import { bmpToRgba } from "./viewer_checks.mjs";
import { checkViewerPage } from "./viewer_page_checks.mjs";
import { checkRepacking } from "./repack_checks.mjs";

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; ++i) {
    const key = argv[i].replace(/^--/, "");
    if (key === "skip-build")
      options[key] = true;
    else
      options[key] = argv[++i];
  }
  for (const required of ["source", "web", "chromium", "fixtures", "rorerar", "rorerar-1.03", "zadero", "rorerar-pack", "zadero-pack"])
    if (!options[required])
      throw new Error(`missing --${required}`);
  return options;
}

// A file name's bytes as rorerar.js names them: UTF-8 where they are, else
// each byte as the character of its value.
function nameOf(bytes) {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return bytes.toString("latin1");
  }
}

// Runs a program on one input in a folder of its own: the files it wrote
// (their names, and their paths as bytes) and the lines it printed.
function runProgram(program, inputPath, folder) {
  mkdirSync(folder, { recursive: true });
  const name = basename(inputPath);
  copyFileSync(inputPath, join(folder, name));
  const result = spawnSync(resolve(program), [name], { cwd: folder, encoding: "utf8" });
  if (result.error)
    throw result.error;
  const outputs = readdirSync(folder, { encoding: "buffer" })
    .filter((file) => file.toString() !== name)
    .map((file) => ({ name: nameOf(file), path: Buffer.concat([Buffer.from(folder + "/"), file]) }));
  const messages = result.stderr.split("\n").filter((line) => line !== "");
  return { outputs, messages };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const source = resolve(options.source);
  const web = resolve(options.web);
  if (!options["skip-build"])
    execFileSync("bash", [join(source, "web/build.sh"), web], { stdio: "inherit" });

  const scratch = mkdtempSync(join(tmpdir(), "kit-web-tests-"));
  const failures = [];
  let browser;
  try {
    // The inputs: everything of the kit's own making.
    const inputs = join(scratch, "inputs");
    const large = join(scratch, "large");
    execFileSync(options.fixtures, [inputs, large]);
    for (const sample of ["sample.hg3", "sample.zt"])
      copyFileSync(join(source, "examples", sample), join(inputs, sample));
    const hostileFolder = join(source, "tests/hostile/cases");
    const hostile = readdirSync(hostileFolder).sort();
    for (const name of hostile)
      copyFileSync(join(hostileFolder, name), join(inputs, name));
    const names = readdirSync(inputs).sort();

    // The programs' outputs, flat in one folder under unique names.
    const outputs = join(scratch, "outputs");
    mkdirSync(outputs);
    const runs = [];
    names.forEach((name, index) => {
      const zt = name.endsWith(".zt");
      const editions = zt ? [["zadero", options.zadero, false]]
                          : [["1.04", options.rorerar, false], ["1.03", options["rorerar-1.03"], true]];
      for (const [edition, program, canvas] of editions) {
        const folder = join(scratch, "runs", `${index}-${edition}`);
        const result = runProgram(program, join(inputs, name), folder);
        const run = { input: name, canvas, outputs: [], messages: result.messages };
        result.outputs.forEach((output, k) => {
          const file = `${index}-${edition}-${k}-${output.name.replace(/[^\w.+-]/g, "_")}`;
          copyFileSync(output.path, join(outputs, file));
          run.outputs.push({ name: output.name, file });
        });
        runs.push(run);
      }
    });

    const started = Date.now();
    browser = await Browser.launch(options.chromium);

    // The module, against the programs.
    {
      const page = await browser.newPage();
      await page.start();
      await page.send("Performance.enable");
      const url = pathToFileURL(join(source, "web/tests/module_page.html")).href;
      await page.goto(url);
      await page.setFiles("#module", [join(web, "rorerar.js")]);
      await page.setFiles("#inputs", names.map((name) => join(inputs, name)));
      await page.setFiles("#outputs", readdirSync(outputs).map((file) => join(outputs, file)));
      const result = await page.evaluate(`runModuleChecks(${JSON.stringify(runs)})`, 300000);
      failures.push(...result.failures.map((f) => `module: ${f}`));
      console.log(`module: ${result.counts.runs} runs, ${result.counts.pictures} pictures and maps, ` +
                  `${result.counts.files} files, ${result.counts.problems} messages checked`);
      checkRequests(page, [url, pathToFileURL(join(source, "web/tests/module_checks.js")).href], failures, "module page");
      console.log(`module checks: ${((Date.now() - started) / 1000).toFixed(1)} s`);
    }

    await checkRepacking({ browser, source, web, scratch, failures,
                           programs: { rorerar: options.rorerar, "rorerar-pack": options["rorerar-pack"], "zadero-pack": options["zadero-pack"] } });

    // The viewer.
    await checkViewer({ browser, web, inputs, names, hostile, runs, outputs, scratch, failures, checkRequests });
    await checkViewerPage({ browser, web, inputs, runs, outputs, scratch, failures, programs: { rorerar: options.rorerar }, bmpToRgba });
    console.log(`viewer checks: ${((Date.now() - started) / 1000).toFixed(1)} s in all`);
    await checkLargeInputs({ browser, web, large, scratch, failures });
    console.log(`checks of the large inputs: ${((Date.now() - started) / 1000).toFixed(1)} s in all`);
  } finally {
    if (browser)
      await browser.close();
    rmSync(scratch, { recursive: true, force: true });
  }
  for (const failure of failures)
    console.log(`FAIL ${failure}`);
  if (failures.length) {
    console.log(`${failures.length} failures`);
    process.exit(1);
  }
  console.log("all browser checks passed");
}

// Every request that the page made: only its own file and what it makes
// itself (blob: and data: URLs) may appear.
function checkRequests(page, own, failures, what) {
  for (const request of page.requests)
    if (!own.includes(request) && !request.startsWith("blob:") && !request.startsWith("data:"))
      failures.push(`${what}: a request left the page: ${request}`);
  for (const line of page.console)
    if (/Content Security Policy|Refused to/i.test(line))
      failures.push(`${what}: ${line}`);
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
