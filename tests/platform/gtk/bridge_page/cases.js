// The bridge against hostile input and hostile documents: each step runs its cases and posts the answers
// back to the test, which names the page to go to next.
const step = new URLSearchParams(location.search).get('step') || 'cases';
const listenersPerPage = 5;

async function call(name, args) {
  try {
    return { ok: await window.velmorant.invoke(name, args) };
  } catch (error) {
    return { err: error };
  }
}

function nested(levels) {
  const root = {};
  let node = root;
  for (let i = 0; i < levels; ++i) node = node.a = {};
  return root;
}

function frameAnswers(count) {
  return new Promise((resolve) => {
    const answers = {};
    window.addEventListener('message', (event) => {
      answers[event.data.frame] = event.data.results;
      if (Object.keys(answers).length === count) resolve(answers);
    });
  });
}

function addFrame(set) {
  const frame = document.createElement('iframe');
  set(frame);
  document.body.appendChild(frame);
}

// A frame of another origin never loads: the policy's default-src holds frames to the page's own origin.
function frameOfAnotherOrigin() {
  return new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (event) => {
      if (event.blockedURI.startsWith('http://127.0.0.1:1421')) resolve({ blocked: event.effectiveDirective });
    });
    setTimeout(() => resolve({ blocked: 'nothing' }), 5000);
    addFrame((frame) => { frame.src = 'http://127.0.0.1:1421/frame-probe.html'; });
  });
}

async function listenMany(onEvent) {
  for (let i = 0; i < listenersPerPage; ++i) await window.velmorant.listen('pile', onEvent || (() => {}));
}

const steps = {
  async cases() {
    const answers = {};
    const table = [
      ['nul name', 'health\u0000junk', {}],
      ['nul built-in name', 'window:title\u0000x', {}],
      ['deep request', 'plan_write_package', { request: nested(200) }],
      ['deep built-in args', 'window:title', nested(200)],
      ['request not an object', 'plan_write_package', [1]],
      ['reply not UTF-8', 'path:resolve_directory', { directory: 'home' }],
    ];
    for (const [key, name, args] of table) answers[key] = await call(name, args);
    const handlers = window.webkit && window.webkit.messageHandlers;
    answers['page message handler'] = { ok: handlers && handlers.velmorant ? 'present' : 'absent' };
    const frames = frameAnswers(2);
    addFrame((frame) => { frame.src = '/frame.html'; });
    addFrame((frame) => { frame.srcdoc = '<script src="/frame.js"></script>'; });
    answers.frames = await frames;
    answers['frame of another origin'] = await frameOfAnotherOrigin();
    await listenMany();
    return answers;
  },
  async reload() {
    await listenMany();
    // The next page asks for it: it should have ended with this one.
    const image = await call('image:new', { rgba: [1, 2, 3, 4], width: 1, height: 1 });
    sessionStorage.setItem('image', JSON.stringify(image.ok));
    return { image };
  },
  // After two reloads, each page with its listeners: an event reaches this page's listeners only, in one
  // call into the page for all of them.
  async count() {
    let own = 0;
    let deliveries = 0;
    let calls = 0;
    let inCall = false;
    let allOwn;
    const ownDone = new Promise((resolve) => { allOwn = resolve; });
    const deliver = window.__velmorantDeliver;
    window.__velmorantDeliver = (...args) => {
      ++deliveries;
      // A microtask runs only once the call that delivers has ended.
      if (!inCall) {
        inCall = true;
        ++calls;
        queueMicrotask(() => { inCall = false; });
      }
      deliver(...args);
    };
    await listenMany(() => {
      if (++own === listenersPerPage) allOwn();
    });
    const emitted = await call('event:emit', { event: 'pile', payload: 1 });
    // Deliveries run in listener order, oldest first: once this page's own arrived, any stale ones had.
    await ownDone;
    const imageOfThePageBefore = await call('image:size', { rid: JSON.parse(sessionStorage.getItem('image')) });
    return { emitted, own, deliveries, calls, imageOfThePageBefore };
  },
  async 'after-redirect'() {
    return { health: await call('health', {}) };
  },
};

(async () => {
  let answers;
  try {
    answers = await steps[step]();
  } catch (error) {
    answers = { failed: String(error) };
  }
  const response = await fetch('/answers?step=' + step, { method: 'POST', body: JSON.stringify(answers) });
  const next = await response.text();
  if (next) location.href = next;
})();
