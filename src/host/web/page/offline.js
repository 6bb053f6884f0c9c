// Kept for visits with no network: the service worker (service-worker.js, built as sw.js)
// keeps every file of the site. It is registered once the reader has answered the prompt and
// the edition chosen runs (its first graphics picture), so that its fetches hold back
// nothing the reader waits for. Not for tarvendel.html, which is the site in one file.
let registered = false;

export function keepSite() {
  if (registered) return;
  registered = true;
  if (window.tarvendelUrl || !navigator.serviceWorker || !/^https?:$/.test(location.protocol)) {
    return;
  }
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
