// The program's two editions: the page starts with the one without the sound kit's library
// (tarvendel-gus) and loads the whole program (tarvendel) only when the kit is chosen, or a
// script is to run (automation.js).
import { filesInto } from './files.js';
import { makePage } from './host-page.js';
import { handOnKeys, holdKeys } from './keys.js';
import { reader } from './reader.js';
import { clearScreen, pastPrompt } from './screen.js';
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
    const p = makePage();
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

// The reader typed N at the prompt: the whole program takes over, from its own prompt,
// and the keys typed meanwhile (the N first) go to it once that prompt is up.
function switchToWhole() {
  switching = true;
  holdKeys();
  say('Loading the sound kit…');
  edition(WHOLE).then(async (m) => {
    await m.filesIn;
    begin(WHOLE, m);
    await until(() => reader.host && m._web_virtual_millis(reader.host) > 300);
    handOnKeys();
    say('');
  }).catch((e) => say('The sound kit could not start: ' + e.message));
}

// Sees each new press: N at the prompt takes the sound kit, which only the whole program has.
export function watchForKit(code, typed) {
  if (!pastPrompt() && !switching && current === GUS && (typed[0] === 0x6e ||
      typed[0] === 0x4e)) {
    switchToWhole();
  }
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
