// Checks the XAdES signature of the container with the XML-signature library: every reference
// (each ballot file and the signed properties), the signing certificate named in the signed
// properties (its digest, issuer and serial number) against the certificate in the key info,
// and the signature value over the signed information (RSA PKCS #1 v1.5 or ECDSA). It answers
// the signer's certificate and the canonical signature value element, over which the receipt's
// time stamp and registration are made.
//
// Canonical XML 1.1 is registered as the library's Canonical XML 1.0 transform. The two differ
// only in how attributes of the xml: namespace are inherited, so the substitution is sound for
// documents without such attributes; that is checked before anything is canonicalised.
import * as asn1js from 'asn1js';
import * as pkijs from 'pkijs';
import { Application, CryptoConfig, Reference, SelectRootNamespaces, SignedXml, XmlDsigC14NTransform } from 'xmldsigjs';
import { setNodeDependencies } from 'xml-core';
import { DOMParser, XMLSerializer } from '@xmldom/xmldom';
import { type Check, describeError, fail, pass } from './check.js';
import { bytesEqual, decodeBase64Lines, encodeUtf8 } from './bytes.js';
import { type ParsedCertificate, certificateFromDer, nameDer } from './certificates.js';
import { signedInteger } from './der.js';
import { nameStringMatches } from './distinguished-name.js';
import { childElements, hasXmlNamespaceAttribute, onlyChild, parseXml, textOf } from './xml.js';

const ASIC_NS = 'http://uri.etsi.org/02918/v1.2.1#';
const DS_NS = 'http://www.w3.org/2000/09/xmldsig#';
const XADES_NS = 'http://uri.etsi.org/01903/v1.3.2#';
const C14N_11 = 'http://www.w3.org/2006/12/xml-c14n11';
const C14N_10 = 'http://www.w3.org/TR/2001/REC-xml-c14n-20010315';
const SIGNED_PROPERTIES_TYPE = 'http://uri.etsi.org/01903#SignedProperties';

const DIGESTS: Readonly<Record<string, string>> = {
  'http://www.w3.org/2001/04/xmlenc#sha256': 'SHA-256',
  'http://www.w3.org/2001/04/xmldsig-more#sha384': 'SHA-384',
  'http://www.w3.org/2001/04/xmlenc#sha512': 'SHA-512',
};
const SIGNATURE_METHODS: Readonly<Record<string, { key: 'RSA' | 'EC'; hash: string }>> = {
  'http://www.w3.org/2001/04/xmldsig-more#rsa-sha256': { key: 'RSA', hash: 'SHA-256' },
  'http://www.w3.org/2001/04/xmldsig-more#rsa-sha384': { key: 'RSA', hash: 'SHA-384' },
  'http://www.w3.org/2001/04/xmldsig-more#rsa-sha512': { key: 'RSA', hash: 'SHA-512' },
  'http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256': { key: 'EC', hash: 'SHA-256' },
  'http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384': { key: 'EC', hash: 'SHA-384' },
  'http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512': { key: 'EC', hash: 'SHA-512' },
};
const CURVES: Readonly<Record<string, string>> = {
  '1.2.840.10045.3.1.7': 'P-256',
  '1.3.132.0.34': 'P-384',
  '1.3.132.0.35': 'P-521',
};
const RSA_KEY = '1.2.840.113549.1.1.1';
const EC_KEY = '1.2.840.10045.2.1';

class C14n11AsC14n10Transform extends XmlDsigC14NTransform {
  constructor() {
    super();
    this.Algorithm = C14N_11;
  }
}

let libraryReady = false;

/** Points the XML-signature library at WebCrypto and at our parser; idempotent. */
function prepareLibrary(): void {
  if (libraryReady) return;
  setNodeDependencies({ DOMParser, XMLSerializer });
  Application.setEngine('WebCrypto', globalThis.crypto);
  CryptoConfig.RegisterTransform(C14N_11, C14n11AsC14n10Transform);
  libraryReady = true;
}

/** Exposes the library's per-reference digest and signature-value steps, so each failure is told apart. */
class ContainerSignature extends SignedXml {
  constructor(
    doc: Document,
    private readonly dataFiles: ReadonlyMap<string, Uint8Array>,
  ) {
    super(doc);
    this.contentHandler = async (reference: Reference) => {
      const uri = reference.Uri ?? '';
      if (uri.startsWith('#')) return null;
      return this.dataFiles.get(uri)?.slice() ?? null;
    };
  }

