// The page's service worker: keeps every file of the site, fetched once when it installs, and
// serves them from there, so the page opens and runs offline. A new build is a new kFiles and
// kVersion (web/make_sw.mjs writes them above this); it waits until no figmerg page is open and
// takes over at the next visit, so a run in progress never meets files of another build.
/* global kVersion, kFiles */
const kCache = `figmerg-${kVersion}`;

self.addEventListener('install', (e) => {
  // Fetched past the browser's HTTP cache, so the stored files are this build's.
  e.waitUntil(
    caches
      .open(kCache)
      .then((cache) => cache.addAll(kFiles.map((file) => new Request(file, { cache: 'reload' })))),
  );
});

self.addEventListener('activate', (e) => {
  e.waitUntil(
    (async () => {
      for (const key of await caches.keys()) {
        if (key.startsWith('figmerg-') && key !== kCache) await caches.delete(key);
      }
      // The first install takes the page that registered it at once; a later one only activates
      // when no page is open, so this takes nothing over from another build.
      await self.clients.claim();
    })(),
  );
});

self.addEventListener('fetch', (e) => {
  const request = e.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  e.respondWith(
    (async () => {
      const cache = await caches.open(kCache);
      // The page itself under any address in the scope (a launch adds nothing to it, but a query or
      // an anchor may come).
      const wanted = request.mode === 'navigate' ? './' : request;
      return (await cache.match(wanted, { ignoreSearch: true })) || fetch(request);
    })(),
  );
});
