// The installed page's icons, from the issue's own title picture: the sun over the grid with
// "Issue #4" above it, cut square and averaged down to each size the manifest names.
// node make_icons.mjs TITLE.png OUT_DIR SIZE...  (writes OUT_DIR/icon-SIZE.png)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

// The square taken from the 464 x 481 title picture.
const CROP = { x: 82, y: 115, side: 300 };

function chunks(bytes) {
  const found = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    found.push({ type: bytes.toString('latin1', at + 4, at + 8),
      data: bytes.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return found;
}

// A paletted PNG (1, 2, 4 or 8 bits, not interlaced) as RGB rows.
function readPalettedPng(bytes) {
  const parts = chunks(bytes);
  const header = parts.find((c) => c.type === 'IHDR').data;
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  const depth = header[8];
  if (header[9] !== 3 || header[12] !== 0) throw new Error('not a plain paletted PNG');
  const palette = parts.find((c) => c.type === 'PLTE').data;
  const data = zlib.inflateSync(Buffer.concat(parts.filter((c) => c.type === 'IDAT')
    .map((c) => c.data)));
  const stride = Math.ceil((width * depth) / 8);
  const rows = [];
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = data[y * (stride + 1)];
    const row = Buffer.from(data.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const left = i > 0 ? row[i - 1] : 0;
      const up = previous[i];
      const corner = i > 0 ? previous[i - 1] : 0;
      let add = 0;
      if (filter === 1) add = left;
      else if (filter === 2) add = up;
      else if (filter === 3) add = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        add = a <= b && a <= c ? left : b <= c ? up : corner;
      }
      row[i] = (row[i] + add) & 0xff;
    }
    previous = row;
    const rgb = new Uint8Array(width * 3);
    for (let x = 0; x < width; ++x) {
      const bit = x * depth;
      const index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
      rgb.set(palette.subarray(index * 3, index * 3 + 3), x * 3);
    }
    rows.push(rgb);
  }
  return { width, height, rows };
}

// The crop averaged down to size x size: each icon pixel is the mean of the picture's area
// it covers, weighted by how much of each pixel lies inside.
function scaled(picture, size) {
  const out = Buffer.alloc(size * size * 3);
  const step = CROP.side / size;
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const sum = [0, 0, 0];
      let weight = 0;
      for (let sy = Math.floor(y * step); sy < Math.ceil((y + 1) * step); ++sy) {
        const wy = Math.min(sy + 1, (y + 1) * step) - Math.max(sy, y * step);
        for (let sx = Math.floor(x * step); sx < Math.ceil((x + 1) * step); ++sx) {
          const w = wy * (Math.min(sx + 1, (x + 1) * step) - Math.max(sx, x * step));
          const at = (CROP.x + sx) * 3;
          const row = picture.rows[CROP.y + sy];
          for (let c = 0; c < 3; ++c) sum[c] += w * row[at + c];
          weight += w;
        }
      }
      for (let c = 0; c < 3; ++c) out[(y * size + x) * 3 + c] = Math.round(sum[c] / weight);
    }
  }
  return out;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function rgbPng(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits a channel
  header[9] = 2; // RGB
  const raw = Buffer.alloc(size * (size * 3 + 1));
  for (let y = 0; y < size; ++y) {
    pixels.copy(raw, y * (size * 3 + 1) + 1, y * size * 3, (y + 1) * size * 3);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0))]);
}

const [title, outDir, ...sizes] = process.argv.slice(2);
const picture = readPalettedPng(fs.readFileSync(title));
if (CROP.x + CROP.side > picture.width || CROP.y + CROP.side > picture.height) {
  throw new Error(title + ' is smaller than the icon\'s square');
}
for (const size of sizes.map(Number)) {
  fs.writeFileSync(path.join(outDir, `icon-${size}.png`), rgbPng(size, scaled(picture, size)));
}
