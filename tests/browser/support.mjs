// What the browser tests share: playwright-core, Chromium's switches, and
// the service started on a free port with the built-in virtual reader.
import {spawn} from 'node:child_process';
import path from 'node:path';

// playwright-core's chromium, or the process ends saying how to get it.
export async function loadChromium() {
  try {
    return (await import('playwright-core')).chromium;
  } catch {
    console.error('playwright-core is missing: run "npm ci" in tests/browser (scripts/test does)');
    process.exit(1);
  }
}

// Debian's Chromium, headless, without the sandbox (these tests run as
// root) and without anything that would reach the network on its own.
export const chromiumArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
  '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync'];

// `program` (idcard-serve) on a free port, its configuration folder in
// `temp`, with `args` and the environment variables `env` besides. Resolves
// once it has printed its address: the child process, with .port and .log()
// (its standard error so far).
export function startService(program, temp, args, env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ['--listen', '0', ...args], {
      // "USB" is the built-in virtual reader only when asked for.
      env: {...process.env, XDG_CONFIG_HOME: path.join(temp, 'config'), SDTAPI_PORT_1001: 'virtual',
            ...env},
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let log = '';
    child.stderr.on('data', (chunk) => { log += chunk; });
    child.log = () => log;
    child.stdout.once('data', (chunk) => {
      const match = /^http:\/\/127\.0\.0\.1:(\d+)\//.exec(String(chunk));
      if (!match) return reject(new Error('no address line: ' + chunk));
      child.port = Number(match[1]);
      resolve(child);
    });
    child.once('exit', (code) => reject(new Error('idcard-serve exited with ' + code + ': ' + log)));
  });
}

// Resolves when `condition()` holds, asking again every 20 ms.
export async function waitFor(condition) {
  while (!condition()) await new Promise((resolve) => setTimeout(resolve, 20));
}
