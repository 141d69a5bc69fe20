// Joined to the core's module: what the worker needs of the module's file systems.
// The core's scratch files live in the module's memory file system: a write to one past
// Module.scratchBytes fails as a full disk does, so the core reports it like any scratch failure
// instead of the page growing without limit.
const kNoSpace = 51;  // ENOSPC, as the module numbers it (after WASI)
const kIoError = 29;  // EIO
const kScratchFolder = '/tmp/';  // where the core makes its scratch files here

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

  // A chosen file that has gone or changed since it was chosen reads short or throws: the core
  // gets a read error, which it reports like any other.
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    if (position >= stream.node.size) return 0;
    const chunk = stream.node.contents.slice(position, position + length);
    let bytes;
    try {
      bytes = new Uint8Array(WORKERFS.reader.readAsArrayBuffer(chunk));
    } catch (e) {
      throw new FS.ErrnoError(kIoError);
    }
    if (bytes.length !== chunk.size) throw new FS.ErrnoError(kIoError);
    buffer.set(bytes, offset);
    return bytes.length;
  };
});

// Makes file readable at folder/its name, read in slices only when the core asks, and makes
// folder the current one so that the core's messages name the file as the user knows it.
Module.mountFile = (folder, file) => {
  FS.mkdir(folder);
  FS.mount(WORKERFS, { files: [file] }, folder);
  FS.chdir(folder);
};
