// Times the verification in Chromium from the decoded QR text to the verdict, for a vote in the
// district of 12 choices and one in the district of 5,000, and reports the size of the page's
// transfer. Two figures per district: the core alone in the page (the answer served from
// memory), and the whole page (text submitted, RPC.Verify fetched from a local server, each step
// painted, verdict shown). Prints the first (cold) run and the median of the rest.
//   SV_VERIFIER_SRC=verifier SV_VERIFIER_WEB=BUILD/verifier/web SV_VERIFIER_FIXTURES=DIR \
//   node BUILD/verifier/browser-test/bench.mjs [--runs N]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { configText, qrText, verifyReply } from '../test/support.js';
import { launch, phonePage, startPageServer, webDir } from './support.js';

const runsIndex = process.argv.indexOf('--runs');
const runs = runsIndex > 0 ? Number(process.argv[runsIndex + 1]) : 11;
const coreModule = process.env['SV_VERIFIER_CORE'] ?? join(webDir, '..', 'verifier-core.mjs');

function summary(times: number[]): string {
  const [cold, ...warm] = times;
  warm.sort((a, b) => a - b);
  const median = warm[Math.floor(warm.length / 2)] as number;
  return `median ${median.toFixed(0)} ms over ${warm.length} runs (min ${(warm[0] as number).toFixed(0)}, max ${(warm.at(-1) as number).toFixed(0)}), first run ${(cold as number).toFixed(0)} ms`;
}

let body = '';
// The core alone, as a module of the page's origin, so the page's CSP lets it load.
const server = await startPageServer(configText(), () => ({ status: 200, body }), { '/bench-core.mjs': coreModule });
const browser = await launch({ spki: server.spki });
try {
  const p = await phonePage(browser);
  const { page } = p;
  await page.goto(`${server.origin}/`);
  await page.locator('#scan').waitFor();
  await page.evaluate(async () => navigator.serviceWorker.ready);

  // The transfer of a first visit, as the files the page asked for, compressed as a server would.
  const files = [...new Set(p.urls.map((u) => new URL(u).pathname))].filter((f) => f !== '/verify');
  let raw = 0;
  let compressed = 0;
  const rows: string[] = [];
  for (const file of files) {
    const path = file === '/' ? 'index.html' : file.slice(1);
    const bytes = path === 'config.json' ? Buffer.from(await (await fetch(`${server.origin}/config.json`).catch(() => null))?.text() ?? configText()) : readFileSync(join(webDir, path));
    const gz = gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    compressed += gz;
    rows.push(`  ${file.padEnd(24)} ${String(bytes.length).padStart(8)} B  ${String(gz).padStart(7)} B gzip`);
  }
  process.stdout.write(`page transfer of a first visit (${files.length} files):\n${rows.join('\n')}\n`);
  process.stdout.write(`  total ${(raw / 1024).toFixed(0)} KB, ${(compressed / 1024).toFixed(0)} KB compressed (gzip -9)\n`);
  process.stdout.write(`QR reader in this Chromium: ${await page.evaluate(() => document.documentElement.dataset['qrReader'])}\n`);

  for (const [vote, label] of [
    ['mobile-id-ec', 'district 0001.1, 12 choices'],
    ['district-5000', 'district 0003.1, 5000 choices'],
  ] as const) {
    body = verifyReply(vote);
    const qr = qrText(vote);
    const config = readFileSync(join(process.env['SV_VERIFIER_FIXTURES'] ?? '', 'config.json'), 'utf8');
    const core: number[] = await page.evaluate(
      async ({ qr, config, body, runs, module }) => {
        const { verifyVote } = (await import(module)) as typeof import('../src/core/index.js');
        const bytes = new TextEncoder().encode(body);
        const times: number[] = [];
        for (let i = 0; i < runs; i++) {
          const start = performance.now();
          const verdict = await verifyVote(qr, config, { post: async () => ({ ok: true, status: 200, body: bytes }) });
          times.push(performance.now() - start);
          if (!verdict.verified) throw new Error(`${verdict.failure.id}: ${verdict.failure.detail}`);
        }
        return times;
      },
      { qr, config, body, runs, module: '/bench-core.mjs' },
    );
    const whole: number[] = [];
    for (let i = 0; i < runs; i++) {
      await page.goto(`${server.origin}/`);
      await page.locator('#paste summary').click();
      await page.locator('#qr-text').fill(qr);
      await page.locator('#check-text').click();
      await page.locator('.verdict-ok').waitFor({ timeout: 30_000 });
      whole.push(await page.evaluate(() => performance.getEntriesByName('sv-verify')[0]?.duration ?? NaN));
    }
    process.stdout.write(`${label}: core in the page ${summary(core)}\n`);
    process.stdout.write(`${label}: whole page ${summary(whole)}\n`);
  }
} finally {
  await browser.close();
  await server.stop();
}
