// The service through Chromium's Local Network Access rules: an integrator's
// page on an origin that Chromium is told to treat as public
// (--ip-address-space-overrides), loading the client from its own origin as
// the web developer's guide (docs/web.md) shows, and calling the service from a click. Without the
// permission the read and the event stream reject with code "blocked" and
// nothing reaches the service; with it (or with the managed policy that
// `idcard-serve --browser-policy` writes) they work, in a second tab and
// through the ES module too; a page whose origin is not on the list gets
// "origin"; a read the reader fails is "reader", with its step and code; a
// page on an engine without fetch, Promise or the Permissions API reads
// through XMLHttpRequest; a stopped service is "unreachable". The
// guide's example page is among them, as the guide has it.
//
//   node localnetwork.test.mjs      (IDCARD_SERVE_PROGRAM names the program)
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import http from 'node:http';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {chromiumArgs, loadChromium, startService, waitFor} from './support.mjs';

const chromium = await loadChromium();
const program = process.env.IDCARD_SERVE_PROGRAM;
assert.ok(program, 'IDCARD_SERVE_PROGRAM must name idcard-serve');
const temp = mkdtempSync(path.join(tmpdir(), 'idcard-serve-lna-'));
const clientFolder = new URL('../../serve/client/', import.meta.url);
const clientScript = readFileSync(new URL('idcard-reader-client.js', clientFolder), 'utf8');
const clientModule = readFileSync(new URL('idcard-reader-client.mjs', clientFolder), 'utf8');
// The web developer's guide's example page (docs/web.md), loading the client
// as it shows, from the application's own site, and told the test service's
// address.
const readme = readFileSync(new URL('../../docs/web.md', import.meta.url), 'utf8');
const readmePage = (() => {
  const section = readme.slice(readme.indexOf('## `client.js`'));
  const page = /```html\n([\s\S]*?)```/.exec(section)[1];
  const script = '<script src="/js/idcard-reader-client.js"></script>';
  assert.ok(page.includes(script), "the guide's example loads the client from its own site");
  return page.replace(script, '<script src="/idcard-reader-client.js"></script>' +
                      '<script>IdCardReader.setService(location.hash.slice(1));</script>');
})();
// The plain script as an engine without these sees it.
const oldEngineScript =
  `(function (fetch, Promise, Request, navigator) {\n${clientScript}\n}).call(window);\n`;

// What the page does on its buttons; each outcome lands in window.results.
const handlers = `
  var results = window.results = {};
  function failed(name) {
    return function (error) {
      results[name] = {code: error.code, message: error.message, step: error.step,
                       readerCode: error.readerCode, status: error.status};
    };
  }
  IdCardReader.setService(location.hash.slice(1));
  document.getElementById('read').onclick = function () {
    IdCardReader.readCard().then(function (card) { results.read = {name: card.name}; }, failed('read'));
  };
  document.getElementById('listen').onclick = function () {
    IdCardReader.listen(function (card) { results.card = card.name; })
      .then(function () { results.listen = {open: true}; }, failed('listen'));
  };
  document.getElementById('permission').onclick = function () {
    IdCardReader.permissionState().then(function (state) { results.permission = state; });
  };`;

// The page in three forms: the plain script (/), the ES module (/module),
// and the plain script on an engine without fetch, Promise, Request or the
// Permissions API (/old). The service's address follows '#'.
function appPage(form) {
  const scripts = {
    '/': `<script src="/idcard-reader-client.js"></script><script>${handlers}</script>`,
    '/module': `<script type="module">import IdCardReader from '/idcard-reader-client.mjs';${handlers}</script>`,
    '/old': `<script src="/old-engine-client.js"></script><script>${handlers}</script>`,
  };
  if (form === '/readme') return readmePage;
  return `<!doctype html><meta charset="utf-8"><title>front desk</title>
<button id="read">read</button><button id="listen">listen</button><button id="permission">permission</button>
${scripts[form]}`;
}

function startPageServer(hostName) {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const file = {'/idcard-reader-client.js': clientScript,
                    '/idcard-reader-client.mjs': clientModule,
                    '/old-engine-client.js': oldEngineScript}[request.url];
      response.writeHead(200, {'Content-Type': (file ? 'text/javascript' : 'text/html') + '; charset=utf-8'});
      response.end(file ?? appPage(request.url));
    });
    server.hostName = hostName;
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// The pages' servers listen on 127.0.0.1 and Chromium takes them for
// sites elsewhere: their names resolve to 127.0.0.1, their address counts as
// public, and their http origins are secure contexts, as an https site's.
const originOf = (server) => `http://${server.hostName}:${server.address().port}`;
function publicSites(servers) {
  return [
    '--ip-address-space-overrides=' +
      servers.map((s) => `127.0.0.1:${s.address().port}=public`).join(','),
    '--host-resolver-rules=' + servers.map((s) => `MAP ${s.hostName} 127.0.0.1`).join(','),
    '--unsafely-treat-insecure-origin-as-secure=' + servers.map(originOf).join(','),
  ];
}

