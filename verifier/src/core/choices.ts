// The district's choices document and the plaintext of each choice, as the voting program
// builds them: a JSON object of lists (list name to an object of choice id "DISTRICT.NUMBER"
// to choice name), in document order and with repeated names kept, which the platform's
// JSON.parse would merge. Each choice's plaintext is the district code, ".", the number, 0x1F,
// the list name, 0x1F and the choice name, in UTF-8.
import { type Check, fail, pass } from './check.js';
import { encodeUtf8 } from './bytes.js';

export interface Choice {
  readonly districtCode: string;
  readonly number: string;
  readonly name: string;
  readonly list: string;
}

const CHOICE_ID = /^(\d{1,10})\.(\d{1,11})$/;
const MAX_DEPTH = 64;
const SPECIAL_IN_STRING = /["\\\u0000-\u001f]/g;

export function parseChoices(text: string): Check<Choice[]> {
  // The program reads the document up to its first zero byte.
  const zero = text.indexOf('\u0000');
  const reader = new JsonReader(zero >= 0 ? text.slice(0, zero) : text);
  const root = reader.document();
  if (root === null) return fail('ballot', 'ballot-malformed', `the choices document is not JSON (${reader.problem})`);
  if (root.kind !== 'object') return fail('ballot', 'ballot-malformed', 'the choices document is not an object');
  const choices: Choice[] = [];
  for (const [list, members] of root.members) {
    if (members.kind !== 'object') return fail('ballot', 'ballot-malformed', `the list "${list}" is not an object`);
    for (const [id, name] of members.members) {
      if (name.kind !== 'string') return fail('ballot', 'ballot-malformed', `the choice ${id} has no name`);
      const match = CHOICE_ID.exec(id);
      if (!match) return fail('ballot', 'ballot-malformed', `"${id}" is not a choice id`);
      choices.push({ districtCode: match[1] as string, number: match[2] as string, name: name.value, list });
    }
  }
  return pass(choices);
}

export function choicePlaintext(choice: Choice): Uint8Array {
  return encodeUtf8(`${choice.districtCode}.${choice.number}\u001f${choice.list}\u001f${choice.name}`);
}

type JsonValue =
  | { readonly kind: 'object'; readonly members: Array<[string, JsonValue]> }
  | { readonly kind: 'array' }
  | { readonly kind: 'string'; readonly value: string }
  | { readonly kind: 'other' };

/** A strict JSON reader (RFC 8259) keeping object members in order, repeated names included. */
class JsonReader {
  private pos = 0;
  problem = '';

  constructor(private readonly text: string) {}

  document(): JsonValue | null {
    const value = this.value(0);
    if (value === null) return null;
    this.space();
    if (this.pos !== this.text.length) return this.error('text after the document');
    return value;
  }

  private error(problem: string): null {
    this.problem ||= `${problem} at ${this.pos}`;
    return null;
  }

  private space(): void {
    while (this.pos < this.text.length && ' \t\n\r'.includes(this.text[this.pos] as string)) this.pos++;
  }

  private value(depth: number): JsonValue | null {
    if (depth > MAX_DEPTH) return this.error('too deep');
    this.space();
    const c = this.text[this.pos];
    if (c === '{') return this.object(depth);
    if (c === '[') return this.array(depth);
    if (c === '"') {
      const s = this.string();
      return s === null ? null : { kind: 'string', value: s };
    }
    const literal = /^(?:true|false|null|-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?)/.exec(this.text.slice(this.pos, this.pos + 400));
    if (!literal) return this.error('unexpected character');
    this.pos += literal[0].length;
    return { kind: 'other' };
  }

  private object(depth: number): JsonValue | null {
    this.pos++;
    const members: Array<[string, JsonValue]> = [];
    this.space();
    if (this.text[this.pos] === '}') {
      this.pos++;
      return { kind: 'object', members };
    }
    for (;;) {
      this.space();
      if (this.text[this.pos] !== '"') return this.error('expected a member name');
      const name = this.string();
      if (name === null) return null;
      this.space();
      if (this.text[this.pos] !== ':') return this.error('expected ":"');
      this.pos++;
      const value = this.value(depth + 1);
      if (value === null) return null;
      members.push([name, value]);
      this.space();
      const next = this.text[this.pos++];
      if (next === '}') return { kind: 'object', members };
      if (next !== ',') return this.error('expected "," or "}"');
    }
  }

  private array(depth: number): JsonValue | null {
    this.pos++;
    this.space();
    if (this.text[this.pos] === ']') {
      this.pos++;
      return { kind: 'array' };
    }
    for (;;) {
      if (this.value(depth + 1) === null) return null;
      this.space();
      const next = this.text[this.pos++];
      if (next === ']') return { kind: 'array' };
      if (next !== ',') return this.error('expected "," or "]"');
    }
  }

  private string(): string | null {
    this.pos++;
    let out = '';
    for (;;) {
      SPECIAL_IN_STRING.lastIndex = this.pos;
      const found = SPECIAL_IN_STRING.exec(this.text);
      if (!found) return this.error('unterminated string');
      out += this.text.slice(this.pos, found.index);
      this.pos = found.index;
      const c = this.text[this.pos];
      if (c === '"') {
        this.pos++;
        return out;
      }
      if (c !== '\\') return this.error('control character in a string');
      const e = this.text[this.pos + 1];
      const simple: Record<string, string> = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };
      if (e !== undefined && simple[e] !== undefined) {
        out += simple[e];
        this.pos += 2;
      } else if (e === 'u' && /^[0-9A-Fa-f]{4}$/.test(this.text.slice(this.pos + 2, this.pos + 6))) {
        out += String.fromCharCode(parseInt(this.text.slice(this.pos + 2, this.pos + 6), 16));
        this.pos += 6;
      } else {
        return this.error('bad escape');
      }
    }
  }
}
