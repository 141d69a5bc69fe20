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

// Downloads streamed from the page's worker, where the browser gave the page no private file to
// keep a result in: the page names each (a token and a port to the worker that runs the job again)
// before it asks for download/TOKEN/NAME, and this answers that request with the output as the
// worker makes it, asking for each next batch only when the browser has taken the last.
const streams = new Map(); // token: the port to the worker
const kDownload = /\/download\/([0-9a-f-]+)\/[^/]*$/;

self.addEventListener('message', (e) => {
  const { download } = e.data || {};
  if (!download) return;
  streams.set(download, e.ports[0]);
  e.source.postMessage({ downloadReady: download });
});

function streamed(port, name) {
  const body = new ReadableStream({
    pull(controller) {
      return new Promise((done) => {
        port.onmessage = (e) => {
          const m = e.data;
          for (const piece of m.pieces || []) controller.enqueue(piece);
          if (m.failed) controller.error(new Error(m.failed));
          else if (m.end) controller.close();
          done();
        };
        port.postMessage({ more: true });
      });
    },
    cancel() {
      port.postMessage({ cancel: true });
    },
  });
  return new Response(body, {
    headers: {
      'Content-Type': 'application/octet-stream',
      'Content-Disposition': `attachment; filename*=UTF-8''${encodeURIComponent(name)}`,
    },
  });
}

self.addEventListener('fetch', (e) => {
  const request = e.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  const download = kDownload.exec(new URL(request.url).pathname);
  if (download && streams.has(download[1])) {
    const port = streams.get(download[1]);
    streams.delete(download[1]);
    const name = decodeURIComponent(new URL(request.url).pathname.split('/').pop());
    e.respondWith(streamed(port, name));
    return;
  }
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
