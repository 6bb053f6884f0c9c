// The program's two editions: the page starts with the one without the sound kit's library
// (tarvendel-gus) and loads the whole program (tarvendel) only when the kit is chosen, or a
// script is to run (automation.js). The first has the kit only as a stand-in
// (gus_edition_kit.cpp), which tells the page when the program asks for it.
import { filesInto } from './files.js';
import { makePage } from './host-page.js';
import { handOnKeys, holdKeysForWhole, keepHandedKeys } from './keys.js';
import { reader } from './reader.js';
import { wake } from './pacing.js';
import { clearScreen, promptAgain } from './screen.js';
import { say } from './status.js';

export const GUS = 'tarvendel-gus';
export const WHOLE = 'tarvendel';
const FACTORIES = { [GUS]: 'createTarvendelGus', [WHOLE]: 'createTarvendel' };
const modules = {};
let current = null;
let switching = false;

export function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(src + ' did not load'));
    document.head.appendChild(script);
  });
}

// An edition's compiled code: its file is compiled while it streams in, at the same time
// as its script loads (index.html asks for the first edition's file at once, and has the
// browser fetch its script beside it).
function compiled(name) {
  return name === GUS ? window.tarvendelFirstCode : window.tarvendelCompile(name + '.wasm');
}

// The module of an edition, with the program's directory; its `filesIn` resolves once the
// tunes and the assets are in.
export function edition(name) {
  if (!modules[name]) {
    const p = makePage(switchToWhole);
    const code = compiled(name);
    // The module's own loader would fetch its file only once its script has run.
    const instantiateWasm = (imports, receive) => {
      code.then((c) => WebAssembly.instantiate(c, imports).then((i) => receive(i, c)))
        .catch((e) => say(name + ' did not start: ' + e.message));
      return {};
    };
    modules[name] = loadScript(name + '.js')
      .then(() => window[FACTORIES[name]]({ page: p, instantiateWasm }))
      .then((m) => {
        p.module = m;
        m.page = p;
        m.filesIn = filesInto(m);
        return m;
      });
  }
  return modules[name];
}

// Runs an edition's program as the one the reader sees.
function begin(name, m) {
  reader.module = m;
  reader.page = m.page;
  reader.host = 0;
  current = name;
  clearScreen();
  m.callMain([]);
}

function until(done) {
  return new Promise((resolve) => {
    const look = () => (done() ? resolve() : setTimeout(look, 10));
    look();
  });
}

// The first edition's program asked for the sound kit (the prompt was answered with N): the
// whole program takes over, from its own prompt, and once that prompt is up it is given the
// keys the first edition was given (the N among them, and those meant for the kit's
// dialogue), then the keys typed meanwhile.
function switchToWhole() {
  if (switching || current !== GUS) return;
  switching = true;
  holdKeysForWhole();
  say('Loading the sound kit…');
  edition(WHOLE).then(async (m) => {
    await m.filesIn;
    begin(WHOLE, m);
    await until(() => reader.host && m._web_virtual_millis(reader.host) > 300);
    handOnKeys();
    say('');
  }).catch((e) => say('The sound kit could not start: ' + e.message));
}

// Once the program has ended: it starts again, on a fresh machine, in the edition the reader
// sees.
export function readAgain() {
  if (reader.ended === null) return;
  const host = reader.host;
  reader.ended = null;
  reader.host = 0;
  if (current === GUS) keepHandedKeys();
  promptAgain();
  reader.module._web_restart(host);
  wake();
}

// Starts the first edition: its program runs as soon as it is there; the files come
// meanwhile, and keys wait for them. Resolves once keys go to it.
export function startFirstEdition() {
  const started = edition(GUS).then((m) => {
    begin(GUS, m);
    return m.filesIn;
  }).then(() => {
    if (!switching) handOnKeys();
  });
  started.catch((e) => say('The page could not start: ' + e.message));
  return started;
}
