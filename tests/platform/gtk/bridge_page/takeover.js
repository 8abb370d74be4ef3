// The user's front end: it reports its first answer, and once the test has another account's program
// waiting to take the address over, it reloads (as a dev server's reload makes it do).
(async () => {
  const collector = 'http://127.0.0.1:1421';
  let health;
  try {
    health = { ok: await window.velmorant.invoke('health', {}) };
  } catch (error) {
    health = { err: error };
  }
  await fetch(collector + '/own', { method: 'POST', body: JSON.stringify({ health }) });
  await fetch(collector + '/go');
  location.reload();
})();
