// The verifier page served by the demo service's verification listener, against votes in its
// state: two cast by the voting program under Xvfb (scripts/e2e/verify-page.sh), whose result
// views' screenshots are the fake camera's picture, and the core's fixture votes and forgeries
// cast against the same service, with the forgeries written into the service's state. Each vote
// must be shown as what it is: the clicked choice, the right failure, the window over and the
// count used up. The test starts and stops the service itself.
//   SV_E2E_DIR (the run's folder), SV_BUILD_DIR, SV_VERIFIER_SRC, SV_BROWSER_SHOTS
import assert from 'node:assert/strict';
import { type ChildProcess, spawn } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type * as Playwright from 'playwright-core';
import { type FailureId, estonianTexts } from '../src/core/index.js';
import { estonianPage } from '../src/web/texts/et.js';
import { axeViolations, cameraVideo, describeViolations, launch, phonePage, screenshot, spkiHash } from './support.js';

const run = process.env['SV_E2E_DIR'] ?? '';
const build = process.env['SV_BUILD_DIR'] ?? '';
const skip = run && build ? {} : { skip: 'SV_E2E_DIR and SV_BUILD_DIR name no run of scripts/e2e/verify-page.sh' };
const election = join(run, 'demo');
const state = join(election, 'state');
const web = join(run, 'web');

interface Service {
  readonly process: ChildProcess;
  readonly origin: string;
}

/** The demo service with its verification listener at the port the election's configuration names. */
async function startService(extra: string[] = []): Promise<Service> {
  const config = JSON.parse(readFileSync(join(web, 'config.json'), 'utf8')) as { verifyUrl: string };
  const verifyUrl = new URL(config.verifyUrl);
  const port = process.env['SV_DEMO_PORT'] ?? '';
  const child = spawn(
    join(build, 'bin', 'demo-service'),
    ['--election', election, '--listen', `127.0.0.1:${port}`, '--state', state,
      '--verify-listen', `127.0.0.1:${verifyUrl.port}`, '--verify-static', web, ...extra],
    {
      stdio: ['ignore', 'pipe', 'inherit'],
      env: { ...process.env, LSAN_OPTIONS: `suppressions=${join(process.env['SV_VERIFIER_SRC'] ?? '', '..', 'scripts', 'e2e', 'lsan.supp')}:print_suppressions=0` },
    },
  );
  let out = '';
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the demo service did not listen: ${out}`)), 20_000);
    child.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('verification listening')) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the demo service ended with ${code}: ${out}`));
    });
  });
  child.removeAllListeners('exit');
  return { process: child, origin: verifyUrl.origin };
}

/** Stops the service; it must end cleanly (a sanitizer report is a failure). */
async function stopService(service: Service | undefined): Promise<void> {
  if (!service || service.process.exitCode !== null || service.process.signalCode !== null) return;
  const ended = new Promise<number | null>((resolve) => service.process.once('exit', (code) => resolve(code)));
  service.process.kill('SIGTERM');
  assert.equal(await ended, 0, 'the demo service did not end cleanly');
}

const spki = () => spkiHash(readFileSync(join(election, 'verify', 'server.pem'), 'utf8'));
const qr = (vote: string) => readFileSync(join(run, 'votes', vote, 'qr.txt'), 'utf8');
const programQr = (means: string) => readFileSync(join(run, `qr-${means}.txt`), 'utf8');
const voteId = (qrText: string) => qrText.split('\n')[2] as string;

/** Writes a forged container or receipt over a stored vote's. */
function forge(vote: string, parts: { container?: string; ocsp?: string }): void {
  const id = voteId(qr(vote));
  if (parts.container) copyFileSync(parts.container, join(state, 'containers', `${id}.asice`));
  if (parts.ocsp) {
    const ocsp = readFileSync(parts.ocsp).toString('base64');
    const lines = readFileSync(join(state, 'votes.jsonl'), 'utf8').split('\n');
    const forged = lines.map((line) => {
      if (!line.includes(`"${id}"`)) return line;
      const record = JSON.parse(line) as { Qualification: { ocsp: string } };
      record.Qualification.ocsp = ocsp;
      return JSON.stringify(record);
    });
    writeFileSync(join(state, 'votes.jsonl'), forged.join('\n'));
  }
}

async function pasteAndCheck(page: Playwright.Page, text: string): Promise<string> {
  await page.locator('#paste summary').click();
  await page.locator('#qr-text').fill(text);
  await page.locator('#check-text').click();
  await page.locator('.verdict').waitFor({ timeout: 30_000 });
  return (await page.locator('#view-heading').textContent()) ?? '';
}

async function noViolations(page: Playwright.Page, name: string): Promise<void> {
  const violations = await axeViolations(page);
  assert.deepEqual(violations.map((v) => v.id), [], `${name}:\n${describeViolations(violations)}`);
}

function sameOrigin(urls: string[], origin: string): void {
  assert.deepEqual(urls.filter((u) => !u.startsWith(`${origin}/`)), [], 'a request left the page origin');
}

