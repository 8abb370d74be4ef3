// Runs the test's table of calls through the window and keeps each answer's JSON text exactly as the page
// received it (the text the bridge parses), then posts them back: the test sends the same calls through
// velmorant-invoke and compares the bytes.
const parse = JSON.parse;

async function answerText(name, args) {
  let text = null;
  JSON.parse = (received, ...rest) => {
    text = received;
    return parse(received, ...rest);
  };
  try {
    await window.velmorant.invoke(name, args);
    return { resolved: true, text };
  } catch (error) {
    return { resolved: false, text };
  } finally {
    JSON.parse = parse;
  }
}

(async () => {
  let answers = {};
  try {
    const calls = await (await fetch('/calls.json')).json();
    for (const [key, name, argsText] of calls) answers[key] = await answerText(name, parse(argsText));
  } catch (error) {
    answers = { failed: String(error) };
  }
  await fetch('/answers', { method: 'POST', body: JSON.stringify(answers) });
})();
