// Measures which QR decoder reads the voting program's result view best: jsQR (the page's
// fallback decoder) and ZXing's TypeScript port, on a screenshot of the result view and on
// camera-like versions of it made with ImageMagick (scaled, blurred, turned, low contrast, noisy).
// Prints a table of read / not read and the time per read. Chromium's BarcodeDetector is not
// here: the page reports whether the browser has it (see the browser benchmark).
//   node dist/bench/qr-decoders.mjs SCREENSHOT.png [EXPECTED_TEXT_FILE]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readZxing } from '../src/web/zxing-qr.js';
import jsQR from 'jsqr';

const [screenshot, expectedFile] = process.argv.slice(2);
if (!screenshot) {
  process.stderr.write('usage: qr-decoders.mjs SCREENSHOT.png [EXPECTED_TEXT_FILE]\n');
  process.exit(2);
}
const expected = expectedFile ? readFileSync(expectedFile, 'utf8').replace(/\n$/, '') : null;

// ImageMagick operations that imitate a phone camera pointed at the screen.
const VARIANTS: Array<[string, string[]]> = [
  ['screenshot as taken', []],
  ['scaled to 75 %', ['-resize', '75%']],
  ['scaled to 200 %', ['-resize', '200%']],
  ['scaled 200 %, blurred (sigma 2)', ['-resize', '200%', '-blur', '0x2']],
  ['scaled 200 %, blurred (sigma 3)', ['-resize', '200%', '-blur', '0x3']],
  ['scaled 200 %, blurred (sigma 1.5)', ['-resize', '200%', '-blur', '0x1.5']],
  ['scaled 300 %, blurred (sigma 2)', ['-resize', '300%', '-blur', '0x2']],
  ['blurred (sigma 0.7)', ['-blur', '0x0.7']],
  ['blurred (sigma 1)', ['-blur', '0x1']],
  ['turned 3 degrees', ['-background', 'white', '-rotate', '3']],
  ['turned 6 degrees', ['-background', 'white', '-rotate', '6']],
  ['turned 10 degrees', ['-background', 'white', '-rotate', '10']],
  ['low contrast (35 % to 65 %)', ['+level', '35%,65%']],
  ['dim and grey (10 % to 45 %)', ['+level', '10%,45%']],
  ['noise (Gaussian)', ['-attenuate', '0.6', '+noise', 'Gaussian']],
  ['perspective (a tilted phone)', ['-resize', '200%', '-virtual-pixel', 'white', '-distort', 'Perspective', '0,0 60,40  2048,0 1990,0  0,1200 0,1200  2048,1200 2048,1150']],
  ['camera-like: 200 %, turned 4, blur 1, low contrast, noise', ['-resize', '200%', '-background', 'white', '-rotate', '4', '-blur', '0x1', '+level', '20%,80%', '-attenuate', '0.4', '+noise', 'Gaussian']],
  ['camera-like: 200 %, turned 4, blur 1.5, low contrast, noise', ['-resize', '200%', '-background', 'white', '-rotate', '4', '-blur', '0x1.5', '+level', '20%,80%', '-attenuate', '0.4', '+noise', 'Gaussian']],
];

interface Picture {
  readonly rgba: Uint8ClampedArray;
  readonly width: number;
  readonly height: number;
}

function load(args: string[], dir: string): Picture {
  const out = join(dir, 'variant.png');
  execFileSync('/usr/bin/convert', [screenshot as string, ...args, '-alpha', 'off', out]);
  const size = execFileSync('/usr/bin/identify', ['-format', '%w %h', out], { encoding: 'utf8' }).split(' ').map(Number);
  const raw = execFileSync('/usr/bin/convert', [out, '-depth', '8', 'rgba:-'], { maxBuffer: 256 * 1024 * 1024 });
  return { rgba: new Uint8ClampedArray(raw.buffer, raw.byteOffset, raw.length), width: size[0] as number, height: size[1] as number };
}

const decoders: Record<string, (p: Picture) => string | null> = {
  jsQR: (p) => jsQR(p.rgba, p.width, p.height, { inversionAttempts: 'dontInvert' })?.data ?? null,
  'ZXing (TypeScript)': (p) => readZxing(p.rgba, p.width, p.height),
};

const dir = mkdtempSync(join(tmpdir(), 'sv-qr-decoders-'));
try {
  const names = Object.keys(decoders);
  process.stdout.write(`| picture | ${names.join(' | ')} | zbarimg (reference, not for the page) |\n|---|${names.map(() => '---').join('|')}|---|\n`);
  for (const [label, args] of VARIANTS) {
    const picture = load(args, dir);
    const zbar = (() => {
      try {
        return execFileSync('zbarimg', ['--nodbus', '--raw', '-q', join(dir, 'variant.png')], { encoding: 'utf8' }).replace(/\n$/, '');
      } catch {
        return null;
      }
    })();
    const cells = names.map((name) => {
      const decode = decoders[name] as (p: Picture) => string | null;
      const start = performance.now();
      let text: string | null = null;
      const runs = 3;
      for (let i = 0; i < runs; i++) text = decode(picture);
      const ms = (performance.now() - start) / runs;
      const verdict = text === null ? 'not read' : expected === null || text === expected ? 'read' : 'WRONG TEXT';
      return `${verdict} (${ms.toFixed(0)} ms)`;
    });
    cells.push(zbar === null ? 'not read' : expected === null || zbar === expected ? 'read' : 'WRONG TEXT');
    process.stdout.write(`| ${label} (${picture.width}×${picture.height}) | ${cells.join(' | ')} |\n`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
