// The DER formats of the election key and the ballot, the arithmetic of re-encryption, and the
// issuer name of the signed properties. DER inputs are written out byte by byte here, not made
// with the ASN.1 library the code under test reads them with.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import * as asn1js from 'asn1js';
import { nameStringMatches, parseNameString } from '../src/core/distinguished-name.js';
import { type ElectionKey, paddedBlock, parseCiphertext, parseElectionKey } from '../src/core/elgamal.js';
import { jacobi, modInverse, modPow } from '../src/core/modular.js';

const hex = (text: string): Uint8Array => Uint8Array.from(text.replace(/\s/g, '').match(/../g) ?? [], (b) => parseInt(b, 16));
const OID = '06 09 2B 06 01 04 01 97 55 02 01'; // 1.3.6.1.4.1.3029.2.1

// p = 23, g = 4, y = 4^3 mod 23 = 18, election "E1".
const KEY = `30 21 30 17 ${OID} 30 0A 02 01 17 02 01 04 1B 02 45 31 03 06 00 30 03 02 01 12`;

describe('election key', () => {
  test('p, g, y, q, the block length and the election id', () => {
    const key = parseElectionKey(hex(KEY));
    assert.equal(typeof key, 'object');
    const k = key as ElectionKey;
    assert.deepEqual([k.p, k.g, k.y, k.q, k.blockLength, k.electionId], [23n, 4n, 18n, 11n, 1, 'E1']);
  });
  const bad: Array<[string, string]> = [
    ['another algorithm', KEY.replace('97 55 02 01', '97 55 02 02')],
    ['the election id as UTF8String', KEY.replace('1B 02 45 31', '0C 02 45 31')],
    ['parameters without the election id', `30 1D 30 13 ${OID} 30 06 02 01 17 02 01 04 03 06 00 30 03 02 01 12`],
    ['y outside 2 .. p - 1', KEY.replace('02 01 12', '02 01 17')],
    ['an even modulus', KEY.replace('02 01 17 02 01 04', '02 01 18 02 01 04')],
    ['a byte after the key', `${KEY} 00`],
    ['empty', ''],
  ];
  for (const [why, der] of bad) {
    test(`refused: ${why}`, () => assert.equal(typeof parseElectionKey(hex(der)), 'string'));
  }
});

describe('ballot ciphertext', () => {
  const key = parseElectionKey(hex(KEY)) as ElectionKey;
  const cipher = (a: string, b: string): string => {
    const ints = `${a} ${b}`;
    const inner = `30 ${(hex(ints).length).toString(16).padStart(2, '0')} ${ints}`;
    const body = `30 0B ${OID} ${inner}`;
    return `30 ${hex(body).length.toString(16).padStart(2, '0')} ${body}`;
  };
  test('a and b', () => assert.deepEqual(parseCiphertext(hex(cipher('02 01 05', '02 01 07')), key), { a: 5n, b: 7n }));
  const bad: Array<[string, string]> = [
    ['a non-minimal INTEGER', cipher('02 02 00 05', '02 01 07')],
    ['a negative INTEGER', cipher('02 01 85', '02 01 07')],
    ['a zero first part', cipher('02 01 00', '02 01 07')],
    ['b not below p', cipher('02 01 05', '02 01 17')],
    ['algorithm parameters present (NULL)', `30 17 30 0D ${OID} 05 00 30 06 02 01 05 02 01 07`],
    ['a long-form length (BER, not DER)', `30 81 15 30 0B ${OID} 30 06 02 01 05 02 01 07`],
    ['a byte after the ciphertext', `${cipher('02 01 05', '02 01 07')} 00`],
    ['three integers', cipher('02 01 05', '02 01 07 02 01 01')],
  ];
  for (const [why, der] of bad) {
    test(`refused: ${why}`, () => assert.equal(typeof parseCiphertext(hex(der), key), 'string'));
  }
});

