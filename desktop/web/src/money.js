// The money home, mounted by the spine; its screens land separately. Until then it draws a marked
// empty container.
window.mountMoney = async (root) => {
  const box = document.createElement('div');
  box.className = 'pending-screen';
  box.dataset.pending = 'money';
  root.replaceChildren(box);
};
