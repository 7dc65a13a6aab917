// Byte strings, Base64, UTF-8 and big integers. Binary data stays in Uint8Array; no text
// round-trip touches it. Every function here returns null for input it cannot read; none throws.

const BASE64_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const BASE64_VALUE = new Int16Array(128).fill(-1);
for (let i = 0; i < BASE64_ALPHABET.length; i++) BASE64_VALUE[BASE64_ALPHABET.charCodeAt(i)] = i;

/**
 * Standard Base64 with "=" padding on one line, as the program writes the randomness. A table
 * decoder: the platform's atob is slow in Node for the large choices documents of big districts.
 */
export function decodeBase64Strict(text: string): Uint8Array | null {
  if (text.length % 4 !== 0) return null;
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let o = 0;
  for (let i = 0; i < text.length; i += 4) {
    const last = i + 4 === text.length;
    let group = 0;
    for (let k = 0; k < 4; k++) {
      const code = text.charCodeAt(i + k);
      let value = code < 128 ? (BASE64_VALUE[code] as number) : -1;
      if (value < 0) {
        if (!(last && code === 61 && k >= 4 - padding)) return null;
        value = 0;
      }
      group = (group << 6) | value;
    }
    out[o++] = group >>> 16;
    if (o < out.length) out[o++] = (group >>> 8) & 0xff;
    if (o < out.length) out[o++] = group & 0xff;
  }
  // The bits that padding drops must be zero, so that one text means one byte string.
  if (padding === 1 && (BASE64_VALUE[text.charCodeAt(text.length - 2)] as number) & 0x03) return null;
  if (padding === 2 && (BASE64_VALUE[text.charCodeAt(text.length - 3)] as number) & 0x0f) return null;
  return out;
}

/** Standard Base64 that may be broken into lines (line feeds and carriage returns skipped). */
export function decodeBase64Lines(text: string): Uint8Array | null {
  return decodeBase64Strict(text.replace(/\r?\n/g, ''));
}

export function encodeBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

const utf8Decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const utf8Encoder = new TextEncoder();

/** The text of UTF-8 bytes, or null when they are not UTF-8. */
export function decodeUtf8(bytes: Uint8Array): string | null {
  try {
    return utf8Decoder.decode(bytes);
  } catch {
    return null;
  }
}

export function encodeUtf8(text: string): Uint8Array {
  return utf8Encoder.encode(text);
}

export function bytesEqual(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function toHex(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b.toString(16).padStart(2, '0');
  return out;
}

/** The unsigned big-endian integer of the bytes (0 for none). */
export function bytesToBigInt(bytes: Uint8Array): bigint {
  return bytes.length === 0 ? 0n : BigInt('0x' + toHex(bytes));
}

/** The minimal unsigned big-endian bytes of a non-negative integer, left-padded to `length`. */
export function bigIntToBytes(value: bigint, length = 0): Uint8Array {
  let hex = value.toString(16);
  if (hex.length % 2 === 1) hex = '0' + hex;
  if (value === 0n) hex = '';
  const size = Math.max(length, hex.length / 2);
  const out = new Uint8Array(size);
  const offset = size - hex.length / 2;
  for (let i = 0; i < hex.length / 2; i++) out[offset + i] = parseInt(hex.substr(i * 2, 2), 16);
  return out;
}

/** A copy whose buffer holds exactly these bytes (WebCrypto and the ASN.1 reader want that). */
export function ownBuffer(bytes: Uint8Array): ArrayBuffer {
  return bytes.slice().buffer;
}
