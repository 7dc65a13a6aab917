// The English texts for the voter, one per reason of failure. Each says what happened in the
// voter's terms and what to do next; the detail of a failure is for the auditor and is shown
// apart from these.
import type { VoterTexts } from './voter-texts.js';

const changedVote = 'vote again from another computer and tell the election authority.';

export const englishTexts: VoterTexts = {
  'qr-malformed':
    'This is not a vote verification code. Scan the QR code that the voting program showed after you voted.',
  'config-invalid':
    'This verifier is not set up for the election. Get the verifier from the election authority and try again.',
  'service-unreachable':
    'The voting service could not be reached. Check the internet connection and try again in a few minutes.',
  'service-unknown-vote': `The voting service does not know this vote: it may not have reached the service; ${changedVote}`,
  'service-window-over':
    'The time for checking this vote is over: a vote can be checked only for a short while after it was cast.',
  'service-limit': 'This vote has been checked as many times as allowed; it cannot be checked again.',
  'service-refused':
    'The voting service refused the check. Try again later; if it keeps refusing, tell the election authority.',
  'service-reply-malformed':
    'The answer of the voting service could not be read. Try again later; if it keeps failing, tell the election authority.',
  'service-wrong-election':
    'The voting service answered for another election. Make sure this verifier is the one for your election, and tell the election authority.',
  'container-malformed': `The vote stored by the voting service is damaged: ${changedVote}`,
  'signature-malformed': `The signature of the stored vote cannot be checked: ${changedVote}`,
  'signature-reference-mismatch': `The stored vote is not what was signed: your vote may have been changed; ${changedVote}`,
  'signature-certificate-mismatch': `The stored vote names another signer than the one who signed it: ${changedVote}`,
  'signature-invalid': `The signature of the stored vote is not valid: your vote may have been changed; ${changedVote}`,
  'signer-unknown-issuer': `The vote was signed with a certificate that this election does not accept: ${changedVote}`,
  'ocsp-malformed': 'The confirmation of your certificate that the voting service keeps cannot be read. Tell the election authority.',
  'ocsp-untrusted':
    'The confirmation of your certificate that the voting service keeps is not from a trusted source. Tell the election authority.',
  'ocsp-not-for-signer':
    'The confirmation that the voting service keeps is for another certificate than the one that signed the vote. Tell the election authority.',
  'ocsp-revoked':
    'Your signing certificate was revoked when the vote was cast, so the vote does not count. If you did not revoke it, tell the issuer of your certificate and the election authority.',
  'ocsp-status-unknown':
    'The validity of your signing certificate could not be confirmed when the vote was cast. Tell the election authority.',
  'timestamp-malformed': 'The registration of your vote that the voting service keeps cannot be read. Tell the election authority.',
  'timestamp-untrusted': 'The time stamp of your vote is not from a trusted time-stamping service. Tell the election authority.',
  'timestamp-other-data': `The time stamp was given for another vote than the stored one: ${changedVote}`,
  'timestamp-signer-not-valid':
    'Your signing certificate was not valid at the time the vote was registered, so the vote does not count. Vote again with a valid certificate.',
  'registration-malformed': 'The registration of your vote that the voting service keeps cannot be read. Tell the election authority.',
  'registration-untrusted': 'The registration of your vote was not made by the voting service. Tell the election authority.',
  'ballot-malformed': `The encrypted vote stored by the voting service is damaged: ${changedVote}`,
  'randomness-mismatch': `The verification code does not belong to the stored vote: your vote may have been changed; ${changedVote}`,
  'no-choice-matches':
    'no choice matches: your vote may have been changed; vote again from another computer and tell the election authority',
  'ballot-misencoded': `Your vote was encrypted in a form that the count may not read: ${changedVote}`,
  'internal-error': 'The verifier met an error of its own. Try again; if it keeps failing, tell the election authority.',
};
