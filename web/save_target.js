// Where a run's output is to go, settled before the run: the file the user names, where the
// browser can ask for one (as the Windows program's save dialog asks before it runs), else a file
// in the origin's private storage that the page offers for download. Each private file is held
// by a lock while its page keeps it; files no page holds are left by a run that was cut off, and
// go when a page starts.

const kPrefix = 'figmerg-'; // the private files this page makes
const kRetries = 10; // a file a closing page's worker still has open is tried again
const kRetryMs = 1000;

let kept = null; // { name, release } of this page's private file

function lockName(name) {
  return `figmerg private file ${name}`;
}

async function privateFolder() {
  return navigator.storage && navigator.storage.getDirectory
    ? navigator.storage.getDirectory().catch(() => null)
    : null;
}

// Deletes the private files no page holds.
export async function clearLeftovers(tries = kRetries) {
  const root = await privateFolder();
  if (!root || !navigator.locks) return;
  let busy = false;
  for await (const name of root.keys()) {
    if (!name.startsWith(kPrefix)) continue;
    await navigator.locks.request(lockName(name), { ifAvailable: true }, async (lock) => {
      if (!lock) return; // a page keeps it
      await root.removeEntry(name).catch((e) => (busy = busy || e.name !== 'NotFoundError'));
    });
  }
  if (busy && tries > 1) setTimeout(() => clearLeftovers(tries - 1), kRetryMs);
}

// Deletes this page's private file, if it keeps one.
export async function dropTarget() {
  const k = kept;
  kept = null;
  if (!k) return;
  const root = await privateFolder();
  if (root) await root.removeEntry(k.name).catch(() => {});
  k.release();
}

// A private file's name, held by a lock until dropTarget.
async function privateTarget() {
  const name = `${kPrefix}${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}.obj`;
  let release = () => {};
  if (navigator.locks) {
    await new Promise((held) => {
      navigator.locks.request(lockName(name), () => new Promise((done) => {
        release = done;
        held();
      }));
    });
  }
  kept = { name, release };
  return name;
}

// The run's target: { picked } the file the user named, or { privateName }; null when the user
// named none. propose() gives the name to suggest.
export async function chooseTarget(propose) {
  await dropTarget();
  if (typeof window.showSaveFilePicker !== 'function') return { privateName: await privateTarget() };
  let picked;
  try {
    picked = await window.showSaveFilePicker({
      suggestedName: (await propose()) || undefined,
      types: [{ description: 'OBJ mesh', accept: { 'model/obj': ['.obj'] } }],
    });
  } catch (e) {
    if (e.name === 'AbortError') return null;
    throw e;
  }
  // The browser copies the output into the picked file from a private one.
  return { picked, privateName: await privateTarget() };
}

function megabytes(bytes) {
  return `${Math.ceil(bytes / 1e6)} MB`;
}

// The browser's storage is too small for the output.
export function quotaText({ needed, free }) {
  return `there's no room for the result in this browser's storage: it needs about ` +
    `${megabytes(needed)}, and the browser gives this page ${megabytes(Math.max(0, free))} more`;
}
