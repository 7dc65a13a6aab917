// Draws the page from the state: the start, the camera, the work in progress and the two kinds
// of verdict. Reports the voter's actions through the handlers; keeps no state of its own.
import type { FailedVerification, VerifiedVote, VoterTexts } from '../core/index.js';
import { h, mark } from './dom.js';
import { type State, STAGES, type Notice, failureBeforeTheVote, type Stage } from './state.js';
import type { PageTexts } from './texts/page-texts.js';

export interface Handlers {
  scan(): void;
  choosePhoto(): void;
  submitText(text: string): void;
  cancelCamera(): void;
  again(): void;
}

export interface ViewContext {
  readonly texts: PageTexts;
  /** The failure texts of the language shown, so a switch of language changes them too. */
  readonly voterTexts: VoterTexts;
  readonly handlers: Handlers;
  /** The camera's video element, kept by the camera across renders. */
  readonly video: HTMLVideoElement;
  readonly cameraSupported: boolean;
}

/** The main region's content for a state. */
export function renderView(state: State, context: ViewContext): Node[] {
  const { texts } = context;
  const view = state.view;
  switch (view.kind) {
    case 'start':
      return startView(state, view.notice, context);
    case 'camera':
      return [
        heading(texts.cameraHeading),
        h('p', { id: 'camera-hint' }, texts.cameraHint),
        h('div', { class: 'camera-frame' }, context.video),
        button(texts.cancel, 'secondary', context.handlers.cancelCamera, 'cancel'),
      ];
    case 'working':
      return workingView(view.stage, texts);
    case 'verified':
      return verifiedView(view.verdict, context);
    case 'failed':
      return failedView(view.verdict, context);
  }
}

export function noticeText(notice: Notice, texts: PageTexts): string {
  const map: Record<Notice, string> = {
    'camera-denied': texts.cameraDenied,
    'camera-unavailable': texts.cameraUnavailable,
    'photo-no-code': texts.photoNoCode,
    'paste-empty': texts.pasteEmpty,
    'config-unavailable': texts.configUnavailable,
  };
  return map[notice];
}

function heading(text: string, id = 'view-heading'): HTMLHeadingElement {
  return h('h1', { id, tabindex: '-1' }, text);
}

function button(label: string, kind: 'primary' | 'secondary', onClick: () => void, id?: string): HTMLButtonElement {
  const b = h('button', { type: 'button', class: `button ${kind}`, id }, label);
  b.addEventListener('click', onClick);
  return b;
}

function startView(state: State, notice: Notice | undefined, context: ViewContext): Node[] {
  const { texts, handlers } = context;
  const textarea = h('textarea', {
    id: 'qr-text',
    name: 'qr-text',
    rows: '3',
    'aria-describedby': 'qr-text-hint',
    autocomplete: 'off',
    autocapitalize: 'off',
    spellcheck: 'false',
  });
  const form = h(
    'form',
    { class: 'paste-form', novalidate: true },
    h('label', { for: 'qr-text' }, texts.pasteLabel),
    h('p', { id: 'qr-text-hint', class: 'hint' }, texts.pasteHint),
    textarea,
    h('button', { type: 'submit', class: 'button primary', id: 'check-text' }, texts.check),
  );
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    handlers.submitText(textarea.value);
  });
  const nodes: Array<Node | null> = [
    heading(texts.title),
    notice ? h('p', { class: 'notice notice-problem', role: 'alert', id: 'notice' }, noticeText(notice, texts)) : null,
    state.online ? null : h('p', { class: 'notice notice-offline', id: 'offline' }, texts.offline),
    h('p', { class: 'lead' }, texts.intro),
    h(
      'div',
      { class: 'actions' },
      context.cameraSupported ? button(texts.scan, 'primary', handlers.scan, 'scan') : null,
      button(texts.photo, context.cameraSupported ? 'secondary' : 'primary', handlers.choosePhoto, 'photo'),
    ),
    h('details', { class: 'paste', id: 'paste', open: notice === 'paste-empty' }, h('summary', {}, texts.pasteSummary), form),
  ];
  return nodes.filter((node): node is Node => node !== null);
}

