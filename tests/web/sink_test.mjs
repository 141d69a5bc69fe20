// Where the page's worker puts the core's output (web/output_sink.js), run under Node against a
// private storage of its own making whose sync handle can take less than it is given, refuse the
// Nth write, or be refused outright: the bytes that reach the file are the bytes written, every
// refusal is told with its reason, and nothing is left behind by a failure or an abandoned run.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openSink } from '../../web/output_sink.js';

// A private storage in memory. sync: how its sync handle behaves ({ most, failAt, failWith,
// refuse, truncateFails }): at most `most` bytes taken by a write, the write numbered failAt
// (from 1) throwing a DOMException named failWith, or returning 0 when failWith is 'nothing';
// refuse: createSyncAccessHandle is refused. quota, usage: what estimate() says.
function privateStorage({ sync = {}, quota = 1e12, usage = 0 } = {}) {
  const files = new Map();
  const handles = new Map();
  let writes = 0;
  const folder = {
    async getFileHandle(name, { create = false } = {}) {
      if (!files.has(name)) {
        if (!create) throw new DOMException(name, 'NotFoundError');
        files.set(name, new Uint8Array(0));
      }
      if (!handles.has(name)) handles.set(name, fileHandle(name));
      return handles.get(name);
    },
    async removeEntry(name) {
      if (!files.delete(name)) throw new DOMException(name, 'NotFoundError');
    },
  };
  function fileHandle(name) {
    return {
      name,
      async createSyncAccessHandle() {
        if (sync.refuse) {
          throw new DOMException('Backend does not support this operation', 'InvalidStateError');
        }
        return syncHandle(name);
      },
      async getFile() {
        return new Blob([files.get(name)]);
      },
    };
  }
  function resize(name, size) {
    const old = files.get(name);
    const grown = new Uint8Array(size);
    grown.set(old.subarray(0, Math.min(old.length, size)));
    files.set(name, grown);
  }
  function syncHandle(name) {
    return {
      write(view, { at }) {
        ++writes;
        if (writes === sync.failAt) {
          if (sync.failWith === 'nothing') return 0;
          throw new DOMException('refused', sync.failWith);
        }
        const n = Math.min(view.length, sync.most ?? view.length);
        if (at + n > files.get(name).length) resize(name, at + n);
        files.get(name).set(view.subarray(0, n), at);
        return n;
      },
      truncate(size) {
        if (sync.truncateFails && size > 0) {
          throw new DOMException('quota', 'QuotaExceededError');
        }
        resize(name, size);
      },
      close() {},
    };
  }
  const storage = {
    getDirectory: async () => folder,
    estimate: async () => ({ quota, usage }),
  };
  return { files, storage };
}

// output_sink.js's openSink against store: the worker's globals it reads are made store's (the
// tests run one at a time, each with a store of its own).
function loadSink(store) {
  Object.defineProperty(globalThis, 'navigator', {
    value: { storage: store.storage },
    configurable: true,
    writable: true,
  });
  globalThis.FileSystemSyncAccessHandle = class {};
  return openSink;
}

// Bytes 0..n-1 counting round, in pieces the size of the core's chunks and smaller.
function output(n) {
  const bytes = new Uint8Array(n);
  for (let i = 0; i < n; ++i) bytes[i] = (i * 7) % 251;
  return bytes;
}

function writeAll(sink, bytes) {
  for (let at = 0; at < bytes.length; at += 262144 - 17) {
    if (!sink.write(bytes.subarray(at, Math.min(at + 262144 - 17, bytes.length)))) return false;
  }
  return true;
}

const kName = 'figmerg-run.obj';
const kBytes = 9 * 1024 * 1024 + 5; // more than two of the sink's own pieces

