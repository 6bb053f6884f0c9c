// The entry of tarvendel-later.js (later.js loads it): the touch interface and the links,
// set up with what the page gives them.
import { followLinks } from './links.js';
import { startTouch } from './touch.js';

window.tarvendelLater = (api) => {
  followLinks(api);
  startTouch(api);
};
