// Where a run's output goes: always first a file in the origin's private storage (or, where the
// browser has none, Blobs), which the page offers once the result exists; then, on the Save click,
// into the file the user names there and then, where the browser can ask for one, else the
// browser's downloads. Each private file is held by a lock while its page keeps it; files no page
// holds were left by a page that was closed mid-run, and go when a page starts.

const kPrefix = 'figmerg-'; // the private files this page makes
const kRetries = 10; // a file a closing page's worker still has open is tried again
const kRetryMs = 1000;
// A worker that was just ended lets go of the private file it was writing a moment later: its
// deletion is tried again this often, for up to this long.
const kDeleteRetryMs = 100;
const kDeleteWaitMs = 20000;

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

// Deletes name from the private storage, waiting for a worker that was ended while it wrote the
// file to let go of it. Resolves to null once it is gone, else the browser's reason.
async function deletePrivate(root, name) {
  const until = Date.now() + kDeleteWaitMs;
  for (;;) {
    try {
      await root.removeEntry(name);
      return null;
    } catch (e) {
      if (e.name === 'NotFoundError') return null;
      if (Date.now() >= until) return e.message || e.name;
    }
    await new Promise((done) => setTimeout(done, kDeleteRetryMs));
  }
}

// Deletes this page's private file, if it keeps one. Resolves to null, or to why the file is
// still there (the next page to start deletes it then).
export async function dropTarget() {
  const k = kept;
  kept = null;
  if (!k) return null;
  const root = await privateFolder();
  const why = root ? await deletePrivate(root, k.name) : null;
  k.release();
  return why;
}

// The name of a new private file for the run, held by a lock until dropTarget.
export async function privateTarget() {
  await dropTarget();
  const name = `${kPrefix}${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}.obj`;
  let release = () => {};
  if (navigator.locks) {
    await new Promise((held) => {
      navigator.locks.request(
        lockName(name),
        () =>
          new Promise((done) => {
            release = done;
            held();
          }),
      );
    });
  }
  kept = { name, release };
  return name;
}

// Whether this browser asks the user for a file to save into.
export function asksWhere() {
  return typeof window.showSaveFilePicker === 'function';
}

// Asks the user where to save, suggesting name: the file handle, or null when the user declined.
// Called at once from the Save click, which the browser requires.
export async function askWhere(name) {
  try {
    return await window.showSaveFilePicker({
      suggestedName: name,
      types: [{ description: 'OBJ mesh', accept: { 'model/obj': ['.obj'] } }],
    });
  } catch (e) {
    if (e.name === 'AbortError') return null;
    throw e;
  }
}

// Whether the picked handle names the same file as the chosen file's handle (null: the page was
// given none, as with a file input, and cannot tell).
export async function isInput(picked, inputHandle) {
  return Boolean(inputHandle) && picked.isSameEntry(inputHandle);
}

// Copies the finished result into the picked file. The browser writes it to a file beside the
// picked one and puts it in its place at the end, so a failure leaves the picked file as it was.
export async function copyInto(picked, result) {
  const writable = await picked.createWritable();
  try {
    await writable.write(result);
    await writable.close();
  } catch (error) {
    await writable.abort().catch(() => {});
    throw error;
  }
}

// Hands the result to the browser's downloads under name.
export function download(url, name) {
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
}

function megabytes(bytes) {
  return `${Math.ceil(bytes / 1e6)} MB`;
}

// The browser's storage is too small for the output.
export function quotaText({ needed, free }) {
  return (
    `there's no room for the result in this browser's storage: it needs about ` +
    `${megabytes(needed)}, and the browser gives this page ${megabytes(Math.max(0, free))} more`
  );
}
