// Builds the verifier's static files with esbuild; nothing is fetched. Usage:
//   node build.mjs [--out DIR]   (default dist/)
// Writes DIR/cli.mjs (the command line, every dependency bundled), DIR/verifier-core.mjs (the
// core alone for the browser, minified), DIR/web/ (the web page: index.html, app.js with the core
// and the QR decoder, style.css, the manifest, the icons and sw.js, the service worker, whose
// cache is named by a hash of the rest) and the test, fuzz and benchmark programs under
// DIR/test, DIR/fuzz, DIR/bench. The page's config.json is not built: it is served beside it.
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outIndex = process.argv.indexOf('--out');
const out = resolve(outIndex > 0 ? process.argv[outIndex + 1] : join(here, 'dist'));

// Bundled code that uses require() (CommonJS dependencies) needs one in an ES module.
const nodeBanner = "import { createRequire as __createRequire } from 'node:module'; const require = __createRequire(import.meta.url);";

const node = {
  bundle: true,
  platform: 'node',
  format: 'esm',
  target: 'node20',
  sourcemap: 'linked',
  logLevel: 'warning',
  absWorkingDir: here,
};

const tests = readdirSync(join(here, 'test'))
  .filter((f) => f.endsWith('.test.ts'))
  .map((f) => join('test', f));
// The page's tests in Chromium and its benchmark; they load playwright-core and axe-core from
// verifier/node_modules at run time (SV_VERIFIER_SRC), so neither is bundled.
const browserTests = readdirSync(join(here, 'browser-test'))
  .filter((f) => f.endsWith('.test.ts') || f === 'bench.ts')
  .map((f) => join('browser-test', f));

await Promise.all([
  build({ ...node, entryPoints: ['src/cli/main.ts'], outfile: join(out, 'cli.mjs'), banner: { js: '#!/usr/bin/env node\n' + nodeBanner } }),
  build({
    bundle: true,
    platform: 'browser',
    format: 'esm',
    target: 'es2022',
    minify: true,
    logLevel: 'warning',
    absWorkingDir: here,
    entryPoints: ['src/core/index.ts'],
    outfile: join(out, 'verifier-core.mjs'),
  }),
  build({ ...node, entryPoints: tests, outdir: join(out, 'test'), outExtension: { '.js': '.mjs' }, banner: { js: nodeBanner } }),
  build({ ...node, entryPoints: browserTests, outdir: join(out, 'browser-test'), outExtension: { '.js': '.mjs' }, banner: { js: nodeBanner } }),
  build({ ...node, entryPoints: ['fuzz/fuzz.ts'], outfile: join(out, 'fuzz', 'fuzz.mjs'), banner: { js: nodeBanner } }),
  build({ ...node, entryPoints: ['fuzz/picture-fuzz.ts'], outfile: join(out, 'fuzz', 'picture-fuzz.mjs'), banner: { js: nodeBanner } }),
  build({ ...node, entryPoints: ['bench/bench.ts'], outfile: join(out, 'bench', 'bench.mjs'), banner: { js: nodeBanner } }),
  build({ ...node, entryPoints: ['bench/qr-decoders.ts'], outfile: join(out, 'bench', 'qr-decoders.mjs'), banner: { js: nodeBanner } }),
  buildWeb(join(out, 'web')),
]);

async function buildWeb(web) {
  rmSync(web, { recursive: true, force: true });
  mkdirSync(web, { recursive: true });
  const browser = { bundle: true, platform: 'browser', target: 'es2022', minify: true, logLevel: 'warning', absWorkingDir: here, legalComments: 'none' };
  await build({ ...browser, format: 'esm', entryPoints: ['src/web/main.ts'], outfile: join(web, 'app.js') });
  const staticDir = join(here, 'src', 'web', 'static');
  const files = ['app.js'];
  for (const name of readdirSync(staticDir).sort()) {
    copyFileSync(join(staticDir, name), join(web, name));
    files.push(name);
  }
  const hash = createHash('sha256');
  for (const name of files.sort()) hash.update(name).update('\0').update(readFileSync(join(web, name)));
  const precache = ['./', ...files];
  await build({
    ...browser,
    format: 'iife',
    entryPoints: ['src/web/sw.ts'],
    outfile: join(web, 'sw.js'),
    define: { BUILD_VERSION: JSON.stringify(hash.digest('hex').slice(0, 16)), PRECACHE: JSON.stringify(precache) },
  });
}
