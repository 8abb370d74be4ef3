// Once another account's program holds the address, the front end loads what lazy routes load: a script, a
// module, a same-origin frame and data.
window.goAhead.then(async () => {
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
  navigator.sendBeacon('http://127.0.0.1:1421/foreign?from=after-fetch', JSON.stringify({ health: answer }));
});
