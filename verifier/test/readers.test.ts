// The readers of untrusted text that need no fixtures: the QR text, the service's answer, the
// choices document and Base64, each as a table of inputs and what must come out.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { decodeBase64Lines, decodeBase64Strict } from '../src/core/bytes.js';
import { choicePlaintext, parseChoices } from '../src/core/choices.js';
import { parseVerificationCode } from '../src/core/qr.js';
import { readVerifyReply } from '../src/core/service.js';

describe('QR text', () => {
  test('the three lines, with or without the line feed a reader adds', () => {
    for (const text of ['S1\nAQAB\nV1', 'S1\nAQAB\nV1\n', 'S1\r\nAQAB\r\nV1\r\n']) {
      const code = parseVerificationCode(text);
      assert.ok(code.ok, JSON.stringify(text));
      assert.equal(code.value.sessionId, 'S1');
      assert.equal(code.value.voteId, 'V1');
      assert.deepEqual([...code.value.randomness], [1, 0, 1]);
    }
  });
  const bad: Array<[string, string]> = [
    ['', 'empty'],
    ['S1\nAQAB', 'two lines'],
    ['S1\nAQAB\nV1\n\n', 'two final line feeds'],
    ['S1\nAQAB\nV1\nX', 'four lines'],
    ['\nAQAB\nV1', 'no session id'],
    ['S 1\nAQAB\nV1', 'a space in the session id'],
    ['S1\nAQAB\n', 'no vote id'],
    ['S1\n\nV1', 'no randomness'],
    ['S1\nAQA\nV1', 'Base64 of a wrong length'],
    ['S1\nAQ-B\nV1', 'a character outside standard Base64'],
    ['S1\nAQAB AQAB\nV1', 'a space in the randomness'],
    [`${'S'.repeat(257)}\nAQAB\nV1`, 'a session id of 257 characters'],
    [`S1\n${'A'.repeat(1404)}\nV1`, 'an overlong randomness'],
  ];
  for (const [text, why] of bad) {
    test(`refused: ${why}`, () => {
      const code = parseVerificationCode(text);
      assert.equal(code.ok, false);
      if (!code.ok) assert.equal(code.failure.id, 'qr-malformed');
    });
  }
});

describe('Base64', () => {
  test('strict: padding and alphabet', () => {
    assert.deepEqual([...(decodeBase64Strict('TWE=') ?? [])], [77, 97]);
    assert.deepEqual([...(decodeBase64Strict('TQ==') ?? [])], [77]);
    assert.deepEqual([...(decodeBase64Strict('') ?? [0])], []);
    for (const bad of ['TWE', 'T=E=', 'TW=E', 'TWE==', '====', 'TWF\u00e9', 'TR==', 'TWF=']) {
      assert.equal(decodeBase64Strict(bad), null, bad);
    }
  });
  test('lines: line feeds (and CR LF) between any characters are skipped, other space is not', () => {
    assert.deepEqual([...(decodeBase64Lines('TW\nFu\r\n') ?? [])], [77, 97, 110]);
    assert.equal(decodeBase64Lines('TW Fu'), null);
  });
});

function answer(result: Record<string, unknown>, error: unknown = null): Uint8Array {
  return new TextEncoder().encode(JSON.stringify({ error, id: 0, result }));
}

const goodResult = {
  Type: 'bdoc',
  Vote: 'UEsDBA==',
  Qualification: { ocsp: 'MAM=', tspreg: 'MAQ=' },
  ChoicesList: 'e30=',
  ElectionID: 'DEMO2026',
  VerificationsLeft: 2,
};

