// The viewer's page: files in, items listed, one picture on show, PNG and
// ZIP files out. Opening, decoding and encoding run in the worker, whose
// source (rorerar.js and the encoders) is in the page as text.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const workerUrl = URL.createObjectURL(new Blob([$("worker-source").textContent], { type: "text/javascript" }));

  // Requests to the worker, each answered once; chunks and progress of a
  // request go to its handlers on the way.
  let nextId = 1;
  const waiting = new Map();
  let worker = null;
  function startWorker() {
    worker = new Worker(workerUrl);
    worker.onmessage = answer;
    // A worker that fails as a whole fails what it was asked; the next
    // request gets a new one.
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      worker = null;
      for (const entry of waiting.values())
        entry.reject(new Error(event.message || "the decoder stopped"));
      waiting.clear();
    };
  }
  function answer(event) {
    const message = event.data;
    const entry = waiting.get(message.id);
    if (!entry)
      return;
    if (message.chunk) {
      entry.onChunk(message.chunk);
      return;
    }
    if (message.progress !== undefined) {
      entry.onProgress(message.progress);
      return;
    }
    waiting.delete(message.id);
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
      waiting.set(id, { resolve, reject, onChunk: handlers.onChunk || (() => {}), onProgress: handlers.onProgress || (() => {}) });
      worker.postMessage({ op, id, ...fields });
    });
  }

  // A line that says what takes longer than a moment.
  let busyCount = 0;
  async function busy(what, work) {
    const started = performance.now();
    let detail = "";
    ++busyCount;
    const show = () => {
      const seconds = ((performance.now() - started) / 1000).toFixed(1);
      $("status").textContent = `${what}${detail ? " – " + detail : ""} (${seconds} s)`;
    };
    const timer = setInterval(show, 250);
    try {
      return await work((text) => { detail = text; });
    } finally {
      clearInterval(timer);
      if (--busyCount === 0 && performance.now() - started > 250)
        $("status").textContent = `${what}: done in ${((performance.now() - started) / 1000).toFixed(1)} s`;
    }
  }

  const files = []; // { id, file, name, stem, zt, listing, error }
  let selected = null; // { file, index }
  let canvasMode = false;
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

  async function list(entry) {
    entry.listing = null;
    entry.error = null;
    try {
      entry.listing = await ask("list", { file: entry.id, blob: entry.file, canvas: canvasMode, zt: entry.zt, stem: entry.stem });
    } catch (error) {
      entry.error = error.message;
    }
  }

  async function addFiles(fileList) {
    const added = [];
    for (const file of fileList) {
      const kind = await kindOf(file);
      const entry = { id: files.length + added.length, file, name: file.name, stem: stemOf(file.name), zt: kind === "zt",
                      listing: null, error: kind === "unknown" ? "what's this?" : kind === "unreadable" ? "could not read the file" : null };
      added.push(entry);
    }
    await busy(`Opening ${added.length} file${added.length === 1 ? "" : "s"}`, async () => {
      for (const entry of added) {
        if (!entry.error)
          await list(entry);
        files.push(entry);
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

  function renderList() {
    const nav = $("files");
    nav.textContent = "";
    if (!files.length) {
      const hint = document.createElement("p");
      hint.className = "hint";
      hint.textContent = "Drop HG-3, HG-2 or ZT files here, or open them above. Nothing leaves this page.";
      nav.append(hint);
    }
    for (const entry of files) {
      const title = document.createElement("div");
      title.className = "file";
      title.textContent = entry.name + (entry.listing ? ` (${entry.listing.kind.toUpperCase()})` : "");
      nav.append(title);
      if (entry.error) {
        const line = document.createElement("div");
        line.className = "item broken";
        line.textContent = entry.error;
        nav.append(line);
        continue;
      }
      let frame = -1;
      entry.listing.items.forEach((item, index) => {
        if (entry.listing.kind === "hg3" && item.kind !== "problem" && item.frame !== frame) {
          frame = item.frame;
          const header = document.createElement("div");
          header.className = "frame";
          header.textContent = `frame ${frame}`;
          nav.append(header);
        }
        const button = document.createElement("button");
        button.className = "item" + (item.problem ? " broken" : "");
        button.dataset.file = entry.id;
        button.dataset.index = index;
        const name = item.kind === "problem" ? item.where : item.savedName;
        button.textContent = name;
        const detail = document.createElement("small");
        detail.textContent = item.problem || describeItem(item);
        button.append(detail);
        button.title = `${item.where}: ${item.problem || describeItem(item)}`;
        button.addEventListener("click", () => select(entry.id, index));
        nav.append(button);
      });
    }
    markSelected();
    $("save-zip").disabled = !selected;
  }

  function markSelected() {
    for (const button of document.querySelectorAll("nav .item[data-index]")) {
      const on = selected && Number(button.dataset.file) === selected.file && Number(button.dataset.index) === selected.index;
      button.classList.toggle("selected", Boolean(on));
      if (on)
        button.scrollIntoView({ block: "nearest" });
    }
  }

  function allItems() {
    const all = [];
    for (const entry of files)
      if (entry.listing)
        entry.listing.items.forEach((_, index) => all.push({ file: entry.id, index }));
    return all;
  }

  function clearPicture() {
    const canvas = $("picture");
    canvas.getContext("bitmaprenderer").transferFromImageBitmap(null);
    canvas.classList.add("hidden");
    shown = null;
    $("zoom-level").textContent = "";
  }

  async function select(fileId, index) {
    const entry = files[fileId];
    const item = entry.listing.items[index];
    selected = { file: fileId, index };
    const mine = ++showing;
    markSelected();
    $("save-zip").disabled = false;
    const picture = item.kind === "picture" || item.kind === "alpha_map";
    const file = item.kind === "entry" || (item.kind === "embedded_file" && item.extension !== "");
    $("save-png").disabled = !(picture || file) || Boolean(item.problem);
    $("save-png").textContent = file ? "Save file" : "Save PNG";
    $("info").textContent = item.kind === "problem" ? `${entry.name}: ${item.where}`
      : `${item.savedName} · ${item.where}${item.tagName ? ` (${item.tagName})` : ""} · ${describeItem(item)}`;
    $("message").textContent = "";
    clearPicture();
    if (item.problem) {
      $("message").textContent = `${item.where}: ${item.problem}`;
      return;
    }
    if (!picture) {
      if (file && /^\.(png|jpg|bmp)$/i.test(entry.zt ? item.name.replace(/^.*(?=\.)/, "") : item.extension))
        showFile(entry, item, index, mine);
      return;
    }
    try {
      const image = await busy(`Decoding ${entry.stem + item.name}`, () =>
        ask("decode", { file: entry.id, blob: entry.file, canvas: canvasMode, zt: entry.zt, index }));
      if (mine !== showing || image.skipped)
        return;
      draw(image);
    } catch (error) {
      markBroken(fileId, index, error.message);
      if (mine === showing) {
        $("message").textContent = `${item.where}: ${error.message}`;
        $("save-png").disabled = true;
      }
    }
  }

  // An embedded picture file, drawn by the browser's own decoder.
  async function showFile(entry, item, index, mine) {
    try {
      const { bytes } = await ask("bytes", { file: entry.id, blob: entry.file, canvas: canvasMode, zt: entry.zt, index, stem: entry.stem });
      const bitmap = await createImageBitmap(new Blob([bytes]));
      if (mine !== showing)
        return;
      draw({ width: bitmap.width, height: bitmap.height, bitmap });
    } catch (error) {
      if (mine === showing)
        $("message").textContent = `${item.where}: ${error.message}`;
    }
  }

  // An item found damaged when it was decoded: its line in the list says so.
  function markBroken(fileId, index, phrase) {
    const button = document.querySelector(`nav .item[data-file="${fileId}"][data-index="${index}"]`);
    if (!button)
      return;
    button.classList.add("broken");
    button.lastChild.textContent = phrase;
  }

  // The picture on show: a bitmap handed over to the canvas as it is.
  function draw(image) {
    const canvas = $("picture");
    if (image.bitmap) {
      canvas.getContext("bitmaprenderer").transferFromImageBitmap(image.bitmap);
      canvas.classList.remove("hidden");
    }
    shown = { width: image.width, height: image.height };
    applyZoom();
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
    const s = scale();
    const next = direction > 0 ? steps.find((v) => v > s + 1e-9) : [...steps].reverse().find((v) => v < s - 1e-9);
    zoom = next || s;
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
    if (!selected)
      return;
    const entry = files[selected.file];
    const index = selected.index;
    const item = entry.listing.items[index];
    const fields = { file: entry.id, blob: entry.file, canvas: canvasMode, zt: entry.zt, index, stem: entry.stem };
    try {
      if (item.kind === "picture" || item.kind === "alpha_map") {
        const { blob, name } = await busy("Writing PNG", () => ask("png", fields));
        download(blob, name);
      } else {
        const { bytes, name } = await busy("Reading the file", () => ask("bytes", fields));
        download(new Blob([bytes]), name);
      }
    } catch (error) {
      $("message").textContent = `${entry.listing.items[index].where}: ${error.message}`;
    }
  }

  // The ZIP arrives in chunks, each kept as a part of a Blob, which the
  // browser may hold on disk; the page never assembles it in one buffer.
  async function saveZip() {
    if (!selected)
      return;
    const entry = files[selected.file];
    const parts = [];
    try {
      const result = await busy(`Writing ${entry.stem}.zip`, (progress) =>
        ask("zip", { file: entry.id, blob: entry.file, canvas: canvasMode, zt: entry.zt, stem: entry.stem },
            { onChunk: (chunk) => parts.push(new Blob([chunk])), onProgress: progress }));
      download(new Blob(parts, { type: "application/zip" }), `${entry.stem}.zip`);
      $("status").textContent = `${entry.stem}.zip: ${result.written} files` +
        (result.failed.length ? `; not written: ${result.failed.join("; ")}` : "");
    } catch (error) {
      $("message").textContent = `${entry.stem}.zip: ${error.message}`;
    }
  }

  async function setCanvasMode(on) {
    canvasMode = on;
    await busy("Placing on the canvas", async () => {
      for (const entry of files)
        if (entry.listing || (entry.error && entry.error !== "what's this?"))
          await list(entry);
    });
    renderList();
    if (selected && files[selected.file].listing && files[selected.file].listing.items[selected.index])
      select(selected.file, selected.index);
  }

  $("picker").addEventListener("change", (event) => {
    addFiles([...event.target.files]);
    event.target.value = "";
  });
  $("canvas").addEventListener("change", (event) => setCanvasMode(event.target.checked));
  $("zoom-fit").addEventListener("click", () => { zoom = "fit"; applyZoom(); });
  $("zoom-1").addEventListener("click", () => { zoom = 1; applyZoom(); });
  $("zoom-in").addEventListener("click", () => zoomBy(1));
  $("zoom-out").addEventListener("click", () => zoomBy(-1));
  $("save-png").addEventListener("click", savePng);
  $("save-zip").addEventListener("click", saveZip);
  window.addEventListener("resize", () => { if (zoom === "fit") applyZoom(); });

  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", (event) => {
    if (!event.relatedTarget)
      document.body.classList.remove("dropping");
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dropping");
    const dropped = [...(event.dataTransfer ? event.dataTransfer.files : [])];
    if (dropped.length)
      addFiles(dropped);
  });

  document.addEventListener("keydown", (event) => {
    if (event.target instanceof HTMLInputElement || event.ctrlKey || event.metaKey || event.altKey)
      return;
    const all = allItems();
    const at = selected ? all.findIndex((i) => i.file === selected.file && i.index === selected.index) : -1;
    if (event.key === "ArrowDown" || event.key === "ArrowRight") {
      if (at + 1 < all.length)
        select(all[at + 1].file, all[at + 1].index);
    } else if (event.key === "ArrowUp" || event.key === "ArrowLeft") {
      if (at > 0)
        select(all[at - 1].file, all[at - 1].index);
    } else if (event.key === "+" || event.key === "=") {
      zoomBy(1);
    } else if (event.key === "-") {
      zoomBy(-1);
    } else if (event.key === "0") {
      zoom = "fit";
      applyZoom();
    } else if (event.key === "1") {
      zoom = 1;
      applyZoom();
    } else {
      return;
    }
    event.preventDefault();
  });

  // For the tests: the bytes of the worker's decoder memory.
  window.viewerMemory = () => ask("memory", {});
  // For the tests: what the page shows, and the state of its work.
  window.viewerState = () => ({
    files: files.map((entry) => ({ name: entry.name, error: entry.error, kind: entry.listing && entry.listing.kind,
                                   items: entry.listing ? entry.listing.items.length : 0 })),
    selected: selected && (() => {
      const item = files[selected.file].listing.items[selected.index];
      return { ...selected, name: item.savedName, kind: item.kind, problem: item.problem };
    })(),
    shown,
    message: $("message").textContent,
    status: $("status").textContent,
    busy: busyCount,
    zoom: scale(),
    buttons: [...document.querySelectorAll("nav .item")].map((b) => b.firstChild.textContent),
  });
})();
