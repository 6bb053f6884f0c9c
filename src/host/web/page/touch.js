// The touch interface, in the script that comes with the bar (later.js hands it what it may
// do with the page). Everything goes through the reader's one-key-at-a-time
// path, as real keys do: a tap is a press, held while the finger is down, and a release, so
// a key tapped while a page is drawn is lost as a key would be.
//   - At the sound prompt: large Y and N buttons; in the sound kit's dialogue a row of the
//     keys its questions take.
//   - The control panel in the picture is the touch interface: its buttons and key caps
//     press their keys, and the program draws them pressed.
//   - A tapped menu row: the highlight walks there by Up and Down and Enter opens it; a
//     swipe to the left or right turns the page (Right or Left).
//   - On the farewell screen: reading again, without a reload; in full screen, a button
//     that leaves it.

// The control panel's buttons and key caps with their labels, in the picture's pixels
// (640 x 480): [left, top, right, bottom] from the frame's positions (byte columns of 8
// pixels), a little taller than the pictured buttons, for a finger.
const PANEL = [
  ['ArrowLeft', 16, 438, 72, 472], ['ArrowRight', 80, 438, 136, 472],
  ['ArrowUp', 144, 438, 200, 472], ['ArrowDown', 208, 438, 264, 472],
  ['Escape', 272, 438, 328, 472], ['Enter', 336, 438, 392, 472],
  ['F1', 400, 438, 472, 455], ['F2', 400, 455, 472, 472],
  ['F3', 472, 438, 546, 455], ['F4', 472, 455, 546, 472],
];
// The picture in the menu and the articles, in its own pixels, which the canvas shows
// scaled to the screen area.
const FRAME_WIDTH = 640;
const FRAME_HEIGHT = 480;
// The text area: 20 rows of 16 lines from line 96.
const TEXT_TOP = 96;
const ROW_LINES = 16;
const ROWS = 20;
// A swipe: this far across (CSS pixels, or a share of the picture's width), and mostly
// across; a tap moves less than TAP_SLOP.
const SWIPE_PIXELS = 40;
const SWIPE_SHARE = 0.08;
const TAP_SLOP = 12;

const STYLE = `
#touch { position: absolute; inset: 0; pointer-events: none; display: flex;
  flex-direction: column; justify-content: flex-end; align-items: center; }
#touch button { pointer-events: auto; font: inherit; color: #fff; background: #303080;
  border: 2px solid #8080ff; border-radius: 8px; touch-action: manipulation; }
#touch .keys { display: none; gap: 12px; margin: 16px; flex-wrap: wrap;
  justify-content: center; }
#touch .keys.shown { display: flex; }
#touch .answers button { min-width: 96px; min-height: 72px; font-size: 32px; }
#touch .kit button { min-width: 56px; min-height: 56px; font-size: 20px; }
#touch .again button { min-height: 56px; padding: 0 24px; font-size: 20px; }
#touch .leave { position: absolute; top: 8px; right: 8px; display: none; padding: 6px 12px; }
#screen-area:fullscreen #touch .leave { display: block; }
#screen-area { touch-action: none; }
`;

// Buttons that press keys: [label, KeyboardEvent.code, the character it types].
function keyRow(api, className, keys) {
  const row = document.createElement('div');
  row.className = 'keys ' + className;
  for (const [label, code, typed] of keys) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.dataset.code = code;
    holdWhilePressed(api, button, code, typed ? [typed.codePointAt(0), 0] : [0, 0]);
    row.appendChild(button);
  }
  return row;
}

// The key is down for as long as the finger (or the mouse button) is.
function holdWhilePressed(api, element, code, typed) {
  element.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    element.setPointerCapture(e.pointerId);
    api.press(code, typed);
  });
  const up = () => api.release(code);
  element.addEventListener('pointerup', up);
  element.addEventListener('pointercancel', up);
}

function button(className, label, action) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = className;
  element.textContent = label;
  element.addEventListener('click', action);
  return element;
}

