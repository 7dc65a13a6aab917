// The command line's transport: one HTTPS POST with node:https, trusting the system's CAs and
// any extra CA certificates given with --ca (the demo's own CA, like curl's --cacert). The
// answer is bounded in size and time; failures come back as values.
import https from 'node:https';
import tls from 'node:tls';
import type { Transport, TransportResult } from '../core/index.js';

const MAX_BODY_BYTES = 16 * 1024 * 1024;
const TIMEOUT_MS = 30_000;

export function httpsTransport(extraCaPem: string[]): Transport {
  const ca = extraCaPem.length > 0 ? [...tls.rootCertificates, ...extraCaPem] : undefined;
  return {
    post(url: string, contentType: string, body: string): Promise<TransportResult> {
      return new Promise((resolve) => {
        let target: URL;
        try {
          target = new URL(url);
        } catch {
          resolve({ ok: false, detail: `${url} is not an address` });
          return;
        }
        if (target.protocol !== 'https:') {
          resolve({ ok: false, detail: `${url} is not an https address` });
          return;
        }
        const payload = Buffer.from(body, 'utf8');
        const request = https.request(
          target,
          {
            method: 'POST',
            headers: { 'Content-Type': contentType, 'Content-Length': payload.length },
            ...(ca ? { ca } : {}),
            timeout: TIMEOUT_MS,
          },
          (response) => {
            const chunks: Buffer[] = [];
            let size = 0;
            response.on('data', (chunk: Buffer) => {
              size += chunk.length;
              if (size > MAX_BODY_BYTES) {
                request.destroy();
                resolve({ ok: false, detail: `the answer is larger than ${MAX_BODY_BYTES} bytes` });
                return;
              }
              chunks.push(chunk);
            });
            response.on('end', () =>
              resolve({ ok: true, status: response.statusCode ?? 0, body: new Uint8Array(Buffer.concat(chunks)) }),
            );
            response.on('error', (e) => resolve({ ok: false, detail: e.message }));
          },
        );
        request.on('timeout', () => request.destroy(new Error(`no answer within ${TIMEOUT_MS / 1000} s`)));
        request.on('error', (e) => resolve({ ok: false, detail: `${url}: ${e.message}` }));
        request.end(payload);
      });
    },
  };
}
