// The colours of the 3D view and its legend: each figure its own, props grey. Apart from the view,
// so that the legend is coloured before three.js is loaded.
export const kPropColour = 0x9a9a9a;

// Hues evenly spaced round the circle, taken five steps apart so that neighbours in the list differ
// most; when they are used up, the same hues again, darker or lighter, then less saturated.
const kHues = 12;
const kHueStep = 5;
const kLightness = [0.5, 0.34, 0.68, 0.42, 0.6];
const kSaturation = [0.75, 0.45];

function hslToHex(h, s, l) {
  const k = (n) => (n + h * 12) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n) => l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1));
  return [f(0), f(8), f(4)].reduce((hex, c) => (hex << 8) | Math.round(c * 255), 0);
}

// The colour of the n-th figure of the listing (from 0): 120 figures get 120 colours.
export function figureColour(n) {
  const round = Math.floor(n / kHues);
  const hue = ((n * kHueStep) % kHues) / kHues;
  const lightness = kLightness[round % kLightness.length];
  const saturation = kSaturation[Math.floor(round / kLightness.length) % kSaturation.length];
  return hslToHex(hue, saturation, lightness);
}

export function cssColour(colour) {
  return `#${colour.toString(16).padStart(6, '0')}`;
}
