// The whole verification on votes cast with the demo voting service (containers made by the
// voting program's own vote code, receipts from the service) and on forgeries made with
// independent tools: each forgery must fail at its own check, with its own reason.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CHECK_ORDER, type CheckName, type FailureId, englishTexts, estonianTexts, verifyVote } from '../src/core/index.js';
import { answering, configText, fixture, needFixtures, picked, qrText, verifyReply } from './support.js';

const ALL_CHECKS = [...CHECK_ORDER];

function checksBefore(check: CheckName): CheckName[] {
  return ALL_CHECKS.slice(0, ALL_CHECKS.indexOf(check as (typeof CHECK_ORDER)[number]));
}

describe('genuine votes are verified', needFixtures, () => {
  const votes = [
    { vote: 'id-card-ec', means: 'ID card, EC signer' },
    { vote: 'id-card-rsa', means: 'ID card, RSA signer' },
    { vote: 'mobile-id-ec', means: 'Mobile-ID, EC signer' },
    { vote: 'smart-id-rsa', means: 'Smart-ID, RSA signer' },
    { vote: 'district-5000', means: 'Mobile-ID in the district of 5,000 choices' },
  ];
  for (const { vote, means } of votes) {
    test(means, async () => {
      const transport = answering(verifyReply(vote));
      const started: CheckName[] = [];
      // A slow progress listener (a page painting) is waited for, and sees every check in order.
      const onProgress = (check: CheckName) =>
        new Promise<void>((resolve) => setTimeout(() => (started.push(check), resolve()), 1));
      const verdict = await verifyVote(qrText(vote), configText(), transport, { onProgress });
      assert.deepEqual(started, ALL_CHECKS);
      assert.ok(verdict.verified, verdict.verified ? '' : `${verdict.failure.id}: ${verdict.failure.detail}`);
      const expected = picked(vote);
      assert.equal(`${verdict.choice.districtCode}.${verdict.choice.number}`, expected.id);
      assert.equal(verdict.choice.name, expected.name);
      assert.equal(verdict.choice.list, expected.list);
      assert.deepEqual(verdict.signer, { name: 'MARI-LIIS MÄNNIK', personalCode: '38001010008' });
      assert.deepEqual(verdict.checksPassed, ALL_CHECKS);
      assert.equal(verdict.questionTitle, 'Riigikogu valimised 2026');
      assert.ok(Math.abs(verdict.timeStamp.getTime() - Date.now()) < 24 * 3600 * 1000, 'the time stamp is of today');
    });
  }

  test('the request is RPC.Verify with the session and vote of the QR code, to the configured address', async () => {
    const transport = answering(verifyReply('id-card-ec'));
    await verifyVote(qrText('id-card-ec'), configText(), transport, { osDescription: 'Test OS' });
    const [session, , voteId] = qrText('id-card-ec').split('\n');
    assert.equal(transport.requests.length, 1);
    assert.equal(transport.requests[0]?.url, 'https://127.0.0.1:9/verify');
    assert.equal(transport.requests[0]?.contentType, 'application/json');
    assert.equal(
      transport.requests[0]?.body,
      `{"method":"RPC.Verify","params":[{"OS":"Test OS","SessionID":"${session}","VoteID":"${voteId}"}],"id":0}`,
    );
  });

  test('a QR text read by zbarimg (one trailing line feed) is accepted', async () => {
    const verdict = await verifyVote(qrText('mobile-id-ec') + '\n', configText(), answering(verifyReply('mobile-id-ec')));
    assert.ok(verdict.verified);
  });

  test('a receipt made with openssl from the election keys is accepted (the control for the forgeries below)', async () => {
    const tspreg = fixture('forgeries', 'openssl-receipt', 'tspreg.der');
    const verdict = await verifyVote(qrText('id-card-ec'), configText(), answering(verifyReply('id-card-ec', { tspreg })));
    assert.ok(verdict.verified, verdict.verified ? '' : verdict.failure.detail);
  });
});

