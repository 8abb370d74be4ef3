// A page of another origin that keeps calling while it navigates through a slow redirect into the
// application's own content: every call must be refused, whatever the window is loading.
const table = [
  ['health', {}],
  ['window:title', {}],
  ['path:resolve_directory', { directory: 'home' }],
  ['opener:open_url', { url: 'https://remote.example/opener' }],
  ['open_external_auth_url', { url: 'https://remote.example/auth' }],
];
let phase = 'before';

async function round() {
  const answers = {};
  for (const [name, args] of table) {
    try {
      answers[name] = { ok: await window.velmorant.invoke(name, args) };
    } catch (error) {
      answers[name] = { err: error };
    }
  }
  // A beacon still goes out while the page is navigating away.
  navigator.sendBeacon('/remote-answers', JSON.stringify({ phase, answers }));
}

(async () => {
  await round();
  phase = 'during';
  location.href = '/slow-redirect';
  for (;;) {
    await round();
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
})();
