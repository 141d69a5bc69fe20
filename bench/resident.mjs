// The resident memory of every process this one started (a browser's), from /proc, and a sampler
// that keeps its peak while a run goes on; and the machine's load, which every figure is read with.
import { readdirSync, readFileSync } from 'node:fs';

// The load averages over 1, 5 and 15 minutes, as uptime gives them.
export function loadAverage() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}

// pid and every process below it.
function family(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; ++i) {
    let tasks;
    try {
      tasks = readdirSync(`/proc/${all[i]}/task`);
    } catch {
      continue; // the process has just ended
    }
    for (const task of tasks) {
      let children;
      try {
        children = readFileSync(`/proc/${all[i]}/task/${task}/children`, 'utf8');
      } catch {
        continue;
      }
      all.push(...children.split(' ').filter(Boolean).map(Number));
    }
  }
  return all;
}

// Each process below this one: { pid, name, rss, anon, file, shmem }, in bytes, the resident
// memory and its anonymous, file-backed and shared-memory shares (which tell a process's own heap
// from the files and buffers it maps).
export function residents() {
  const found = [];
  for (const pid of family(process.pid).slice(1)) {
    let status;
    try {
      status = readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      continue; // the process has just ended
    }
    const kib = (field) =>
      Number(new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm').exec(status)?.[1] ?? 0);
    const rss = kib('VmRSS');
    // A process that has ended but not been waited for has no memory left to count.
    if (!rss) continue;
    found.push({
      pid,
      name: /^Name:\s+(.*)$/m.exec(status)[1],
      rss: rss * 1024,
      anon: kib('RssAnon') * 1024,
      file: kib('RssFile') * 1024,
      shmem: kib('RssShmem') * 1024,
    });
  }
  return found;
}

// The sum of the resident memory of the processes below this one, in bytes.
export function residentBytes() {
  return residents().reduce((sum, p) => sum + p.rss, 0);
}

// Samples every sampleMs from now; stop() returns { idle, peak } in bytes, idle being the
// memory when it started.
export function sampleResident(sampleMs = 100) {
  const idle = residentBytes();
  let peak = idle;
  const timer = setInterval(() => (peak = Math.max(peak, residentBytes())), sampleMs);
  return {
    stop() {
      clearInterval(timer);
      peak = Math.max(peak, residentBytes());
      return { idle, peak };
    },
  };
}
