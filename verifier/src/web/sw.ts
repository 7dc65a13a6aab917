// The service worker: keeps the page, its assets and config.json in a cache named after the
// build's content hash, so the page loads offline and a new build replaces the old cache. It
// answers only GET requests of its own origin; RPC.Verify (a POST) always goes to the network and
// its answer, which holds the vote, is never stored.
export {};
const sw = self as unknown as ServiceWorkerGlobalScope;
declare const BUILD_VERSION: string;
declare const PRECACHE: string[];

const PREFIX = 'sorvimend-verifier-';
const CACHE = PREFIX + BUILD_VERSION;
const CONFIG = new URL('config.json', sw.location.href).href;
const PAGE = new URL('./', sw.location.href).href;

sw.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(CACHE);
      await cache.addAll([...PRECACHE, 'config.json'].map((path) => new Request(path, { cache: 'reload' })));
      await sw.skipWaiting();
    })(),
  );
});

sw.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
      await sw.clients.claim();
    })(),
  );
});

sw.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== sw.location.origin) return;
  if (url.href === CONFIG) event.respondWith(networkFirst(request));
  else if (request.mode === 'navigate') event.respondWith(cacheFirst(PAGE, request));
  else event.respondWith(cacheFirst(request, request));
});

async function cacheFirst(key: RequestInfo, request: Request): Promise<Response> {
  const cached = await caches.match(key, { cacheName: CACHE, ignoreSearch: true });
  return cached ?? fetch(request);
}

// The configuration may be replaced without a new build: the served one wins, the cached one
// serves offline.
async function networkFirst(request: Request): Promise<Response> {
  try {
    const response = await fetch(request, { cache: 'no-cache' });
    if (response.ok) await (await caches.open(CACHE)).put(CONFIG, response.clone());
    return response;
  } catch (e) {
    const cached = await caches.match(CONFIG, { cacheName: CACHE });
    if (cached) return cached;
    throw e;
  }
}
