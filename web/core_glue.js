// Joined to the core's module: what the worker needs of the module's file systems.
// The core's scratch files live in the module's memory file system: a write to one past
// Module.scratchBytes fails as a full disk does, so the core reports it like any scratch failure
// instead of the page growing without limit.
/* global Module, FS, MEMFS, WORKERFS */
const kNoSpace = 51; // ENOSPC, as the module numbers it (after WASI)
const kIoError = 29; // EIO
const kScratchFolder = '/tmp/'; // where the core makes its scratch files here
const kReadAheadBytes = 8 * 1024 * 1024;

Module.preRun = [].concat(Module.preRun || [], () => {
  // Files take their operations from MEMFS's table, made when the file system was set up.
  const files = MEMFS.ops_table.file.stream;
  const write = files.write;
  files.write = (stream, buffer, offset, length, position, canOwn) => {
    const scratch = stream.path.startsWith(kScratchFolder);
    if (scratch && Module.scratchBytes && position + length > Module.scratchBytes) {
      throw new FS.ErrnoError(kNoSpace);
    }
    return write(stream, buffer, offset, length, position, canOwn);
  };

  // The worker's own reader serves the files it takes (Module.readInput: file, position, into,
  // offset, length; the bytes read, or null for a file it leaves to this one), and
  // Module.onInput(file, bytes) sees each piece read. Else FileReaderSync reads: the core reads
  // in pieces far smaller than a browser's file read is worth, so each read of the chosen file
  // fetches kReadAheadBytes, and the pieces are served from them. A file that has gone or changed
  // since it was chosen reads short or throws: the core gets a read error.
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    if (position >= stream.node.size) return 0;
    const file = stream.node.contents;
    if (Module.readInput) {
      const heap = new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length);
      let n;
      try {
        n = Module.readInput(file, position, heap, offset, length);
      } catch {
        throw new FS.ErrnoError(kIoError);
      }
      if (n !== null) {
        if (Module.onInput) Module.onInput(file, heap.subarray(offset, offset + n));
        return n;
      }
    }
    let ahead = stream.ahead;
    if (!ahead || position < ahead.at || position >= ahead.at + ahead.bytes.length) {
      const chunk = file.slice(position, position + kReadAheadBytes);
      let bytes;
      try {
        bytes = new Uint8Array(WORKERFS.reader.readAsArrayBuffer(chunk));
      } catch {
        throw new FS.ErrnoError(kIoError);
      }
      if (bytes.length !== chunk.size || bytes.length === 0) throw new FS.ErrnoError(kIoError);
      ahead = stream.ahead = { at: position, bytes };
    }
    const from = position - ahead.at;
    const n = Math.min(length, ahead.bytes.length - from);
    buffer.set(ahead.bytes.subarray(from, from + n), offset);
    if (Module.onInput) Module.onInput(file, ahead.bytes.subarray(from, from + n));
    return n;
  };
});

// Makes file readable at folder/its name, read in slices only when the core asks, and makes
// folder the current one, so that the worker hands the core the file by the name the user knows.
Module.mountFile = (folder, file) => {
  FS.mkdir(folder);
  FS.mount(WORKERFS, { files: [file] }, folder);
  FS.chdir(folder);
};