// A point of the page in the picture's own pixels, through the scale the canvas is shown at.
function inPicture(api, x, y) {
  const rect = api.canvas.getBoundingClientRect();
  if (rect.width === 0 || rect.height === 0) return null;
  return {
    x: ((x - rect.left) / rect.width) * FRAME_WIDTH,
    y: ((y - rect.top) / rect.height) * FRAME_HEIGHT,
  };
}

function panelKey(point) {
  for (const [code, left, top, right, bottom] of PANEL) {
    if (point.x >= left && point.x < right && point.y >= top && point.y < bottom) return code;
  }
  return null;
}

// Taps and swipes on the picture, in the menu and the articles. They are taken in the whole
// screen area, as the screen's text lies over the picture (for screen readers and find in
// page) and takes the pointer there; the buttons over it take their own.
function followGestures(api) {
  const area = api.area;
  const canvas = api.canvas;
  const touches = new Map();
  const reading = () => ['menu', 'article'].includes(api.view().kind);
  area.addEventListener('pointerdown', (e) => {
    if (!reading() || e.target.closest('button')) return;
    const point = inPicture(api, e.clientX, e.clientY);
    if (!point) return;
    area.setPointerCapture(e.pointerId);
    const key = panelKey(point);
    if (key) api.press(key);
    touches.set(e.pointerId, { key, x: e.clientX, y: e.clientY, point });
  });
  const end = (e, cancelled) => {
    const touch = touches.get(e.pointerId);
    if (!touch) return;
    touches.delete(e.pointerId);
    if (touch.key) {
      api.release(touch.key);
      return;
    }
    if (cancelled) return;
    const dx = e.clientX - touch.x;
    const dy = e.clientY - touch.y;
    const across = Math.max(SWIPE_PIXELS, canvas.getBoundingClientRect().width * SWIPE_SHARE);
    if (Math.abs(dx) >= across && Math.abs(dx) > 2 * Math.abs(dy)) {
      // The page follows the finger: a swipe to the left brings the next page.
      api.tap(dx < 0 ? 'ArrowRight' : 'ArrowLeft');
      return;
    }
    const view = api.view();
    if (Math.abs(dx) > TAP_SLOP || Math.abs(dy) > TAP_SLOP || view.kind !== 'menu') return;
    const row = Math.floor((touch.point.y - TEXT_TOP) / ROW_LINES);
    if (row < 0 || row >= ROWS) return;
    const item = api.itemAtRow(view.menuPage, row);
    // The highlight walks there by Up and Down, and Enter opens it.
    if (item >= 0) api.walk(0, item, 0, false);
  };
  area.addEventListener('pointerup', (e) => end(e, false));
  area.addEventListener('pointercancel', (e) => end(e, true));
}

export function startTouch(api) {
  const style = document.createElement('style');
  style.textContent = STYLE;
  document.head.appendChild(style);
  const layer = document.createElement('div');
  layer.id = 'touch';
  const answers = keyRow(api, 'answers', [['Y', 'KeyY', 'y'], ['N', 'KeyN', 'n']]);
  const kit = keyRow(api, 'kit', [...'123456'].map((d) => [d, 'Digit' + d, d])
    .concat([['Enter', 'Enter', ''], ['Esc', 'Escape', '']]));
  const again = document.createElement('div');
  again.className = 'keys again';
  again.appendChild(button('', 'Read again', () => api.readAgain()));
  const leave = button('leave', 'Leave full screen', () => document.exitFullscreen());
  layer.append(answers, kit, again, leave);
  api.area.appendChild(layer);
  const show = (view) => {
    answers.classList.toggle('shown', view.kind === 'prompt');
    kit.classList.toggle('shown', view.kind === 'kit');
    again.classList.toggle('shown', view.kind === 'farewell' && api.ended());
  };
  api.onView(show);
  show(api.view());
  followGestures(api);
}
