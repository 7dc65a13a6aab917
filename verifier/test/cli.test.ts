// The command line's contract with scripts: exit 2 for usage errors, 1 for a failed check (with
// the failure printed), the QR text from a file or standard input. The verified case (exit 0)
// runs against the real verification listener in scripts/e2e/verify.sh.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { configText, needFixtures, qrText } from './support.js';

// The tests are bundled into BUILD/test/, beside BUILD/cli.mjs.
const cli = fileURLToPath(new URL('../cli.mjs', import.meta.url));
const run = (args: string[], input?: string) =>
  spawnSync(process.execPath, [cli, ...args], { input: input ?? '', encoding: 'utf8', timeout: 60_000 });

describe('command line', () => {
  const usage: Array<[string[], string]> = [
    [[], '--config is missing'],
    [['--config'], '--config needs a value'],
    [['--config', '/nonexistent/config.json'], 'cannot read /nonexistent/config.json'],
    [['--config', 'a', '--config', 'b'], '--config given twice'],
    [['--config', 'a', '--frobnicate'], 'unknown option --frobnicate'],
    [['--config', 'a', 'qr1', 'qr2'], 'give one QR text file'],
  ];
  for (const [args, message] of usage) {
    test(`exit 2: ${message}`, () => {
      const result = run(args);
      assert.equal(result.status, 2);
      assert.match(result.stderr, new RegExp(message.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')));
      assert.match(result.stderr, /^usage: sorvimend-verify/m);
    });
  }

  test('--help prints the usage and exits 0', () => {
    const result = run(['--help']);
    assert.equal(result.status, 0);
    assert.match(result.stdout, /^usage: sorvimend-verify/);
  });

  test('exit 1 with the failure printed: a QR text that is not one', { ...needFixtures }, () => {
    const dir = mkdtempSync(join(tmpdir(), 'verifier-cli-'));
    writeFileSync(join(dir, 'config.json'), configText());
    const result = run(['--config', join(dir, 'config.json')], 'not a vote\n');
    assert.equal(result.status, 1);
    assert.match(result.stdout, /^Vote NOT verified\.$/m);
    assert.match(result.stdout, /^Failed check: qr \(qr-malformed\)$/m);
  });

  test('exit 1 when the service cannot be reached, the QR text read from a file; --json prints the verdict', { ...needFixtures }, () => {
    const dir = mkdtempSync(join(tmpdir(), 'verifier-cli-'));
    writeFileSync(join(dir, 'config.json'), configText());
    writeFileSync(join(dir, 'qr.txt'), qrText('id-card-ec'));
    const result = run(['--config', join(dir, 'config.json'), '--json', join(dir, 'qr.txt')]);
    assert.equal(result.status, 1);
    const verdict = JSON.parse(result.stdout) as { verified: boolean; failure: { id: string }; checksPassed: string[] };
    assert.equal(verdict.verified, false);
    assert.equal(verdict.failure.id, 'service-unreachable');
    assert.deepEqual(verdict.checksPassed, ['qr', 'config']);
  });
});
