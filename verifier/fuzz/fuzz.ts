// Fuzzes the verifier's readers of untrusted bytes through verifyVote: the QR text, the
// service's answer, the container inside it and the receipt. A mutation loop over seeds (the
// genuine votes of the fixtures, or small built-in seeds without them) asserts that every run
// ends within a time bound with a verdict, and that no verdict is the verifier's own error
// (an exception a reader let escape). Findings are written to the output folder.
//
//   node dist/fuzz/fuzz.mjs [--seconds N] [--seed N] [--fixtures DIR] [--out DIR]
// Exit status: 0 no finding, 1 a finding, 2 usage.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { type Transport, verifyVote } from '../src/core/index.js';
import { storedVoteReply } from '../test/support.js';
import { generator, parseRunOptions } from './run-options.js';

interface Seed {
  qr: string;
  config: string;
  reply: Uint8Array;
}

function loadSeeds(dir: string): Seed[] {
  if (!dir) return [builtInSeed()];
  const config = readFileSync(join(dir, 'config.json'), 'utf8');
  return ['id-card-ec', 'smart-id-rsa', 'mobile-id-ec'].map((vote) => ({
    qr: readFileSync(join(dir, 'votes', vote, 'qr.txt'), 'utf8'),
    config,
    reply: new TextEncoder().encode(storedVoteReply(dir, vote, {}, 1)),
  }));
}

function builtInSeed(): Seed {
  return {
    qr: 'abc\nAQID\ndef',
    config: '{"electionId":"E","questionId":"Q","questionTitle":"","verifyUrl":"https://x/","electionPublicKey":"","certificates":{}}',
    reply: new TextEncoder().encode('{"error":null,"id":0,"result":{"Type":"bdoc","Vote":"UEsDBA==","Qualification":{"ocsp":"MA==","tspreg":"MA=="},"ChoicesList":"e30=","ElectionID":"E","VerificationsLeft":1}}'),
  };
}

type Mutator = (bytes: Uint8Array, random: () => number) => Uint8Array;

const mutators: Mutator[] = [
  (b, r) => { const c = b.slice(); const i = Math.floor(r() * c.length); if (c.length) c[i] = (c[i] as number) ^ (1 << Math.floor(r() * 8)); return c; },
  (b, r) => { const c = b.slice(); if (c.length) c[Math.floor(r() * c.length)] = Math.floor(r() * 256); return c; },
  (b, r) => b.slice(0, Math.floor(r() * b.length)),
  (b, r) => { const at = Math.floor(r() * b.length); const n = 1 + Math.floor(r() * 16); return concat(b.subarray(0, at), b.subarray(Math.min(b.length, at + n))); },
  (b, r) => { const at = Math.floor(r() * b.length); const n = 1 + Math.floor(r() * 64); return concat(b.subarray(0, at), b.subarray(at, at + n), b.subarray(at)); },
  (b, r) => { const c = b.slice(); const interesting = [0x00, 0x7f, 0x80, 0xff, 0x30, 0x82, 0x3c, 0x22]; for (let k = 0; k < 4 && c.length; k++) c[Math.floor(r() * c.length)] = interesting[Math.floor(r() * interesting.length)] as number; return c; },
];

function concat(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let o = 0;
  for (const p of parts) { out.set(p, o); o += p.length; }
  return out;
}

// Mutates the answer at one of its layers: the JSON text, or the bytes of one Base64 member
// (the container, the OCSP response, the time-stamp token, the choices), or an entry inside the
// container, so that the mutations reach the inner readers instead of dying at JSON.parse.
function mutateReply(reply: Uint8Array, random: () => number): Uint8Array {
  const mutate = mutators[Math.floor(random() * mutators.length)] as Mutator;
  const layer = Math.floor(random() * 6);
  if (layer === 0) return mutate(reply, random);
  const json = JSON.parse(new TextDecoder().decode(reply)) as { result: Record<string, unknown> & { Qualification: Record<string, string> } };
  const result = json.result;
  const b64 = (s: string) => new Uint8Array(Buffer.from(s, 'base64'));
  const text = (u: Uint8Array) => Buffer.from(u).toString('base64');
  if (layer === 1) result['Vote'] = text(mutate(b64(result['Vote'] as string), random));
  else if (layer === 2) result.Qualification['ocsp'] = text(mutate(b64(result.Qualification['ocsp'] ?? ''), random));
  else if (layer === 3) result.Qualification['tspreg'] = text(mutate(b64(result.Qualification['tspreg'] ?? ''), random));
  else if (layer === 4) result['ChoicesList'] = text(mutate(b64(result['ChoicesList'] as string), random));
  else result['Vote'] = text(mutateStoredEntry(b64(result['Vote'] as string), random));
  return new TextEncoder().encode(JSON.stringify(json));
}

