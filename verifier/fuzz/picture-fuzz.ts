// Fuzzes the page's QR reader with pictures: codes drawn at random module sizes and positions,
// then damaged (flipped blocks, stray finder-like squares, noise, odd sizes down to nothing).
// Every run must end within a time bound with a text or nothing; an exception, a run over the
// bound, or a text that is not the drawn one from an undamaged picture is a finding.
//
//   node dist/fuzz/picture-fuzz.mjs [--seconds N] [--seed N] [--out DIR]
// Exit status: 0 no finding, 1 a finding, 2 usage.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import ErrorCorrectionLevel from '@zxing/library/esm/core/qrcode/decoder/ErrorCorrectionLevel';
import Encoder from '@zxing/library/esm/core/qrcode/encoder/Encoder';
import { readZxing } from '../src/web/zxing-qr.js';
import { generator, parseRunOptions } from './run-options.js';

const RUN_BOUND_MS = 5_000;

interface Picture {
  rgba: Uint8ClampedArray;
  width: number;
  height: number;
}

const int = (random: () => number, below: number) => Math.floor(random() * below);

function codeText(random: () => number): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const length = 1 + int(random, 500);
  let text = '';
  for (let i = 0; i < length; i++) text += random() < 0.02 ? '\n' : alphabet[int(random, alphabet.length)];
  return text;
}

function fill(p: Picture, x0: number, y0: number, w: number, h: number, grey: number): void {
  for (let y = Math.max(0, y0); y < Math.min(p.height, y0 + h); y++) {
    for (let x = Math.max(0, x0); x < Math.min(p.width, x0 + w); x++) {
      const i = (y * p.width + x) * 4;
      p.rgba[i] = p.rgba[i + 1] = p.rgba[i + 2] = grey;
      p.rgba[i + 3] = 255;
    }
  }
}

/** A white picture with the text's code drawn at a random module size and position. */
function drawCode(text: string, random: () => number): Picture {
  const matrix = Encoder.encode(text, ErrorCorrectionLevel.M).getMatrix();
  const modules = matrix.getWidth();
  const moduleSize = 1 + int(random, 6);
  const side = (modules + 8) * moduleSize;
  const width = side + int(random, 300);
  const height = side + int(random, 300);
  const p: Picture = { rgba: new Uint8ClampedArray(width * height * 4), width, height };
  fill(p, 0, 0, width, height, 255);
  const left = int(random, width - side + 1) + 4 * moduleSize;
  const top = int(random, height - side + 1) + 4 * moduleSize;
  for (let y = 0; y < modules; y++) {
    for (let x = 0; x < modules; x++) if (matrix.get(x, y) === 1) fill(p, left + x * moduleSize, top + y * moduleSize, moduleSize, moduleSize, 0);
  }
  return p;
}

type Damage = (p: Picture, random: () => number) => Picture;

const damages: Damage[] = [
  // Flipped blocks.
  (p, r) => {
    for (let k = 0; k < 1 + int(r, 20); k++) fill(p, int(r, p.width), int(r, p.height), 1 + int(r, 12), 1 + int(r, 12), r() < 0.5 ? 0 : 255);
    return p;
  },
  // Stray finder-like squares: many candidates for the corner search.
  (p, r) => {
    for (let k = 0; k < 1 + int(r, 40); k++) {
      const s = 1 + int(r, 8);
      const x = int(r, p.width);
      const y = int(r, p.height);
      fill(p, x, y, 7 * s, 7 * s, 0);
      fill(p, x + s, y + s, 5 * s, 5 * s, 255);
      fill(p, x + 2 * s, y + 2 * s, 3 * s, 3 * s, 0);
    }
    return p;
  },
  // Noise.
  (p, r) => {
    const amount = r();
    for (let i = 0; i < p.rgba.length; i += 4) if (r() < amount * 0.3) p.rgba[i] = p.rgba[i + 1] = p.rgba[i + 2] = int(r, 256);
    return p;
  },
  // Cut to a random size, down to nothing.
  (p, r) => {
    const width = int(r, p.width + 1);
    const height = int(r, p.height + 1);
    const rgba = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; y++) rgba.set(p.rgba.subarray(y * p.width * 4, (y * p.width + width) * 4), y * width * 4);
    return { rgba, width, height };
  },
  // All one grey.
  (p, r) => (fill(p, 0, 0, p.width, p.height, int(r, 256)), p),
];

function main(): number {
  const options = parseRunOptions(process.argv.slice(2), 'picture-fuzz', false);
  const random = generator(options.seed);
  const end = Date.now() + options.seconds * 1000;
  let runs = 0;
  let read = 0;
  let findings = 0;
  while (Date.now() < end) {
    runs += 1;
    const text = codeText(random);
    let picture = drawCode(text, random);
    const damaged = random() < 0.75;
    if (damaged) for (let k = 0; k < 1 + int(random, 3); k++) picture = (damages[int(random, damages.length)] as Damage)(picture, random);
    const started = Date.now();
    let problem = '';
    try {
      const got = readZxing(picture.rgba, picture.width, picture.height);
      if (got !== null) read += 1;
      if (!damaged && got !== text) problem = `an undamaged code read as ${JSON.stringify(got)}`;
    } catch (e) {
      problem = `threw: ${e instanceof Error ? e.stack : String(e)}`;
    }
    const ms = Date.now() - started;
    if (!problem && ms > RUN_BOUND_MS) problem = `${ms} ms for one picture`;
    if (problem) {
      findings += 1;
      mkdirSync(options.out, { recursive: true });
      const file = join(options.out, `picture-${options.seed}-${runs}.json`);
      writeFileSync(file, JSON.stringify({ problem, ms, text, width: picture.width, height: picture.height, rgba: Buffer.from(picture.rgba).toString('base64') }));
      process.stderr.write(`picture-fuzz: ${problem.split('\n')[0]} (saved ${file})\n`);
    }
  }
  process.stdout.write(`picture-fuzz: seed ${options.seed}, ${runs} runs, ${read} read, ${findings} findings\n`);
  return findings === 0 ? 0 : 1;
}

process.exitCode = main();
