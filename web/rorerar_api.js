
// ---- The interface: open, the container's items, decode and bytes. ----
//
// The browser inflates the streams (DecompressionStream reads the zlib
// format); the walks and the decoding stages are the kit's, compiled to
// WebAssembly, with the checks, limits and phrases of the programs.

export const version = "@VERSION@";

let enginePromise = null;
function engine() {
  if (!enginePromise) {
    const text = atob(ENGINE_WASM);
    const wasmBinary = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i)
      wasmBinary[i] = text.charCodeAt(i);
    enginePromise = createEngine({ wasmBinary });
  }
  return enginePromise;
}

// What the browser's inflation tells the decoder (web/bindings.cpp).
const INFLATED = 0, DAMAGED = 1, EXCEEDS = 2, NO_MEMORY = 3;
// The head of a control stream, whose T tells how much of it to keep.
const CONTROL_HEAD = 8;

// Inflates one zlib stream. Counts every byte, stops once more than
// declared have arrived, and keeps only the first keep bytes (keepForHead,
// when given, tells keep from the first bytes). Returns the result and the
// kept chunks.
async function inflate(packed, declared, keep, keepForHead) {
  const stream = new DecompressionStream("deflate");
  const writer = stream.writable.getWriter();
  writer.write(packed).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const chunks = [];
  let total = 0, kept = 0;
  let head = keepForHead ? new Uint8Array(CONTROL_HEAD) : null, headSize = 0;
  const settleHead = () => {
    keep = keepForHead(head.subarray(0, headSize));
    head = null;
  };
  let result = INFLATED;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done)
        break;
      if (head) {
        const n = Math.min(value.length, CONTROL_HEAD - headSize);
        head.set(value.subarray(0, n), headSize);
        headSize += n;
        if (headSize === CONTROL_HEAD)
          settleHead();
      }
      total += value.length;
      if (total > declared) {
        result = EXCEEDS;
        reader.cancel().catch(() => {});
        break;
      }
      // Before the head is complete, everything is kept: keep is at least
      // the head's size.
      const room = head ? value.length : Math.min(value.length, keep - kept);
      if (room > 0) {
        chunks.push(room === value.length ? value : value.subarray(0, room));
        kept += room;
      }
    }
  } catch (error) {
    // Bytes after the end of the stream are not read, as natively; the
    // browser reports them only once the whole stream has come out.
    if (!/junk|after the end/i.test(String(error && error.message)))
      result = DAMAGED;
  }
  if (head)
    settleHead();
  if (result !== INFLATED)
    return { result, chunks: [], size: 0 };
  let size = 0;
  for (const chunk of chunks)
    size += chunk.length;
  return { result, chunks, size: Math.min(size, keep) };
}

function problem(phrase, where) {
  const error = new Error(phrase);
  error.where = where;
  return error;
}

function pixelsOf(data, width, height) {
  if (width > 0 && height > 0 && typeof ImageData === "function")
    return new ImageData(data, width, height);
  // ImageData holds at least one pixel; a picture of none is given in
  // the same shape.
  return { data, width, height, colorSpace: "srgb" };
}

// A container that is dropped without close() gives its memory back when
// it is collected.
const unclosed = typeof FinalizationRegistry === "function"
  ? new FinalizationRegistry(({ e, handle, request }) => {
      e._web_close(handle);
      e._free(request);
    })
  : null;

class Container {
  constructor(e, handle, listing) {
    this._engine = e;
    this._handle = handle;
    this.kind = listing.kind;
    this.items = listing.items.map((item) => Object.freeze(item));
    Object.freeze(this.items);
    // One decode at a time: the engine holds the decode in progress.
    this._turn = Promise.resolve();
    this._request = e._malloc(20);
    if (unclosed)
      unclosed.register(this, { e, handle, request: this._request }, this);
  }

  _serial(work) {
    const run = this._turn.then(work);
    this._turn = run.then(() => {}, () => {});
    return run;
  }

  _check(index, kinds) {
    if (!this._handle)
      throw new Error("the container is closed");
    const item = this.items[index];
    if (!item || !kinds.includes(item.kind))
      throw new TypeError(`item ${index} is not ${kinds.join(" or ")}`);
    if (item.problem)
      throw problem(item.problem, item.where);
    return item;
  }

  _phrase(code) {
    return this._engine.UTF8ToString(this._engine._web_phrase(code));
  }