function workingView(stage: Stage, texts: PageTexts): Node[] {
  const current = STAGES.indexOf(stage);
  const items = STAGES.map((s, i) => {
    const status = i < current ? 'done' : i === current ? 'running' : 'waiting';
    const statusText = { done: texts.stageDone, running: texts.stageRunning, waiting: texts.stageWaiting }[status];
    return h(
      'li',
      { class: `stage stage-${status}`, 'aria-current': i === current ? 'step' : undefined },
      h('span', { class: 'stage-name' }, texts.stages[s]),
      h('span', { class: 'stage-status' }, statusText),
    );
  });
  return [
    heading(texts.workingHeading),
    h('p', { class: 'step-count', id: 'step-count' }, texts.stepOf(current + 1, STAGES.length)),
    h('progress', { max: String(STAGES.length), value: String(current + 1), 'aria-labelledby': 'step-count', id: 'progress' }),
    h('ol', { class: 'stages' }, ...items),
  ];
}

function row(term: string, value: string | Node, id?: string): Node[] {
  return [h('dt', {}, term), h('dd', { id }, value)];
}

function formatTime(time: Date, languageTag: string): string {
  return new Intl.DateTimeFormat(languageTag, { dateStyle: 'long', timeStyle: 'medium' }).format(time);
}

export function choiceLabel(verdict: VerifiedVote): string {
  return `${verdict.choice.number} ${verdict.choice.name}`;
}

function verifiedView(verdict: VerifiedVote, context: ViewContext): Node[] {
  const { texts } = context;
  const c = verdict.choice;
  return [
    h(
      'section',
      { class: 'verdict verdict-ok', 'aria-labelledby': 'view-heading' },
      h('div', { class: 'verdict-banner' }, mark('tick'), heading(texts.verifiedHeading)),
      h('p', { class: 'verdict-lead' }, texts.verifiedLead),
      h(
        'div',
        { class: 'choice', id: 'choice' },
        h('p', { class: 'choice-label' }, texts.choice),
        h('p', { class: 'choice-value' }, h('span', { class: 'choice-number' }, c.number), ' ', h('span', { class: 'choice-name' }, c.name)),
        h('p', { class: 'choice-list' }, c.list),
      ),
      h(
        'dl',
        { class: 'facts' },
        ...row(texts.district, c.districtCode),
        ...(verdict.questionTitle ? row(texts.question, verdict.questionTitle) : []),
        ...row(texts.voter, verdict.signer.name, 'voter'),
        ...row(texts.registered, formatTime(verdict.timeStamp, texts.languageTag), 'registered'),
        ...row(texts.checksLeft, texts.checksLeftValue(verdict.verificationsLeft), 'checks-left'),
      ),
    ),
    button(texts.again, 'secondary', context.handlers.again, 'again'),
  ];
}

export function failureHeading(verdict: FailedVerification, texts: PageTexts): string {
  return failureBeforeTheVote(verdict) ? texts.notCheckedHeading : texts.failedHeading;
}

function failedView(verdict: FailedVerification, context: ViewContext): Node[] {
  const { texts } = context;
  const f = verdict.failure;
  const kind = failureBeforeTheVote(verdict) ? 'verdict-unchecked' : 'verdict-bad';
  return [
    h(
      'section',
      { class: `verdict ${kind}`, 'aria-labelledby': 'view-heading' },
      h('div', { class: 'verdict-banner' }, mark(failureBeforeTheVote(verdict) ? 'alert' : 'cross'), heading(failureHeading(verdict, texts))),
      h('p', { class: 'verdict-text', id: 'voter-text' }, context.voterTexts[f.id]),
      h(
        'details',
        { class: 'technical', id: 'technical' },
        h('summary', {}, texts.technical),
        h(
          'dl',
          { class: 'facts' },
          ...row(texts.technicalCheck, f.check, 'failed-check'),
          ...row(texts.technicalReason, f.id, 'failure-id'),
          ...row(texts.technicalDetail, f.detail),
          ...row(texts.technicalPassed, verdict.checksPassed.join(', ') || texts.none),
        ),
      ),
    ),
    button(texts.again, 'secondary', context.handlers.again, 'again'),
  ];
}
