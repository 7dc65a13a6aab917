// Finds the choice the ballot encrypts by re-encrypting every choice of the district with the
// randomness of the QR code. With s = y^r mod p, a choice's ciphertext is (g^r, e * s mod p),
// where e is its padded plaintext m or p - m, whichever is a quadratic residue (the group the
// program encodes into). The first part does not depend on the choice and is checked once. For
// the second, e * s = b is tested as e = b * s^-1, the same equation with one multiplication
// instead of one per choice, which keeps 5,000 choices fast. The matching encoding must be the
// residue, so a faulty encoder cannot pass.
import { type Check, fail, pass } from './check.js';
import { bytesToBigInt } from './bytes.js';
import { type Choice, choicePlaintext } from './choices.js';
import { type Ciphertext, type ElectionKey, paddedBlock } from './elgamal.js';
import { jacobi, modInverse, modPow } from './modular.js';

export function checkRandomness(randomness: Uint8Array, ciphertext: Ciphertext, key: ElectionKey): Check<bigint> {
  const r = bytesToBigInt(randomness);
  if (r < 1n || r >= key.q)
    return fail('randomness', 'randomness-mismatch', 'the randomness of the code lies outside 1 .. q - 1');
  if (modPow(key.g, r, key.p) !== ciphertext.a)
    return fail('randomness', 'randomness-mismatch', 'g to the power of the randomness is not the first part of the ciphertext');
  return pass(r);
}

export function matchChoice(
  choices: readonly Choice[],
  r: bigint,
  ciphertext: Ciphertext,
  key: ElectionKey,
): Check<Choice> {
  const { p } = key;
  const sInverse = modInverse(modPow(key.y, r, p), p);
  if (sInverse === null) return fail('choice', 'no-choice-matches', 'y to the power of the randomness has no inverse modulo p');
  const encoded = (ciphertext.b * sInverse) % p;
  for (const choice of choices) {
    const m = paddedBlock(choicePlaintext(choice), key);
    if (m === null || (m !== encoded && p - m !== encoded)) continue;
    if (jacobi(encoded, p) !== 1)
      return fail('choice', 'ballot-misencoded', `the ballot encrypts ${label(choice)} as a non-residue, which the encoding rule never gives`);
    return pass(choice);
  }
  return fail('choice', 'no-choice-matches', `none of the ${choices.length} choices of the district re-encrypts to the ballot`);
}

function label(choice: Choice): string {
  return `${choice.districtCode}.${choice.number} ${choice.name}`;
}
