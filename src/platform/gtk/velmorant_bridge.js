// Evaluated by the agent's web process extension into each new document's window object; the result is
// called with the document's `post`, or with null for a document that gets no way of its own to the agent (a
// page of another origin, any sub-frame). The page's one entry to the agent, and the opener's handling of
// link clicks.
(function installVelmorantBridge(post) {
  'use strict';
  if (window.velmorant) return;
  const eventCallbacks = new Map();

  // Each answer comes back as whether it resolves the call and its JSON text.
  function invoke(name, args) {
    const nameText = String(name);
    if (!post) return Promise.reject('Command ' + nameText + ' not allowed by ACL');
    let argsText;
    try {
      argsText = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return new Promise((resolve, reject) => {
      post(nameText, argsText, (resolved, text) => {
        let value;
        try {
          value = JSON.parse(text);
        } catch (error) {
          reject(String(error));
          return;
        }
        if (resolved) {
          resolve(value);
        } else {
          reject(value);
        }
      });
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

  // Called by the shell to hand an emitted event to one listener of this page; the event's name and its
  // payload come as JSON text, so the listener gets exactly the keys that were sent.
  function deliver(id, eventText, payloadText) {
    const callback = eventCallbacks.get(id);
    if (callback) callback({ event: JSON.parse(eventText), id, payload: JSON.parse(payloadText) });
  }

  Object.defineProperty(window, 'velmorant', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
  // Writable: the page may watch its own deliveries.
  Object.defineProperty(window, '__velmorantDeliver', { value: deliver, writable: true });
  if (!post) return;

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
})