describe('padding and arithmetic', () => {
  const key = { blockLength: 8 } as ElectionKey;
  test('the block is 00 01, FF bytes, 00 and the plaintext; k - 3 bytes fit without FF, k - 2 do not', () => {
    assert.equal(paddedBlock(new TextEncoder().encode('ab'), key), 0x0001ffffff006162n);
    assert.equal(paddedBlock(hex('0102030405'), key), 0x0001000102030405n);
    assert.equal(paddedBlock(hex('010203040506'), key), null);
  });
  test('modPow agrees with repeated multiplication, also for bases above the small-base path', () => {
    const m = (1n << 127n) - 1n;
    for (const base of [2n, 3n, 0xffffffffn, 0x100000000n, (1n << 100n) + 12345n]) {
      for (const exponent of [0n, 1n, 2n, 31n, 1000n]) {
        let expected = 1n;
        for (let i = 0n; i < exponent; i++) expected = (expected * base) % m;
        assert.equal(modPow(base, exponent, m), expected, `${base}^${exponent}`);
      }
    }
  });
  test('modInverse and the Jacobi symbol agree with Euler on a prime', () => {
    const p = (1n << 127n) - 1n;
    const q = (p - 1n) / 2n;
    for (const a of [2n, 3n, 5n, 12345678901234567890n, p - 1n, p - 2n]) {
      assert.equal((a * (modInverse(a, p) as bigint)) % p, 1n);
      const euler = modPow(a, q, p);
      assert.equal(jacobi(a, p), euler === 1n ? 1 : -1, `(${a}/p)`);
    }
    assert.equal(modInverse(6n, 9n), null);
    assert.equal(jacobi(0n, 23n), 0);
  });
});

describe('issuer name of the signed properties', () => {
  // Name ::= SEQUENCE OF SET OF SEQUENCE { OID, value }, built from the certificate's order.
  const name = (...rdns: Array<Array<[string, asn1js.BaseBlock]>>): Uint8Array =>
    new Uint8Array(
      new asn1js.Sequence({
        value: rdns.map((rdn) => new asn1js.Set({ value: rdn.map(([oid, v]) => new asn1js.Sequence({ value: [new asn1js.ObjectIdentifier({ value: oid }), v] })) })),
      }).toBER(false),
    );
  const utf8 = (v: string) => new asn1js.Utf8String({ value: v });
  const printable = (v: string) => new asn1js.PrintableString({ value: v });
  const odd = name([['2.5.4.6', printable('EE')]], [['2.5.4.10', utf8('Sorvimend Test & <Odd> Co')]], [['2.5.4.3', utf8('Sorvimend Odd Voter CA')]]);
  const voter = name([['2.5.4.6', printable('EE')]], [['2.5.4.3', utf8('MÄNNIK,MARI-LIIS')], ['2.5.4.5', printable('PNOEE-1')]]);
  const cases: Array<[string, Uint8Array, boolean, string]> = [
    ['CN=Sorvimend Odd Voter CA,O=Sorvimend Test & \\<Odd\\> Co,C=EE', odd, true, 'escaped specials, reverse order'],
    ['CN=Sorvimend Odd Voter CA,O=Sorvimend Test & <Odd> Co,C=EE', odd, false, 'an unescaped <'],
    ['C=EE,O=Sorvimend Test & \\<Odd\\> Co,CN=Sorvimend Odd Voter CA', odd, false, 'forward order'],
    ['CN=Sorvimend Odd Voter CA,O=Sorvimend Test,C=EE', odd, false, 'another organisation'],
    ['CN=Sorvimend Odd Voter CA,C=EE', odd, false, 'a missing part'],
    ['CN=M\\C3\\84NNIK\\,MARI-LIIS+serialNumber=PNOEE-1,C=EE', voter, true, 'hex-escaped UTF-8, an escaped comma, a multi-valued part'],
    ['serialNumber=PNOEE-1+CN=MÄNNIK\\,MARI-LIIS,C=EE', voter, true, 'a multi-valued part in another order, raw UTF-8'],
    ['CN=M\\C3\\84NNIK\\,MARI-LIIS,serialNumber=PNOEE-1,C=EE', voter, false, 'two parts where the name has one multi-valued'],
    ['CN=M\\C3NNIK\\,MARI-LIIS+serialNumber=PNOEE-1,C=EE', voter, false, 'a hex escape that is not UTF-8'],
    ['2.5.4.3=Sorvimend Odd Voter CA,O=Sorvimend Test & \\<Odd\\> Co,C=#13024545', odd, true, 'an OID type and a #hex value'],
  ];
  for (const [text, der, expected, why] of cases) {
    test(`${expected ? 'matches' : 'differs'}: ${why}`, () => assert.equal(nameStringMatches(text, der), expected));
  }
  test('unreadable strings are refused', () => {
    for (const text of ['', 'CN', 'XX=a', 'CN=a\\', 'CN=a\\q', 'CN=#12G4', 'CN=a;O=b']) assert.equal(parseNameString(text), null, text);
  });
});
