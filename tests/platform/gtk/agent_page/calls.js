// Calls every application command and a set of the shell's built-ins, then posts every answer back to the
// test server, which checks them.
const answers = {};
const violations = [];
document.addEventListener('securitypolicyviolation', (event) => {
  violations.push({ blocked: event.blockedURI, directive: event.violatedDirective });
});

async function record(key, name, args) {
  try {
    answers[key] = { ok: await window.velmorant.invoke(name, args) };
  } catch (error) {
    answers[key] = { err: error };
  }
  const item = document.createElement('li');
  item.textContent = key + ' ' + JSON.stringify(answers[key]).slice(0, 140);
  document.getElementById('answers').appendChild(item);
  return answers[key];
}

async function fetchStatus(url) {
  try {
    const response = await fetch(url);
    return { status: response.status, body: await response.text() };
  } catch (error) {
    return { failed: String(error) };
  }
}

// What a listener was handed: the event's name, the payload's own keys and prototype, and whether the
// delivery touched Object.prototype.
function describeDelivery(event) {
  const ownProto = Object.getOwnPropertyDescriptor(event.payload, '__proto__');
  return {
    event: event.event,
    ownKeys: Reflect.ownKeys(event.payload),
    ownProto: ownProto ? ownProto.value : null,
    prototypeIsObjectPrototype: Object.getPrototypeOf(event.payload) === Object.prototype,
    objectPrototypeTouched: 'polluted' in Object.prototype,
  };
}

function click(id, modifiers) {
  const event = new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, modifiers));
  document.getElementById(id).dispatchEvent(event);
}

const writePackageRequest = {
  payloadVersion: 1,
  targetKind: 'local-json-export',
  operation: 'create',
  document: {
    draftId: 'draft-7',
    metadataSnapshotId: 'metadata-0123456789abcdef',
    schemaHash: '5f1c',
    resourceName: 'Document_SalesInvoice',
    approvalStatus: 'approved',
    validationStatus: 'passed',
    fields: [{ name: 'Number', value: 'INV-7' }, { name: 'Amount', value: 1250.5 }],
    references: [{ name: 'Counterparty', fieldName: 'Counterparty_Key',
                   targetResourceName: 'Catalog_Counterparties', targetKey: 'c0a8-01' }],
    idempotencyKey: 'idem-7',
    correlationId: 'corr-7',
  },
  metadataObject: {
    name: 'SalesInvoice',
    resourceName: 'Document_SalesInvoice',
    fields: [
      { name: 'Ref_Key', typeName: 'Edm.Guid', nullable: false, isKey: true, isReference: false },
      { name: 'Number', typeName: 'Edm.String', nullable: false, isKey: false, isReference: false },
      { name: 'Amount', typeName: 'Edm.Decimal', nullable: false, isKey: false, isReference: false },
      { name: 'Comment', typeName: 'Edm.String', nullable: true, isKey: false, isReference: false },
      { name: 'Counterparty_Key', typeName: 'Edm.Guid', nullable: false, isKey: false, isReference: true },
    ],
    keys: ['Ref_Key'],
  },
};

