// Opens the signed vote container (ASiC-E, a ZIP archive) and checks its layout: the stored
// "mimetype" entry first, the manifest listing exactly the data files, one signature document,
// and the one ballot of the election's question. Entries must be stored (uncompressed), as the
// voting program writes them, so a crafted archive cannot inflate into more than it is.
import { unzipSync } from 'fflate';
import { type Check, describeError, fail, pass } from './check.js';
import { decodeUtf8 } from './bytes.js';
import { parseXml } from './xml.js';

export const ASIC_MEDIA_TYPE = 'application/vnd.etsi.asic-e+zip';
const MANIFEST = 'META-INF/manifest.xml';
const SIGNATURES = 'META-INF/signatures0.xml';
const MANIFEST_NS = 'urn:oasis:names:tc:opendocument:xmlns:manifest:1.0';
const MAX_CONTAINER_BYTES = 4 * 1024 * 1024;
const MAX_ENTRIES = 64;

export interface VoteContainer {
  /** The signature document's text. */
  readonly signatures: string;
  /** The data files (the ballots) by name. */
  readonly dataFiles: ReadonlyMap<string, Uint8Array>;
  /** The one ballot of the election's question. */
  readonly ballotName: string;
  readonly ballot: Uint8Array;
}

const bad = (detail: string): Check<VoteContainer> => fail('container', 'container-malformed', detail);

export function openContainer(archive: Uint8Array, ballotName: string): Check<VoteContainer> {
  if (archive.length > MAX_CONTAINER_BYTES) return bad(`the container has ${archive.length} bytes`);
  const first = firstEntry(archive);
  if (first !== 'mimetype') return bad('the first entry is not a stored "mimetype" entry');

  const names: string[] = [];
  let problem = '';
  let entries: Record<string, Uint8Array>;
  try {
    entries = unzipSync(archive, {
      filter: (file) => {
        if (names.includes(file.name)) problem ||= `the entry ${file.name} appears twice`;
        else if (file.compression !== 0) problem ||= `the entry ${file.name} is compressed`;
        names.push(file.name);
        return problem === '' && names.length <= MAX_ENTRIES;
      },
    });
  } catch (e) {
    return bad(`the container is not a ZIP archive: ${describeError(e)}`);
  }
  if (problem) return bad(problem);
  if (names.length > MAX_ENTRIES) return bad(`the container has more than ${MAX_ENTRIES} entries`);
  if (names[0] !== 'mimetype') return bad('the first entry of the central directory is not "mimetype"');
  if (decodeUtf8(entries['mimetype'] as Uint8Array) !== ASIC_MEDIA_TYPE)
    return bad('the "mimetype" entry does not hold ' + ASIC_MEDIA_TYPE);

  const dataFiles = new Map<string, Uint8Array>();
  for (const name of names) {
    if (name === 'mimetype' || name === 'META-INF/' || name === MANIFEST || name === SIGNATURES) continue;
    if (name.startsWith('META-INF/')) return bad(`unexpected entry ${name}`);
    if (name.endsWith('/')) return bad(`unexpected folder ${name}`);
    dataFiles.set(name, entries[name] as Uint8Array);
  }
  const manifestBytes = entries[MANIFEST];
  const signatureBytes = entries[SIGNATURES];
  if (!manifestBytes) return bad(`${MANIFEST} is missing`);
  if (!signatureBytes) return bad(`${SIGNATURES} is missing`);

  const listed = manifestEntries(manifestBytes);
  if (!listed.ok) return listed;
  const listedNames = [...listed.value.keys()].sort();
  const fileNames = [...dataFiles.keys()].sort();
  if (listedNames.join('\n') !== fileNames.join('\n'))
    return bad(`the manifest lists ${listedNames.join(', ') || 'no file'} but the container holds ${fileNames.join(', ') || 'no file'}`);

  const ballot = dataFiles.get(ballotName);
  if (!ballot || dataFiles.size !== 1)
    return bad(`the container holds ${fileNames.join(', ') || 'no data file'}, not the one ballot ${ballotName}`);
  const signatures = decodeUtf8(signatureBytes);
  if (signatures === null) return bad(`${SIGNATURES} is not UTF-8`);
  return pass({ signatures, dataFiles, ballotName, ballot });
}

/** The name of the first local entry when it is stored and its name is plain, else null. */
function firstEntry(archive: Uint8Array): string | null {
  if (archive.length < 30) return null;
  const view = new DataView(archive.buffer, archive.byteOffset, archive.byteLength);
  if (view.getUint32(0, true) !== 0x04034b50 || view.getUint16(8, true) !== 0) return null;
  const nameLength = view.getUint16(26, true);
  if (30 + nameLength > archive.length) return null;
  return decodeUtf8(archive.subarray(30, 30 + nameLength));
}

/** The manifest's file entries other than the container itself: name to media type. */
function manifestEntries(bytes: Uint8Array): Check<Map<string, string>> {
  const text = decodeUtf8(bytes);
  if (text === null) return fail('container', 'container-malformed', 'the manifest is not UTF-8');
  const doc = parseXml(text);
  if (!doc.ok) return fail('container', 'container-malformed', `the manifest: ${doc.failure.detail}`);
  const root = doc.value.documentElement;
  if (!root || root.namespaceURI !== MANIFEST_NS || root.localName !== 'manifest')
    return fail('container', 'container-malformed', 'the manifest has no manifest:manifest root');
  const files = new Map<string, string>();
  let containerEntry = false;
  for (let node = root.firstChild; node; node = node.nextSibling) {
    if (node.nodeType !== 1) continue;
    const entry = node as Element;
    if (entry.namespaceURI !== MANIFEST_NS || entry.localName !== 'file-entry')
      return fail('container', 'container-malformed', `the manifest holds ${entry.nodeName}`);
    const path = entry.getAttributeNS(MANIFEST_NS, 'full-path') ?? '';
    const mediaType = entry.getAttributeNS(MANIFEST_NS, 'media-type') ?? '';
    if (path === '/') {
      if (mediaType !== ASIC_MEDIA_TYPE || containerEntry)
        return fail('container', 'container-malformed', 'the manifest describes the container wrongly');
      containerEntry = true;
    } else if (files.has(path) || path === '') {
      return fail('container', 'container-malformed', `the manifest lists "${path}" wrongly`);
    } else {
      files.set(path, mediaType);
    }
  }
  if (!containerEntry) return fail('container', 'container-malformed', 'the manifest does not describe the container');
  return pass(files);
}
