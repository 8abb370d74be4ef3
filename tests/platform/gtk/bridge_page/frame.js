// A sub-frame of the application's page, same-origin or srcdoc: its own bridge must not reach the agent.
(async () => {
  const results = {};
  const table = [['health', 'health', {}], ['opener', 'opener:open_url', { url: 'https://frame.example/opened' }]];
  for (const [key, name, args] of table) {
    if (!window.velmorant) {
      results[key] = { none: true };
      continue;
    }
    try {
      results[key] = { ok: await window.velmorant.invoke(name, args) };
    } catch (error) {
      results[key] = { err: error };
    }
  }
  parent.postMessage({ frame: location.href === 'about:srcdoc' ? 'srcdoc' : 'same-origin', results }, '*');
})();
