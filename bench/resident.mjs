// The resident memory of every process this one started (Chromium's), summed from /proc, and a
// sampler that keeps its peak while a run goes on.
import { readdirSync, readFileSync } from 'node:fs';

// pid and every process below it.
function family(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; ++i) {
    for (const task of readdirSync(`/proc/${all[i]}/task`)) {
      let children;
      try {
        children = readFileSync(`/proc/${all[i]}/task/${task}/children`, 'utf8');
      } catch {
        continue; // the process has just ended
      }
      all.push(...children.split(' ').filter(Boolean).map(Number));
    }
  }
  return all;
}

// The sum of the resident memory of the processes below this one, in bytes.
export function residentBytes() {
  let kib = 0;
  for (const p of family(process.pid).slice(1)) {
    try {
      const m = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${p}/status`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      // the process has just ended
    }
  }
  return kib * 1024;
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
