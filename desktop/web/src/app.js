// The page's spine: finds the application's bridge, shows where the terminal helper lies, and
// answers the first close of the window.
const bridge = window.quobel;

function fatal(text) {
  const box = document.getElementById('fatal');
  box.textContent = text;
  box.hidden = false;
}

// The helper program the terminal pane attaches with.
const TERMINAL_HELPER = 'tmux';

async function showHelper() {
  const line = document.getElementById('helper');
  try {
    const path = await bridge.invoke('helper_path', { name: TERMINAL_HELPER });
    line.textContent = `${TERMINAL_HELPER}: ${path}`;
    line.dataset.state = 'found';
  } catch (err) {
    line.textContent = `${TERMINAL_HELPER}: ${err}`;
    line.dataset.state = 'missing';
  }
}

async function wireFirstClose() {
  const dialog = document.getElementById('close-dialog');
  await bridge.listen('app:first-close', () => {
    if (!dialog.open) dialog.showModal();
  });
  dialog.addEventListener('close', () => {
    if (dialog.returnValue === 'quit') {
      bridge.invoke('quit_app', {});
    } else {
      bridge.invoke('window_close_keep_running', { remember: true });
    }
  });
}

if (!bridge) {
  fatal('This page runs inside the Quobel application and cannot reach it from here.');
} else {
  document.title = 'Quobel';
  wireFirstClose().then(showHelper, (err) => fatal(String(err)));
}