let listed, unlisted, service, browser, expectedName;

before(async () => {
  listed = await startPageServer('desk.example');
  unlisted = await startPageServer('other.example');
  service = await startService(program, temp, ['--allow-origin', originOf(listed)]);
  const own = `http://127.0.0.1:${service.port}`;
  const response = await fetch(own + '/v1/card', {method: 'POST', headers: {Origin: own}});
  assert.equal(response.status, 200);
  expectedName = (await response.json()).name;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: [...chromiumArgs, ...publicSites([listed, unlisted])],
  });
});

after(async () => {
  await browser?.close();
  service?.kill('SIGTERM');
  listed?.close();
  unlisted?.close();
  rmSync(temp, {recursive: true, force: true});
});

// A new context; with `grantedTo`, the loopback-network permission granted
// to that origin, as the DevTools protocol grants it (for as long as the
// session that granted it stays, so until the context closes).
async function newContext(grantedTo) {
  const context = await browser.newContext();
  if (!grantedTo) return context;
  // The page that tells the context's id is the first one openPage uses.
  context.blank = await context.newPage();
  const {targetInfo} = await (await context.newCDPSession(context.blank)).send('Target.getTargetInfo');
  const session = await browser.newBrowserCDPSession();
  await session.send('Browser.setPermission', {
    permission: {name: 'loopback-network'}, setting: 'granted', origin: grantedTo,
    browserContextId: targetInfo.browserContextId,
  });
  context.once('close', () => session.detach().catch(() => {}));
  return context;
}

async function openPage(context, server, form = '/', servicePort = service.port) {
  const page = context.blank ?? await context.newPage();
  context.blank = null;
  await page.goto(`${originOf(server)}${form}#http://127.0.0.1:${servicePort}`);
  if (form !== '/readme') await page.waitForFunction(() => window.results);
  return page;
}

// The guide's example page, its button clicked: what it shows once it
// shows something other than `waitingText`.
async function readmeOutcome(page, selector, waitingText) {
  await page.click('#start');
  await page.waitForFunction(([selector, waitingText]) => {
    const element = document.querySelector(selector);
    const text = element.value ?? element.textContent;
    return text !== '' && text !== waitingText;
  }, [selector, waitingText]);
  return page.$eval(selector, (element) => element.value ?? element.textContent);
}

// Clicks `button` and gives what it led to.
async function click(page, button, result = button) {
  await page.click('#' + button);
  await page.waitForFunction((name) => window.results[name] !== undefined, result);
  return page.evaluate((name) => window.results[name], result);
}

// Everything the service logged up to the answer of a request made now:
// the log is written in the order of the answers.
async function logSoFar() {
  const own = `http://127.0.0.1:${service.port}`;
  const from = service.log().length;
  const response = await fetch(own + '/v1/client.js');
  assert.equal(response.status, 200);
  await waitFor(() => / \/v1\/client\.js 200 /.test(service.log().slice(from)));
  return service.log();
}

test('without the permission the read and the events are blocked and nothing reaches the service', async () => {
  const context = await newContext();
  const page = await openPage(context, listed);
  assert.equal(await click(page, 'permission'), 'prompt');
  for (const button of ['read', 'listen']) {
    const outcome = await click(page, button);
    assert.equal(outcome.code, 'blocked', button + ': ' + JSON.stringify(outcome));
    // What to click, in both languages, and that IT can allow the site.
    assert.match(outcome.message, /允许/);
    assert.match(outcome.message, /click Allow/);
    assert.match(outcome.message, /IT can allow this site/);
  }
  // The guide's example says so to its user.
  const example = await openPage(context, listed, '/readme');
  assert.match(await readmeOutcome(example, '#problem', '请放卡 Place the card'), /click Allow/);
  assert.ok(!(await logSoFar()).includes(originOf(listed)), 'the service was reached');
  await context.close();
});

test('with the permission the page reads, listens, and a second tab is told of the card in place', async () => {
  const context = await newContext(originOf(listed));
  const first = await openPage(context, listed);
  assert.equal(await click(first, 'permission'), 'granted');
  assert.deepEqual(await click(first, 'read'), {name: expectedName});
  assert.deepEqual(await click(first, 'listen'), {open: true});
  await first.waitForFunction(() => window.results.card !== undefined);
  assert.equal(await first.evaluate(() => window.results.card), expectedName);
  // The second tab, through the ES module.
  const second = await openPage(context, listed, '/module');
  assert.deepEqual(await click(second, 'listen'), {open: true});
  await second.waitForFunction(() => window.results.card !== undefined);
  assert.equal(await second.evaluate(() => window.results.card), expectedName);
  // And the guide's example fills its form.
  const example = await openPage(context, listed, '/readme');
  assert.equal(await readmeOutcome(example, 'input[name="fullname"]', ''), expectedName);
  await context.close();
});

