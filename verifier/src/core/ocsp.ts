// The OCSP part of the receipt: an OCSP response (RFC 6960) signed by a trusted responder that
// says "good" for the signer's certificate. With OCSP responders in the configuration the
// response must be signed by one of them (trusted directly, certificates inside the response
// ignored); without, the responder's certificate from the response must be issued by the
// signer's issuer for OCSP signing, or be that issuer, as the voting program checks it.
import * as asn1js from 'asn1js';
import * as pkijs from 'pkijs';
import { type Check, describeError, fail, pass } from './check.js';
import { bytesEqual } from './bytes.js';
import {
  OCSP_SIGNING,
  type ParsedCertificate,
  certificateFromDer,
  hasExtendedKeyUsage,
  isIssuedBy,
  nameDer,
} from './certificates.js';
import { decodeDer, integerOctets } from './der.js';

const BASIC_RESPONSE = '1.3.6.1.5.5.7.48.1.1';
const HASHES: Readonly<Record<string, string>> = {
  '1.3.14.3.2.26': 'SHA-1',
  '2.16.840.1.101.3.4.2.1': 'SHA-256',
  '2.16.840.1.101.3.4.2.2': 'SHA-384',
  '2.16.840.1.101.3.4.2.3': 'SHA-512',
};

export interface OcspResult {
  readonly producedAt: Date;
}

const malformed = (detail: string): Check<OcspResult> => fail('ocsp', 'ocsp-malformed', detail);

export async function checkOcsp(
  responseDer: Uint8Array,
  signer: ParsedCertificate,
  issuer: ParsedCertificate,
  responders: readonly ParsedCertificate[],
): Promise<Check<OcspResult>> {
  const decoded = decodeDer(responseDer);
  if (!decoded) return malformed('the OCSP response is not DER');
  let basic: pkijs.BasicOCSPResponse;
  try {
    const response = new pkijs.OCSPResponse({ schema: decoded });
    const status = response.responseStatus.valueBlock.valueDec;
    if (status !== 0) return malformed(`the OCSP response status is ${status}, not successful`);
    if (!response.responseBytes || response.responseBytes.responseType !== BASIC_RESPONSE)
      return malformed('the OCSP response holds no basic response');
    const inner = decodeDer(new Uint8Array(response.responseBytes.response.valueBlock.valueHexView));
    if (!inner) return malformed('the basic OCSP response is not DER');
    basic = new pkijs.BasicOCSPResponse({ schema: inner });
  } catch (e) {
    return malformed(`the OCSP response cannot be read: ${describeError(e)}`);
  }

  const trusted = await responderKeyVerifies(basic, issuer, responders);
  if (!trusted.ok) return trusted;

  for (const single of basic.tbsResponseData.responses) {
    const matches = await certIdMatches(single.certID, signer, issuer);
    if (matches === null) return malformed('the OCSP response uses an unsupported hash algorithm');
    if (!matches) continue;
    const status: unknown = single.certStatus;
    const tag = status instanceof asn1js.BaseBlock ? status.idBlock.tagNumber : -1;
    const contextClass = status instanceof asn1js.BaseBlock && status.idBlock.tagClass === 3;
    if (contextClass && tag === 0) return pass({ producedAt: basic.tbsResponseData.producedAt });
    if (contextClass && tag === 1)
      return fail('ocsp', 'ocsp-revoked', 'the OCSP response says the signer certificate is revoked');
    return fail('ocsp', 'ocsp-status-unknown', 'the OCSP response does not know the signer certificate');
  }
  return fail('ocsp', 'ocsp-not-for-signer', 'the OCSP response has no answer for the signer certificate');
}

async function signatureVerifies(basic: pkijs.BasicOCSPResponse, key: ParsedCertificate): Promise<boolean> {
  try {
    return await pkijs
      .getCrypto(true)
      .verifyWithPublicKey(
        basic.tbsResponseData.tbsView.slice(),
        basic.signature,
        key.certificate.subjectPublicKeyInfo,
        basic.signatureAlgorithm,
      );
  } catch {
    return false;
  }
}

async function responderKeyVerifies(
  basic: pkijs.BasicOCSPResponse,
  issuer: ParsedCertificate,
  responders: readonly ParsedCertificate[],
): Promise<Check<true>> {
  if (responders.length > 0) {
    for (const responder of responders) if (await signatureVerifies(basic, responder)) return pass(true);
    return fail('ocsp', 'ocsp-untrusted', "the OCSP response is not signed by a responder of the election's configuration");
  }
  if (await signatureVerifies(basic, issuer)) return pass(true);
  for (const embedded of basic.certs ?? []) {
    const responder = certificateFromDer(new Uint8Array(embedded.toSchema().toBER(false)));
    if (!responder || !(await signatureVerifies(basic, responder))) continue;
    if ((await isIssuedBy(responder, issuer)) && hasExtendedKeyUsage(responder, OCSP_SIGNING)) return pass(true);
  }
  return fail('ocsp', 'ocsp-untrusted', "the OCSP response is not signed by a responder that the signer's issuer authorised");
}

/** Whether the CertID names the signer under its issuer; null for a hash we cannot compute. */
async function certIdMatches(id: pkijs.CertID, signer: ParsedCertificate, issuer: ParsedCertificate): Promise<boolean | null> {
  const hash = HASHES[id.hashAlgorithm.algorithmId];
  if (!hash) return null;
  if (!bytesEqual(integerOctets(id.serialNumber), integerOctets(signer.certificate.serialNumber))) return false;
  const subtle = globalThis.crypto.subtle;
  const nameHash = new Uint8Array(await subtle.digest(hash, nameDer(issuer.certificate.subject).slice()));
  const keyBits = issuer.certificate.subjectPublicKeyInfo.subjectPublicKey.valueBlock.valueHexView;
  const keyHash = new Uint8Array(await subtle.digest(hash, keyBits.slice()));
  return (
    bytesEqual(nameHash, new Uint8Array(id.issuerNameHash.valueBlock.valueHexView)) &&
    bytesEqual(keyHash, new Uint8Array(id.issuerKeyHash.valueBlock.valueHexView))
  );
}
