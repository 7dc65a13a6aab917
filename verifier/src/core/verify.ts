// One verification from the QR text to the verdict: the checks run in the order of CHECK_ORDER
// and the first failure ends it. Whatever the inputs, the answer is a verdict: a library that
// throws on input it cannot read is caught at its module, and anything that still escapes is
// reported as the verifier's own error rather than thrown at the page or the command line.
import { CHECK_ORDER, type CheckName, type Failure, type FailureId, describeError } from './check.js';
import { type Choice, parseChoices } from './choices.js';
import { checkRandomness, matchChoice } from './choice-matching.js';
import { holderOf, findIssuer } from './certificates.js';
import { type VerifierConfig, parseConfig } from './config.js';
import { openContainer } from './container.js';
import { parseCiphertext } from './elgamal.js';
import { checkOcsp } from './ocsp.js';
import { parseVerificationCode } from './qr.js';
import { checkRegistration } from './registration.js';
import { type Transport, fetchStoredVote } from './service.js';
import { checkSignature } from './signature.js';
import { englishTexts } from './texts/en.js';
import type { VoterTexts } from './texts/voter-texts.js';
import { checkTimeStamp, parseTimeStampToken } from './timestamp.js';

export interface VerifiedVote {
  readonly verified: true;
  readonly choice: Choice;
  readonly questionTitle: string;
  readonly signer: { readonly name: string; readonly personalCode: string };
  /** The time of the receipt's time stamp. */
  readonly timeStamp: Date;
  /** The signing time the signed properties claim (written by the voter's computer). */
  readonly signingTime: string;
  readonly verificationsLeft: number;
  readonly checksPassed: readonly CheckName[];
}

export interface FailedVerification {
  readonly verified: false;
  readonly failure: Failure;
  /** The failure's text for the voter, in the language of the texts given. */
  readonly voterText: string;
  readonly checksPassed: readonly CheckName[];
}

export type Verdict = VerifiedVote | FailedVerification;

export interface VerifyOptions {
  /** Sent as "OS" in the request, as every client of the service does. */
  readonly osDescription?: string;
  readonly texts?: VoterTexts;
  /**
   * Told the name of each check as it starts, so a page can say what it is doing. A promise it
   * returns is awaited (a page lets the browser paint); what it throws ends the verification as
   * the verifier's own error.
   */
  readonly onProgress?: (check: CheckName) => void | Promise<void>;
}

/** Verifies the vote named by the QR text against the configuration (its JSON text). */
export async function verifyVote(
  qrText: string,
  configText: string,
  transport: Transport,
  options: VerifyOptions = {},
): Promise<Verdict> {
  const texts = options.texts ?? englishTexts;
  const passed: CheckName[] = [];
  const failed = (failure: Failure): FailedVerification => ({
    verified: false,
    failure,
    voterText: texts[failure.id],
    checksPassed: [...passed],
  });
  try {
    return await runChecks(qrText, configText, transport, options, passed, failed);
  } catch (e) {
    return failed({ check: 'verifier', id: 'internal-error' satisfies FailureId, detail: describeError(e) });
  }
}

async function runChecks(
  qrText: string,
  configText: string,
  transport: Transport,
  options: VerifyOptions,
  passed: CheckName[],
  failed: (failure: Failure) => FailedVerification,
): Promise<Verdict> {
  const starting = async (check: CheckName): Promise<void> => {
    if (options.onProgress) await options.onProgress(check);
  };
  await starting('qr');
  const code = parseVerificationCode(qrText);
  if (!code.ok) return failed(code.failure);
  passed.push('qr');

  await starting('config');
  const configCheck = parseConfig(configText);
  if (!configCheck.ok) return failed(configCheck.failure);
  const config: VerifierConfig = configCheck.value;
  passed.push('config');

  await starting('service');
  const stored = await fetchStoredVote(transport, config.verifyUrl, code.value, options.osDescription ?? 'Sorvimend verifier');
  if (!stored.ok) return failed(stored.failure);
  const vote = stored.value;
  if (vote.electionId !== config.electionId)
    return failed({
      check: 'service',
      id: 'service-wrong-election',
      detail: `the service answered for election "${vote.electionId}", not "${config.electionId}"`,
    });
  passed.push('service');

  await starting('container');
  const ballotName = `${config.electionId}.${config.questionId}.ballot`;
  const container = openContainer(vote.container, ballotName);
  if (!container.ok) return failed(container.failure);
  passed.push('container');

  await starting('signature');
  const signature = await checkSignature(container.value.signatures, container.value.dataFiles);
  if (!signature.ok) return failed(signature.failure);
  const { signer, signatureValueElement } = signature.value;
  passed.push('signature');

  await starting('signer');
  const issuer = await findIssuer(signer, config.issuers);
  if (!issuer)
    return failed({
      check: 'signer',
      id: 'signer-unknown-issuer',
      detail: "the signer certificate is not issued by any issuer of the election's configuration",
    });
  passed.push('signer');

  await starting('ocsp');
  const ocsp = await checkOcsp(vote.ocspResponse, signer, issuer, config.ocspResponders);
  if (!ocsp.ok) return failed(ocsp.failure);
  passed.push('ocsp');

  await starting('timestamp');
  const token = parseTimeStampToken(vote.timeStampToken);
  if (typeof token === 'string') return failed({ check: 'timestamp', id: 'timestamp-malformed', detail: token });
  const timeStamp = await checkTimeStamp(token, signatureValueElement, signer, config.timestampAuthorities);
  if (!timeStamp.ok) return failed(timeStamp.failure);
  passed.push('timestamp');

  await starting('registration');
  const registration = await checkRegistration(token.info.nonce, signatureValueElement, config.registration);
  if (!registration.ok) return failed(registration.failure);
  passed.push('registration');

  await starting('ballot');
  const ciphertext = parseCiphertext(container.value.ballot, config.electionKey);
  if (typeof ciphertext === 'string') return failed({ check: 'ballot', id: 'ballot-malformed', detail: ciphertext });
  const choices = parseChoices(vote.choicesDocument);
  if (!choices.ok) return failed(choices.failure);
  passed.push('ballot');

  await starting('randomness');
  const r = checkRandomness(code.value.randomness, ciphertext, config.electionKey);
  if (!r.ok) return failed(r.failure);
  passed.push('randomness');

  await starting('choice');
  const choice = matchChoice(choices.value, r.value, ciphertext, config.electionKey);
  if (!choice.ok) return failed(choice.failure);
  passed.push('choice');

  return {
    verified: true,
    choice: choice.value,
    questionTitle: config.questionTitle,
    signer: holderOf(signer),
    timeStamp: timeStamp.value.time,
    signingTime: signature.value.signingTime,
    verificationsLeft: vote.verificationsLeft,
    checksPassed: [...passed],
  };
}

export { CHECK_ORDER };
