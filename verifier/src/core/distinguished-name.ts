// Compares a distinguished name written as a string (RFC 4514, which the signed properties use
// for the issuer of the signing certificate) with a name in DER. The string lists the relative
// names in reverse order; "+" joins the parts of a multi-valued one; values are escaped with a
// backslash before a special character or as a backslash and two hex digits per byte, or are
// written as "#" and the hex of their DER.
import * as asn1js from 'asn1js';
import { bytesEqual, decodeUtf8 } from './bytes.js';
import { asOid, asSequence, asSet, berBytes, decodeDer, directoryStringText } from './der.js';

const SHORT_NAMES: Readonly<Record<string, string>> = {
  cn: '2.5.4.3',
  sn: '2.5.4.4',
  serialnumber: '2.5.4.5',
  c: '2.5.4.6',
  l: '2.5.4.7',
  st: '2.5.4.8',
  street: '2.5.4.9',
  o: '2.5.4.10',
  ou: '2.5.4.11',
  title: '2.5.4.12',
  postalcode: '2.5.4.17',
  name: '2.5.4.41',
  gn: '2.5.4.42',
  givenname: '2.5.4.42',
  initials: '2.5.4.43',
  generationqualifier: '2.5.4.44',
  dnqualifier: '2.5.4.46',
  pseudonym: '2.5.4.65',
  organizationidentifier: '2.5.4.97',
  dc: '0.9.2342.19200300.100.1.25',
  uid: '0.9.2342.19200300.100.1.1',
  emailaddress: '1.2.840.113549.1.9.1',
};

type StringValue = { readonly kind: 'text'; readonly text: string } | { readonly kind: 'der'; readonly der: Uint8Array };

interface Attribute {
  readonly type: string;
  readonly value: StringValue;
}

const MAX_NAME_LENGTH = 4096;

/** The relative names of the string, first as written (so last in DER order), or null. */
export function parseNameString(text: string): Attribute[][] | null {
  if (text.length === 0 || text.length > MAX_NAME_LENGTH) return null;
  const rdns: Attribute[][] = [];
  let current: Attribute[] = [];
  let i = 0;
  for (;;) {
    const eq = text.indexOf('=', i);
    if (eq < 0) return null;
    const typeText = text.slice(i, eq).trim().toLowerCase();
    const type = /^\d+(\.\d+)+$/.test(typeText) ? typeText : SHORT_NAMES[typeText];
    if (!type) return null;
    i = eq + 1;
    let value: StringValue;
    if (text[i] === '#') {
      const hex = /^#((?:[0-9A-Fa-f]{2})+)/.exec(text.slice(i));
      if (!hex || hex[1] === undefined) return null;
      value = { kind: 'der', der: hexBytes(hex[1]) };
      i += hex[0].length;
    } else {
      const bytes: number[] = [];
      while (i < text.length && text[i] !== ',' && text[i] !== '+') {
        const c = text[i] as string;
        if (c === '\\') {
          const pair = /^[0-9A-Fa-f]{2}/.exec(text.slice(i + 1, i + 3));
          if (pair) {
            bytes.push(parseInt(pair[0], 16));
            i += 3;
            continue;
          }
          const escaped = text[i + 1];
          if (escaped === undefined || !' "#+,;<=>\\'.includes(escaped)) return null;
          bytes.push(escaped.charCodeAt(0));
          i += 2;
          continue;
        }
        if ('";<>'.includes(c)) return null;
        const codePoint = text.codePointAt(i) as number;
        const char = String.fromCodePoint(codePoint);
        for (const b of new TextEncoder().encode(char)) bytes.push(b);
        i += char.length;
      }
      const decoded = decodeUtf8(Uint8Array.from(bytes));
      if (decoded === null) return null;
      value = { kind: 'text', text: decoded };
    }
    current.push({ type, value });
    if (i >= text.length) break;
    if (text[i] === ',') {
      rdns.push(current);
      current = [];
    } else if (text[i] !== '+') {
      return null;
    }
    i += 1;
  }
  rdns.push(current);
  return rdns;
}

function hexBytes(hex: string): Uint8Array {
  const out = new Uint8Array(hex.length / 2);
  for (let k = 0; k < out.length; k++) out[k] = parseInt(hex.substr(k * 2, 2), 16);
  return out;
}

/** Whether the string names exactly the DER name: same relative names, same types and values. */
export function nameStringMatches(text: string, nameDer: Uint8Array): boolean {
  const parsed = parseNameString(text);
  const rdns = asSequence(decodeDer(nameDer) ?? undefined);
  if (!parsed || !rdns || parsed.length !== rdns.length) return false;
  const written = [...parsed].reverse();
  return rdns.every((rdn, index) => {
    const members = asSet(rdn);
    const expected = written[index] as Attribute[];
    if (!members || members.length !== expected.length) return false;
    const used = new Set<number>();
    return members.every((member) => {
      const pair = asSequence(member);
      if (!pair || pair.length !== 2) return false;
      const type = asOid(pair[0]);
      const found = expected.findIndex((a, k) => !used.has(k) && a.type === type && valueMatches(a.value, pair[1] as asn1js.AsnType));
      if (found < 0) return false;
      used.add(found);
      return true;
    });
  });
}

function valueMatches(written: StringValue, value: asn1js.AsnType): boolean {
  if (written.kind === 'der') return bytesEqual(written.der, berBytes(value));
  const text = directoryStringText(value);
  return text !== null && text === written.text;
}