async function run() {
  const odata = 'http://127.0.0.1:1420/odata/';
  await record('health', 'health', {});
  const scan = await record('scan_metadata', 'scan_metadata', { request: { endpoint: odata, authRef: null, timeoutMs: 5000, correlationId: 'e2e' } });
  await record('get_agent_status', 'get_agent_status', {});
  await record('focus_main_window', 'focus_main_window', {});
  await record('plan_write_package', 'plan_write_package', { request: writePackageRequest });
  await record('get_command_bus_status', 'get_command_bus_status', {});
  await record('open_external_auth_url', 'open_external_auth_url', { url: '  https://auth.example/login?next=%2Fhome  ' });
  await record('open_external_auth_url unsafe', 'open_external_auth_url', { url: 'https://auth.example/?Token=1' });
  await record('open_external_auth_url NUL', 'open_external_auth_url', { url: 'https://auth.example/\u0000cut' });
  await record('preflight_external_processing', 'preflight_external_processing', {
    request: {
      oneCExecutablePath: 'C:\\Program Files\\1cv8\\bin\\1cv8c.exe',
      externalProcessingPath: '/nonexistent/report.epf',
      expectedSha256: null,
      infobase: { kind: 'server', server: 'srv1c:1541', infobase: 'buh' },
    },
  });
  await record('build_connection_readiness_report', 'build_connection_readiness_report', {
    request: { metadataSnapshot: scan.ok, correlationId: 'e2e' },
  });

  await record('application:version', 'application:version', {});
  await record('application:name', 'application:name', {});
  await record('application:identifier', 'application:identifier', {});
  await record('window:inner_size', 'window:inner_size', {});
  await record('window:title', 'window:title', {});
  await record('window:is_visible', 'window:is_visible', {});
  await record('window:is_minimized', 'window:is_minimized', {});
  await record('window:get_all_windows', 'window:get_all_windows', {});
  await record('window:current_monitor', 'window:current_monitor', {});
  await record('webview:get_all_webviews', 'webview:get_all_webviews', {});
  await record('path:join', 'path:join', { paths: ['/srv/agent', 'queue/../data', 'file.db'] });
  await record('path:basename', 'path:basename', { path: '/srv/report.json', ext: '.json' });
  await record('path:is_absolute', 'path:is_absolute', { path: 'relative/file' });
  const image = await record('image:new', 'image:new', { rgba: [24, 92, 120, 255, 1, 2, 3, 4], width: 2, height: 1 });
  await record('image:size', 'image:size', { rid: image.ok });
  await record('image:rgba', 'image:rgba', { rid: image.ok });
  await record('resources:close', 'resources:close', { rid: image.ok });
  await record('image:size after close', 'image:size', { rid: image.ok });

  let deliver;
  const delivered = new Promise((resolve) => { deliver = resolve; });
  await window.velmorant.listen('e2e-event', (event) => deliver(event.payload));
  await record('event:emit', 'event:emit', { event: 'e2e-event', payload: { n: 7 } });
  const undelivered = new Promise((resolve) => setTimeout(() => resolve('not delivered'), 5000));
  answers['event delivered'] = { ok: await Promise.race([delivered, undelivered]) };

  // A "__proto__" key is one of the payload's own keys on the way out and must stay one on the way in.
  let deliverKeyed;
  const keyedDelivered = new Promise((resolve) => { deliverKeyed = resolve; });
  await window.velmorant.listen('e2e-keyed', (event) => deliverKeyed(event));
  const keyedPayload = JSON.parse('{"__proto__":{"polluted":1},"a":1}');
  await record('event:emit __proto__', 'event:emit', { event: 'e2e-keyed', payload: keyedPayload });
  const keyedUndelivered = new Promise((resolve) => setTimeout(() => resolve('not delivered'), 5000));
  const keyed = await Promise.race([keyedDelivered, keyedUndelivered]);
  answers['event __proto__ delivered'] = { ok: typeof keyed === 'string' ? keyed : describeDelivery(keyed) };

  await record('opener:open_url mailto', 'opener:open_url', { url: 'mailto:someone@example.com' });
  await record('opener:open_url ftp', 'opener:open_url', { url: 'ftp://files.example/x' });
  await record('opener:open_path', 'opener:open_path', { path: '/etc/hostname' });
  await record('window:close', 'window:close', {});
  await record('window:set_size', 'window:set_size', { width: 10, height: 10 });
  await record('window:hide', 'window:hide', {});
  await record('webview:create_webview', 'webview:create_webview', {});
  await record('menu:new', 'menu:new', {});
  await record('window:teleport', 'window:teleport', {});
  await record('nope', 'nope', {});

  await runScopeAndSizeCases(record);

  click('blank-link', {});
  click('alt-link', { altKey: true });
  click('ftp-link', {});

  answers['fetch self'] = { ok: await fetchStatus('/ping') };
  answers['fetch loopback'] = { ok: await fetchStatus('http://127.0.0.1:1420/ping') };
  answers['fetch outside'] = { ok: await fetchStatus('http://outside.example/ping') };
  for (let tries = 0; tries < 100 && violations.length === 0; ++tries) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  answers['violations'] = { ok: violations };

  document.getElementById('state').textContent = 'all answers posted';
  // The server answers with the page to go to next: one of another origin.
  const next = await (await fetch('/answers', { method: 'POST', body: JSON.stringify(answers) })).text();
  if (next) window.location.href = next;
}

run().catch((error) => fetch('/answers', { method: 'POST', body: JSON.stringify({ failed: String(error) }) }));
