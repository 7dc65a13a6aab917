// Reading the QR code from a picture (the web page's decoder when the browser has none): clean
// codes made by qrencode at several module sizes, alone and inside a larger picture, must all be
// read. Sharp pictures are the hard case for the finder: the data of a dense code holds patterns
// that look like its corners.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { readZxing } from '../src/web/zxing-qr.js';

const scratch = mkdtempSync(join(tmpdir(), 'sv-qr-picture-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

/** A verification code of the real shape (session id, randomness, vote id), fixed by its number. */
function codeText(n: number): string {
  const bytes = (label: string, length: number) => {
    let out = Buffer.alloc(0);
    for (let i = 0; out.length < length; i++) out = Buffer.concat([out, createHash('sha256').update(`${label}/${n}/${i}`).digest()]);
    return out.subarray(0, length);
  };
  return `${bytes('session', 16).toString('hex')}\n${bytes('randomness', 258).toString('base64')}\n${bytes('vote', 16).toString('hex')}`;
}

interface Picture {
  rgba: Uint8ClampedArray;
  width: number;
  height: number;
}

/** qrencode's PNG of the text, put through ImageMagick with the given operations, as RGBA. */
function picture(text: string | null, moduleSize: number, operations: string[]): Picture {
  const png = join(scratch, 'code.png');
  if (text === null) {
    execFileSync('convert', ['-size', '600x600', 'xc:white', png]);
  } else {
    writeFileSync(join(scratch, 'code.txt'), text);
    execFileSync('qrencode', ['-r', join(scratch, 'code.txt'), '-o', png, '-s', String(moduleSize), '-m', '4', '-l', 'M']);
  }
  const size = join(scratch, 'size.txt');
  const raw = execFileSync('convert', [png, ...operations, '-alpha', 'off', '-format', '%w %h', '-write', `info:${size}`, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 28 });
  const [width, height] = readFileSync(size, 'utf8').split(' ').map(Number) as [number, number];
  return { rgba: new Uint8ClampedArray(raw.buffer, raw.byteOffset, raw.length), width, height };
}

// The code on a screen-sized picture with a heading and a button drawn around it.
const inAView = ['-background', 'white', '-gravity', 'center', '-extent', '1200x1800', '-fill', 'black',
  '-draw', 'rectangle 100,100 900,140', '-draw', 'rectangle 100,1650 600,1690'];

describe('a QR code in a picture', () => {
  const settings: Array<[string, number[], string[]]> = [
    ['alone', [2, 3, 4, 6, 8], []],
    ['in a screen-sized view', [3, 4, 6], inAView],
    ['turned and softened', [4, 6], ['-background', 'white', '-rotate', '5', '-blur', '0x1']],
  ];
  for (const [setting, moduleSizes, operations] of settings) {
    for (const moduleSize of moduleSizes) {
      test(`${setting}, ${moduleSize} pixels a module: every code is read`, () => {
        const missed: number[] = [];
        for (let n = 0; n < 12; n++) {
          const text = codeText(n);
          const { rgba, width, height } = picture(text, moduleSize, operations);
          if (readZxing(rgba, width, height) !== text) missed.push(n);
        }
        assert.deepEqual(missed, [], 'codes not read');
      });
    }
  }

  test('a picture without a code gives nothing', () => {
    for (const operations of [[], ['-attenuate', '2', '+noise', 'Gaussian'], inAView]) {
      const { rgba, width, height } = picture(null, 1, operations);
      assert.equal(readZxing(rgba, width, height), null, operations.join(' '));
    }
  });

  test('an empty or one-pixel picture gives nothing, no exception', () => {
    for (const [width, height] of [[0, 0], [0, 5], [1, 1], [3, 2]] as const) {
      assert.equal(readZxing(new Uint8ClampedArray(width * height * 4).fill(128), width, height), null, `${width}x${height}`);
    }
  });
});
