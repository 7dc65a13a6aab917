// ZXing's QR reader (the TypeScript port), imported module by module so that only the QR code
// parts are bundled: about 25 KB compressed, against 120 KB for the whole library.
import BinaryBitmap from '@zxing/library/esm/core/BinaryBitmap';
import DecodeHintType from '@zxing/library/esm/core/DecodeHintType';
import HybridBinarizer from '@zxing/library/esm/core/common/HybridBinarizer';
import RGBLuminanceSource from '@zxing/library/esm/core/RGBLuminanceSource';
import QRCodeReader from '@zxing/library/esm/core/qrcode/QRCodeReader';

const hints = new Map([[DecodeHintType.TRY_HARDER, true]]);
const reader = new QRCodeReader();

/** The text of the QR code in RGBA pixels, or null. ZXing reports "not found" by throwing. */
export function readZxing(rgba: Uint8ClampedArray, width: number, height: number): string | null {
  const luminance = new Uint8ClampedArray(width * height);
  for (let i = 0, j = 0; i < luminance.length; i++, j += 4) {
    luminance[i] = ((rgba[j] as number) * 77 + (rgba[j + 1] as number) * 150 + (rgba[j + 2] as number) * 29) >> 8;
  }
  try {
    const bitmap = new BinaryBitmap(new HybridBinarizer(new RGBLuminanceSource(luminance, width, height)));
    const text = reader.decode(bitmap, hints).getText();
    return text === '' ? null : text;
  } catch {
    return null;
  } finally {
    reader.reset();
  }
}
