// sorvimend-verify: the command-line verifier for auditors and scripts, a thin shell over the
// core. Reads the QR text from a file or standard input and the configuration from --config,
// asks the voting service over HTTPS, and prints the verdict.
//
//   sorvimend-verify --config CONFIG.json [--ca CA.pem]... [--json] [QR-TEXT-FILE | -]
//
// Exit status: 0 the vote is verified, 1 a check failed (the failure is printed), 2 a usage
// error (unknown option, missing --config, a file that cannot be read).
import { readFileSync } from 'node:fs';
import os from 'node:os';
import { type Verdict, verifyVote } from '../core/index.js';
import { httpsTransport } from './https-transport.js';

const USAGE = `usage: sorvimend-verify --config CONFIG.json [--ca CA.pem]... [--json] [QR-TEXT-FILE | -]
  Checks a cast vote with the text of its QR code (from the file, or standard input when the
  file is "-" or not given) against the election's configuration.
  --config FILE  the verifier's configuration of the election
  --ca FILE      extra trusted CA certificates (PEM) for the HTTPS connection to the service
  --json         print the verdict as JSON
Exit status: 0 verified, 1 a check failed, 2 usage error.
`;

interface Arguments {
  readonly config: string;
  readonly ca: string[];
  readonly json: boolean;
  readonly qrFile: string;
}

class UsageError extends Error {}

function parseArguments(argv: string[]): Arguments | 'help' {
  let config: string | undefined;
  const ca: string[] = [];
  let json = false;
  let qrFile: string | undefined;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i] as string;
    const value = (): string => {
      const next = argv[++i];
      if (next === undefined) throw new UsageError(`${arg} needs a value`);
      return next;
    };
    if (arg === '--help' || arg === '-h') return 'help';
    else if (arg === '--config') {
      if (config !== undefined) throw new UsageError('--config given twice');
      config = value();
    } else if (arg === '--ca') ca.push(value());
    else if (arg === '--json') json = true;
    else if (arg.startsWith('-') && arg !== '-') throw new UsageError(`unknown option ${arg}`);
    else if (qrFile !== undefined) throw new UsageError('give one QR text file');
    else qrFile = arg;
  }
  if (config === undefined) throw new UsageError('--config is missing');
  return { config, ca, json, qrFile: qrFile ?? '-' };
}

function readText(path: string): string {
  try {
    return readFileSync(path === '-' ? 0 : path, 'utf8');
  } catch (e) {
    throw new UsageError(`cannot read ${path === '-' ? 'standard input' : path}: ${(e as Error).message}`);
  }
}

function printVerdict(verdict: Verdict): void {
  const lines: string[] = [];
  if (verdict.verified) {
    const c = verdict.choice;
    lines.push('Vote verified: the voting service holds your vote as you cast it.');
    lines.push(`Choice: ${c.number} ${c.name} (${c.list}), district ${c.districtCode}`);
    if (verdict.questionTitle) lines.push(`Question: ${verdict.questionTitle}`);
    lines.push(`Signed by: ${verdict.signer.name}, personal code ${verdict.signer.personalCode}`);
    lines.push(`Registered at: ${verdict.timeStamp.toISOString()} (time stamp)`);
    lines.push(`Checks passed: ${verdict.checksPassed.join(', ')}`);
    lines.push(`Checks left: ${verdict.verificationsLeft}`);
  } else {
    lines.push('Vote NOT verified.');
    lines.push(verdict.voterText);
    lines.push(`Failed check: ${verdict.failure.check} (${verdict.failure.id})`);
    lines.push(`Detail: ${verdict.failure.detail}`);
    lines.push(`Checks passed: ${verdict.checksPassed.join(', ') || 'none'}`);
  }
  process.stdout.write(lines.join('\n') + '\n');
}

async function main(): Promise<number> {
  let args: Arguments | 'help';
  let qrText: string;
  let configText: string;
  let ca: string[];
  try {
    args = parseArguments(process.argv.slice(2));
    if (args === 'help') {
      process.stdout.write(USAGE);
      return 0;
    }
    configText = readText(args.config);
    ca = args.ca.map(readText);
    qrText = readText(args.qrFile);
  } catch (e) {
    if (e instanceof UsageError) {
      process.stderr.write(`sorvimend-verify: ${e.message}\n${USAGE}`);
      return 2;
    }
    throw e;
  }
  const verdict = await verifyVote(qrText, configText, httpsTransport(ca), {
    osDescription: `Node.js ${process.version} ${os.type()} ${os.release()}`,
  });
  if (args.json) process.stdout.write(JSON.stringify(verdict, null, 2) + '\n');
  else printVerdict(verdict);
  return verdict.verified ? 0 : 1;
}

main().then(
  (status) => {
    process.exitCode = status;
  },
  (e: unknown) => {
    process.stderr.write(`sorvimend-verify: ${e instanceof Error ? (e.stack ?? e.message) : String(e)}\n`);
    process.exitCode = 1;
  },
);
