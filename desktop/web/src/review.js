// The review dialog; it lands separately. Until then it opens with a marked empty container.
(() => {
  const open = () => {
    const dialog = document.getElementById('reviewdlg');
    const body = dialog.querySelector('.dlg-body');
    const box = document.createElement('div');
    box.className = 'pending-screen';
    box.dataset.pending = 'review';
    body.replaceChildren(box);
    if (!dialog.open) dialog.showModal();
  };
  window.openReviewCard = open;
  window.openReviewFile = open;
})();
