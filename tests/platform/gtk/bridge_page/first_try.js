// The front end that starts after the agent: once it answers, the window shows it and it reaches the agent.
(async () => {
  let answer;
  try {
    answer = { ok: await window.velmorant.invoke('health', {}) };
  } catch (error) {
    answer = { err: error };
  }
  await fetch('/answers', { method: 'POST', body: JSON.stringify({ health: answer }) });
})();
