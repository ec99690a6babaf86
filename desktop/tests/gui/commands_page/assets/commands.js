// Calls commands of the real application against the stand-in daemon and reports what it got, in two steps: after
// its own calls ("ready"), and once a change made by another client has arrived as "daemon-event" ("done").
import { invoke, listen } from './bridge.js';

const root = document.getElementById('root');
const within = (ms) => new Promise((resolve) => setTimeout(() => resolve(null), ms));

async function settle(call) {
  try {
    return { resolved: await call() };
  } catch (error) {
    return { rejected: error instanceof Error ? `Error: ${error.message}` : error };
  }
}

async function report(phase, results) {
  root.textContent = JSON.stringify(results, null, 2);
  await invoke('report', { phase, results });
}

async function main() {
  // The supervisor connects on its own; the page waits for it as the front end does.
  let connected;
  const isConnected = new Promise((resolve) => (connected = resolve));
  await listen('daemon-connection', ({ payload }) => payload.state === 'connected' && connected());
  if ((await invoke('daemon_connection', {})).state !== 'connected') await Promise.race([isConnected, within(30000)]);

  const events = [];
  let stopped;
  const isStopped = new Promise((resolve) => (stopped = resolve));
  await listen('daemon-event', ({ payload }) => {
    events.push(payload.type);
    if (payload.type === 'site_changed' && payload.data.id === 'gui.local' && payload.data.status === 'stopped') {
      stopped(payload);
    }
  });

  const request = { kind: 'local', name: 'gui', target: '3000' };
  await report('ready', {
    connection: await settle(() => invoke('daemon_connection', {})),
    status: await settle(() => invoke('status', {})),
    sites_before: await settle(() => invoke('sites', {})),
    created: await settle(() => invoke('site_create', { request })),
    created_again: await settle(() => invoke('site_create', { request })),
    without_id: await settle(() => invoke('site', {})),
    sites_after: await settle(() => invoke('sites', {})),
  });

  const change = await Promise.race([isStopped, within(30000)]);
  await report('done', { change, events });
}

if (location.pathname === '/') main().catch((error) => report('failed', { error: String(error) }));