  // Inflates stream number stream of the item and hands it over; returns
  // the engine's result.
  async _stream(index, stream) {
    const e = this._engine;
    const status = e._web_stream(this._handle, index, stream, this._request);
    if (status !== 0)
      return status;
    const [offset, packedSize, declared, keep, fromHead] = new Uint32Array(e.HEAPU8.buffer, this._request, 5);
    const packed = e.HEAPU8.slice(offset, offset + packedSize);
    const keepForHead = (head) => {
      const at = e._malloc(CONTROL_HEAD);
      e.HEAPU8.set(head, at);
      const bytes = e._web_keep_for_head(this._handle, at, head.length);
      e._free(at);
      return bytes;
    };
    const inflated = await inflate(packed, declared, keep, fromHead ? keepForHead : null);
    let result = inflated.result;
    if (result === INFLATED) {
      const at = e._web_buffer(this._handle, inflated.size);
      if (!at) {
        result = NO_MEMORY;
      } else {
        let filled = 0;
        for (const chunk of inflated.chunks) {
          const n = Math.min(chunk.length, inflated.size - filled);
          e.HEAPU8.set(n === chunk.length ? chunk : chunk.subarray(0, n), at + filled);
          filled += n;
        }
      }
    }
    return e._web_supply(this._handle, index, stream, result);
  }

  // The ImageData (RGBA, top row first) of a picture or an alpha map.
  decode(index) {
    let item;
    try {
      item = this._check(index, ["picture", "alpha_map"]);
    } catch (error) {
      return Promise.reject(error);
    }
    return this._serial(async () => {
      const e = this._engine;
      try {
        let status = await this._stream(index, 0);
        if (status === 0 && item.kind === "picture")
          status = await this._stream(index, 1);
        if (status !== 0)
          throw problem(this._phrase(status), item.where);
        e._web_pixels(this._handle, this._request);
        const [at, width, height] = new Uint32Array(e.HEAPU8.buffer, this._request, 3);
        // One copy out of the module's memory, which the next decode reuses.
        const data = new Uint8ClampedArray(e.HEAPU8.slice(at, at + width * height * 4).buffer);
        return pixelsOf(data, width, height);
      } finally {
        e._web_release(this._handle);
      }
    });
  }

  // The bytes of an embedded file or a ZT entry, as the programs write them.
  bytes(index) {
    let item;
    try {
      item = this._check(index, ["embedded_file", "entry"]);
    } catch (error) {
      return Promise.reject(error);
    }
    return this._serial(async () => {
      const e = this._engine;
      try {
        let status = item.kind === "entry" ? await this._stream(index, 0) : 0;
        if (status === 0)
          status = e._web_bytes(this._handle, index, this._request);
        if (status !== 0)
          throw problem(this._phrase(status), item.where);
        const [at, size] = new Uint32Array(e.HEAPU8.buffer, this._request, 2);
        return e.HEAPU8.slice(at, at + size);
      } finally {
        e._web_release(this._handle);
      }
    });
  }

  // Frees the container's memory; its items can no longer be decoded.
  close() {
    if (!this._handle)
      return;
    const e = this._engine, handle = this._handle;
    this._handle = 0;
    if (unclosed)
      unclosed.unregister(this);
    this._turn.then(() => {
      e._web_close(handle);
      e._free(this._request);
    });
  }
}

// Opens a container held in bytes (a Uint8Array or an ArrayBuffer).
// options.canvas: place pictures on their frame's canvas and name them as
// rorerar-1.03 does. options.zt (or options.name ending in ".zt"): read
// it as a ZT archive, which has no magic; HG-3 and HG-2 are told by their
// first bytes. Throws "what's this?" for anything else.
export async function open(bytes, options = {}) {
  const e = await engine();
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const zt = Boolean(options.zt) || /\.zt$/i.test(String(options.name || ""));
  const at = e._malloc(Math.max(view.length, 1));
  if (!at)
    throw new Error(e.UTF8ToString(e._web_phrase(e._web_out_of_memory())));
  e.HEAPU8.set(view, at);
  const handle = e._web_open(at, view.length, zt ? 1 : 0, options.canvas ? 1 : 0);
  if (!handle)
    throw new Error(e.UTF8ToString(e._web_phrase(e._web_out_of_memory())));
  const listing = JSON.parse(e.UTF8ToString(e._web_items(handle)));
  if (listing.kind === "unknown") {
    e._web_close(handle);
    throw new Error(listing.problem);
  }
  return new Container(e, handle, listing);
}

// Bytes of the decoder's memory, which grows to the largest decode so far.
export async function memoryBytes() {
  return (await engine())._web_memory_bytes();
}
