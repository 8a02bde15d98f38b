
// ---- The viewer's worker: opens, decodes and saves, off the page's thread. ----
//
// One container is open at a time, keyed by the file's number, which the
// page fixes when the file is dropped, and by the placement; one picture is
// held decoded, in the module's memory: its bitmap goes to the page.
//
// The page keeps each file's edits (the edited files, as Blobs) and their
// version, and sends them with every request: a container opened anew, or
// whose edits are of another version, takes them again. What an edited
// item shows comes from the repacked container, opened beside it.

let current = null; // { key, container, edits, view }

function closeCurrent() {
  if (current) {
    current.container.close();
    if (current.view)
      current.view.close();
  }
  current = null;
}

async function containerFor(message) {
  const key = `${message.file}:${message.canvas}`;
  if (current && current.key === key && current.edits === message.editVersion)
    return current.container;
  closeCurrent();
  const bytes = new Uint8Array(await message.blob.arrayBuffer());
  const container = await open(bytes, { canvas: message.canvas, zt: message.zt });
  try {
    for (const [index, blob] of message.edits || [])
      await container.replace(index, new Uint8Array(await blob.arrayBuffer()));
  } catch (error) {
    container.close();
    throw error;
  }
  current = { key, container, edits: message.editVersion, view: null };
  return container;
}

// The container that item index is shown and saved from: the repacked one
// where it is edited, while the edits make one.
async function sourceOf(message, index) {
  const container = await containerFor(message);
  if (!container.edited.includes(index))
    return container;
  if (!current.view) {
    let saved;
    try {
      saved = await container.save();
    } catch {
      return container;
    }
    current.view = await open(saved, { canvas: message.canvas, zt: message.zt });
  }
  return current.view;
}

// An edit done: the container holds the page's next version of the edits.
function edited(message) {
  current.edits = message.nextVersion;
  if (current.view)
    current.view.close();
  current.view = null;
}

function isPicture(item) {
  return item.kind === "picture" || item.kind === "alpha_map";
}

function bytesOfHex(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i)
    bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// The names of an item: saved (the file's name, as the programs name it,
// a picture's as a PNG file), shown (escaped as the programs' messages
// show names), and for the ZIP its bytes, with its UTF-8 name where they
// are not UTF-8. A ZT name that is not UTF-8 is read in the page's legacy
// encoding, its separators replaced as the programs replace them.
async function namesOf(stem, item, encoding) {
  const extension = isPicture(item) ? ".png" : item.extension;
  const utf8 = new TextEncoder();
  if (item.entryNameBytes) {
    let decoded;
    try {
      decoded = new TextDecoder(encoding).decode(bytesOfHex(item.entryNameBytes));
    } catch {
      decoded = new TextDecoder("shift_jis").decode(bytesOfHex(item.entryNameBytes));
    }
    const name = `+${String(item.entry).padStart(3, "0")}+${decoded.replace(/[/\\]/g, "_")}`;
    const saved = stem + name + extension;
    return { saved, shown: await escapeName(saved),
             bytes: concat(utf8.encode(stem), bytesOfHex(item.nameBytes), utf8.encode(extension)), unicode: saved };
  }
  const saved = stem + item.name + extension;
  return { saved, shown: (await escapeName(stem)) + item.shownName + extension, bytes: utf8.encode(saved), unicode: null };
}

// The module's phrase for a picture that a PNG file cannot hold.
function pngRefusal(image, item) {
  const phrase = pngProblem(image.width, image.height);
  if (!phrase)
    return null;
  const error = new Error(phrase);
  error.where = item.where;
  return error;
}

async function* pngPiecesOf(container, index) {
  const item = container.items[index];
  const image = await container.decode(index, { copy: false });
  try {
    const refusal = pngRefusal(image, item);
    if (refusal)
      throw refusal;
    yield* pngPieces(image.data, image.width, image.height, item.kind === "alpha_map" || item.bytesPerPixel === 1);
  } finally {
    container.release();
  }
}

