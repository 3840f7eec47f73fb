// The map home. This edition carries no map: the home asks `map_home` once and shows the
// application's refusal as text, with no views, switcher or poller; the talk box has no map to
// speak to. An edition with maps draws its views behind the same three entries.
import { invoke } from './page.js';

let drawn = false;

function todayText() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export const MAP = {
  mountHome: async (root) => {
    if (drawn) return;
    drawn = true;
    let words;
    try {
      const reply = await invoke('map_home', {
        map: null,
        today: todayText(),
        offsetMin: -new Date().getTimezoneOffset(),
        dismissed: null,
      });
      words = reply && typeof reply === 'object' && typeof reply.error === 'string' ? reply.error : '';
    } catch (err) {
      // The refusal is the answer this edition gives; it is shown, not logged.
      words = String(err);
    }
    const box = document.createElement('p');
    box.className = 'map-refusal';
    box.textContent = words;
    root.hidden = false;
    root.replaceChildren(box);
  },
  refresh: async () => {},
  say: async () => {
    throw 'There is no map yet: the first scan is still drawing it.';
  },
};