  async referenceDigest(reference: Reference): Promise<Uint8Array> {
    const root = this.document?.documentElement;
    if (!root) throw new Error('no document');
    return this.DigestReference(root, reference, false);
  }

  async signatureValueVerifies(key: CryptoKey): Promise<boolean> {
    return this.ValidateSignatureValue([key]);
  }
}

export interface SignatureResult {
  readonly signer: ParsedCertificate;
  /** The canonical ds:SignatureValue element, the data of the receipt's time stamp and registration. */
  readonly signatureValueElement: Uint8Array;
  readonly signingTime: string;
}

const malformed = (detail: string): Check<SignatureResult> => fail('signature', 'signature-malformed', detail);

interface SignatureParts {
  readonly signature: Element;
  readonly signedInfo: Element;
  readonly signatureValue: Element;
  readonly certificateText: string;
  readonly signedProperties: Element;
}

function findParts(doc: Document): Check<SignatureParts> {
  const root = doc.documentElement;
  if (root.namespaceURI !== ASIC_NS || root.localName !== 'XAdESSignatures')
    return fail('signature', 'signature-malformed', 'the signature document has no asic:XAdESSignatures root');
  const signatures = childElements(root);
  const signature = signatures[0];
  if (signatures.length !== 1 || !signature || signature.namespaceURI !== DS_NS || signature.localName !== 'Signature')
    return fail('signature', 'signature-malformed', 'the signature document does not hold exactly one ds:Signature');
  const signedInfo = onlyChild(signature, DS_NS, 'SignedInfo');
  const signatureValue = onlyChild(signature, DS_NS, 'SignatureValue');
  const keyInfo = onlyChild(signature, DS_NS, 'KeyInfo');
  const x509Data = keyInfo && onlyChild(keyInfo, DS_NS, 'X509Data');
  const certificate = x509Data && onlyChild(x509Data, DS_NS, 'X509Certificate');
  const object = onlyChild(signature, DS_NS, 'Object');
  const qualifying = object && onlyChild(object, XADES_NS, 'QualifyingProperties');
  const signedProperties = qualifying && onlyChild(qualifying, XADES_NS, 'SignedProperties');
  if (!signedInfo || !signatureValue) return fail('signature', 'signature-malformed', 'ds:SignedInfo or ds:SignatureValue is missing');
  if (!certificate || childElements(x509Data as Element).length !== 1)
    return fail('signature', 'signature-malformed', 'the key info does not hold exactly one certificate');
  if (!qualifying || !signedProperties) return fail('signature', 'signature-malformed', 'the signed properties are missing');
  const target = qualifying.getAttribute('Target');
  if (!signature.getAttribute('Id') || target !== '#' + signature.getAttribute('Id'))
    return fail('signature', 'signature-malformed', 'the qualifying properties do not point at the signature');
  return pass({ signature, signedInfo, signatureValue, certificateText: textOf(certificate), signedProperties });
}