// Changes bytes inside a stored ZIP entry's data (after its local header), keeping the archive
// readable, so the XML and DER readers behind the ZIP reader see the mutations.
function mutateStoredEntry(zip: Uint8Array, random: () => number): Uint8Array {
  const c = zip.slice();
  const view = new DataView(c.buffer);
  const headers: Array<[number, number]> = [];
  for (let o = 0; o + 30 <= c.length; ) {
    if (view.getUint32(o, true) !== 0x04034b50) break;
    const size = view.getUint32(o + 18, true);
    const start = o + 30 + view.getUint16(o + 26, true) + view.getUint16(o + 28, true);
    headers.push([start, size]);
    o = start + size;
  }
  const entry = headers[Math.floor(random() * headers.length)];
  if (!entry || entry[1] === 0) return c;
  for (let k = 0; k < 1 + Math.floor(random() * 3); k++) c[entry[0] + Math.floor(random() * entry[1])] = Math.floor(random() * 256);
  return c;
}

function mutateText(text: string, random: () => number): string {
  const mutate = mutators[Math.floor(random() * mutators.length)] as Mutator;
  return new TextDecoder().decode(mutate(new TextEncoder().encode(text), random));
}

const RUN_BOUND_MS = 20_000;

async function main(): Promise<number> {
  const options = parseRunOptions(process.argv.slice(2), 'fuzz', true);
  const seeds = loadSeeds(options.fixtures);
  const random = generator(options.seed);
  const end = Date.now() + options.seconds * 1000;
  let runs = 0;
  let findings = 0;
  const outcomes = new Map<string, number>();
  while (Date.now() < end) {
    const seed = seeds[Math.floor(random() * seeds.length)] as Seed;
    const target = random();
    const qr = target < 0.1 ? mutateText(seed.qr, random) : seed.qr;
    const config = target > 0.97 ? mutateText(seed.config, random) : seed.config;
    const reply = target >= 0.1 && target <= 0.97 ? mutateReply(seed.reply, random) : seed.reply;
    const transport: Transport = { post: async () => ({ ok: true, status: 200, body: reply }) };
    const started = Date.now();
    let problem = '';
    try {
      const verdict = await Promise.race([
        verifyVote(qr, config, transport),
        new Promise<'timeout'>((resolve) => setTimeout(() => resolve('timeout'), RUN_BOUND_MS)),
      ]);
      if (verdict === 'timeout') problem = `no verdict within ${RUN_BOUND_MS} ms`;
      else if (!verdict.verified && verdict.failure.id === 'internal-error') problem = `internal error: ${verdict.failure.detail}`;
      else {
        const key = verdict.verified ? 'verified' : verdict.failure.id;
        outcomes.set(key, (outcomes.get(key) ?? 0) + 1);
      }
    } catch (e) {
      problem = `threw: ${e instanceof Error ? e.stack : String(e)}`;
    }
    runs += 1;
    if (problem) {
      findings += 1;
      mkdirSync(options.out, { recursive: true });
      const file = join(options.out, `finding-${options.seed}-${runs}.json`);
      writeFileSync(file, JSON.stringify({ problem, ms: Date.now() - started, qr, config, reply: Buffer.from(reply).toString('base64') }));
      process.stderr.write(`fuzz: ${problem.split('\n')[0]} (saved ${file})\n`);
    }
  }
  const summary = [...outcomes.entries()].sort((a, b) => b[1] - a[1]).map(([k, n]) => `${k} ${n}`).join(', ');
  process.stdout.write(`fuzz: seed ${options.seed}, ${runs} runs, ${findings} findings; verdicts: ${summary}\n`);
  return findings === 0 ? 0 : 1;
}

main().then((status) => { process.exitCode = status; }, (e: unknown) => { process.stderr.write(`fuzz: ${String(e)}\n`); process.exitCode = 1; });
