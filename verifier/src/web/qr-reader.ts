// Reads the text of a QR code from a picture (a camera frame or a photo): with the browser's
// BarcodeDetector where it reads QR codes, otherwise with ZXing's QR reader on the picture's
// pixels (on camera-like pictures of the result view it read nearly as many as jsQR in a fifth of
// the time, and never took seconds over a frame it could not read: bench/qr-decoders.ts). The result view's
// code is dense (version 10 or more), so pictures are scaled down only as far as the code's
// modules stay a few pixels wide.
import { readZxing } from './zxing-qr.js';

type Picture = HTMLVideoElement | ImageBitmap;

interface DetectedBarcode {
  readonly rawValue: string;
}
interface BarcodeDetectorInstance {
  detect(source: Picture): Promise<DetectedBarcode[]>;
}
interface BarcodeDetectorClass {
  new (options: { formats: string[] }): BarcodeDetectorInstance;
  getSupportedFormats(): Promise<string[]>;
}

export interface QrReader {
  readonly kind: 'barcode-detector' | 'zxing';
  /** The code's text, or null when the picture holds no readable code. Never throws. */
  read(picture: Picture, effort: 'frame' | 'photo'): Promise<string | null>;
}

// Longest side handed to ZXing: a camera frame as it comes (phones give 1280 or 1920), a photo of
// 12 megapixels scaled to about a third.
const MAX_SIDE = { frame: 1920, photo: 2048 } as const;

export async function makeQrReader(): Promise<QrReader> {
  const detectorClass = (globalThis as { BarcodeDetector?: BarcodeDetectorClass }).BarcodeDetector;
  if (detectorClass) {
    try {
      if ((await detectorClass.getSupportedFormats()).includes('qr_code')) return detectorReader(new detectorClass({ formats: ['qr_code'] }));
    } catch {
      // An API that is present but does not work falls back to ZXing.
    }
  }
  return zxingReader();
}

function detectorReader(detector: BarcodeDetectorInstance): QrReader {
  return {
    kind: 'barcode-detector',
    async read(picture) {
      try {
        const found = await detector.detect(picture);
        return found[0]?.rawValue ?? null;
      } catch {
        return null;
      }
    },
  };
}

function zxingReader(): QrReader {
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d', { willReadFrequently: true });
  return {
    kind: 'zxing',
    async read(picture, effort) {
      if (!context) return null;
      const width = picture instanceof HTMLVideoElement ? picture.videoWidth : picture.width;
      const height = picture instanceof HTMLVideoElement ? picture.videoHeight : picture.height;
      if (width === 0 || height === 0) return null;
      const scale = Math.min(1, MAX_SIDE[effort] / Math.max(width, height));
      canvas.width = Math.round(width * scale);
      canvas.height = Math.round(height * scale);
      context.drawImage(picture, 0, 0, canvas.width, canvas.height);
      const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
      return readZxing(pixels.data, pixels.width, pixels.height);
    },
  };
}
