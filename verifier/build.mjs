// Builds the verifier's static files with esbuild; nothing is fetched. Usage:
//   node build.mjs [--out DIR]   (default dist/)
// Writes DIR/cli.mjs (the command line, every dependency bundled), DIR/verifier-core.mjs (the
// core for the browser, minified, as the web page will load it) and the test, fuzz and benchmark
// programs under DIR/test, DIR/fuzz, DIR/bench.
import { build } from 'esbuild';
import { readdirSync } from 'node:fs';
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
  build({ ...node, entryPoints: ['fuzz/fuzz.ts'], outfile: join(out, 'fuzz', 'fuzz.mjs'), banner: { js: nodeBanner } }),
  build({ ...node, entryPoints: ['bench/bench.ts'], outfile: join(out, 'bench', 'bench.mjs'), banner: { js: nodeBanner } }),
]);