describe('the answer of RPC.Verify', () => {
  test('a complete answer, Base64 with line feeds accepted', () => {
    const read = readVerifyReply(answer({ ...goodResult, Vote: 'UEsD\nBA==' }));
    assert.ok(read.ok);
    assert.deepEqual([...read.value.container], [0x50, 0x4b, 0x03, 0x04]);
    assert.equal(read.value.choicesDocument, '{}');
    assert.equal(read.value.verificationsLeft, 2);
  });
  const errors: Array<[unknown, string]> = [
    ['VERIFY_UNKNOWN', 'service-unknown-vote'],
    ['VERIFY_WINDOW_OVER', 'service-window-over'],
    ['VERIFY_LIMIT', 'service-limit'],
    ['BAD_REQUEST', 'service-refused'],
    ['SOMETHING_NEW', 'service-refused'],
    [17, 'service-reply-malformed'],
  ];
  for (const [error, id] of errors) {
    test(`error ${JSON.stringify(error)} gives ${id}`, () => {
      const read = readVerifyReply(answer(goodResult, error));
      assert.equal(read.ok, false);
      if (!read.ok) assert.equal(read.failure.id, id);
    });
  }
  const malformed: Array<[string, Uint8Array]> = [
    ['not JSON', new TextEncoder().encode('{"error":null')],
    ['not UTF-8', new Uint8Array([0x7b, 0xff, 0x7d])],
    ['an array', new TextEncoder().encode('[]')],
    ['no result', new TextEncoder().encode('{"error":null,"id":0}')],
    ['another type', answer({ ...goodResult, Type: 'asice' })],
    ['a vote that is not Base64', answer({ ...goodResult, Vote: 'UEsD*A==' })],
    ['an empty vote', answer({ ...goodResult, Vote: '' })],
    ['no Qualification', answer({ ...goodResult, Qualification: undefined })],
    ['no time stamp', answer({ ...goodResult, Qualification: { ocsp: 'MAM=' } })],
    ['a count that is text', answer({ ...goodResult, VerificationsLeft: '2' })],
    ['a negative count', answer({ ...goodResult, VerificationsLeft: -1 })],
    ['a fractional count', answer({ ...goodResult, VerificationsLeft: 1.5 })],
    ['no election id', answer({ ...goodResult, ElectionID: 7 })],
    ['choices that are not UTF-8', answer({ ...goodResult, ChoicesList: '/w==' })],
  ];
  for (const [why, body] of malformed) {
    test(`refused: ${why}`, () => {
      const read = readVerifyReply(body);
      assert.equal(read.ok, false);
      if (!read.ok) assert.equal(read.failure.id, 'service-reply-malformed');
    });
  }
  test('the OCSP response under ocsptm is read when ocsp is absent, as the program reads the Vote answer', () => {
    const read = readVerifyReply(answer({ ...goodResult, Qualification: { ocsptm: 'MAU=', tspreg: 'MAQ=' } }));
    assert.ok(read.ok);
    assert.deepEqual([...read.value.ocspResponse], [0x30, 0x05]);
  });
});

describe('choices document', () => {
  test('lists and choices in document order; repeated list names both kept', () => {
    const read = parseChoices('{"A":{"0482.101":"One","0482.102":"Two"},"B":{"0482.103":"Three"},"A":{"0482.104":"Four"}}');
    assert.ok(read.ok);
    assert.deepEqual(
      read.value.map((c) => `${c.list}/${c.districtCode}.${c.number}/${c.name}`),
      ['A/0482.101/One', 'A/0482.102/Two', 'B/0482.103/Three', 'A/0482.104/Four'],
    );
  });
  test('the plaintext: code, number, 0x1F, list, 0x1F, name in UTF-8; an empty list name gives two 0x1F in a row', () => {
    const read = parseChoices('{"":{"0001.7":"Ülle"}}');
    assert.ok(read.ok);
    assert.deepEqual([...choicePlaintext(read.value[0]!)], [...new TextEncoder().encode('0001.7\x1f\x1fÜlle')]);
  });
  test('escapes decode; text after the first zero character is ignored; empty documents are valid', () => {
    const read = parseChoices('{"L\\u00e4":{"1.2":"a\\"b\\n"}}\u0000garbage');
    assert.ok(read.ok);
    assert.deepEqual(read.value[0], { districtCode: '1', number: '2', name: 'a"b\n', list: 'Lä' });
    assert.deepEqual(parseChoices('{}'), { ok: true, value: [] });
    assert.deepEqual(parseChoices('{"A":{}}'), { ok: true, value: [] });
  });
  const bad: Array<[string, string]> = [
    ['', 'empty text'],
    ['{"A":{"1.2":"x"}', 'cut off'],
    ['{"A":{"1.2":"x"}} {}', 'two documents'],
    ['[]', 'root not an object'],
    ['{"A":["x"]}', 'list not an object'],
    ['{"A":{"1.2":3}}', 'choice value a number'],
    ['{"A":{"12345678901.2":"x"}}', 'district code of 11 digits'],
    ['{"A":{"1.123456789012":"x"}}', 'number of 12 digits'],
    ['{"A":{"1-2":"x"}}', 'no full stop'],
    ['{"A":{"1.2":"x\ty"}}', 'raw control character'],
    ['{"A":{"1.2":"\\x"}}', 'bad escape'],
    [`${'['.repeat(100)}${']'.repeat(100)}`, 'too deep'],
  ];
  for (const [text, why] of bad) {
    test(`refused: ${why}`, () => {
      const read = parseChoices(text);
      assert.equal(read.ok, false);
      if (!read.ok) assert.equal(read.failure.id, 'ballot-malformed');
    });
  }
  test('accepted edge: 10 digits before the full stop and 11 after', () => {
    assert.ok(parseChoices('{"A":{"1234567890.12345678901":"x"}}').ok);
  });
});
