// Parses the container's XML documents with one pure-JavaScript parser in every environment (the
// page and the command line read a document identically), strictly: any error ends the parse,
// and document type declarations (entities) are refused before parsing, as the voting program
// never writes one.
import { DOMParser } from '@xmldom/xmldom';
import { type Check, describeError, fail, pass } from './check.js';

const MAX_XML_CHARS = 1024 * 1024;

export function parseXml(text: string): Check<Document> {
  if (text.length > MAX_XML_CHARS) return fail('container', 'container-malformed', 'an XML document is too large');
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) return fail('container', 'container-malformed', 'an XML document declares a document type');
  try {
    const parser = new DOMParser({
      onError: (level: string, message: string) => {
        if (level !== 'warning') throw new Error(message);
      },
    });
    const doc = parser.parseFromString(text, 'application/xml') as unknown as Document;
    if (!doc.documentElement) return fail('container', 'container-malformed', 'an XML document has no root element');
    return pass(doc);
  } catch (e) {
    return fail('container', 'container-malformed', `not well-formed XML: ${describeError(e).split('\n')[0]}`);
  }
}

export const XML_NS = 'http://www.w3.org/XML/1998/namespace';

/** Whether any element of the tree carries an attribute in the xml: namespace. */
export function hasXmlNamespaceAttribute(root: Element): boolean {
  const stack: Element[] = [root];
  while (stack.length > 0) {
    const element = stack.pop() as Element;
    for (let i = 0; i < element.attributes.length; i++) {
      const attribute = element.attributes.item(i);
      if (attribute && (attribute.namespaceURI === XML_NS || attribute.name.startsWith('xml:'))) return true;
    }
    for (let child = element.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 1) stack.push(child as Element);
    }
  }
  return false;
}

/** The element children of an element, in order. */
export function childElements(parent: Element): Element[] {
  const out: Element[] = [];
  for (let child = parent.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 1) out.push(child as Element);
  }
  return out;
}

/** The one child element of that name, or null when there is none or more than one. */
export function onlyChild(parent: Element, ns: string, localName: string): Element | null {
  const found = childElements(parent).filter((e) => e.namespaceURI === ns && e.localName === localName);
  return found.length === 1 ? (found[0] as Element) : null;
}

export function textOf(element: Element): string {
  return element.textContent ?? '';
}
