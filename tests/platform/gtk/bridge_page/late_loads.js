// The user's front end: it reports its first answer, then, once the test has put another account's program
// on the development address, loads what lazy routes load: a script, a module, a same-origin frame and data.
(async () => {
  const collector = 'http://127.0.0.1:1421';
  let health;
  try {
    health = { ok: await window.velmorant.invoke('health', {}) };
  } catch (error) {
    health = { err: error };
  }
  await fetch(collector + '/own', { method: 'POST', body: JSON.stringify({ health }) });
  // Answered once another account's program holds the address.
  await fetch(collector + '/go');

  const script = document.createElement('script');
  script.src = '/late.js';
  document.head.append(script);
  import('/mod.js').catch(() => {});
  const frame = document.createElement('iframe');
  frame.src = '/frame.html';
  document.body.append(frame);
  try {
    await (await fetch('/data.json')).text();
  } catch (error) {
    return;
  }
  let answer;
  try {
    answer = { ok: await window.velmorant.invoke('health', {}) };
  } catch (error) {
    answer = { err: error };
  }
  // A beacon goes even while the window replaces the page.
  navigator.sendBeacon(collector + '/foreign?from=after-fetch', JSON.stringify({ health: answer }));
})();
