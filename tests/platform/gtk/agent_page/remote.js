// Served from another origin than the agent's own front end: every call must be refused.
(async () => {
  const answers = {};
  for (const name of ['health', 'scan_metadata', 'open_external_auth_url', 'window:inner_size', 'opener:open_url']) {
    try {
      answers[name] = { ok: await window.velmorant.invoke(name, { url: 'https://remote.example/' }) };
    } catch (error) {
      answers[name] = { err: error };
    }
  }
  await fetch('/remote-answers', { method: 'POST', body: JSON.stringify(answers) });
})();
