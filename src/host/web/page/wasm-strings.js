// Calls `fn` of an edition's module with `text` as a C string after the `rest` arguments.
export function callWithString(m, fn, text, ...rest) {
  const size = m.lengthBytesUTF8(text) + 1;
  const pointer = m._malloc(size);
  m.stringToUTF8(text, pointer, size);
  try {
    return fn(...rest, pointer);
  } finally {
    m._free(pointer);
  }
}
