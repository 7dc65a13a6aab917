// What both fuzz programs take from the command line, and their deterministic random numbers.

export interface RunOptions {
  seconds: number;
  seed: number;
  fixtures: string;
  out: string;
}

/** --seconds, --seed, --out, and --fixtures where the program reads fixtures. Exits 2 on misuse. */
export function parseRunOptions(argv: string[], program: string, takesFixtures: boolean): RunOptions {
  const options: RunOptions = { seconds: 10, seed: Date.now() % 1_000_000, fixtures: process.env['SV_VERIFIER_FIXTURES'] ?? '', out: 'fuzz-findings' };
  const usage = (problem: string): never => {
    const fixtures = takesFixtures ? ' [--fixtures DIR]' : '';
    process.stderr.write(`${program}: ${problem}\nusage: ${program}.mjs [--seconds N] [--seed N]${fixtures} [--out DIR]\n`);
    process.exit(2);
  };
  for (let i = 0; i < argv.length; i += 2) {
    const value = argv[i + 1];
    if (value === undefined) usage(`${argv[i]} needs a value`);
    if (argv[i] === '--seconds') options.seconds = Number(value);
    else if (argv[i] === '--seed') options.seed = Number(value);
    else if (argv[i] === '--fixtures' && takesFixtures) options.fixtures = value as string;
    else if (argv[i] === '--out') options.out = value as string;
    else usage(`unknown option ${argv[i]}`);
  }
  if (!(options.seconds > 0) || !Number.isFinite(options.seed)) usage('bad number');
  return options;
}

// A small deterministic generator, so that a finding can be replayed from its seed.
export function generator(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 0x100000000;
  };
}
