// The client script's form, without a browser: ES5 syntax for older
// engines (acorn set to ECMAScript 5), no reliance on
// document.currentScript, and its ES module form importable with the same
// API.
//
//   node client.test.mjs
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {test} from 'node:test';

import * as acorn from 'acorn';

const folder = new URL('../../serve/client/', import.meta.url);
const scriptFile = new URL('idcard-reader-client.js', folder);
const script = readFileSync(scriptFile, 'utf8');

// Every node of an acorn tree.
function* nodes(node) {
  if (!node || typeof node.type !== 'string') return;
  yield node;
  for (const value of Object.values(node)) {
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child === 'object') yield* nodes(child);
    }
  }
}

test('the plain script is ECMAScript 5', () => {
  assert.doesNotThrow(() => acorn.parse(script, {ecmaVersion: 5, sourceType: 'script'}));
  // The check itself catches later syntax.
  for (const later of ['const a = 1;', 'let a;', 'var f = () => 1;', 'var s = `x`;',
                       'class A {}', 'var {a} = b;', 'async function f() {}', 'f(...a);']) {
    assert.throws(() => acorn.parse(later, {ecmaVersion: 5}), SyntaxError, later);
  }
});

test('the plain script does not use document.currentScript', () => {
  const tree = acorn.parse(script, {ecmaVersion: 5});
  const used = [...nodes(tree)].filter((node) =>
    (node.type === 'MemberExpression' &&
     (node.property.name === 'currentScript' || node.property.value === 'currentScript')));
  assert.deepEqual(used, []);
});

test('the ES module gives the same API as the plain script', async () => {
  const module = (await import(new URL('idcard-reader-client.mjs', folder))).default;
  const plain = {exports: {}};
  new Function('module', script)(plain);
  const api = plain.exports;
  assert.deepEqual(Object.keys(module).sort(), Object.keys(api).sort());
  for (const name of ['readCard', 'listen', 'onCard', 'status', 'permissionState', 'setService'])
    assert.equal(typeof module[name], 'function', name);
  assert.equal(module.service(), 'http://127.0.0.1:17890');
});

test('setService takes an http address and refuses anything else with a reason', () => {
  const plain = {exports: {}};
  new Function('module', script)(plain);
  const api = plain.exports;
  for (const [address, service] of [['http://127.0.0.1:18000', 'http://127.0.0.1:18000'],
                                    ['http://localhost:18000/', 'http://localhost:18000'],
                                    ['http://[::1]:17890', 'http://[::1]:17890']]) {
    api.setService(address);
    assert.equal(api.service(), service);
  }
  for (const bad of ['127.0.0.1:17890', 'http://127.0.0.1:17890/v1', 'ftp://127.0.0.1', '', undefined]) {
    assert.throws(() => api.setService(bad), /setService needs the service's address as http:\/\/HOST:PORT/, String(bad));
  }
});

// A 403 is told by its reason: another session's or account's service, or
// this page's origin; any other failure keeps its own code.
test('a refusal names its cause: "session" for another session or account, else "origin"', async () => {
  const answers = [
    [{error: {message: 'this service answers only programs of the Windows session it runs in',
              reason: 'other_session'}}, 403, 'session', /another signed-in user/],
    [{error: {message: 'this service answers only programs of the account it runs as',
              reason: 'other_user'}}, 403, 'session', /another account/],
    [{error: {message: 'this origin may not use the reader'}}, 403, 'origin'],
    [{error: {message: 'the reader is busy; try again', reason: 'busy'}}, 503, 'busy', /busy/],
    [{error: {step: 'load_library', message: 'no reader library'}}, 503, 'reader'],
    [null, 403, 'origin'],
    [{error: {step: 'find_card', code: 128, message: '找卡失败.ErrCode = 128'}}, 502, 'reader'],
  ];
  for (const [body, status, code, message] of answers) {
    const plain = {exports: {}};
    const fetch = async () => ({status, text: async () => (body ? JSON.stringify(body) : '')});
    new Function('module', 'fetch', script)(plain, fetch);
    const error = await plain.exports.readCard().then(() => null, (e) => e);
    assert.ok(error instanceof Error, JSON.stringify(body));
    assert.equal(error.code, code, JSON.stringify(body));
    assert.equal(error.status, status);
    if (message) assert.match(error.message, message);
  }
});

// The service's address is taken from the script's own address only when
// the service on this computer served it; a copy hosted anywhere else
// leaves the default.
test('the address comes from the script only when a loopback service served it', async () => {
  const cases = [
    ['http://127.0.0.1:18000/v1/client.js', 'http://127.0.0.1:18000/v1/card'],
    ['http://[::1]:18001/v1/client.js?v=1', 'http://[::1]:18001/v1/card'],
    ['http://localhost:18002/v1/client.js', 'http://localhost:18002/v1/card'],
    ['https://desk.example.org/v1/client.js', 'http://127.0.0.1:17890/v1/card'],
    ['http://desk.example.org:17890/v1/client.js', 'http://127.0.0.1:17890/v1/card'],
    ['http://127.0.0.1.example.org/v1/client.js', 'http://127.0.0.1:17890/v1/card'],
    ['http://localhost.example.org:8080/v1/client.js', 'http://127.0.0.1:17890/v1/card'],
    ['https://127.0.0.1:18000/v1/client.js', 'http://127.0.0.1:17890/v1/card'],
  ];
  for (const [src, expected] of cases) {
    const plain = {exports: {}};
    const asked = [];
    const fetch = async (url) => {
      asked.push(String(url));
      return {status: 200, text: async () => '{}'};
    };
    const document = {getElementsByTagName: () => [{src}]};
    new Function('module', 'fetch', 'document', script)(plain, fetch, document);
    await plain.exports.readCard().catch(() => null);
    assert.equal(asked[0], expected, src);
  }
});

// A busy reader is told as "busy", with the seconds to wait from the
// answer's Retry-After, through fetch and through XMLHttpRequest.
test('a busy reader is code "busy" with retryAfter from the answer', async () => {
  const body = JSON.stringify({error: {message: 'the reader is busy; try again', reason: 'busy'}});
  for (const [retryAfter, expected] of [['3', 3], [null, 1], ['soon', 1]]) {
    const plain = {exports: {}};
    const fetch = async () => ({status: 503, headers: {get: (name) => (name === 'Retry-After' ? retryAfter : null)},
                                text: async () => body});
    new Function('module', 'fetch', script)(plain, fetch);
    const error = await plain.exports.readCard().then(() => null, (e) => e);
    assert.equal(error.code, 'busy');
    assert.equal(error.retryAfter, expected, String(retryAfter));

    class FakeXhr {
      open() {}
      getResponseHeader(name) { return name === 'Retry-After' ? retryAfter : null; }
      send() { this.status = 503; this.responseText = body; this.onload(); }
    }
    const viaXhr = {exports: {}};
    new Function('module', 'fetch', 'XMLHttpRequest', script)(viaXhr, undefined, FakeXhr);
    const xhrError = await viaXhr.exports.readCard().then(() => null, (e) => e);
    assert.equal(xhrError.code, 'busy');
    assert.equal(xhrError.retryAfter, expected, String(retryAfter));
  }
});