export async function checkSignature(
  signaturesText: string,
  dataFiles: ReadonlyMap<string, Uint8Array>,
): Promise<Check<SignatureResult>> {
  prepareLibrary();
  const parsed = parseXml(signaturesText);
  if (!parsed.ok) return malformed(`signatures0.xml: ${parsed.failure.detail}`);
  const doc = parsed.value;
  if (hasXmlNamespaceAttribute(doc.documentElement))
    return malformed('the signature document carries xml: attributes, which this verifier cannot canonicalise as Canonical XML 1.1');
  const partsCheck = findParts(doc);
  if (!partsCheck.ok) return partsCheck;
  const parts = partsCheck.value;

  const certificateDer = decodeBase64Lines(parts.certificateText.replace(/[ \t]/g, ''));
  const signer = certificateDer ? certificateFromDer(certificateDer) : null;
  if (!signer) return malformed('the key info certificate is not a DER X.509 certificate');

  let xml: ContainerSignature;
  try {
    xml = new ContainerSignature(doc, dataFiles);
    xml.LoadXml(parts.signature);
  } catch (e) {
    return malformed(`the signature cannot be read: ${describeError(e)}`);
  }

  const layout = checkLayout(xml, parts, dataFiles);
  if (!layout.ok) return layout;

  for (const reference of xml.XmlSignature.SignedInfo.References.GetIterator()) {
    let digest: Uint8Array;
    try {
      digest = await xml.referenceDigest(reference);
    } catch (e) {
      return malformed(`the digest of ${reference.Uri} cannot be computed: ${describeError(e)}`);
    }
    const written = reference.DigestValue;
    if (!written || !bytesEqual(digest, new Uint8Array(written))) {
      const what = reference.Uri?.startsWith('#') ? 'the signed properties' : `the file ${reference.Uri}`;
      return fail('signature', 'signature-reference-mismatch', `the digest of ${what} differs from the one that was signed`);
    }
  }

  const signingCertificate = await checkSigningCertificate(parts.signedProperties, signer);
  if (!signingCertificate.ok) return signingCertificate;

  const method = SIGNATURE_METHODS[xml.XmlSignature.SignedInfo.SignatureMethod.Algorithm ?? ''];
  if (!method) return malformed('unsupported signature method');
  const key = await verificationKey(signer, method);
  if (!key.ok) return key;
  let verified: boolean;
  try {
    verified = await xml.signatureValueVerifies(key.value);
  } catch (e) {
    return fail('signature', 'signature-invalid', `the signature value cannot be checked: ${describeError(e)}`);
  }
  if (!verified)
    return fail('signature', 'signature-invalid', "the signature value does not verify with the signer certificate's key");

  const element = canonicalElement(parts.signatureValue);
  if (!element.ok) return element;
  return pass({ signer, signatureValueElement: element.value, signingTime: signingCertificate.value });
}

/** The references are exactly: each data file once, without transforms, and the signed properties. */
function checkLayout(
  xml: ContainerSignature,
  parts: SignatureParts,
  dataFiles: ReadonlyMap<string, Uint8Array>,
): Check<true> {
  const malformed = (detail: string): Check<true> => fail('signature', 'signature-malformed', detail);
  const info = xml.XmlSignature.SignedInfo;
  const canonicalization = info.CanonicalizationMethod.Algorithm;
  if (canonicalization !== C14N_11 && canonicalization !== C14N_10)
    return malformed(`unsupported canonicalisation ${canonicalization}`);
  const propertiesId = parts.signedProperties.getAttribute('Id');
  if (!propertiesId) return malformed('the signed properties have no Id');
  const referenced = new Set<string>();
  let propertiesReferenced = 0;
  for (const reference of info.References.GetIterator()) {
    const uri = reference.Uri ?? '';
    if (!DIGESTS[reference.DigestMethod.Algorithm ?? '']) return malformed(`unsupported digest method for ${uri}`);
    const transforms = reference.Transforms ? reference.Transforms.GetIterator() : [];
    if (uri.startsWith('#')) {
      const onlyCanonicalization =
        transforms.length === 0 ||
        (transforms.length === 1 && [C14N_11, C14N_10].includes(transforms[0]?.Algorithm ?? ''));
      if (uri !== '#' + propertiesId || reference.Type !== SIGNED_PROPERTIES_TYPE || !onlyCanonicalization)
        return malformed(`the reference ${uri} is not the reference of the signed properties`);
      propertiesReferenced += 1;
    } else {
      if (!dataFiles.has(uri) || referenced.has(uri) || transforms.length !== 0)
        return malformed(`the reference ${uri} is not a reference of one data file`);
      referenced.add(uri);
    }
  }
  if (propertiesReferenced !== 1) return malformed('the signed properties are not signed exactly once');
  if (referenced.size !== dataFiles.size) return malformed('a data file of the container is not signed');
  return pass(true);
}