test('an engine without fetch, Promise or the Permissions API reads through XMLHttpRequest', async () => {
  const context = await newContext(originOf(listed));
  const page = await openPage(context, listed, '/old');
  assert.equal(await click(page, 'permission'), 'unsupported');
  assert.deepEqual(await click(page, 'read'), {name: expectedName});
  await context.close();
});

test('a page whose origin is not on the list is told so: code "origin"', async () => {
  const context = await newContext(originOf(unlisted));
  const page = await openPage(context, unlisted);
  for (const button of ['read', 'listen']) {
    const outcome = await click(page, button);
    assert.equal(outcome.code, 'origin', button + ': ' + JSON.stringify(outcome));
    assert.ok(outcome.message.includes(originOf(unlisted)), outcome.message);
  }
  const log = await logSoFar();
  assert.match(log, / other \/v1\/card 403 /);
  assert.ok(!log.includes(originOf(unlisted)), 'the log names an origin not on the list');
  await context.close();
});

test('a read that fails at the reader is code "reader", with its step and code', async () => {
  // A service whose reader port leads nowhere.
  const failing = await startService(program, temp, ['--port', 'COM5', '--allow-origin', originOf(listed)],
                                     {SDTAPI_PORT_5: path.join(temp, 'no-such-port')});
  try {
    const context = await newContext(originOf(listed));
    const page = await openPage(context, listed, '/', failing.port);
    const outcome = await click(page, 'read');
    assert.equal(outcome.code, 'reader', JSON.stringify(outcome));
    assert.equal(outcome.status, 502);
    assert.match(outcome.step, /^[a-z_]+$/);
    assert.equal(typeof outcome.readerCode, 'number');
    assert.notEqual(outcome.message, 'HTTP 502');  // the service's own message
    await context.close();
  } finally {
    failing.kill('SIGTERM');
  }
});

// Chromium on Linux reads managed policies from /etc/chromium/policies/
// managed/ alone: it runs in a private mount namespace where a folder of
// ours is /etc/chromium, so that the machine's /etc is never changed.
function namespaceProblem() {
  const asRoot = process.getuid?.() === 0;
  const tried = spawnSync('unshare', [asRoot ? '-m' : '-rm', 'true'], {encoding: 'utf8'});
  if (tried.error || tried.status !== 0) {
    return `private mount namespaces are unavailable here (unshare ${asRoot ? '-m' : '-rm'}: ` +
           `${(tried.error?.message ?? tried.stderr).trim()}), and the managed policy needs one ` +
           'to show Chromium a policy folder without changing /etc';
  }
  return null;
}

test('a managed policy listing the origin lets the page read with no permission', async (t) => {
  const problem = namespaceProblem();
  if (problem) return t.skip(problem);
  const config = path.join(temp, 'policy-serve.conf');
  writeFileSync(config, `allow-origin = ${originOf(listed)}\n`);
  const printed = spawnSync(program, ['--browser-policy', '--config', config], {encoding: 'utf8'});
  assert.equal(printed.status, 0, printed.stderr);
  const etc = path.join(temp, 'etc-chromium');
  mkdirSync(path.join(etc, 'policies', 'managed'), {recursive: true});
  writeFileSync(path.join(etc, 'policies', 'managed', 'idcard-reader.json'), printed.stdout);
  const wrapper = path.join(temp, 'chromium-with-policy');
  const unshare = process.getuid?.() === 0 ? '-m' : '-rm';
  writeFileSync(wrapper, `#!/bin/sh\nexec unshare ${unshare} sh -c ` +
                `'mount --bind "$0" /etc/chromium && exec /usr/bin/chromium "$@"' '${etc}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  const managed = await chromium.launch({
    executablePath: wrapper, headless: true, args: [...chromiumArgs, ...publicSites([listed])],
  });
  try {
    const context = await managed.newContext();
    const page = await openPage(context, listed);
    assert.equal(await click(page, 'permission'), 'granted');
    assert.deepEqual(await click(page, 'read'), {name: expectedName});
    assert.deepEqual(await click(page, 'listen'), {open: true});
  } finally {
    await managed.close();
  }
});

// Last: it stops the service.
test('with the service stopped the read and the events are "unreachable"', async () => {
  const context = await newContext(originOf(listed));
  const page = await openPage(context, listed);
  const exited = new Promise((resolve) => service.once('exit', resolve));
  service.kill('SIGTERM');
  await exited;
  for (const button of ['read', 'listen']) {
    const outcome = await click(page, button);
    assert.equal(outcome.code, 'unreachable', button + ': ' + JSON.stringify(outcome));
    assert.match(outcome.message, /not running/);
  }
  await context.close();
});
