// A download streamed from the page's worker through the service worker, for a result that was
// measured, not kept (where the browser gave the page no private file): the service worker answers
// the download's request with the output as the worker makes it again (sw.js, worker.js).

// How long the service worker may take to say it has the download's port.
const kDownloadReadyMs = 10000;

// Asks for result's download, which worker makes again from result.source.
export async function streamDownload(result, worker) {
  const sw = navigator.serviceWorker;
  if (!sw?.controller) throw new Error('this page is no longer served by its service worker');
  const token = crypto.randomUUID();
  const channel = new MessageChannel();
  let heard;
  const ready = new Promise((done, failed) => {
    heard = (e) => e.data?.downloadReady === token && done();
    sw.addEventListener('message', heard);
    setTimeout(() => failed(new Error('the service worker did not answer')), kDownloadReadyMs);
  });
  sw.startMessages();
  sw.controller.postMessage({ download: token }, [channel.port1]);
  try {
    await ready;
  } finally {
    sw.removeEventListener('message', heard);
  }
  worker.postMessage({ streamTo: result.source }, [channel.port2]);
  // Asked for by a frame: a link's download is not handed to the service worker (Chromium fetches
  // it past it), a frame's navigation is. The frame stays until the next such download.
  streamFrame?.remove();
  streamFrame = document.createElement('iframe');
  streamFrame.hidden = true;
  streamFrame.src = `download/${token}/${encodeURIComponent(result.name)}`;
  document.body.append(streamFrame);
}
let streamFrame = null;
