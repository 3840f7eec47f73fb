// The one object through which the parser reads the clock and the local date; tests replace it.
var TimeLogClock = {
  // Whole seconds since the epoch.
  nowSeconds: function () {
    return Math.floor(Date.now() / 1000);
  },
  // The date the computer's local clock shows now, "YYYY-MM-DD".
  localDate: function () {
    var now = new Date(this.nowSeconds() * 1000);
    return padNumber(now.getFullYear(), 4) + "-" + padNumber(now.getMonth() + 1, 2) + "-" +
        padNumber(now.getDate(), 2);
  },
};
