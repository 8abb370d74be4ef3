// Injected at document start into the window's top frame: the page's one entry to the agent, and the
// opener's handling of link clicks.
(() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmorant;
  if (!handler || window.velmorant) return;
  const post = handler.postMessage.bind(handler);
  const eventCallbacks = new Map();

  // Answers come back as "1" + reply JSON (resolved) or "0" + error JSON (rejected).
  function invoke(name, args) {
    let argsText;
    try {
      argsText = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post({ name: String(name), args: argsText }).then((answer) => {
      const value = JSON.parse(answer.slice(1));
      if (answer[0] === '1') return value;
      throw value;
    });
  }

  async function listen(event, callback) {
    const id = await invoke('event:listen', { event: String(event) });
    eventCallbacks.set(id, callback);
    return async () => {
      eventCallbacks.delete(id);
      await invoke('event:unlisten', { event: String(event), id });
    };
  }

  // Called by the shell to hand an emitted event to one listener.
  function deliver(id, event, payload) {
    const callback = eventCallbacks.get(id);
    if (callback) callback({ event, id, payload });
  }

  Object.defineProperty(window, 'velmorant', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
  Object.defineProperty(window, '__velmorantDeliver', { value: deliver });

  const openableProtocols = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find(
      (node) => node instanceof Element && node.tagName.toUpperCase() === 'A');
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch (error) {
      return;
    }
    if (!openableProtocols.has(url.protocol)) return;
    event.preventDefault();
    invoke('opener:open_url', { url: url.toString() }).catch(() => {});
  });
})();
