// Asks the benchmark for each call, makes it through the window and reports how long the page waited for
// its answer: from handing the arguments to `invoke` to the settled promise, the big text built before.
(async () => {
  for (;;) {
    const step = await (await fetch('/next')).json();
    if (step.done) return;
    const args = JSON.parse(step.argsText);
    if (step.fill) args[step.fill] = 'a'.repeat(step.bytes);
    let ok = true;
    let detail = '';
    const start = performance.now();
    try {
      const value = await window.velmorant.invoke(step.name, args);
      detail = typeof value === 'string' ? String(value.length) : 'value';
    } catch (error) {
      ok = false;
      detail = String(error).slice(0, 300);
    }
    const ms = performance.now() - start;
    await fetch('/result', { method: 'POST', body: JSON.stringify({ ms, ok, detail }) });
  }
})();