describe('forgeries fail at their own check', needFixtures, () => {
  const otherVoteRandomness = (): string => {
    const [session, , voteId] = qrText('id-card-ec').split('\n');
    return `${session}\n${qrText('mobile-id-ec').split('\n')[1]}\n${voteId}`;
  };
  const cases: Array<{ name: string; qr?: () => string; reply: () => string; check: CheckName; id: FailureId }> = [
    {
      name: 'a changed ballot byte',
      reply: () => verifyReply('id-card-ec', { container: fixture('forgeries', 'changed-ballot-byte', 'vote.asice') }),
      check: 'signature',
      id: 'signature-reference-mismatch',
    },
    {
      name: 'a signature by another key',
      reply: () => verifyReply('smart-id-rsa', { container: fixture('forgeries', 'other-key', 'vote.asice') }),
      qr: () => qrText('smart-id-rsa'),
      check: 'signature',
      id: 'signature-invalid',
    },
    {
      name: 'a signer from an unknown issuer',
      reply: () => verifyReply('id-card-ec', { container: fixture('forgeries', 'unknown-issuer', 'vote.asice') }),
      check: 'signer',
      id: 'signer-unknown-issuer',
    },
    {
      name: 'an OCSP response that says revoked',
      reply: () => verifyReply('id-card-ec', { ocsp: fixture('forgeries', 'revoked', 'ocsp.der') }),
      check: 'ocsp',
      id: 'ocsp-revoked',
    },
    {
      name: "an OCSP response for another vote's signer (the RSA certificate)",
      reply: () => verifyReply('id-card-ec', { ocsp: Buffer.from(JSON.parse(fixture('votes', 'smart-id-rsa', 'vote-reply.json').toString()).Qualification.ocsp, 'base64') }),
      check: 'ocsp',
      id: 'ocsp-not-for-signer',
    },
    {
      name: 'a time stamp over another element',
      reply: () => verifyReply('id-card-ec', { tspreg: fixture('forgeries', 'timestamp-other-element', 'tspreg.der') }),
      check: 'timestamp',
      id: 'timestamp-other-data',
    },
    {
      name: 'a nonce signed by an unknown key',
      reply: () => verifyReply('id-card-ec', { tspreg: fixture('forgeries', 'nonce-unknown-key', 'tspreg.der') }),
      check: 'registration',
      id: 'registration-untrusted',
    },
    {
      name: 'the randomness of another vote',
      qr: otherVoteRandomness,
      reply: () => verifyReply('id-card-ec'),
      check: 'randomness',
      id: 'randomness-mismatch',
    },
    {
      name: 'a ciphertext that matches no choice',
      qr: () => qrText('no-such-choice'),
      reply: () => verifyReply('no-such-choice'),
      check: 'choice',
      id: 'no-choice-matches',
    },
    {
      name: "the district's choices without the voted one",
      reply: () => verifyReply('id-card-ec', { choices: fixture('votes', 'district-5000', 'choices.json') }),
      check: 'choice',
      id: 'no-choice-matches',
    },
    {
      name: 'an answer for another election',
      reply: () => verifyReply('id-card-ec', { electionId: 'OTHER2026' }),
      check: 'service',
      id: 'service-wrong-election',
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const qr = c.qr ? c.qr() : qrText('id-card-ec');
      const verdict = await verifyVote(qr, configText(), answering(c.reply()));
      assert.equal(verdict.verified, false);
      if (verdict.verified) return;
      assert.deepEqual({ check: verdict.failure.check, id: verdict.failure.id }, { check: c.check, id: c.id }, verdict.failure.detail);
      assert.equal(verdict.voterText, englishTexts[c.id]);
      assert.deepEqual(verdict.checksPassed, checksBefore(c.check));
    });
  }

  test('each forgery has a message of its own, in both languages', () => {
    const ids = new Set(cases.map((c) => c.id));
    for (const table of [englishTexts, estonianTexts]) {
      const texts = new Set([...ids].map((id) => table[id]));
      assert.equal(texts.size, ids.size);
    }
  });

  test('progress names each check as it starts and stops at the failing one; texts follow the language given', async () => {
    const revoked = cases.find((c) => c.id === 'ocsp-revoked');
    assert.ok(revoked);
    const started: CheckName[] = [];
    const verdict = await verifyVote(qrText('id-card-ec'), configText(), answering(revoked.reply()), {
      texts: estonianTexts,
      onProgress: (check) => {
        started.push(check);
      },
    });
    assert.equal(verdict.verified, false);
    assert.deepEqual(started, [...checksBefore('ocsp'), 'ocsp']);
    if (!verdict.verified) assert.equal(verdict.voterText, estonianTexts['ocsp-revoked']);

    const thrown = await verifyVote(qrText('id-card-ec'), configText(), answering(verifyReply('id-card-ec')), {
      onProgress: (check) => {
        if (check === 'signature') throw new Error('page gone');
      },
    });
    assert.equal(thrown.verified, false);
    if (!thrown.verified) assert.deepEqual([thrown.failure.id, thrown.failure.detail], ['internal-error', 'page gone']);
  });
});
