// The viewer's page: files in, items listed, one picture on show, PNG and
// ZIP files out, items replaced by edited files and the container saved. Opening, decoding and encoding run in the worker, whose
// source (rorerar.js and the encoders) is in the page as text.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const workerUrl = URL.createObjectURL(new Blob([$("worker-source").textContent], { type: "text/javascript" }));

  // Past this much WebAssembly memory the worker is ended once it has
  // nothing to do, and the next request starts a new one: a module's memory
  // only grows, and this gives back what a large item took.
  const RESTART_BYTES = 64 * 1024 * 1024;

  // Requests to the worker, each answered once; the progress of a request
  // goes to its handler on the way.
  let nextId = 1;
  const waiting = new Map();
  let worker = null, restartDue = false;
  function startWorker() {
    worker = new Worker(workerUrl);
    worker.onmessage = answer;
    // A worker that fails as a whole fails what it was asked; the next
    // request gets a new one.
    worker.onerror = (event) => {
      event.preventDefault();
      stopWorker();
      for (const entry of waiting.values())
        entry.reject(new Error(event.message || "the decoder stopped"));
      waiting.clear();
    };
  }
  function stopWorker() {
    if (worker)
      worker.terminate();
    worker = null;
    restartDue = false;
  }
  function answer(event) {
    const message = event.data;
    const entry = waiting.get(message.id);
    if (!entry)
      return;
    if (message.progress !== undefined) {
      entry.onProgress(message.progress);
      return;
    }
    waiting.delete(message.id);
    // A worker that holds edits keeps them: a new one would repack again.
    if (message.memory > RESTART_BYTES && !files.some((f) => f.edits.size))
      restartDue = true;
    if (restartDue && !waiting.size)
      stopWorker();
    if (message.error !== undefined)
      entry.reject(new Error(message.error));
    else
      entry.resolve(message.result);
  }
  function ask(op, fields, handlers = {}) {
    if (!worker)
      startWorker();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject, onProgress: handlers.onProgress || (() => {}) });
      worker.postMessage({ op, id, ...fields });
    });
  }

  // The status line tells the latest action: an earlier one that ends
  // later leaves it alone.
  let busyCount = 0, latestAction = 0;
  function status(text) {
    ++latestAction;
    $("status").textContent = text;
  }
  async function busy(what, work) {
    const started = performance.now();
    const mine = ++latestAction;
    let detail = "";
    ++busyCount;
    const show = () => {
      if (mine !== latestAction)
        return;
      const seconds = ((performance.now() - started) / 1000).toFixed(1);
      $("status").textContent = `${what}${detail ? " – " + detail : ""} (${seconds} s)`;
    };
    $("status").textContent = what;
    const timer = setInterval(show, 250);
    try {
      return await work((text) => { detail = text; });
    } finally {
      clearInterval(timer);
      --busyCount;
      if (mine === latestAction)
        $("status").textContent = `${what}: done in ${((performance.now() - started) / 1000).toFixed(1)} s`;
    }
  }

  // Every file keeps the number it was given when it came, whatever else
  // comes or goes: the worker knows it by that number.
  let nextFile = 1;
  // edits: the edited files by item (Blobs), of version editVersion, which
  // the worker takes again whenever it opens the file anew.
  const files = []; // { id, file, name, shownName, stem, zt, listing, error, generation, edits, editVersion }
  const byId = new Map();
  let selected = null; // { file, index }
  let canvasMode = false;
  let encoding = $("encoding").value;
  let generation = 0; // of the listings wanted: the placement and the encoding
  let zoom = "fit";
  let shown = null; // { width, height } of the picture on show
  let showing = 0; // the newest selection, whose picture may be drawn

  function stemOf(name) {
    return name.replace(/\.[^.\\/]*$/, "");
  }

  async function kindOf(file) {
    let head;
    try {
      head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
    } catch {
      return "unreadable"; // a folder, or a file that went away
    }
    const magic = String.fromCharCode(...head);
    if (magic === "HG-3" || magic === "HG-2")
      return "container";
    if (/\.zt$/i.test(file.name))
      return "zt";
    return "unknown";
  }

  function fields(entry) {
    return { file: entry.id, blob: entry.file, name: entry.name, canvas: canvasMode, zt: entry.zt, stem: entry.stem, encoding,
             edits: [...entry.edits], editVersion: entry.editVersion };
  }

  // Lists the file as the current placement and encoding want it; an
  // answer for earlier ones is dropped.
  async function list(entry) {
    const wanted = generation;
    try {
      const listing = await ask("list", fields(entry));
      if (wanted !== generation || !byId.has(entry.id))
        return;
      entry.listing = listing;
      entry.shownName = listing.shownFileName;
      entry.error = null;
    } catch (error) {
      if (wanted !== generation)
        return;
      entry.listing = null;
      entry.error = error.message;
    }
    entry.generation = wanted;
  }

  // Files in the order they came, numbered before anything is awaited, so
  // that drops that overlap each keep their own.
  async function addFiles(sources) {
    const added = sources.map(({ file, error }) => {
      const entry = { id: nextFile++, file, name: file ? file.name : error.name, shownName: null,
                      stem: stemOf(file ? file.name : error.name), zt: false, listing: null,
                      error: error ? error.message : null, generation: -1, pending: !error,
                      edits: new Map(), editVersion: 0 };
      files.push(entry);
      byId.set(entry.id, entry);
      return entry;
    });
    renderList();
    await busy(`Opening ${added.length} file${added.length === 1 ? "" : "s"}`, async () => {
      for (const entry of added) {
        if (entry.pending) {
          const kind = await kindOf(entry.file);
          entry.zt = kind === "zt";
          if (kind === "unknown")
            entry.error = "what's this?";
          else if (kind === "unreadable")
            entry.error = "could not read the file";
          else
            await list(entry);
          entry.pending = false;
        }
        scheduleRender();
      }
    });
    renderList();
    if (!selected) {
      const first = added.find((entry) => entry.listing && entry.listing.items.length);
      if (first)
        select(first.id, 0);
    }
  }

  function describeItem(item) {
    const parts = [];
    if (item.kind === "picture")
      parts.push(`picture ${item.width}×${item.height}, ${item.bytesPerPixel * 8} bits`);
    else if (item.kind === "alpha_map")
      parts.push(`alpha map ${item.width}×${item.height}`);
    else if (item.kind === "embedded_file")
      parts.push(item.extension ? `${item.extension.slice(1).toUpperCase()} file, ${item.size} bytes` : `file of unknown type, ${item.size} bytes (not written)`);
    else if (item.kind === "entry")
      parts.push(`${item.size} bytes (${item.packedSize} packed)`);
    if ((item.kind === "picture" || item.kind === "alpha_map") && (item.offsetX || item.offsetY || item.canvasWidth))
      parts.push(`at ${item.offsetX},${item.offsetY} on ${item.canvasWidth}×${item.canvasHeight}`);
    return parts.join(", ");
  }

  // ---- The list: rows of fixed heights, of which only the visible ones
  // are drawn, so that a file of 50,000 entries lists and steps at once.
  const HEIGHTS = { file: 30, frame: 22, item: 40, error: 24 };
  let rows = []; // { type, entry, index, text }
  let tops = new Float64Array(1);
  let order = []; // the rows of items, in order: what the keys step through
  let rowOfItem = new Map(); // "file:index" -> position in order

  function buildRows() {
    rows = [];
    order = [];
    rowOfItem = new Map();
    for (const entry of files) {
      const title = (entry.shownName || entry.name) + (entry.listing ? ` (${entry.listing.kind.toUpperCase()})` : "");
      rows.push({ type: "file", entry, text: entry.pending ? `${title} – opening…` : title });
      if (entry.error) {
        rows.push({ type: "error", entry, text: entry.error });
        continue;
      }
      if (!entry.listing)
        continue;
      let frame = -1;
      const hg3 = entry.listing.kind === "hg3";
      entry.listing.items.forEach((item, index) => {
        if (hg3 && item.kind !== "problem" && item.frame !== frame) {
          frame = item.frame;
          rows.push({ type: "frame", entry, text: `frame ${frame}` });
        }
        rowOfItem.set(`${entry.id}:${index}`, order.length);
        order.push(rows.length);
        rows.push({ type: "item", entry, index });
      });
    }
    tops = new Float64Array(rows.length + 1);
    for (let i = 0; i < rows.length; ++i)
      tops[i + 1] = tops[i] + HEIGHTS[rows[i].type];
  }

  function rowAt(y) {
    let lo = 0, hi = rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (tops[mid + 1] <= y)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  function drawRows() {
    const nav = $("files"), box = $("rows");
    box.style.height = `${tops[rows.length]}px`;
    box.textContent = "";
    const first = rowAt(nav.scrollTop), last = Math.min(rows.length, rowAt(nav.scrollTop + nav.clientHeight) + 1);
    for (let r = first; r < last; ++r) {
      const row = rows[r];
      const div = document.createElement("div");
      div.className = `row ${row.type}`;
      div.style.top = `${tops[r]}px`;
      if (row.type === "item") {
        const item = row.entry.listing.items[row.index];
        const broken = item.problem || (row.entry.broken && row.entry.broken.get(row.index));
        div.classList.toggle("broken", Boolean(broken));
        div.classList.toggle("edited", row.entry.edits.has(row.index));
        div.classList.toggle("selected", Boolean(selected && selected.file === row.entry.id && selected.index === row.index));
        div.dataset.file = row.entry.id;
        div.dataset.index = row.index;
        div.textContent = item.kind === "problem" ? item.where : item.shownName;
        const detail = document.createElement("small");
        detail.textContent = (row.entry.edits.has(row.index) ? "edited · " : "") + (broken || describeItem(item));
        div.append(detail);
        div.title = `${item.where}: ${broken || describeItem(item)}`;
      } else {
        div.textContent = row.text;
        if (row.type === "error")
          div.title = row.text;
      }
      box.append(div);
    }
  }

  let renderQueued = false;
  function scheduleRender() {
    if (renderQueued)
      return;
    renderQueued = true;
    requestAnimationFrame(() => {
      renderQueued = false;
      renderList();
    });
  }

  function renderList() {
    buildRows();
    drawRows();
    $("empty").classList.toggle("hidden", files.length > 0);
    updateControls();
  }

  // What has nothing to act on is disabled.
  function updateControls() {
    const entry = selected && byId.get(selected.file);
    const item = entry && entry.listing && entry.listing.items[selected.index];
    const picture = item && (item.kind === "picture" || item.kind === "alpha_map");
    const file = item && (item.kind === "entry" || (item.kind === "embedded_file" && item.extension !== ""));
    const savePng = $("save-png");
    savePng.textContent = file ? "Save file" : "Save PNG";
    savePng.disabled = !item || !(picture || file) || Boolean(item.problem) ||
      Boolean(entry.broken && entry.broken.get(selected.index)) || (picture && !shown);
    $("save-zip").disabled = !item;
    $("replace").disabled = !editable(item) || busyEditing;
    $("revert").disabled = !item || !entry.edits.has(selected.index) || busyEditing;
    $("save-container").disabled = !entry || !entry.listing || busyEditing;
    // Edits are read in the placement they were made in.
    $("canvas").disabled = files.some((f) => f.edits.size);
    $("canvas").parentElement.title = $("canvas").disabled ? "Save or revert the edits to change the placement"
      : "Place every picture on its frame's canvas, as rorerar-1.03 does";
    for (const id of ["zoom-fit", "zoom-1", "zoom-out", "zoom-in"])
      $(id).disabled = !shown;
  }

  // The selected row in view.
  function revealSelected() {
    const position = selected ? rowOfItem.get(`${selected.file}:${selected.index}`) : undefined;
    if (position === undefined)
      return;
    const nav = $("files"), r = order[position];
    if (tops[r] < nav.scrollTop)
      nav.scrollTop = tops[r];
    else if (tops[r + 1] > nav.scrollTop + nav.clientHeight)
      nav.scrollTop = tops[r + 1] - nav.clientHeight;
  }

  // A canvas of no pixels gives its memory back at once, whatever the
  // garbage collector does.
  function clearPicture() {
    const canvas = $("picture");
    canvas.width = canvas.height = 0;
    canvas.classList.add("hidden");
    shown = null;
    $("zoom-level").textContent = "";
  }

  async function select(fileId, index) {
    const entry = byId.get(fileId);
    const item = entry && entry.listing && entry.listing.items[index];
    if (!item)
      return;
    selected = { file: fileId, index };
    const mine = ++showing;
    revealSelected();
    drawRows();
    const picture = item.kind === "picture" || item.kind === "alpha_map";
    const file = item.kind === "entry" || (item.kind === "embedded_file" && item.extension !== "");
    // HG-2 calls its only item "picture", which its description says already.
    const description = describeItem(item);
    const where = description.startsWith(item.where) ? "" : ` · ${item.where}`;
    $("info").textContent = item.kind === "problem" ? `${entry.shownName || entry.name}: ${item.where}`
      : `${item.shownName}${where}${item.tagName ? ` (${item.tagName})` : ""} · ${description}`;
    $("message").textContent = "";
    clearPicture();
    updateControls();
    const broken = item.problem || (entry.broken && entry.broken.get(index));
    if (broken) {
      $("message").textContent = `${item.where}: ${broken}`;
      return;
    }
    if (!picture) {
      if (file && /\.(png|jpg|jpeg|bmp)$/i.test(item.savedName))
        showFile(entry, item, index, mine);
      return;
    }
    try {
      const image = await busy(`Decoding ${item.shownName}`, () => ask("decode", { ...fields(entry), index }));
      if (mine !== showing || image.skipped)
        return;
      draw(image);
    } catch (error) {
      markBroken(entry, index, error.message);
      if (mine === showing)
        $("message").textContent = `${item.where}: ${error.message}`;
    }
    updateControls();
  }

  // An embedded picture file, drawn by the browser's own decoder.
  async function showFile(entry, item, index, mine) {
    try {
      const { bytes } = await ask("bytes", { ...fields(entry), index });
      const bitmap = await createImageBitmap(new Blob([bytes]));
      if (mine !== showing)
        return;
      draw({ width: bitmap.width, height: bitmap.height, bitmap });
    } catch (error) {
      if (mine === showing)
        $("message").textContent = `${item.where}: ${error.message}`;
    }
    updateControls();
  }

  // An item found damaged when it was decoded: its row says so.
  function markBroken(entry, index, phrase) {
    if (!entry.broken)
      entry.broken = new Map();
    entry.broken.set(index, phrase);
    drawRows();
  }

  // The picture on show: the bitmap drawn once onto the canvas and closed,
  // so that the picture is held once, by the canvas.
  function draw(image) {
    const canvas = $("picture");
    if (image.bitmap) {
      canvas.width = image.width;
      canvas.height = image.height;
      canvas.getContext("2d").drawImage(image.bitmap, 0, 0);
      image.bitmap.close();
      canvas.classList.remove("hidden");
    }
    shown = { width: image.width, height: image.height };
    applyZoom();
    updateControls();
  }

  const steps = [1 / 16, 1 / 8, 1 / 4, 1 / 3, 1 / 2, 2 / 3, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 24, 32];
  function fitScale() {
    if (!shown || !shown.width || !shown.height)
      return 1;
    const stage = $("stage");
    const room = Math.min((stage.clientWidth - 32) / shown.width, (stage.clientHeight - 32) / shown.height);
    // Small pictures grow by whole steps, so that their pixels stay square.
    return room >= 1 ? Math.max(1, Math.floor(room)) : Math.max(room, 1 / 64);
  }
  function scale() {
    return zoom === "fit" ? fitScale() : zoom;
  }
  function applyZoom() {
    if (!shown)
      return;
    const s = scale();
    const canvas = $("picture");
    canvas.style.width = `${Math.max(1, Math.round(shown.width * s))}px`;
    canvas.style.height = `${Math.max(1, Math.round(shown.height * s))}px`;
    $("zoom-level").textContent = `${Math.round(s * 100)} %${zoom === "fit" ? " (fit)" : ""}`;
  }
  function zoomBy(direction) {
    if (!shown)
      return;
    const s = scale();
    const next = direction > 0 ? steps.find((v) => v > s + 1e-9) : [...steps].reverse().find((v) => v < s - 1e-9);
    zoom = next || s;
    applyZoom();
  }
  function zoomTo(value) {
    if (!shown)
      return;
    zoom = value;
    applyZoom();
  }

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  async function savePng() {
    const entry = selected && byId.get(selected.file);
    if (!entry || !entry.listing)
      return;
    const index = selected.index;
    const item = entry.listing.items[index];
    try {
      if (item.kind === "picture" || item.kind === "alpha_map") {
        const { blob, name } = await busy(`Writing ${item.shownName}`, () => ask("png", { ...fields(entry), index }));
        download(blob, name);
        status(`${item.shownName}: saved`);
      } else {
        // The worker makes the file's Blob as it inflates.
        const { blob, name } = await busy(`Writing ${item.shownName}`, () => ask("file", { ...fields(entry), index }));
        download(blob, name);
        status(`${item.shownName}: saved`);
      }
    } catch (error) {
      $("message").textContent = `${item.where}: ${error.message}`;
      status(`${item.shownName}: not saved`);
    }
  }

  // The worker makes the ZIP as a Blob of parts, which the browser may hold
  // on disk; nothing assembles it in one buffer.
  async function saveZip() {
    const entry = selected && byId.get(selected.file);
    if (!entry || !entry.listing)
      return;
    const shown = `${entry.shownName ? entry.shownName.replace(/\.[^.\\/]*$/, "") : entry.stem}.zip`;
    try {
      const result = await busy(`Writing ${shown}`, (progress) => ask("zip", fields(entry), { onProgress: progress }));
      download(result.blob, `${entry.stem}.zip`);
      status(`${shown}: ${result.written} file${result.written === 1 ? "" : "s"}` +
             (result.failed.length ? `; not written: ${result.failed.join("; ")}` : ""));
    } catch (error) {
      $("message").textContent = `${shown}: ${error.message}`;
      status(`${shown}: not saved`);
    }
  }

  // ---- Repacking: the worker replaces, reverts and saves; the page keeps
  // the edits, so that a worker started anew takes them again.
  let busyEditing = false;
  function editable(item) {
    return Boolean(item) && !item.problem && (item.kind === "picture" || item.kind === "alpha_map" || item.kind === "entry" ||
                                              (item.kind === "embedded_file" && item.extension !== ""));
  }

  async function edit(what, op, extra, change) {
    const entry = selected && byId.get(selected.file);
    const index = selected && selected.index;
    const item = entry && entry.listing && entry.listing.items[index];
    if (!editable(item) || busyEditing)
      return;
    busyEditing = true;
    updateControls();
    try {
      const { pending } = await busy(`${what} ${item.shownName}`, () =>
        ask(op, { ...fields(entry), index, nextVersion: entry.editVersion + 1, ...extra }));
      ++entry.editVersion;
      change(entry.edits, index);
      if (entry.broken)
        entry.broken.delete(index);
      status(`${item.shownName}: ${op === "replace" ? "replaced" : "reverted"}`);
      busyEditing = false;
      drawRows();
      if (selected && selected.file === entry.id && selected.index === index)
        select(entry.id, index);
      // The frame's other pictures are yet to come in the new size.
      if (pending)
        $("message").textContent = `${entry.shownName || entry.name}: ${pending}`;
    } catch (error) {
      $("message").textContent = `${item.where}: ${error.message}`;
      status(`${item.shownName}: not ${op === "replace" ? "replaced" : "reverted"}`);
    } finally {
      busyEditing = false;
      updateControls();
    }
  }
  function replaceSelected(file) {
    return edit("Replacing", "replace", { edit: file }, (edits, index) => edits.set(index, file));
  }
  function revertSelected() {
    return edit("Reverting", "revert", {}, (edits, index) => edits.delete(index));
  }

  async function saveContainer() {
    const entry = selected && byId.get(selected.file);
    if (!entry || !entry.listing)
      return;
    const shownName = entry.shownName || entry.name;
    try {
      const { blob } = await busy(`Repacking ${shownName}`, () => ask("save", fields(entry)));
      download(blob, entry.name);
      status(`${shownName}: saved${entry.edits.size ? ` with ${entry.edits.size} edited item${entry.edits.size === 1 ? "" : "s"}` : ", as it was"}`);
    } catch (error) {
      $("message").textContent = `${shownName}: ${error.message}`;
      status(`${shownName}: not saved`);
    }
  }

  // A new placement or encoding: every file listed again, the newest
  // wish winning over quick changes.
  async function relist(what) {
    ++generation;
    const wanted = generation;
    await busy(what, async () => {
      for (const entry of files) {
        if (wanted !== generation)
          return;
        if (entry.listing || (entry.error && entry.error !== "what's this?" && entry.generation >= 0))
          await list(entry);
      }
    });
    if (wanted !== generation)
      return;
    renderList();
    if (selected)
      select(selected.file, selected.index);
  }

  $("open").addEventListener("click", () => $("picker").click());
  $("picker").addEventListener("change", (event) => {
    addFiles([...event.target.files].map((file) => ({ file })));
    event.target.value = "";
  });
  $("canvas").addEventListener("change", (event) => {
    canvasMode = event.target.checked;
    relist(canvasMode ? "Placing on the canvas" : "Placing at the pictures' own size");
  });
  $("encoding").addEventListener("change", (event) => {
    encoding = event.target.value;
    relist(`Reading names as ${event.target.selectedOptions[0].textContent}`);
  });
  $("zoom-fit").addEventListener("click", () => zoomTo("fit"));
  $("zoom-1").addEventListener("click", () => zoomTo(1));
  $("zoom-in").addEventListener("click", () => zoomBy(1));
  $("zoom-out").addEventListener("click", () => zoomBy(-1));
  $("save-png").addEventListener("click", savePng);
  $("save-zip").addEventListener("click", saveZip);
  $("replace").addEventListener("click", () => $("replace-picker").click());
  $("replace-picker").addEventListener("change", (event) => {
    const [file] = event.target.files;
    event.target.value = "";
    if (file)
      replaceSelected(file);
  });
  $("revert").addEventListener("click", revertSelected);
  $("save-container").addEventListener("click", saveContainer);
  $("files").addEventListener("scroll", () => drawRows());
  $("files").addEventListener("click", (event) => {
    const row = event.target.closest(".item[data-index]");
    if (row)
      select(Number(row.dataset.file), Number(row.dataset.index));
  });
  window.addEventListener("resize", () => {
    drawRows();
    if (zoom === "fit")
      applyZoom();
  });

  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", (event) => {
    if (!event.relatedTarget)
      document.body.classList.remove("dropping");
  });

  // The files of a dropped folder, and of its folders, where the browser
  // gives its entries; else the folder is told what to do.
  function readFolder(folder) {
    return new Promise((resolve) => {
      const found = [];
      const reader = folder.createReader();
      const next = () => reader.readEntries(async (entries) => {
        if (!entries.length) {
          resolve(found);
          return;
        }
        for (const entry of entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
          if (entry.isDirectory)
            found.push(...await readFolder(entry));
          else
            found.push(await new Promise((done) => entry.file((file) => done({ file }),
                                                              () => done({ error: { name: entry.name, message: "could not read the file" } }))));
        }
        next();
      }, () => resolve([{ error: { name: folder.name, message: "folders cannot be dropped; drop the files in it" } }]));
      next();
    });
  }
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dropping");
    const transfer = event.dataTransfer;
    if (!transfer)
      return;
    // The entries are to be taken while the event lasts.
    const items = [...transfer.items].filter((item) => item.kind === "file");
    const dropped = [...transfer.files];
    // One file on the picture area replaces the selected item, unless it
    // is a container or an archive, which opens.
    const entry = selected && byId.get(selected.file);
    const onStage = event.target instanceof Node && $("stage").contains(event.target);
    const folder = items[0] && items[0].webkitGetAsEntry && items[0].webkitGetAsEntry();
    if (onStage && dropped.length === 1 && !(folder && folder.isDirectory) &&
        editable(entry && entry.listing && entry.listing.items[selected.index])) {
      (async () => {
        if ((await kindOf(dropped[0])) === "unknown")
          replaceSelected(dropped[0]);
        else
          addFiles([{ file: dropped[0] }]);
      })();
      return;
    }
    const sources = dropped.map((file, i) => {
      const entry = items[i] && items[i].webkitGetAsEntry ? items[i].webkitGetAsEntry() : null;
      return entry && entry.isDirectory ? { folder: entry, name: file.name } : { file };
    });
    if (!sources.some((source) => source.folder)) {
      if (sources.length)
        addFiles(sources);
      return;
    }
    (async () => {
      const all = [];
      for (const source of sources)
        all.push(...(source.folder ? await readFolder(source.folder) : [source]));
      if (!all.length)
        all.push({ error: { name: sources.find((s) => s.folder).name, message: "folders cannot be dropped; drop the files in it" } });
      addFiles(all);
    })();
  });

  // The viewer's keys, whatever has the focus, except while typing in a
  // text field.
  function typing(target) {
    if (target instanceof HTMLTextAreaElement || (target instanceof HTMLElement && target.isContentEditable))
      return true;
    return target instanceof HTMLInputElement && !["checkbox", "radio", "button", "submit", "reset", "file", "range", "color"].includes(target.type);
  }
  function step(to) {
    if (!order.length)
      return;
    const at = selected ? rowOfItem.get(`${selected.file}:${selected.index}`) : undefined;
    const position = Math.max(0, Math.min(order.length - 1, to(at === undefined ? -1 : at)));
    const row = rows[order[position]];
    select(row.entry.id, row.index);
  }
  document.addEventListener("keydown", (event) => {
    if (typing(event.target) || event.ctrlKey || event.metaKey || event.altKey)
      return;
    if (event.key === "ArrowDown" || event.key === "ArrowRight")
      step((at) => at + 1);
    else if (event.key === "ArrowUp" || event.key === "ArrowLeft")
      step((at) => (at < 0 ? 0 : at - 1));
    else if (event.key === "Home")
      step(() => 0);
    else if (event.key === "End")
      step(() => order.length - 1);
    else if (event.key === "+" || event.key === "=")
      zoomBy(1);
    else if (event.key === "-")
      zoomBy(-1);
    else if (event.key === "0")
      zoomTo("fit");
    else if (event.key === "1")
      zoomTo(1);
    else
      return;
    event.preventDefault();
  });

  renderList();

  // For the tests: the bytes of the worker's decoder memory.
  window.viewerMemory = () => ask("memory", {});
  // For the tests: selects item index of the file at position file of the
  // list, as a click on its row does.
  window.viewerSelect = (file, index) => {
    const entry = files[file];
    if (entry)
      select(entry.id, index);
    return Boolean(entry && entry.listing && entry.listing.items[index]);
  };
  // For the tests: what the page shows, and the state of its work.
  window.viewerState = () => {
    const entry = selected && byId.get(selected.file);
    const item = entry && entry.listing && entry.listing.items[selected.index];
    return {
      files: files.map((f) => ({ id: f.id, name: f.name, error: f.error, kind: f.listing && f.listing.kind,
                                 items: f.listing ? f.listing.items.length : 0 })),
      edited: files.map((f) => [...f.edits.keys()].sort((a, b) => a - b)),
      selected: item ? { ...selected, position: rowOfItem.get(`${selected.file}:${selected.index}`), name: item.savedName,
                         shownName: item.shownName, kind: item.kind, problem: item.problem } : null,
      shown,
      message: $("message").textContent,
      status: $("status").textContent,
      info: $("info").textContent,
      busy: busyCount + files.filter((f) => f.pending).length,
      zoom: scale(),
      positions: order.length,
      names: order.map((r) => rows[r].entry.listing.items[rows[r].index].savedName),
    };
  };
})();
