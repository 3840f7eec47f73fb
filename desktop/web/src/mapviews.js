// The map home and its views; they land separately. Until then the map home draws a marked empty
// container.
window.MAP = window.MAP || {
  mountHome: async (root) => {
    const box = document.createElement('div');
    box.className = 'pending-screen';
    box.dataset.pending = 'map';
    root.replaceChildren(box);
  },
  refresh: async () => {},
};
