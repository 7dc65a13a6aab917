// The time stamp of the receipt: an RFC 3161 token (CMS SignedData over a TSTInfo) whose message
// imprint is the hash of the canonical signature value element, signed by a time-stamping
// authority of the configuration (the signing certificate one of them, or issued by one, with
// the time-stamping purpose). The signer's certificate must have been valid at the stamped time.
import * as pkijs from 'pkijs';
import { type Check, describeError, fail, pass } from './check.js';
import { bytesEqual } from './bytes.js';
import {
  type ParsedCertificate,
  TIME_STAMPING,
  certificateFromDer,
  hasExtendedKeyUsage,
  isTrustedBy,
  isValidAt,
  nameDer,
} from './certificates.js';
import { decodeDer } from './der.js';

const SIGNED_DATA = '1.2.840.113549.1.7.2';
const TST_INFO = '1.2.840.113549.1.9.16.1.4';

export interface TimeStampToken {
  readonly signedData: pkijs.SignedData;
  readonly info: pkijs.TSTInfo;
}

/** Reads the token; failures belong to the check named by the caller. */
export function parseTimeStampToken(der: Uint8Array): TimeStampToken | string {
  const decoded = decodeDer(der);
  if (!decoded) return 'the time-stamp token is not DER';
  try {
    const content = new pkijs.ContentInfo({ schema: decoded });
    if (content.contentType !== SIGNED_DATA) return 'the time-stamp token is not a CMS SignedData';
    const signedData = new pkijs.SignedData({ schema: content.content });
    if (signedData.encapContentInfo.eContentType !== TST_INFO || !signedData.encapContentInfo.eContent)
      return 'the time-stamp token does not hold a TSTInfo';
    const infoDer = decodeDer(new Uint8Array(signedData.encapContentInfo.eContent.getValue()));
    if (!infoDer) return 'the TSTInfo is not DER';
    if (signedData.signerInfos.length !== 1) return 'the time-stamp token does not have exactly one signer';
    return { signedData, info: new pkijs.TSTInfo({ schema: infoDer }) };
  } catch (e) {
    return `the time-stamp token cannot be read: ${describeError(e)}`;
  }
}

export interface TimeStampResult {
  readonly time: Date;
}

export async function checkTimeStamp(
  token: TimeStampToken,
  signatureValueElement: Uint8Array,
  signer: ParsedCertificate,
  authorities: readonly ParsedCertificate[],
): Promise<Check<TimeStampResult>> {
  const { signedData, info } = token;
  if (info.version !== 1) return fail('timestamp', 'timestamp-malformed', `the TSTInfo version is ${info.version}`);

  // A token without certificates is checked against the configured authorities' own.
  if (!signedData.certificates || signedData.certificates.length === 0)
    signedData.certificates = authorities.map((a) => a.certificate);
  let result: pkijs.SignedDataVerifyResult;
  try {
    result = await signedData.verify({
      signer: 0,
      data: signatureValueElement.slice().buffer,
      extendedMode: true,
      checkChain: false,
    });
  } catch (e) {
    if (e instanceof pkijs.SignedDataVerifyError) {
      // Code 15 with a verified-looking structure: the imprint is not the hash of our element.
      if (e.code === 15 && /TSTInfo verification is failed/.test(e.message))
        return fail('timestamp', 'timestamp-other-data', 'the time stamp is over other data than the signature value element');
      return fail('timestamp', 'timestamp-untrusted', `the time-stamp token does not verify: ${e.message}`);
    }
    return fail('timestamp', 'timestamp-untrusted', `the time-stamp token cannot be verified: ${describeError(e)}`);
  }
  if (!result.signatureVerified || !result.signerCertificate)
    return fail('timestamp', 'timestamp-untrusted', `the time-stamp signature does not verify: ${result.message}`);

  const tsa = certificateFromDer(new Uint8Array(result.signerCertificate.toSchema().toBER(false)));
  if (!tsa || !(await isTrustedBy(tsa, authorities)))
    return fail('timestamp', 'timestamp-untrusted', "the time stamp is not signed by a time-stamping authority of the election's configuration");
  if (!hasExtendedKeyUsage(tsa, TIME_STAMPING))
    return fail('timestamp', 'timestamp-untrusted', "the time-stamping certificate is not for time stamping");
  if (!isValidAt(tsa, info.genTime))
    return fail('timestamp', 'timestamp-untrusted', 'the time-stamping certificate was not valid at the stamped time');
  const named = info.tsa;
  if (named && named.type === 4) {
    const directory = named.value as pkijs.RelativeDistinguishedNames;
    if (!bytesEqual(nameDer(directory), nameDer(tsa.certificate.subject)))
      return fail('timestamp', 'timestamp-untrusted', 'the TSA named in the time stamp is not its signer');
  }
  if (!isValidAt(signer, info.genTime))
    return fail('timestamp', 'timestamp-signer-not-valid', `the signer certificate was not valid at ${info.genTime.toISOString()}`);
  return pass({ time: info.genTime });
}
