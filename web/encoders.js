
// ---- PNG files and ZIP files, written as streams of chunks. ----

// CRC-32 of ZIP and PNG, eight bytes a step (a ZIP may hold an entry of
// gigabytes), continued from crc (0 to begin).
const CRC_TABLES = (() => {
  const tables = new Uint32Array(8 * 256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k)
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[n] = c >>> 0;
  }
  for (let n = 0; n < 256; ++n)
    for (let t = 1; t < 8; ++t)
      tables[t * 256 + n] = (tables[(t - 1) * 256 + n] >>> 8) ^ tables[tables[(t - 1) * 256 + n] & 0xff];
  return tables;
})();

function crc32(bytes, crc = 0) {
  const t = CRC_TABLES;
  let c = ~crc >>> 0, i = 0;
  const end8 = bytes.length - (bytes.length & 7);
  for (; i < end8; i += 8) {
    const a = (c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24))) >>> 0;
    c = t[1792 + (a & 0xff)] ^ t[1536 + ((a >>> 8) & 0xff)] ^ t[1280 + ((a >>> 16) & 0xff)] ^ t[1024 + (a >>> 24)] ^
        t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
  }
  for (; i < bytes.length; ++i)
    c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

function pngChunk(type, data) {
  const chunk = new Uint8Array(12 + data.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i)
    chunk[4 + i] = type.charCodeAt(i);
  chunk.set(data, 8);
  view.setUint32(8 + data.length, crc32(chunk.subarray(4, 8 + data.length)));
  return chunk;
}

// A PNG file of RGBA pixels (ImageData's data, top row first) as its
// pieces: grey when grey is set, RGB when every pixel is opaque, else
// RGBA; 8 bits a channel. Each row is filtered by its difference to the
// pixel on its left (filter 1), which suits the pictures' smooth areas.
// The rows go to the compressor in blocks and come out as one IDAT chunk
// each piece of compressed bytes, so that neither the filtered picture
// nor the file is ever held whole. The caller refuses a picture of no
// pixels, which a PNG file cannot hold.
async function* pngPieces(rgba, width, height, grey) {
  let opaque = true;
  for (let i = 3; i < rgba.length && opaque; i += 4)
    opaque = rgba[i] === 255;
  const channels = grey ? 1 : opaque ? 3 : 4;
  const colorType = grey ? 0 : opaque ? 2 : 6;
  const rowBytes = width * channels;
  const rowsPerBlock = Math.max(1, Math.floor((1 << 20) / (rowBytes + 1)));
  function block(y0) {
    const rows = Math.min(rowsPerBlock, height - y0);
    const out = new Uint8Array(rows * (rowBytes + 1));
    for (let r = 0; r < rows; ++r) {
      const o0 = r * (rowBytes + 1);
      const src = (y0 + r) * width * 4;
      out[o0] = 1;
      for (let x = 0; x < width; ++x) {
        const p = src + 4 * x;
        const o = o0 + 1 + x * channels;
        for (let k = 0; k < channels; ++k)
          out[o + k] = (rgba[p + k] - (x > 0 ? rgba[p - 4 + k] : 0)) & 0xff;
      }
    }
    return out;
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8;
  header[9] = colorType;
  yield new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  yield pngChunk("IHDR", header);
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  (async () => {
    for (let y0 = 0; y0 < height; y0 += rowsPerBlock)
      await writer.write(block(y0));
    await writer.close();
  })().catch(() => {});
  const reader = stream.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done)
      break;
    yield pngChunk("IDAT", value);
  }
  yield pngChunk("IEND", new Uint8Array(0));
}

// A Blob of the pieces of an iterable or async iterable of Uint8Array, as
// they come: the browser keeps a large Blob on disk, so that nothing is held
// whole. onPiece sees each piece on its way. Rejects with the iterable's
// error.
async function blobOf(pieces, type = "", onPiece = () => {}) {
  const iterator = (pieces[Symbol.asyncIterator] || pieces[Symbol.iterator]).call(pieces);
  let failure = null;
  const stream = new ReadableStream({
    async pull(controller) {
      let next;
      try {
        next = await iterator.next();
      } catch (error) {
        // The browser tells a failed stream as its own "Failed to fetch".
        failure = error;
        throw error;
      }
      const { done, value } = next;
      if (done) {
        controller.close();
        return;
      }
      onPiece(value);
      controller.enqueue(value);
    },
    cancel() {
      if (iterator.return)
        iterator.return();
    },
  }, { highWaterMark: 0 });
  let blob;
  try {
    blob = await new Response(stream).blob();
  } catch (error) {
    throw failure || error;
  }
  return type ? blob.slice(0, blob.size, type) : blob;
}