const operations = {
  async memory() {
    return { bytes: await memoryBytes() };
  },

  async list(message) {
    const container = await containerFor(message);
    const items = [];
    for (const item of container.items) {
      const names = await namesOf(message.stem, item, message.encoding);
      items.push({ ...item, savedName: names.saved, shownName: names.shown });
    }
    return { kind: container.kind, items, shownFileName: await escapeName(message.name) };
  },

  async decode(message) {
    // The page shows only its newest choice: a decode that a newer one
    // follows is skipped.
    if (message.id !== newestDecode)
      return { skipped: true };
    const container = await sourceOf(message, message.index);
    const image = await container.decode(message.index, { copy: false });
    // The page draws a bitmap made here, so that a large picture costs its
    // thread nothing to convert.
    if (!image.width || !image.height)
      return { width: image.width, height: image.height, bitmap: null };
    const bitmap = await createImageBitmap(image, { premultiplyAlpha: "premultiply", colorSpaceConversion: "none" });
    // The bitmap holds the picture now, and the canvas will.
    container.release();
    return { result: { width: image.width, height: image.height, bitmap }, transfer: [bitmap] };
  },

  async png(message) {
    const container = await sourceOf(message, message.index);
    const item = container.items[message.index];
    const blob = await blobOf(pngPiecesOf(container, message.index), "image/png");
    return { blob, name: (await namesOf(message.stem, item, message.encoding)).saved };
  },

  // A file's bytes, whole, within max_entry_bytes: for the page to show.
  async bytes(message) {
    const container = await sourceOf(message, message.index);
    const bytes = await container.bytes(message.index);
    return { result: { bytes }, transfer: [bytes.buffer] };
  },

  // A file's bytes in pieces as they inflate, into the Blob that the page
  // saves, whatever the size.
  async file(message) {
    const container = await sourceOf(message, message.index);
    const item = container.items[message.index];
    const blob = await blobOf(container.pieces(message.index));
    return { blob, name: (await namesOf(message.stem, item, message.encoding)).saved };
  },

  // The edited file for item index, by the repacking programs' rules;
  // pending: why the edits make no container yet (a frame's pictures in
  // two sizes), or null.
  async replace(message) {
    const container = await containerFor(message);
    const pending = await container.replace(message.index, new Uint8Array(await message.edit.arrayBuffer()));
    edited(message);
    return { pending };
  },

  async revert(message) {
    const container = await containerFor(message);
    const pending = await container.revert(message.index);
    edited(message);
    return { pending };
  },

  // The repacked container, under the file's own name.
  async save(message) {
    const container = await containerFor(message);
    return { blob: new Blob([await container.save()]) };
  },

  // Every picture and every written file of the container, one after the
  // other into the ZIP; an entry that fails is left out and told, the
  // others are saved.
  async zip(message) {
    const container = await containerFor(message);
    const zip = new ZipWriter();
    const failed = [];
    let done = 0;
    const wanted = container.items
      .map((item, index) => ({ item, index }))
      .filter(({ item }) => !item.problem && item.kind !== "problem" && (item.kind !== "embedded_file" || item.extension !== ""));
    for (const { item, index } of wanted) {
      const names = await namesOf(message.stem, item, message.encoding);
      postMessage({ id: message.id, progress: `${done} of ${wanted.length}: ${names.shown}` });
      try {
        const source = await sourceOf(message, index);
        await zip.add(names.bytes, names.unicode, isPicture(item) ? pngPiecesOf(source, index) : source.pieces(index));
      } catch (error) {
        failed.push(`${names.shown}: ${error.message}`);
      }
      ++done;
    }
    return { blob: zip.finish(), written: wanted.length - failed.length, failed };
  },
};

// One request after the other: a request for another file closes the
// container that an earlier one, such as a ZIP, may still be using. Every
// answer tells how large the module's memory has grown, so that the page
// can start a new worker after a large item and the memory goes back.
let queue = Promise.resolve();
let newestDecode = 0;
onmessage = (event) => {
  const message = event.data;
  if (message.op === "decode")
    newestDecode = message.id;
  queue = queue.then(async () => {
    try {
      const answer = await operations[message.op](message);
      const { result, transfer } = answer.result ? answer : { result: answer, transfer: [] };
      postMessage({ id: message.id, result, memory: await memoryBytes() }, transfer);
    } catch (error) {
      postMessage({ id: message.id, error: String(error && error.message || error), memory: await memoryBytes() });
    }
  });
};
