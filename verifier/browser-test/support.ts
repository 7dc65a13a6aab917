// Shared pieces of the page's browser tests: Debian's Chromium driven by playwright-core (no
// browser of its own), an HTTPS server of the test's own that serves the built page with the
// verification listener's headers (or the real listener of the demo service), the certificate
// trust for exactly that server, screenshots at phone size and axe-core's scan.
import { execFileSync } from 'node:child_process';
import { createHash, createPublicKey } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { createRequire } from 'node:module';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import type * as Playwright from 'playwright-core';

const verifierSource = process.env['SV_VERIFIER_SRC'] ?? '';
const requireFromVerifier = createRequire(join(verifierSource || process.cwd(), 'package.json'));
export const { chromium } = requireFromVerifier('playwright-core') as typeof Playwright;
const axeSource = (requireFromVerifier('axe-core') as { source: string }).source;

export const webDir = process.env['SV_VERIFIER_WEB'] ?? '';
export const shotsDir = process.env['SV_BROWSER_SHOTS'] ?? join(tmpdir(), 'sorvimend-browser-shots');
export const CHROMIUM = process.env['SV_CHROMIUM'] ?? '/usr/bin/chromium';
export const PHONE = { width: 390, height: 844 } as const;

// The listener's answer headers (the verification interface fixes them).
export const SECURITY_HEADERS: Readonly<Record<string, string>> = {
  'Content-Security-Policy':
    "default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; style-src 'self'; script-src 'self'; worker-src 'self'; manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Permissions-Policy': 'camera=(self)',
};

const MEDIA_TYPES: Readonly<Record<string, string>> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export interface TlsIdentity {
  readonly key: string;
  readonly cert: string;
  /** Base64 of the SHA-256 of the certificate's public key, for --ignore-certificate-errors-spki-list. */
  readonly spki: string;
}

export function spkiHash(certPem: string): string {
  const der = createPublicKey(certPem).export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(der).digest('base64');
}

