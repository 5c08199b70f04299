// The local service in a real browser: Debian's Chromium, headless, driven
// by playwright-core. Its own page reads the card and shows the name and
// the photo, and a second tab of it is told of the card already in place; a
// page from an allowed origin on another local port reads it through
// client.js; a page from an origin not on the list gets nothing, and cannot
// make the reader act by opening the service's page in a popup.
//
//   node serve.test.mjs            (IDCARD_SERVE_PROGRAM names the program)
import assert from 'node:assert/strict';
import {mkdtempSync, rmSync} from 'node:fs';
import http from 'node:http';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {test, after, before} from 'node:test';

import {chromiumArgs, loadChromium, startService} from './support.mjs';

const chromium = await loadChromium();
const program = process.env.IDCARD_SERVE_PROGRAM;
assert.ok(program, 'IDCARD_SERVE_PROGRAM must name idcard-serve');
const temp = mkdtempSync(path.join(tmpdir(), 'idcard-serve-browser-'));

// A page of an integrator's own, served from its own origin.
function integratorPage(servicePort) {
  return `<!doctype html><meta charset="utf-8"><title>front desk</title>
<script src="http://127.0.0.1:${servicePort}/v1/client.js"></script>
<p id="result">waiting</p><p id="name"></p><img id="photo">
<script>
  IdCardReader.readCard().then(function (card) {
    document.getElementById('name').textContent = card.name;
    document.getElementById('photo').src = card.photo;
    document.getElementById('result').textContent = 'read';
  }, function (error) {
    document.getElementById('result').textContent = 'refused: ' + error.message;
  });
</script>`;
}

// A page that opens the service's own page in a popup on a click.
function openerPage(servicePort) {
  return `<!doctype html><meta charset="utf-8"><title>elsewhere</title>
<button id="open" onclick="window.open('http://127.0.0.1:${servicePort}/')">open</button>`;
}

function startPageServer() {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
      response.end(request.url === '/opener' ? openerPage(server.servicePort)
                                             : integratorPage(server.servicePort));
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

let allowedPages, otherPages, service, context, expectedCard;

before(async () => {
  allowedPages = await startPageServer();
  otherPages = await startPageServer();
  service = await startService(program, temp, ['--allow-origin', `http://127.0.0.1:${allowedPages.address().port}`]);
  allowedPages.servicePort = otherPages.servicePort = service.port;
  // What the reader holds, asked directly with the service's own origin.
  const own = `http://127.0.0.1:${service.port}`;
  const response = await fetch(own + '/v1/card', {method: 'POST', headers: {Origin: own}});
  assert.equal(response.status, 200);
  expectedCard = await response.json();
  context = await chromium.launchPersistentContext(path.join(temp, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
  });
});

after(async () => {
  await context?.close();
  service?.kill('SIGTERM');
  allowedPages?.close();
  otherPages?.close();
  rmSync(temp, {recursive: true, force: true});
});

async function photoSize(page) {
  return page.$eval('#photo', (img) => img.complete && [img.naturalWidth, img.naturalHeight]);
}

// The service's own page, listening for cards (it starts on the click).
async function listeningPage() {
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${service.port}/`);
  await page.click('#listen');
  return page;
}

const cardPlacedShown = () => /card placed/.test(document.getElementById('events').textContent);

// The text of the value cell in the row showing the card object's member `key`.
function shown(page, key) {
  return page.$eval(`tr[data-key="${key}"] td:last-child`, (cell) => cell.textContent);
}

test("the service's own page reads the card and shows the name and the photo", async () => {
  const page = await listeningPage();
  await page.waitForFunction(() => /card present/.test(document.getElementById('status').textContent));
  await page.click('#read');
  await page.waitForFunction(() => /^读卡成功 read$/.test(document.getElementById('message').textContent));
  assert.equal(await shown(page, 'name'), expectedCard.name);
  // As a person reads the card: codes named, the date spelled out, the
  // sample's made-up number marked as failing its check.
  assert.equal(expectedCard.layout, 'standard');
  assert.equal(await shown(page, 'sex'), expectedCard.sex_name);
  assert.equal(await shown(page, 'ethnicity'), expectedCard.ethnicity_name);
  const [, year, month, day] = /^(\d{4})(\d\d)(\d\d)$/.exec(expectedCard.birth_date);
  assert.equal(await shown(page, 'birth_date'), `${year}年${Number(month)}月${Number(day)}日`);
  assert.equal(expectedCard.checks.id_check_digit, false);
  assert.equal(await page.$eval('#checks li[data-key="id_check_digit"]', (li) => li.className), 'fail');
  assert.equal(await page.$eval('#checks li[data-key="id_sex"]', (li) => li.className), 'pass');
  // The raw object folded away: the read's answer or the same card's event.
  const raw = JSON.parse(await page.textContent('#raw'));
  delete raw.event;
  assert.deepEqual(raw, {...expectedCard, photo: expectedCard.photo.slice(0, 40) + '…'});
  await page.waitForFunction(() => document.getElementById('photo').naturalWidth > 0);
  assert.deepEqual(await photoSize(page), [102, 126]);
  assert.equal(await page.$eval('#photo', (img) => img.src), expectedCard.photo);
  // The event stream pushed the card in the field when the page listened.
  await page.waitForFunction(cardPlacedShown);
  await page.close();
});

test('a second tab is told of the card already in place', async () => {
  const first = await listeningPage();
  await first.waitForFunction(cardPlacedShown);
  const second = await listeningPage();
  await second.waitForFunction(cardPlacedShown, null, {timeout: 10000});
  const name = await second.$eval('tr[data-key="name"] td:last-child', (cell) => cell.textContent);
  assert.equal(name, expectedCard.name);
  await second.close();
  await first.close();
});

test('a page from an allowed origin reads the card through client.js', async () => {
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${allowedPages.address().port}/`);
  await page.waitForFunction(() => document.getElementById('result').textContent !== 'waiting');
  assert.equal(await page.textContent('#result'), 'read');
  assert.equal(await page.textContent('#name'), expectedCard.name);
  await page.waitForFunction(() => document.getElementById('photo').naturalWidth > 0);
  assert.deepEqual(await photoSize(page), [102, 126]);
  await page.close();
});

