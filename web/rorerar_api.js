
// ---- The interface: open, the container's items, decode and bytes. ----
//
// The browser inflates the streams (DecompressionStream reads the zlib
// format); the walks and the decoding stages are the kit's, compiled to
// WebAssembly, with the checks, limits and phrases of the programs.

export const version = "@VERSION@";

let enginePromise = null, engineReady = null;
function engine() {
  if (!enginePromise) {
    const text = atob(ENGINE_WASM);
    const packed = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i)
      packed[i] = text.charCodeAt(i);
    const inflated = new Response(new Blob([packed]).stream().pipeThrough(new DecompressionStream("deflate")));
    enginePromise = inflated.arrayBuffer()
      .then((wasm) => createEngine({ wasmBinary: new Uint8Array(wasm) }))
      .then((e) => (engineReady = e));
  }
  return enginePromise;
}

// What the browser's inflation tells the decoder (web/bindings.cpp).
const INFLATED = 0, DAMAGED = 1, EXCEEDS = 2, NO_MEMORY = 3;
// The head of a control stream, whose T tells how much of it to keep.
const CONTROL_HEAD = 8;

// A reader of the inflated bytes of packed. The packed bytes go in 16 KiB
// at a time as the reader takes the output: the browser inflates all of
// what it is given at once, and 16 KiB inflate to at most about 16 MiB, so
// that a stream that inflates to gigabytes is never held.
const INFLATE_SLICE = 16384;
function inflater(packed, format = "deflate") {
  const stream = new DecompressionStream(format);
  const writer = stream.writable.getWriter();
  (async () => {
    for (let at = 0; at < packed.length; at += INFLATE_SLICE) {
      await writer.ready;
      writer.write(packed.subarray(at, at + INFLATE_SLICE)).catch(() => {});
    }
    await writer.close();
  })().catch(() => {});
  return stream.readable.getReader();
}

// Whether a zlib stream that failed (its checksum, or damage later on)
// inflated past declared first: then it fails as natively, where inflation
// stops at the declared size before it reaches the checksum. Raw deflate
// after the zlib header, counted and dropped.
async function passesDeclared(packed, declared) {
  if (packed.length < 2 || (packed[0] & 15) !== 8 || packed[0] >> 4 > 7 || packed[1] & 32 ||
      ((packed[0] << 8) | packed[1]) % 31 !== 0)
    return false;
  const reader = inflater(packed.subarray(2), "deflate-raw");
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done)
        return false;
      total += value.length;
      if (total > declared) {
        reader.cancel().catch(() => {});
        return true;
      }
    }
  } catch {
    return false;
  }
}

