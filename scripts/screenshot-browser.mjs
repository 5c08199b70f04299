// The browser's pictures for the guides, taken by scripts/screenshot-browser.sh:
//   node screenshot-browser.mjs PROGRAM OUTPUT_FOLDER
// PROGRAM is idcard-serve, started on a free port with the built-in virtual
// reader. Saves OUTPUT_FOLDER/screenshot-testpage.png, the service's test
// page after 读卡 (Read), from a headless Chromium, and, when DISPLAY names
// an X display, OUTPUT_FOLDER/screenshot-local-network-question.png: a
// headful Chromium drawn in Chinese (--lang=zh-CN) on that display, where a
// page of a public site (desk.example, which Chromium is told resolves to
// 127.0.0.1 and counts as public) asks the service from a click, and the
// browser asks its Local Network Access question; the whole screen is
// captured with ImageMagick's import.
import {execFileSync} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import path from 'node:path';

const require = createRequire(new URL('../tests/browser/package.json', import.meta.url));
const {chromium} = require('playwright-core');
const {chromiumArgs, startService} = await import('../tests/browser/support.mjs');

const [program, output] = process.argv.slice(2);
if (!program || !output) {
  console.error('usage: node screenshot-browser.mjs PROGRAM OUTPUT_FOLDER');
  process.exit(64);
}
const temp = mkdtempSync(path.join(tmpdir(), 'idcard-screenshot-'));
const say = (text) => console.error('screenshot-browser: ' + text);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page of a public site: one button that reads a card through the
// service whose port the page's query names.
const publicPage = `<!doctype html><meta charset="utf-8"><title>前台登记 Front desk</title>
<style>body{font:16px sans-serif;margin:2em}</style>
<h1>前台登记 Front desk</h1>
<button id="read">读卡 Read a card</button> <span id="out"></span>
<script>
document.getElementById('read').onclick = function () {
  var port = new URLSearchParams(location.search).get('service');
  fetch('http://127.0.0.1:' + port + '/v1/card', {method: 'POST', targetAddressSpace: 'loopback'})
    .then(function (r) { return r.json(); })
    .then(function (card) { document.getElementById('out').textContent = card.name || ''; },
          function (e) { document.getElementById('out').textContent = String(e); });
};
</script>`;

function startPageServer() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    response.end(publicPage);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let service;
let pageServer;
try {
  pageServer = await startPageServer();
  const pagePort = pageServer.address().port;
  const origin = `http://desk.example:${pagePort}`;
  service = await startService(program, temp, ['--allow-origin', origin]);

  // The test page after a read.
  const headless = await chromium.launch({executablePath: '/usr/bin/chromium', args: chromiumArgs});
  const testPage = await headless.newPage({viewport: {width: 900, height: 760}, locale: 'zh-CN'});
  await testPage.goto(`http://127.0.0.1:${service.port}/`);
  await testPage.click('#read');
  await testPage.waitForFunction(() => document.querySelector('#fields')?.rows.length > 0);
  await testPage.waitForFunction(() => document.querySelector('#photo')?.naturalWidth > 0);
  const testPageFile = path.join(output, 'screenshot-testpage.png');
  await testPage.screenshot({path: testPageFile});
  await headless.close();
  say('saved ' + testPageFile);

  if (process.env.DISPLAY) {
    // Headful, in Chinese, the page's site public: the click makes Chromium
    // ask whether the site may reach this device's apps and services.
    const headful = await chromium.launch({
      executablePath: '/usr/bin/chromium', headless: false,
      args: [...chromiumArgs.filter((arg) => arg !== '--headless'), '--lang=zh-CN',
        '--window-position=0,0', '--window-size=1000,700',
        `--ip-address-space-overrides=127.0.0.1:${pagePort}=public`,
        `--host-resolver-rules=MAP desk.example 127.0.0.1`,
        `--unsafely-treat-insecure-origin-as-secure=${origin}`],
    });
    const context = await headful.newContext({viewport: null, locale: 'zh-CN'});
    const page = await context.newPage();
    await page.goto(`${origin}/?service=${service.port}`);
    await page.click('#read');
    await pause(2000);  // the question's bubble slides in
    const questionFile = path.join(output, 'screenshot-local-network-question.png');
    execFileSync('import', ['-window', 'root', '-crop', '1000x700+0+0', '+repage', questionFile]);
    execFileSync('convert', [questionFile, '-strip', questionFile]);
    await headful.close();
    say('saved ' + questionFile);
  } else {
    say('no DISPLAY: the browser question is not pictured');
  }
} finally {
  service?.kill('SIGTERM');
  pageServer?.close();
  rmSync(temp, {recursive: true, force: true});
}
