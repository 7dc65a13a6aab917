// The registration part of the receipt: the time stamp's nonce is the DER of an X509_SIG,
// SEQUENCE { AlgorithmIdentifier, OCTET STRING }, whose octets are the voting service's
// signature over the canonical signature value element, made with a registration key of the
// configuration. The algorithm names the digest (a signature algorithm such as
// sha256WithRSAEncryption, or a bare digest); the key type comes from the certificate.
import * as asn1js from 'asn1js';
import * as pkijs from 'pkijs';
import { type Check, fail, pass } from './check.js';
import type { ParsedCertificate } from './certificates.js';
import { asOctets, asOid, asSequence, decodeDer, integerOctets } from './der.js';

const RSA_KEY = '1.2.840.113549.1.1.1';
const EC_KEY = '1.2.840.10045.2.1';

// Digest names by algorithm: signature algorithms and bare digests. SHA-1 is left out on purpose.
const DIGEST_OF: Readonly<Record<string, string>> = {
  '1.2.840.113549.1.1.11': 'SHA-256',
  '1.2.840.113549.1.1.12': 'SHA-384',
  '1.2.840.113549.1.1.13': 'SHA-512',
  '1.2.840.10045.4.3.2': 'SHA-256',
  '1.2.840.10045.4.3.3': 'SHA-384',
  '1.2.840.10045.4.3.4': 'SHA-512',
  '2.16.840.1.101.3.4.2.1': 'SHA-256',
  '2.16.840.1.101.3.4.2.2': 'SHA-384',
  '2.16.840.1.101.3.4.2.3': 'SHA-512',
};
const RSA_SIGNATURE: Readonly<Record<string, string>> = {
  'SHA-256': '1.2.840.113549.1.1.11',
  'SHA-384': '1.2.840.113549.1.1.12',
  'SHA-512': '1.2.840.113549.1.1.13',
};
const ECDSA_SIGNATURE: Readonly<Record<string, string>> = {
  'SHA-256': '1.2.840.10045.4.3.2',
  'SHA-384': '1.2.840.10045.4.3.3',
  'SHA-512': '1.2.840.10045.4.3.4',
};

export async function checkRegistration(
  nonce: asn1js.Integer | undefined,
  signatureValueElement: Uint8Array,
  registrationKeys: readonly ParsedCertificate[],
): Promise<Check<true>> {
  if (!nonce) return fail('registration', 'registration-malformed', 'the time stamp carries no nonce');
  // The nonce's magnitude: its content octets without the sign octet a positive INTEGER may have.
  let octets = integerOctets(nonce);
  while (octets.length > 1 && octets[0] === 0) octets = octets.subarray(1);
  const sig = asSequence(decodeDer(octets) ?? undefined);
  const algorithm = sig && sig.length === 2 ? asSequence(sig[0]) : null;
  const oid = algorithm && algorithm.length >= 1 && algorithm.length <= 2 ? asOid(algorithm[0]) : null;
  const signature = sig && sig.length === 2 ? asOctets(sig[1]) : null;
  if (!oid || !signature)
    return fail('registration', 'registration-malformed', 'the nonce is not a DER X509_SIG');
  const digest = DIGEST_OF[oid];
  if (!digest) return fail('registration', 'registration-untrusted', `the nonce's algorithm ${oid} is not supported`);

  for (const key of registrationKeys) {
    const keyType = key.certificate.subjectPublicKeyInfo.algorithm.algorithmId;
    const signatureOid = keyType === RSA_KEY ? RSA_SIGNATURE[digest] : keyType === EC_KEY ? ECDSA_SIGNATURE[digest] : undefined;
    if (!signatureOid) continue;
    try {
      const verified = await pkijs
        .getCrypto(true)
        .verifyWithPublicKey(
          signatureValueElement.slice(),
          new asn1js.BitString({ valueHex: signature.slice().buffer }),
          key.certificate.subjectPublicKeyInfo,
          new pkijs.AlgorithmIdentifier({ algorithmId: signatureOid }),
        );
      if (verified) return pass(true);
    } catch {
      // A key the platform cannot use is no match; the next one may be.
    }
  }
  return fail('registration', 'registration-untrusted', 'the nonce is not signed by a registration key of the configuration');
}
