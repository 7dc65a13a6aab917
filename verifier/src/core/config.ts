// The verifier's configuration for one election (written by `bundle-tool verifier-config`):
// the election and question, the verification address, the election's public key and the
// certificate sets the receipt is checked against.
import { type Check, fail, pass } from './check.js';
import { decodeBase64Strict } from './bytes.js';
import { type ParsedCertificate, certificateFromPem } from './certificates.js';
import { type ElectionKey, parseElectionKey } from './elgamal.js';
import { isObject, parseJson } from './json.js';

export interface VerifierConfig {
  readonly electionId: string;
  readonly questionId: string;
  readonly questionTitle: string;
  readonly verifyUrl: string;
  readonly electionKey: ElectionKey;
  readonly issuers: readonly ParsedCertificate[];
  readonly ocspResponders: readonly ParsedCertificate[];
  readonly timestampAuthorities: readonly ParsedCertificate[];
  readonly registration: readonly ParsedCertificate[];
}

const invalid = (detail: string): Check<VerifierConfig> => fail('config', 'config-invalid', detail);
const MAX_CONFIG_CHARS = 4 * 1024 * 1024;

export function parseConfig(text: string): Check<VerifierConfig> {
  if (text.length > MAX_CONFIG_CHARS) return invalid('the configuration is too large');
  const json = parseJson(text);
  if (json === undefined) return invalid('the configuration is not JSON');
  if (!isObject(json)) return invalid('the configuration is not a JSON object');
  const strings = ['electionId', 'questionId', 'questionTitle', 'verifyUrl', 'electionPublicKey'] as const;
  for (const name of strings) {
    if (typeof json[name] !== 'string') return invalid(`"${name}" is not a text`);
  }
  const electionId = json['electionId'] as string;
  const questionId = json['questionId'] as string;
  if (electionId === '' || questionId === '') return invalid('the election or question id is empty');
  const verifyUrl = json['verifyUrl'] as string;
  if (!isHttpsUrl(verifyUrl)) return invalid('"verifyUrl" is not an https address');

  const keyDer = decodeBase64Strict(json['electionPublicKey'] as string);
  if (!keyDer) return invalid('"electionPublicKey" is not Base64');
  const key = parseElectionKey(keyDer);
  if (typeof key === 'string') return invalid(`the election key: ${key}`);
  if (key.electionId !== electionId)
    return invalid(`the election key belongs to election "${key.electionId}", not "${electionId}"`);

  const certificates = json['certificates'];
  if (!isObject(certificates)) return invalid('"certificates" is not an object');
  const sets: Record<string, ParsedCertificate[]> = {};
  for (const name of ['issuers', 'ocspResponders', 'timestampAuthorities', 'registration']) {
    const list = certificates[name];
    if (!Array.isArray(list)) return invalid(`"certificates.${name}" is not a list`);
    const parsed: ParsedCertificate[] = [];
    for (const [index, pem] of list.entries()) {
      const cert = typeof pem === 'string' ? certificateFromPem(pem) : null;
      if (!cert) return invalid(`"certificates.${name}" entry ${index + 1} is not a PEM certificate`);
      parsed.push(cert);
    }
    if (parsed.length === 0 && name !== 'ocspResponders') return invalid(`"certificates.${name}" is empty`);
    sets[name] = parsed;
  }
  return pass({
    electionId,
    questionId,
    questionTitle: json['questionTitle'] as string,
    verifyUrl,
    electionKey: key,
    issuers: sets['issuers'] as ParsedCertificate[],
    ocspResponders: sets['ocspResponders'] as ParsedCertificate[],
    timestampAuthorities: sets['timestampAuthorities'] as ParsedCertificate[],
    registration: sets['registration'] as ParsedCertificate[],
  });
}


function isHttpsUrl(text: string): boolean {
  try {
    return new URL(text).protocol === 'https:';
  } catch {
    return false;
  }
}
