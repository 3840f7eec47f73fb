// Hold-to-speak; it lands separately. Until then its globals do nothing.
window.mountHold = window.mountHold || (() => {});
window.prefetchVoiceModel = window.prefetchVoiceModel || (async () => {});
