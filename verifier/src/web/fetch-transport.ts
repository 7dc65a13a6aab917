// The page's transport for RPC.Verify: one fetch POST, without cookies, referrer or caching,
// bounded in time and size. The service worker never stores its answer (it holds the vote).
import type { Transport, TransportResult } from '../core/index.js';

const TIMEOUT_MS = 30_000;
const MAX_BODY_BYTES = 16 * 1024 * 1024;

export const fetchTransport: Transport = {
  async post(url: string, contentType: string, body: string): Promise<TransportResult> {
    try {
      const response = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': contentType },
        body,
        credentials: 'omit',
        cache: 'no-store',
        referrerPolicy: 'no-referrer',
        signal: AbortSignal.timeout(TIMEOUT_MS),
      });
      const length = Number(response.headers.get('Content-Length') ?? '0');
      if (length > MAX_BODY_BYTES) return { ok: false, detail: `the answer is larger than ${MAX_BODY_BYTES} bytes` };
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (bytes.length > MAX_BODY_BYTES) return { ok: false, detail: `the answer is larger than ${MAX_BODY_BYTES} bytes` };
      return { ok: true, status: response.status, body: bytes };
    } catch (e) {
      const reason = e instanceof Error ? `${e.name}: ${e.message}` : String(e);
      return { ok: false, detail: `${url}: ${reason}${navigator.onLine ? '' : ' (the device is offline)'}` };
    }
  },
};
