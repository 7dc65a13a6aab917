// The election's ElGamal key and the ballot's ciphertext, read from their DER forms, and the
// arithmetic of re-encryption. Written from the formats, not from the voting program's code, so
// that a fault in the program's encoder shows here as a mismatch.
//
//   key:        SubjectPublicKeyInfo { algorithm 1.3.6.1.4.1.3029.2.1 with parameters
//               SEQUENCE { p INTEGER, g INTEGER, election_id GeneralString },
//               subjectPublicKey BIT STRING holding SEQUENCE { y INTEGER } }
//   ciphertext: SEQUENCE { SEQUENCE { 1.3.6.1.4.1.3029.2.1 } (no parameters),
//               SEQUENCE { a INTEGER, b INTEGER } }, DER with minimal positive INTEGERs
import * as asn1js from 'asn1js';
import { asNonNegativeInteger, asOid, asSequence, decodeDer, isCanonicalDer } from './der.js';

export const ELGAMAL_OID = '1.3.6.1.4.1.3029.2.1';

export interface ElectionKey {
  readonly p: bigint;
  readonly g: bigint;
  readonly y: bigint;
  /** (p - 1) / 2, the order of the group of quadratic residues. */
  readonly q: bigint;
  /** The byte length of p: the length of an encoded plaintext block. */
  readonly blockLength: number;
  readonly electionId: string;
}

export interface Ciphertext {
  readonly a: bigint;
  readonly b: bigint;
}

/** The key, or a sentence saying what is wrong with it. */
export function parseElectionKey(der: Uint8Array): ElectionKey | string {
  const spki = asSequence(decodeDer(der) ?? undefined);
  if (!spki || spki.length !== 2) return 'not a DER SubjectPublicKeyInfo';
  const algorithm = asSequence(spki[0]);
  if (!algorithm || algorithm.length !== 2 || asOid(algorithm[0]) !== ELGAMAL_OID)
    return 'the algorithm is not ElGamal (1.3.6.1.4.1.3029.2.1 with parameters)';
  const params = asSequence(algorithm[1]);
  if (!params || params.length !== 3) return 'the parameters are not SEQUENCE { p, g, election_id }';
  const p = asNonNegativeInteger(params[0]);
  const g = asNonNegativeInteger(params[1]);
  const id = params[2];
  if (p === null || g === null) return 'p or g is not a positive INTEGER';
  if (!(id instanceof asn1js.GeneralString)) return 'the election id is not a GeneralString';
  const bits = spki[1];
  if (!(bits instanceof asn1js.BitString) || bits.valueBlock.unusedBits !== 0)
    return 'the public value is not a BIT STRING';
  const inner = asSequence(decodeDer(new Uint8Array(bits.valueBlock.valueHexView)) ?? undefined);
  const y = inner && inner.length === 1 ? asNonNegativeInteger(inner[0]) : null;
  if (y === null) return 'the public value is not SEQUENCE { y INTEGER }';
  // Without these bounds the arithmetic below means nothing (and p = 0 would divide by zero).
  if (p < 7n || p % 2n === 0n) return 'p is not an odd modulus';
  if (g < 2n || g >= p || y < 2n || y >= p) return 'g or y lies outside 2 .. p - 1';
  return {
    p,
    g,
    y,
    q: (p - 1n) / 2n,
    blockLength: Math.floor((p.toString(2).length + 7) / 8),
    electionId: id.valueBlock.value,
  };
}

/** The ciphertext a, b of a ballot file, or a sentence saying what is wrong with it. */
export function parseCiphertext(der: Uint8Array, key: ElectionKey): Ciphertext | string {
  const outer = decodeDer(der);
  const parts = asSequence(outer ?? undefined);
  if (!outer || !parts || parts.length !== 2) return 'the ballot is not SEQUENCE { algorithm, ciphertext }';
  const algorithm = asSequence(parts[0]);
  if (!algorithm || algorithm.length !== 1 || asOid(algorithm[0]) !== ELGAMAL_OID)
    return 'the ballot algorithm is not ElGamal without parameters';
  const pair = asSequence(parts[1]);
  if (!pair || pair.length !== 2) return 'the ciphertext is not SEQUENCE { a, b }';
  const a = asNonNegativeInteger(pair[0]);
  const b = asNonNegativeInteger(pair[1]);
  if (a === null || b === null) return 'a or b is not a minimal positive INTEGER';
  if (!isCanonicalDer(outer, der)) return 'the ballot is not in DER';
  if (a < 1n || a >= key.p || b < 1n || b >= key.p) return 'a or b lies outside 1 .. p - 1';
  return { a, b };
}

/**
 * The plaintext padded into a block of the key's length (0x00 0x01 0xFF... 0x00 plaintext) and
 * read as an integer, or null when it does not fit (more than blockLength - 3 bytes).
 */
export function paddedBlock(plaintext: Uint8Array, key: ElectionKey): bigint | null {
  const k = key.blockLength;
  if (plaintext.length > k - 3) return null;
  let hex = '0001' + 'ff'.repeat(k - 3 - plaintext.length) + '00';
  for (const byte of plaintext) hex += byte.toString(16).padStart(2, '0');
  return BigInt('0x' + hex);
}
