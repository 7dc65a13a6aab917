// The result values every check returns. A check never throws across a module boundary: it
// answers with a value, or with the failure that names the check, the reason (a stable id the
// page and the command line translate for the voter) and the detail for the auditor.

/** The checks of one verification, in the order they run. */
export const CHECK_ORDER = [
  'qr',
  'config',
  'service',
  'container',
  'signature',
  'signer',
  'ocsp',
  'timestamp',
  'registration',
  'ballot',
  'randomness',
  'choice',
] as const;

export type CheckName = (typeof CHECK_ORDER)[number] | 'verifier';

/** Stable reasons of failure; each has one voter text per language (texts/). */
export type FailureId =
  | 'qr-malformed'
  | 'config-invalid'
  | 'service-unreachable'
  | 'service-unknown-vote'
  | 'service-window-over'
  | 'service-limit'
  | 'service-refused'
  | 'service-reply-malformed'
  | 'service-wrong-election'
  | 'container-malformed'
  | 'signature-malformed'
  | 'signature-reference-mismatch'
  | 'signature-certificate-mismatch'
  | 'signature-invalid'
  | 'signer-unknown-issuer'
  | 'ocsp-malformed'
  | 'ocsp-untrusted'
  | 'ocsp-not-for-signer'
  | 'ocsp-revoked'
  | 'ocsp-status-unknown'
  | 'timestamp-malformed'
  | 'timestamp-untrusted'
  | 'timestamp-other-data'
  | 'timestamp-signer-not-valid'
  | 'registration-malformed'
  | 'registration-untrusted'
  | 'ballot-malformed'
  | 'randomness-mismatch'
  | 'no-choice-matches'
  | 'ballot-misencoded'
  | 'internal-error';

export interface Failure {
  readonly check: CheckName;
  readonly id: FailureId;
  /** What the auditor needs to find the fault; never shown as the voter's instruction. */
  readonly detail: string;
}

export type Check<T> = { readonly ok: true; readonly value: T } | { readonly ok: false; readonly failure: Failure };

export function pass<T>(value: T): Check<T> {
  return { ok: true, value };
}

export function fail<T>(check: CheckName, id: FailureId, detail: string): Check<T> {
  return { ok: false, failure: { check, id, detail } };
}

/** Text of an exception from a library, for a failure's detail. */
export function describeError(e: unknown): string {
  if (e instanceof Error) return e.message || e.name;
  return String(e);
}
