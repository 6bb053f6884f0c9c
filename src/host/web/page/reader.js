// The edition the reader sees and hears (editions.js switches it): its emscripten module,
// its page object (what its web host calls, host-page.js), the machine's host in it (0
// until its program has started), and the program's return code once it has ended.
export const reader = { module: null, page: null, host: 0, ended: null };

// Whether the reader's keys reach a running program.
export const programRuns = () => reader.host !== 0 && reader.ended === null;
