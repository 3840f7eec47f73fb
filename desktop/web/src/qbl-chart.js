// The money screens' chart blocks, drawn with the chart library; they land with the money
// screens. Until then it only names its global.
window.qblChart = window.qblChart || {};
