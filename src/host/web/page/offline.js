// Kept for visits with no network, and installable: the service worker (service-worker.js,
// built as sw.js) keeps every file of the site, and the manifest names the page's icons. Both
// come once the reader has answered the prompt and the edition chosen runs (its first
// graphics picture), so that their fetches hold back nothing the reader waits for. Not for
// tarvendel.html, which is the site in one file.
import { serviceWorker } from './features.js';

let registered = false;

export function keepSite() {
  if (registered) return;
  registered = true;
  if (window.tarvendelUrl || !serviceWorker() || !/^https?:$/.test(location.protocol)) {
    return;
  }
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.appendChild(manifest);
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