// A ZIP archive made entry by entry as a Blob of parts: each entry's
// pieces go into a Blob of their own as they come, and its local header,
// written once they have all passed (their CRC and size known), goes before
// it; an entry that fails leaves nothing. Entries are stored as they are
// (PNG files and the embedded files are compressed already); ZIP64 where an
// entry or the archive passes 4 GiB. A name is stored as its bytes: UTF-8
// (flag 11), or the bytes of another encoding with the UTF-8 name in an
// Info-ZIP Unicode Path field (0x7075). Only the central directory, a few
// dozen bytes an entry, is kept to the end.
class ZipWriter {
  constructor() {
    this.parts = [];
    this.offset = 0;
    this.directory = [];
    const now = new Date();
    this.dosTime = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    this.dosDate = ((Math.max(now.getFullYear(), 1980) - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  }

  // name: the stored bytes; unicodeName: the UTF-8 name where they are not
  // UTF-8, else null; pieces: an iterable or async iterable of Uint8Array.
  async add(name, unicodeName, pieces) {
    let crc = 0;
    const data = await blobOf(pieces, "", (piece) => { crc = crc32(piece, crc); });
    const size = data.size;
    let extra = new Uint8Array(0);
    if (unicodeName) {
      const utf8 = new TextEncoder().encode(unicodeName);
      extra = new Uint8Array(9 + utf8.length);
      const v = new DataView(extra.buffer);
      v.setUint16(0, 0x7075, true);
      v.setUint16(2, 5 + utf8.length, true);
      extra[4] = 1;
      v.setUint32(5, crc32(name), true);
      extra.set(utf8, 9);
    }
    const entry = { name, extra, crc, size, offset: this.offset, flags: unicodeName ? 0 : 0x0800 };
    const big = size >= 0xffffffff;
    const local = big ? this._zip64(extra, [size, size]) : extra;
    const header = new Uint8Array(30 + name.length + local.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, big ? 45 : 20, true); // version needed: 4.5 for ZIP64, else 2.0
    view.setUint16(6, entry.flags, true);
    view.setUint16(8, 0, true);             // stored
    view.setUint16(10, this.dosTime, true);
    view.setUint16(12, this.dosDate, true);
    view.setUint32(14, crc, true);
    view.setUint32(18, big ? 0xffffffff : size, true);
    view.setUint32(22, big ? 0xffffffff : size, true);
    view.setUint16(26, name.length, true);
    view.setUint16(28, local.length, true);
    header.set(name, 30);
    header.set(local, 30 + name.length);
    this.parts.push(header, data);
    this.offset += header.length + size;
    this.directory.push(entry);
  }

  // The ZIP64 field of the given 64-bit values, before the other fields.
  _zip64(extra, values) {
    const field = new Uint8Array(4 + 8 * values.length + extra.length);
    const view = new DataView(field.buffer);
    view.setUint16(0, 0x0001, true);
    view.setUint16(2, 8 * values.length, true);
    values.forEach((value, i) => view.setBigUint64(4 + 8 * i, BigInt(value), true));
    field.set(extra, 4 + 8 * values.length);
    return field;
  }

  // The ZIP file.
  finish() {
    const start = this.offset;
    for (const entry of this.directory) {
      const big = entry.size >= 0xffffffff, far = entry.offset >= 0xffffffff;
      const values = [...(big ? [entry.size, entry.size] : []), ...(far ? [entry.offset] : [])];
      const extra = values.length ? this._zip64(entry.extra, values) : entry.extra;
      const record = new Uint8Array(46 + entry.name.length + extra.length);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x02014b50, true);
      view.setUint16(4, values.length ? 0x032d : 0x031e, true); // made by: Unix, 4.5 or 3.0
      view.setUint16(6, values.length ? 45 : 20, true);
      view.setUint16(8, entry.flags, true);
      view.setUint16(10, 0, true);
      view.setUint16(12, this.dosTime, true);
      view.setUint16(14, this.dosDate, true);
      view.setUint32(16, entry.crc, true);
      view.setUint32(20, big ? 0xffffffff : entry.size, true);
      view.setUint32(24, big ? 0xffffffff : entry.size, true);
      view.setUint16(28, entry.name.length, true);
      view.setUint16(30, extra.length, true);
      view.setUint32(38, 0o100644 << 16, true); // a regular file, rw-r--r--
      view.setUint32(42, far ? 0xffffffff : entry.offset, true);
      record.set(entry.name, 46);
      record.set(extra, 46 + entry.name.length);
      this.parts.push(record);
      this.offset += record.length;
    }
    const count = this.directory.length, size = this.offset - start;
    if (count >= 0xffff || size >= 0xffffffff || start >= 0xffffffff) {
      // The ZIP64 end of the central directory and its locator.
      const end64 = new Uint8Array(56 + 20);
      const view = new DataView(end64.buffer);
      view.setUint32(0, 0x06064b50, true);
      view.setBigUint64(4, 44n, true);
      view.setUint16(12, 0x032d, true);
      view.setUint16(14, 45, true);
      view.setBigUint64(24, BigInt(count), true);
      view.setBigUint64(32, BigInt(count), true);
      view.setBigUint64(40, BigInt(size), true);
      view.setBigUint64(48, BigInt(start), true);
      view.setUint32(56, 0x07064b50, true);
      view.setBigUint64(64, BigInt(this.offset), true);
      view.setUint32(72, 1, true);
      this.parts.push(end64);
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, Math.min(count, 0xffff), true);
    view.setUint16(10, Math.min(count, 0xffff), true);
    view.setUint32(12, Math.min(size, 0xffffffff), true);
    view.setUint32(16, Math.min(start, 0xffffffff), true);
    this.parts.push(end);
    return new Blob(this.parts, { type: "application/zip" });
  }
}