// Inflates one zlib stream, handing its chunks to take as they come
// (take returns false to stop: no memory). Counts every byte and stops once
// more than declared have arrived. Returns the result.
async function inflate(packed, declared, take) {
  const reader = inflater(packed);
  let total = 0;
  let result = INFLATED;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done)
        break;
      total += value.length;
      if (total > declared) {
        result = EXCEEDS;
        break;
      }
      if (!take(value)) {
        result = NO_MEMORY;
        break;
      }
    }
  } catch (error) {
    // Bytes after the end of the stream are not read, as natively; the
    // browser reports them only once the whole stream has come out.
    if (!/junk|after the end/i.test(String(error && error.message)))
      result = (await passesDeclared(packed, declared)) ? EXCEEDS : DAMAGED;
  }
  if (result !== INFLATED)
    reader.cancel().catch(() => {});
  return result;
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
    this._edited = new Set();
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

  // Inflates stream number stream of the item straight into the engine's
  // memory, in a buffer that grows as the bytes arrive, and hands it over;
  // returns the engine's result.
  async _stream(index, stream) {
    const e = this._engine, handle = this._handle;
    const status = e._web_stream(handle, index, stream, this._request);
    if (status !== 0)
      return status;
    const [offset, packedSize, declared, firstKeep, fromHead] = new Uint32Array(e.HEAPU8.buffer, this._request, 5);
    const packed = e.HEAPU8.slice(offset, offset + packedSize);
    let keep = fromHead ? Math.max(firstKeep, CONTROL_HEAD) : firstKeep;
    let settled = !fromHead;
    let at = 0, room = 0, filled = 0;
    const take = (chunk) => {
      if (!settled && filled + chunk.length >= CONTROL_HEAD) {
        // The head of a control stream tells how much of it to keep.
        const head = new Uint8Array(CONTROL_HEAD);
        head.set(e.HEAPU8.subarray(at, at + filled));
        head.set(chunk.subarray(0, CONTROL_HEAD - filled), filled);
        const headAt = e._malloc(CONTROL_HEAD);
        e.HEAPU8.set(head, headAt);
        keep = Math.max(CONTROL_HEAD, e._web_keep_for_head(handle, headAt, CONTROL_HEAD));
        e._free(headAt);
        settled = true;
      }
      const n = Math.min(chunk.length, Math.min(keep, declared) - filled);
      if (n <= 0)
        return true;
      if (filled + n > room) {
        const bound = Math.min(keep, declared);
        const size = Math.min(bound, Math.max(filled + n, room * 2, 1 << 20));
        at = room ? e._web_buffer_grow(handle, size, filled) : e._web_buffer(handle, size);
        if (!at)
          return false;
        room = size;
      }
      e.HEAPU8.set(n === chunk.length ? chunk : chunk.subarray(0, n), at + filled);
      filled += n;
      return true;
    };
    let result = await inflate(packed, declared, take);
    if (result === INFLATED) {
      if (!room && !e._web_buffer(handle, 0))
        result = NO_MEMORY;
      else
        e._web_buffer_end(handle, filled);
    }
    return e._web_supply(handle, index, stream, result);
  }

  // The ImageData (RGBA, top row first) of a picture or an alpha map.
  // { copy: false }: its data views the module's memory, held once, valid
  // until the next decode or bytes call of the container.
  decode(index, options = {}) {
    let item;
    try {
      item = this._check(index, ["picture", "alpha_map"]);
    } catch (error) {
      return Promise.reject(error);
    }
    return this._serial(async () => {
      const e = this._engine;
      let kept = false;
      try {
        let status = await this._stream(index, 0);
        if (status === 0 && item.kind === "picture")
          status = await this._stream(index, 1);
        if (status !== 0)
          throw problem(this._phrase(status), item.where);
        e._web_pixels(this._handle, this._request);
        const [at, width, height] = new Uint32Array(e.HEAPU8.buffer, this._request, 3);
        if (options.copy === false) {
          kept = true;
          return pixelsOf(new Uint8ClampedArray(e.HEAPU8.buffer, at, width * height * 4), width, height);
        }
        return pixelsOf(new Uint8ClampedArray(e.HEAPU8.slice(at, at + width * height * 4).buffer), width, height);
      } finally {
        if (!kept)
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

  // The bytes of an embedded file or a ZT entry in pieces of at most
  // pieceSize bytes, as a ZT entry inflates, whatever its size: nothing
  // is held but the piece on its way. A damaged entry throws once its
  // damage shows, after pieces that are then to be dropped.
  async *pieces(index, pieceSize = 4 << 20) {
    const item = this._check(index, ["embedded_file", "entry"]);
    if (item.kind !== "entry") {
      yield await this.bytes(index);
      return;
    }
    const e = this._engine;
    const { packed, declared } = await this._serial(() => {
      const status = e._web_stream(this._handle, index, 1, this._request);
      if (status !== 0)
        throw problem(this._phrase(status), item.where);
      const [offset, packedSize, declaredSize] = new Uint32Array(e.HEAPU8.buffer, this._request, 3);
      return { packed: e.HEAPU8.slice(offset, offset + packedSize), declared: declaredSize };
    });
    const ready = [];
    let piece = null, filled = 0;
    const take = (chunk) => {
      for (let from = 0; from < chunk.length; ) {
        if (!piece)
          piece = new Uint8Array(pieceSize);
        const n = Math.min(chunk.length - from, pieceSize - filled);
        piece.set(chunk.subarray(from, from + n), filled);
        filled += n;
        from += n;
        if (filled === pieceSize) {
          ready.push(piece);
          piece = null;
          filled = 0;
        }
      }
      return true;
    };
    // The stream is read a chunk at a time between the pieces handed on.
    const reader = inflater(packed);
    let total = 0, result = INFLATED;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done)
          break;
        total += value.length;
        if (total > declared) {
          result = EXCEEDS;
          reader.cancel().catch(() => {});
          break;
        }
        take(value);
        while (ready.length)
          yield ready.shift();
      }
    } catch (error) {
      if (!/junk|after the end/i.test(String(error && error.message)))
        result = (await passesDeclared(packed, declared)) ? EXCEEDS : DAMAGED;
    }
    const status = this._handle ? e._web_entry_result(this._handle, index, result) : e._web_out_of_memory();
    if (status !== 0)
      throw problem(this._phrase(status), item.where);
    if (piece)
      yield piece.subarray(0, filled);
  }

  // Repacking, by the rules of rorerar-pack and zadero-pack: replace(i,
  // bytes) takes an edited file for item i, the bytes of a PNG or BMP file
  // for a picture or an alpha map (read back into its stored depth, cut
  // back from its canvas where opened with canvas), of any file for an
  // embedded file or a ZT entry, and repacks at once; a refusal throws the
  // programs' message and leaves the edits as they were. A picture in a
  // new size whose frame's other pictures and alpha maps are still in the
  // stored one is kept, as the programs take them together: replace then
  // gives the message that save() throws until they come; else null.
  // revert(i) drops item i's edit, and also resolves to such a message or
  // null. save() gives the repacked container's bytes, the original's
  // where nothing is edited. The items listed, and what decode
  // and bytes give, stay the original's; edited lists the items edited.
  replace(index, bytes) {
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    let item;
    try {
      item = this._check(index, ["picture", "alpha_map", "embedded_file", "entry"]);
    } catch (error) {
      return Promise.reject(error);
    }
    return this._serial(() => {
      const e = this._engine;
      const at = e._malloc(Math.max(view.length, 1));
      if (!at)
        throw new Error(this._phrase(e._web_out_of_memory()));
      e.HEAPU8.set(view, at);
      const status = e._web_replace(this._handle, index, at, view.length);
      e._free(at);
      if (status !== 0 && status !== 2)
        throw problem(this._message(status), item.where);
      this._edited.add(index);
      return status === 2 ? this._message(1) : null;
    });
  }

  revert(index) {
    return this._serial(() => {
      if (!this._handle)
        throw new Error("the container is closed");
      const status = this._engine._web_revert(this._handle, index);
      this._edited.delete(index);
      return status === 0 ? null : this._message(1);
    });
  }

  get edited() {
    return [...this._edited].sort((a, b) => a - b);
  }

  save() {
    return this._serial(() => {
      if (!this._handle)
        throw new Error("the container is closed");
      const e = this._engine;
      const status = e._web_save(this._handle, this._request);
      if (status !== 0)
        throw new Error(this._message(status));
      const [at, size] = new Uint32Array(e.HEAPU8.buffer, this._request, 2);
      return e.HEAPU8.slice(at, at + size);
    });
  }

  // The message of a refused edit (1), or the phrase of an error.
  _message(status) {
    return status === 1 ? this._engine.UTF8ToString(this._engine._web_message(this._handle)) : this._phrase(status);
  }

  // Frees what the last decode holds, such as the pixels that
  // decode(i, { copy: false }) gave, once they have been used.
  release() {
    if (this._handle)
      this._serial(() => this._engine._web_release(this._handle));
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

// The limits that open() applies unless its options give others: what a
// browser tab can hold. max_picture_bytes bounds a picture's rows (the
// library's limit; its RGBA and the bitmap that shows it take up to four
// times as much each), max_entry_bytes a ZT entry or embedded file that
// bytes() holds whole (pieces() takes any size), max_items the items listed.
export const limits = Object.freeze({ max_picture_bytes: 256 * 1024 * 1024, max_entry_bytes: 256 * 1024 * 1024,
                                      max_items: 65536 });

// A name made safe to show as the programs' messages show names: control
// characters, bytes that are not UTF-8 and the bidirectional format
// characters as "\xHH" (the kit's own rule, kit::escape_for_display).
export async function escapeName(text) {
  const e = await engine();
  const bytes = new TextEncoder().encode(String(text));
  const at = e._malloc(Math.max(bytes.length, 1));
  e.HEAPU8.set(bytes, at);
  const escaped = e.UTF8ToString(e._web_escape(at, bytes.length));
  e._free(at);
  return escaped;
}

// The programs' phrase when a PNG file cannot hold a picture of width by
// height ("picture does not fit a PNG file": no pixels, or a side past
// 2^31 - 1), else null. Needs the engine, which any open() has started.
export function pngProblem(width, height) {
  if (!engineReady)
    throw new Error("pngProblem needs a container opened first");
  const code = engineReady._web_png_problem(width, height);
  return code ? engineReady.UTF8ToString(engineReady._web_phrase(code)) : null;
}

// Opens a container held in bytes (a Uint8Array or an ArrayBuffer).
// options.canvas: place pictures on their frame's canvas and name them as
// rorerar-1.03 does. options.zt (or options.name ending in ".zt"): read
// it as a ZT archive, which has no magic; HG-3 and HG-2 are told by their
// first bytes. Throws "what's this?" for anything else. options.
// max_picture_bytes, max_entry_bytes and max_items: the limits (above,
// limits), refused with the programs' phrases before anything is
// allocated or inflated for them. options.level: the deflate level of the
// repacking, 1 to 12, as rorerar-pack's --level (6 by default).
export async function open(bytes, options = {}) {
  const e = await engine();
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const level = options.level === undefined ? 0 : Number(options.level);
  if (options.level !== undefined && !(Number.isInteger(level) && level >= 1 && level <= 12))
    throw new TypeError("level is not a whole number from 1 to 12");
  const zt = Boolean(options.zt) || /\.zt$/i.test(String(options.name || ""));
  const at = e._malloc(Math.max(view.length, 1));
  if (!at)
    throw new Error(e.UTF8ToString(e._web_phrase(e._web_out_of_memory())));
  e.HEAPU8.set(view, at);
  const limit = (key) => {
    const value = options[key] === undefined ? limits[key] : Number(options[key]);
    if (!(value >= 0))
      throw new TypeError(`${key} is not a number of 0 or more`);
    return Math.floor(value);
  };
  const maxPicture = limit("max_picture_bytes"), maxEntry = limit("max_entry_bytes"), maxItems = limit("max_items");
  const handle = e._web_open(at, view.length, zt ? 1 : 0, options.canvas ? 1 : 0, maxPicture, maxEntry, maxItems);
  if (!handle)
    throw new Error(e.UTF8ToString(e._web_phrase(e._web_out_of_memory())));
  if (level)
    e._web_level(handle, level);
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
