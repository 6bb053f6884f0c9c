// The site kept for visits with no network: the first visit's page registers this once the
// prompt has what it needs, and it keeps every file of the site in a cache named by a hash of
// their contents; later visits are served from there. A new build has another hash (the
// build writes it, with the files' names, in front of this as sw.js): the browser
// sees sw.js change at the next visit, this worker fetches the new files into a cache of
// their own, takes over at once, and the old cache goes, so the visit after is the new site.
// { cache, files }, from the build.
const SITE = self.tarvendelSite;
const PREFIX = 'tarvendel-';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(SITE.cache)
    // The browser's own cache may hold what the page has loaded already, unchanged.
    .then((cache) => cache.addAll(SITE.files.map((name) => new Request(name,
      { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith(PREFIX) &&
      name !== SITE.cache).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The site's own files from the cache (index.html for a visit to the site's folder), anything
// else from the network as without a worker.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  const key = request.mode === 'navigate' && url.pathname.endsWith('/') ?
    new URL('index.html', url).href : request;
  event.respondWith(caches.open(SITE.cache)
    .then((cache) => cache.match(key, { ignoreSearch: true }))
    .then((kept) => kept || fetch(request)));
});
