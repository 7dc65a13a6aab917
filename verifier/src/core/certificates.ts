// X.509 certificates through pkijs: reading PEM and DER, the issuer test (name and signature),
// extended key usage, validity and the holder's name and personal code. A certificate set of
// the configuration is a list of trust anchors: a certificate is trusted when it is one of the
// set or is issued by one of it.
import * as asn1js from 'asn1js';
import * as pkijs from 'pkijs';
import { bytesEqual, decodeBase64Lines } from './bytes.js';
import { decodeDer, directoryStringText } from './der.js';

export interface ParsedCertificate {
  readonly der: Uint8Array;
  readonly certificate: pkijs.Certificate;
}

export function certificateFromDer(der: Uint8Array): ParsedCertificate | null {
  // The whole input must be the one certificate: trailing bytes would let two readers disagree.
  const decoded = decodeDer(der);
  if (!decoded) return null;
  try {
    const certificate = new pkijs.Certificate({ schema: decoded });
    return { der: der.slice(), certificate };
  } catch {
    return null;
  }
}

const PEM = /^-----BEGIN CERTIFICATE-----\r?\n([A-Za-z0-9+/=\r\n]+)-----END CERTIFICATE-----\r?\n?$/;

/** One certificate in PEM form, as the configuration carries each. */
export function certificateFromPem(pem: string): ParsedCertificate | null {
  const match = PEM.exec(pem.trim() + '\n');
  if (!match || match[1] === undefined) return null;
  const der = decodeBase64Lines(match[1].replace(/\r?\n$/, ''));
  return der ? certificateFromDer(der) : null;
}

export function nameDer(name: pkijs.RelativeDistinguishedNames): Uint8Array {
  return new Uint8Array(name.valueBeforeDecode.byteLength ? name.valueBeforeDecode : name.toSchema().toBER(false));
}

/** Whether `issuer` issued `subject`: the names match and the issuer's key verifies the signature. */
export async function isIssuedBy(subject: ParsedCertificate, issuer: ParsedCertificate): Promise<boolean> {
  if (!bytesEqual(nameDer(subject.certificate.issuer), nameDer(issuer.certificate.subject))) return false;
  try {
    return await subject.certificate.verify(issuer.certificate);
  } catch {
    return false;
  }
}

/** The first certificate of the set that issued `subject`, in the set's order. */
export async function findIssuer(
  subject: ParsedCertificate,
  set: readonly ParsedCertificate[],
): Promise<ParsedCertificate | null> {
  for (const candidate of set) if (await isIssuedBy(subject, candidate)) return candidate;
  return null;
}

/** Whether the certificate is one of the set, or is issued by one of it. */
export async function isTrustedBy(subject: ParsedCertificate, set: readonly ParsedCertificate[]): Promise<boolean> {
  if (set.some((anchor) => bytesEqual(anchor.der, subject.der))) return true;
  return (await findIssuer(subject, set)) !== null;
}

const EXTENDED_KEY_USAGE = '2.5.29.37';
export const OCSP_SIGNING = '1.3.6.1.5.5.7.3.9';
export const TIME_STAMPING = '1.3.6.1.5.5.7.3.8';

export function hasExtendedKeyUsage(cert: ParsedCertificate, purpose: string): boolean {
  const extension = cert.certificate.extensions?.find((e) => e.extnID === EXTENDED_KEY_USAGE);
  const parsed: unknown = extension?.parsedValue;
  return parsed instanceof pkijs.ExtKeyUsage && parsed.keyPurposes.includes(purpose);
}

export function isValidAt(cert: ParsedCertificate, when: Date): boolean {
  const t = when.getTime();
  return cert.certificate.notBefore.value.getTime() <= t && t <= cert.certificate.notAfter.value.getTime();
}

export interface Holder {
  readonly name: string;
  readonly personalCode: string;
}

const GIVEN_NAME = '2.5.4.42';
const SURNAME = '2.5.4.4';
const COMMON_NAME = '2.5.4.3';
const SERIAL_NUMBER = '2.5.4.5';

/** The signer as a voter knows themself: given name and surname (or the common name), and the code. */
export function holderOf(cert: ParsedCertificate): Holder {
  const attribute = (type: string): string => {
    const found = cert.certificate.subject.typesAndValues.find((tv) => tv.type === type);
    const value = found?.value as asn1js.AsnType | undefined;
    return value ? (directoryStringText(value) ?? '') : '';
  };
  const given = attribute(GIVEN_NAME);
  const surname = attribute(SURNAME);
  const name = given && surname ? `${given} ${surname}` : attribute(COMMON_NAME);
  const serial = attribute(SERIAL_NUMBER);
  // Estonian personal certificates carry the code as "PNOEE-38001010008" (ETSI semantics).
  const personalCode = /^PNO[A-Z]{2}-/.test(serial) ? serial.slice(6) : serial;
  return { name, personalCode };
}

export async function sha256(data: Uint8Array): Promise<Uint8Array> {
  return new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', data.slice()));
}
