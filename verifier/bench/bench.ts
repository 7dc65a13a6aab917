// Times the verification from the QR text to the verdict in Node, for a vote in the district of
// 12 choices (0001.1) and one in the district of 5,000 (0003.1), with the service's answer
// served from memory (the network is not what is measured). Prints the first (cold) run and
// the median of the rest.
//   node dist/bench/bench.mjs --fixtures DIR [--runs N]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { verifyVote } from '../src/core/index.js';
import { storedVoteReply } from '../test/support.js';

const argv = process.argv.slice(2);
const option = (name: string): string | undefined => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
};
const fixtures = option('--fixtures') ?? process.env['SV_VERIFIER_FIXTURES'] ?? '';
const runs = Number(option('--runs') ?? '15');
if (!fixtures || !(runs > 1)) {
  process.stderr.write('usage: bench.mjs --fixtures DIR [--runs N]   (DIR made by test/fixtures/make-fixtures.sh)\n');
  process.exit(2);
}

function reply(vote: string): Uint8Array {
  return new TextEncoder().encode(storedVoteReply(fixtures, vote, {}, 1));
}

const config = readFileSync(join(fixtures, 'config.json'), 'utf8');
for (const [vote, label] of [
  ['mobile-id-ec', 'district 0001.1, 12 choices'],
  ['district-5000', 'district 0003.1, 5000 choices'],
] as const) {
  const body = reply(vote);
  const qr = readFileSync(join(fixtures, 'votes', vote, 'qr.txt'), 'utf8');
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const verdict = await verifyVote(qr, config, { post: async () => ({ ok: true, status: 200, body }) });
    times.push(performance.now() - start);
    if (!verdict.verified) throw new Error(`${vote}: ${verdict.failure.id} ${verdict.failure.detail}`);
  }
  const [cold, ...warm] = times;
  warm.sort((a, b) => a - b);
  const median = warm[Math.floor(warm.length / 2)] as number;
  process.stdout.write(
    `${label}: median ${median.toFixed(0)} ms over ${warm.length} runs (min ${(warm[0] as number).toFixed(0)}, max ${(warm[warm.length - 1] as number).toFixed(0)}), first run ${(cold as number).toFixed(0)} ms\n`,
  );
}
