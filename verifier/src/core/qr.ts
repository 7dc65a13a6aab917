// The verification text of the QR code: the session id, the randomness of the encryption in
// Base64 and the vote id, one per line, with no final line feed (a reader such as zbarimg adds
// one, which is tolerated, as is a carriage return before each line feed).
import { type Check, fail, pass } from './check.js';
import { decodeBase64Strict } from './bytes.js';

export interface VerificationCode {
  readonly sessionId: string;
  /** The randomness exactly as the code holds it (Base64). */
  readonly randomnessText: string;
  readonly randomness: Uint8Array;
  readonly voteId: string;
}

// Identifiers are what the service sent the program: printable ASCII without spaces. The
// bound keeps a hostile code from becoming a large request.
const IDENTIFIER = /^[\x21-\x7e]{1,256}$/;
const MAX_RANDOMNESS_TEXT = 1400; // Base64 of a 8192-bit number, with room to spare

export function parseVerificationCode(text: string): Check<VerificationCode> {
  let body = text;
  if (body.endsWith('\r\n')) body = body.slice(0, -2);
  else if (body.endsWith('\n')) body = body.slice(0, -1);
  const lines = body.split('\n').map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
  if (lines.length !== 3) return fail('qr', 'qr-malformed', `the code has ${lines.length} lines, not 3`);
  const [sessionId, randomnessText, voteId] = lines as [string, string, string];
  if (!IDENTIFIER.test(sessionId)) return fail('qr', 'qr-malformed', 'the first line is not a session id');
  if (!IDENTIFIER.test(voteId)) return fail('qr', 'qr-malformed', 'the third line is not a vote id');
  if (randomnessText.length === 0 || randomnessText.length > MAX_RANDOMNESS_TEXT)
    return fail('qr', 'qr-malformed', 'the second line is not the randomness of a vote');
  const randomness = decodeBase64Strict(randomnessText);
  if (!randomness || randomness.length === 0)
    return fail('qr', 'qr-malformed', 'the second line is not Base64');
  return pass({ sessionId, randomnessText, randomness, voteId });
}
