// The verifier page in Debian's Chromium at phone size, against a server of the test's own that
// serves the built page with the listener's headers and answers RPC.Verify with the core's
// fixtures (genuine votes and forgeries). Every state is screenshotted and scanned with axe-core;
// every request must go to the page's own origin.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type * as Playwright from 'playwright-core';
import { type FailureId, estonianTexts, englishTexts } from '../src/core/index.js';
import { englishPage } from '../src/web/texts/en.js';
import { estonianPage } from '../src/web/texts/et.js';
import { configText, fixture, haveFixtures, picked, qrText, verifyReply } from '../test/support.js';
import {
  type PageServer,
  type PhonePage,
  axeViolations,
  cameraVideo,
  describeViolations,
  launch,
  phonePage,
  qrImage,
  screenshot,
  startPageServer,
  webDir,
} from './support.js';

const skip = haveFixtures && webDir ? {} : { skip: 'SV_VERIFIER_FIXTURES and SV_VERIFIER_WEB name no fixtures or built page' };
const scratch = mkdtempSync(join(tmpdir(), 'sv-page-test-'));

const ok = (body: string) => ({ status: 200, body });
const serviceError = (code: string) => ok(JSON.stringify({ error: code, id: 0, result: null }));

async function expectNoViolations(page: Playwright.Page, state: string): Promise<void> {
  const violations = await axeViolations(page);
  assert.deepEqual(violations.map((v) => v.id), [], `${state}:\n${describeViolations(violations)}`);
}

/** Screenshot and axe scan of a state, the two things every state gets. */
async function record(page: Playwright.Page, name: string): Promise<void> {
  await screenshot(page, name);
  await expectNoViolations(page, name);
}

async function open(p: PhonePage, server: PageServer): Promise<void> {
  await p.page.goto(`${server.origin}/`);
  await p.page.locator('#scan').waitFor();
}

async function pasteAndCheck(page: Playwright.Page, text: string): Promise<void> {
  await page.locator('#paste summary').click();
  await page.locator('#qr-text').fill(text);
  await page.locator('#check-text').click();
}

async function verdictHeading(page: Playwright.Page): Promise<string> {
  await page.locator('.verdict').waitFor({ timeout: 20_000 });
  return (await page.locator('#view-heading').textContent()) ?? '';
}

function sameOrigin(urls: string[], origin: string): void {
  const foreign = urls.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith('data:') && !u.startsWith('blob:'));
  assert.deepEqual(foreign, [], 'a request left the page origin');
}

