// The program's files: the three tunes in its directory, and the issue's assets that it
// reads only after the sound prompt (issue.dat) in its memory. Both are asked for once the
// first picture is up, so that they do not hold it back, and go into every edition's module
// as they come.
const DIRECTORY = '/tarvendel';
const TUNES = ['zarnetix.000', 'zarnetix.001', 'zarnetix.002'];
const ISSUE_DATA = 'issue.dat';
const loaded = [];
const tuneData = [];
let issueData = null;
let fetchFiles;
const fetched = new Promise((resolve) => (fetchFiles = resolve)).then(() =>
  Promise.all([...TUNES, ISSUE_DATA].map((name) => fetch(name).then((r) => {
    if (!r.ok) throw new Error(name + ': ' + r.status);
    return r.arrayBuffer();
  })))).then((data) => {
  issueData = new Uint8Array(data.pop());
  data.forEach((bytes, i) => (tuneData[i] = new Uint8Array(bytes)));
});

// Asks for the files (the first picture is up); once is enough.
export function askForFiles() {
  fetchFiles();
}

// The issue's assets into an edition's memory, where the program expects them.
function putIssueData(m) {
  const size = m._malloc(4);
  const at = m._web_issue_data(size);
  const expected = new Int32Array(m.HEAPU8.buffer, size, 1)[0];
  m._free(size);
  if (expected !== issueData.length) {
    throw new Error(ISSUE_DATA + ' holds ' + issueData.length + ' bytes, not ' + expected);
  }
  m.HEAPU8.set(issueData, at);
}

// Makes an edition's module the program's directory; resolves once the files are in.
export function filesInto(m) {
  m.FS.mkdir(DIRECTORY);
  loaded.push(m);
  return fetched.then(() => {
    tuneData.forEach((bytes, i) => m.FS.writeFile(DIRECTORY + '/' + TUNES[i], bytes));
    putIssueData(m);
  });
}

// Tune `slot` becomes `bytes` for this visit, in every edition.
export function replaceTune(slot, bytes) {
  tuneData[slot] = bytes;
  for (const m of loaded) m.FS.writeFile(DIRECTORY + '/' + TUNES[slot], bytes);
}
