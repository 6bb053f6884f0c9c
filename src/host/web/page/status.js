// The status line at the end of the bar: what the page tells the reader.
const statusLine = document.getElementById('status');

export function say(text) {
  statusLine.textContent = text;
}

// Clears the status line if it still says `text`.
export function unsay(text) {
  if (statusLine.textContent === text) say('');
}
