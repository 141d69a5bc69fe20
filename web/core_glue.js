// Joined to the core's module: what the worker needs of the module's file systems, and the way
// it pushes the input into a run.
// The core's scratch files live in the module's memory file system: a write to one past
// Module.scratchBytes fails as a full disk does, so the core reports it like any scratch failure
// instead of the page growing without limit.
/* global Module, FS, MEMFS, WORKERFS, HEAPU8 */
const kNoSpace = 51; // ENOSPC, as the module numbers it (after WASI)
const kScratchFolder = '/tmp/'; // where the core makes its scratch files here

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
});

// Hands the running job the input's next bytes (view, which need not outlive the call), in pieces
// the size of the core's chunk; false once the job wants no more.
Module.pushInput = (view) => {
  const chunk = Module._FigmergChunk();
  const room = Module._FigmergChunkBytes();
  for (let from = 0; from < view.length; from += room) {
    const piece = view.subarray(from, from + room);
    HEAPU8.set(piece, chunk); // the module's memory as it is now: it may have grown
    if (!Module._FigmergPush(piece.length)) return false;
  }
  return true;
};

// Makes file (a part list) readable at folder/its name, read only when the core asks, and makes
// folder the current one, so that the core names the file as the user knows it.
Module.mountFile = (folder, file) => {
  FS.mkdir(folder);
  FS.mount(WORKERFS, { files: [file] }, folder);
  FS.chdir(folder);
};
