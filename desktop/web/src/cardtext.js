// Card text for the review dialog and the question cards; it lands with them. Until then it only
// names its global.
window.cardText = window.cardText || {};