/** The signed properties name the key info certificate; answers the signing time. */
async function checkSigningCertificate(properties: Element, signer: ParsedCertificate): Promise<Check<string>> {
  const mismatch = (detail: string): Check<string> => fail('signature', 'signature-certificate-mismatch', detail);
  const signatureProperties = onlyChild(properties, XADES_NS, 'SignedSignatureProperties');
  const signingTime = signatureProperties && onlyChild(signatureProperties, XADES_NS, 'SigningTime');
  const signingCertificate = signatureProperties && onlyChild(signatureProperties, XADES_NS, 'SigningCertificate');
  const cert = signingCertificate && onlyChild(signingCertificate, XADES_NS, 'Cert');
  if (!signingTime || !signingCertificate || !cert || childElements(signingCertificate).length !== 1)
    return mismatch('the signed properties do not name exactly one signing certificate with a signing time');
  const certDigest = onlyChild(cert, XADES_NS, 'CertDigest');
  const method = certDigest && onlyChild(certDigest, DS_NS, 'DigestMethod');
  const value = certDigest && onlyChild(certDigest, DS_NS, 'DigestValue');
  const issuerSerial = onlyChild(cert, XADES_NS, 'IssuerSerial');
  const issuerName = issuerSerial && onlyChild(issuerSerial, DS_NS, 'X509IssuerName');
  const serialNumber = issuerSerial && onlyChild(issuerSerial, DS_NS, 'X509SerialNumber');
  const hash = method ? DIGESTS[method.getAttribute('Algorithm') ?? ''] : undefined;
  if (!value || !hash || !issuerName || !serialNumber)
    return mismatch('the signing certificate lacks its digest, issuer or serial number');
  const written = decodeBase64Lines(textOf(value).trim());
  const actual = new Uint8Array(await globalThis.crypto.subtle.digest(hash, signer.der.slice()));
  if (!written || !bytesEqual(written, actual))
    return mismatch('the certificate digest in the signed properties is not that of the key info certificate');
  const serialText = textOf(serialNumber).trim();
  if (!/^-?\d{1,200}$/.test(serialText) || BigInt(serialText) !== signedInteger(signer.certificate.serialNumber))
    return mismatch('the serial number in the signed properties is not that of the key info certificate');
  if (!nameStringMatches(textOf(issuerName), nameDer(signer.certificate.issuer)))
    return mismatch('the issuer name in the signed properties is not that of the key info certificate');
  return pass(textOf(signingTime));
}

async function verificationKey(
  signer: ParsedCertificate,
  method: { key: 'RSA' | 'EC'; hash: string },
): Promise<Check<CryptoKey>> {
  const spki: pkijs.PublicKeyInfo = signer.certificate.subjectPublicKeyInfo;
  const algorithm = spki.algorithm.algorithmId;
  let params: RsaHashedImportParams | EcKeyImportParams;
  if (method.key === 'RSA' && algorithm === RSA_KEY) {
    params = { name: 'RSASSA-PKCS1-v1_5', hash: method.hash };
  } else if (method.key === 'EC' && algorithm === EC_KEY) {
    const curveOid = spki.algorithm.algorithmParams instanceof asn1js.ObjectIdentifier
      ? spki.algorithm.algorithmParams.valueBlock.toString()
      : '';
    const namedCurve = CURVES[curveOid];
    if (!namedCurve) return fail('signature', 'signature-malformed', `the signer's elliptic curve ${curveOid} is not supported`);
    params = { name: 'ECDSA', namedCurve };
  } else {
    return fail('signature', 'signature-malformed', "the signature method does not fit the signer certificate's key");
  }
  try {
    const der = new Uint8Array(spki.toSchema().toBER(false));
    return pass(await globalThis.crypto.subtle.importKey('spki', der, params, false, ['verify']));
  } catch (e) {
    return fail('signature', 'signature-malformed', `the signer's public key cannot be used: ${describeError(e)}`);
  }
}

/** Canonical XML of the element with every namespace in scope, as a time-stamping service sees it. */
function canonicalElement(element: Element): Check<Uint8Array> {
  try {
    const copy = element.cloneNode(true) as Element;
    const inScope = SelectRootNamespaces(element);
    for (const prefix of Object.keys(inScope)) {
      const attribute = prefix ? `xmlns:${prefix}` : 'xmlns';
      if (!copy.hasAttribute(attribute)) copy.setAttribute(attribute, inScope[prefix] as string);
    }
    const transform = new C14n11AsC14n10Transform();
    transform.LoadInnerXml(copy);
    return pass(encodeUtf8(transform.GetOutput() as string));
  } catch (e) {
    return fail('signature', 'signature-malformed', `the signature value element cannot be canonicalised: ${describeError(e)}`);
  }
}
