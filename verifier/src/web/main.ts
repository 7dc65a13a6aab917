// The verifier page: reads the QR code (camera, photo or typed text), runs the core's
// verification against ./config.json with RPC.Verify as the only request that leaves the phone,
// and shows the verdict. Holds the one state of the page and redraws the view from it.
import { type CheckName, type Verdict, verifyVote } from '../core/index.js';
import { Camera } from './camera.js';
import { fetchTransport } from './fetch-transport.js';
import { makeQrReader } from './qr-reader.js';
import { type Notice, type State, type View, stageOf } from './state.js';
import { LANGUAGES, type Language, otherLanguage, pickLanguage } from './texts/languages.js';
import { choiceLabel, failureHeading, renderView } from './view.js';

const main = document.getElementById('main') as HTMLElement;
const announcer = document.getElementById('announcer') as HTMLElement;
const languageButton = document.getElementById('language') as HTMLButtonElement;
const siteName = document.getElementById('site-name') as HTMLElement;
const privacy = document.getElementById('privacy') as HTMLElement;
const photoInput = document.createElement('input');
photoInput.type = 'file';
photoInput.accept = 'image/*';
photoInput.hidden = true;
photoInput.id = 'photo-input';
document.body.append(photoInput);

let state: State = { language: pickLanguage(navigator.languages ?? [navigator.language]), online: navigator.onLine, view: { kind: 'start' } };
let configText: string | null = null;
const reader = await makeQrReader();
const camera = new Camera(reader);
document.documentElement.dataset['qrReader'] = reader.kind;

async function loadConfig(): Promise<string | null> {
  try {
    const response = await fetch('./config.json', { cache: 'no-cache', credentials: 'omit' });
    return response.ok ? await response.text() : null;
  } catch {
    return null;
  }
}

const texts = () => LANGUAGES[state.language];

function render(viewChanged: boolean): void {
  const { page, voter } = texts();
  document.documentElement.lang = page.languageTag;
  document.title = page.title;
  siteName.textContent = page.title;
  privacy.textContent = page.privacy;
  const other = LANGUAGES[otherLanguage(state.language)].page;
  languageButton.textContent = other.languageName;
  languageButton.lang = other.languageTag;
  const nodes = renderView(state, { texts: page, voterTexts: voter, handlers, video: camera.video, cameraSupported: Camera.supported() });
  main.replaceChildren(...nodes);
  if (viewChanged) document.getElementById('view-heading')?.focus();
}

function show(view: View): void {
  const viewChanged = view.kind !== state.view.kind;
  state = { ...state, view };
  render(viewChanged);
}

function announce(text: string): void {
  announcer.textContent = text;
}

function notice(n: Notice): void {
  show({ kind: 'start', notice: n });
}

// Lets the browser paint the step before the next check takes the thread; a hidden tab, where
// frames do not come, still goes on after a short wait.
function painted(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 50);
    requestAnimationFrame(() => setTimeout(() => (clearTimeout(timer), resolve()), 0));
  });
}

async function verify(qrText: string): Promise<void> {
  performance.clearMarks();
  performance.mark('sv-verify-start');
  configText ??= await loadConfig();
  if (configText === null) {
    notice('config-unavailable');
    return;
  }
  let shownStage = '';
  const onProgress = async (check: CheckName): Promise<void> => {
    const stage = stageOf(check);
    if (stage === shownStage) return;
    shownStage = stage;
    show({ kind: 'working', stage });
    announce(texts().page.announceWorking(texts().page.stages[stage]));
    await painted();
  };
  const verdict: Verdict = await verifyVote(qrText, configText, fetchTransport, {
    osDescription: `Sorvimend web verifier; ${navigator.userAgent}`.slice(0, 200),
    texts: texts().voter,
    onProgress,
  });
  if (verdict.verified) {
    show({ kind: 'verified', verdict });
    announce(texts().page.announceVerified(choiceLabel(verdict)));
  } else {
    show({ kind: 'failed', verdict });
    announce(texts().page.announceFailed(failureHeading(verdict, texts().page)));
  }
  performance.mark('sv-verdict');
  performance.measure('sv-verify', 'sv-verify-start', 'sv-verdict');
}

const handlers = {
  async scan(): Promise<void> {
    show({ kind: 'camera' });
    const started = await camera.start(texts().page.cameraVideoLabel, (text) => void verify(text));
    if (started !== 'started' && state.view.kind === 'camera') notice(started === 'denied' ? 'camera-denied' : 'camera-unavailable');
  },
  choosePhoto(): void {
    photoInput.value = '';
    photoInput.click();
  },
  submitText(text: string): void {
    if (text.trim() === '') notice('paste-empty');
    else void verify(text);
  },
  cancelCamera(): void {
    camera.stop();
    show({ kind: 'start' });
  },
  again(): void {
    show({ kind: 'start' });
  },
};

photoInput.addEventListener('change', async () => {
  const file = photoInput.files?.[0];
  if (!file) return;
  let text: string | null = null;
  try {
    const bitmap = await createImageBitmap(file);
    text = await reader.read(bitmap, 'photo');
    bitmap.close();
  } catch {
    text = null;
  }
  if (text === null) notice('photo-no-code');
  else void verify(text);
});

languageButton.addEventListener('click', () => {
  state = { ...state, language: otherLanguage(state.language) as Language };
  render(false);
});

for (const event of ['online', 'offline'] as const) {
  window.addEventListener(event, () => {
    state = { ...state, online: navigator.onLine };
    if (state.view.kind === 'start') render(false);
  });
}

render(false);
void loadConfig().then((text) => (configText ??= text));
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('./sw.js', { scope: './' }).catch(() => {
    // Without the worker the page still works; it only does not load offline.
  });
}
