// The verifier's core: what the page and the command line use. It knows nothing of the DOM or of
// Node: WebCrypto comes from globalThis.crypto, the service call from the injected transport.
export { CHECK_ORDER, type CheckName, type Failure, type FailureId } from './check.js';
export type { Choice } from './choices.js';
export type { Transport, TransportResult } from './service.js';
export { englishTexts } from './texts/en.js';
export { estonianTexts } from './texts/et.js';
export type { VoterTexts } from './texts/voter-texts.js';
export { type FailedVerification, type Verdict, type VerifiedVote, type VerifyOptions, verifyVote } from './verify.js';
