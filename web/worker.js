
// ---- The viewer's worker: opens, decodes and saves, off the page's thread. ----
//
// One container is open at a time, and one picture held decoded: its
// pixels go to the page, which keeps only the picture on show.

let current = null; // { key, container }

async function containerFor(message) {
  const key = `${message.file}:${message.canvas}`;
  if (current && current.key === key)
    return current.container;
  if (current)
    current.container.close();
  current = null;
  const bytes = new Uint8Array(await message.blob.arrayBuffer());
  const container = await open(bytes, { canvas: message.canvas, zt: message.zt });
  current = { key, container };
  return container;
}

// The programs' name of an item, a picture's as a PNG file.
function outputName(stem, item) {
  const picture = item.kind === "picture" || item.kind === "alpha_map";
  return stem + item.name + (picture ? ".png" : item.extension);
}

async function pngOf(container, index) {
  const item = container.items[index];
  const image = await container.decode(index);
  return encodePng(image.data, image.width, image.height, item.kind === "alpha_map" || item.bytesPerPixel === 1);
}

const operations = {
  async memory() {
    return { bytes: await memoryBytes() };
  },

  async list(message) {
    const container = await containerFor(message);
    // Each item with the name under which the page saves it.
    const items = container.items.map((item) => ({ ...item, savedName: outputName(message.stem, item) }));
    return { kind: container.kind, items };
  },

  async decode(message) {
    // The page shows only its newest choice: a decode that a newer one
    // follows is skipped.
    if (message.id !== newestDecode)
      return { skipped: true };
    const container = await containerFor(message);
    const image = await container.decode(message.index);
    // The page draws a bitmap made here, so that a large picture costs its
    // thread nothing to convert; the pixels are dropped at once.
    if (!image.width || !image.height)
      return { width: image.width, height: image.height, bitmap: null };
    const bitmap = await createImageBitmap(image, { premultiplyAlpha: "premultiply", colorSpaceConversion: "none" });
    return { result: { width: image.width, height: image.height, bitmap }, transfer: [bitmap] };
  },

  async png(message) {
    const container = await containerFor(message);
    return { blob: await pngOf(container, message.index), name: outputName(message.stem, container.items[message.index]) };
  },

  async bytes(message) {
    const container = await containerFor(message);
    const item = container.items[message.index];
    const bytes = await container.bytes(message.index);
    return { result: { bytes, name: outputName(message.stem, item) }, transfer: [bytes.buffer] };
  },

  // Every picture and every written file of the container, one after the
  // other into the ZIP, whose chunks go to the page as they are made.
  async zip(message) {
    const container = await containerFor(message);
    const zip = new ZipWriter(async (chunk) => {
      const copy = chunk.slice();
      postMessage({ id: message.id, chunk: copy }, [copy.buffer]);
    });
    const failed = [];
    let done = 0;
    const wanted = container.items
      .map((item, index) => ({ item, index }))
      .filter(({ item }) => !item.problem && item.kind !== "problem" && (item.kind !== "embedded_file" || item.extension !== ""));
    for (const { item, index } of wanted) {
      postMessage({ id: message.id, progress: `${done} of ${wanted.length}: ${outputName(message.stem, item)}` });
      try {
        const picture = item.kind === "picture" || item.kind === "alpha_map";
        const data = picture ? await pngOf(container, index) : await container.bytes(index);
        await zip.add(outputName(message.stem, item), data);
      } catch (error) {
        if (error.where === undefined)
          throw error;
        failed.push(`${error.where}: ${error.message}`);
      }
      ++done;
    }
    await zip.finish();
    return { written: wanted.length - failed.length, failed };
  },
};

// One request after the other: a request for another file closes the
// container that an earlier one, such as a ZIP, may still be using.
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
      postMessage({ id: message.id, result }, transfer);
    } catch (error) {
      postMessage({ id: message.id, error: String(error && error.message || error) });
    }
  });
};
