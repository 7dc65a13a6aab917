// The Estonian texts for the voter (the voting program's own language), one per reason of
// failure, in the polite form the program uses. Same meaning as the English table.
import type { VoterTexts } from './voter-texts.js';

const changedVote = 'hääletage uuesti teisest arvutist ja teatage sellest valimiste korraldajale.';

export const estonianTexts: VoterTexts = {
  'qr-malformed':
    'See ei ole hääle kontrollimise kood. Skannige QR-kood, mille hääletamisrakendus pärast hääletamist näitas.',
  'config-invalid':
    'See kontrollrakendus ei ole nende valimiste jaoks seadistatud. Avage kontrollrakendus valimiste korraldaja veebilehelt ja proovige uuesti.',
  'service-unreachable':
    'Hääletamise serveriga ei õnnestunud ühendust luua. Kontrollige internetiühendust ja proovige mõne minuti pärast uuesti.',
  'service-unknown-vote': `Hääletamise server ei tunne seda häält: hääl ei pruukinud serverisse jõuda; ${changedVote}`,
  'service-window-over':
    'Selle hääle kontrollimise aeg on läbi: häält saab kontrollida vaid lühikese aja jooksul pärast hääletamist.',
  'service-limit': 'Seda häält on kontrollitud juba lubatud arv kordi; uuesti seda kontrollida ei saa.',
  'service-refused':
    'Hääletamise server keeldus kontrollist. Proovige hiljem uuesti; kui keeldumine kordub, teatage sellest valimiste korraldajale.',
  'service-reply-malformed':
    'Hääletamise serveri vastust ei õnnestunud lugeda. Proovige hiljem uuesti; kui viga kordub, teatage sellest valimiste korraldajale.',
  'service-wrong-election':
    'Hääletamise server vastas teiste valimiste kohta. Veenduge, et see kontrollrakendus on Teie valimiste oma, ja teatage sellest valimiste korraldajale.',
  'container-malformed': `Hääletamise serveris hoitav hääl on rikutud: ${changedVote}`,
  'signature-malformed': `Serveris hoitava hääle allkirja ei saa kontrollida: ${changedVote}`,
  'signature-reference-mismatch': `Serveris hoitav hääl ei ole see, mis allkirjastati: Teie häält võidi muuta; ${changedVote}`,
  'signature-certificate-mismatch': `Serveris hoitav hääl nimetab allkirjastajaks kellegi teise kui see, kes selle allkirjastas: ${changedVote}`,
  'signature-invalid': `Serveris hoitava hääle allkiri ei kehti: Teie häält võidi muuta; ${changedVote}`,
  'signer-unknown-issuer': `Hääl on allkirjastatud sertifikaadiga, mida need valimised ei aktsepteeri: ${changedVote}`,
  'ocsp-malformed':
    'Hääletamise serveris hoitavat Teie sertifikaadi kehtivuskinnitust ei saa lugeda. Teatage sellest valimiste korraldajale.',
  'ocsp-untrusted':
    'Hääletamise serveris hoitav Teie sertifikaadi kehtivuskinnitus ei ole usaldusväärsest allikast. Teatage sellest valimiste korraldajale.',
  'ocsp-not-for-signer':
    'Hääletamise serveris hoitav kehtivuskinnitus on antud teisele sertifikaadile kui sellele, millega hääl allkirjastati. Teatage sellest valimiste korraldajale.',
  'ocsp-revoked':
    'Teie allkirjastamise sertifikaat oli hääletamise ajal tühistatud, seega häält arvesse ei võeta. Kui Te ei tühistanud seda ise, teatage sellest sertifikaadi väljaandjale ja valimiste korraldajale.',
  'ocsp-status-unknown':
    'Teie allkirjastamise sertifikaadi kehtivust ei õnnestunud hääletamise ajal kinnitada. Teatage sellest valimiste korraldajale.',
  'timestamp-malformed':
    'Hääletamise serveris hoitavat Teie hääle registreeringut ei saa lugeda. Teatage sellest valimiste korraldajale.',
  'timestamp-untrusted':
    'Teie hääle ajatempel ei ole usaldusväärselt ajatempliteenuselt. Teatage sellest valimiste korraldajale.',
  'timestamp-other-data': `Ajatempel on antud teisele häälele kui serveris hoitav: ${changedVote}`,
  'timestamp-signer-not-valid':
    'Teie allkirjastamise sertifikaat ei kehtinud hääle registreerimise ajal, seega häält arvesse ei võeta. Hääletage uuesti kehtiva sertifikaadiga.',
  'registration-malformed':
    'Hääletamise serveris hoitavat Teie hääle registreeringut ei saa lugeda. Teatage sellest valimiste korraldajale.',
  'registration-untrusted':
    'Teie hääle registreeringut ei teinud hääletamise server. Teatage sellest valimiste korraldajale.',
  'ballot-malformed': `Hääletamise serveris hoitav krüpteeritud hääl on rikutud: ${changedVote}`,
  'randomness-mismatch': `Kontrollkood ei kuulu serveris hoitavale häälele: Teie häält võidi muuta; ${changedVote}`,
  'no-choice-matches': `Ükski valik ei vasta häälele: Teie häält võidi muuta; ${changedVote}`,
  'ballot-misencoded': `Teie hääl on krüpteeritud kujul, mida häälte lugemine ei pruugi lugeda: ${changedVote}`,
  'internal-error':
    'Kontrollrakenduses tekkis viga. Proovige uuesti; kui viga kordub, teatage sellest valimiste korraldajale.',
};
