// The page side of the bridge: commands through the web view's script message handler, events
// through window.__RULVO_IPC__.dispatch, which the native side calls.
const handlers = new Map();
let nextHandler = 1;

window.__RULVO_IPC__ = {
  // One event, or a batch of them in order.
  dispatch(messages) {
    for (const message of Array.isArray(messages) ? messages : [messages]) {
      const forEvent = handlers.get(message.event);
      if (!forEvent) continue;
      for (const handler of [...forEvent.values()]) handler({ event: message.event, payload: message.payload });
    }
  },
};

export async function invoke(cmd, args = {}) {
  const answer = await window.webkit.messageHandlers.rulvo.postMessage({ cmd, args });
  if (answer.ok) return answer.value;
  throw answer.error;
}

export async function listen(event, handler) {
  const id = nextHandler++;
  if (!handlers.has(event)) handlers.set(event, new Map());
  handlers.get(event).set(id, handler);
  await invoke('plugin:event|listen', { event, handler: id });
  return async () => {
    handlers.get(event).delete(id);
    await invoke('plugin:event|unlisten', { event, handler: id });
  };
}
