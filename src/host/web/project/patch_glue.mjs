// Changes one line of the script emscripten writes around an edition, in place, after the
// link: the file system's error type gets an object made from Error.prototype as its
// prototype instead of an Error made for it as the module starts. They behave the same
// (instanceof Error, the message each error sets), but making an Error, with DevTools or an
// automation protocol attached to the page, has Chromium record its stack with source
// positions, for which it parses the whole module's script again: 3 to 5 ms before the
// program starts. Fails the build when the line is not found once, as after a change of
// emscripten.
import fs from 'node:fs';

const file = process.argv[2];
const text = fs.readFileSync(file, 'utf8');
const made = /(\w+)\.prototype=Error\(\),\1\.prototype\.constructor=\1/g;
const found = text.match(made) || [];
if (found.length !== 1) {
  console.error(`${file}: the file system's error prototype was found ${found.length} times, not once`);
  process.exit(1);
}
fs.writeFileSync(file, text.replace(made,
  '$1.prototype=Object.create(Error.prototype),$1.prototype.constructor=$1'));
