// The user's front end reports its first answer to the test's collector, then waits for the test's
// go-ahead (given once another account's program is on the development address). A page's own script goes
// on from `window.goAhead`; a page marked `data-on-go="reload"` loads itself again then (as a dev server's
// reload makes it do), at an address no cache holds.
window.goAhead = (async () => {
  const collector = 'http://127.0.0.1:1421';
  let health;
  try {
    health = { ok: await window.velmorant.invoke('health', {}) };
  } catch (error) {
    health = { err: error };
  }
  await fetch(collector + '/own', { method: 'POST', body: JSON.stringify({ health }) });
  await fetch(collector + '/go');
  if (document.body.dataset.onGo === 'reload') location.assign('/index.html?reloaded');
})();
