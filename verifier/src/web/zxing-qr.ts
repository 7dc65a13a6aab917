// ZXing's QR reader (the TypeScript port), imported module by module so that only the QR code
// parts are bundled: about 25 KB compressed, against 120 KB for the whole library.
import BinaryBitmap from '@zxing/library/esm/core/BinaryBitmap';
import DecodeHintType from '@zxing/library/esm/core/DecodeHintType';
import ResultPoint from '@zxing/library/esm/core/ResultPoint';
import type BitMatrix from '@zxing/library/esm/core/common/BitMatrix';
import type DetectorResult from '@zxing/library/esm/core/common/DetectorResult';
import HybridBinarizer from '@zxing/library/esm/core/common/HybridBinarizer';
import RGBLuminanceSource from '@zxing/library/esm/core/RGBLuminanceSource';
import QRCodeReader from '@zxing/library/esm/core/qrcode/QRCodeReader';
import Decoder from '@zxing/library/esm/core/qrcode/decoder/Decoder';
import Detector from '@zxing/library/esm/core/qrcode/detector/Detector';
import type FinderPattern from '@zxing/library/esm/core/qrcode/detector/FinderPattern';
import FinderPatternFinder from '@zxing/library/esm/core/qrcode/detector/FinderPatternFinder';
import FinderPatternInfo from '@zxing/library/esm/core/qrcode/detector/FinderPatternInfo';

const hints = new Map([[DecodeHintType.TRY_HARDER, true]]);
const reader = new QRCodeReader();
const decoder = new Decoder();

/** The text of the QR code in RGBA pixels, or null. ZXing reports "not found" by throwing. */
export function readZxing(rgba: Uint8ClampedArray, width: number, height: number): string | null {
  const luminance = new Uint8ClampedArray(width * height);
  for (let i = 0, j = 0; i < luminance.length; i++, j += 4) {
    luminance[i] = ((rgba[j] as number) * 77 + (rgba[j + 1] as number) * 150 + (rgba[j + 2] as number) * 29) >> 8;
  }
  try {
    const bitmap = new BinaryBitmap(new HybridBinarizer(new RGBLuminanceSource(luminance, width, height)));
    const text = readByLibrary(bitmap) ?? readByFinderTriangles(bitmap.getBlackMatrix());
    return text === '' ? null : text;
  } catch {
    // An empty picture, or one without contrast, is refused by the binarizer.
    return null;
  }
}

function readByLibrary(bitmap: BinaryBitmap): string | null {
  try {
    return reader.decode(bitmap, hints).getText();
  } catch {
    return null;
  } finally {
    reader.reset();
  }
}

// The library's finder stops scanning once three finder-like patterns of one module size agree.
// On a sharp picture (a screenshot, a printed code photographed square on) the data of a dense
// code holds such patterns too, so it can stop before it reaches the real third corner: about a
// quarter of clean codes at six pixels a module were not read. Here every other row is scanned,
// and the candidates are tried three at a time, the ones closest to the corners of a square first.
const MAX_CANDIDATES = 16;
const MAX_TRIANGLES = 12;
const MAX_TRIANGLE_SCORE = 0.5;

class FullScanFinder extends FinderPatternFinder {
  candidates(): FinderPattern[] {
    const image = this.getImage();
    const width = image.getWidth();
    const runs = new Int32Array(width);
    for (let y = 1; y < image.getHeight(); y += 2) {
      // Runs of the row, starting with a black one.
      let x = 0;
      while (x < width && !image.get(x, y)) x++;
      const firstBlack = x;
      let count = 0;
      let colour = true;
      let length = 0;
      for (; x < width; x++) {
        if (image.get(x, y) === colour) {
          length++;
        } else {
          runs[count++] = length;
          colour = !colour;
          length = 1;
        }
      }
      if (length > 0) runs[count++] = length;
      // Every black, white, black, white, black window in 1:1:3:1:1.
      let start = firstBlack;
      for (let k = 0; k + 4 < count; k += 2) {
        const window = runs.subarray(k, k + 5);
        if (FinderPatternFinder.foundPatternCross(window)) {
          const end = start + window.reduce((a, b) => a + b, 0);
          this.handlePossibleCenter(Int32Array.from(window), y, end, false);
        }
        start += (runs[k] as number) + (runs[k + 1] as number);
      }
    }
    return [...this.getPossibleCenters()];
  }
}

class TriangleDetector extends Detector {
  sample(corners: FinderPattern[]): DetectorResult {
    return this.processFinderPatternInfo(new FinderPatternInfo(corners));
  }
}

/** 0 for three corners of a square with one module size; larger the further from that. */
function triangleScore(corners: FinderPattern[]): number {
  const [bottomLeft, topLeft, topRight] = corners as [FinderPattern, FinderPattern, FinderPattern];
  const sizes = corners.map((c) => c.getEstimatedModuleSize());
  const moduleSize = sizes.reduce((a, b) => a + b, 0) / 3;
  const top = ResultPoint.distance(topLeft, topRight);
  const side = ResultPoint.distance(topLeft, bottomLeft);
  const diagonal = ResultPoint.distance(topRight, bottomLeft);
  const leg = (top + side) / 2;
  // The smallest code has its finder centres 14 modules apart.
  if (leg < 14 * moduleSize * 0.8) return Infinity;
  return (Math.max(...sizes) - Math.min(...sizes)) / moduleSize + Math.abs(top - side) / leg + Math.abs(diagonal - Math.SQRT2 * leg) / diagonal;
}

function readByFinderTriangles(bits: BitMatrix): string | null {
  const candidates = new FullScanFinder(bits, undefined as never)
    .candidates()
    .sort((a, b) => b.getCount() - a.getCount())
    .slice(0, MAX_CANDIDATES);
  const triangles: Array<{ score: number; corners: FinderPattern[] }> = [];
  for (let i = 0; i < candidates.length; i++) {
    for (let j = i + 1; j < candidates.length; j++) {
      for (let k = j + 1; k < candidates.length; k++) {
        const corners = [candidates[i], candidates[j], candidates[k]] as FinderPattern[];
        ResultPoint.orderBestPatterns(corners);
        const score = triangleScore(corners);
        if (score < MAX_TRIANGLE_SCORE) triangles.push({ score, corners });
      }
    }
  }
  triangles.sort((a, b) => a.score - b.score);
  const detector = new TriangleDetector(bits);
  for (const { corners } of triangles.slice(0, MAX_TRIANGLES)) {
    try {
      return decoder.decodeBitMatrix(detector.sample(corners).getBits(), hints).getText();
    } catch {
      // Not a code at these corners: the next triangle.
    }
  }
  return null;
}
