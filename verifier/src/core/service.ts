// The service call RPC.Verify: the request in the voting service's JSON envelope, sent through
// a transport the shell provides (the page uses fetch, the command line node:https), and the
// reading of the answer: the stored container, its receipt and the district's choices.
import { type Check, describeError, fail, pass } from './check.js';
import { decodeBase64Lines, decodeUtf8 } from './bytes.js';
import { isObject, parseJson } from './json.js';
import type { VerificationCode } from './qr.js';

/** The answer of one POST, or why there is none. A transport never throws. */
export type TransportResult =
  | { readonly ok: true; readonly status: number; readonly body: Uint8Array }
  | { readonly ok: false; readonly detail: string };

export interface Transport {
  post(url: string, contentType: string, body: string): Promise<TransportResult>;
}

export interface StoredVote {
  readonly container: Uint8Array;
  readonly ocspResponse: Uint8Array;
  readonly timeStampToken: Uint8Array;
  readonly choicesDocument: string;
  readonly electionId: string;
  readonly verificationsLeft: number;
}

export const MAX_REPLY_BYTES = 16 * 1024 * 1024;

export function verifyRequest(code: VerificationCode, osDescription: string): string {
  return JSON.stringify({
    method: 'RPC.Verify',
    params: [{ OS: osDescription, SessionID: code.sessionId, VoteID: code.voteId }],
    id: 0,
  });
}

const SERVICE_ERRORS: Readonly<Record<string, 'service-unknown-vote' | 'service-window-over' | 'service-limit'>> = {
  VERIFY_UNKNOWN: 'service-unknown-vote',
  VERIFY_WINDOW_OVER: 'service-window-over',
  VERIFY_LIMIT: 'service-limit',
};

export async function fetchStoredVote(
  transport: Transport,
  url: string,
  code: VerificationCode,
  osDescription: string,
): Promise<Check<StoredVote>> {
  let answer: TransportResult;
  try {
    answer = await transport.post(url, 'application/json', verifyRequest(code, osDescription));
  } catch (e) {
    answer = { ok: false, detail: describeError(e) };
  }
  if (!answer.ok) return fail('service', 'service-unreachable', answer.detail);
  if (answer.status !== 200) return fail('service', 'service-unreachable', `the service answered with HTTP status ${answer.status}`);
  return readVerifyReply(answer.body);
}

export function readVerifyReply(body: Uint8Array): Check<StoredVote> {
  const malformed = (detail: string): Check<StoredVote> => fail('service', 'service-reply-malformed', detail);
  if (body.length > MAX_REPLY_BYTES) return malformed(`the answer has ${body.length} bytes`);
  const text = decodeUtf8(body);
  if (text === null) return malformed('the answer is not UTF-8');
  const reply = parseJson(text);
  if (reply === undefined) return malformed('the answer is not JSON');
  if (!isObject(reply)) return malformed('the answer is not a JSON object');
  const error = reply['error'];
  if (error !== undefined && error !== null) {
    if (typeof error !== 'string') return malformed('the answer carries an error that is not a text');
    const known = SERVICE_ERRORS[error];
    if (known) return fail('service', known, `the service answered ${error}`);
    return fail('service', 'service-refused', `the service answered ${error}`);
  }
  const result = reply['result'];
  if (!isObject(result)) return malformed('the answer has no result');
  if (result['Type'] !== 'bdoc') return malformed('the stored vote is not of type "bdoc"');
  const qualification = result['Qualification'];
  if (!isObject(qualification)) return malformed('the answer has no Qualification');
  const ocspText = typeof qualification['ocsp'] === 'string' ? qualification['ocsp'] : qualification['ocsptm'];
  const fields: Array<[string, unknown]> = [
    ['Vote', result['Vote']],
    ['Qualification.ocsp', ocspText],
    ['Qualification.tspreg', qualification['tspreg']],
    ['ChoicesList', result['ChoicesList']],
  ];
  const decoded: Uint8Array[] = [];
  for (const [name, value] of fields) {
    const bytes = typeof value === 'string' ? decodeBase64Lines(value) : null;
    if (!bytes || bytes.length === 0) return malformed(`${name} is not Base64`);
    decoded.push(bytes);
  }
  const [container, ocspResponse, timeStampToken, choicesBytes] = decoded as [Uint8Array, Uint8Array, Uint8Array, Uint8Array];
  const choicesDocument = decodeUtf8(choicesBytes);
  if (choicesDocument === null) return malformed('ChoicesList is not UTF-8');
  const electionId = result['ElectionID'];
  if (typeof electionId !== 'string') return malformed('ElectionID is not a text');
  const left = result['VerificationsLeft'];
  if (typeof left !== 'number' || !Number.isSafeInteger(left) || left < 0)
    return malformed('VerificationsLeft is not a count');
  return pass({ container, ocspResponse, timeStampToken, choicesDocument, electionId, verificationsLeft: left });
}
