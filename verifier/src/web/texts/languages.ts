// The page's languages: Estonian (the program's own) and English, each with its page texts and
// the core's failure texts. The browser's preferred languages choose; Estonian when none fits.
import { type VoterTexts, englishTexts, estonianTexts } from '../../core/index.js';
import { englishPage } from './en.js';
import { estonianPage } from './et.js';
import type { PageTexts } from './page-texts.js';

export type Language = 'et' | 'en';

export interface LanguageTexts {
  readonly page: PageTexts;
  readonly voter: VoterTexts;
}

export const LANGUAGES: Readonly<Record<Language, LanguageTexts>> = {
  et: { page: estonianPage, voter: estonianTexts },
  en: { page: englishPage, voter: englishTexts },
};

export function pickLanguage(preferred: readonly string[]): Language {
  for (const tag of preferred) {
    const primary = tag.toLowerCase().split('-')[0];
    if (primary === 'et' || primary === 'en') return primary;
  }
  return 'et';
}

export function otherLanguage(language: Language): Language {
  return language === 'et' ? 'en' : 'et';
}
