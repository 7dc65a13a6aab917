// Shared pieces of the verifier's tests (and of its fuzzing and benchmark, for the answer of a
// stored vote): the fixtures made by test/fixtures/make-fixtures.sh (folder in
// SV_VERIFIER_FIXTURES), the answer of RPC.Verify for a vote, and a transport that serves one
// answer as the demo service's listener would.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Transport } from '../src/core/index.js';

export const fixturesDir = process.env['SV_VERIFIER_FIXTURES'] ?? '';
export const haveFixtures = fixturesDir !== '';
export const needFixtures = haveFixtures ? {} : { skip: 'SV_VERIFIER_FIXTURES names no fixture folder (make-fixtures.sh)' };

export function fixture(...path: string[]): Buffer {
  return readFileSync(join(fixturesDir, ...path));
}

export function configText(): string {
  return fixture('config.json').toString('utf8');
}

export function qrText(vote: string): string {
  return fixture('votes', vote, 'qr.txt').toString('utf8');
}

export interface ReplyParts {
  container?: Buffer;
  ocsp?: Buffer;
  tspreg?: Buffer;
  choices?: Buffer;
  electionId?: string;
}

/** The RPC.Verify answer the verification listener gives for a stored vote of the fixture folder dir. */
export function storedVoteReply(dir: string, vote: string, parts: ReplyParts = {}, verificationsLeft = 2): string {
  const file = (name: string): Buffer => readFileSync(join(dir, 'votes', vote, name));
  const stored = JSON.parse(file('vote-reply.json').toString('utf8')) as {
    Qualification: { ocsp: string; tspreg: string };
  };
  return JSON.stringify({
    error: null,
    id: 0,
    result: {
      Type: 'bdoc',
      Vote: (parts.container ?? file('vote.asice')).toString('base64'),
      Qualification: {
        ocsp: parts.ocsp ? parts.ocsp.toString('base64') : stored.Qualification.ocsp,
        tspreg: parts.tspreg ? parts.tspreg.toString('base64') : stored.Qualification.tspreg,
      },
      ChoicesList: (parts.choices ?? file('choices.json')).toString('base64'),
      ElectionID: parts.electionId ?? 'DEMO2026',
      VerificationsLeft: verificationsLeft,
    },
  });
}

/** The same for a vote of the fixtures in SV_VERIFIER_FIXTURES. */
export function verifyReply(vote: string, parts: ReplyParts = {}): string {
  return storedVoteReply(fixturesDir, vote, parts);
}

export interface RecordingTransport extends Transport {
  readonly requests: Array<{ url: string; contentType: string; body: string }>;
}

/** Answers every request with HTTP 200 and the given body, and keeps the requests. */
export function answering(body: string | Uint8Array, status = 200): RecordingTransport {
  const requests: Array<{ url: string; contentType: string; body: string }> = [];
  return {
    requests,
    async post(url, contentType, requestBody) {
      requests.push({ url, contentType, body: requestBody });
      return { ok: true, status, body: typeof body === 'string' ? new TextEncoder().encode(body) : body };
    },
  };
}

export function picked(vote: string): { id: string; name: string; list: string } {
  return JSON.parse(fixture('votes', vote, 'picked.json').toString('utf8')) as { id: string; name: string; list: string };
}
