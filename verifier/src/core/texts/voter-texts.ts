// The shape of one language's texts for the voter: one text per reason of failure, so that a
// language that misses a reason does not compile.
import type { FailureId } from '../check.js';

export type VoterTexts = Readonly<Record<FailureId, string>>;
