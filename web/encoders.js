
// ---- PNG files and ZIP files, written as streams of chunks. ----

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k)
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// CRC-32 of ZIP and PNG, continued from crc (0 to begin).
function crc32(bytes, crc = 0) {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; ++i)
    c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

async function deflateZlib(chunks) {
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  (async () => {
    for (const chunk of chunks)
      await writer.write(chunk);
    await writer.close();
  })().catch(() => {});
  return new Uint8Array(await new Response(stream.readable).arrayBuffer());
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

// A PNG file of RGBA pixels (ImageData's data, top row first): grey when
// grey is set, RGB when every pixel is opaque, else RGBA; 8 bits a channel.
// Each row is filtered by its difference to the pixel on its left (filter
// 1), which suits the pictures' smooth areas.
async function encodePng(rgba, width, height, grey) {
  let opaque = true;
  for (let i = 3; i < rgba.length && opaque; i += 4)
    opaque = rgba[i] === 255;
  const channels = grey ? 1 : opaque ? 3 : 4;
  const colorType = grey ? 0 : opaque ? 2 : 6;
  const rowBytes = width * channels;
  // Rows go to the compressor in blocks, so that the filtered picture is
  // never held whole next to the pixels.
  const rowsPerBlock = Math.max(1, Math.floor((1 << 20) / (rowBytes + 1)));
  function* blocks() {
    for (let y0 = 0; y0 < height; y0 += rowsPerBlock) {
      const rows = Math.min(rowsPerBlock, height - y0);
      const block = new Uint8Array(rows * (rowBytes + 1));
      for (let r = 0; r < rows; ++r) {
        const out = r * (rowBytes + 1);
        const src = (y0 + r) * width * 4;
        block[out] = 1;
        for (let x = 0; x < width; ++x) {
          const p = src + 4 * x;
          const o = out + 1 + x * channels;
          for (let k = 0; k < channels; ++k) {
            const left = x > 0 ? rgba[p - 4 + k] : 0;
            block[o + k] = (rgba[p + k] - left) & 0xff;
          }
        }
      }
      yield block;
    }
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8;
  header[9] = colorType;
  const idat = await deflateZlib(blocks());
  const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return new Blob([signature, pngChunk("IHDR", header), pngChunk("IDAT", idat), pngChunk("IEND", new Uint8Array(0))],
                  { type: "image/png" });
}

// A ZIP archive written entry by entry to write(chunk): each entry is
// stored as it is (PNG files and the embedded files are compressed
// already), under its name in UTF-8. Only the central directory, a few
// dozen bytes an entry, is kept to the end.
class ZipWriter {
  constructor(write) {
    this.write = write;
    this.offset = 0;
    this.directory = [];
    const now = new Date();
    this.dosTime = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    this.dosDate = ((Math.max(now.getFullYear(), 1980) - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  }

  async add(name, data) {
    const bytes = data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : data;
    const nameBytes = new TextEncoder().encode(name);
    const crc = crc32(bytes);
    // ZIP without its 64-bit extension counts in 32 bits.
    if (this.offset + 30 + nameBytes.length + bytes.length > 0xffffffff || this.directory.length >= 0xffff)
      throw new Error("the ZIP file would pass 4 GiB or 65535 files");
    const header = new Uint8Array(30 + nameBytes.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, 20, true);            // version needed: 2.0
    view.setUint16(6, 0x0800, true);        // names in UTF-8
    view.setUint16(8, 0, true);             // stored
    view.setUint16(10, this.dosTime, true);
    view.setUint16(12, this.dosDate, true);
    view.setUint32(14, crc, true);
    view.setUint32(18, bytes.length, true);
    view.setUint32(22, bytes.length, true);
    view.setUint16(26, nameBytes.length, true);
    header.set(nameBytes, 30);
    this.directory.push({ nameBytes, crc, size: bytes.length, offset: this.offset });
    await this.write(header);
    await this.write(bytes);
    this.offset += header.length + bytes.length;
  }

  async finish() {
    const start = this.offset;
    for (const entry of this.directory) {
      const record = new Uint8Array(46 + entry.nameBytes.length);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x02014b50, true);
      view.setUint16(4, 0x031e, true);      // made by: Unix, 3.0
      view.setUint16(6, 20, true);
      view.setUint16(8, 0x0800, true);
      view.setUint16(10, 0, true);
      view.setUint16(12, this.dosTime, true);
      view.setUint16(14, this.dosDate, true);
      view.setUint32(16, entry.crc, true);
      view.setUint32(20, entry.size, true);
      view.setUint32(24, entry.size, true);
      view.setUint16(28, entry.nameBytes.length, true);
      view.setUint32(38, 0o100644 << 16, true); // a regular file, rw-r--r--
      view.setUint32(42, entry.offset, true);
      record.set(entry.nameBytes, 46);
      await this.write(record);
      this.offset += record.length;
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, this.directory.length, true);
    view.setUint16(10, this.directory.length, true);
    view.setUint32(12, this.offset - start, true);
    view.setUint32(16, start, true);
    await this.write(end);
  }
}
