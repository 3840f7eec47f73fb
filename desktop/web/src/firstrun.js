// First run: mounted by the spine into its container with the stage record and the hand-over
// callback. Its screens land separately; until then it draws a marked empty container.
window.mountFirstRun = (root, stage, handOver) => {
  const box = document.createElement('div');
  box.className = 'pending-screen';
  box.dataset.pending = 'firstrun';
  root.replaceChildren(box);
  window.__firstRunHandOver = handOver;
};
