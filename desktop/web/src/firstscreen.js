// The first screen's timer and clip settle; its screen lands with first run's own work. Until
// then it only names its global.
window.firstScreen = window.firstScreen || {};