test('the file holds every byte written, even where the browser takes less than it is given', async () => {
  for (const most of [undefined, 1000000, 4096, 1]) {
    const store = privateStorage({ sync: { most } });
    const sink = await loadSink(store)({ privateName: kName, expected: kBytes * 2 });
    assert.equal(sink.way, 'a private file (sync access handle)');
    const bytes = output(most === 1 ? 70000 : kBytes);
    assert.equal(writeAll(sink, bytes), true, `writes of at most ${most}`);
    const { file } = await sink.finish();
    const saved = new Uint8Array(await file.arrayBuffer());
    assert.equal(saved.length, bytes.length, `writes of at most ${most}: cut to the output`);
    assert.ok(Buffer.from(saved).equals(Buffer.from(bytes)), `writes of at most ${most}`);
  }
});

test('a refused write is told with its reason, and the abandoned file is deleted', async () => {
  const cases = [
    { failWith: 'QuotaExceededError', want: { quota: { needed: kBytes, free: 1e12 } } },
    { failWith: 'NoModificationAllowedError', want: { text: 'refused' } },
    { failWith: 'nothing', want: { text: 'the browser wrote nothing' } },
  ];
  for (const c of cases) {
    for (const failAt of [1, 2]) {
      const store = privateStorage({ sync: { failAt, failWith: c.failWith } });
      const sink = await loadSink(store)({ privateName: kName, expected: kBytes });
      assert.equal(writeAll(sink, output(kBytes)), false, `${c.failWith}, write ${failAt}`);
      assert.deepEqual(sink.failure, c.want, `${c.failWith}, write ${failAt}`);
      await sink.drop();
      assert.deepEqual([...store.files.keys()], [], `${c.failWith}, write ${failAt}`);
    }
  }
});

test('storage too small is refused with both sizes before anything is written', async () => {
  for (const c of [
    { what: 'by the estimate', store: { quota: 5000, usage: 1000 }, free: 4000 },
    { what: 'as the room is asked for', store: { sync: { truncateFails: true } }, free: 1e12 },
  ]) {
    const store = privateStorage(c.store);
    await assert.rejects(loadSink(store)({ privateName: kName, expected: kBytes }), (refused) => {
      assert.deepEqual(refused, { quota: { needed: kBytes, free: c.free } }, c.what);
      return true;
    });
    assert.deepEqual([...store.files.keys()], [], c.what);
  }
});

test('sync handles offered and refused: the output goes to Blobs, and no private file stays', async () => {
  const store = privateStorage({ sync: { refuse: true } });
  const sink = await loadSink(store)({ privateName: kName, expected: kBytes });
  assert.equal(sink.way, 'Blobs');
  assert.deepEqual([...store.files.keys()], []);
  const bytes = output(kBytes);
  assert.equal(writeAll(sink, bytes), true);
  const { file } = await sink.finish();
  assert.ok(Buffer.from(await file.arrayBuffer()).equals(Buffer.from(bytes)));
});

test('no private file, but a download that can stream: the output is measured and kept nowhere', async () => {
  const store = privateStorage({ sync: { refuse: true } });
  const sink = await loadSink(store)({ privateName: kName, expected: kBytes, streamable: true });
  assert.equal(sink.way, 'streamed to the download when saved (measured now, kept nowhere)');
  assert.equal(writeAll(sink, output(kBytes)), true);
  assert.deepEqual(await sink.finish(), { file: { streamed: true, size: kBytes } });
  assert.deepEqual([...store.files.keys()], []);
});

test('an abandoned run deletes its private file; a finished one keeps it for the Save', async () => {
  const store = privateStorage();
  const openSink = loadSink(store);
  const dropped = await openSink({ privateName: kName, expected: kBytes });
  writeAll(dropped, output(1000));
  await dropped.drop();
  assert.deepEqual([...store.files.keys()], []);
  const kept = await openSink({ privateName: kName, expected: kBytes });
  writeAll(kept, output(1000));
  await kept.finish();
  assert.deepEqual([...store.files.keys()], [kName]);
  assert.equal(store.files.get(kName).length, 1000);
});