test('a page from an origin not on the list gets nothing', async () => {
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${otherPages.address().port}/`);
  await page.waitForFunction(() => document.getElementById('result').textContent !== 'waiting');
  assert.match(await page.textContent('#result'), /^refused: /);
  assert.equal(await page.textContent('#name'), '');
  // Nor does the event stream open for it.
  const events = await page.evaluate((port) => new Promise((resolve) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/v1/events`);
    socket.onmessage = () => resolve('message');
    socket.onerror = () => resolve('refused');
  }), service.port);
  assert.equal(events, 'refused');
  await page.close();
  // The service refused it before the reader: a 403 in its log (written by
  // its log's thread, a moment after the answer), and the log names no
  // origin it does not know.
  for (let wait = 0; wait < 100 && !/ other \/v1\/card 403 /.test(service.log()); ++wait)
    await new Promise((r) => setTimeout(r, 50));
  assert.match(service.log(), / other \/v1\/card 403 /);
  assert.doesNotMatch(service.log(), new RegExp(`127\\.0\\.0\\.1:${otherPages.address().port}`));
  assert.doesNotMatch(service.log(), new RegExp(expectedCard.name));
});

test("a page elsewhere opening the service's page in a popup makes the reader do nothing", async () => {
  // Everything the browser asks of the service from here on: requests, and
  // WebSockets (passed through to the service).
  const servicePaths = [];
  const onRequest = (request) => {
    const url = new URL(request.url());
    if (url.port === String(service.port)) servicePaths.push(url.pathname);
  };
  const sockets = [];
  await context.routeWebSocket(/./, (socket) => {
    sockets.push(socket.url());
    socket.connectToServer();
  });
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${otherPages.address().port}/opener`);
  const logBefore = service.log().length;
  context.on('request', onRequest);
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('#open')]);
  await popup.waitForLoadState('load');
  assert.match(await popup.title(), /ID card reader service/);
  // The page's scripts have run, and so has whatever they queued at once.
  await popup.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  context.off('request', onRequest);
  assert.deepEqual(servicePaths.filter((p) => p !== '/favicon.ico'), ['/', '/v1/client.js']);
  assert.deepEqual(sockets, []);
  // The service's log agrees: the page and its script, nothing of the reader.
  const newLines = () => service.log().slice(logBefore);
  while (!/ \/v1\/client\.js 200 /.test(newLines())) await new Promise((r) => setTimeout(r, 50));
  assert.match(newLines(), / \/ 200 /);
  assert.doesNotMatch(newLines(), /\/v1\/(card|status|events) /);
  await popup.close();
  await page.close();
});