describe('the verifier page', skip, () => {
  let server: PageServer;
  let browser: Playwright.Browser;
  let reply: () => { status: number; body: string } = () => ok(verifyReply('id-card-ec'));
  const pages: PhonePage[] = [];

  before(async () => {
    server = await startPageServer(configText(), () => reply());
    browser = await launch({ spki: server.spki });
  });
  after(async () => {
    for (const p of pages) sameOrigin(p.urls, server.origin);
    await browser?.close();
    await server?.stop();
  });

  async function newPhone(locale = 'et-EE'): Promise<PhonePage> {
    const p = await phonePage(browser, locale);
    pages.push(p);
    return p;
  }

  test('a genuine vote: the start, the paste form, the verdict with the choice, voter, time and checks left', async () => {
    const p = await newPhone();
    const { page } = p;
    reply = () => ok(verifyReply('id-card-ec'));
    await open(p, server);
    assert.equal(await page.locator('html').getAttribute('lang'), 'et');
    assert.equal(await page.locator('#view-heading').textContent(), estonianPage.title);
    await record(page, '01-start-et');
    await page.locator('#paste summary').click();
    await page.locator('#qr-text').fill(qrText('id-card-ec'));
    await record(page, '02-paste-open');
    await page.locator('#check-text').click();
    assert.equal(await verdictHeading(page), estonianPage.verifiedHeading);
    const expected = picked('id-card-ec');
    const [, number] = expected.id.split('.');
    assert.equal(await page.locator('.choice-value').textContent(), `${number} ${expected.name}`);
    assert.equal(await page.locator('.choice-list').textContent(), expected.list);
    assert.equal(await page.locator('#voter').textContent(), 'MARI-LIIS MÄNNIK');
    assert.equal(await page.locator('#checks-left').textContent(), '2');
    assert.match((await page.locator('#registered').textContent()) ?? '', /\d{4}/);
    // The verdict is announced, and focus moves to it.
    assert.match((await page.locator('#announcer').textContent()) ?? '', new RegExp(`${expected.name}`));
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'view-heading');
    await record(page, '05-verified');
    // The request is the one RPC.Verify of the QR code's session and vote.
    const [session, , voteId] = qrText('id-card-ec').split('\n');
    const request = JSON.parse(server.verifyBodies.at(-1) ?? '{}') as { method: string; params: Array<Record<string, string>> };
    assert.equal(request.method, 'RPC.Verify');
    assert.deepEqual([request.params[0]?.['SessionID'], request.params[0]?.['VoteID']], [session, voteId]);
    // Nothing about the vote is kept in the browser's storage.
    const stored = await page.evaluate(async () => ({
      local: localStorage.length,
      session: sessionStorage.length,
      cached: (await Promise.all((await caches.keys()).map(async (n) => (await (await caches.open(n)).keys()).map((r) => r.url)))).flat(),
    }));
    assert.deepEqual([stored.local, stored.session], [0, 0]);
    assert.ok(!stored.cached.some((u) => u.includes('/verify')), 'the answer of RPC.Verify is in a cache');
    await page.locator('#again').click();
    assert.equal(await page.locator('#view-heading').textContent(), estonianPage.title);
    assert.deepEqual(p.consoleErrors, []);
  });

  const failures: Array<{ name: string; qr?: () => string; answer: () => { status: number; body: string }; id: FailureId; vote: boolean }> = [
    { name: 'changed-ballot', answer: () => ok(verifyReply('id-card-ec', { container: fixture('forgeries', 'changed-ballot-byte', 'vote.asice') })), id: 'signature-reference-mismatch', vote: true },
    { name: 'revoked', answer: () => ok(verifyReply('id-card-ec', { ocsp: fixture('forgeries', 'revoked', 'ocsp.der') })), id: 'ocsp-revoked', vote: true },
    { name: 'nonce-unknown-key', answer: () => ok(verifyReply('id-card-ec', { tspreg: fixture('forgeries', 'nonce-unknown-key', 'tspreg.der') })), id: 'registration-untrusted', vote: true },
    { name: 'no-choice', qr: () => qrText('no-such-choice'), answer: () => ok(verifyReply('no-such-choice')), id: 'no-choice-matches', vote: true },
    { name: 'window-over', answer: () => serviceError('VERIFY_WINDOW_OVER'), id: 'service-window-over', vote: false },
    { name: 'count-used-up', answer: () => serviceError('VERIFY_LIMIT'), id: 'service-limit', vote: false },
    { name: 'unknown-vote', answer: () => serviceError('VERIFY_UNKNOWN'), id: 'service-unknown-vote', vote: false },
    { name: 'service-down', answer: () => ({ status: 502, body: 'bad gateway' }), id: 'service-unreachable', vote: false },
    { name: 'not-a-code', qr: () => 'https://example.org/', answer: () => ok(''), id: 'qr-malformed', vote: false },
  ];
  for (const [index, c] of failures.entries()) {
    test(`a failure is shown as what failed and what to do: ${c.name}`, async () => {
      const p = await newPhone();
      const { page } = p;
      reply = c.answer;
      await open(p, server);
      await pasteAndCheck(page, c.qr ? c.qr() : qrText('id-card-ec'));
      assert.equal(await verdictHeading(page), c.vote ? estonianPage.failedHeading : estonianPage.notCheckedHeading);
      assert.equal(await page.locator('#voter-text').textContent(), estonianTexts[c.id]);
      assert.equal(await page.locator('#failure-id').isVisible(), false, 'the technical detail is one tap away, not shown');
      await record(page, `06-failed-${String(index).padStart(2, '0')}-${c.name}`);
      await page.locator('#technical summary').click();
      assert.equal(await page.locator('#failure-id').textContent(), c.id);
      if (index === 0) await record(page, '07-failed-technical-open');
      assert.deepEqual(p.consoleErrors.filter((e) => !e.includes('502')), []);
    });
  }

  test('English from the browser, Estonian by the switch, and the verdict follows the language', async () => {
    const p = await newPhone('en-GB');
    const { page } = p;
    reply = () => ok(verifyReply('id-card-ec', { ocsp: fixture('forgeries', 'revoked', 'ocsp.der') }));
    await open(p, server);
    assert.equal(await page.locator('html').getAttribute('lang'), 'en');
    assert.equal(await page.locator('#view-heading').textContent(), englishPage.title);
    assert.equal(await page.locator('#language').getAttribute('lang'), 'et');
    await record(page, '08-start-en');
    await pasteAndCheck(page, qrText('id-card-ec'));
    assert.equal(await verdictHeading(page), englishPage.failedHeading);
    assert.equal(await page.locator('#voter-text').textContent(), englishTexts['ocsp-revoked']);
    await record(page, '09-failed-en');
    await page.locator('#language').click();
    assert.equal(await page.locator('html').getAttribute('lang'), 'et');
    assert.equal(await page.locator('#view-heading').textContent(), estonianPage.failedHeading);
    assert.equal(await page.locator('#voter-text').textContent(), estonianTexts['ocsp-revoked']);
    assert.equal(await page.locator('#language').textContent(), englishPage.languageName);
  });

  test('while it works it says which step runs, with a progress bar', async () => {
    const p = await newPhone();
    const { page } = p;
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const body = verifyReply('id-card-ec');
    reply = () => ok(body);
    // Hold the answer until the working state has been looked at.
    await page.route('**/verify', async (route) => {
      await held;
      await route.continue();
    });
    await open(p, server);
    await pasteAndCheck(page, qrText('id-card-ec'));
    await page.locator('#progress').waitFor();
    assert.equal(await page.locator('#view-heading').textContent(), estonianPage.workingHeading);
    assert.equal(await page.locator('.stage-running .stage-name').textContent(), estonianPage.stages.fetch);
    assert.equal(await page.locator('#announcer').textContent(), estonianPage.announceWorking(estonianPage.stages.fetch));
    await record(page, '04-working');
    release();
    assert.equal(await verdictHeading(page), estonianPage.verifiedHeading);
  });

  test('empty text and a photo without a code are told on the start view', async () => {
    const p = await newPhone();
    const { page } = p;
    await open(p, server);
    await pasteAndCheck(page, '  ');
    assert.equal(await page.locator('#notice').textContent(), estonianPage.pasteEmpty);
    const chooser = page.waitForEvent('filechooser');
    await page.locator('#photo').click();
    await (await chooser).setFiles(join(webDir, 'icon-512.png'));
    await page.locator('#notice').filter({ hasText: estonianPage.photoNoCode }).waitFor();
    await record(page, '10-photo-no-code');
  });

  test('a photo of the QR code is read and verified', async () => {
    const p = await newPhone();
    const { page } = p;
    reply = () => ok(verifyReply('mobile-id-ec'));
    await open(p, server);
    const chooser = page.waitForEvent('filechooser');
    await page.locator('#photo').click();
    await (await chooser).setFiles(qrImage(qrText('mobile-id-ec'), join(scratch, 'mobile-id-ec.png')));
    assert.equal(await verdictHeading(page), estonianPage.verifiedHeading);
    assert.equal(await page.locator('.choice-name').textContent(), picked('mobile-id-ec').name);
  });

  test('the keyboard alone: tab order, the paste form and the verdict', async () => {
    const p = await newPhone();
    const { page } = p;
    reply = () => ok(verifyReply('id-card-ec'));
    await open(p, server);
    const focusOrder: string[] = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      focusOrder.push(await page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName || ''));
    }
    assert.deepEqual(focusOrder, ['language', 'scan', 'photo', 'SUMMARY']);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'qr-text');
    await page.keyboard.insertText(qrText('id-card-ec'));
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.equal(await verdictHeading(page), estonianPage.verifiedHeading);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'view-heading');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'again');
  });

  // 320 px is the narrowest phone; 195 px is a 390 px phone at 200 % zoom.
  for (const width of [320, 195]) {
    test(`nothing needs sideways scrolling at ${width} px`, async () => {
      const p = await newPhone();
      const { page } = p;
      await page.setViewportSize({ width, height: 844 });
      reply = () => ok(verifyReply('id-card-ec', { ocsp: fixture('forgeries', 'revoked', 'ocsp.der') }));
      // Sideways scrolling, or any element reaching past the screen's edge (also where a box with
      // overflow hidden would cut it off).
      const overflow = () =>
        page.evaluate(() => {
          const width = document.documentElement.clientWidth;
          const past = Array.from(document.body.querySelectorAll('*')).filter((e) => e.getBoundingClientRect().right > width + 0.5);
          return document.documentElement.scrollWidth - width + past.length;
        });
      await open(p, server);
      await page.locator('#paste summary').click();
      assert.equal(await overflow(), 0, 'start');
      await page.locator('#qr-text').fill(qrText('id-card-ec'));
      await page.locator('#check-text').click();
      await verdictHeading(page);
      await page.locator('#technical summary').click();
      assert.equal(await overflow(), 0, 'failure with the technical detail');
      await screenshot(page, `11-width-${width}-failed`);
      reply = () => ok(verifyReply('id-card-ec'));
      await page.locator('#again').click();
      await pasteAndCheck(page, qrText('id-card-ec'));
      await verdictHeading(page);
      assert.equal(await overflow(), 0, 'verified');
      await screenshot(page, `11-width-${width}-verified`);
    });
  }

  test('installable and offline: the manifest, the service worker, and a reload with the network cut', async () => {
    const p = await newPhone();
    const { page, context } = p;
    await open(p, server);
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]') as HTMLLinkElement;
      return (await fetch(link.href)).json() as Promise<{ start_url: string; display: string; icons: Array<{ sizes: string }> }>;
    });
    assert.equal(manifest.display, 'standalone');
    assert.ok(manifest.icons.some((i) => i.sizes === '512x512'));
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
    });
    const cached = await page.evaluate(async () => {
      const names = await caches.keys();
      const urls = (await Promise.all(names.map(async (n) => (await (await caches.open(n)).keys()).map((r) => new URL(r.url).pathname)))).flat();
      return { names, urls: urls.sort() };
    });
    assert.equal(cached.names.length, 1);
    assert.match(cached.names[0] ?? '', /^sorvimend-verifier-[0-9a-f]{16}$/);
    for (const path of ['/', '/app.js', '/config.json', '/index.html', '/style.css', '/manifest.webmanifest']) assert.ok(cached.urls.includes(path), path);

    const seen = server.requests.length;
    await context.setOffline(true);
    await page.reload();
    await page.locator('#offline').waitFor();
    assert.equal(await page.locator('#offline').textContent(), estonianPage.offline);
    assert.equal(server.requests.length, seen, 'the offline reload reached the server');
    await record(page, '12-offline');
    await pasteAndCheck(page, qrText('id-card-ec'));
    assert.equal(await verdictHeading(page), estonianPage.notCheckedHeading);
    assert.equal(await page.locator('#voter-text').textContent(), estonianTexts['service-unreachable']);
    await context.setOffline(false);
  });

  test('a new build replaces the cache of the old one', async () => {
    const p = await newPhone();
    const { page } = p;
    await open(p, server);
    await page.evaluate(async () => navigator.serviceWorker.ready);
    const [old] = await page.evaluate(() => caches.keys());
    assert.ok(old);
    const newBuild = join(scratch, 'sw.js');
    writeFileSync(newBuild, readFileSync(join(webDir, 'sw.js'), 'utf8').replace(old.slice('sorvimend-verifier-'.length), '0123456789abcdef'));
    server.extraFiles['/sw.js'] = newBuild;
    try {
      await page.evaluate(async () => (await navigator.serviceWorker.ready).update());
      await page.waitForFunction(async () => (await caches.keys()).join() === 'sorvimend-verifier-0123456789abcdef');
    } finally {
      delete server.extraFiles['/sw.js'];
    }
  });
});

