// The chosen file's bytes, read in order for the page's worker: through one reused buffer (a BYOB
// stream reader, the browser's fastest read that keeps no garbage) where the browser has one,
// else the stream's own pieces.

// A read that has not answered by then is given up and the file read again from where it stood:
// a stream's read has been seen to stop answering part-way through a big file.
const kStallMs = 5000;
const kReadBytes = 1024 * 1024; // a BYOB read gives at most this, and usually far less

// Held by the module, not by a local variable: a reader only a local variable holds has been seen
// to stall.
let heldReader = null;

// A reader of file from byte at, and whether it is a BYOB one.
function openReader(file, at) {
  const stream = file.slice(at).stream();
  try {
    return { reader: stream.getReader({ mode: 'byob' }), byob: true };
  } catch {
    return { reader: stream.getReader(), byob: false };
  }
}

// Yields the bytes of file, start to end, as views that are only good until the next is asked
// for (in chunks), the way it reads named in way. Throws the browser's error when a read fails,
// and an error named NotReadableError when the file ends short of the size it was chosen with (it
// changed since). cancel() ends a read that is waiting, and the chunks with it.
export function fileChunks(file) {
  let cancelled = false;
  const reading = { way: '' };
  const chunks = async function* () {
    let at = 0;
    let buffer = new ArrayBuffer(kReadBytes);
    let { reader, byob } = openReader(file, 0);
    heldReader = reader;
    reading.way = byob ? 'BYOB stream reader' : "stream reader (the stream's own pieces)";
    try {
      while (at < file.size && !cancelled) {
        let timer;
        const stalled = new Promise((done) => (timer = setTimeout(() => done(null), kStallMs)));
        const read = byob ? reader.read(new Uint8Array(buffer)) : reader.read();
        const got = await Promise.race([read, stalled]);
        clearTimeout(timer);
        if (cancelled) break;
        if (got === null) {
          reader.cancel().catch(() => {});
          ({ reader, byob } = openReader(file, at));
          heldReader = reader;
          buffer = new ArrayBuffer(kReadBytes); // the old one went with the read
          continue;
        }
        if (got.done) break;
        at += got.value.length;
        yield got.value;
        if (byob) buffer = got.value.buffer;
      }
    } finally {
      reader.cancel().catch(() => {});
      heldReader = null;
    }
    if (!cancelled && at !== file.size) {
      throw new DOMException('the file changed since it was chosen', 'NotReadableError');
    }
  };
  reading.chunks = chunks();
  reading.cancel = () => {
    cancelled = true;
    heldReader?.cancel().catch(() => {});
  };
  return reading;
}
