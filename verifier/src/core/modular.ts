// Modular arithmetic on bigint for the ElGamal checks. A 2048-bit squaring with reduction costs
// tens of microseconds in JavaScript, so the exponentiation uses a sliding window (about 400
// multiplications instead of 1000 beside the 2048 squarings), a small base is multiplied in
// directly, and residuosity is decided by the Jacobi symbol instead of a third exponentiation.

const WINDOW_BITS = 5;

export function modPow(base: bigint, exponent: bigint, modulus: bigint): bigint {
  if (modulus === 1n) return 0n;
  const b = ((base % modulus) + modulus) % modulus;
  if (exponent === 0n) return 1n;
  const bits = exponent.toString(2);
  if (b < 0x100000000n) return smallBasePow(b, bits, modulus);
  // Odd powers b, b^3, ..., b^(2^w - 1).
  const square = (b * b) % modulus;
  const odd: bigint[] = [b];
  for (let i = 1; i < 1 << (WINDOW_BITS - 1); i++) odd.push(((odd[i - 1] as bigint) * square) % modulus);
  let result = 1n;
  let i = 0;
  while (i < bits.length) {
    if (bits[i] === '0') {
      result = (result * result) % modulus;
      i += 1;
      continue;
    }
    // The longest window of at most WINDOW_BITS bits starting here and ending in a 1.
    let end = Math.min(i + WINDOW_BITS, bits.length);
    while (bits[end - 1] === '0') end -= 1;
    const window = parseInt(bits.slice(i, end), 2);
    for (let k = i; k < end; k++) result = (result * result) % modulus;
    result = (result * (odd[(window - 1) >> 1] as bigint)) % modulus;
    i = end;
  }
  return result;
}

function smallBasePow(base: bigint, bits: string, modulus: bigint): bigint {
  let result = 1n;
  for (const bit of bits) {
    result = (result * result) % modulus;
    if (bit === '1') result = (result * base) % modulus;
  }
  return result;
}

/** The inverse of a modulo m, or null when they share a factor. */
export function modInverse(a: bigint, m: bigint): bigint | null {
  let [oldR, r] = [((a % m) + m) % m, m];
  let [oldS, s] = [1n, 0n];
  while (r !== 0n) {
    const q = oldR / r;
    [oldR, r] = [r, oldR - q * r];
    [oldS, s] = [s, oldS - q * s];
  }
  if (oldR !== 1n) return null;
  return ((oldS % m) + m) % m;
}

/** The Jacobi symbol (a/n) for odd n > 0: for a prime n, 1 for a residue, -1 for a non-residue, 0 for a multiple. */
export function jacobi(a: bigint, n: bigint): -1 | 0 | 1 {
  let x = ((a % n) + n) % n;
  let y = n;
  let result: -1 | 1 = 1;
  while (x !== 0n) {
    while ((x & 1n) === 0n) {
      x >>= 1n;
      const r = y & 7n;
      if (r === 3n || r === 5n) result = result === 1 ? -1 : 1;
    }
    [x, y] = [y, x];
    if ((x & 3n) === 3n && (y & 3n) === 3n) result = result === 1 ? -1 : 1;
    x %= y;
  }
  return y === 1n ? result : 0;
}