describe('the camera', skip, () => {
  let server: PageServer;
  after(async () => server?.stop());

  test('a camera the voter does not allow is told on the start view', async () => {
    server = await startPageServer(configText(), () => ok(verifyReply('smart-id-rsa')));
    const browser = await launch({ spki: server.spki, cameraAllowed: false });
    try {
      const p = await phonePage(browser);
      await open(p, server);
      await p.page.locator('#scan').click();
      await p.page.locator('#notice').waitFor();
      assert.equal(await p.page.locator('#notice').textContent(), estonianPage.cameraDenied);
      await record(p.page, '03-camera-denied');
    } finally {
      await browser.close();
      await server.stop();
    }
  });

  test('a QR code in front of the camera is read and verified; the camera view before it', async () => {
    server = await startPageServer(configText(), () => ok(verifyReply('smart-id-rsa')));
    // First the camera's own test picture (no code): the camera view stays, and Cancel leaves it.
    const plain = await launch({ spki: server.spki });
    try {
      const p = await phonePage(plain);
      await open(p, server);
      await p.page.locator('#scan').click();
      await p.page.locator('video').waitFor();
      await p.page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement).readyState >= 2);
      assert.equal(await p.page.locator('#view-heading').textContent(), estonianPage.cameraHeading);
      await record(p.page, '03-camera');
      await p.page.locator('#cancel').click();
      assert.equal(await p.page.locator('#view-heading').textContent(), estonianPage.title);
      sameOrigin(p.urls, server.origin);
    } finally {
      await plain.close();
    }
    const video = cameraVideo(qrImage(qrText('smart-id-rsa'), join(scratch, 'smart-id-rsa.png')), join(scratch, 'smart-id-rsa.y4m'));
    const browser = await launch({ spki: server.spki, cameraFile: video });
    try {
      const p = await phonePage(browser);
      await open(p, server);
      await p.page.locator('#scan').click();
      assert.equal(await verdictHeading(p.page), estonianPage.verifiedHeading);
      assert.equal(await p.page.locator('.choice-name').textContent(), picked('smart-id-rsa').name);
      sameOrigin(p.urls, server.origin);
    } finally {
      await browser.close();
    }
  });
});
