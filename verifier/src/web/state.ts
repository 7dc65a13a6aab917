// The page's state: one value, replaced whole on every change; the view is a function of it.
import type { CheckName, FailedVerification, VerifiedVote } from '../core/index.js';
import type { Language } from './texts/languages.js';

/** The four steps the voter is told about, each covering some of the core's checks. */
export type Stage = 'fetch' | 'signature' | 'receipt' | 'choice';
export const STAGES: readonly Stage[] = ['fetch', 'signature', 'receipt', 'choice'];

export function stageOf(check: CheckName): Stage {
  switch (check) {
    case 'qr':
    case 'config':
    case 'service':
      return 'fetch';
    case 'container':
    case 'signature':
    case 'signer':
      return 'signature';
    case 'ocsp':
    case 'timestamp':
    case 'registration':
      return 'receipt';
    default:
      return 'choice';
  }
}

/** Problems met before a verification starts; the voter stays on the start view. */
export type Notice = 'camera-denied' | 'camera-unavailable' | 'photo-no-code' | 'paste-empty' | 'config-unavailable';

export type View =
  | { readonly kind: 'start'; readonly notice?: Notice }
  | { readonly kind: 'camera' }
  | { readonly kind: 'working'; readonly stage: Stage }
  | { readonly kind: 'verified'; readonly verdict: VerifiedVote }
  | { readonly kind: 'failed'; readonly verdict: FailedVerification };

export interface State {
  readonly language: Language;
  readonly online: boolean;
  readonly view: View;
}

/** Failures where the vote itself was not looked at, as against a vote that failed a check. */
export function failureBeforeTheVote(verdict: FailedVerification): boolean {
  return ['qr', 'config', 'service', 'verifier'].includes(verdict.failure.check);
}
