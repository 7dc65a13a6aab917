// Reading DER through the ASN.1 library: a whole input decodes to exactly one value, and the
// typed accessors answer null for anything else, so that callers never touch a half-read
// structure. The library itself reads BER; `isCanonicalDer` says whether its re-encoding gives
// the same bytes (definite, minimal lengths), which is what DER asks of our own formats.
import * as asn1js from 'asn1js';
import { bytesEqual, ownBuffer } from './bytes.js';

export function decodeDer(bytes: Uint8Array): asn1js.AsnType | null {
  if (bytes.length === 0) return null;
  let decoded: ReturnType<typeof asn1js.fromBER>;
  try {
    decoded = asn1js.fromBER(ownBuffer(bytes));
  } catch {
    return null;
  }
  if (decoded.offset !== bytes.length || decoded.result.error) return null;
  return decoded.result;
}

export function isCanonicalDer(value: asn1js.AsnType, bytes: Uint8Array): boolean {
  if (!definiteMinimalLengths(value)) return false;
  try {
    return bytesEqual(new Uint8Array(value.toBER(false)), bytes);
  } catch {
    return false;
  }
}

// The library keeps a long-form or indefinite length as it found it (re-encoding reproduces it),
// so each node's length is measured against the shortest form. (Its own warnings cannot be used:
// it warns about some minimal long forms too.)
function definiteMinimalLengths(value: asn1js.AsnType): boolean {
  const length = value.lenBlock;
  if (length.isIndefiniteForm) return false;
  if (length.longFormUsed) {
    const minimalOctets = Math.ceil(length.length.toString(16).length / 2);
    if (length.length < 128 || length.blockLength !== 1 + minimalOctets) return false;
  }
  if (!value.idBlock.isConstructed) return true;
  const children: unknown = (value.valueBlock as { value?: unknown }).value;
  return !Array.isArray(children) || children.every((child) => definiteMinimalLengths(child as asn1js.AsnType));
}

export function asSequence(value: asn1js.AsnType | undefined): asn1js.AsnType[] | null {
  return value instanceof asn1js.Sequence ? value.valueBlock.value : null;
}

export function asSet(value: asn1js.AsnType | undefined): asn1js.AsnType[] | null {
  return value instanceof asn1js.Set ? value.valueBlock.value : null;
}

export function asOid(value: asn1js.AsnType | undefined): string | null {
  return value instanceof asn1js.ObjectIdentifier ? value.valueBlock.toString() : null;
}

export function asOctets(value: asn1js.AsnType | undefined): Uint8Array | null {
  if (!(value instanceof asn1js.OctetString) || value.idBlock.isConstructed) return null;
  return new Uint8Array(value.valueBlock.valueHexView);
}

/**
 * The value of a non-negative INTEGER in minimal two's-complement encoding (a leading zero octet
 * only before a set top bit), or null for a negative, empty or padded one.
 */
export function asNonNegativeInteger(value: asn1js.AsnType | undefined): bigint | null {
  if (!(value instanceof asn1js.Integer)) return null;
  const octets = value.valueBlock.valueHexView;
  if (octets.length === 0) return null;
  const first = octets[0] as number;
  if (first & 0x80) return null;
  if (octets.length > 1 && first === 0 && ((octets[1] as number) & 0x80) === 0) return null;
  let hex = '';
  for (const b of octets) hex += b.toString(16).padStart(2, '0');
  return BigInt('0x' + hex);
}

/** The content octets of an INTEGER (two's complement, as encoded). */
export function integerOctets(value: asn1js.Integer): Uint8Array {
  return new Uint8Array(value.valueBlock.valueHexView);
}

/** A signed INTEGER's value, for certificate serial numbers. */
export function signedInteger(value: asn1js.Integer): bigint {
  const octets = integerOctets(value);
  if (octets.length === 0) return 0n;
  let hex = '';
  for (const b of octets) hex += b.toString(16).padStart(2, '0');
  const unsigned = BigInt('0x' + hex);
  return ((octets[0] as number) & 0x80) !== 0 ? unsigned - (1n << BigInt(octets.length * 8)) : unsigned;
}

/** The text of a directory string (UTF8String, PrintableString, IA5String, BMPString ...). */
export function directoryStringText(value: asn1js.AsnType): string | null {
  if (
    value instanceof asn1js.Utf8String ||
    value instanceof asn1js.PrintableString ||
    value instanceof asn1js.IA5String ||
    value instanceof asn1js.BmpString ||
    value instanceof asn1js.UniversalString ||
    value instanceof asn1js.TeletexString ||
    value instanceof asn1js.VisibleString ||
    value instanceof asn1js.NumericString
  ) {
    return value.valueBlock.value;
  }
  return null;
}

export function berBytes(value: asn1js.AsnType): Uint8Array {
  return new Uint8Array(value.toBER(false));
}
