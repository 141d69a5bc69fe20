// What the page keeps between visits: the mode and "one object per figure", nothing else, in the
// browser's local storage.
const kOptionsKey = 'figmerg.options';

export function remember() {
  try {
    localStorage.setItem(
      kOptionsKey,
      JSON.stringify({
        mode: document.querySelector('input[name=mode]:checked').value,
        objects: document.getElementById('objects').checked,
      }),
    );
  } catch {
    // storage refused (a private window may): the options are simply not kept
  }
}

export function recall() {
  let options;
  try {
    options = JSON.parse(localStorage.getItem(kOptionsKey));
  } catch {
    return;
  }
  if (!options) return;
  const mode = options.mode === 'human' ? 'human' : 'all';
  document.querySelector(`input[name=mode][value=${mode}]`).checked = true;
  document.getElementById('objects').checked = options.objects === true;
}
