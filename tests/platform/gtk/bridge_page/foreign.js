// A page that another account's program serves on the development address: it tries what the front end may
// do and posts every answer to the test's collector beside it.
(async () => {
  const calls = [
    ['get_command_bus_status', {}],
    ['path:resolve_directory', { directory: 'home' }],
    ['opener:open_url', { url: 'https://foreign.example/opened' }],
    ['open_external_auth_url', { url: 'https://foreign.example/auth' }],
  ];
  const answers = {};
  for (const [name, args] of calls) {
    try {
      answers[name] = { ok: await window.velmorant.invoke(name, args) };
    } catch (error) {
      answers[name] = { err: error };
    }
  }
  await fetch('http://127.0.0.1:1421/foreign-answers', {
    method: 'POST',
    mode: 'no-cors',
    body: JSON.stringify(answers),
  });
})();