/** A throwaway certificate for 127.0.0.1, made with openssl. */
export function makeTlsIdentity(): TlsIdentity {
  const dir = mkdtempSync(join(tmpdir(), 'sv-page-tls-'));
  try {
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '1',
      '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
      '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem'),
    ], { stdio: 'ignore' });
    const cert = readFileSync(join(dir, 'cert.pem'), 'utf8');
    return { key: readFileSync(join(dir, 'key.pem'), 'utf8'), cert, spki: spkiHash(cert) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export interface VerifyAnswer {
  readonly status: number;
  readonly body: string;
}

export interface PageServer {
  readonly origin: string;
  readonly spki: string;
  /** The path of every request the server saw, in order. */
  readonly requests: string[];
  readonly verifyBodies: string[];
  answer: (requestBody: string) => VerifyAnswer;
  /** Files served instead of the built page's, by path ("/name"); may change while serving. */
  readonly extraFiles: Record<string, string>;
  stop(): Promise<void>;
}

/**
 * Serves the built page, a config.json whose verifyUrl is this server's /verify, and RPC.Verify
 * answered by `answer`; every answer carries the listener's security headers.
 */
export async function startPageServer(
  configTemplate: string,
  answer: (body: string) => VerifyAnswer,
  /** Files served instead of the built page's, by path ("/name"). */
  extraFiles: Record<string, string> = {},
): Promise<PageServer> {
  const identity = makeTlsIdentity();
  const requests: string[] = [];
  const verifyBodies: string[] = [];
  let config = '';
  const state = { answer };
  const server = https.createServer({ key: identity.key, cert: identity.cert }, (request, response) => {
    const path = new URL(request.url ?? '/', 'https://x').pathname;
    requests.push(`${request.method} ${path}`);
    const send = (status: number, type: string, body: string | Buffer): void => {
      response.writeHead(status, { ...SECURITY_HEADERS, 'Content-Type': type, 'Cache-Control': 'no-cache' });
      response.end(body);
    };
    if (path === '/verify') {
      if (request.method !== 'POST') return send(405, 'text/plain', 'method not allowed');
      const chunks: Buffer[] = [];
      request.on('data', (c: Buffer) => chunks.push(c));
      request.on('end', () => {
        const body = Buffer.concat(chunks).toString('utf8');
        verifyBodies.push(body);
        const a = state.answer(body);
        send(a.status, 'application/json', a.body);
      });
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') return send(405, 'text/plain', 'method not allowed');
    if (path === '/config.json') return send(200, MEDIA_TYPES['.json'] as string, config);
    const extra = extraFiles[path];
    if (extra) return send(200, MEDIA_TYPES[extname(path)] ?? 'text/javascript; charset=utf-8', readFileSync(extra));
    const file = normalize(path === '/' ? '/index.html' : path);
    if (file.includes('..')) return send(404, 'text/plain', 'not found');
    try {
      send(200, MEDIA_TYPES[extname(file)] ?? 'application/octet-stream', readFileSync(join(webDir, file)));
    } catch {
      send(404, 'text/plain', 'not found');
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const parsed = JSON.parse(configTemplate) as Record<string, unknown>;
  config = JSON.stringify({ ...parsed, verifyUrl: `${origin}/verify` }, null, 2) + '\n';
  return {
    origin,
    spki: identity.spki,
    requests,
    verifyBodies,
    extraFiles,
    get answer() {
      return state.answer;
    },
    set answer(f) {
      state.answer = f;
    },
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export interface BrowserOptions {
  /** The certificate key hash of the one server to trust. */
  readonly spki: string;
  /** A .y4m or .mjpeg file the fake camera plays. */
  readonly cameraFile?: string;
  /** False: the camera prompt is not answered yes by itself (headless Chromium then refuses). */
  readonly cameraAllowed?: boolean;
  readonly locale?: string;
}

/** Debian's Chromium, headless, in a fresh profile, trusting exactly one server's certificate. */
export async function launch(options: BrowserOptions): Promise<Playwright.Browser> {
  const args = [
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-default-apps',
    '--disable-sync',
    '--no-first-run',
    '--no-default-browser-check',
    '--metrics-recording-only',
    '--disable-domain-reliability',
    `--ignore-certificate-errors-spki-list=${options.spki}`,
    '--use-fake-device-for-media-stream',
  ];
  if (options.cameraAllowed !== false) args.push('--use-fake-ui-for-media-stream');
  if (options.cameraFile) args.push(`--use-file-for-fake-video-capture=${options.cameraFile}`);
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

export interface PhonePage {
  readonly context: Playwright.BrowserContext;
  readonly page: Playwright.Page;
  /** Every URL the page asked for (requests of the page and its service worker). */
  readonly urls: string[];
  readonly consoleErrors: string[];
}

export async function phonePage(browser: Playwright.Browser, locale = 'et-EE'): Promise<PhonePage> {
  const context = await browser.newContext({
    viewport: PHONE,
    deviceScaleFactor: 1,
    isMobile: true,
    hasTouch: true,
    locale,
    serviceWorkers: 'allow',
  });
  const urls: string[] = [];
  const consoleErrors: string[] = [];
  context.on('request', (r) => urls.push(r.url()));
  const page = await context.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  return { context, page, urls, consoleErrors };
}

/** Saves a screenshot of the whole page at phone width under the artefacts folder. */
export async function screenshot(page: Playwright.Page, name: string): Promise<string> {
  mkdirSync(shotsDir, { recursive: true });
  const path = join(shotsDir, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}

export interface AxeViolation {
  readonly id: string;
  readonly impact: string | null;
  readonly help: string;
  readonly nodes: Array<{ target: unknown; failureSummary?: string }>;
}

/** axe-core's WCAG 2.0 / 2.1 A and AA rules over the page as it stands. */
export async function axeViolations(page: Playwright.Page): Promise<AxeViolation[]> {
  // Evaluated through the DevTools protocol, so the page's CSP (script-src 'self') stays as it is.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(c: Document, o: object): Promise<{ violations: AxeViolation[] }> } }).axe;
    const result = await axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target, failureSummary: n.failureSummary })),
    }));
  });
}

export function describeViolations(violations: AxeViolation[]): string {
  return violations.map((v) => `${v.id} (${v.impact}): ${v.help}\n${JSON.stringify(v.nodes, null, 1)}`).join('\n');
}

/** A still picture as the fake camera's video: a few frames of .y4m made by ffmpeg. */
export function cameraVideo(png: string, out: string): string {
  execFileSync('ffmpeg', [
    '-loglevel', 'error', '-y', '-loop', '1', '-i', png, '-frames:v', '5', '-r', '5',
    '-vf', 'pad=ceil(iw/2)*2:ceil(ih/2)*2:color=white', '-pix_fmt', 'yuv420p', out,
  ]);
  return out;
}

/** A QR code image of a text, drawn by libqrencode's own tool at 3 px per module. */
export function qrImage(text: string, out: string): string {
  writeFileSync(`${out}.txt`, text);
  execFileSync('qrencode', ['-r', `${out}.txt`, '-o', out, '-s', '3', '-m', '4', '-l', 'M']);
  return out;
}
