// Reading the JSON texts that come from outside (the configuration, the service's answer):
// parsing that answers instead of throwing, and the one shape test their readers need.

/** The parsed value, or undefined when the text is not JSON (no JSON text parses to undefined). */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** A JSON object: neither null nor an array. */
export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