describe('the page served by the verification listener', skip, () => {
  let service: Service | undefined;
  before(async () => {
    if (!existsSync(join(run, 'forged'))) {
      forge('id-card-ec', { container: join(run, 'forgeries', 'changed-ballot-byte', 'vote.asice') });
      forge('mobile-id-ec', { ocsp: join(run, 'forgeries', 'revoked', 'ocsp.der') });
      writeFileSync(join(run, 'forged'), '');
    }
    service = await startService();
  });
  after(async () => stopService(service));

  for (const means of ['mobile-id', 'id-card']) {
    test(`the program's ${means} vote, read by the camera from its result view, shows the clicked choice`, async () => {
      const video = cameraVideo(join(run, 'shots', `V8-result-${means}.png`), join(run, `camera-${means}.y4m`));
      const browser = await launch({ spki: spki(), cameraFile: video });
      try {
        const p = await phonePage(browser);
        await p.page.goto(`${service?.origin}/`);
        await p.page.locator('#scan').click();
        await p.page.locator('.verdict').waitFor({ timeout: 30_000 });
        assert.equal(await p.page.locator('#view-heading').textContent(), estonianPage.verifiedHeading);
        assert.equal(await p.page.locator('.choice-value').textContent(), '101 Mari Tamm');
        assert.equal(await p.page.locator('.choice-list').textContent(), 'Eesti Tuleviku Erakond');
        assert.equal(await p.page.locator('#voter').textContent(), 'MARI-LIIS MÄNNIK');
        assert.equal(await p.page.locator('#checks-left').textContent(), '2');
        await screenshot(p.page, `listener-verified-${means}`);
        await noViolations(p.page, `verified ${means}`);
        sameOrigin(p.urls, service?.origin ?? '');
        assert.deepEqual(p.consoleErrors, []);
      } finally {
        await browser.close();
      }
    });
  }

  test('forgeries in the service state and the count used up are shown as such', async () => {
    const browser = await launch({ spki: spki() });
    try {
      const p = await phonePage(browser);
      const { page } = p;
      const cases: Array<{ qr: string; id: FailureId; heading: string; shot: string }> = [
        { qr: qr('id-card-ec'), id: 'signature-reference-mismatch', heading: estonianPage.failedHeading, shot: 'changed-ballot' },
        { qr: qr('mobile-id-ec'), id: 'ocsp-revoked', heading: estonianPage.failedHeading, shot: 'revoked' },
        { qr: qr('no-such-choice'), id: 'no-choice-matches', heading: estonianPage.failedHeading, shot: 'no-choice' },
      ];
      for (const c of cases) {
        await page.goto(`${service?.origin}/`);
        assert.equal(await pasteAndCheck(page, c.qr), c.heading, c.shot);
        assert.equal(await page.locator('#voter-text').textContent(), estonianTexts[c.id], c.shot);
        await screenshot(page, `listener-failed-${c.shot}`);
      }
      // The program's Mobile-ID vote was checked once by the camera: two more, then the count is used up.
      for (const left of ['1', estonianPage.checksLeftValue(0)]) {
        await page.goto(`${service?.origin}/`);
        assert.equal(await pasteAndCheck(page, programQr('mobile-id')), estonianPage.verifiedHeading);
        assert.equal(await page.locator('#checks-left').textContent(), left);
      }
      await screenshot(page, 'listener-verified-last-check');
      await page.goto(`${service?.origin}/`);
      assert.equal(await pasteAndCheck(page, programQr('mobile-id')), estonianPage.notCheckedHeading);
      assert.equal(await page.locator('#voter-text').textContent(), estonianTexts['service-limit']);
      await screenshot(page, 'listener-count-used-up');
      await noViolations(page, 'count used up');
      sameOrigin(p.urls, service?.origin ?? '');
    } finally {
      await browser.close();
    }
  });

  test('the window over is shown as such, and the page loads offline from its service worker', async () => {
    await stopService(service);
    // A window of 6 ms: every vote of this run was cast longer ago.
    service = await startService(['--verify-window', '0.0001']);
    const browser = await launch({ spki: spki() });
    try {
      const p = await phonePage(browser);
      const { page, context } = p;
      await page.goto(`${service.origin}/`);
      assert.equal(await pasteAndCheck(page, qr('smart-id-rsa')), estonianPage.notCheckedHeading);
      assert.equal(await page.locator('#voter-text').textContent(), estonianTexts['service-window-over']);
      await screenshot(page, 'listener-window-over');
      await page.evaluate(async () => navigator.serviceWorker.ready);
      await stopService(service);
      await context.setOffline(true);
      await page.reload();
      await page.locator('#offline').waitFor();
      assert.equal(await page.locator('#view-heading').textContent(), estonianPage.title);
      await screenshot(page, 'listener-offline');
      sameOrigin(p.urls, service.origin);
    } finally {
      await browser.close();
    }
  });
});
